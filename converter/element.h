// The elements of the converter's markup: what each one is to the HTML
// parser (what it holds, where it may stand, how many levels of the tree its
// markup writes), sets of them, and the stack of those open. The tag rows
// say which element each tag opens or closes; the safe markup keeps them
// balanced on this stack.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace zem::converter {

// The elements the converter's markup opens. The paragraph and the comment
// span are the line frame's; the others are opened by tags. A sized font is
// a font whose size the article chose (its relative sizes are bounded
// inside another).
enum class Element : std::uint8_t {
  Paragraph,
  Bold,
  Italic,
  Underline,
  Strike,
  Teletype,
  Superscript,
  Subscript,
  Preformatted,
  Align,
  Code,
  Quote,
  Link,
  Font,
  SizedFont,
  Bulleted,
  Numbered,
  Item,
  Marquee,
  Table,
  Row,
  Cell,
  Comment,
  // The elements of a dialect's tags, which carry their own markup (see
  // OpenElements::PushWithMarkup): an inline element, a heading (a block
  // that holds phrasing content), a block, and a block of code.
  DialectPhrase,
  DialectHeading,
  DialectBlock,
  DialectCode,
#ifdef ZEM_EXTRA_ELEMENT_KINDS
  ZEM_EXTRA_ELEMENT_KINDS
#endif
};

// What an element is to the HTML parser, a bit each.
using ElementTraits = std::uint8_t;
// It holds phrasing content only (text and inline elements): the parser
// ends it before a block.
inline constexpr ElementTraits kHoldsPhrasing = 1;
// It is a block: it stands only where flow content may (never inside an
// element that holds phrasing content only).
inline constexpr ElementTraits kIsBlock = 2;
// It holds only its own parts (a list its items, a table its rows, a row its
// cells): text there would be moved out of a table by the parser.
inline constexpr ElementTraits kHoldsParts = 4;
// One of the parser's formatting elements that a tag opens with fixed
// markup: past three alike the parser forgets the earliest.
inline constexpr ElementTraits kIsFormatting = 8;
// Its markup is not the rows' but its own, kept with it where it opens (the
// elements of a dialect's tags).
inline constexpr ElementTraits kCarriesItsMarkup = 16;

struct ElementRow {
  Element Kind = Element::Paragraph;
  // The levels of the document tree that its opening markup leaves open:
  // one for most, two for a table (the body that holds its rows is written
  // out), six for a code block (a table, its body, row and cell, a
  // scrolling division and the preformatted text). Checked against the
  // markup where that markup is written.
  std::uint8_t Levels = 1;
  ElementTraits Traits = 0;
};

// One row per element, in the order of Element.
// clang-format off
inline constexpr ElementRow kElementRows[] = {
    {Element::Paragraph,    1, kHoldsPhrasing | kIsBlock},
    {Element::Bold,         1, kHoldsPhrasing | kIsFormatting},
    {Element::Italic,       1, kHoldsPhrasing | kIsFormatting},
    {Element::Underline,    1, kHoldsPhrasing | kIsFormatting},
    {Element::Strike,       1, kHoldsPhrasing | kIsFormatting},
    {Element::Teletype,     1, kHoldsPhrasing | kIsFormatting},
    {Element::Superscript,  1, kHoldsPhrasing},
    {Element::Subscript,    1, kHoldsPhrasing},
    {Element::Preformatted, 1, kIsBlock},
    {Element::Align,        1, kIsBlock},
    {Element::Code,         6, kIsBlock},
    {Element::Quote,        1, kIsBlock},
    {Element::Link,         1, kHoldsPhrasing},
    {Element::Font,         1, kHoldsPhrasing},  // fonts are counted by their handler
    {Element::SizedFont,    1, kHoldsPhrasing},
    {Element::Bulleted,     1, kIsBlock | kHoldsParts},
    {Element::Numbered,     1, kIsBlock | kHoldsParts},
    {Element::Item,         1, 0},
    {Element::Marquee,      1, kIsBlock},
    {Element::Table,        2, kIsBlock | kHoldsParts},
    {Element::Row,          1, kHoldsParts},
    {Element::Cell,         1, 0},
    {Element::Comment,      1, kHoldsPhrasing},
    {Element::DialectPhrase,  1, kHoldsPhrasing | kCarriesItsMarkup},
    {Element::DialectHeading, 1, kHoldsPhrasing | kIsBlock | kCarriesItsMarkup},
    {Element::DialectBlock,   1, kIsBlock | kCarriesItsMarkup},
    {Element::DialectCode,    2, kIsBlock | kCarriesItsMarkup},  // <pre><code>
#ifdef ZEM_EXTRA_ELEMENT_ROWS
    ZEM_EXTRA_ELEMENT_ROWS
#endif
};
// clang-format on
inline constexpr std::size_t kElementKinds = std::size(kElementRows);

using ElementSet = std::uint32_t;
static_assert(kElementKinds <= 32, "every element has a bit of a set");
static_assert([] {
  for (std::size_t index = 0; index < kElementKinds; ++index) {
    if (static_cast<std::size_t>(kElementRows[index].Kind) != index) return false;
    if (kElementRows[index].Levels == 0) return false;
  }
  return true;
}());

constexpr ElementSet SetOf(Element element) {
  return ElementSet{1} << static_cast<unsigned>(element);
}
constexpr std::size_t LevelsOf(Element element) {
  return kElementRows[static_cast<std::size_t>(element)].Levels;
}
constexpr ElementSet ElementsWith(ElementTraits traits) {
  ElementSet set = 0;
  for (const ElementRow& row : kElementRows) {
    if ((row.Traits & traits) == traits) set |= SetOf(row.Kind);
  }
  return set;
}

// What an element may hold, as the HTML parser builds it: phrasing content
// only (a paragraph, an inline element), flow content (text and blocks), or
// only its own parts (a list its items, a table its rows, a row its cells).
inline constexpr ElementSet kPhrasingContainers = ElementsWith(kHoldsPhrasing);
inline constexpr ElementSet kStructures = ElementsWith(kHoldsParts);
// The blocks: they stand only where flow content may (never inside a
// paragraph or an inline element, whose end the parser would imply).
inline constexpr ElementSet kBlocks = ElementsWith(kIsBlock);
// Elements that a paragraph break closes: the inline ones.
inline constexpr ElementSet kInline = kPhrasingContainers & ~kBlocks;
inline constexpr ElementSet kFormatting = ElementsWith(kIsFormatting);
inline constexpr ElementSet kCarryingTheirMarkup = ElementsWith(kCarriesItsMarkup);
inline constexpr ElementSet kFonts = SetOf(Element::Font) | SetOf(Element::SizedFont);
inline constexpr ElementSet kLists = SetOf(Element::Bulleted) | SetOf(Element::Numbered);
static_assert((kInline & SetOf(Element::Paragraph)) == 0);
static_assert((kPhrasingContainers & kStructures) == 0);

// The levels that markup leaves open: one for each start tag of an element
// that is not void, less one for each end tag. (The converter's own markup:
// no "<" inside an attribute, no comment.)
constexpr int LevelsLeftOpenBy(std::string_view markup) {
  constexpr std::string_view kVoid[] = {"br", "hr", "img"};
  int levels = 0;
  for (std::size_t at = markup.find('<'); at != std::string_view::npos;
       at = markup.find('<', at + 1)) {
    if (at + 1 < markup.size() && markup[at + 1] == '/') {
      --levels;
      continue;
    }
    const std::size_t end = markup.find_first_of(" />", at + 1);
    const std::string_view name = markup.substr(at + 1, end - at - 1);
    bool isVoid = false;
    for (const std::string_view each : kVoid) isVoid = isVoid || name == each;
    if (!isVoid) ++levels;
  }
  return levels;
}
static_assert(LevelsLeftOpenBy("<br /><b>x</b><table><tbody>\r\n<tr>") == 3);
static_assert(LevelsLeftOpenBy("</pre></div>") == -2);

// A fixed array of plain values that are not filled when it is made: each
// one is written before it is read. The stack of open elements is one,
// because a conversion that filled all its slots at the start spent more on
// that than a short article spends on its elements.
template <typename Value, std::size_t kSize>
class UnfilledArray {
  static_assert(std::is_trivially_copyable_v<Value> && std::is_trivially_destructible_v<Value>);

 public:
  Value& operator[](std::size_t index) {
    return *std::launder(reinterpret_cast<Value*>(bytes_ + index * sizeof(Value)));
  }
  const Value& operator[](std::size_t index) const {
    return *std::launder(reinterpret_cast<const Value*>(bytes_ + index * sizeof(Value)));
  }

 private:
  // Bytes, in which plain values begin to live as they are written.
  alignas(Value) std::byte bytes_[kSize * sizeof(Value)];
};

// The elements open, innermost last, with a count of each kind, so that
// "is one of these open" is one look, and the levels of the tree that
// their markup has open. Bounded in levels, so that a run of opening tags
// cannot grow memory with the input, nor the tree past the parser's depth;
// an opening tag whose element would pass the bound stays text.
//
// An element is written (its opening markup is on the page and the parser
// holds it open) or suspended: a paragraph or inline element that the
// converter closed before a block, because the parser would have closed it
// there on its own; it is reopened, with the same markup, when phrasing
// content follows the block. Suspended elements lie only right below the
// innermost block, so the innermost element is written unless the block
// above them has just closed.
class OpenElements {
 public:
  // Chromium's HTML parser nests at most 512 elements below <html> and
  // makes deeper ones siblings of the deepest, so markup deeper than that
  // is built flatter than written. The article's open elements (the
  // paragraph is one of them) get half of the parser's depth, counted in
  // the levels their markup writes (a code block's six, a table's two); the
  // host page's own nesting around the fragment has the other 256 levels.
  static constexpr std::size_t kMostLevels = 256;
  // Every element writes at least one level, so no more elements than
  // levels are ever open.
  static constexpr std::size_t kCapacity = kMostLevels;
  // The most bytes of a font's or link's opening argument kept for
  // reopening it; one with a longer argument is not suspended (a block
  // inside it stays text), so the copies stay small whatever the line.
  static constexpr std::size_t kMostKeptArgument = 256;
  static constexpr std::uint8_t kNoHandler = 0xff;
  // The Handler of an element of a dialect's tag: its opening and closing
  // markup are kept.
  static constexpr std::uint8_t kOwnMarkup = 0xfe;

  struct Entry {
    Element Kind = Element::Paragraph;
    bool Written = true;
    // The collecting handler that wrote the opening, and its argument in
    // the kept bytes (kNoHandler for an opening of fixed markup).
    std::uint8_t Handler = kNoHandler;
    bool Suspendable = true;
    std::uint32_t ArgumentAt = 0;
    std::uint32_t ArgumentSize = 0;
    // An element of a dialect's tag: the row of its tag, and how many of
    // the kept bytes are its opening (the closing follows).
    std::uint32_t Row = 0;
    std::uint32_t OpeningSize = 0;
    // The levels its opening markup left open (its kind's, or for a
    // dialect's element those its markup writes).
    std::uint16_t Levels = 1;
  };

  // Where an element opened by a tag stands in the article, for reports of
  // its repairs: kept only while repairs are reported (NotePlaceOfTop after
  // each opening by a tag); the paragraph and the comment span, which the
  // line frame opens and closes, have none.
  struct Place {
    std::string_view Tag;  // the tag that opened it, as its row names it
    std::uint64_t Line = 0;
    std::uint64_t Column = 0;
  };
  void NotePlaceOfTop(const Place& place) { places_[count_ - 1] = place; }
  const Place& PlaceOf(std::size_t index) const { return places_[index]; }

  // Whether an element of the kind may open inside those open.
  bool HasRoomFor(Element kind) const { return levels_ + LevelsOf(kind) <= kMostLevels; }
  bool HasRoomForLevels(std::size_t levels) const { return levels_ + levels <= kMostLevels; }
  bool IsEmpty() const { return count_ == 0; }
  std::size_t Count() const { return count_; }
  std::size_t Levels() const { return levels_; }
  const Entry& At(std::size_t index) const { return entries_[index]; }
  const Entry& Top() const { return entries_[count_ - 1]; }
  Element Innermost() const { return entries_[count_ - 1].Kind; }
  bool InnermostIsIn(ElementSet set) const {
    return count_ != 0 && (SetOf(entries_[count_ - 1].Kind) & set) != 0;
  }
  std::size_t CountOf(Element kind) const { return counts_[static_cast<std::size_t>(kind)]; }
  std::size_t FontsOpen() const { return CountOf(Element::Font) + CountOf(Element::SizedFont); }
  bool AnyOpen(ElementSet set) const {
    for (; set != 0; set &= set - 1) {
      if (counts_[static_cast<std::size_t>(std::countr_zero(set))] != 0) return true;
    }
    return false;
  }
  // True when the innermost element cannot take phrasing content as it
  // stands: it is a list, a table or a row, or it is suspended.
  // Kept up to date by every change, since the scan asks at every stop.
  bool NeedsPlacing() const { return placing_; }
  void SetWritten(std::size_t index, bool written) {
    entries_[index].Written = written;
    Refresh();
  }

  [[gnu::always_inline]] void Push(Element kind) {
    entries_[count_++] = Entry{kind};
    entries_[count_ - 1].Levels = static_cast<std::uint16_t>(LevelsOf(kind));
    ++counts_[static_cast<std::size_t>(kind)];
    levels_ += LevelsOf(kind);
    placing_ = (SetOf(kind) & kStructures) != 0;
  }
  // Pushes an element opened by a collecting handler, keeping its argument
  // when it is short enough.
  void PushWithArgument(Element kind, std::uint8_t handler, std::string_view argument) {
    Push(kind);
    Entry& entry = entries_[count_ - 1];
    if (argument.size() > kMostKeptArgument) {
      entry.Suspendable = false;
      return;
    }
    entry.Handler = handler;
    entry.ArgumentAt = static_cast<std::uint32_t>(keptSize_);
    entry.ArgumentSize = static_cast<std::uint32_t>(argument.size());
    Keep(argument);
  }
  // Pushes an element of a dialect's tag with its markup: it is reopened
  // with `opening` and closed with `closing`. One whose markup is longer
  // than the bound keeps only its closing and is not suspended.
  void PushWithMarkup(Element kind, std::size_t row, std::string_view opening,
                      std::string_view closing, std::size_t levels) {
    Push(kind);
    Entry& entry = entries_[count_ - 1];
    levels_ += levels - entry.Levels;
    entry.Levels = static_cast<std::uint16_t>(levels);
    entry.Handler = kOwnMarkup;
    entry.Row = static_cast<std::uint32_t>(row);
    entry.ArgumentAt = static_cast<std::uint32_t>(keptSize_);
    if (opening.size() + closing.size() > kMostKeptArgument) {
      entry.Suspendable = false;
      opening = {};
    }
    entry.OpeningSize = static_cast<std::uint32_t>(opening.size());
    entry.ArgumentSize = static_cast<std::uint32_t>(opening.size() + closing.size());
    Keep(opening);
    Keep(closing);
  }
  std::string_view OpeningOf(const Entry& entry) const {
    return ArgumentOf(entry).substr(0, entry.OpeningSize);
  }
  std::string_view ClosingOf(const Entry& entry) const {
    return ArgumentOf(entry).substr(entry.OpeningSize);
  }
  std::string_view ArgumentOf(const Entry& entry) const {
    return std::string_view(kept_).substr(entry.ArgumentAt, entry.ArgumentSize);
  }
  void Pop() {
    const Entry& entry = entries_[--count_];
    --counts_[static_cast<std::size_t>(entry.Kind)];
    levels_ -= entry.Levels;
    if (entry.Handler != kNoHandler) keptSize_ = entry.ArgumentAt;
    Refresh();
  }
  // The index of the innermost element of the set, or Count() when none is
  // open: a closer of an element that is not open costs one look.
  std::size_t InnermostOf(ElementSet set) const {
    if (!AnyOpen(set)) return count_;
    for (std::size_t index = count_; index > 0; --index) {
      if ((SetOf(entries_[index - 1].Kind) & set) != 0) return index - 1;
    }
    return count_;
  }

 private:
  void Keep(std::string_view bytes) {
    if (keptSize_ + bytes.size() > kept_.size()) {
      kept_.resize(std::max<std::size_t>(2 * kept_.size(), keptSize_ + bytes.size()));
    }
    bytes.copy(kept_.data() + keptSize_, bytes.size());
    keptSize_ += bytes.size();
  }

  void Refresh() {
    placing_ = count_ != 0 && (!entries_[count_ - 1].Written ||
                               (SetOf(entries_[count_ - 1].Kind) & kStructures) != 0);
  }

  UnfilledArray<Entry, kCapacity> entries_;
  UnfilledArray<Place, kCapacity> places_;
  std::array<std::uint16_t, kElementKinds> counts_{};
  std::size_t count_ = 0;
  std::size_t levels_ = 0;
  bool placing_ = false;
  // The kept arguments, in the order of their elements: the first keptSize_
  // bytes of kept_, which grows to the most ever kept at once.
  std::string kept_;
  std::size_t keptSize_ = 0;
};

}  // namespace zem::converter
