/*
 * Checks the way from a quotation tag to the heading above the quote. ReadQuoteSource sorts the
 * argument and attributes of a tag read by ReadForumTag into author, post, member and time;
 * AppendQuoteHeading writes them as a cite element, with the time in the two forms DateOf gives.
 * The steps are tested apart, so the heading test fills its QuoteSource by hand.
 */
#include "converter/quote_source.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zem::converter {
namespace {

// A tag and the parts expected from it. An empty text or nullopt means that the part must stay
// unset.
struct SourceCase {
  std::string_view Tag;
  std::string_view Author;
  std::string_view PostId;
  std::string_view MemberId;
  std::optional<std::int64_t> Time;
};

// The quotation forms of the engines, and near forms that must not be read
// as more than a name.
TEST(QuoteSource, ReadsEveryEnginesForm) {
  // Details after a name count only if the whole tail fits: in "Ann, post: 1, colour: 2" one
  // unknown part leaves the entire text as the name. The last semicolon is the one that splits, so
  // "a;b;7" is author "a;b" and post 7.
  const std::vector<SourceCase> cases = {
      {"[quote]", "", "", "", std::nullopt},
      {"[quote=Ann]", "Ann", "", "", std::nullopt},
      {"[quote=\"Ann Smith\"]", "Ann Smith", "", "", std::nullopt},
      {"[quote=\"Ann, post: 361365, member: 1003\"]", "Ann", "361365", "1003", std::nullopt},
      {"[quote=\"Ann, post: 361365\"]", "Ann", "361365", "", std::nullopt},
      {"[quote=\"Ann, member: 1003\"]", "Ann", "", "1003", std::nullopt},
      {"[quote=\"Smith, Ann\"]", "Smith, Ann", "", "", std::nullopt},
      {"[quote=\"Ann, post: x\"]", "Ann, post: x", "", "", std::nullopt},
      {"[quote=\"Ann, post: 1, colour: 2\"]", "Ann, post: 1, colour: 2", "", "", std::nullopt},
      {"[quote=\"Ann;1337\"]", "Ann", "1337", "", std::nullopt},
      {"[quote=Ann;1337]", "Ann", "1337", "", std::nullopt},
      {"[quote=\"a;b;7\"]", "a;b", "7", "", std::nullopt},
      {"[quote=\"Ann;\"]", "Ann;", "", "", std::nullopt},
      {"[quote=Ann post_id=3 time=1500000000 user_id=7]", "Ann", "3", "7", 1500000000},
      {"[quote=\"Ann\" post_id=3 time=1500000000 user_id=7]", "Ann", "3", "7", 1500000000},
      {"[quote author=Ann link=topic=1.msg2#msg2 date=1500000000]", "Ann", "2", "", 1500000000},
      {"[quote name=\"Ann\" pid=\"3\" dateline=\"1500000000\"]", "Ann", "3", "", 1500000000},
      {"[quote='Ann' pid='3' dateline='1500000000']", "Ann", "3", "", 1500000000},
      // Numbers that are no numbers, and a time past the year 9999, are left out.
      {"[quote=Ann post_id=x time=soon user_id=-1]", "Ann", "", "", std::nullopt},
      {"[quote=Ann time=253402300800]", "Ann", "", "", std::nullopt},
      {"[quote=Ann time=253402300799]", "Ann", "", "", 253402300799},
      {"[quote=Ann time=9999999999999999999]", "Ann", "", "", std::nullopt},
  };
  for (const SourceCase& each : cases) {
    const auto tag = ReadForumTag(each.Tag, 0);
    ASSERT_TRUE(tag.has_value()) << each.Tag;
    const QuoteSource source = ReadQuoteSource(*tag);
    EXPECT_EQ(source.Author, each.Author) << each.Tag;
    EXPECT_EQ(source.PostId, each.PostId) << each.Tag;
    EXPECT_EQ(source.MemberId, each.MemberId) << each.Tag;
    EXPECT_EQ(source.Time, each.Time) << each.Tag;
  }
}

TEST(QuoteSource, DatesAcrossLeapYearsAndCenturies) {
  // 951868799 is 951782400 + 86399, the last second of the leap day in 2000. The year 2100 has no
  // leap day, so its first of March checks the century rule.
  const std::vector<std::pair<std::int64_t, std::string_view>> dates = {
      {0, "1970-01-01T00:00:00Z"},
      {1500000000, "2017-07-14T02:40:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {951868799, "2000-02-29T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& [seconds, machine] : dates) {
    EXPECT_EQ(DateOf(seconds).Machine, machine) << seconds;
  }
  EXPECT_EQ(DateOf(1500000000).Shown, "2017-07-14 02:40");
}

TEST(QuoteSource, HeadingWithDateAndLinkEscaped) {
  QuoteSource source{"Ann <&> \"B\"", "3", "", 1500000000};
  std::string heading;
  // The post number takes the place of {POST}, and the ampersand and quotation mark of the address
  // are escaped just as those of the name.
  AppendQuoteHeading(source, "https://forum.example/p?id={POST}&x=\"", heading);
  EXPECT_EQ(heading,
            "<cite><a href=\"https://forum.example/p?id=3&amp;x=&quot;\">Ann &lt;&amp;&gt; "
            "&quot;B&quot; wrote</a> on <time datetime=\"2017-07-14T02:40:00Z\">2017-07-14 02:40 "
            "UTC</time>:</cite>");
  // Headings are added to what the text already holds, so it is emptied between the calls.
  heading.clear();
  AppendQuoteHeading({"Ann", "3", "", std::nullopt}, "", heading);
  EXPECT_EQ(heading, "<cite>Ann wrote:</cite>");
  heading.clear();
  // Without an author nothing is written, even with a post, a time and an address at hand.
  AppendQuoteHeading({"", "3", "", 1}, "https://x.example/{POST}", heading);
  EXPECT_EQ(heading, "");
}

}  // namespace
}  // namespace zem::converter
