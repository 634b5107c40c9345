/*
 * Hands console key records to a ConsoleKeyDecoder and checks which key, if any, comes out. The
 * table rows each get a new decoder, so no row depends on a record before it. The tests after the
 * table pass several records through one decoder with DecodeAll, because a surrogate pair is
 * complete only at its second record. A record that gives no key at all is kept apart from
 * KeyKind::Other, which is a key press without an editing meaning.
 */
#include "services/platform/console_key_events.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zem::platform {
namespace {

using services::KeyKind;
namespace vk = virtual_key;

// Letter keys have the ASCII code of their capital, so 0x41 is the A key with or without Shift;
// the case of the letter comes from the record's character.
constexpr std::uint16_t kVirtualA = 0x41;
constexpr std::uint16_t kVirtualM = 0x4D;
constexpr std::uint16_t kVirtualOem = 0xBA;  // a key whose character the layout decides
constexpr std::uint16_t kVirtualNumpad5 = 0x65;

struct EventCase {
  const char* what;
  // In braces: pressed (true) or released (false), the virtual key, then one UTF-16 unit, 0 when
  // the key types nothing.
  ConsoleKeyEvent event;
  std::optional<KeyKind> kind;  // nullopt: no key press
  // UTF-8 text of a Character key, empty for the other kinds. Not compared when kind is nullopt,
  // as the test returns before that.
  std::string bytes;
};

class SingleEvent : public ::testing::TestWithParam<EventCase> {};

TEST_P(SingleEvent, GivesItsKey) {
  const EventCase& row = GetParam();
  ConsoleKeyDecoder decoder;
  const std::optional<services::Key> key = decoder.Decode(row.event);
  // After this check both sides hold a value or neither does, so testing key alone is enough
  // before *row.kind is read.
  ASSERT_EQ(key.has_value(), row.kind.has_value()) << row.what;
  if (!key) return;
  EXPECT_EQ(key->Kind, *row.kind) << row.what;
  EXPECT_EQ(key->Bytes, row.bytes) << row.what;
}

// A release gives no key, except that of Alt carrying a character: an Alt+numpad entry arrives
// that way, while its digits give nothing. Enter needs either its virtual key or a CR, so
// Ctrl+Enter with LF and Ctrl+M with CR both count.
INSTANTIATE_TEST_SUITE_P(
    ConsoleKeyDecoder, SingleEvent,
    ::testing::Values(
        EventCase{"letter", {true, kVirtualA, u'a'}, KeyKind::Character, "a"},
        EventCase{"release of a letter", {false, kVirtualA, u'a'}, std::nullopt, ""},
        EventCase{"Latin-1 letter as UTF-8",
                  {true, kVirtualOem, u'\u00fc'},
                  KeyKind::Character,
                  "\xc3\xbc"},
        EventCase{
            "BMP character as UTF-8", {true, 0, u'\u20ac'}, KeyKind::Character, "\xe2\x82\xac"},
        EventCase{"Shift alone", {true, vk::kShift, 0}, std::nullopt, ""},
        EventCase{"Ctrl alone", {true, vk::kControl, 0}, std::nullopt, ""},
        EventCase{"Alt alone", {true, vk::kMenu, 0}, std::nullopt, ""},
        EventCase{"Caps Lock alone", {true, vk::kCapital, 0}, std::nullopt, ""},
        EventCase{"right Alt alone", {true, vk::kRightMenu, 0}, std::nullopt, ""},
        EventCase{"left Shift alone", {true, vk::kLeftShift, 0}, std::nullopt, ""},
        EventCase{"Enter", {true, vk::kReturn, u'\r'}, KeyKind::Enter, ""},
        EventCase{"Ctrl+Enter", {true, vk::kReturn, u'\n'}, KeyKind::Enter, ""},
        EventCase{"Ctrl+M types CR", {true, kVirtualM, u'\r'}, KeyKind::Enter, ""},
        EventCase{"Esc by its virtual key", {true, vk::kEscape, 0}, KeyKind::Escape, ""},
        EventCase{"Esc character", {true, 0, u'\x1b'}, KeyKind::Escape, ""},
        EventCase{"Backspace", {true, vk::kBack, u'\b'}, KeyKind::Backspace, ""},
        EventCase{"Tab", {true, vk::kTab, u'\t'}, KeyKind::Tab, ""},
        EventCase{"Delete", {true, vk::kDelete, 0}, KeyKind::Delete, ""},
        EventCase{"Left", {true, vk::kLeft, 0}, KeyKind::Left, ""},
        EventCase{"Right", {true, vk::kRight, 0}, KeyKind::Right, ""},
        EventCase{"Home", {true, vk::kHome, 0}, KeyKind::Home, ""},
        EventCase{"End", {true, vk::kEnd, 0}, KeyKind::End, ""},
        EventCase{"Up is no editing key", {true, vk::kUp, 0}, KeyKind::Other, ""},
        EventCase{"F1 is no editing key", {true, vk::kF1, 0}, KeyKind::Other, ""},
        EventCase{"control code", {true, kVirtualA, u'\x01'}, KeyKind::Other, ""},
        EventCase{"Ctrl+Backspace code", {true, 0, u'\x7f'}, KeyKind::Other, ""},
        EventCase{"Alt+numpad entry, released Alt",
                  {false, vk::kMenu, u'\u00e9'},
                  KeyKind::Character,
                  "\xc3\xa9"},
        EventCase{"digit of an Alt+numpad entry", {false, kVirtualNumpad5, 0}, std::nullopt, ""},
        EventCase{"lone low surrogate", {true, 0, u'\xdc00'}, KeyKind::Other, ""}),
    [](const ::testing::TestParamInfo<EventCase>& info) {
      // Test names may hold only letters, digits and underscores, which the texts in what do not
      // keep to; the index makes a valid, unique name, Row1 for "release of a letter".
      return "Row" + std::to_string(info.index);
    });

std::vector<services::Key> DecodeAll(const std::vector<ConsoleKeyEvent>& events) {
  ConsoleKeyDecoder decoder;
  std::vector<services::Key> keys;
  for (const ConsoleKeyEvent& event : events) {
    if (std::optional<services::Key> key = decoder.Decode(event)) keys.push_back(*key);
  }
  return keys;
}

TEST(ConsoleKeyDecoder, SurrogatePairIsOneCharacter) {
  // The first unit gives no key yet. Together: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four
  // bytes in UTF-8.
  const std::vector<services::Key> keys =
      DecodeAll({{true, 0, u'\xd83d'}, {true, 0, u'\xde00'}});  // U+1F600
  ASSERT_EQ(keys.size(), 1U);
  EXPECT_EQ(keys[0].Kind, KeyKind::Character);
  EXPECT_EQ(keys[0].Bytes, "\xf0\x9f\x98\x80");
}

TEST(ConsoleKeyDecoder, ShiftedLetterIsOneKey) {
  // The release of A carries the letter too, so a decoder that looked at the character alone would
  // give "A" twice.
  const std::vector<services::Key> keys = DecodeAll({{true, vk::kShift, 0},
                                                     {true, kVirtualA, u'A'},
                                                     {false, kVirtualA, u'A'},
                                                     {false, vk::kShift, 0}});
  ASSERT_EQ(keys.size(), 1U);
  EXPECT_EQ(keys[0].Bytes, "A");
}

}  // namespace
}  // namespace zem::platform
