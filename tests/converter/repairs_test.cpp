// The repairs the engine reports: for each article, every report exactly
// (place, kind and message), in the order the conversion makes them.
#include "converter/repairs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "converter/conversion_host.h"
#include "converter/dialect.h"
#include "converter/repair_report.h"
#include "converter/safe_markup.h"
#include "services/line_splitter.h"

namespace zem::converter {
namespace {

// Answers true to every piece and keeps none, because these tests compare the reports and not the
// page.
class DroppedPage final : public PageSink {
 public:
  bool Take(std::string_view) override { return true; }
};

// Turns each repair into one text, "line:column kind message", such as "1:2 stray-closer [/b]
// closes nothing: left as text". Comparing the whole list then checks number, order, place and
// wording at once.
class Collected final : public RepairSink {
 public:
  void Take(const Repair& repair) override {
    // The text is built during the call, so the collected reports do not refer to the repair
    // afterwards.
    Reports.push_back(std::to_string(repair.Line) + ":" + std::to_string(repair.Column) + " " +
                      std::string(RepairKindName(repair.Kind)) + " " + RepairMessage(repair));
  }
  std::vector<std::string> Reports;
};

// The article converted as the library reads it, into nothing.
std::vector<std::string> ReportsOf(std::string_view article, bool safe, bool fragment = false) {
  DroppedPage page;
  ConversionHost host(page, safe ? MarkupKind::Safe : MarkupKind::Written);
  Collected repairs;
  // The listener is set before anything is converted, so that repairs of the first line are
  // collected too.
  host.State().Repairs = &repairs;
  // A fragment has no head here and says so again to Finish below; the two must agree.
  if (!fragment) host.WriteHead();
  services::LineSplitter lines;
  const auto convert = [&](std::string_view line) { host.ConvertLine(line); };
  // The whole article goes in as one piece. The articles of kRows end without a line end, so the
  // splitter also has to be told where the text stops, with the same callback to hand lines to.
  lines.Feed(article, convert);
  lines.Finish(convert);
  // Has to come before the reports are read: elements still open after the last line are closed
  // only now, which gives the closed-at-article-end reports, the innermost element first.
  host.Finish(fragment);
  return repairs.Reports;
}

// An article with the reports it must give, where an empty list means that nothing may be
// repaired. Name appears in the trace of a failure.
struct Row {
  std::string_view Name;
  // Owns its text, since one row joins literals with a run of 100 letters. Where a hex escape is
  // followed by a letter that is itself a hex digit, the literal is split, because the escape
  // would otherwise swallow it: "\xFF" "b".
  std::string Article;
  // Lines and columns count from 1, and columns count bytes of the article. In the row that opens
  // with \xE2\x82\xFF, two replacements of 3 bytes each put [/i] at column 7 of the cleaned line,
  // yet the report says 4. Reports on bytes come before those on tags of the same line. A long tag
  // is cut after 80 bytes: the 16 of "[url=javascript:" and 64 letters, then three dots.
  std::vector<std::string> Reports;
};

// clang-format off
const Row kRows[] = {
    {"well-formed tags of every family report nothing",
     "[b]a[/b] [i]b[/i] [url=https://example.org/]x[/url] [img]https://example.org/a.png[/img]\n"
     "\n[quote=Ann]q[/quote][code]\n'comment [b]x[/b]\n[/code]\n"
     "[list][li]one[/li][li]two[/li][/list] [table][tr][td]c[/td][/tr][/table]\n"
     "[size=2em]s[/size] [color=#abc]c[/color] [font=Arial]f[/font] caf\xC3\xA9 \xE2\x82\xAC",
     {}},
    {"inline elements left open are closed at the paragraph's end, innermost first",
     "[b]bold [i]both\n\nnext",
     {"1:9 closed-at-paragraph-end [i] is not closed: closed at the end of its paragraph",
      "1:1 closed-at-paragraph-end [b] is not closed: closed at the end of its paragraph"}},
    {"an element left open is reported where it opened, lines later",
     "a\nb\n  [center]c\nd",
     {"3:3 closed-at-article-end [center] is not closed: closed at the end of the article"}},
    {"a tag with an argument is named without it",
     "[quote=\"Ann\"]x\n[size=2em]y",
     {"2:1 closed-at-article-end [size] is not closed: closed at the end of the article",
      "1:1 closed-at-article-end [quote] is not closed: closed at the end of the article"}},
    {"a closer with nothing open stays text",
     "x[/b]y\n[/quote]",
     {"1:2 stray-closer [/b] closes nothing: left as text",
      "2:1 stray-closer [/quote] closes nothing: left as text"}},
    {"a closer closes the elements opened inside its own first",
     "[quote][b]q[i]r[/quote]",
     {"1:12 closed-others-first [i] is not closed: closed by [/quote]",
      "1:8 closed-others-first [b] is not closed: closed by [/quote]"}},
    {"an alignment closes the other alignment's block with what it holds",
     "[left][b]x[right]y",
     {"1:7 closed-others-first [b] is not closed: closed by [right]",
      "1:11 closed-at-article-end [right] is not closed: closed at the end of the article"}},
    {"an address that is not allowed leaves the tag as text",
     "[url=javascript:alert(1)]x[/url]\n[img]//elsewhere.example/a.png[/img]",
     {"1:1 address-refused [url=javascript:alert(1)]: address not allowed, left as text",
      "1:27 stray-closer [/url] closes nothing: left as text",
      "2:1 address-refused [img]//elsewhere.example/a.png[/img]: address not allowed, left as text"}},
    {"a style value of the wrong form, and a size past its bound",
     "[color=red;x]c[/color] [size=500px]big[/size]",
     {"1:1 style-refused [color=red;x]: style value not valid, opened without it",
      "1:24 size-bounded [size=500px]: size above its bound, written as 72px"}},
    {"a fourth bold inside three stays text",
     "[b][b][b][b]x[/b][/b][/b][/b]",
     {"1:10 nesting-bound [b]: nested too deep, left as text",
      "1:26 stray-closer [/b] closes nothing: left as text"}},
    {"an item outside a list and a link inside a link stay text",
     "[li]x [url=https://a.example/]a [url=https://b.example/]b[/url]",
     {"1:1 misplaced [li]: cannot stand here, left as text",
      "1:33 misplaced [url=https://b.example/]: cannot stand here, left as text"}},
    {"text inside a list closes the list",
     "[list]text[/list]",
     {"1:1 closed-for-content [list] is not closed: closed before text that cannot stand in it",
      "1:11 stray-closer [/list] closes nothing: left as text"}},
    {"bytes that are not UTF-8 and control bytes, at their own columns",
     "a\xFF" "b\xE2\x82" "c\x01" "d\x7F",
     {"1:2 not-utf8 bytes \\xFF are not UTF-8: replaced by U+FFFD",
      "1:4 not-utf8 bytes \\xE2\\x82 are not UTF-8: replaced by U+FFFD",
      "1:7 control-byte control byte \\x01 replaced by U+FFFD",
      "1:9 control-byte control byte \\x7F replaced by U+FFFD"}},
    {"columns after a replacement count the article's bytes, not the replacement's",
     "\xE2\x82\xFF[/i] \xFF\xFF\xFF\xFF[/u]",
     {"1:1 not-utf8 bytes \\xE2\\x82 are not UTF-8: replaced by U+FFFD",
      "1:3 not-utf8 bytes \\xFF are not UTF-8: replaced by U+FFFD",
      "1:9 not-utf8 bytes \\xFF are not UTF-8: replaced by U+FFFD",
      "1:10 not-utf8 bytes \\xFF are not UTF-8: replaced by U+FFFD",
      "1:11 not-utf8 bytes \\xFF are not UTF-8: replaced by U+FFFD",
      "1:12 not-utf8 bytes \\xFF are not UTF-8: replaced by U+FFFD",
      "1:4 stray-closer [/i] closes nothing: left as text",
      "1:13 stray-closer [/u] closes nothing: left as text"}},
    {"line ends of every kind count as one line; a lone CR is a byte of its line",
     "a\r\n[/b]\r\r\nx\ry[/i]",
     {"2:1 stray-closer [/b] closes nothing: left as text",
      "3:4 stray-closer [/i] closes nothing: left as text"}},
    {"an element opened on a comment line of code closes with the line",
     "[code]\n'note [b]x\n[/code]",
     {"2:7 closed-at-paragraph-end [b] is not closed: closed at the end of its paragraph"}},
    {"a tag is shown as plain text: other bytes as \\x, long ones cut",
     "[color=\"\x1B\"]x[/color] [url=javascript:" + std::string(100, 'a') + "]x[/url]",
     {"1:9 control-byte control byte \\x1B replaced by U+FFFD",
      "1:1 style-refused [color=\"\\xEF\\xBF\\xBD\"]: style value not valid, opened without it",
      "1:22 address-refused [url=javascript:" + std::string(64, 'a') +
          "...: address not allowed, left as text",
      "1:140 stray-closer [/url] closes nothing: left as text"}},
};
// clang-format on

TEST(Repairs, EachArticleReportsExactlyItsRepairs) {
  for (const Row& row : kRows) {
    // Names the row in each failure message, as all rows share the same two expectations.
    SCOPED_TRACE(std::string(row.Name));
    EXPECT_EQ(ReportsOf(row.Article, true), row.Reports);
    // The fragment ends where the page's foot begins: the same repairs.
    EXPECT_EQ(ReportsOf(row.Article, true, true), row.Reports);
  }
}

// The written markup repairs nothing, so it reports nothing: a stray closer
// is written as its end tag, bytes pass as they are.
TEST(Repairs, TheUnsafeModeReportsNone) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.Name));
    // The same articles as above, so the rows with many repairs in the safe markup must give an
    // empty list here.
    EXPECT_EQ(ReportsOf(row.Article, false), std::vector<std::string>());
  }
}

// The bounds of nesting each leave the tag past them as text.
TEST(Repairs, EveryBoundOfNestingIsReported) {
  std::string levels;
  // All 300 openers stand on one line, enough to pass the bound without the test having to know
  // its value.
  for (int index = 0; index < 300; ++index) levels += "[quote]";
  const std::vector<std::string> deep = ReportsOf(levels, true, true);
  // Reading the front of an empty list would be undefined, so the test stops here if nothing was
  // reported.
  ASSERT_FALSE(deep.empty());
  // The place is cut off, as it depends on the bound; the text kept starts at the first blank,
  // which is why the expected one does too. Only the front is compared, because further reports
  // follow it.
  EXPECT_EQ(deep.front().substr(deep.front().find(' ')),
            " nesting-bound [quote]: nested too deep, left as text");
  // Here the bound itself is fixed: four openers of 6 bytes fill columns 1 to 24, so the fifth,
  // the first one refused, stands at 25.
  EXPECT_EQ(ReportsOf("[move][move][move][move][move]", true, true).front(),
            "1:25 nesting-bound [move]: nested too deep, left as text");
}

// The call a dialect makes for a tag it leaves as text: reported where the
// tag stands, in the article's bytes, and only to a listener.
TEST(Repairs, ADialectReportsAnUnknownTagWhereItStands) {
  DroppedPage page;
  ConversionHost host(page, MarkupKind::Safe);
  Collected repairs;
  host.State().Repairs = &repairs;
  host.ConvertLine("first");
  const std::string line = "a \xFF [spoiler]";
  host.State().CurrentLine = line;
  // The byte \xFF at column 3 becomes three bytes, which moves the bracket from column 5 to column
  // 7 of the clean line. The report must still say 5.
  UseCleanLine(host.State());
  const std::string_view clean = host.State().CurrentLine;
  // The call is given no column, only the state and the clean line from the bracket on.
  ReportUnknownTag(host.State(), clean.substr(clean.find('[')));
  EXPECT_EQ(repairs.Reports,
            (std::vector<std::string>{"2:3 not-utf8 bytes \\xFF are not UTF-8: replaced by U+FFFD",
                                      "2:5 unknown-tag [spoiler]: unknown tag, left as text"}));
  host.State().Repairs = nullptr;
  // With the listener taken away the same call must pass quietly, and the list keeps its two
  // entries.
  ReportUnknownTag(host.State(), clean.substr(clean.find('[')));
  EXPECT_EQ(repairs.Reports.size(), 2u);
}

// The forum dialect's elements are reported with their tags and places as
// the classic rows' are: left open, closed by an outer closer or the next
// item (an item itself ends there as written), stray, unknown.
TEST(Repairs, TheForumDialectsTagsAreReportedWhereTheyStand) {
  DroppedPage page;
  ConversionHost host(page, MarkupKind::Safe);
  Collected repairs;
  host.State().Repairs = &repairs;
  std::string unknown;
  // The dialect is chosen before the first line is fed. If that failed, the expectations below
  // would be measured against other rules, so the test stops.
  ASSERT_TRUE(host.ChooseDialect({BuiltInDialect("forum")}, unknown));
  services::LineSplitter lines;
  const auto convert = [&](std::string_view line) { host.ConvertLine(line); };
  lines.Feed("[B]a [/quote] [foo]\n[list][*]one [i]x[*]two[/list]\n[u]y\n\nz", convert);
  lines.Finish(convert);
  host.Finish(true);
  // The opener written [B] is reported as [b]. The first item, ended by the second, gives no
  // report of its own; only the [i] inside it does.
  EXPECT_EQ(
      repairs.Reports,
      (std::vector<std::string>{
          "1:6 stray-closer [/quote] closes nothing: left as text",
          "1:15 unknown-tag [foo]: unknown tag, left as text",
          "2:14 closed-others-first [i] is not closed: closed by [*]",
          "3:1 closed-at-paragraph-end [u] is not closed: closed at the end of its paragraph",
          "1:1 closed-at-paragraph-end [b] is not closed: closed at the end of its paragraph"}));
}

}  // namespace
}  // namespace zem::converter
