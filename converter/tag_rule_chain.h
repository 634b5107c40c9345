// The bracket tags of forum code: one fixed table, tried in order at a scan
// position; the first row whose lower-cased window equals its match text
// consumes the tag and writes its HTML.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/ascii.h"
#include "converter/conversion_state.h"
#include "converter/safe_markup.h"

namespace zem::converter {

// What a row does beyond writing its texts, and for the rows whose output
// depends on the state, how it chooses.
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
  Collect,       // the row's handler in the collecting table reads an argument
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
  TagEffect Effect = TagEffect::None;
  TagText First{};
  TagText Second{};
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
    {"[b]",       TagEffect::None,         Inline("<b>")},
    {"[i]",       TagEffect::None,         Inline("<i>")},
    {"[u]",       TagEffect::None,         Inline("<u>")},
    {"[s]",       TagEffect::None,         Inline("<s>")},
    {"[/b]",      TagEffect::None,         Inline("</b>")},
    {"[/i]",      TagEffect::None,         Inline("</i>")},
    {"[/u]",      TagEffect::None,         Inline("</u>")},
    {"[/s]",      TagEffect::None,         Inline("</s>")},
    {"[tt]",      TagEffect::None,         Inline("<tt>")},
    {"[hr]",      TagEffect::None,         Inline("<hr />")},
    {"[/tt]",     TagEffect::None,         Inline("</tt>")},
    {"[sup]",     TagEffect::None,         Inline("<sup>")},
    {"[/sup]",    TagEffect::None,         Inline("</sup>")},
    {"[sub]",     TagEffect::None,         Inline("<sub>")},
    {"[/sub]",    TagEffect::None,         Inline("</sub>")},
    {"[pre]",     TagEffect::None,         Inline("<pre>")},
    {"[/pre]",    TagEffect::None,         Inline("</pre>")},
    {"[left]",    TagEffect::OpenLeft,     Inline("<div class=\"left\">")},    // closes Right, Center
    {"[right]",   TagEffect::OpenRight,    Inline("<div class=\"right\">")},   // closes Left, Center
    {"[center]",  TagEffect::OpenCenter,   Inline("<div class=\"center\">")},  // closes Left, Right
    {"[/left]",   TagEffect::CloseAlign,   Line("</div>")},
    {"[/right]",  TagEffect::CloseAlign,   Line("</div>")},
    {"[/center]", TagEffect::CloseAlign,   Line("</div>")},
    {"[code]",    TagEffect::OpenCode,     Line(kCodeTableOpening), Inline(kCodeScrollOpening)},
    {"[/code]",   TagEffect::CloseCode,    Line("</pre></div>"), Line("</td></tr></table><br />")},
    {"[quote]",   TagEffect::OpenQuote,    Line("<blockquote>")},
    {"[quote=",   TagEffect::Collect},
    {"[/quote]",  TagEffect::CloseQuote,   Line("</blockquote><br />")},
    {"[url]",     TagEffect::Collect},
    {"[email]",   TagEffect::Collect},
    {"[img]",     TagEffect::Collect},
    {"[url=",     TagEffect::Collect},
    {"[/url]",    TagEffect::None,         Line("</a>")},
    {"[size=",    TagEffect::Collect},
    {"[font=",    TagEffect::Collect},
    {"[color=",   TagEffect::Collect},
    {"[/font]",   TagEffect::None,         Line("</font>")},
    {"[/size]",   TagEffect::None,         Line("</font>")},
    {"[/color]",  TagEffect::None,         Line("</font>")},
    {"[list]",    TagEffect::OpenBulleted, Line("<ul>")},
    {"[list=]",   TagEffect::OpenNumbered, Line("<ol>")},
    {"[/list]",   TagEffect::CloseList,    Line("</ul>"), Line("</ol>")},  // "</ul>" when Bulleted
    {"[li]",      TagEffect::None,         Inline("<li>")},
    {"[/li]",     TagEffect::None,         Line("")},
    {"[move]",    TagEffect::None,         Line("<marquee>")},
    {"[/move]",   TagEffect::None,         Line("</marquee>")},
    {"[table]",   TagEffect::None,         Line("<table>")},
    {"[/table]",  TagEffect::None,         Line("</table>")},
    {"[tr]",      TagEffect::None,         Line("<tr>")},
    {"[/tr]",     TagEffect::None,         Line("</tr>")},
    {"[td]",      TagEffect::None,         Line("<td>")},
    {"[/td]",     TagEffect::None,         Line("</td>")},
};
// clang-format on

inline constexpr char kTagStart = '[';

// Every tag is 3 to 9 lower-case bytes from "[" on; a fixed row's ends with
// "]", a collecting row's with "]" or "=" (its argument follows).
constexpr bool EveryTagIsWellFormed() {
  for (const TagRule& rule : TagRuleChain) {
    if (rule.Match.size() < 3 || rule.Match.size() > 9) return false;
    if (rule.Match.front() != kTagStart || !IsLowerCase(rule.Match)) return false;
    const bool collects = rule.Effect == TagEffect::Collect;
    if (!rule.Match.ends_with(']') && !(collects && rule.Match.ends_with('='))) return false;
  }
  return true;
}
static_assert(std::size(TagRuleChain) == 52);
static_assert(EveryTagIsWellFormed());
static_assert(NoMatchIsPrefixOfAnother(TagRuleChain,
                                       [](const TagRule& rule) { return rule.Match; }));

// What a row writes and does once its tag is consumed, as the written
// markup has it (the safe mode builds on it).
void ApplyTagEffect(ConversionState& state, std::size_t row);

// The rows of the chain whose tag name (the bytes after "[" or after "[/")
// begins with a given byte, lower-cased or not, in chain order: a short list
// for each byte, one table for opening and one for closing tags.
struct TagRowList {
  static constexpr std::size_t kMost = 4;
  std::uint8_t Rows[kMost]{};
  std::uint8_t Count = 0;
};
struct TagRowTable {
  TagRowList Opening[256];
  TagRowList Closing[256];
};

constexpr TagRowTable BuildTagRowTable() {
  TagRowTable table{};
  for (std::size_t row = 0; row < std::size(TagRuleChain); ++row) {
    const std::string_view match = TagRuleChain[row].Match;
    const bool closing = match[1] == '/';
    const char first = match[closing ? 2 : 1];
    for (int value = 0; value < 256; ++value) {
      if (LowerAscii(static_cast<char>(value)) != first) continue;
      TagRowList& list = (closing ? table.Closing : table.Opening)[value];
      if (list.Count == TagRowList::kMost)
        throw "more rows share a first name byte than a list holds";
      list.Rows[list.Count++] = static_cast<std::uint8_t>(row);
    }
  }
  return table;
}
inline constexpr TagRowTable kTagRowsByName = BuildTagRowTable();

// Each row's match text as a word with the mask of its bytes, and its ninth
// byte: the window is compared in one step instead of byte by byte.
struct RowWord {
  std::uint64_t Head = 0;
  std::uint64_t Mask = 0;
  std::size_t Size = 0;
  char Ninth = 0;
};
inline constexpr auto kRowWords = [] {
  std::array<RowWord, std::size(TagRuleChain)> words{};
  for (std::size_t row = 0; row < words.size(); ++row) {
    const std::string_view match = TagRuleChain[row].Match;
    if (match.size() > 9) throw "a tag is longer than a word and a byte";
    words[row] = {
        MatchWord(match),
        match.size() >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * match.size())) - 1,
        match.size(), match.size() > 8 ? match[8] : '\0'};
  }
  return words;
}();

// The rows that only write one text: that text with its line end joined, so
// that the row is one append.
struct JoinedText {
  char Bytes[16]{};
  std::size_t Size = 0;
  std::string_view View() const { return {Bytes, Size}; }
};
inline constexpr auto kJoinedTexts = [] {
  std::array<JoinedText, std::size(TagRuleChain)> texts{};
  for (std::size_t row = 0; row < texts.size(); ++row) {
    const TagRule& rule = TagRuleChain[row];
    if (rule.Effect != TagEffect::None) continue;
    if (rule.First.Text.size() + 2 > sizeof texts[row].Bytes) throw "a row's text is too long";
    for (const char byte : rule.First.Text) texts[row].Bytes[texts[row].Size++] = byte;
    if (rule.First.LineEnd) {
      texts[row].Bytes[texts[row].Size++] = '\r';
      texts[row].Bytes[texts[row].Size++] = '\n';
    }
  }
  return texts;
}();

// Tries the chain at the state's ScanPosition. On a match the tag (and, for
// a collecting row, its argument) is consumed, the row's texts written and
// its state effect applied; true. Otherwise nothing changes; false. Only the
// rows whose name begins with the line's byte there are compared (see
// kTagRowsByName): the others cannot match, and those compared keep the
// chain's order. Inline: the scan asks at every "[".
inline bool TryTagRules(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  const std::size_t offset = state.ScanPosition - 1;
  const std::size_t rest = line.size() - offset;
  // Every tag is at least "[" and two more bytes; a closing one "[/" and two.
  if (rest < 3 || line[offset] != kTagStart) return false;
  const bool closing = line[offset + 1] == '/';
  const auto name = static_cast<unsigned char>(line[offset + (closing ? 2 : 1)]);
  const TagRowList& rows = (closing ? kTagRowsByName.Closing : kTagRowsByName.Opening)[name];
  if (rows.Count == 0) return false;
  const std::uint64_t window = LowerAsciiWord(WindowWord(line.data() + offset, rest));
  for (std::size_t index = 0; index < rows.Count; ++index) {
    const std::size_t row = rows.Rows[index];
    const RowWord& word = kRowWords[row];
    if ((window & word.Mask) != word.Head || rest < word.Size) continue;
    if (word.Size > 8 && LowerAscii(line[offset + 8]) != word.Ninth) continue;
    state.ScanPosition += word.Size;
    if (state.Safe) {
      // The tag's bytes are inside the line (rest >= word.Size): no checked
      // substr at every tag.
      ApplyTagRowSafely(state, row, std::string_view(line.data() + offset, word.Size));
    } else if (TagRuleChain[row].Effect == TagEffect::None) {
      state.Page.Append(kJoinedTexts[row].View());
    } else {
      ApplyTagEffect(state, row);
    }
    return true;
  }
  return false;
}

}  // namespace zem::converter
