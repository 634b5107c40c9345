#include "converter/tag_rule_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/converter/scan_cases.h"

namespace zem::converter {
namespace {

using A = AlignState;
using L = ListKind;

const std::string kLeft = "<div class=\"left\">";
const std::string kRight = "<div class=\"right\">";
const std::string kCenter = "<div class=\"center\">";
const std::string kCloseDiv = "</div>\r\n";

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
