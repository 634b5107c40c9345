// The safe mode, for other people's text: what reaches the page as text is
// escaped, addresses and style values are checked, and the markup the
// article opens is closed within the article, so that the page (or a
// fragment of it placed inside another page) holds no script and cannot be
// broken by the article.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zem::converter {

struct ConversionState;

// The elements the converter's markup opens. The paragraph and the comment
// span are the line frame's; the others are opened by tags.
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

using ElementSet = std::uint32_t;
constexpr ElementSet SetOf(Element element) {
  return ElementSet{1} << static_cast<unsigned>(element);
}

// The elements open, innermost last. Bounded, so that a run of opening tags
// cannot grow memory with the input; an opening tag past the bound stays
// text.
class OpenElements {
 public:
  static constexpr std::size_t kCapacity = 512;

  bool IsFull() const { return count_ == kCapacity; }
  bool IsEmpty() const { return count_ == 0; }
  std::size_t Count() const { return count_; }
  Element Innermost() const { return elements_[count_ - 1]; }
  void Push(Element element) { elements_[count_++] = element; }
  void Pop() { --count_; }
  // The index of the innermost element of the set, or Count() when none is open.
  std::size_t InnermostOf(ElementSet set) const {
    for (std::size_t index = count_; index > 0; --index) {
      if ((SetOf(elements_[index - 1]) & set) != 0) return index - 1;
    }
    return count_;
  }

 private:
  std::array<Element, kCapacity> elements_{};
  std::size_t count_ = 0;
};

// ---- Text and attributes ----

// The length of the character reference that begins at `offset` ("&name;"
// of letters and digits, "&#digits;", "&#xhex;"), or 0 when none does.
std::size_t CharacterReferenceAt(std::string_view text, std::size_t offset);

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

// An address as a browser reads it: blanks and control bytes at both ends
// and tabs and line breaks inside do not count. It may be relative (no
// scheme: no ":" before the first "/", "?" or "#"), or use http, https,
// mailto or ftp; a mail address no scheme or mailto.
bool AddressIsAllowed(std::string_view address, bool mail);
// Style values: a size of digits with an optional fraction and unit (px,
// pt, em, rem, %); a colour "#" and 3, 4, 6 or 8 hex digits, or a name of
// letters; a font of letters, digits, blanks, commas, hyphens and single
// quotes.
bool StyleValueIsValid(ArgumentCheck check, std::string_view value);

// ---- Balance ----

// Opens `element` on the state's open elements (the caller has written its
// markup and checked that there is room).
void OpenElement(ConversionState& state, Element element);
// Closes the innermost open element of the set, closing the elements opened
// inside it first, each with its closing markup; false (and nothing
// written) when none is open.
bool CloseInnermost(ConversionState& state, ElementSet set);
// Closes every open element, innermost first.
void CloseAllElements(ConversionState& state);
// The paragraph step of a line that is empty, in the safe mode: the inline
// elements of the paragraph are closed with it; inside a block opened after
// the paragraph, paragraphs begin and end within that block.
void SafeParagraphBreak(ConversionState& state);

// What a tag row does in the safe mode (see the table in safe_markup.cpp);
// called by the tag chain for a matched row, with the tag's own bytes.
void ApplyTagRowSafely(ConversionState& state, std::size_t row, std::string_view tag);

}  // namespace zem::converter
