// The lines of an article, by the reading rules of a text file: LF ends a
// line, and a CR LF pair reads as LF, so the endings LF, CR LF and CR CR LF
// all end one; a CR anywhere else (a lone CR) is a byte of the line, as NUL
// and every other byte are; a byte 26 (Ctrl-Z) ends the data; the last line
// needs no line end, and loses a CR at its end.
//
// One splitter for every reader, header-only so that the WebAssembly build
// has it too: the file channels pull lines out of the pieces they read
// (TakeLine, LastLine), the library pushes the caller's pieces of any size
// through Feed and Finish. The bytes may arrive in pieces of any size: a
// line, a CR LF pair or a CR CR LF ending may be cut anywhere.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace zem::services {

class LineSplitter {
 public:
  // Ctrl-Z: text files of old systems mark the end of their data with it.
  static constexpr char kEndOfData = 26;

  // The bytes of `piece` that are data: those before its first Ctrl-Z.
  static std::string_view DataOf(std::string_view piece) {
    if (piece.empty()) return piece;
    const void* stop = std::memchr(piece.data(), kEndOfData, piece.size());
    if (stop == nullptr) return piece;
    return piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(stop) - piece.data()));
  }

  // The line that lies whole at the start of `piece`, without its line end,
  // as a view of the piece, and `piece` advanced past its LF; none when the
  // piece holds no LF (the piece is then left as it was).
  static std::optional<std::string_view> LineIn(std::string_view& piece) {
    const std::size_t end = LineFeedIn(piece);
    if (end == kNone) return std::nullopt;
    const std::string_view line(piece.data(), end);
    piece.remove_prefix(end + 1);
    return WithoutCarriageReturns(line, kDroppedBeforeLineFeed);
  }

  // The line that `piece` completes, without its line end, and `piece`
  // advanced past that line's LF: a view of the piece when `held` is empty,
  // else of `held`, to which the line's bytes are then added (the caller
  // empties it before the next line). Without an LF in the piece, its bytes
  // are added to `held`, the piece is used up and there is no line yet. The
  // piece holds data only (see DataOf). May throw std::bad_alloc when a line
  // is too long to be held.
  static std::optional<std::string_view> TakeLine(std::string_view& piece, std::string& held) {
    const std::size_t end = LineFeedIn(piece);
    if (end == kNone) {
      held.append(piece);
      piece.remove_prefix(piece.size());
      return std::nullopt;
    }
    const std::string_view line(piece.data(), end);
    piece.remove_prefix(end + 1);
    if (held.empty()) return WithoutCarriageReturns(line, kDroppedBeforeLineFeed);
    // The CRs before the LF may lie in the part of the line an earlier piece
    // gave: they are dropped once the line is whole.
    held.append(line);
    held.resize(WithoutCarriageReturns(held, kDroppedBeforeLineFeed).size());
    return std::string_view(held);
  }

  // The end of the data: the bytes held are the last line, which had no
  // line end (empty when nothing was held).
  static std::string_view LastLine(std::string& held) {
    held.resize(WithoutCarriageReturns(held, kDroppedAtEnd).size());
    return held;
  }

  // Hands every line that the piece completes to onLine(std::string_view),
  // in order; the view is valid only during the call. Bytes from a Ctrl-Z on
  // are not data and are dropped, as is everything fed after them. May throw
  // std::bad_alloc when a line is too long to be held.
  template <typename OnLine>
  void Feed(std::string_view piece, OnLine&& onLine) {
    if (ended_) return;
    const std::string_view data = DataOf(piece);
    ended_ = data.size() != piece.size();
    piece = data;
    while (const auto line = TakeLine(piece, held_)) {
      onLine(*line);
      held_.clear();
    }
  }

  // As Feed, but the lines that lie whole in the piece, after the one that
  // completes the bytes held from earlier pieces, go to
  // onWholeLines(std::string_view) in one call, each with its line end (so
  // a converter of many lines, ConvertEachLine, takes them at once): one
  // call per piece instead of one per line.
  template <typename OnLine, typename OnWholeLines>
  void Feed(std::string_view piece, OnLine&& onLine, OnWholeLines&& onWholeLines) {
    if (ended_) return;
    const std::string_view data = DataOf(piece);
    ended_ = data.size() != piece.size();
    piece = data;
    if (!held_.empty()) {
      const auto line = TakeLine(piece, held_);
      if (!line) return;
      onLine(*line);
      held_.clear();
    }
    // Only the piece's last line, which the piece may have cut, is searched.
    const std::size_t lastLineFeed = piece.rfind(kLineFeed);
    if (lastLineFeed != kNone) {
      onWholeLines(piece.substr(0, lastLineFeed + 1));
      piece.remove_prefix(lastLineFeed + 1);
    }
    held_.append(piece);
  }

  // The end of the data: hands on the last line when it has no line end.
  template <typename OnLine>
  void Finish(OnLine&& onLine) {
    ended_ = true;
    if (held_.empty()) return;
    onLine(LastLine(held_));
    held_.clear();
  }

 private:
  static constexpr char kLineFeed = '\n';
  static constexpr char kCarriageReturn = '\r';
  // Before an LF: the CR of a CR LF pair, and a CR before that pair. At the
  // end of the data: one CR.
  static constexpr int kDroppedBeforeLineFeed = 2;
  static constexpr int kDroppedAtEnd = 1;

  static constexpr std::size_t kNone = std::string_view::npos;

  // Where the first LF of the piece is, or kNone.
  static std::size_t LineFeedIn(std::string_view piece) {
    if (piece.empty()) return kNone;
    const void* found = std::memchr(piece.data(), kLineFeed, piece.size());
    if (found == nullptr) return kNone;
    return static_cast<std::size_t>(static_cast<const char*>(found) - piece.data());
  }

  static std::string_view WithoutCarriageReturns(std::string_view line, int most) {
    for (; most > 0 && !line.empty() && line.back() == kCarriageReturn; --most) {
      line.remove_suffix(1);
    }
    return line;
  }

  std::string held_;  // a line begun in an earlier piece
  bool ended_ = false;
};

}  // namespace zem::services
