#include "converter/dialect_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// An opening made of its argument is written whole and escaped whatever
// its length, the bytes to escape at either end of it, around the length
// at which it is no longer built on the stack.
TEST(DialectTags, OpeningsOfEveryLengthAreWrittenWhole) {
  for (std::size_t length = 90; length <= 150; ++length) {
    const std::string path(length, 'p');
    for (const auto& [written, escaped] : std::vector<std::pair<std::string, std::string>>{
             {path, path}, {"&" + path, "&amp;" + path}, {path + "&q", path + "&amp;q"}}) {
      EXPECT_EQ(Forum({"[url=https://a.example/" + written + "]t[/url]"}),
                "<p><a href=\"https://a.example/" + escaped + "\">t</a>\r\n</p>\r\n")
          << length;
      EXPECT_EQ(Forum({"[email=a@" + written + ".example]t[/email]"}),
                "<p><a href=\"mailto:a@" + escaped + ".example\">t</a>\r\n</p>\r\n")
          << length;
    }
  }
}

// An address holding a blank or a control byte anywhere is refused, in
// addresses shorter and longer than a block of the search, the byte after
// the site, last and between; the same address without it fits.
TEST(DialectTags, AnAddressWithABlankOrControlByteDoesNotFit) {
  for (std::size_t length = 1; length <= 50; ++length) {
    const std::string address = "https://a.example/" + std::string(length, 'x');
    EXPECT_TRUE(DialectAddressFits(address, false)) << length;
    for (const char byte : {' ', '\t', '\n', '\x01', '\x1f'}) {
      for (const std::size_t at : {std::size_t{18}, address.size() / 2, address.size() - 1}) {
        std::string spoilt = address;
        spoilt[at] = byte;
        EXPECT_FALSE(DialectAddressFits(spoilt, false)) << length << " " << at;
      }
    }
  }
  // The bytes just above, and those of other scripts (past 0x7f), fit.
  EXPECT_TRUE(DialectAddressFits("https://a.example/!" + std::string(20, '\xc3'), false));
  EXPECT_FALSE(DialectAddressFits("", false));
  EXPECT_TRUE(DialectAddressFits("a!@b.example", true));
  EXPECT_FALSE(DialectAddressFits("a @b.example", true));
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

namespace zem::converter {
namespace {

// A tags file's tags in the forum dialect and in the classic one: each
// body kind, a definition overriding a built-in tag, two forms of one name,
// and the built-in tags beside them.
TEST(DialectTags, TagsOfATagsFile) {
  const std::string definitions =
      "# a comment\n"
      "[spoiler={TEXT1}]{TEXT2}[/spoiler]\t<details><summary>{TEXT1}</summary>{TEXT2}</details>\n"
      "[note={SIMPLETEXT}]{TEXT}[/note]\t<span title=\"{SIMPLETEXT}\">{TEXT}</span>\n"
      "[wiki]{IDENTIFIER}[/wiki]\t<a href=\"https://wiki.example/{IDENTIFIER}\">{IDENTIFIER}</a>\n"
      "[wiki={IDENTIFIER}]{TEXT}[/wiki]\t<a href=\"https://wiki.example/{IDENTIFIER}\">{TEXT}</a>\n"
      "[br]\t<br>\n";
  struct Case {
    std::string Base;
    std::string Line;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {"forum", "[spoiler=T][b]x[/b][/spoiler]",
       "<p></p>\r\n<details><summary>T</summary><strong>x</strong></details>\r\n"},
      {"forum", "[note=a b]x[i]y[/i][/note] [NOTE=a<b]z[/note]",
       "<p><span title=\"a b\">x<em>y</em></span> [NOTE=a&lt;b]z[/note]\r\n</p>\r\n"},
      {"forum", "[wiki]Main_Page[/wiki] [wiki=Help]help[/wiki] [wiki]a b[/wiki]",
       "<p><a href=\"https://wiki.example/Main_Page\">Main_Page</a> <a "
       "href=\"https://wiki.example/Help\">help</a> [wiki]a b[/wiki]\r\n</p>\r\n"},
      {"forum", "a[br]b[/br]", "<p>a<br>b[/br]\r\n</p>\r\n"},
      // The spoiler without a title is no longer the built-in one's form.
      {"forum", "[spoiler]x[/spoiler]", "<p>[spoiler]x[/spoiler]\r\n</p>\r\n"},
      {"classic", "[b]a[/b][br][note=n]c[/note]",
       "<p><b>a</b><br><span title=\"n\">c</span>\r\n</p>\r\n"},
      // A link never stands inside another, whichever writes which: the
      // inner tag stays text.
      {"forum", "[wiki=A]a [url=http://b.invalid/]b[/url] [email]c@d.invalid[/email][/wiki]",
       "<p><a href=\"https://wiki.example/A\">a [url=http://b.invalid/]b[/url] "
       "[email]c@d.invalid[/email]</a>\r\n</p>\r\n"},
      {"forum", "[url=http://b.invalid/]a [wiki]B[/wiki] [wiki=C]c[/wiki][/url]",
       "<p><a href=\"http://b.invalid/\">a [wiki]B[/wiki] [wiki=C]c[/wiki]</a>\r\n</p>\r\n"},
      {"forum", "[wiki=A]a [wiki=B]b[/wiki][/wiki]",
       "<p><a href=\"https://wiki.example/A\">a [wiki=B]b</a>[/wiki]\r\n</p>\r\n"},
      {"classic", "[wiki=A]a [url=http://b.invalid/]b[/url] [url]http://c.invalid/[/url][/wiki]",
       "<p><a href=\"https://wiki.example/A\">a [url=http://b.invalid/]b[/url] "
       "[url]http://c.invalid/[/url]</a>\r\n</p>\r\n"},
      // A link whose opening is too long to keep is still a link.
      {"forum", "[wiki=" + std::string(300, 'W') + "]a [url=http://b.invalid/]b[/url][/wiki]",
       "<p><a href=\"https://wiki.example/" + std::string(300, 'W') +
           "\">a [url=http://b.invalid/]b[/url]</a>\r\n</p>\r\n"},
      {"classic", "[url=http://b.invalid/]a [wiki]B[/wiki][/url]",
       "<p><a href=\"http://b.invalid/\">a [wiki]B[/wiki]</a>\r\n\r\n</p>\r\n"},
  };
  for (const Case& each : cases) {
    DialectError error;
    const auto dialect = DialectWithTags(BuiltInDialect(each.Base), definitions, error);
    ASSERT_NE(dialect, nullptr) << error.Line << ": " << error.Reason;
    EXPECT_TRUE(DialectHasTag(*dialect, "WIKI"));
    testing::ConversionHarness harness(false, 64, MarkupKind::Safe);
    std::string unknown;
    ASSERT_TRUE(harness.Host().ChooseDialect({dialect}, unknown));
    std::string written = harness.Convert({each.Line});
    harness.Host().Finish(true);
    EXPECT_EQ(written + harness.Convert({}), each.Expected) << each.Base << ": " << each.Line;
  }
}

// On the classic dialect, a tags file's tags and the classic ones it does
// not override convert side by side, with and without a list of allowed
// tags: a classic tag is read as the classic dialect reads it (no unique
// id), an overridden one only as the file defines it.
TEST(DialectTags, ATagsFileOnTheClassicDialect) {
  DialectError error;
  const auto dialect = DialectWithTags(BuiltInDialect("classic"),
                                       "[i]{TEXT}[/i]\t<i class=\"c\">{TEXT}</i>\n"
                                       "[note]{TEXT}[/note]\t<small>{TEXT}</small>\n",
                                       error);
  ASSERT_NE(dialect, nullptr) << error.Line << ": " << error.Reason;
  const std::string line = "[b]a[/b] [I]x[/i] [note]n[/note] [u]z[/u] [b:1a2b3c4d]y[/b:1a2b3c4d]";
  struct Case {
    std::vector<std::string> Allowed;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {{},
       "<p><b>a</b> <i class=\"c\">x</i> <small>n</small> <u>z</u> "
       "[b:1a2b3c4d]y[/b:1a2b3c4d]\r\n</p>\r\n"},
      {{"B", "note"},
       "<p><b>a</b> [I]x[/i] <small>n</small> [u]z[/u] [b:1a2b3c4d]y[/b:1a2b3c4d]\r\n</p>\r\n"},
      {{"i", "u"},
       "<p>[b]a[/b] <i class=\"c\">x</i> [note]n[/note] <u>z</u> "
       "[b:1a2b3c4d]y[/b:1a2b3c4d]\r\n</p>\r\n"},
  };
  for (const Case& each : cases) {
    testing::ConversionHarness harness(false, 64, MarkupKind::Safe);
    std::string unknown;
    ASSERT_TRUE(harness.Host().ChooseDialect({dialect, each.Allowed}, unknown)) << unknown;
    std::string written = harness.Convert({line});
    harness.Host().Finish(true);
    EXPECT_EQ(written + harness.Convert({}), each.Expected) << each.Allowed.size();
  }
}

TEST(DialectTags, ARefusedTagsFileNamesItsLine) {
  DialectError error;
  EXPECT_EQ(DialectWithTags(BuiltInDialect("forum"),
                            "[br]\t<br>\n\n[x]{TEXT}[/x]\t<b onclick=\"y\">{TEXT}</b>\n", error),
            nullptr);
  EXPECT_EQ(error.Line, 3u);
  EXPECT_FALSE(error.Reason.empty());
}

}  // namespace
}  // namespace zem::converter
