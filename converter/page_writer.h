// The page as the converter writes it: texts appended one after another,
// collected in a buffer and handed on in whole buffers to whatever receives
// the page (an output file, the library's caller, memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace zem::converter {

// Receives the page, in order, in pieces of the writer's choosing.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // Takes all the bytes, or reports false: the page is then lost from there.
  virtual bool Take(std::string_view bytes) = 0;
};

class PageWriter {
 public:
  // Large enough that handing a buffer on costs little next to filling it,
  // small enough to stay in the processor's cache.
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

  explicit PageWriter(PageSink& sink, std::size_t bufferSize = kDefaultBufferSize);
  ~PageWriter() = default;
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // Appends the bytes unchanged.
  void Append(std::string_view text) {
    if (text.size() <= static_cast<std::size_t>(limit_ - next_)) {
      Store(next_, text.data(), text.size());
      next_ += text.size();
    } else {
      AppendSlowly(text);
    }
  }
  // Appends the bytes, then the line end CR LF.
  void AppendLine(std::string_view text) {
    if (text.size() + 2 <= static_cast<std::size_t>(limit_ - next_)) {
      Store(next_, text.data(), text.size());
      next_ += text.size();
      next_[0] = '\r';
      next_[1] = '\n';
      next_ += 2;
    } else {
      AppendSlowly(text);
      AppendSlowly("\r\n");
    }
  }
  // Hands everything appended so far to the sink. False once the sink has
  // refused bytes; from then on nothing more reaches it.
  bool Flush();
  bool Failed() const { return failed_; }

 private:
  // Most texts are a few bytes long: two overlapping fixed-size moves copy
  // them without a call, reading and writing only the `size` bytes.
  static void Store(char* to, const char* from, std::size_t size) {
    if (size >= 8 && size <= 16) {
      std::uint64_t head = 0;
      std::uint64_t tail = 0;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + size - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4 && size < 8) {
      std::uint32_t head = 0;
      std::uint32_t tail = 0;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + size - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + size - 4, &tail, 4);
    } else if (size < 4) {
      for (std::size_t index = 0; index < size; ++index) to[index] = from[index];
    } else {
      std::memcpy(to, from, size);
    }
  }
  void AppendSlowly(std::string_view text);

  PageSink& sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t bufferSize_;
  char* next_;
  char* limit_;
  bool failed_ = false;
};

}  // namespace zem::converter
