/*
 * Checks how one bracketed tag is read out of a line at a given position. ReadForumTag gives
 * either a tag or nothing, so accepted forms are compared in full, flattened by Shown into one
 * text, while refused ones only have to come back empty. The width is compared too, because it
 * covers bytes that show up in no other field, such as a stored id. The last tests cover the
 * position, the longest name and the lookup of attributes.
 */
#include "converter/forum_tag.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zem::converter {
namespace {

// A tag as read, in one text: "/" for a closer, the name, "=" and the
// argument when there is one, then " name=value" for each attribute, and
// "#" with the width.
std::string Shown(const ForumTag& tag) {
  std::string shown = tag.Closing ? "/" : "";
  shown += tag.Name;
  // An argument that is present but empty must differ from none at all: [color=] shows as
  // "color=#8", while [h1] shows as "h1#4", without the equals sign.
  if (tag.HasArgument) shown += "=" + std::string(tag.Argument);
  for (std::size_t index = 0; index < tag.AttributeCount; ++index) {
    shown += " " + std::string(tag.Attributes[index].Name) + "=" +
             std::string(tag.Attributes[index].Value);
  }
  // The width runs from the opening to the closing bracket, with quotes and ids:
  // [/list:u:1a2b3c4d] is 2 + 4 + 2 + 9 + 1 = 18 bytes, although only "/list" is shown of it.
  return shown + "#" + std::to_string(tag.Width);
}

// A line read from its first byte, and the text Shown must make of the result. Bytes after the
// tag, like the x in "[b]x", must not appear in it.
struct ReadCase {
  std::string_view Line;
  std::string_view Read;  // empty: not a tag
};

TEST(ForumTag, ReadsEachStoredForm) {
  // A colon cuts off an id only when the tail has the form of one, so the port in the host:8080
  // row stays in the argument. A blank belongs to an unquoted argument until a name=value word
  // follows: "Ann Smith post_id=3" gives the argument "Ann Smith" and one attribute.
  const std::vector<ReadCase> cases = {
      {"[b]x", "b#3"},
      {"[B]x[/B]", "B#3"},
      {"[/URL]", "/URL#6"},
      {"[*]item", "*#3"},
      {"[h1]", "h1#4"},
      // The unique id of the stored tags, on openers, closers and items.
      {"[b:1a2b3c4d]bold[/b:1a2b3c4d]", "b#12"},
      {"[/b:1a2b3c4d]", "/b#13"},
      {"[*:1a2b3c4d]", "*#12"},
      {"[list:1a2b3c4d]", "list#15"},
      {"[/list:u:1a2b3c4d]", "/list#18"},
      {"[/list:o:1a2b3c4d]", "/list#18"},
      {"[/*:m:1a2b3c4d]", "/*#15"},
      {"[/list:u]", "/list#9"},
      {"[b:0123456789]", "b#14"},
      {"[size=150:1a2b3c4d]", "size=150#19"},
      {"[url=http://example.com/:1a2b3c4d]", "url=http://example.com/#34"},
      {"[quote=\"Ann\":1a2b3c4d]", "quote=Ann#22"},
      // Arguments unquoted, in double and in single quotes.
      {"[url=http://a.example/?q=1]", "url=http://a.example/?q=1#27"},
      {"[quote=\"Ann]\"]", "quote=Ann]#14"},
      {"[quote='Ann']", "quote=Ann#13"},
      {"[quote=\"\"]", "quote=#10"},
      {"[color=]", "color=#8"},
      {"[quote=Ann Smith]", "quote=Ann Smith#17"},
      {"[url=http://host:8080/]", "url=http://host:8080/#23"},
      // Named attributes, after the argument or instead of it.
      {"[quote=Ann post_id=3 time=1500000000 user_id=7]",
       "quote=Ann post_id=3 time=1500000000 user_id=7#47"},
      {"[quote=Ann Smith post_id=3]", "quote=Ann Smith post_id=3#27"},
      {"[quote author=Ann link=topic=1.msg2#msg2 date=1500000000]",
       "quote author=Ann link=topic=1.msg2#msg2 date=1500000000#57"},
      {"[quote name=\"Ann\" pid=\"3\" dateline=\"1500000000\"]",
       "quote name=Ann pid=3 dateline=1500000000#48"},
      {"[quote='Ann' pid='3' dateline='1500000000']", "quote=Ann pid=3 dateline=1500000000#43"},
      {"[quote name=\"Ann\" ]", "quote name=Ann#19"},
      {"[video=youtube]", "video=youtube#15"},
      // Arguments whose end, blanks and attributes lie past a block of
      // 16 bytes.
      {"[url=http://forum.example.org/wiki/Main_Page]",
       "url=http://forum.example.org/wiki/Main_Page#45"},
      {"[font=Courier New Condensed Bold Italic]", "font=Courier New Condensed Bold Italic#40"},
      {"[quote=Someone With A Long Name user_id=7 time=1500000000]",
       "quote=Someone With A Long Name user_id=7 time=1500000000#58"},
      {"[url=http://forum.example.org/wiki/Main:1a2b3c4d]",
       "url=http://forum.example.org/wiki/Main#49"},
  };
  for (const ReadCase& each : cases) {
    const auto tag = ReadForumTag(each.Line, 0);
    // Ends the test on an empty result, which the next line would dereference.
    ASSERT_TRUE(tag.has_value()) << each.Line;
    EXPECT_EQ(Shown(*tag), each.Read) << each.Line;
  }
}

TEST(ForumTag, BytesThatAreNoTagAreNone) {
  // Ids of 4 and 12 characters and one in capitals are refused, where lowercase ones of 8 and 10
  // are read above. Inside quotes a closing bracket is part of the argument, but an opening one
  // spoils the tag.
  const std::vector<std::string_view> lines = {
      "[",
      "[]",
      "[/]",
      "[b",
      "[b x]",
      "[1b]",
      "[b-c]",
      "[**]",
      "[b:1a2b]",
      "[b:1a2b3c4d5e6f]",
      "[b:1A2B3C4D]",
      "[quote=\"Ann]",
      "[quote=\"Ann[b]\"]",
      "[quote=Ann[b]]",
      "[quote=\"Ann\"x]",
      "[quote name=]",
      "[quote name]",
      "[quote name=\"Ann\"pid=3]",
      "[/quote=Ann]",
      "[/quote name=Ann]",
      "[=x]",
      "[abcdefghijabcdefghijabcdefghijabc]",  // 33 bytes of name
      "[q a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9]",
      "[url=http://forum.example.org/wiki/Main_Page",
      "[url=http://forum.example.org/wiki[b]Main]",
      "[quote=Someone With A Long Name user_id=]",
  };
  for (const std::string_view line : lines) {
    EXPECT_FALSE(ReadForumTag(line, 0).has_value()) << line;
  }
}

TEST(ForumTag, ReadsWhereTheBracketIsAndOnlyThere) {
  const std::string_view line = "ab[i]c";
  EXPECT_FALSE(ReadForumTag(line, 0).has_value());
  // Index 2 holds the bracket. Index 0 is a letter and index 6 is the length of the line, one past
  // its last byte, so neither gives a tag.
  const auto tag = ReadForumTag(line, 2);
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(Shown(*tag), "i#3");
  EXPECT_FALSE(ReadForumTag(line, 6).has_value());
  // A name of 32 bytes is still read; the table above refuses 33.
  EXPECT_TRUE(ReadForumTag("[abcdefghijabcdefghijabcdefghijab]", 0).has_value());
}

TEST(ForumTag, AttributesAreFoundInAnyLetterCase) {
  const auto tag = ReadForumTag("[quote Name=Ann PID=3]", 0);
  ASSERT_TRUE(tag.has_value());
  EXPECT_EQ(tag->Attribute("name"), "Ann");
  EXPECT_EQ(tag->Attribute("pid"), "3");
  EXPECT_FALSE(tag->Attribute("dateline").has_value());
  EXPECT_TRUE(SameLetters("QuOtE", "quote"));
  // A common beginning is not enough: the lengths must agree too.
  EXPECT_FALSE(SameLetters("quote", "quot"));
}

}  // namespace
}  // namespace zem::converter
