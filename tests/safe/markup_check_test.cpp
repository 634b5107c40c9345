// The markup checker of the fuzz targets (tests/support/markup_check.h):
// each rule caught on markup that breaks it, clean markup passed, and no
// violation in the safe mode's output for any article of the case files.
#include "tests/support/markup_check.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/case_file.h"
#include "zem/zem.h"

namespace zem::testing {
namespace {

TEST(MarkupCheck, PassesWhatTheConverterWrites) {
  // Holds near misses of the refused forms too. In "&amp;#106;avascript:x" a browser decodes the
  // reference once and is left with the text "&#106;avascript:x", which has no scheme. In "#x:y"
  // and "a/b:c" the colon comes after a # or a slash, so it ends no scheme either.
  constexpr std::string_view kClean[] = {
      "<p><b>a</b> &amp; &lt; &#60; &#x3c; &copy;<br />\r\n</p>\r\n",
      "<a href=\"http://a.invalid/?a=1&amp;b=2\">x</a>",
      "<a href=\"mailto:a@b\">x</a><a href=\" \t"
      "FTP://a\">y</a><a href=\"#x:y\">z</a><a href=\"\xEF\xBF\xBDjavascript:x\">r</a>",
      "<p>a</p>\r\n<blockquote>\r\n<p><b>b</b></p></blockquote><br />\r\n<p><b>c</b></p>",
      "<table><tbody>\r\n<tr>\r\n<td><ul>\r\n<li><pre>\r\nx</pre></li>\r\n</ul></td>\r\n"
      "</tr>\r\n</tbody></table>",
      "<b><b><b>x</b></b></b><font><font style=\"font-size:  72px;\"><font>y</font></font></font>",
      "<img src=\"emoticons/angry.gif\" alt=\"&gt;:(\" /><img src=\"a/b:c\" /><hr />",
      "<a href=\"https://e.invalid/\" rel=\"nofollow ugc noopener\" target=\"_blank\">x</a>",
      "<link rel=\"stylesheet\" href=\"https://cdn.invalid/zem/zem.css\" type=\"text/css\" />",
      "<font style=\"font-size:  1.5em;\">a</font><font style=\"color:  #abcd;\">b</font>"
      "<font style=\"font-family:  Arial, 'Sans';\">c</font><font>d</font>",
      "<div class=\"left\"><span class=\"comment\">'</span></div>",
      "<a href=\"&amp;#106;avascript:x\">a</a>",
  };
  for (const std::string_view markup : kClean) {
    // An empty string means that no rule was broken; otherwise the text tells of the first one.
    EXPECT_EQ(FirstMarkupViolation(markup), "") << markup;
  }
}

// Rows pair with the clean list to mark where a limit lies: three nested <b> pass there and a
// fourth fails here; a font-size of 72px passes and 100000px fails.
TEST(MarkupCheck, CatchesEachBrokenRule) {
  const struct {
    // Several addresses rely on how browsers read them: leading blanks and a tab inside a scheme
    // are dropped, a backslash counts as a slash, and &#106; is a j. The rows that are not UTF-8
    // hold a lead byte without its follower, an encoded surrogate (ED A0 80) and an overlong slash
    // (C0 AF).
    std::string_view Markup;
    // Part of the expected message, not all of it, so a row can name just the rule and the tag.
    // "not allowed" alone does not tell which value was refused.
    std::string_view Violation;
  } kBroken[] = {
      {"<script>x</script>", "begins no allowed tag"},
      {"<b onclick=\"x\">a</b>", "attribute onclick not allowed"},
      {"<a href=\"java\tscript:x\">a</a>", "not allowed"},
      {"<a href=\" \t JavaScript:x\">a</a>", "not allowed"},
      {"<a href=\"&#106;avascript:x\">a</a>", "a reference kept"},
      {"<img src=\"data:text/html,x\" />", "not allowed"},
      {"<a title=\"x\">a</a>", "attribute title not allowed"},
      {"<a href=x>a</a>", "without a quoted value"},
      {"<font style=\"color: red\">a</font>", "not allowed"},
      {"<font style=\"font-size:  1x;\">a</font>", "not allowed"},
      {"<font style=\"color:  red;x:y;\">a</font>", "not allowed"},
      {"<div class=\"x\"></div>", "not allowed"},
      {"<b><i>a</b></i>", "</b> out of turn"},
      {"</b>", "</b> out of turn"},
      {"<p><b>a", "left open: <b>"},
      {"<p>a < b</p>", "begins no allowed tag"},
      {"<p>a > b</p>", "outside a tag"},
      {"<p>a & b</p>", "begins no reference"},
      {"<p>&lt</p>", "begins no reference"},
      {"<!-- x -->", "begins no allowed tag"},
      {"<p />", "holds something"},
      {"<a href=\"x\"", "malformed tag"},
      {"<p>a\x1b$Bb</p>", "control byte"},
      {"<p>\x7f</p>", "control byte"},
      {"<img src=\"\x18http:x\" />", "control byte"},
      {"<p>\xC3</p>", "not UTF-8"},
      {"<p>\xED\xA0\x80</p>", "not UTF-8"},
      {"<p>\xC0\xAF</p>", "not UTF-8"},
      {"<a href=\"//e.invalid/\">a</a>", "not allowed"},
      {"<a href=\"\\\\e.invalid\\x\">a</a>", "not allowed"},
      {"<a href=\" /\t\\e.invalid\">a</a>", "not allowed"},
      {"<font style=\"font-size:  100000px;\">a</font>", "not allowed"},
      {"<font style=\"font-size:  401%;\">a</font>", "not allowed"},
      {"<p><blockquote></blockquote></p>", "block <blockquote> inside <p>"},
      {"<b><div class=\"left\"></div></b>", "block <div> inside <b>"},
      {"<p><hr /></p>", "block <hr> inside <p>"},
      {"<li>x</li>", "<li> outside its parent"},
      {"<ul>x</ul>", "text directly inside <ul>"},
      {"<ul><b>x</b></ul>", "<b> directly inside <ul>"},
      {"<table><tr></tr></table>", "<tr> directly inside <table>"},
      {"<table><tbody>x</tbody></table>", "text directly inside <tbody>"},
      {"<table><tbody><tr><br /></tr></tbody></table>", "<br> directly inside <tr>"},
      {"<td>x</td>", "<td> outside its parent"},
      {"<table><tbody><tr><td><table><tbody></tbody></table><tr>", "<tr> outside its parent"},
      {"<a href=\"x\"><a href=\"y\">", "<a> inside <a>"},
      {"<b><b><b><b>", "a fourth <b> open"},
      {"<font><font><font><font>", "a fourth <font> open"},
  };
  for (const auto& row : kBroken) {
    // An empty result fails as well, since no fragment can be found in it. The second call, for
    // the message, runs only when the check has failed.
    EXPECT_NE(FirstMarkupViolation(row.Markup).find(row.Violation), std::string::npos)
        << row.Markup << " gave: " << FirstMarkupViolation(row.Markup);
  }
}

// The same checker with the Dialect vocabulary: <strong>, <details> and <span style> become
// allowed, and <font> is refused. Style values are written differently too: "color: #abc" here,
// with one space and no semicolon, against "color:  #abcd;" with two spaces and a semicolon in the
// classic markup.
TEST(MarkupCheck, HoldsTheOtherDialectsToTheirOwnElements) {
  constexpr std::string_view kClean[] = {
      "<p><strong><em>a</em></strong><span style=\"color: #abc\">b</span>"
      "<span style=\"font-size: xx-large\">c</span></p>",
      "<blockquote><div class=\"quote-source\"><cite>A wrote on <time "
      "datetime=\"2017-07-14T02:40Z\">x</time>:</cite></div>q</blockquote>",
      "<details class=\"spoiler\"><summary>t</summary><p>x</p></details>"
      "<pre><code class=\"language-php\">x</code></pre><ol type=\"a\"><li>i</li></ol>",
      "<p><span title=\"&#39;&quot;\">a</span><img src=\"x\" alt=\"\"></p>",
  };
  for (const std::string_view markup : kClean) {
    EXPECT_EQ(FirstMarkupViolation(markup, MarkupVocabulary::Dialect), "") << markup;
  }
  // The nesting rules and the limit of three carry over to the new elements: <details> may not
  // stand in <p>, nor a fourth <strong> be opened. A second declaration after an allowed colour is
  // still refused.
  const struct {
    std::string_view Markup;
    std::string_view Violation;
  } kBroken[] = {
      {"<font>a</font>", "begins no allowed tag"},
      {"<span style=\"color: red; x: y\">a</span>", "not allowed"},
      {"<span style=\"font-size: 99em\">a</span>", "not allowed"},
      {"<q cite=\"javascript:x\">a</q>", "not allowed"},
      {"<details class=\"x\">a</details>", "not allowed"},
      {"<h3><h2>a</h2></h3>", "block <h2> inside <h3>"},
      {"<p><details>a</details></p>", "block <details> inside <p>"},
      {"<summary><div>a</div></summary>", "block <div> inside <summary>"},
      {"<strong><strong><strong><strong>", "a fourth <strong> open"},
  };
  for (const auto& row : kBroken) {
    const std::string violation = FirstMarkupViolation(row.Markup, MarkupVocabulary::Dialect);
    EXPECT_NE(violation.find(row.Violation), std::string::npos)
        << row.Markup << " gave: " << violation;
  }
  // The classic dialect's vocabulary does not grow with the other one.
  EXPECT_NE(FirstMarkupViolation("<strong>a</strong>"), "");
}

// Converts one article and returns the output as a string of its own. A null dialect leaves the
// converter with its classic tags; the raw HTML setting stays as zem_options_init leaves it.
std::string Converted(std::string_view article, bool page, bool emoticons,
                      const zem_dialect* dialect = nullptr) {
  zem_options options;
  // Has to run before the fields are set, as it fills in the defaults for those not named below.
  zem_options_init(&options);
  options.dialect = dialect;
  options.output = page ? ZEM_OUTPUT_PAGE : ZEM_OUTPUT_FRAGMENT;
  options.emoticons = emoticons ? 1 : 0;
  // Five bytes, four of them special in HTML. A title put into a page without escaping would show
  // up as a violation in the tests below.
  options.title = "T<&>\"";
  options.title_length = 5;
  char* bytes = nullptr;
  std::size_t length = 0;
  // EXPECT, because ASSERT returns without a value and does not compile in a function that returns
  // a string.
  EXPECT_EQ(zem_convert(article.data(), article.size(), &options, &bytes, &length), ZEM_OK);
  // Copied by length, before zem_free releases the buffer that the converter handed over.
  std::string result(bytes, length);
  zem_free(bytes);
  return result;
}

TEST(MarkupCheck, FindsNothingInTheSafeModeOfEveryCaseArticle) {
  // The case files' articles, whatever mode their case is written for:
  // raw HTML, stray closers, unclosed blocks, NUL and Ctrl-Z among them.
  std::size_t checked = 0;
  // ZEM_CASES_DIR comes from the build. Each article is converted four times, as page and
  // fragment, with and without emoticons, because each form writes markup the others lack.
  for (const ConversionCase& row : ReadCaseFiles(ZEM_CASES_DIR)) {
    for (const bool page : {true, false}) {
      for (const bool emoticons : {true, false}) {
        EXPECT_EQ(FirstMarkupViolation(Converted(row.Article, page, emoticons)), "")
            << row.File << ":" << row.Line << " " << row.Name;
        ++checked;
      }
    }
  }
  // Without this the test would pass on an empty or wrong folder. At four runs for each article
  // the bound needs at least 101 articles: 404 runs pass, 400 do not.
  EXPECT_GT(checked, 400U);
}

TEST(MarkupCheck, FindsNothingInTheForumDialectOfEveryCaseArticle) {
  // Every case article again, read in the forum dialect: the classic tags
  // it shares, the forum cases' own, and the rest left as text.
  zem_dialect* forum = nullptr;
  // A failure must stop the test here: with forum still null, Converted would use the classic
  // dialect and its output would be held to the wrong vocabulary.
  ASSERT_EQ(zem_dialect_new("forum", 5, nullptr, 0, &forum, nullptr, nullptr), ZEM_OK);
  std::size_t checked = 0;
  for (const ConversionCase& row : ReadCaseFiles(ZEM_CASES_DIR)) {
    for (const bool page : {true, false}) {
      for (const bool emoticons : {true, false}) {
        // The vocabulary has to match the dialect of the conversion, since each refuses elements
        // that the other allows, such as <font> and <strong>.
        EXPECT_EQ(FirstMarkupViolation(Converted(row.Article, page, emoticons, forum),
                                       MarkupVocabulary::Dialect),
                  "")
            << row.File << ":" << row.Line << " " << row.Name;
        ++checked;
      }
    }
  }
  // Only after the last conversion, as each one is given this pointer. The loop uses EXPECT, so a
  // violation does not skip the release.
  zem_dialect_free(forum);
  EXPECT_GT(checked, 400U);
}

}  // namespace
}  // namespace zem::testing
