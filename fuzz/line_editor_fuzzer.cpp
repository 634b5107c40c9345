// Fuzzes the line editor with random key sequences, by itself and through
// EditLine on a fake console: no crash, the answer never holds a byte below
// 32, the cursor stays within the answer, and a few laws of the keys hold.
//
// Input: byte 0 bit 0 chooses whether keys move over whole UTF-8 characters;
// then each byte is a key: its low 4 bits the kind, and a Character key types
// the next 1 to 4 bytes (bits 4 and 5 give the count).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "services/line_editor.h"
#include "tests/support/memory_file_system.h"

namespace {

using zem::services::Key;
using zem::services::KeyKind;
using zem::services::LineEditor;

[[noreturn]] void Fail(const char* what) {
  zem::fuzz::Fail("line_editor_fuzzer", what);
}

constexpr KeyKind kKinds[] = {
    KeyKind::Character, KeyKind::Character, KeyKind::Character, KeyKind::Character,
    KeyKind::Backspace, KeyKind::Delete,    KeyKind::Left,      KeyKind::Right,
    KeyKind::Home,      KeyKind::End,       KeyKind::Escape,    KeyKind::Tab,
    KeyKind::Other,     KeyKind::Character, KeyKind::Left,      KeyKind::Enter,
};

std::vector<Key> KeysOf(const std::uint8_t* data, std::size_t size) {
  std::vector<Key> keys;
  for (std::size_t index = 0; index < size;) {
    const std::uint8_t code = data[index++];
    Key key{kKinds[code & 0x0FU], {}};
    if (key.Kind == KeyKind::Character) {
      const std::size_t count = 1 + ((code >> 4U) & 3U);
      for (std::size_t taken = 0; taken < count && index < size; ++taken) {
        key.Bytes.push_back(static_cast<char>(data[index++]));
      }
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

void CheckAnswer(const std::string& answer, std::size_t cursor) {
  for (const char byte : answer) {
    if (static_cast<unsigned char>(byte) < 32) Fail("the answer holds a byte below 32");
  }
  if (cursor > answer.size()) Fail("the cursor lies beyond the answer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool utf8 = (data[0] & 1U) != 0;
  const std::vector<Key> keys = KeysOf(data + 1, size - 1);

  LineEditor editor(utf8);
  std::size_t endedAt = keys.size();
  for (std::size_t index = 0; index < keys.size(); ++index) {
    const Key& key = keys[index];
    const std::string before = editor.Answer();
    const std::size_t cursorBefore = editor.Cursor();
    const bool ends = editor.Apply(key);
    CheckAnswer(editor.Answer(), editor.Cursor());
    if (ends != (key.Kind == KeyKind::Enter)) Fail("a key other than Enter ended the line");
    if (ends) {
      endedAt = index;
      break;
    }
    switch (key.Kind) {
      case KeyKind::Tab:
        if (editor.Cursor() % 8 != 0 || editor.Cursor() <= cursorBefore ||
            editor.Cursor() - cursorBefore > 8) {
          Fail("Tab did not move to the next multiple of 8");
        }
        break;
      case KeyKind::Home:
        if (editor.Cursor() != 0 || editor.Answer() != before) Fail("Home changed the answer");
        break;
      case KeyKind::End:
        if (editor.Cursor() != editor.Answer().size() || editor.Answer() != before) {
          Fail("End changed the answer");
        }
        break;
      case KeyKind::Escape:
        if (!editor.Answer().empty() || editor.Cursor() != 0) Fail("Esc left text behind");
        break;
      case KeyKind::Left:
      case KeyKind::Right:
      case KeyKind::Other:
        if (editor.Answer() != before) Fail("a moving key changed the answer");
        break;
      case KeyKind::Backspace:
      case KeyKind::Delete:
        if (editor.Answer().size() > before.size()) Fail("a deleting key made the answer longer");
        break;
      case KeyKind::Character:
        if (editor.Answer().size() < before.size()) Fail("typing made the answer shorter");
        break;
      case KeyKind::Enter:
      case KeyKind::InputClosed:
        break;
    }
  }

  // The same keys on a console: EditLine gives the editor's answer, and every
  // echo shows an answer and cursor that keep the same rules.
  zem::testing::FakeConsole console;
  console.Interactive = true;
  console.Utf8 = utf8;
  console.Keys.assign(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(endedAt));
  const std::string answer = zem::services::EditLine(console);
  if (answer != editor.Answer()) Fail("EditLine gave another answer than the editor");
  if (console.EchoCount > 0) {
    CheckAnswer(console.LastEcho, console.LastEchoCursor);
    if (console.LastEcho != answer || console.LastEchoCursor != answer.size()) {
      Fail("the last echo does not leave the cursor after the answer");
    }
  }
  return 0;
}
