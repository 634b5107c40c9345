// Converting one article of the option mode on a file system in memory:
// the page holds the library's bytes, and every failure is reported with the
// reason the file system gave for it.
#include "app/article_converter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/memory_file_system.h"
#include "zem/zem.hpp"

namespace zem::app {
namespace {

using testing::MemoryFileSystem;

// Each test fills a MemoryFileSystem, gives it with a RunSettings to an ArticleConverter, converts
// one Article and checks both the Outcome and the bytes the files hold afterwards. The success
// test compares the page with what zem::Convert returns for the same text and options. The failure
// table builds a new file system and converter for each row, so no row sees files or faults left
// by another. The remaining tests cover the Starved flag and a page whose name belongs to another
// article.
constexpr std::string_view kArticle = "[b]bold[/b] and :)\nsecond line\n";
// A reason no system gives, so that a message can only show it when it
// came from the file system under test.
constexpr std::string_view kReason = "the test's own reason";

Article ArticleOf(std::string name, std::string page, std::string title = "a") {
  Article article;
  article.Name = std::move(name);
  article.Page = std::move(page);
  article.Title = std::move(title);
  return article;
}

TEST(ArticleConverter, WritesTheLibrarysPage) {
  MemoryFileSystem files;
  files.Put("a.txt", std::string(kArticle));
  RunSettings settings;
  settings.Author = "Ann";
  settings.Emoticons = true;
  // The line that tells the page's size is expected under Verbose; the failure tests leave
  // Messages at its default and still expect their line.
  settings.Messages = Verbosity::Verbose;
  ArticleConverter converter(settings, files);
  const Outcome outcome = converter.Convert(ArticleOf("a.txt", "out/a.html"));

  zem::Options options;
  // Must agree with the settings above and with ArticleOf's default title "a", or the expected
  // bytes differ.
  options.Title = "a";
  options.Author = "Ann";
  options.Emoticons = true;
  const std::string expected = zem::Convert(kArticle, options);
  EXPECT_TRUE(outcome.Succeeded);
  EXPECT_EQ(files.Contents("out/a.html"), expected);
  EXPECT_EQ(outcome.Lines,
            std::vector<std::string>{"zem: out/a.html: " + std::to_string(expected.size()) +
                                     " bytes written"});
}

struct FailureCase {
  const char* What;
  std::function<void(MemoryFileSystem&)> Prepare;
  Article Converted;
  std::string Line;
  // What the page's name holds afterwards (nothing when it names no file).
  std::string PageAfter;
};

TEST(ArticleConverter, FailuresGiveTheFileSystemsReason) {
  const std::string reason(kReason);
  const std::string article(kArticle);
  // Holds `article` by reference, as do the rows that call or copy it, so the string has to
  // outlive the table.
  auto withArticle = [&](MemoryFileSystem& files) { files.Put("a.txt", article); };
  const FailureCase cases[] = {
      {"a missing article", [](MemoryFileSystem&) {}, ArticleOf("missing.txt", "a.html"),
       "zem: missing.txt: cannot read: " + reason, ""},
      {"a read that fails: no page is left",
       [&](MemoryFileSystem& files) {
         withArticle(files);
         // The article exists here, so the failure comes from the read itself, yet the message is
         // the one a missing article gets.
         files.FailReadsAfter("a.txt", 0);
       },
       ArticleOf("a.txt", "a.html"), "zem: a.txt: cannot read: " + reason, ""},
      {"a page that cannot be opened",
       [&](MemoryFileSystem& files) {
         withArticle(files);
         // A folder takes the page's name. The article stays readable, so the message has to name
         // a.html and not a.txt.
         files.PutDirectory("a.html");
       },
       ArticleOf("a.txt", "a.html"), "zem: a.html: cannot write: " + reason, ""},
      {"a write that fails: the old page stays",
       [&](MemoryFileSystem& files) {
         withArticle(files);
         files.Put("a.html", "old page");
         // The old page's eight bytes must survive, so writing over them in place would fail this
         // row.
         files.FailWritesAfter("a.html", 10);
       },
       ArticleOf("a.txt", "a.html"), "zem: a.html: cannot write: " + reason, "old page"},
      {"a page that is its own article", withArticle, ArticleOf("a.txt", "a.txt"),
       "zem: a.txt: the page a.txt is the article itself", article},
      {"a page refused by the plan", withArticle,
       [] {
         Article refused = ArticleOf("a.txt", "a.html");
         // The article exists and its page name is free, which leaves the refusal as the one cause
         // of failure.
         refused.Refusal = "its page a.html is the page of an earlier article";
         return refused;
       }(),
       "zem: a.txt: its page a.html is the page of an earlier article", ""},
  };
  for (const FailureCase& row : cases) {
    MemoryFileSystem files;
    // Sets the text alone; the flag beside it keeps its default, and the loop expects Starved to
    // be false.
    files.Reason.Text = reason;
    row.Prepare(files);
    RunSettings settings;
    ArticleConverter converter(settings, files);
    const Outcome outcome = converter.Convert(row.Converted);
    EXPECT_FALSE(outcome.Succeeded) << row.What;
    EXPECT_FALSE(outcome.Starved) << row.What;
    EXPECT_EQ(outcome.Lines, std::vector<std::string>{row.Line}) << row.What;
    EXPECT_EQ(files.Contents(row.Converted.Page), row.PageAfter) << row.What;
  }
}

TEST(ArticleConverter, AShortageIsWorthAnotherTry) {
  MemoryFileSystem files;
  // The flag set to true beside the text is what Starved must reflect; a missing article is enough
  // to bring the reason out.
  files.Reason = {"Too many open files", true};
  RunSettings settings;
  ArticleConverter converter(settings, files);
  const Outcome outcome = converter.Convert(ArticleOf("missing.txt", "a.html"));
  EXPECT_TRUE(outcome.Starved);
  EXPECT_EQ(outcome.Lines,
            std::vector<std::string>{"zem: missing.txt: cannot read: Too many open files"});
}

TEST(ArticleConverter, APageIsNeverAnotherArticleOfTheRun) {
  MemoryFileSystem files;
  files.Put("a.txt", "first");
  files.Put("b.txt", "second");
  const std::vector<Article> articles = {ArticleOf("a.txt", "b.txt"), ArticleOf("b.txt", "x.html")};
  // Settings keep a pointer to the identities, so these must live until Convert returns.
  ArticleIdentities identities(articles, files);
  RunSettings settings;
  settings.OtherArticles = &identities;
  ArticleConverter converter(settings, files);
  const Outcome outcome = converter.Convert(articles[0]);
  EXPECT_FALSE(outcome.Succeeded);
  EXPECT_EQ(outcome.Lines,
            std::vector<std::string>{"zem: a.txt: the page b.txt is another article of this run"});
  // Had the page been written, the second article's text would be lost before its own conversion.
  EXPECT_EQ(files.Contents("b.txt"), "second");
}

}  // namespace
}  // namespace zem::app
