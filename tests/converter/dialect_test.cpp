#include "converter/dialect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/forum_tag.h"
#include "converter/tag_rule_chain.h"
#include "tests/support/conversion_harness.h"

namespace zem::converter {
namespace {

TEST(Dialect, BuiltInByTheirNamesOnly) {
  ASSERT_NE(BuiltInDialect("classic"), nullptr);
  ASSERT_NE(BuiltInDialect("forum"), nullptr);
  EXPECT_TRUE(BuiltInDialect("classic")->IsClassic());
  EXPECT_FALSE(BuiltInDialect("forum")->IsClassic());
  EXPECT_EQ(BuiltInDialect("forum"), BuiltInDialect("forum"));
  for (const std::string_view name : {"", "Classic", "FORUM", "forum ", "phpbb"}) {
    EXPECT_EQ(BuiltInDialect(name), nullptr) << name;
  }
}

TEST(Dialect, TagsAsEachDialectSpellsThem) {
  const auto classic = BuiltInDialect("classic");
  const auto forum = BuiltInDialect("forum");
  for (const std::string_view name : {"b", "B", "quote", "list", "li", "move", "tt", "url", "email",
                                      "img", "size", "font", "color", "code", "td", "center"}) {
    EXPECT_TRUE(DialectHasTag(*classic, name)) << name;
  }
  for (const std::string_view name : {"*", "spoiler", "h1", "youtube", "", "[b]", "/b", "b]"}) {
    EXPECT_FALSE(DialectHasTag(*classic, name)) << name;
  }
  for (const std::string_view name : {"b", "*", "Spoiler", "H1", "youtube", "VIDEO", "media",
                                      "justify", "indent", "list", "quote", "code", "hr"}) {
    EXPECT_TRUE(DialectHasTag(*forum, name)) << name;
  }
  for (const std::string_view name : {"move", "tt", "li", "marquee", "center ", "h4", "", "**"}) {
    EXPECT_FALSE(DialectHasTag(*forum, name)) << name;
  }
}

// Every row is found by its name in either letter case, and no name one
// byte longer or shorter finds a row.
TEST(Dialect, NameLookupFindsEveryRowAndNothingElse) {
  for (const std::string_view dialectName : {"classic", "forum"}) {
    const auto dialect = BuiltInDialect(dialectName);
    for (std::size_t row = 0; row < dialect->Rows().size(); ++row) {
      std::string name = dialect->Rows()[row].Name;
      EXPECT_EQ(dialect->RowOf(name), row) << name;
      for (char& byte : name) byte = byte >= 'a' && byte <= 'z' ? byte - 32 : byte;
      EXPECT_EQ(dialect->RowOf(name), row) << name;
      EXPECT_EQ(dialect->RowOf(name + "x"), Dialect::kNoRow) << name;
      const std::size_t shorter = dialect->RowOf(name.substr(0, name.size() - 1));
      if (shorter != Dialect::kNoRow) {
        EXPECT_EQ(dialect->Rows()[shorter].Name.size(), name.size() - 1) << name;
      }
    }
  }
  // A later row of a name replaces the earlier.
  const Dialect overridden("x",
                           {{"b", TagBehaviour::Phrase, "<b>", "</b>"},
                            {"i", TagBehaviour::Phrase, "<i>", "</i>"},
                            {"b", TagBehaviour::Phrase, "<strong>", "</strong>"}},
                           false);
  EXPECT_EQ(overridden.RowOf("B"), 2u);
  EXPECT_EQ(overridden.RowOf("i"), 1u);
}

// Names up to eight bytes are found by their packed bytes, longer ones by
// their hash and bytes: names alike in their first or last eight bytes, on
// both sides of that length, are told apart, and a tag's head read in the
// scan finds the same row as the name.
TEST(Dialect, NamesOnBothSidesOfTheKeyedLengthAreToldApart) {
  const std::vector<std::string> names = {
      "abcdefg",   "abcdefgh", "abcdefghi",          "abcdefghj",
      "xabcdefgh", "zbcdefgh", std::string(32, 'q'), std::string(31, 'q') + "r"};
  std::vector<DialectRow> rows;
  for (const std::string& name : names) rows.push_back({name, TagBehaviour::Phrase, "<b>", "</b>"});
  const Dialect dialect("x", std::move(rows), false);
  for (std::size_t row = 0; row < names.size(); ++row) {
    std::string upper = names[row];
    for (char& byte : upper) byte = static_cast<char>(byte - 32);
    EXPECT_EQ(dialect.RowOf(names[row]), row) << names[row];
    EXPECT_EQ(dialect.RowOf(upper), row) << upper;
    const std::string line = "[/" + upper + "]";
    const std::optional<ForumTagHead> head = ReadForumTagHead(line, 0);
    ASSERT_TRUE(head.has_value()) << line;
    EXPECT_EQ(dialect.RowOf(head->Name, head->NameKey), row) << line;
  }
  for (const std::string_view other : {"abcdefgk", "abcdefghk", "bcdefgh", "abcdefghij", "ybcdefgh",
                                       "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqs", "a"}) {
    EXPECT_EQ(dialect.RowOf(other), Dialect::kNoRow) << other;
  }
}

// Compares every first-byte list of `table` (openings and closings) with
// the classic table's rows whose match text `keep` keeps, in the same
// order; gives how many rows the classic lists hold and how many `table`'s.
template <typename Keep>
std::pair<std::size_t, std::size_t> ExpectClassicListsKeep(const TagTable& table, Keep keep) {
  std::size_t all = 0;
  std::size_t kept = 0;
  for (std::size_t byte = 0; byte < 256; ++byte) {
    for (const bool closing : {false, true}) {
      const TagRowList& full = (closing ? kChainTable.Closing : kChainTable.Opening)[byte];
      const TagRowList& list = (closing ? table.Closing : table.Opening)[byte];
      std::vector<std::uint8_t> expected;
      for (std::size_t index = 0; index < full.Count; ++index) {
        if (keep(TagRuleChain[full.Rows[index]].Match)) expected.push_back(full.Rows[index]);
      }
      EXPECT_EQ(std::vector<std::uint8_t>(list.Rows, list.Rows + list.Count), expected) << byte;
      all += full.Count;
      kept += list.Count;
    }
  }
  return {all, kept};
}

// A dialect built on the classic one keeps the classic lists without the
// rows of the names its own tags override, in the table's order; the
// classic dialect and one with no classic rows keep none.
TEST(Dialect, AClassicBaseKeepsTheListsOfTheTagsNotOverridden) {
  EXPECT_EQ(BuiltInDialect("classic")->ClassicTags(), nullptr);
  EXPECT_EQ(BuiltInDialect("forum")->ClassicTags(), nullptr);
  DialectError error;
  const auto dialect = DialectWithTags(
      BuiltInDialect("classic"),
      "[quote]{TEXT}[/quote]\t<q>{TEXT}</q>\n[x]{TEXT}[/x]\t<b>{TEXT}</b>\n", error);
  ASSERT_NE(dialect, nullptr) << error.Reason;
  ASSERT_NE(dialect->ClassicTags(), nullptr);
  const auto [all, kept] =
      ExpectClassicListsKeep(*dialect->ClassicTags(), [](std::string_view match) {
        return !match.starts_with("[quote") && !match.starts_with("[/quote");
      });
  const std::size_t removed = all - kept;
  // "[quote]", "[quote=" and "[/quote]", under each letter case of "q".
  EXPECT_EQ(removed, 6u);
}

TEST(DialectInUse, AnAllowedNameTheDialectLacksIsRefused) {
  DialectInUse inUse;
  std::string unknown;
  EXPECT_TRUE(inUse.Choose({BuiltInDialect("forum"), {"B", "spoiler"}}, unknown));
  EXPECT_EQ(inUse.Reading().Name(), "forum");
  EXPECT_TRUE(inUse.Allows(inUse.Reading().RowOf("b")));
  EXPECT_FALSE(inUse.Allows(inUse.Reading().RowOf("i")));
  EXPECT_FALSE(inUse.Choose({nullptr, {"b", "spoiler", "i"}}, unknown));
  EXPECT_EQ(unknown, "spoiler");
  // The earlier choice stands.
  EXPECT_EQ(inUse.Reading().Name(), "forum");
  EXPECT_TRUE(inUse.Choose({}, unknown));
  EXPECT_EQ(inUse.Reading().Name(), "classic");
  EXPECT_TRUE(inUse.Allows(0));
}

// The classic lists keep exactly the rows of the allowed tags, in order.
TEST(DialectInUse, ClassicListsHoldOnlyTheAllowedRows) {
  DialectInUse inUse;
  std::string unknown;
  ASSERT_TRUE(inUse.Choose({nullptr, {"quote", "LIST", "b"}}, unknown));
  const std::size_t kept = ExpectClassicListsKeep(inUse.ClassicTable(), [](std::string_view match) {
                             const std::size_t from = match[1] == '/' ? 2 : 1;
                             const std::string_view name =
                                 match.substr(from, match.find_first_of("=]") - from);
                             return name == "quote" || name == "list" || name == "b";
                           }).second;
  // "[b]", "[/b]", "[quote]", "[quote=", "[/quote]", "[list]", "[list=]", "[/list]",
  // each under its letter in both cases.
  EXPECT_EQ(kept, 2u * 8u);
}

TEST(DialectInUse, ClassicConversionOfTheAllowedTagsOnly) {
  struct Case {
    std::vector<std::string> Allowed;
    std::string Line;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {{}, "[b]x[/b] [i]y[/i]", "<p><b>x</b> <i>y</i>\r\n"},
      {{"b"}, "[b]x[/b] [i]y[/i]", "<p><b>x</b> [i]y[/i]\r\n"},
      {{"I"}, "[B]x[/B] [i]y[/I]", "<p>[B]x[/B] <i>y</i>\r\n"},
      {{"url"}, "[url=a]b[/url][img]c[/img]", "<p><a href=\"a\">b</a>\r\n[img]c[/img]\r\n"},
      {{"quote"},
       "[quote=Ann]x[/quote][code]",
       "<p><br /><b>Ann said:</b><br />\r\n<blockquote>\r\n"
       "x</blockquote><br />\r\n[code]\r\n"},
  };
  for (const Case& each : cases) {
    testing::ConversionHarness harness;
    std::string unknown;
    ASSERT_TRUE(harness.Host().ChooseDialect({nullptr, each.Allowed}, unknown));
    EXPECT_EQ(harness.Convert({each.Line}), each.Expected) << each.Line;
  }
}

}  // namespace
}  // namespace zem::converter
