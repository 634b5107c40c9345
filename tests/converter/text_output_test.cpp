#include "converter/text_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/conversion_host.h"
#include "converter/dialect.h"
#include "tests/support/conversion_harness.h"

namespace zem::converter {
namespace {

std::string TextOf(const std::vector<std::string>& lines, MarkupKind markup,
                   std::shared_ptr<const Dialect> dialect = BuiltInDialect("classic")) {
  zem::testing::ConversionHarness harness(false, 64, markup);
  std::string unknown;
  EXPECT_TRUE(harness.Host().ChooseDialect({std::move(dialect)}, unknown));
  harness.Host().UseTextOutput();
  std::string text = harness.Convert(lines);
  harness.Host().Finish(false);
  return text + harness.Convert({});
}

// The scan looks for tags and for the bytes the text must read in blocks of
// the line; a stop must be found at every place, after any other, near the
// end of a line of any length.
TEST(TextOutput, FindsEveryStopWhereverItStands) {
  struct Stop {
    std::string_view Written;
    std::string_view Shown;
    MarkupKind Markup;
  };
  const Stop stops[] = {
      {"[b]", "", MarkupKind::Safe},     {"&amp;", "&", MarkupKind::Safe},
      {"[/i]", "", MarkupKind::Written}, {"&lt;", "<", MarkupKind::Written},
      {"<i>", "", MarkupKind::Written},
  };
  for (const Stop& stop : stops) {
    for (std::size_t before = 0; before <= 140; before += 1) {
      for (const std::size_t after : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100}) {
        const std::string line =
            std::string(before, 'x') + std::string(stop.Written) + std::string(after, 'y');
        const std::string twice = line + std::string(stop.Written) + "z";
        std::string expected =
            std::string(before, 'x') + std::string(stop.Shown) + std::string(after, 'y');
        const std::string expectedTwice = expected + std::string(stop.Shown) + "z\n";
        expected += "\n";
        if (expected == "\n") expected.clear();
        ASSERT_EQ(TextOf({line}, stop.Markup), expected) << stop.Written << " after " << before;
        ASSERT_EQ(TextOf({twice}, stop.Markup), expectedTwice)
            << stop.Written << " after " << before << ", twice";
      }
    }
  }
}

// A tags file's tags: what their replacement shows as text is the text (a
// token written as text, a flowing body); a replacement that writes a block
// begins and ends its own lines; a tag that the page leaves as text stays
// text, and its closer, then closing nothing, is dropped.
TEST(TextOutput, TagsOfATagsFileShowTheirText) {
  const std::string definitions =
      "[spoiler={TEXT1}]{TEXT2}[/spoiler]\t<details><summary>{TEXT1}</summary>{TEXT2}</details>\n"
      "[note={SIMPLETEXT}]{TEXT}[/note]\t<span title=\"{SIMPLETEXT}\">{TEXT}</span>\n"
      "[wiki]{IDENTIFIER}[/wiki]\t<a href=\"https://wiki.example/{IDENTIFIER}\">{IDENTIFIER}</a>\n"
      "[wiki={IDENTIFIER}]{TEXT}[/wiki]\t<a href=\"https://wiki.example/{IDENTIFIER}\">{TEXT}</a>\n"
      "[br]\t<br>\n";
  struct Case {
    std::string_view Base;
    std::string Line;
    std::string Expected;
  };
  const Case cases[] = {
      {"forum", "a[spoiler=T][b]x[/b][/spoiler]b", "a\nTx\nb\n"},
      {"forum", "[note=a b]x[i]y[/i][/note] [NOTE=a;b]z[/note]", "xy [NOTE=a;b]z\n"},
      {"forum", "[wiki]Main_Page[/wiki] [wiki=Help]help[/wiki] [wiki]a b[/wiki]",
       "Main_Page help [wiki]a b\n"},
      {"forum", "a[br]b[/br] [quote=Ann]q[/quote]", "ab\nAnn wrote:\n> q\n"},
      {"classic", "[b]a[/b][br][note=n]c[/note] [quote=Ann]q[/quote]", "ac\nAnn wrote:\n> q\n"},
  };
  for (const Case& each : cases) {
    DialectError error;
    const auto dialect = DialectWithTags(BuiltInDialect(each.Base), definitions, error);
    ASSERT_NE(dialect, nullptr) << error.Line << ": " << error.Reason;
    for (const MarkupKind markup : {MarkupKind::Safe, MarkupKind::Written}) {
      EXPECT_EQ(TextOf({each.Line}, markup, dialect), each.Expected)
          << each.Base << ": " << each.Line;
    }
  }
}

}  // namespace
}  // namespace zem::converter
