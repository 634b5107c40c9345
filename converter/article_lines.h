// The lines of an article that arrives in pieces of any size (the library's
// streaming form), by the reading rules of a file without a size: LF ends a
// line, and a CR LF pair reads as LF, so the endings LF, CR LF and CR CR LF
// all end one; a CR anywhere else is a byte of the line; a byte 26 (Ctrl-Z)
// ends the data; the last line needs no line end, and loses a CR at its end.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace zem::converter {

class ArticleLines {
 public:
  // Hands every line that the piece completes to onLine(std::string_view),
  // in order: a view of the piece where the whole line lies in it, else of
  // the bytes kept from earlier pieces (valid only during the call). Bytes
  // after a Ctrl-Z are not data and are dropped. May throw std::bad_alloc
  // when a line is too long to be held.
  template <typename OnLine>
  void Feed(std::string_view piece, OnLine&& onLine) {
    if (ended_) return;
    if (const void* stop = std::memchr(piece.data(), kEndOfData, piece.size())) {
      piece =
          piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(stop) - piece.data()));
      ended_ = true;
    }
    while (!piece.empty()) {
      const void* found = std::memchr(piece.data(), '\n', piece.size());
      if (found == nullptr) {
        pending_.append(piece);
        return;
      }
      const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - piece.data());
      if (pending_.empty()) {
        onLine(WithoutCarriageReturns(piece.substr(0, end), 2));
      } else {
        pending_.append(piece.data(), end);
        onLine(WithoutCarriageReturns(pending_, 2));
        pending_.clear();
      }
      piece.remove_prefix(end + 1);
    }
  }

  // The end of the data: hands on the last line when it has no line end.
  template <typename OnLine>
  void Finish(OnLine&& onLine) {
    ended_ = true;
    if (pending_.empty()) return;
    onLine(WithoutCarriageReturns(pending_, 1));
    pending_.clear();
  }

 private:
  static constexpr char kEndOfData = 26;

  // Before a LF: the CR of a stored CR LF, and a CR before that pair. At the
  // end of the data: one CR.
  static std::string_view WithoutCarriageReturns(std::string_view line, int most) {
    for (; most > 0 && !line.empty() && line.back() == '\r'; --most) line.remove_suffix(1);
    return line;
  }

  std::string pending_;  // a line begun in an earlier piece
  bool ended_ = false;
};

}  // namespace zem::converter
