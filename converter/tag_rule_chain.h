// The bracket tags of forum code: one fixed table, tried in order at a scan
// position; the first row whose lower-cased window equals its match text
// consumes the tag and writes its HTML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/ascii.h"
#include "converter/conversion_state.h"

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

// Tries the chain at the state's ScanPosition. On a match the tag (and, for
// a collecting row, its argument) is consumed, the row's texts written and
// its state effect applied; true. Otherwise nothing changes; false. Only the
// rows whose name begins with the line's byte there are compared (see
// kTagRowsByName): the others cannot match, and those compared keep the
// chain's order.
bool TryTagRules(ConversionState& state);

// Applies a row that matches at the state's ScanPosition: consumes its tag,
// writes its texts (or runs its handler) and applies its state effect.
void ApplyTagRow(ConversionState& state, std::size_t row);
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

}  // namespace zem::converter
