/*
 * Splits console answers into items, whether they come from an edited line or from redirected
 * standard input. PromptLine picks the source and ReadAnswerItem then takes one item per call from
 * it, so one prompt can serve several reads. Underneath, ReadItem does the parsing over Get and
 * Unget, which hide the source. Before the first PromptLine the context is an empty line, and
 * reading it gives an empty item.
 */
#include "services/console_dialogue.h"

#include <new>
#include <utility>

#include "services/line_editor.h"

namespace zem::services {

namespace {

constexpr int kBlank = ' ';
constexpr int kTab = '\t';
constexpr int kQuote = '"';
constexpr int kComma = ',';
constexpr int kLineFeed = '\n';
constexpr int kCarriageReturn = '\r';
constexpr int kCtrlZ = 26;
constexpr std::size_t kStreamPiece = 4096;

void SkipBlanks(InputContext& context) {
  int byte = context.Get();
  while (byte == kBlank || byte == kTab) byte = context.Get();
  // The end needs no giving back: both sources report it again on the next Get.
  if (byte != InputContext::kEndOfData) context.Unget(byte);
}

// After a CR that ended an item, an LF right after it belongs to the same line end.
void ConsumeLineFeedAfterReturn(InputContext& context) {
  const int next = context.Get();
  if (next != kLineFeed && next != InputContext::kEndOfData) context.Unget(next);
}

// Bytes past the limit are dropped but still consumed by the caller, so an overlong item's tail
// never turns into the next item.
void Keep(std::string& item, int byte) {
  if (item.size() < kMaxItemLength) item.push_back(static_cast<char>(byte));
}

}  // namespace

InputContext::InputContext(std::string typedLine) : typedLine_(std::move(typedLine)) {}

InputContext::InputContext(ConsoleDevice& stream) : stream_(&stream), buffer_(kStreamPiece) {}

int InputContext::GetRaw() {
  if (stream_ == nullptr) {
    if (position_ >= typedLine_.size()) return kEndOfData;
    // The cast keeps byte 0xFF at 255; as a negative char it would equal kEndOfData.
    return static_cast<unsigned char>(typedLine_[position_++]);
  }
  if (begin_ == end_) {
    if (streamEnded_) return kEndOfData;
    const std::ptrdiff_t got = stream_->ReadInput(buffer_.data(), buffer_.size());
    // A read error counts as the end, and the flag stops further reads of the device.
    if (got <= 0) {
      streamEnded_ = true;
      return kEndOfData;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
  }
  return static_cast<unsigned char>(buffer_[begin_++]);
}

int InputContext::Get() {
  if (hasGivenBack_) {
    hasGivenBack_ = false;
    return givenBack_;
  }
  int byte = GetRaw();
  // A typed line skips the translation below, so Ctrl-Z and CR in it are plain bytes.
  if (stream_ == nullptr) return byte;
  if (byte == kCtrlZ) {
    streamEnded_ = true;
    begin_ = end_;
    return kEndOfData;
  }
  if (byte == kCarriageReturn) {
    const int next = GetRaw();
    if (next == kLineFeed) return kLineFeed;
    // Stepping back is valid even after a refill, since GetRaw has just moved begin_ to at least
    // 1. The byte passes through Get again, so a Ctrl-Z after a CR still ends the data.
    if (next != kEndOfData) --begin_;  // the byte is still in the buffer
  }
  return byte;
}

// There is one slot, so a second Unget before a Get would overwrite the first byte.
void InputContext::Unget(int byte) {
  givenBack_ = byte;
  hasGivenBack_ = true;
}

// For example, "a,b" in quotes followed by ,c gives a,b and then c, while an unquoted a ,b gives a
// with its trailing blank kept.
void ReadItem(InputContext& context, std::string& target) {
  std::string item;
  SkipBlanks(context);
  int byte = context.Get();
  if (byte == kQuote) {
    for (byte = context.Get(); byte != InputContext::kEndOfData; byte = context.Get()) {
      if (byte == kQuote || byte == kLineFeed || byte == kCarriageReturn) break;
      Keep(item, byte);
    }
    if (byte == kCarriageReturn) {
      ConsumeLineFeedAfterReturn(context);
    } else if (byte == kQuote) {
      SkipBlanks(context);
      const int next = context.Get();
      if (next == kCarriageReturn) {
        ConsumeLineFeedAfterReturn(context);
      } else if (next != kComma && next != kLineFeed && next != InputContext::kEndOfData) {
        // Text directly after the closing quote starts the next item.
        context.Unget(next);
      }
    }
  } else {
    for (; byte != InputContext::kEndOfData; byte = context.Get()) {
      if (byte == kComma || byte == kLineFeed || byte == kCarriageReturn) break;
      Keep(item, byte);
    }
    if (byte == kCarriageReturn) ConsumeLineFeedAfterReturn(context);
  }
  target = std::move(item);
}

ConsoleDialogue::ConsoleDialogue(TextFileChannels& channels, ConsoleDevice& console)
    : channels_(channels), console_(console), stream_(console) {}

void ConsoleDialogue::PromptLine(std::string_view promptText, bool showMarker, bool lineEndAfter) {
  if (!console_.InputIsInteractive()) {
    // The stream stays the same object, so what the earlier answers left
    // unread is read by the next one.
    context_ = InputContext();
    usingStream_ = true;
    channels_.SetErrorNumber(ErrorNumber::Ok);
    return;
  }
  usingStream_ = false;
  if (!promptText.empty()) channels_.WriteText(kConsoleNumber, promptText, false);
  if (showMarker) channels_.WriteText(kConsoleNumber, "? ", false);
  ErrorNumber result = ErrorNumber::Ok;
  try {
    context_ = InputContext(EditLine(console_));
  } catch (const std::bad_alloc&) {
    // The answer then reads as empty.
    context_ = InputContext();
    result = ErrorNumber::OutOfMemory;
  }
  if (lineEndAfter) channels_.WriteText(kConsoleNumber, "", true);
  channels_.SetErrorNumber(result);
}

void ConsoleDialogue::ReadAnswerItem(std::string& target) {
  ReadItem(usingStream_ ? stream_ : context_, target);
  // This replaces an OutOfMemory left by PromptLine, so check that before reading an item.
  channels_.SetErrorNumber(ErrorNumber::Ok);
}

void ConsoleDialogue::WaitForKey() {
  // A run in the background ends by itself: no key could reach it.
  if (!console_.InputIsInteractive() || console_.InBackground()) return;
  console_.ReadKey();
}

}  // namespace zem::services
