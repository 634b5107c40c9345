#include "converter/safe_markup.h"

#include "converter/ascii.h"
#include "converter/conversion_state.h"
#include "converter/rule_start_search.h"
#include "converter/tag_rule_chain.h"

namespace zem::converter {

namespace {

// ---- What each element's closing markup is ----

struct Closing {
  TagText First{};
  TagText Second{};
};

// clang-format off
constexpr Closing kClosingOf[kElementKinds] = {
    /* Paragraph    */ {Line("</p>")},
    /* Bold         */ {Inline("</b>")},
    /* Italic       */ {Inline("</i>")},
    /* Underline    */ {Inline("</u>")},
    /* Strike       */ {Inline("</s>")},
    /* Teletype     */ {Inline("</tt>")},
    /* Superscript  */ {Inline("</sup>")},
    /* Subscript    */ {Inline("</sub>")},
    /* Preformatted */ {Inline("</pre>")},
    /* Align        */ {Line("</div>")},
    /* Code         */ {Line("</pre></div>"), Line("</td></tr></table><br />")},
    /* Quote        */ {Line("</blockquote><br />")},
    /* Link         */ {Line("</a>")},
    /* Font         */ {Line("</font>")},
    /* Bulleted     */ {Line("</ul>")},
    /* Numbered     */ {Line("</ol>")},
    /* Item         */ {Line("</li>")},
    /* Marquee      */ {Line("</marquee>")},
    /* Table        */ {Line("</table>")},
    /* Row          */ {Line("</tr>")},
    /* Cell         */ {Line("</td>")},
    /* Comment      */ {Inline("</span>")},
};
// clang-format on

// An element closed by the converter is closed with the very markup of its
// closing tag.
constexpr bool SameTexts(const TagText& one, const TagText& other) {
  return one.Text == other.Text && one.LineEnd == other.LineEnd;
}
constexpr const TagRule& RowOf(std::string_view match) {
  for (const TagRule& rule : TagRuleChain) {
    if (rule.Match == match) return rule;
  }
  throw "no such row";
}
constexpr bool ClosingsAreTheClosingTagsOwn() {
  constexpr std::pair<Element, std::string_view> kClosers[] = {
      {Element::Bold, "[/b]"},        {Element::Italic, "[/i]"},
      {Element::Underline, "[/u]"},   {Element::Strike, "[/s]"},
      {Element::Teletype, "[/tt]"},   {Element::Superscript, "[/sup]"},
      {Element::Subscript, "[/sub]"}, {Element::Preformatted, "[/pre]"},
      {Element::Align, "[/left]"},    {Element::Code, "[/code]"},
      {Element::Quote, "[/quote]"},   {Element::Link, "[/url]"},
      {Element::Font, "[/font]"},     {Element::Marquee, "[/move]"},
      {Element::Table, "[/table]"},   {Element::Row, "[/tr]"},
      {Element::Cell, "[/td]"},
  };
  for (const auto& [element, match] : kClosers) {
    const Closing& closing = kClosingOf[static_cast<std::size_t>(element)];
    if (!SameTexts(closing.First, RowOf(match).First)) return false;
    if (!SameTexts(closing.Second, RowOf(match).Second)) return false;
  }
  const TagRule& list = RowOf("[/list]");
  return SameTexts(kClosingOf[static_cast<std::size_t>(Element::Bulleted)].First, list.First) &&
         SameTexts(kClosingOf[static_cast<std::size_t>(Element::Numbered)].First, list.Second);
}
static_assert(ClosingsAreTheClosingTagsOwn());

// Each element's closing markup with its line ends, joined: one append.
struct JoinedClosing {
  char Bytes[64]{};
  std::size_t Size = 0;
  std::string_view View() const { return {Bytes, Size}; }
};
constexpr auto kJoinedClosingOf = [] {
  std::array<JoinedClosing, kElementKinds> joined{};
  for (std::size_t element = 0; element < kElementKinds; ++element) {
    JoinedClosing& out = joined[element];
    for (const TagText* text : {&kClosingOf[element].First, &kClosingOf[element].Second}) {
      if (out.Size + text->Text.size() + 2 > sizeof out.Bytes) throw "a closing text is too long";
      for (const char byte : text->Text) out.Bytes[out.Size++] = byte;
      if (text->LineEnd) {
        out.Bytes[out.Size++] = '\r';
        out.Bytes[out.Size++] = '\n';
      }
    }
  }
  return joined;
}();

// Elements that a paragraph break closes: the inline ones.
constexpr ElementSet kInline = SetOf(Element::Bold) | SetOf(Element::Italic) |
                               SetOf(Element::Underline) | SetOf(Element::Strike) |
                               SetOf(Element::Teletype) | SetOf(Element::Superscript) |
                               SetOf(Element::Subscript) | SetOf(Element::Link) |
                               SetOf(Element::Font) | SetOf(Element::Comment);

// ---- What each tag row does ----

enum class TagRole : std::uint8_t {
  Writes,    // its markup, opening and closing nothing
  Opens,     // its markup, then the element is open
  Closes,    // closes the innermost open element of the set, or stays text
  Collects,  // the collecting handler decides
};

struct SafeTagRow {
  std::string_view Match;
  TagRole Role = TagRole::Writes;
  ElementSet Elements = 0;
};
constexpr SafeTagRow Opens(std::string_view match, Element element) {
  return {match, TagRole::Opens, SetOf(element)};
}
constexpr SafeTagRow Closes(std::string_view match, ElementSet elements) {
  return {match, TagRole::Closes, elements};
}
constexpr SafeTagRow Closes(std::string_view match, Element element) {
  return Closes(match, SetOf(element));
}
constexpr SafeTagRow Collects(std::string_view match) {
  return {match, TagRole::Collects};
}

// clang-format off
constexpr SafeTagRow kSafeTagRows[] = {
    Opens("[b]", Element::Bold),
    Opens("[i]", Element::Italic),
    Opens("[u]", Element::Underline),
    Opens("[s]", Element::Strike),
    Closes("[/b]", Element::Bold),
    Closes("[/i]", Element::Italic),
    Closes("[/u]", Element::Underline),
    Closes("[/s]", Element::Strike),
    Opens("[tt]", Element::Teletype),
    {"[hr]", TagRole::Writes},
    Closes("[/tt]", Element::Teletype),
    Opens("[sup]", Element::Superscript),
    Closes("[/sup]", Element::Superscript),
    Opens("[sub]", Element::Subscript),
    Closes("[/sub]", Element::Subscript),
    Opens("[pre]", Element::Preformatted),
    Closes("[/pre]", Element::Preformatted),
    Opens("[left]", Element::Align),
    Opens("[right]", Element::Align),
    Opens("[center]", Element::Align),
    Closes("[/left]", Element::Align),
    Closes("[/right]", Element::Align),
    Closes("[/center]", Element::Align),
    Opens("[code]", Element::Code),
    Closes("[/code]", Element::Code),
    Opens("[quote]", Element::Quote),
    Collects("[quote="),
    Closes("[/quote]", Element::Quote),
    Collects("[url]"),
    Collects("[email]"),
    Collects("[img]"),
    Collects("[url="),
    Closes("[/url]", Element::Link),
    Collects("[size="),
    Collects("[font="),
    Collects("[color="),
    Closes("[/font]", Element::Font),
    Closes("[/size]", Element::Font),
    Closes("[/color]", Element::Font),
    Opens("[list]", Element::Bulleted),
    Opens("[list=]", Element::Numbered),
    Closes("[/list]", SetOf(Element::Bulleted) | SetOf(Element::Numbered)),
    Opens("[li]", Element::Item),
    Closes("[/li]", Element::Item),
    Opens("[move]", Element::Marquee),
    Closes("[/move]", Element::Marquee),
    Opens("[table]", Element::Table),
    Closes("[/table]", Element::Table),
    Opens("[tr]", Element::Row),
    Closes("[/tr]", Element::Row),
    Opens("[td]", Element::Cell),
    Closes("[/td]", Element::Cell),
};
// clang-format on

constexpr bool SafeRowsFollowTheChain() {
  if (std::size(kSafeTagRows) != std::size(TagRuleChain)) return false;
  for (std::size_t row = 0; row < std::size(TagRuleChain); ++row) {
    const SafeTagRow& safe = kSafeTagRows[row];
    if (safe.Match != TagRuleChain[row].Match) return false;
    if ((safe.Role == TagRole::Collects) != (TagRuleChain[row].Effect == TagEffect::Collect)) {
      return false;
    }
    // An opening row opens exactly one element.
    if (safe.Role == TagRole::Opens && (safe.Elements & (safe.Elements - 1)) != 0) return false;
  }
  return true;
}
static_assert(SafeRowsFollowTheChain());

Element OnlyElementOf(ElementSet set) {
  unsigned index = 0;
  while ((set & 1U) == 0) {
    set >>= 1;
    ++index;
  }
  return static_cast<Element>(index);
}

AlignState AlignmentOpenedBy(TagEffect effect) {
  switch (effect) {
    case TagEffect::OpenLeft:
      return AlignState::Left;
    case TagEffect::OpenRight:
      return AlignState::Right;
    default:
      return AlignState::Center;
  }
}

// Closes the innermost element, with what closing it means for the state
// that the written markup depends on.
void CloseTop(ConversionState& state) {
  const Element element = state.Elements.Innermost();
  state.Elements.Pop();
  Write(state, kJoinedClosingOf[static_cast<std::size_t>(element)].View());
  switch (element) {
    case Element::Align:
      state.AlignState = AlignState::None;
      break;
    case Element::Bulleted:
    case Element::Numbered:
      state.ListKind = ListKind::None;
      break;
    case Element::Code:
    case Element::Quote:
      state.BlockKindStack.Pop();
      break;
    case Element::Comment:
      state.CommentSpanOpen = false;
      break;
    default:
      break;
  }
}

// ---- Character classes of the checks ----

constexpr bool IsDigit(char byte) {
  return byte >= '0' && byte <= '9';
}
constexpr bool IsLetter(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}
constexpr bool IsHexDigit(char byte) {
  return IsDigit(byte) || (LowerAscii(byte) >= 'a' && LowerAscii(byte) <= 'f');
}
// Blanks and control bytes, which browsers drop around an address.
constexpr bool IsBlankOrControl(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value <= 32 || value == 127;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (LowerAscii(text[index]) != lower[index]) return false;
  }
  return true;
}

}  // namespace

// ---- Text and attributes ----

std::size_t CharacterReferenceAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size() || text[offset] != kReferenceStart) return 0;
  std::size_t at = offset + 1;
  if (at < text.size() && text[at] == '#') {
    ++at;
    const bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
    if (hex) ++at;
    const std::size_t digits = at;
    while (at < text.size() && (hex ? IsHexDigit(text[at]) : IsDigit(text[at]))) ++at;
    if (at == digits) return 0;
  } else {
    const std::size_t name = at;
    while (at < text.size() && (IsLetter(text[at]) || IsDigit(text[at]))) ++at;
    if (at == name) return 0;
  }
  return at < text.size() && text[at] == ';' ? at + 1 - offset : 0;
}

namespace {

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

// Writes text[from, to), each byte of the four as its reference except an
// "&" that `keep` says stays.
template <typename KeepAmpersand>
void WriteEscaped(ConversionState& state, std::string_view text, std::size_t from, std::size_t to,
                  KeepAmpersand keep) {
  std::size_t run = from;
  for (std::size_t at = FindMemberOf<kTextEscapeBytes>(text, from, to); at < to;
       at = FindMemberOf<kTextEscapeBytes>(text, at + 1, to)) {
    const char byte = text[at];
    if (byte == kReferenceStart && keep(at)) continue;
    Write(state, text.substr(run, at - run));
    Write(state, ReferenceFor(byte));
    run = at + 1;
  }
  Write(state, text.substr(run, to - run));
}

}  // namespace

void WriteEscapedText(ConversionState& state, std::string_view text, std::size_t from,
                      std::size_t to) {
  WriteEscaped(state, text, from, to,
               [text](std::size_t at) { return CharacterReferenceAt(text, at) > 0; });
}

void WriteEscapedAttribute(ConversionState& state, std::string_view value) {
  WriteEscaped(state, value, 0, value.size(), [](std::size_t) { return false; });
}

// ---- Checked arguments ----

bool AddressIsAllowed(std::string_view address, bool mail) {
  while (!address.empty() && IsBlankOrControl(address.front())) address.remove_prefix(1);
  while (!address.empty() && IsBlankOrControl(address.back())) address.remove_suffix(1);
  // The scheme, with the tabs and line breaks that browsers drop taken out.
  std::string_view::size_type end = 0;
  char scheme[8];
  std::size_t length = 0;
  for (; end < address.size(); ++end) {
    const char byte = address[end];
    if (byte == '\t' || byte == '\n' || byte == '\r') continue;
    if (byte == '/' || byte == '?' || byte == '#') return true;  // no scheme: relative
    if (byte == ':') break;
    // A scheme longer than any allowed one is not allowed, whatever it is.
    if (length == sizeof scheme) length = sizeof scheme + 1;
    if (length < sizeof scheme) scheme[length++] = byte;
  }
  if (end == address.size()) return true;  // no ":" at all: relative
  if (length > sizeof scheme) return false;
  const std::string_view name(scheme, length);
  if (mail) return EqualsIgnoringCase(name, "mailto");
  return EqualsIgnoringCase(name, "http") || EqualsIgnoringCase(name, "https") ||
         EqualsIgnoringCase(name, "mailto") || EqualsIgnoringCase(name, "ftp");
}

bool StyleValueIsValid(ArgumentCheck check, std::string_view value) {
  switch (check) {
    case ArgumentCheck::Size: {
      std::size_t at = 0;
      while (at < value.size() && IsDigit(value[at])) ++at;
      if (at == 0) return false;
      if (at < value.size() && value[at] == '.') {
        const std::size_t fraction = ++at;
        while (at < value.size() && IsDigit(value[at])) ++at;
        if (at == fraction) return false;
      }
      const std::string_view unit = value.substr(at);
      return unit.empty() || unit == "%" || EqualsIgnoringCase(unit, "px") ||
             EqualsIgnoringCase(unit, "pt") || EqualsIgnoringCase(unit, "em") ||
             EqualsIgnoringCase(unit, "rem");
    }
    case ArgumentCheck::Color: {
      if (value.empty()) return false;
      if (value.front() == '#') {
        const std::string_view digits = value.substr(1);
        for (const char byte : digits) {
          if (!IsHexDigit(byte)) return false;
        }
        return digits.size() == 3 || digits.size() == 4 || digits.size() == 6 || digits.size() == 8;
      }
      for (const char byte : value) {
        if (!IsLetter(byte)) return false;
      }
      return true;
    }
    case ArgumentCheck::FontName: {
      if (value.empty()) return false;
      for (const char byte : value) {
        if (!IsLetter(byte) && !IsDigit(byte) && byte != ' ' && byte != ',' && byte != '-' &&
            byte != '\'') {
          return false;
        }
      }
      return true;
    }
    default:
      return true;
  }
}

// ---- Balance ----

void OpenElement(ConversionState& state, Element element) {
  state.Elements.Push(element);
}

bool CloseInnermost(ConversionState& state, ElementSet set) {
  // Most closing tags close the innermost element.
  if (!state.Elements.IsEmpty() && (SetOf(state.Elements.Innermost()) & set) != 0) {
    CloseTop(state);
    return true;
  }
  const std::size_t index = state.Elements.InnermostOf(set);
  if (index == state.Elements.Count()) return false;
  while (state.Elements.Count() > index) CloseTop(state);
  return true;
}

void CloseAllElements(ConversionState& state) {
  while (!state.Elements.IsEmpty()) CloseTop(state);
}

void SafeParagraphBreak(ConversionState& state) {
  while (!state.Elements.IsEmpty() && (SetOf(state.Elements.Innermost()) & kInline) != 0) {
    CloseTop(state);
  }
  if (!state.Elements.IsEmpty() && state.Elements.Innermost() == Element::Paragraph) {
    // The paragraph ends and the next begins, as the written markup has it.
    WriteLine(state, "</p>");
    WriteLine(state, "");
    Write(state, "<p>");
    return;
  }
  // Inside a block opened after the paragraph began (or past the bound):
  // a new paragraph begins within the block and ends with it.
  WriteLine(state, "");
  if (state.Elements.IsFull()) return;
  Write(state, "<p>");
  OpenElement(state, Element::Paragraph);
}

void ApplyTagRowSafely(ConversionState& state, std::size_t row, std::string_view tag) {
  const SafeTagRow& safe = kSafeTagRows[row];
  switch (safe.Role) {
    case TagRole::Writes:
    case TagRole::Collects:
      ApplyTagEffect(state, row);
      return;
    case TagRole::Opens: {
      const Element element = OnlyElementOf(safe.Elements);
      const bool block = element == Element::Code || element == Element::Quote;
      if (state.Elements.IsFull() ||
          (block && state.BlockKindStack.Size() == BlockKindStack::kCapacity)) {
        WriteEscapedText(state, tag);
        return;
      }
      const TagEffect effect = TagRuleChain[row].Effect;
      if (element == Element::Align && state.AlignState != AlignState::None &&
          state.AlignState != AlignmentOpenedBy(effect)) {
        // The other alignment's block is closed with what is open inside it.
        if (!CloseInnermost(state, SetOf(Element::Align))) state.AlignState = AlignState::None;
      }
      if (element == Element::Item && !state.Elements.IsEmpty() &&
          state.Elements.Innermost() == Element::Item) {
        CloseTop(state);  // an item ends where the next begins
      }
      if (effect == TagEffect::None) {
        Write(state, kJoinedTexts[row].View());  // most rows write their one text
      } else {
        ApplyTagEffect(state, row);
      }
      OpenElement(state, element);
      return;
    }
    case TagRole::Closes:
      if (!CloseInnermost(state, safe.Elements)) WriteEscapedText(state, tag);
      return;
  }
}

}  // namespace zem::converter
