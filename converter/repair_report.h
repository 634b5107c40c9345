// Repairs: what a conversion changed of the article to make its markup
// stand (a tag closed that the article left open, a tag left as text), each
// reported where it happened. Reported only to a listener: a conversion
// without one holds a null RepairSink, and each repair point costs one test
// of that pointer, which is taken only on broken input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zem::converter {

// The kinds of repair, numbered as the library's interface numbers them
// (zem.h, ZEM_REPAIR_*): new kinds are added at the end.
enum class RepairKind : std::uint8_t {
  // An element still open when its paragraph ended, closed there.
  ClosedAtParagraphEnd = 0,
  // An element still open when the article ended, closed there.
  ClosedAtArticleEnd = 1,
  // A closing tag with no element of its kind open: left as text.
  StrayCloser = 2,
  // A closing tag whose element had others open inside it: those were
  // closed first (one report for each).
  ClosedOthersFirst = 3,
  // An address that is not allowed (a scheme other than http, https, mailto
  // and ftp, another host named by two slashes, a replaced byte): the tag
  // is left as text.
  AddressRefused = 4,
  // A style value (size, colour, font name) of the wrong form: the element
  // opens without the style.
  StyleRefused = 5,
  // A tag that the dialect does not know, or does not allow: left as text.
  UnknownTag = 6,
  // A tag past a bound of nesting (levels of the tree, alike formatting,
  // marquees, blocks inside inline elements): left as text.
  NestingBound = 7,
  // A byte sequence that is not UTF-8: replaced by U+FFFD.
  NotUtf8 = 8,
  // A control byte (other than tab, CR and LF): replaced by U+FFFD.
  ControlByte = 9,
  // A tag where its element cannot stand (an item outside a list, a cell
  // outside a row, a link inside a link): left as text.
  Misplaced = 10,
  // A list, table or row closed because text or an inline element came
  // where only its parts may stand.
  ClosedForContent = 11,
  // A size above its bound: written as the bound.
  SizeBounded = 12,
};
inline constexpr std::size_t kRepairKinds = static_cast<std::size_t>(RepairKind::SizeBounded) + 1;

// Each kind's name in summaries and the library's interface: lower case,
// words joined by hyphens, stable.
// clang-format off
inline constexpr std::string_view kRepairKindNames[kRepairKinds] = {
    /* ClosedAtParagraphEnd */ "closed-at-paragraph-end",
    /* ClosedAtArticleEnd   */ "closed-at-article-end",
    /* StrayCloser          */ "stray-closer",
    /* ClosedOthersFirst    */ "closed-others-first",
    /* AddressRefused       */ "address-refused",
    /* StyleRefused         */ "style-refused",
    /* UnknownTag           */ "unknown-tag",
    /* NestingBound         */ "nesting-bound",
    /* NotUtf8              */ "not-utf8",
    /* ControlByte          */ "control-byte",
    /* Misplaced            */ "misplaced",
    /* ClosedForContent     */ "closed-for-content",
    /* SizeBounded          */ "size-bounded",
};
// clang-format on
static_assert([] {
  for (const std::string_view name : kRepairKindNames) {
    if (name.empty()) return false;
    for (const char byte : name) {
      if (!((byte >= 'a' && byte <= 'z') || byte == '-' || (byte >= '0' && byte <= '9')))
        return false;
    }
  }
  return true;
}());

constexpr std::string_view RepairKindName(RepairKind kind) {
  return kRepairKindNames[static_cast<std::size_t>(kind)];
}

// One repair. Line and column are 1-based and count the article's bytes as
// written (a byte sequence replaced by U+FFFD counts as its own bytes). For
// an element closed by the converter they are where the element was opened;
// for everything else, where the tag or the byte stands.
struct Repair {
  RepairKind Kind = RepairKind::StrayCloser;
  std::uint64_t Line = 0;
  std::uint64_t Column = 0;
  // The tag concerned as the article wrote it (for an element closed by the
  // converter, its opening tag; cut at kMostShownTag bytes), or for a
  // replaced sequence its bytes.
  std::string_view Tag;
  // For ClosedOthersFirst, the closing tag that closed the element.
  std::string_view By;
};

// The most bytes of a tag that a report shows: an argument can be as long
// as its line.
inline constexpr std::size_t kMostShownTag = 80;

// What a report says, in English, without the place: for example
// "[b] is not closed: closed at the end of the paragraph". Bytes of the tag
// that are not printable ASCII are shown as \xHH, so that a report is one
// line of plain text whatever the article held.
std::string RepairMessage(const Repair& repair);
// The same, written into a buffer that holds the longest message: a
// listener that keeps one allocates nothing per report. The view is of
// `text`.
struct RepairText {
  static constexpr std::size_t kCapacity = 1000;
  char Bytes[kCapacity];
  std::size_t Size = 0;
  std::string_view View() const { return {Bytes, Size}; }
};
std::string_view WriteRepairMessage(RepairText& text, const Repair& repair);

// Receives the repairs of one conversion, in the order they happen.
class RepairSink {
 public:
  virtual void Take(const Repair& repair) = 0;

 protected:
  ~RepairSink() = default;
};

}  // namespace zem::converter
