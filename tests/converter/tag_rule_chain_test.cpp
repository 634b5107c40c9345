#include "converter/tag_rule_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/converter/scan_cases.h"

namespace zem::converter {
namespace {

using A = AlignState;
using B = BlockKind;
using L = ListKind;

const std::string kLeft = "<div class=\"left\">";
const std::string kRight = "<div class=\"right\">";
const std::string kCenter = "<div class=\"center\">";
const std::string kCloseDiv = "</div>\r\n";

TEST(TagRuleChain, TextStylesAndTheRowTest) {
  // clang-format off
  ExpectConvertsAll({
      {{"[B]bold[/b]"}, "<b>bold</b>\r\n"},
      {{"[i]1[/I][U]2[/u][s]3[/S]"}, "<i>1</i><u>2</u><s>3</s>\r\n"},
      {{"[Tt]t[/tT][hR]"}, "<tt>t</tt><hr />\r\n"},
      {{"[SUP]1[/Sup][sub]2[/SUB]"}, "<sup>1</sup><sub>2</sub>\r\n"},
      {{"[Pre]p[/PRE]"}, "<pre>p</pre>\r\n"},
      {{"[[b]"}, "[<b>\r\n"},
      {{"[b]]"}, "<b>]\r\n"},
      {{"x[/tt]y"}, "x</tt>y\r\n"},
      {{"[b][b][/b]"}, "<b><b></b>\r\n"},
      {{"[ b][b ][x][list=1]"}, "[ b][b ][x][list=1]\r\n"},
      {{"<&>\x80\xff[b]"}, "<&>\x80\xff<b>\r\n"},
      // A tag broken by a line end is text on both lines.
      {{"a[b", "]c"}, "a[b\r\n]c\r\n"},
      // A window cut short by the line's end never matches.
      {{"[/quot"}, "[/quot\r\n"},
      {{"x[quote"}, "x[quote\r\n"},
      {{"[/center"}, "[/center\r\n"},
      {{"["}, "[\r\n"},
  });
  // clang-format on
}

// Every alignment opener after every AlignState, then the closers, which are
// interchangeable and end in None whatever was open.
TEST(TagRuleChain, AlignmentTransitions) {
  // clang-format off
  ExpectConvertsAll({
      {{"[left]"}, kLeft + "\r\n", {A::None}, Frame{A::Left}},
      {{"[Right]"}, kRight + "\r\n", {A::None}, Frame{A::Right}},
      {{"[CENTER]"}, kCenter + "\r\n", {A::None}, Frame{A::Center}},
      {{"[LEFT]"}, kLeft + "\r\n", {A::Left}, Frame{A::Left}},
      {{"[right]"}, kCloseDiv + kRight + "\r\n", {A::Left}, Frame{A::Right}},
      {{"[cEnTeR]"}, kCloseDiv + kCenter + "\r\n", {A::Left}, Frame{A::Center}},
      {{"[Left]"}, kCloseDiv + kLeft + "\r\n", {A::Right}, Frame{A::Left}},
      {{"[RIGHT]"}, kRight + "\r\n", {A::Right}, Frame{A::Right}},
      {{"[center]"}, kCloseDiv + kCenter + "\r\n", {A::Right}, Frame{A::Center}},
      {{"[lEfT]"}, kCloseDiv + kLeft + "\r\n", {A::Center}, Frame{A::Left}},
      {{"[rIgHt]"}, kCloseDiv + kRight + "\r\n", {A::Center}, Frame{A::Right}},
      {{"[Center]"}, kCenter + "\r\n", {A::Center}, Frame{A::Center}},

      {{"[/left]"}, kCloseDiv + "\r\n", {A::Right}, Frame{A::None}},
      {{"[/RIGHT]"}, kCloseDiv + "\r\n", {A::None}, Frame{A::None}},
      {{"[/Center]"}, kCloseDiv + "\r\n", {A::Left}, Frame{A::None}},
      {{"Hello [center]x[/center]"}, "Hello " + kCenter + "x" + kCloseDiv + "\r\n", {}, Frame{}},
      {{"[center]x"}, kCenter + "x\r\n", {}, Frame{A::Center}},
      {{"[right]a[center]b[/center]"},
       kRight + "a" + kCloseDiv + kCenter + "b" + kCloseDiv + "\r\n", {}, Frame{}},
      // The outer block of the same alignment is never closed.
      {{"[left]a[left]b[/left]"}, kLeft + "a" + kLeft + "b" + kCloseDiv + "\r\n", {}, Frame{}},
      // The state carries over from line to line.
      {{"[left]a", "[right]b"}, kLeft + "a\r\n" + kCloseDiv + kRight + "b\r\n", {},
       Frame{A::Right}},
  });
  // clang-format on
}

// One list kind for all lists: an inner closer decides for the outer one.
TEST(TagRuleChain, Lists) {
  // clang-format off
  ExpectConvertsAll({
      {{"[list][li]one[/li][/list]"}, "<ul>\r\n<li>one\r\n</ul>\r\n\r\n", {}, Frame{}},
      {{"[List]"}, "<ul>\r\n\r\n", {}, Frame{A::None, L::Bulleted}},
      {{"[LIST=]"}, "<ol>\r\n\r\n", {}, Frame{A::None, L::Numbered}},
      {{"[list=1]"}, "[list=1]\r\n", {}, Frame{}},
      {{"[list][list=]x[/list][/list]"}, "<ul>\r\n<ol>\r\nx</ol>\r\n</ol>\r\n\r\n", {},
       Frame{}},
      {{"[list=][LIST]a[/list]b[/List]"}, "<ol>\r\n<ul>\r\na</ul>\r\nb</ol>\r\n\r\n", {},
       Frame{}},
      {{"[list][b]x[/list][/b]"}, "<ul>\r\n<b>x</ul>\r\n</b>\r\n"},
      {{"[/list]"}, "</ol>\r\n\r\n", {A::None, L::None}, Frame{}},
      {{"[/LIST]"}, "</ul>\r\n\r\n", {A::None, L::Bulleted}, Frame{}},
      {{"[/list]"}, "</ol>\r\n\r\n", {A::None, L::Numbered}, Frame{}},
      {{"[list]", "[Li]a[/LI]", "[/list]"}, "<ul>\r\n\r\n<li>a\r\n\r\n</ul>\r\n\r\n", {},
       Frame{}},
  });
  // clang-format on
}

TEST(TagRuleChain, MarqueesTablesAndClosersWithNothingOpen) {
  // clang-format off
  ExpectConvertsAll({
      {{"[move]news[/MOVE]"}, "<marquee>\r\nnews</marquee>\r\n\r\n"},
      {{"[TABLE][Tr][tD]x[/td][/TR][/table]"},
       "<table>\r\n<tr>\r\n<td>\r\nx</td>\r\n</tr>\r\n</table>\r\n\r\n"},
      {{"[/url][/FONT][/size][/Color]"}, "</a>\r\n</font>\r\n</font>\r\n</font>\r\n\r\n"},
      // Consumed only inside their collecting tags; text anywhere else.
      {{"[/email][/IMG]"}, "[/email][/IMG]\r\n"},
  });
  // clang-format on
}

TEST(TagRuleChain, CodeAndQuoteBlocks) {
  const Frame base{};
  const Frame code{A::None, L::None, {B::Base, B::Code}};
  const Frame quote{A::None, L::None, {B::Base, B::Quote}};
  // clang-format off
  ExpectConvertsAll({
      {{"[code]"}, kCodeOpening + "\r\n", base, code},
      // Tags inside a code block are converted; the stack is as it was.
      {{"[CODE][b]x[/b][/Code]"}, kCodeOpening + "<b>x</b>" + kCodeClosing + "\r\n", base, base},
      {{"[Quote]q[/QUOTE]"}, "<blockquote>\r\nq</blockquote><br />\r\n\r\n", base, base},
      // A closer removes whatever kind is on top.
      {{"[quote]a[/code]"}, "<blockquote>\r\na" + kCodeClosing + "\r\n", base, base},
      {{"[code]a[/quote]"}, kCodeOpening + "a</blockquote><br />\r\n\r\n", base, base},
      // With nothing open the closers take the Base entry, then nothing.
      {{"[/code]"}, kCodeClosing + "\r\n", base, Frame{A::None, L::None, {}}},
      {{"[/quote][/quote]", "'a"}, "</blockquote><br />\r\n</blockquote><br />\r\n\r\n'a\r\n", base,
       Frame{A::None, L::None, {}}},
      {{"[code]", "[quote]", "x"}, kCodeOpening + "\r\n<blockquote>\r\n\r\nx\r\n", base,
       Frame{A::None, L::None, {B::Base, B::Code, B::Quote}}},
  });
  // clang-format on
}

// A code block over several lines: comment marking, no paragraph breaks,
// and paragraphs again once the block is closed.
TEST(TagRuleChain, CodeLines) {
  const std::string span = "<span class=\"comment\">";
  const Frame inCode{A::None, L::None, {B::Base, B::Code}};
  // clang-format off
  ExpectConvertsAll({
      {{"[code]x", "' note", "", "  'indented", "y = 1 ' not", "\t'tab", " \t ", "[/code]z", ""},
       kCodeOpening + "x\r\n" + span + "' note</span>\r\n" + "\r\n" + span +
           "  'indented</span>\r\n" + "y = 1 ' not\r\n" + span + "\t'tab</span>\r\n" + " \t \r\n" +
           kCodeClosing + "z\r\n" + "</p>\r\n\r\n<p>\r\n",
       {}, Frame{}},
      // The marking is decided at the line's start; the span still closes
      // at its end when a tag on the line ends the block.
      {{"'c[/code]", "'d"}, span + "'c" + kCodeClosing + "</span>\r\n'd\r\n",
       inCode, Frame{}},
      // An opening later on the line marks nothing on that line.
      {{"'a[code]", "'b"}, "'a" + kCodeOpening + "\r\n" + span + "'b</span>\r\n"},
      // A Quote on top of a Code: paragraphs again, no comment marking.
      {{"[quote]", "'q", "", "[/quote]", "'r"},
       "<blockquote>\r\n\r\n'q\r\n</p>\r\n\r\n<p>\r\n</blockquote><br />\r\n\r\n" + span +
           "'r</span>\r\n",
       inCode, inCode},
  });
  // clang-format on
}

// Base and 99 kinds fill the stack: a further push is ignored, but the
// openers still write; closers write on an empty stack too.
TEST(TagRuleChain, StackBound) {
  const Frame nearlyFull{A::None, L::None, BaseAnd(98, B::Quote)};
  const Frame full{A::None, L::None, BaseAnd(99, B::Quote)};
  std::vector<BlockKind> topCode = BaseAnd(98, B::Quote);
  topCode.push_back(B::Code);
  const Frame empty{A::None, L::None, {}};
  // clang-format off
  ExpectConvertsAll({
      {{"[code]"}, kCodeOpening + "\r\n", nearlyFull, Frame{A::None, L::None, topCode}},
      {{"[quote]"}, "<blockquote>\r\n\r\n", full, full},
      // The ignored Code does not make the next line a code line.
      {{"[code]", "'x"}, kCodeOpening + "\r\n'x\r\n", full, full},
      {{"[quote=a]"}, "<br /><b>a said:</b><br />\r\n<blockquote>\r\n\r\n", full, full},
      {{"[/quote]"}, "</blockquote><br />\r\n\r\n", full, nearlyFull},
      {{"[/code][/quote]", "'y"}, kCodeClosing + "</blockquote><br />\r\n\r\n'y\r\n", empty, empty},
  });
  // clang-format on
}

// The letters of `text` in capitals, or alternating from the first letter on.
std::string Cased(std::string_view text, bool alternating, bool firstUpper) {
  std::string result(text);
  bool upper = firstUpper;
  for (char& byte : result) {
    if (byte < 'a' || byte > 'z') continue;
    if (upper) byte = static_cast<char>(byte - 'a' + 'A');
    if (alternating) upper = !upper;
  }
  return result;
}

// Every row of the chain matches in capitals and in mixed case alike.
TEST(TagRuleChain, EveryRowInAnyCase) {
  for (const TagRule& rule : TagRuleChain) {
    SCOPED_TRACE(std::string(rule.Match));
    const std::string lower = std::string(rule.Match) + "x";
    const std::string expected = ConvertCase({{lower}, ""}, false);
    EXPECT_NE(expected, lower + "\r\n") << "no row matched";
    const std::vector<std::string> variants{Cased(rule.Match, false, true),
                                            Cased(rule.Match, true, true),
                                            Cased(rule.Match, true, false)};
    EXPECT_NE(variants[0], rule.Match);
    for (const std::string& variant : variants) {
      EXPECT_EQ(ConvertCase({{variant + "x"}, ""}, false), expected) << variant;
      EXPECT_EQ(ConvertCase({{variant + "x"}, ""}, true), expected) << variant;
    }
  }
}

}  // namespace
}  // namespace zem::converter
