#include "converter/page_writer.h"

namespace zem::converter {

PageWriter::PageWriter(PageSink& sink, std::size_t bufferSize)
    : sink_(sink),
      // Not zero-filled: every byte is written before it is handed on.
      buffer_(new char[bufferSize == 0 ? 1 : bufferSize]),
      bufferSize_(bufferSize == 0 ? 1 : bufferSize),
      next_(buffer_.get()),
      limit_(buffer_.get() + bufferSize_) {}

bool PageWriter::Flush() {
  const std::size_t size = static_cast<std::size_t>(next_ - buffer_.get());
  next_ = buffer_.get();
  if (failed_ || size == 0) return !failed_;
  if (!sink_.Take(std::string_view(buffer_.get(), size))) failed_ = true;
  return !failed_;
}

void PageWriter::AppendSlowly(std::string_view text) {
  while (!text.empty()) {
    std::size_t room = static_cast<std::size_t>(limit_ - next_);
    if (room == 0) {
      Flush();
      room = bufferSize_;
      // A text larger than the whole buffer goes to the sink as it is.
      if (text.size() >= bufferSize_) {
        if (!failed_ && !sink_.Take(text)) failed_ = true;
        return;
      }
    }
    const std::size_t part = text.size() < room ? text.size() : room;
    std::memcpy(next_, text.data(), part);
    next_ += part;
    text.remove_prefix(part);
  }
}

}  // namespace zem::converter
