// The console dialogue: prompts, the typed answer and how it becomes an item,
// and the wait for a key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/console_device.h"
#include "services/text_file_channels.h"

namespace zem::services {

// Where ReadAnswerItem takes its bytes from: the line the editor returned, or
// the standard input read as a stream (CR LF reads as LF, Ctrl-Z ends the data),
// to which one byte can be given back.
class InputContext {
 public:
  static constexpr int kEndOfData = -1;

  InputContext() = default;
  // A typed line, read from its first byte.
  explicit InputContext(std::string typedLine);
  // The console's standard-input stream.
  explicit InputContext(ConsoleDevice& stream);

  // The next byte (0 to 255), or kEndOfData.
  int Get();
  // Gives back the byte that Get() returned last, so that it is read again.
  void Unget(int byte);

 private:
  int GetRaw();

  std::string typedLine_;
  std::size_t position_ = 0;
  ConsoleDevice* stream_ = nullptr;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool streamEnded_ = false;
  int givenBack_ = kEndOfData;
  bool hasGivenBack_ = false;
};

// The longest item an answer can be; bytes after these are not part of it.
inline constexpr std::size_t kMaxItemLength = 4096;

// Takes one item from the context into `target` (replaced): blanks and tabs
// before it are skipped; a double quote opens a quoted item that runs to the
// next double quote; any other item runs to the first comma, LF, CR or the
// end of the data. The byte that ends the item is consumed.
void ReadItem(InputContext& context, std::string& target);

class ConsoleDialogue {
 public:
  ConsoleDialogue(TextFileChannels& channels, ConsoleDevice& console);

  // On an interactive console: writes the prompt text, "? " when
  // `showMarker`, runs the line editor, then CR LF when `lineEndAfter`; the
  // typed line becomes the input context. Otherwise writes nothing and makes
  // the standard-input stream the context, keeping what earlier answers left.
  void PromptLine(std::string_view promptText, bool showMarker, bool lineEndAfter);
  // Replaces `target` with the next item of the input context.
  void ReadAnswerItem(std::string& target);
  // Returns at the first key press not yet taken (at once when one is
  // waiting). When the standard input is not a console no key can come, so
  // it returns at once instead of waiting for ever.
  void WaitForKey();

 private:
  TextFileChannels& channels_;
  ConsoleDevice& console_;
  InputContext context_;
  InputContext stream_;
  bool usingStream_ = false;
};

}  // namespace zem::services
