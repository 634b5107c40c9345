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
#include <string>
#include <string_view>

#include "converter/element.h"

namespace zem::converter {

struct ConversionState;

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
