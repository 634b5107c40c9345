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
  [[gnu::always_inline]] void Append(std::string_view text) {
    if (text.size() <= static_cast<std::size_t>(limit_ - next_)) {
      Store(next_, text.data(), text.size());
      next_ += text.size();
    } else {
      AppendSlowly(text);
    }
  }
  // Appends the bytes, then the line end CR LF.
  [[gnu::always_inline]] void AppendLine(std::string_view text) {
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
  // Appends the first `size` bytes (at most kPaddedSize) of `from`, from
  // which kPaddedSize bytes can be read: a text kept in an array of that
  // size, or a short run of a longer line. One move of the fixed size where
  // the buffer has room for it; the bytes past `size` are written over by
  // what comes next, or never handed on.
  static constexpr std::size_t kPaddedSize = 16;
  [[gnu::always_inline]] void AppendPadded(const char* from, std::size_t size) {
    if (static_cast<std::size_t>(limit_ - next_) >= kPaddedSize) {
      std::memcpy(next_, from, kPaddedSize);
      next_ += size;
    } else {
      AppendSlowly(std::string_view(from, size));
    }
  }
  // Hands everything appended so far to the sink. False once the sink has
  // refused bytes; from then on nothing more reaches it.
  bool Flush();
  bool Failed() const { return failed_; }

 private:
  // Most texts are a few dozen bytes long at most: two overlapping moves of
  // a fixed size copy them without a call, reading and writing only the
  // `size` bytes. Longer ones go through memcpy.
  template <std::size_t kWidth>
  [[gnu::always_inline]] static void StoreTwo(char* to, const char* from, std::size_t size) {
    char head[kWidth];
    char tail[kWidth];
    std::memcpy(head, from, kWidth);
    std::memcpy(tail, from + size - kWidth, kWidth);
    std::memcpy(to, head, kWidth);
    std::memcpy(to + size - kWidth, tail, kWidth);
  }
  [[gnu::always_inline]] static void Store(char* to, const char* from, std::size_t size) {
    if (size <= 16) {
      if (size >= 8) {
        StoreTwo<8>(to, from, size);
      } else if (size >= 4) {
        StoreTwo<4>(to, from, size);
      } else if (size > 0) {
        // One to three bytes: the first, the middle and the last.
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
      }
    } else if (size <= 32) {
      StoreTwo<16>(to, from, size);
    } else if (size <= 64) {
      StoreTwo<32>(to, from, size);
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
