// The safe mode, for other people's text: what reaches the page as text is
// clean UTF-8 and escaped, addresses and style values are checked, the
// markup the article opens is closed within the article, and every element
// stands only where an HTML parser builds it as written (no end tag implied,
// nothing moved out of a table, no formatting element re-created), so that
// the page, or a fragment of it placed inside another page, holds no script
// and cannot be broken by the article.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "converter/collecting_handlers.h"
#include "converter/conversion_state.h"
#include "converter/element.h"
#include "converter/markup_policy.h"
#include "converter/repairs.h"
#include "converter/rule_start_bytes.h"

namespace zem::converter {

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
// The bytes of a piece of the article that need no cleaning, for the lines
// split from it while it lives: one search over the whole piece costs less
// than one for each line. The safe mode only (`safe`); forgotten when the
// piece is done with, since its memory may hold other bytes next time.
class PlainPiece {
 public:
  PlainPiece(ConversionState& state, std::string_view piece, bool safe);
  ~PlainPiece() { state_.PlainBytes = {}; }
  PlainPiece(const PlainPiece&) = delete;
  PlainPiece& operator=(const PlainPiece&) = delete;

 private:
  ConversionState& state_;
};
// Whether `bytes` lie inside `within` (compared as addresses: they may lie
// in another buffer).
inline bool LiesIn(std::string_view within, std::string_view bytes) {
  const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(bytes.data()) -
                                reinterpret_cast<std::uintptr_t>(within.data());
  return offset <= within.size() && bytes.size() <= within.size() - offset;
}
// While repairs are reported: each replacement that cleaning made in
// `original` (the line as the article wrote it; state.CurrentLine is its
// clean form) is reported, and kept so that the columns of the line's other
// reports count the article's bytes.
[[gnu::noinline]] void ReportCleaning(ConversionState& state, std::string_view original);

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
// True when the value held none of them and went out as it is.
bool WriteEscapedAttribute(ConversionState& state, std::string_view value);

// ---- Checked arguments ----

// An address as the URL parser reads it: C0 controls and blanks at both ends
// stripped, tabs and line breaks inside removed, nothing else. Its scheme is
// a letter followed by letters, digits, "+", "-" and "."  up to a ":"; with
// none it is relative. Allowed: http, https, mailto and ftp, and relative
// addresses except those that begin with two slashes ("/" or a backslash, which
// the parser reads alike): those name another host, and are refused (write
// "https:" before them). A mail address: no scheme or mailto.
// Where the reading tells it on the way (no tab or line break in the
// scheme), `leaves` is set to whether a link to the address leaves the site
// (LeavesTheSite).
bool AddressIsAllowed(std::string_view address, bool mail, std::optional<bool>* leaves = nullptr);
// Style values: a size of digits with an optional fraction and unit (px,
// pt, em, rem, %); a colour "#" and 3, 4, 6 or 8 hex digits, or a name of
// letters; a font of letters, digits, blanks, commas, hyphens and single
// quotes.
bool StyleValueIsValid(ArgumentCheck check, std::string_view value);

// A size as it is written: a valid size above its bound becomes the bound
// (72px, 54pt, 8em, 8rem, 400 %, 72 without a unit; inside another sized
// font, relative sizes at most 1em and 100 %, so that nesting cannot
// multiply them). The text itself, or a view of `buffer`.
std::string_view SizeWithinBounds(std::string_view size, bool nested, SizeText& buffer);
// Both at once, the size read once: false when the size is not valid
// (StyleValueIsValid), otherwise true with `written` set to it within its
// bounds.
bool CheckedSize(std::string_view size, bool nested, SizeText& buffer, std::string_view& written);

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
// inside it first, each with its closing markup (a repair of the kind,
// closed by the tag `by`); false (and nothing written) when none is open.
bool CloseInnermost(ConversionState& state, ElementSet set,
                    RepairKind kind = RepairKind::ClosedOthersFirst, std::string_view by = {});
// Closes the open elements from the innermost down to the one at `index`
// (0-based, that one included), each with its closing markup.
void CloseDownTo(ConversionState& state, std::size_t index);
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

// What a tag row does in the safe mode, from its role: called for a
// matched row, with the tag's own bytes.
void ApplyTagRowSafely(ConversionState& state, std::size_t row, std::string_view tag);

// The safe markup as the engine's markup policy (see markup_policy.h for
// what each member is asked).
struct SafeMarkup {
  static constexpr bool kEscapesText = true;

  // The page declares its character set and a policy that allows no script.
  static void WriteHeadExtras(ConversionState& state);
  static void WriteSetting(ConversionState& state, std::string_view setting);
  // Whatever the article left open is closed; the last to close is the
  // first paragraph, with the very "</p>" of the written foot (none when
  // the article has no line).
  // Whatever the article left open is closed at the fragment's end; the last
  // to close is the first paragraph, with the very "</p>" of the written
  // foot (none when the article has no line). The page adds nothing.
  static void EndFragment(ConversionState& state) { CloseAllElements(state); }
  static void EndArticle(ConversionState& /*state*/) {}

  // A line of the plain bytes of the piece it came from needs nothing
  // (nor anything to report): the usual line, tested here.
  [[gnu::always_inline]] static void PrepareLine(ConversionState& state) {
    if (state.Repairs == nullptr && LiesIn(state.PlainBytes, state.CurrentLine)) return;
    UseCleanLine(state);
  }
  static void OpenFirstParagraph(ConversionState& state);
  static void ParagraphBreak(ConversionState& state) { SafeParagraphBreak(state); }
  // The span is an element like any other: closing the code block on its
  // line closes it first.
  static void OpenComment(ConversionState& state);
  // With what the line opened inside the span.
  static void CloseComment(ConversionState& state) {
    CloseInnermost(state, SetOf(Element::Comment), RepairKind::ClosedAtParagraphEnd);
  }

  // Text only where text may stand: the first byte that is not a blank or
  // a tag places it (a list, a table or a row left, a paragraph reopened
  // after a block).
  [[gnu::always_inline]] static std::size_t PlaceText(ConversionState& state, std::string_view line,
                                                      std::size_t from, std::size_t to) {
    if (!state.Elements.NeedsPlacing()) return from;
    from = PlaceTextRun(state, line, from, to);
    if (to < line.size() && line[to] != kTagStart && state.Elements.NeedsPlacing()) {
      PlacePhrasing(state);
    }
    return from;
  }
  // A byte that text cannot carry goes out as its reference, and a
  // character reference of the article's is copied whole.
  [[gnu::always_inline]] static bool CopyDefault(ConversionState& state) {
    const std::size_t at = state.ScanPosition - 1;
    const char byte = state.CurrentLine[at];
    if (kTextEscapeBytes[static_cast<unsigned char>(byte)]) {
      if (byte == kReferenceStart) {
        if (const std::size_t reference = CharacterReferenceAt(state.CurrentLine, at)) {
          state.ScanPosition += reference;
          return true;
        }
      }
      Write(state, ReferenceFor(byte));
      ++state.ScanPosition;
      return false;
    }
    ++state.ScanPosition;
    return true;
  }
  static void ApplyTagRow(ConversionState& state, const TagTable& /*table*/, std::size_t row,
                          std::string_view tag) {
    ApplyTagRowSafely(state, row, tag);
  }

  // The argument is checked (an address for its scheme, a style value for
  // its form) and escaped where it is written; an address that is not
  // allowed, a link inside a link, an element past the bound (a font past
  // three), or a quote where no block can stand, leaves the whole tag as
  // text. A style value that fails its check opens the element with plain
  // markup, so that its closing tag still closes it; a value too long to
  // keep for reopening opens an element that a block cannot close (see
  // PushWithArgument).
  [[gnu::always_inline]] static bool BeginCollected(ConversionState& state,
                                                    const CollectingRule& rule,
                                                    std::string_view tag, std::string_view argument,
                                                    ArgumentValue& value) {
    const bool address =
        rule.Check == ArgumentCheck::Address || rule.Check == ArgumentCheck::MailAddress;
    bool refused =
        (address &&
         (!AddressIsAllowed(argument, rule.Check == ArgumentCheck::MailAddress, &value.Leaves) ||
          HoldsReplacement(state, argument))) ||
        (WritesLink(rule) && state.Elements.CountOf(Element::Link) != 0) ||
        (rule.Opens && !state.Elements.HasRoomFor(*rule.Opens)) ||
        (rule.Opens && (SetOf(*rule.Opens) & kFonts) != 0 &&
         state.Elements.FontsOpen() == kMostAlikeFormatting) ||
        (rule.PushesQuote && state.BlockKindStack.Size() == BlockKindStack::kCapacity);
    // A quote is a block; everything else is phrasing content.
    if (!refused && rule.PushesQuote && !PlaceBlock(state)) refused = true;
    if ((refused || !rule.PushesQuote) && state.Elements.NeedsPlacing()) PlacePhrasing(state);
    if (refused) {
      if (state.Repairs != nullptr) [[unlikely]]
        ReportRefused(state, rule, tag, argument);
      WriteEscapedText(state, tag);
      return false;
    }
    if (rule.PushesQuote) state.BlockKindStack.Push(BlockKind::Quote);
    value.Text = argument;
    const bool valid = rule.Check == ArgumentCheck::Size
                           ? CheckedSize(argument, state.Elements.CountOf(Element::SizedFont) != 0,
                                         value.Changed, value.Text)
                           : address || StyleValueIsValid(rule.Check, argument);
    if (!valid) {
      // A size refused opens a font of no size, inside which relative sizes
      // keep their own bounds.
      Write(state, kUncheckedFontOpening);
      if (rule.Opens)
        OpenElement(state, *rule.Opens == Element::SizedFont ? Element::Font : *rule.Opens);
      if (state.Repairs != nullptr) [[unlikely]]
        ReportUncheckedStyle(state, rule, tag);
      return false;
    }
    return true;
  }
  static void WriteAttribute(ConversionState& state, std::string_view value) {
    WriteEscapedAttribute(state, value);
  }
  // The same, telling whether the value went out as it is: then it is also
  // its own text (WriteText would find nothing to escape either). A style
  // value has passed its check (StyleValueIsValid), whose forms hold no
  // byte to escape: it goes out as it is without a search.
  static bool WriteAttributeTellingPlain(ConversionState& state, std::string_view value,
                                         ArgumentCheck check) {
    if (check == ArgumentCheck::Size || check == ArgumentCheck::Color ||
        check == ArgumentCheck::FontName) {
      Write(state, value);
      return true;
    }
    return WriteEscapedAttribute(state, value);
  }
  static void WriteText(ConversionState& state, std::string_view text) {
    WriteEscapedText(state, text);
  }
  // The element the handler opened, with its argument kept for reopening it
  // (a quote needs none).
  [[gnu::always_inline]] static void EndCollected(ConversionState& state,
                                                  const CollectingRule& rule,
                                                  std::string_view value) {
    if (!rule.Opens) return;
    if (*rule.Opens == Element::Quote) {
      OpenElement(state, *rule.Opens);
    } else {
      state.Elements.PushWithArgument(*rule.Opens,
                                      static_cast<std::uint8_t>(&rule - CollectingHandlers), value);
    }
    if (state.Repairs != nullptr) [[unlikely]]
      NoteCollectedOpening(state, rule, value);
  }

 private:
  // Whether a handler writes a link: no link may stand inside another (the
  // parser would close the outer one). Byte by byte, so that the compiler
  // reads it off each handler's constant row.
  static constexpr bool WritesLink(const CollectingRule& rule) {
    return rule.Before.size() > 2 && rule.Before[0] == '<' && rule.Before[1] == 'a' &&
           rule.Before[2] == ' ';
  }
  // An address that held a control byte or bytes that are not UTF-8 (each
  // now U+FFFD) is refused, whatever a browser would make of it: only a line
  // that was cleaned can hold one.
  static bool HoldsReplacement(const ConversionState& state, std::string_view argument) {
    return state.CurrentLine.data() == state.CleanLine.data() &&
           argument.find("\xEF\xBF\xBD") != std::string_view::npos;
  }
  // The reports of the collecting tags, out of line (the handlers stay as
  // small as without them): a tag refused, for the reason BeginCollected's
  // checks give again; a style value refused, its element opened plainly;
  // the place of an element a handler opened (its tag begins its opening's
  // length before the argument), and its size when it was bounded.
  [[gnu::noinline]] static void ReportRefused(ConversionState& state, const CollectingRule& rule,
                                              std::string_view tag, std::string_view argument);
  [[gnu::noinline]] static void ReportUncheckedStyle(ConversionState& state,
                                                     const CollectingRule& rule,
                                                     std::string_view tag);
  [[gnu::noinline]] static void NoteCollectedOpening(ConversionState& state,
                                                     const CollectingRule& rule,
                                                     std::string_view value);
};

// A dialect's written markup: the safe markup's balance, so that the page
// parses as written whatever the tags, with the article's own text and HTML
// let through as they are and the written markup's head (see
// ConversionHost::ChooseDialect). Arguments are still checked and escaped:
// they go into the dialect's own markup.
struct BalancedMarkup : SafeMarkup {
  static constexpr bool kEscapesText = false;

  static void WriteHeadExtras(ConversionState& /*state*/) {}
  static void WriteSetting(ConversionState& state, std::string_view setting) {
    Write(state, setting);
  }
  static void PrepareLine(ConversionState& /*state*/) {}
  [[gnu::always_inline]] static bool CopyDefault(ConversionState& state) {
    ++state.ScanPosition;
    return true;
  }
};
static_assert(MarkupPolicy<SafeMarkup>);

}  // namespace zem::converter
