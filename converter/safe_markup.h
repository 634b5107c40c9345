// The safe mode, for other people's text: what reaches the page as text is
// clean UTF-8 and escaped, addresses and style values are checked, the
// markup the article opens is closed within the article, and every element
// stands only where an HTML parser builds it as written (no end tag implied,
// nothing moved out of a table, no formatting element re-created), so that
// the page, or a fragment of it placed inside another page, holds no script
// and cannot be broken by the article.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zem::converter {

struct ConversionState;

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
};
inline constexpr std::size_t kElementKinds = static_cast<std::size_t>(Element::Comment) + 1;

// The levels of the document tree that each element's opening markup
// leaves open: one for most, two for a table (the body that holds its rows
// is written out), six for a code block (a table, its body, row and cell, a
// scrolling division and the preformatted text). Each figure is checked
// against the markup where that markup is written.
// clang-format off
inline constexpr std::uint8_t kLevelsOf[kElementKinds] = {
    /* Paragraph    */ 1,
    /* Bold         */ 1,
    /* Italic       */ 1,
    /* Underline    */ 1,
    /* Strike       */ 1,
    /* Teletype     */ 1,
    /* Superscript  */ 1,
    /* Subscript    */ 1,
    /* Preformatted */ 1,
    /* Align        */ 1,
    /* Code         */ 6,
    /* Quote        */ 1,
    /* Link         */ 1,
    /* Font         */ 1,
    /* SizedFont    */ 1,
    /* Bulleted     */ 1,
    /* Numbered     */ 1,
    /* Item         */ 1,
    /* Marquee      */ 1,
    /* Table        */ 2,
    /* Row          */ 1,
    /* Cell         */ 1,
    /* Comment      */ 1,
};
// clang-format on
static_assert([] {
  for (const std::uint8_t levels : kLevelsOf) {
    if (levels == 0) return false;
  }
  return true;
}());
constexpr std::size_t LevelsOf(Element element) {
  return kLevelsOf[static_cast<std::size_t>(element)];
}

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

using ElementSet = std::uint32_t;
constexpr ElementSet SetOf(Element element) {
  return ElementSet{1} << static_cast<unsigned>(element);
}

// What an element may hold, as the HTML parser builds it: phrasing content
// only (a paragraph, an inline element), flow content (text and blocks), or
// only its own parts (a list its items, a table its rows, a row its cells;
// text there would be moved out of a table by the parser).
inline constexpr ElementSet kPhrasingContainers =
    SetOf(Element::Paragraph) | SetOf(Element::Bold) | SetOf(Element::Italic) |
    SetOf(Element::Underline) | SetOf(Element::Strike) | SetOf(Element::Teletype) |
    SetOf(Element::Superscript) | SetOf(Element::Subscript) | SetOf(Element::Link) |
    SetOf(Element::Font) | SetOf(Element::SizedFont) | SetOf(Element::Comment);
inline constexpr ElementSet kStructures = SetOf(Element::Bulleted) | SetOf(Element::Numbered) |
                                          SetOf(Element::Table) | SetOf(Element::Row);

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

  struct Entry {
    Element Kind = Element::Paragraph;
    bool Written = true;
    // The collecting handler that wrote the opening, and its argument in
    // the kept bytes (kNoHandler for an opening of fixed markup).
    std::uint8_t Handler = kNoHandler;
    bool Suspendable = true;
    std::uint32_t ArgumentAt = 0;
    std::uint32_t ArgumentSize = 0;
  };

  // Whether an element of the kind may open inside those open.
  bool HasRoomFor(Element kind) const { return levels_ + LevelsOf(kind) <= kMostLevels; }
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

  void Push(Element kind) {
    entries_[count_++] = Entry{kind};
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
    if (keptSize_ + argument.size() > kept_.size()) {
      kept_.resize(std::max<std::size_t>(2 * kept_.size(), keptSize_ + argument.size()));
    }
    argument.copy(kept_.data() + keptSize_, argument.size());
    keptSize_ += argument.size();
  }
  std::string_view ArgumentOf(const Entry& entry) const {
    return std::string_view(kept_).substr(entry.ArgumentAt, entry.ArgumentSize);
  }
  void Pop() {
    const Entry& entry = entries_[--count_];
    --counts_[static_cast<std::size_t>(entry.Kind)];
    levels_ -= LevelsOf(entry.Kind);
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
  void Refresh() {
    placing_ = count_ != 0 && (!entries_[count_ - 1].Written ||
                               (SetOf(entries_[count_ - 1].Kind) & kStructures) != 0);
  }

  std::array<Entry, kCapacity> entries_{};
  std::array<std::uint16_t, kElementKinds> counts_{};
  std::size_t count_ = 0;
  std::size_t levels_ = 0;
  bool placing_ = false;
  // The kept arguments, in the order of their elements: the first keptSize_
  // bytes of kept_, which grows to the most ever kept at once.
  std::string kept_;
  std::size_t keptSize_ = 0;
};

// ---- Text and attributes ----

// The text with every control byte other than tab, CR and LF, and every
// byte that is not part of a well-formed UTF-8 sequence, replaced by U+FFFD
// (each maximal ill-formed subsequence by one, as a browser decodes it): the
// text itself when it needs no change, otherwise a view of `buffer`. No page
// of the safe mode then holds an escape sequence or bytes that another
// character set could read as more than the text.
std::string_view CleanText(std::string_view text, std::string& buffer);
// Gives the line to be converted its clean form (CleanText), so that the
// tags, the arguments and the text all see the same bytes.
void UseCleanLine(ConversionState& state);

// The length of the character reference that begins at `offset` ("&name;"
// of letters and digits, "&#digits;", "&#xhex;"), or 0 when none does.
std::size_t CharacterReferenceAt(std::string_view text, std::size_t offset);

// The reference written for a byte that text cannot carry as it is (one of
// kTextEscapeBytes; an "&" that begins no reference of its own).
constexpr std::string_view ReferenceFor(char byte) {
  switch (byte) {
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    default:
      return {};
  }
}

// Writes `text[from, to)` as text: "<", ">" and "\"" as references, and "&"
// as "&amp;" unless a character reference begins there (looked for in the
// whole of `text`, which may go on past `to`).
void WriteEscapedText(ConversionState& state, std::string_view text, std::size_t from,
                      std::size_t to);
inline void WriteEscapedText(ConversionState& state, std::string_view text) {
  WriteEscapedText(state, text, 0, text.size());
}
// Writes the bytes for a double-quoted attribute value: "&", "<", ">" and
// "\"" all as references, so that no reference of the article's takes effect.
void WriteEscapedAttribute(ConversionState& state, std::string_view value);

// ---- Checked arguments ----

enum class ArgumentCheck : std::uint8_t { None, Address, MailAddress, Size, Color, FontName };

// An address as the URL parser reads it: C0 controls and blanks at both ends
// stripped, tabs and line breaks inside removed, nothing else. Its scheme is
// a letter followed by letters, digits, "+", "-" and "."  up to a ":"; with
// none it is relative. Allowed: http, https, mailto and ftp, and relative
// addresses except those that begin with two slashes ("/" or a backslash, which
// the parser reads alike): those name another host, and are refused (write
// "https:" before them). A mail address: no scheme or mailto.
bool AddressIsAllowed(std::string_view address, bool mail);
// Style values: a size of digits with an optional fraction and unit (px,
// pt, em, rem, %); a colour "#" and 3, 4, 6 or 8 hex digits, or a name of
// letters; a font of letters, digits, blanks, commas, hyphens and single
// quotes.
bool StyleValueIsValid(ArgumentCheck check, std::string_view value);

// A size as it is written: a valid size above its bound becomes the bound
// (72px, 54pt, 8em, 8rem, 400 %, 72 without a unit; inside another sized
// font, relative sizes at most 1em and 100 %, so that nesting cannot
// multiply them). The text itself, or a view of `buffer`.
struct SizeText {
  char Bytes[8]{};
  std::size_t Size = 0;
};
std::string_view SizeWithinBounds(std::string_view size, bool nested, SizeText& buffer);

// ---- Balance ----

// The most [move] elements open at once: each nested marquee multiplies the
// browser's work, and a few hundred stop its renderer. Deeper ones stay text.
inline constexpr std::size_t kMostNestedMarquees = 4;
// The most elements of one formatting kind (bold, italic, underline,
// strike, teletype, font of any kind) open at once: past three alike the
// parser drops the earliest from its list of formatting elements, and an
// end tag then closes an element further out than the converter's. More
// stay text.
inline constexpr std::size_t kMostAlikeFormatting = 3;
// The most paragraph and inline elements closed before a block and reopened
// after it: each costs its markup twice per block, so a block inside more
// of them stays text.
inline constexpr std::size_t kMostSuspended = 8;

// Opens `element` on the state's open elements (the caller has written its
// markup and checked that there is room).
void OpenElement(ConversionState& state, Element element);
// Closes the innermost open element of the set, closing the elements opened
// inside it first, each with its closing markup; false (and nothing
// written) when none is open.
bool CloseInnermost(ConversionState& state, ElementSet set);
// Closes every open element, innermost first.
void CloseAllElements(ConversionState& state);
// Makes the innermost element one that takes phrasing content (text, an
// inline element, a picture): lists, tables and rows are closed (text inside
// them would leave them in the parser), and suspended elements reopened.
// Call when state.Elements.NeedsPlacing().
void PlacePhrasing(ConversionState& state);
// In a line's bytes [from, to), about to be written as text: the blanks
// before the first other byte are written (where they are: blanks may stand
// in a list or a table), and phrasing placed there when there is one;
// returns where the rest of the run begins.
std::size_t PlaceTextRun(ConversionState& state, std::string_view line, std::size_t from,
                         std::size_t to);
// Makes room for a block (a quote, a list, a table, a rule...): lists,
// tables and rows are closed, and the paragraph and inline elements open
// around it suspended; false when they cannot be (too many, or an argument
// too long to keep), and the block stays text.
bool PlaceBlock(ConversionState& state);
// The paragraph step of a line that is empty, in the safe mode: the inline
// elements of the paragraph are closed with it; inside a block opened after
// the paragraph, paragraphs begin and end within that block.
void SafeParagraphBreak(ConversionState& state);

// What a tag row does in the safe mode (see the table in safe_markup.cpp);
// called by the tag chain for a matched row, with the tag's own bytes.
void ApplyTagRowSafely(ConversionState& state, std::size_t row, std::string_view tag);

}  // namespace zem::converter
