#include "converter/emoticon_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/converter/scan_cases.h"

namespace zem::converter {
namespace {

using B = BlockKind;

std::string Image(const std::string& picture, const std::string& group) {
  return "<img src=\"emoticons/" + picture + ".gif\" rel=\"" + group + "\" />";
}
const std::string kSmiley = Image("smiley", ":)");

struct EmoticonCase {
  std::string Line;
  bool Wanted;
  bool InCode;
  std::string Expected;  // without the line end
};

constexpr bool kWanted = true;
constexpr bool kNotWanted = false;
constexpr bool kInCode = true;
constexpr bool kOutside = false;

TEST(EmoticonTable, Groups) {
  // clang-format off
  const std::vector<EmoticonCase> cases{
      {":)", kWanted, kOutside, kSmiley},
      {";)", kWanted, kOutside, Image("wink", ";)")},
      {":D", kWanted, kOutside, Image("cheesy", ":D")},
      {":d", kWanted, kOutside, ":d"},
      {";D", kWanted, kOutside, Image("grin", ";D")},
      {";d", kWanted, kOutside, ";d"},
      {">:(", kWanted, kOutside, Image("angry", ">:(")},
      {":(", kWanted, kOutside, Image("sad", ":(")},
      {":o", kWanted, kOutside, Image("shocked", ":o")},
      {":O", kWanted, kOutside, ":O"},
      {"item 8)", kWanted, kOutside, "item " + Image("cool", "8)")},
      {"???", kWanted, kOutside, Image("huh", "???")},
      {"::)", kWanted, kOutside, Image("rolleyes", "::)")},
      {":P", kWanted, kOutside, Image("tongue", ":P")},
      {":p", kWanted, kOutside, ":p"},
      {":-[", kWanted, kOutside, Image("embarassed", ":-[")},
      {":-X", kWanted, kOutside, Image("lipsrsealed", ":-X")},
      {":-x", kWanted, kOutside, ":-x"},
      {":-\\", kWanted, kOutside, Image("undecided", ":-\\")},
      {":-*", kWanted, kOutside, Image("kiss", ":-*")},
      {":'(", kWanted, kOutside, Image("cry", ":'(")},

      // One group per scan step: the byte after a group is never tried as
      // the start of another.
      {"a :) b", kWanted, kOutside, "a " + kSmiley + " b"},
      {":):)", kWanted, kOutside, kSmiley + ":)"},
      {":) :)", kWanted, kOutside, kSmiley + " " + kSmiley},
      {":)::)", kWanted, kOutside, kSmiley + ":" + kSmiley},
      {"????", kWanted, kOutside, Image("huh", "???") + "?"},
      {"88)", kWanted, kOutside, "8" + Image("cool", "8)")},
      {"x>:(:(", kWanted, kOutside, "x" + Image("angry", ">:(") + ":("},
      // The group goes first, so it can eat the start of a tag.
      {":-[b]", kWanted, kOutside, Image("embarassed", ":-[") + "b]"},
      {":)[b]", kWanted, kOutside, kSmiley + "<b>"},
      {"[b]:)", kWanted, kOutside, "<b>" + kSmiley},
      // Windows cut short by the line's end match nothing.
      {"x:)", kWanted, kOutside, "x" + kSmiley},
      {"a:", kWanted, kOutside, "a:"},
      {"??", kWanted, kOutside, "??"},
      {":-", kWanted, kOutside, ":-"},
      {">:", kWanted, kOutside, ">:"},

      {":) ;) ???", kNotWanted, kOutside, ":) ;) ???"},
      {":) ;) ???", kWanted, kInCode, ":) ;) ???"},
      {"[/code]:)", kWanted, kInCode, kCodeClosing + kSmiley},
      // The gate is tested at every step: shut right after "[code]", open
      // again after a "[/code]" that leaves no Code on top.
      {"[code]:)", kWanted, kOutside, kCodeOpening + ":)"},
      {"[code]x[/code]:)", kWanted, kOutside, kCodeOpening + "x" + kCodeClosing + kSmiley},
      {":)[code]:)[/code]:)", kWanted, kOutside,
       kSmiley + kCodeOpening + ":)" + kCodeClosing + kSmiley},
      // The argument of a collecting tag is raw.
      {"[url]:)[/url]", kWanted, kOutside, "<a href=\":)\">:)</a>;\r\n"},
  };
  // clang-format on
  for (const EmoticonCase& row : cases) {
    ExpectConverts({{row.Line},
                    row.Expected + "\r\n",
                    Frame{AlignState::None, ListKind::None,
                          row.InCode ? std::vector{B::Base, B::Code} : std::vector{B::Base}},
                    std::nullopt,
                    row.Wanted});
  }
}

// Quote blocks, also one on top of a code block, convert groups; the code
// block below shuts the gate again once the quote is closed.
TEST(EmoticonTable, QuoteBlocks) {
  const Frame inQuote{AlignState::None, ListKind::None, {B::Base, B::Quote}};
  const Frame inCode{AlignState::None, ListKind::None, {B::Base, B::Code}};
  const bool wanted = true;
  // clang-format off
  ExpectConvertsAll({
      {{":)"}, kSmiley + "\r\n", inQuote, inQuote, wanted},
      {{"[quote]:)[/quote]:)"},
       "<blockquote>\r\n" + kSmiley + "</blockquote><br />\r\n" + kSmiley + "\r\n", Frame{},
       Frame{}, wanted},
      {{"[code]", "[quote]:)", "", "'x :)", "[/quote]:)", ""},
       kCodeOpening + "\r\n" +                      // a code line, no marking
           "<blockquote>\r\n" + kSmiley + "\r\n" +  // a Quote on top: emoticons again,
           "</p>\r\n\r\n<p>\r\n" +                  // paragraphs again,
           "'x " + kSmiley + "\r\n" +                // and no comment marking
           "</blockquote><br />\r\n:)\r\n" +         // the Code on top again
           "\r\n",
       Frame{}, inCode, wanted},
  });
  // clang-format on
}

}  // namespace
}  // namespace zem::converter
