/*
 * Plays scripted terminal bytes to ReadVtKey and compares the whole list of keys with the expected
 * one. KeysOf keeps one ScriptedBytes for all its calls, so a byte that one call gives back is the
 * first that the next call reads. The loop ends at InputClosed, which the script brings about once
 * its bytes are used up.
 */
#include "services/platform/vt_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zem::platform {
namespace {

using services::KeyKind;

// Bytes as a terminal sent them; nothing more arrives after the last one.
class ScriptedBytes final : public KeyByteSource {
 public:
  explicit ScriptedBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  // A byte given back goes first. Past the end, a negative timeout, a wait without limit, gives
  // kClosed, and a limited wait gives kNone. That lets a script end in a lone ESC: the silence
  // after it makes it Escape, and the next key read finds the input closed.
  int NextByte(int timeoutMs) override {
    if (givenBack_ >= 0) return std::exchange(givenBack_, -1);
    // Without the cast 0xC5 would be negative where char is signed, and once given back it would
    // look like an empty givenBack_.
    if (position_ < bytes_.size()) return static_cast<unsigned char>(bytes_[position_++]);
    return timeoutMs < 0 ? kClosed : kNone;
  }
  // Holds one byte; a second call before the next read replaces the first.
  void GiveBack(int byte) override { givenBack_ = byte; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  int givenBack_ = -1;
};

struct Seen {
  KeyKind Kind;
  std::string Bytes;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets a failed comparison show the kind as a number and control bytes in escaped form.
void PrintTo(const Seen& key, std::ostream* out) {
  *out << static_cast<int>(key.Kind) << ":" << ::testing::PrintToString(key.Bytes);
}

std::vector<Seen> KeysOf(const std::string& bytes, bool utf8) {
  ScriptedBytes source(bytes);
  std::vector<Seen> keys;
  for (;;) {
    const services::Key key = ReadVtKey(source, utf8);
    if (key.Kind == KeyKind::InputClosed) return keys;
    keys.push_back({key.Kind, key.Bytes});
  }
}

TEST(VtKeys, BytesGiveKeys) {
  const struct {
    std::string Bytes;
    // Decides how high bytes are grouped: C5 BC is one Character when true, two when false. A
    // broken sequence loses nothing: C5 followed by x gives C5 and then x.
    bool Utf8;
    std::vector<Seen> Keys;
  } cases[] = {
      {"a\r\n", false, {{KeyKind::Character, "a"}, {KeyKind::Enter, ""}, {KeyKind::Enter, ""}}},
      {"\x7f\x08\t",
       false,
       {{KeyKind::Backspace, ""}, {KeyKind::Backspace, ""}, {KeyKind::Tab, ""}}},
      {"\x1b[D\x1b[C\x1bOD\x1bOC",
       false,
       {{KeyKind::Left, ""}, {KeyKind::Right, ""}, {KeyKind::Left, ""}, {KeyKind::Right, ""}}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       false,
       {{KeyKind::Home, ""},
        {KeyKind::End, ""},
        {KeyKind::Home, ""},
        {KeyKind::End, ""},
        {KeyKind::Home, ""},
        {KeyKind::End, ""},
        {KeyKind::Home, ""},
        {KeyKind::End, ""}}},
      {"\x1b[3~", false, {{KeyKind::Delete, ""}}},
      {"\x1b[1;5D\x1b[A\x1b[15~",
       false,
       {{KeyKind::Left, ""}, {KeyKind::Other, ""}, {KeyKind::Other, ""}}},
      {"\x1b", false, {{KeyKind::Escape, ""}}},
      {"\x1bx", false, {{KeyKind::Escape, ""}, {KeyKind::Character, "x"}}},
      {"\x1b\x1b[D", false, {{KeyKind::Escape, ""}, {KeyKind::Left, ""}}},
      {"\x01", false, {{KeyKind::Other, "\x01"}}},
      {"\xc5\xbc\xe2\x82\xac",
       true,
       {{KeyKind::Character, "\xc5\xbc"}, {KeyKind::Character, "\xe2\x82\xac"}}},
      {"\xc5\xbc", false, {{KeyKind::Character, "\xc5"}, {KeyKind::Character, "\xbc"}}},
      {"\xc5x", true, {{KeyKind::Character, "\xc5"}, {KeyKind::Character, "x"}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.Bytes));
    EXPECT_EQ(KeysOf(row.Bytes, row.Utf8), row.Keys);
  }
}

}  // namespace
}  // namespace zem::platform
