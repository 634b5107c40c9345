/*
 * Feeds key sequences to LineEditor and compares the text and cursor they leave, then runs
 * EditLine on a fake console's key queue. Chars and Join build the key lists for the table. The
 * cursor counts bytes, not characters, and the UTF-8 flag given to the editor decides whether one
 * step covers a character or a single byte. Enter ends the edit without changing the answer.
 */
#include "services/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/memory_file_system.h"

namespace zem::services {
namespace {

using testing::FakeConsole;
using testing::Press;
using testing::Typed;

const Key kLeft = Press(KeyKind::Left);
const Key kRight = Press(KeyKind::Right);
const Key kHome = Press(KeyKind::Home);
const Key kEnd = Press(KeyKind::End);
const Key kBackspace = Press(KeyKind::Backspace);
const Key kDelete = Press(KeyKind::Delete);
const Key kEscape = Press(KeyKind::Escape);
const Key kTab = Press(KeyKind::Tab);
const Key kOther = Press(KeyKind::Other);

// One key per byte of `text`.
std::vector<Key> Chars(const std::string& text) {
  // One key for each byte, so this suits single-byte text only; the UTF-8 rows use Typed with both
  // bytes of a character in one key.
  std::vector<Key> keys;
  for (const char byte : text) keys.push_back(Typed(std::string(1, byte)));
  return keys;
}

std::vector<Key> Join(std::initializer_list<std::vector<Key>> parts) {
  std::vector<Key> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

TEST(LineEditor, KeysGiveAnswerAndCursor) {
  const std::string z = "\xc5\xbc";  // one UTF-8 character of two bytes
  const std::string o = "\xc3\xb3";
  // A tab fills with blanks to the next multiple of 8 from the cursor: after three bytes it adds
  // 5, after eight it adds 8 and the cursor ends at 16. With UTF-8 off, left after the bytes C5 BC
  // moves back one byte, so backspace removes C5 and leaves BC with the cursor at 0.
  const struct {
    const char* Title;
    bool Utf8;
    std::vector<Key> Keys;
    std::string Answer;
    std::size_t Cursor;
  } cases[] = {
      {"insert at the cursor", false, Join({Chars("ab"), {kLeft}, Chars("x")}), "axb", 2},
      {"backspace twice", false, Join({Chars("abc"), {kBackspace, kBackspace}}), "a", 1},
      {"backspace inside", false, Join({Chars("abc"), {kLeft, kLeft, kBackspace}}), "bc", 0},
      {"delete at home", false, Join({Chars("abc"), {kHome, kDelete}}), "bc", 0},
      {"delete at the end", false, Join({Chars("abc"), {kDelete}}), "abc", 3},
      {"editing keys on nothing", false, {kBackspace, kDelete, kLeft, kRight, kHome, kEnd}, "", 0},
      {"right stops at the end", false,
       Join({Chars("ab"), {kHome, kRight, kRight, kRight}, Chars("x")}), "abx", 3},
      {"home and end", false, Join({Chars("bc"), {kHome}, Chars("a"), {kEnd}, Chars("d")}), "abcd",
       4},
      {"escape clears", false, Join({Chars("ab"), {kLeft, kEscape}, Chars("c")}), "c", 1},
      {"tab at the start", false, {kTab}, "        ", 8},
      {"tab after three bytes", false, Join({Chars("abc"), {kTab}}), "abc     ", 8},
      {"tab after seven bytes", false, Join({Chars("abcdefg"), {kTab}}), "abcdefg ", 8},
      {"tab after eight bytes", false, Join({Chars("abcdefgh"), {kTab}}), "abcdefgh        ", 16},
      {"tab counts from the cursor", false, Join({Chars("a"), {kHome, kTab}}), "        a", 8},
      {"control codes not stored",
       false,
       {Typed("\x01"), kOther, Typed("a\tb\x1b"), Typed("\x7f"), Typed("\xff")},
       "ab\x7f\xff",
       4},
      {"utf8: backspace takes a character", true, {Typed(z), Typed(o), kBackspace}, z, 2},
      {"utf8: left over a character", true, {Typed(z), Typed(o), kLeft, kBackspace}, o, 0},
      {"utf8: delete takes a character", true, {Typed(z), Typed(o), kHome, kDelete}, o, 0},
      {"utf8: right over a character", true, {Typed(z), Typed(o), kHome, kRight}, z + o, 2},
      {"utf8 off: bytes one by one", false, {Typed(z), kLeft, kBackspace}, "\xbc", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Title);
    LineEditor editor(row.Utf8);
    // Apply returns true for Enter alone among these keys, which is how a caller knows the line is
    // done.
    for (const Key& key : row.Keys) EXPECT_FALSE(editor.Apply(key));
    EXPECT_EQ(editor.Answer(), row.Answer);
    EXPECT_EQ(editor.Cursor(), row.Cursor);
    EXPECT_TRUE(editor.Apply(Press(KeyKind::Enter)));
    EXPECT_EQ(editor.Answer(), row.Answer);
  }
}

TEST(EditLine, EndsAtEnterWithTheCursorAfterTheAnswer) {
  FakeConsole console;
  // Left puts the cursor at 1, before b, yet the last echo has it at 2: Enter moves it behind the
  // text.
  console.Keys = {Typed("a"), Typed("b"), kLeft, Press(KeyKind::Enter), Typed("c")};
  EXPECT_EQ(EditLine(console), "ab");
  EXPECT_EQ(console.LastEcho, "ab");
  EXPECT_EQ(console.LastEchoCursor, 2U);
  EXPECT_EQ(console.Keys.size(), 1U) << "keys after Enter stay for later";
  EXPECT_EQ(console.Written, "") << "Enter is not echoed";
}

TEST(EditLine, ClosedInputEndsTheLine) {
  FakeConsole console;
  // The queue runs out with no Enter; what was typed so far is returned as the answer.
  console.Keys = {Typed("a")};
  EXPECT_EQ(EditLine(console), "a");
}

}  // namespace
}  // namespace zem::services
