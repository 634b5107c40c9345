// The bracket tags of forum code: one fixed table, tried in order at a scan
// position; the first row whose lower-cased window equals its match text
// consumes the tag and writes its HTML.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "converter/ascii.h"
#include "converter/collecting_handlers.h"
#include "converter/conversion_state.h"
#include "converter/element.h"

namespace zem::converter {

// What a row does to the markup's structure: it writes its markup and
// leaves nothing open, opens its element, closes the innermost open element
// of its set (with what is open inside it), or hands the tag to its
// collecting handler, which reads an argument (see collecting_handlers.h:
// the handler's row says what it opens). The safe markup keeps the
// structure balanced from these roles alone; the written markup writes the
// row's texts as they are.
enum class TagRole : std::uint8_t { Writes, Opens, Closes, Collects };

struct TagStructure {
  TagRole Role = TagRole::Writes;
  ElementSet Elements = 0;  // Opens: its one element; Closes: those it may close
};
constexpr TagStructure Writes() {
  return {TagRole::Writes};
}
constexpr TagStructure Opens(Element element) {
  return {TagRole::Opens, SetOf(element)};
}
constexpr TagStructure Closes(ElementSet elements) {
  return {TagRole::Closes, elements};
}
constexpr TagStructure Closes(Element element) {
  return Closes(SetOf(element));
}
constexpr TagStructure Collects() {
  return {TagRole::Collects};
}

// What the written markup does beyond writing a row's texts, for the rows
// whose output depends on the state, and how it chooses.
enum class TagEffect : std::uint8_t {
  None,
  OpenLeft,      // "</div>" + line end first when Right or Center is open
  OpenRight,     // "</div>" + line end first when Left or Center is open
  OpenCenter,    // "</div>" + line end first when Left or Right is open
  CloseAlign,    // AlignState becomes None
  OpenCode,      // Push of Code
  CloseCode,     // Pop
  OpenQuote,     // Push of Quote
  CloseQuote,    // Pop
  OpenBulleted,  // ListKind becomes Bulleted
  OpenNumbered,  // ListKind becomes Numbered
  CloseList,     // First when ListKind is Bulleted, else Second; ListKind becomes None
};

// One text a row writes, with or without a line end after it.
struct TagText {
  std::string_view Text;
  bool LineEnd = false;
};
constexpr TagText Inline(std::string_view text) {
  return {text, false};
}
constexpr TagText Line(std::string_view text) {
  return {text, true};
}

struct TagRule {
  std::string_view Match;  // lower case; its length is the width and the advance
  TagStructure Structure{};
  TagEffect Effect = TagEffect::None;
  TagText First{};
  TagText Second{};

  constexpr TagRole Role() const { return Structure.Role; }
  // An opening row's element.
  constexpr Element Opened() const {
    return static_cast<Element>(std::countr_zero(Structure.Elements));
  }
};

// The opening of a code block: a bordered table holding a scrolling <pre>.
inline constexpr std::string_view kCodeTableOpening =
    "<br /><b>Code:</b><br /><table style=\"color: cyan;  border-style:  solid;  "
    "border-width:  1px;  border-color:  #808080;\"><tr><td scrollbars=\"true\">";
inline constexpr std::string_view kCodeScrollOpening =
    "<div style=\"overflow:auto; width:600px; height: 100px;\"><pre>";
static_assert(kCodeTableOpening.size() == 147);
static_assert(kCodeScrollOpening.size() == 61);

// clang-format off
inline constexpr TagRule TagRuleChain[] = {
    {"[b]",       Opens(Element::Bold),          TagEffect::None,         Inline("<b>")},
    {"[i]",       Opens(Element::Italic),        TagEffect::None,         Inline("<i>")},
    {"[u]",       Opens(Element::Underline),     TagEffect::None,         Inline("<u>")},
    {"[s]",       Opens(Element::Strike),        TagEffect::None,         Inline("<s>")},
    {"[/b]",      Closes(Element::Bold),         TagEffect::None,         Inline("</b>")},
    {"[/i]",      Closes(Element::Italic),       TagEffect::None,         Inline("</i>")},
    {"[/u]",      Closes(Element::Underline),    TagEffect::None,         Inline("</u>")},
    {"[/s]",      Closes(Element::Strike),       TagEffect::None,         Inline("</s>")},
    {"[tt]",      Opens(Element::Teletype),      TagEffect::None,         Inline("<tt>")},
    {"[hr]",      Writes(),                      TagEffect::None,         Inline("<hr />")},
    {"[/tt]",     Closes(Element::Teletype),     TagEffect::None,         Inline("</tt>")},
    {"[sup]",     Opens(Element::Superscript),   TagEffect::None,         Inline("<sup>")},
    {"[/sup]",    Closes(Element::Superscript),  TagEffect::None,         Inline("</sup>")},
    {"[sub]",     Opens(Element::Subscript),     TagEffect::None,         Inline("<sub>")},
    {"[/sub]",    Closes(Element::Subscript),    TagEffect::None,         Inline("</sub>")},
    {"[pre]",     Opens(Element::Preformatted),  TagEffect::None,         Inline("<pre>")},
    {"[/pre]",    Closes(Element::Preformatted), TagEffect::None,         Inline("</pre>")},
    {"[left]",    Opens(Element::Align),         TagEffect::OpenLeft,     Inline("<div class=\"left\">")},    // closes Right, Center
    {"[right]",   Opens(Element::Align),         TagEffect::OpenRight,    Inline("<div class=\"right\">")},   // closes Left, Center
    {"[center]",  Opens(Element::Align),         TagEffect::OpenCenter,   Inline("<div class=\"center\">")},  // closes Left, Right
    {"[/left]",   Closes(Element::Align),        TagEffect::CloseAlign,   Line("</div>")},
    {"[/right]",  Closes(Element::Align),        TagEffect::CloseAlign,   Line("</div>")},
    {"[/center]", Closes(Element::Align),        TagEffect::CloseAlign,   Line("</div>")},
    {"[code]",    Opens(Element::Code),          TagEffect::OpenCode,     Line(kCodeTableOpening), Inline(kCodeScrollOpening)},
    {"[/code]",   Closes(Element::Code),         TagEffect::CloseCode,    Line("</pre></div>"), Line("</td></tr></table><br />")},
    {"[quote]",   Opens(Element::Quote),         TagEffect::OpenQuote,    Line("<blockquote>")},
    {"[quote=",   Collects()},
    {"[/quote]",  Closes(Element::Quote),        TagEffect::CloseQuote,   Line("</blockquote><br />")},
    {"[url]",     Collects()},
    {"[email]",   Collects()},
    {"[img]",     Collects()},
    {"[url=",     Collects()},
    {"[/url]",    Closes(Element::Link),         TagEffect::None,         Line("</a>")},
    {"[size=",    Collects()},
    {"[font=",    Collects()},
    {"[color=",   Collects()},
    {"[/font]",   Closes(kFonts),                TagEffect::None,         Line("</font>")},
    {"[/size]",   Closes(kFonts),                TagEffect::None,         Line("</font>")},
    {"[/color]",  Closes(kFonts),                TagEffect::None,         Line("</font>")},
    {"[list]",    Opens(Element::Bulleted),      TagEffect::OpenBulleted, Line("<ul>")},
    {"[list=]",   Opens(Element::Numbered),      TagEffect::OpenNumbered, Line("<ol>")},
    {"[/list]",   Closes(kLists),                TagEffect::CloseList,    Line("</ul>"), Line("</ol>")},  // "</ul>" when Bulleted
    {"[li]",      Opens(Element::Item),          TagEffect::None,         Inline("<li>")},
    {"[/li]",     Closes(Element::Item),         TagEffect::None,         Line("")},
    {"[move]",    Opens(Element::Marquee),       TagEffect::None,         Line("<marquee>")},
    {"[/move]",   Closes(Element::Marquee),      TagEffect::None,         Line("</marquee>")},
    {"[table]",   Opens(Element::Table),         TagEffect::None,         Line("<table>")},
    {"[/table]",  Closes(Element::Table),        TagEffect::None,         Line("</table>")},
    {"[tr]",      Opens(Element::Row),           TagEffect::None,         Line("<tr>")},
    {"[/tr]",     Closes(Element::Row),          TagEffect::None,         Line("</tr>")},
    {"[td]",      Opens(Element::Cell),          TagEffect::None,         Line("<td>")},
    {"[/td]",     Closes(Element::Cell),         TagEffect::None,         Line("</td>")},
#ifdef ZEM_EXTRA_TAG_ROWS
    ZEM_EXTRA_TAG_ROWS
#endif
};
// clang-format on

inline constexpr char kTagStart = '[';

// Every tag is 3 to 9 lower-case bytes from "[" on; a fixed row's ends with
// "]", a collecting row's with "]" or "=" (its argument follows).
constexpr bool EveryTagIsWellFormed() {
  for (const TagRule& rule : TagRuleChain) {
    if (rule.Match.size() < 3 || rule.Match.size() > 9) return false;
    if (rule.Match.front() != kTagStart || !IsLowerCase(rule.Match)) return false;
    const bool collects = rule.Role() == TagRole::Collects;
    if (!rule.Match.ends_with(']') && !(collects && rule.Match.ends_with('='))) return false;
  }
  return true;
}
#ifndef ZEM_EXTRA_TAG_ROWS
static_assert(std::size(TagRuleChain) == 52);
#endif
static_assert(EveryTagIsWellFormed());
static_assert(NoMatchIsPrefixOfAnother(TagRuleChain,
                                       [](const TagRule& rule) { return rule.Match; }));

// What a row that opens or closes writes and does once its tag is consumed,
// as the written markup has it (the safe markup too, for the rows whose
// markup it writes as they do).
void ApplyTagEffect(ConversionState& state, std::size_t row);

// ---- The indexes derived from the rows ----

// The rows whose tag name (the bytes after "[" or after "[/") begins with a
// given byte, lower-cased or not, in chain order: a short list for each
// byte, one for opening and one for closing tags.
struct TagRowList {
  static constexpr std::size_t kMost = 4;
  std::uint8_t Rows[kMost]{};
  std::uint8_t Count = 0;
};

// A row's match text as a word with the mask of its bytes, and its ninth
// byte: the window is compared in one step instead of byte by byte.
struct RowWord {
  std::uint64_t Head = 0;
  std::uint64_t Mask = 0;
  std::size_t Size = 0;
  char Ninth = 0;
};

// The text of a row that only writes one text, with its line end joined, so
// that the row is one append (Plain); other rows write through their effect
// or their handler.
struct JoinedText {
  char Bytes[16]{};
  std::size_t Size = 0;
  bool Plain = false;
  std::string_view View() const { return {Bytes, Size}; }
};

// The rows of a conversion's tags with every index derived from them, built
// in one step: one object that the scan and the markups reach the rows
// through.
struct TagTable {
  static constexpr std::size_t kMostRows = 128;  // a row's index fits a list's byte
  std::span<const TagRule> Rows;
  TagRowList Opening[256];
  TagRowList Closing[256];
  RowWord Words[kMostRows];
  JoinedText Joined[kMostRows];
  // A collecting row's handler in CollectingHandlers.
  std::uint8_t Handler[kMostRows]{};

  constexpr const TagRule& Row(std::size_t row) const { return Rows[row]; }
};

constexpr TagTable BuildTagTable(std::span<const TagRule> rows) {
  TagTable table{};
  if (rows.size() > TagTable::kMostRows) throw "more rows than a table holds";
  table.Rows = rows;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const TagRule& rule = rows[row];
    const std::string_view match = rule.Match;
    const bool closing = match[1] == '/';
    const char first = match[closing ? 2 : 1];
    for (int value = 0; value < 256; ++value) {
      if (LowerAscii(static_cast<char>(value)) != first) continue;
      TagRowList& list = (closing ? table.Closing : table.Opening)[value];
      if (list.Count == TagRowList::kMost)
        throw "more rows share a first name byte than a list holds";
      list.Rows[list.Count++] = static_cast<std::uint8_t>(row);
    }

    if (match.size() > 9) throw "a tag is longer than a word and a byte";
    table.Words[row] = {
        MatchWord(match),
        match.size() >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * match.size())) - 1,
        match.size(), match.size() > 8 ? match[8] : '\0'};

    if (rule.Role() == TagRole::Collects) {
      const std::size_t handler = CollectingHandlerIndex(match);
      if (handler == std::size(CollectingHandlers)) throw "a collecting row without its handler";
      table.Handler[row] = static_cast<std::uint8_t>(handler);
      continue;
    }
    JoinedText& joined = table.Joined[row];
    if (rule.Effect != TagEffect::None) continue;
    if (rule.First.Text.size() + 2 > sizeof joined.Bytes) throw "a row's text is too long";
    for (const char byte : rule.First.Text) joined.Bytes[joined.Size++] = byte;
    if (rule.First.LineEnd) {
      joined.Bytes[joined.Size++] = '\r';
      joined.Bytes[joined.Size++] = '\n';
    }
    joined.Plain = rule.Second.Text.empty() && !rule.Second.LineEnd;
  }
  return table;
}

// The fixed table's rows and indexes.
inline constexpr TagTable kChainTable = BuildTagTable(TagRuleChain);

// The table a conversion reads its tags from: the one place the engine
// reaches the rows through. A conversion that allows only some tags reads a
// copy whose lists hold only their rows (see DialectInUse), so that it
// compares fewer rows and never more.
inline const TagTable& TagsOf(const ConversionState& state) {
  return state.Reading.ClassicTable();
}

inline constexpr std::size_t kNoTagRow = ~std::size_t{0};

// The row whose tag begins at the 0-based `offset` of the line (a "["), or
// kNoTagRow. Only the rows whose name begins with the line's byte there are
// compared: the others cannot match, and those compared keep the chain's
// order. Inline: the scan asks at every "[".
[[gnu::always_inline]] inline std::size_t MatchTagRow(const TagTable& table, std::string_view line,
                                                      std::size_t offset) {
  const std::size_t rest = line.size() - offset;
  // Every tag is at least "[" and two more bytes; a closing one "[/" and two.
  // The "[" itself is compared with the rest of the window.
  if (rest < 3) return kNoTagRow;
  const bool closing = line[offset + 1] == '/';
  const auto name = static_cast<unsigned char>(line[offset + (closing ? 2 : 1)]);
  const TagRowList& rows = (closing ? table.Closing : table.Opening)[name];
  if (rows.Count == 0) return kNoTagRow;
  const std::uint64_t window = LowerAsciiWord(WindowWord(line.data() + offset, rest));
  for (std::size_t index = 0; index < rows.Count; ++index) {
    const std::size_t row = rows.Rows[index];
    const RowWord& word = table.Words[row];
    // The window's bytes past the line are zero, and no match text holds a
    // NUL: a window cut short matches no longer row. Only the ninth byte
    // lies outside the window.
    if ((window & word.Mask) != word.Head) continue;
    if (word.Size > 8 && (rest < 9 || LowerAscii(line[offset + 8]) != word.Ninth)) continue;
    return row;
  }
  return kNoTagRow;
}

}  // namespace zem::converter
