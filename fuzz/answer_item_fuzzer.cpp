// Fuzzes how answers become items: ReadItem on typed lines of any bytes,
// ReadAnswerItem on a line typed at the console, and ReadAnswerItem on the
// standard-input stream, delivered whole or in short reads. Every item is
// compared with the item rules worked out directly on the bytes.
//
// Input: byte 0 bit 0 chooses a typed line (0) or the stream (1); for the
// stream, bit 1 asks for short reads of 1 + (byte 0 >> 2) bytes. The rest is
// the typed line or the stream's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "services/console_dialogue.h"
#include "services/text_file_channels.h"
#include "tests/support/memory_file_system.h"

namespace {

using zem::services::ConsoleDialogue;
using zem::services::InputContext;
using zem::services::kMaxItemLength;
using zem::services::TextFileChannels;

[[noreturn]] void Fail(const char* what) {
  zem::fuzz::Fail("answer_item_fuzzer", what);
}

// The item rules applied to bytes as the context delivers them.
class ItemRules {
 public:
  explicit ItemRules(std::string_view bytes) : bytes_(bytes) {}
  bool AtEnd() const { return position_ >= bytes_.size(); }

  std::string NextItem() {
    SkipBlanks();
    std::string item;
    if (Peek() == '"') {
      ++position_;
      while (!AtEnd() && !IsOneOf(Peek(), "\"\r\n")) Keep(item, bytes_[position_++]);
      const char stop = AtEnd() ? '\0' : bytes_[position_++];
      if (stop == '\r') TakeLineFeed();
      if (stop == '"') {
        SkipBlanks();
        if (!AtEnd() && IsOneOf(Peek(), ",\n")) {
          ++position_;
        } else if (!AtEnd() && Peek() == '\r') {
          ++position_;
          TakeLineFeed();
        }
      }
    } else {
      while (!AtEnd() && !IsOneOf(Peek(), ",\r\n")) Keep(item, bytes_[position_++]);
      if (!AtEnd() && bytes_[position_++] == '\r') TakeLineFeed();
    }
    return item;
  }

 private:
  static bool IsOneOf(char byte, std::string_view set) {
    return set.find(byte) != std::string_view::npos;
  }
  // Bytes after the longest item are dropped, up to the item's end.
  static void Keep(std::string& item, char byte) {
    if (item.size() < kMaxItemLength) item.push_back(byte);
  }
  char Peek() const { return AtEnd() ? '\0' : bytes_[position_]; }
  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t')) ++position_;
  }
  void TakeLineFeed() {
    if (!AtEnd() && Peek() == '\n') ++position_;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

// What the stream delivers: CR LF reads as LF, and a Ctrl-Z ends the data.
std::string Delivered(std::string_view raw) {
  raw = raw.substr(0, raw.find('\x1a'));
  std::string bytes;
  for (std::size_t index = 0; index < raw.size(); ++index) {
    if (raw[index] == '\r' && index + 1 < raw.size() && raw[index + 1] == '\n') continue;
    bytes.push_back(raw[index]);
  }
  return bytes;
}

// A standard input that hands out its bytes a few at a time, as a pipe may.
class ShortReadConsole final : public zem::services::ConsoleDevice {
 public:
  ShortReadConsole(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  std::string Written;

  bool WriteConsole(std::string_view bytes) override {
    Written.append(bytes);
    return true;
  }
  bool InputIsInteractive() override { return false; }
  std::ptrdiff_t ReadInput(char* buffer, std::size_t capacity) override {
    const std::size_t count = std::min({capacity, chunk_, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  zem::services::Key ReadKey() override { return {zem::services::KeyKind::InputClosed, {}}; }
  bool UsesUtf8() override { return false; }
  void BeginEcho() override {}
  void ShowEcho(std::string_view, std::size_t) override {}

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

void CheckStream(zem::services::ConsoleDevice& console, std::string_view raw) {
  zem::testing::MemoryFileSystem files;
  TextFileChannels channels(files, console);
  ConsoleDialogue dialogue(channels, console);
  const std::string delivered = Delivered(raw);
  ItemRules rules(delivered);
  std::string answer = "left over";
  // Every item consumes at least one byte, so this ends; one more answer
  // after the end must be empty.
  for (bool ended = false; !ended;) {
    ended = rules.AtEnd();
    dialogue.PromptLine("", true, true);
    dialogue.ReadAnswerItem(answer);
    if (answer != rules.NextItem()) Fail("a stream answer breaks the item rules");
  }
  if (!answer.empty()) Fail("a stream that has ended gave an answer");
}

constexpr std::size_t kLongestTypedLine = 512;

void CheckTypedLine(std::string_view line) {
  InputContext context{std::string(line)};
  ItemRules rules(line);
  std::string item;
  for (bool ended = false; !ended;) {
    ended = rules.AtEnd();
    zem::services::ReadItem(context, item);
    if (item.size() > kMaxItemLength) Fail("an item longer than the limit");
    if (item != rules.NextItem()) Fail("a typed-line item breaks the item rules");
  }

  // The same bytes typed at the console: the editor keeps no byte below 32.
  // The editor redraws the whole answer at every key, so only lines of a
  // typing length go this way; the long ones were checked above.
  if (line.size() > kLongestTypedLine) return;
  zem::testing::MemoryFileSystem files;
  zem::testing::FakeConsole console;
  console.Interactive = true;
  std::string typed;
  for (const char byte : line) {
    console.Keys.push_back(zem::testing::Typed(std::string_view(&byte, 1)));
    if (static_cast<unsigned char>(byte) >= 32) typed.push_back(byte);
  }
  console.Keys.push_back(zem::testing::Press(zem::services::KeyKind::Enter));
  TextFileChannels channels(files, console);
  ConsoleDialogue dialogue(channels, console);
  dialogue.PromptLine("", true, true);
  std::string answer;
  dialogue.ReadAnswerItem(answer);
  if (answer != ItemRules(typed).NextItem()) Fail("a typed answer breaks the item rules");
  if (console.Written != "? \r\n") Fail("the prompt wrote other bytes than the marker and CR LF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((mode & 1U) == 0) {
    CheckTypedLine(bytes);
  } else if ((mode & 2U) != 0) {
    ShortReadConsole console(bytes, 1 + (mode >> 2U));
    CheckStream(console, bytes);
    if (!console.Written.empty()) Fail("a prompt on a stream wrote to the console");
  } else {
    zem::testing::FakeConsole console;
    console.StandardInput = std::string(bytes);
    CheckStream(console, bytes);
    if (!console.Written.empty()) Fail("a prompt on a stream wrote to the console");
  }
  return 0;
}
