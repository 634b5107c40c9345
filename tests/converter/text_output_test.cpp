#include "converter/text_output.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "converter/conversion_host.h"
#include "converter/dialect.h"
#include "tests/support/conversion_harness.h"

namespace zem::converter {
namespace {

std::string TextOf(const std::vector<std::string>& lines, MarkupKind markup,
                   std::string_view dialect = "classic") {
  zem::testing::ConversionHarness harness(false, 64, markup);
  std::string unknown;
  EXPECT_TRUE(harness.Host().ChooseDialect({BuiltInDialect(dialect)}, unknown));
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

}  // namespace
}  // namespace zem::converter
