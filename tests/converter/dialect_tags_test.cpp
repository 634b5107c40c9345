#include "converter/dialect_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/conversion_harness.h"

namespace zem::converter {
namespace {

// The forum dialect's fragment of `lines` in the safe mode.
std::string Forum(const std::vector<std::string>& lines) {
  testing::ConversionHarness harness(false, 64, MarkupKind::Safe);
  std::string unknown;
  EXPECT_TRUE(harness.Host().ChooseDialect({BuiltInDialect("forum")}, unknown));
  std::string written = harness.Convert(lines);
  harness.Host().Finish(true);
  return written + harness.Convert({});
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::string Repeated(const std::string& text, std::size_t times) {
  std::string repeated;
  for (std::size_t index = 0; index < times; ++index) repeated += text;
  return repeated;
}

// Blocks nested past the bound of open levels: the deeper openers stay
// text, and every block written is closed.
TEST(DialectTags, NestingStopsAtTheBoundOfLevels) {
  const std::string page = Forum({Repeated("[indent][quote]", 200) + "x"});
  const std::size_t divisions = Count(page, "<div class=\"indent\">");
  EXPECT_GT(divisions, 100u);
  EXPECT_LT(divisions, 200u);
  EXPECT_EQ(Count(page, "</div>"), divisions);
  EXPECT_EQ(Count(page, "<blockquote>"), Count(page, "</blockquote>"));
  EXPECT_EQ(Count(page, "[indent]") + divisions, 200u);
}

// A link whose opening is too long to keep cannot be reopened after a
// block, so the block stays text inside it.
TEST(DialectTags, ALinkTooLongToKeepHoldsNoBlock) {
  const std::string address = "https://a.example/" + std::string(300, 'x');
  EXPECT_EQ(Forum({"[url=" + address + "]a[quote]b[/quote]c[/url]"}),
            "<p><a href=\"" + address + "\">a[quote]b[/quote]c</a>\r\n</p>\r\n");
  const std::string shortAddress = "https://a.example/";
  EXPECT_EQ(Forum({"[url=" + shortAddress + "]a[quote]b[/quote]c[/url]"}),
            "<p><a href=\"" + shortAddress +
                "\">a</a></p>\r\n<blockquote>b</blockquote><p><a href=\"" + shortAddress +
                "\">c</a>\r\n</p>\r\n");
}

// Tags whose body is their address, without their closer, on one line:
// each stays text, and the search for the closer is not repeated for each.
TEST(DialectTags, BodiesWithoutTheirCloserStayText) {
  const std::string line = Repeated("[url]x ", 2000) + "[/img]";
  EXPECT_EQ(Forum({line}), "<p>" + line + "\r\n</p>\r\n");
  // A closer further on is found from every tag before it.
  EXPECT_EQ(Forum({"[url]a[url]b[/url]"}), "<p>[url]a<a href=\"b\">b</a>\r\n</p>\r\n");
}

}  // namespace
}  // namespace zem::converter
