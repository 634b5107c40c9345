// How the option mode plans a run from its command line: which page each
// article gets, its title, and the runs refused before anything is read.
#include "app/article_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/support/memory_file_system.h"

namespace zem::app {
namespace {

using testing::MemoryFileSystem;

// Runs the real command line parser on each row's arguments, passes the settings to PlanArticles
// over a file system in memory, and compares the resulting Plan with the row. PlanFor does this
// for both kinds of table: rows whose plan must succeed go through ExpectPlans, and rows refused
// as a whole are checked for their error and an empty article list. Planned reduces the plan's
// articles to PlannedArticle values, which can be compared and printed. A page clash is not a
// refused run: it marks one article and leaves the plan's error empty.
struct PlannedArticle {
  std::string Name;
  std::string Page;
  std::string Title;
  bool Untitled = false;
  std::string Refusal;
  // Compares all five fields, so an unexpected refusal or untitled mark fails a row even when the
  // page and title are right.
  friend bool operator==(const PlannedArticle&, const PlannedArticle&) = default;
};

// Lets GoogleTest print readable articles when two lists differ. It is found by argument-dependent
// lookup, so it has to stay in the namespace of PlannedArticle.
std::ostream& operator<<(std::ostream& out, const PlannedArticle& article) {
  return out << "{" << article.Name << " -> " << article.Page << ", title '" << article.Title << "'"
             << (article.Untitled ? ", untitled" : "") << ", refusal '" << article.Refusal << "'}";
}

// An article's expected plan.
PlannedArticle To(std::string name, std::string page, std::string title, bool untitled = false,
                  std::string refusal = "") {
  return {std::move(name), std::move(page), std::move(title), untitled, std::move(refusal)};
}

// Folders and Files are the state of the disk before planning. Expected lists the articles in
// command line order, and IntoFolder tells whether the pages go to a folder given by -o; it is
// false for pages placed beside their articles.
struct PlanCase {
  const char* What;
  std::vector<std::string> Arguments;
  std::vector<std::string> Folders;  // folders that exist before the run
  std::vector<std::string> Files;    // files that exist before the run
  std::vector<PlannedArticle> Expected;
  bool IntoFolder;
};

// Has the same first four fields as PlanCase, which is what lets PlanFor take either type.
struct RefusedCase {
  const char* What;
  std::vector<std::string> Arguments;
  std::vector<std::string> Folders;
  std::vector<std::string> Files;
  std::string Error;
};

// Reads the What, Arguments, Folders and Files of a row and nothing else, so a new kind of table
// needs just these names.
template <typename Case>
Plan PlanFor(const Case& row) {
  MemoryFileSystem files;
  for (const std::string& folder : row.Folders) files.PutDirectory(folder);
  // The text is a filler: the rows depend on which names exist, not on what the files hold.
  for (const std::string& file : row.Files) files.Put(file, "text");
  const ParsedCommandLine parsed = ParseCommandLine(row.Arguments);
  // Every row must get past the parser, so that an error in a refused row is known to come from
  // PlanArticles. The check does not stop the test; planning goes on with whatever settings were
  // parsed.
  EXPECT_EQ(parsed.Error, "") << row.What;
  return PlanArticles(parsed.Settings, files);
}

// Keeps the plan's order, because the comparison with the expected list depends on it.
std::vector<PlannedArticle> Planned(const Plan& plan) {
  std::vector<PlannedArticle> planned;
  for (const Article& article : plan.Articles)
    planned.push_back(
        {article.Name, article.Page, article.Title, article.Untitled, article.Refusal});
  return planned;
}

// Taking the array by reference deduces its length, so rows can be added without a count to keep
// in step.
template <std::size_t Count>
void ExpectPlans(const PlanCase (&cases)[Count]) {
  for (const PlanCase& row : cases) {
    const Plan plan = PlanFor(row);
    EXPECT_EQ(plan.Error, "") << row.What;
    EXPECT_EQ(plan.IntoFolder, row.IntoFolder) << row.What;
    EXPECT_EQ(Planned(plan), row.Expected) << row.What;
  }
}

TEST(ArticlePlan, PagesAndTitles) {
  // What -o means depends on the disk as well as on its spelling. With one article, "pages" is a
  // folder because the row creates it first, while "page.html" is a file to replace. With two
  // articles, a missing "out" is taken as a folder, giving out/a.html and out/b.html.
  const PlanCase cases[] = {
      {"one article: its page to the standard output, its title from its name",
       {"notes/post.txt"},
       {},
       {},
       {To("notes/post.txt", "-", "post")},
       false},
      {"the standard input: no title unless --title gives one",
       {"-"},
       {},
       {},
       {To("-", "-", "", true)},
       false},
      {"--title names the standard input's page",
       {"--title=Notes", "-"},
       {},
       {},
       {To("-", "-", "Notes")},
       false},
      {"--title is every article's title",
       {"--title", "T", "a.txt"},
       {},
       {},
       {To("a.txt", "-", "T")},
       false},
      {"-o with one article names its page",
       {"-o", "out/page.html", "notes/post.txt"},
       {},
       {},
       {To("notes/post.txt", "out/page.html", "post")},
       false},
      {"-o naming an existing file with one article replaces it",
       {"-o", "page.html", "a.txt"},
       {},
       {"page.html"},
       {To("a.txt", "page.html", "a")},
       false},
      {"-o ending with a separator is a folder, for one article too",
       {"-o", "pages/", "notes/post.txt"},
       {},
       {},
       {To("notes/post.txt", "pages/post.html", "post")},
       true},
      {"-o naming an existing folder is a folder",
       {"-o", "pages", "notes/post.txt"},
       {"pages"},
       {},
       {To("notes/post.txt", "pages/post.html", "post")},
       true},
      {"several articles without -o: each page beside its article",
       {"notes/a.txt", "b.md", "c"},
       {},
       {},
       {To("notes/a.txt", "notes/a.html", "a"), To("b.md", "b.html", "b"), To("c", "c.html", "c")},
       false},
      {"several articles: -o is a folder, made later if missing",
       {"-o", "out", "a.txt", "b.txt"},
       {},
       {},
       {To("a.txt", "out/a.html", "a"), To("b.txt", "out/b.html", "b")},
       true},
      {"the last extension goes; a leading dot is no extension",
       {"a.b.txt", ".profile", "dir.d/plain"},
       {},
       {},
       {To("a.b.txt", "a.b.html", "a.b"), To(".profile", ".profile.html", ".profile"),
        To("dir.d/plain", "dir.d/plain.html", "plain")},
       false},
      {"in the safe mode the title is the name's bytes (the converter escapes them)",
       {"<a>&\".txt"},
       {},
       {},
       {To("<a>&\".txt", "-", "<a>&\"")},
       false},
      {"with --unsafe a title from a name is made page text",
       {"--unsafe", "<a>&\".txt"},
       {},
       {},
       {To("<a>&\".txt", "-", "&lt;a&gt;&amp;&quot;")},
       false},
      {"with --unsafe a typed --title stays as typed",
       {"--unsafe", "--title=<b>", "a.txt"},
       {},
       {},
       {To("a.txt", "-", "<b>")},
       false},
  };
  ExpectPlans(cases);
}

TEST(ArticlePlan, ClashingPagesAreRefusedAfterTheFirst) {
  // Starts with a space because the page's name goes before it: "its page a.html" and this text
  // make the whole refusal.
  const std::string earlier = " is the page of an earlier article";
  // A refused article stays in the plan with its page and title filled in, and the ones after it
  // are planned as usual: y/post.txt is refused for out/post.html, then z/other.txt still gets
  // out/other.html.
  const PlanCase cases[] = {
      {"one name in two folders shares a page in the output folder",
       {"-o", "out", "x/post.txt", "y/post.txt", "z/other.txt"},
       {},
       {},
       {To("x/post.txt", "out/post.html", "post"),
        To("y/post.txt", "out/post.html", "post", false, "its page out/post.html" + earlier),
        To("z/other.txt", "out/other.html", "other")},
       true},
      {"one article named twice",
       {"a.txt", "a.txt"},
       {},
       {},
       {To("a.txt", "a.html", "a"), To("a.txt", "a.html", "a", false, "its page a.html" + earlier)},
       false},
      {"two extensions of one name",
       {"post.txt", "post.md"},
       {},
       {},
       {To("post.txt", "post.html", "post"),
        To("post.md", "post.html", "post", false, "its page post.html" + earlier)},
       false},
  };
  ExpectPlans(cases);
}

TEST(ArticlePlan, RunsRefusedBeforeTheyBegin) {
  // The same "-o pages" is refused here for the standard input, which has no name to build a page
  // name from, though a named article may use it. In the last row page.html has to exist as a
  // file, since a missing name would be taken as a folder.
  const RefusedCase cases[] = {
      {"the standard input into a folder",
       {"-o", "pages/", "-"},
       {},
       {},
       "-o pages/ is a folder; the page of the standard input needs a file name"},
      {"the standard input into an existing folder",
       {"-o", "pages", "-"},
       {"pages"},
       {},
       "-o pages is a folder; the page of the standard input needs a file name"},
      {"the standard input beside other articles",
       {"a.txt", "-"},
       {},
       {},
       "the standard input (-) can only be the one article of a run"},
      {"several articles to the standard output",
       {"-o", "-", "a.txt", "b.txt"},
       {},
       {},
       "several articles need a folder for their pages, not the standard output"},
      {"several articles into a file",
       {"-o", "page.html", "a.txt", "b.txt"},
       {},
       {"page.html"},
       "-o page.html is a file; several articles need a folder"},
  };
  for (const RefusedCase& row : cases) {
    const Plan plan = PlanFor(row);
    EXPECT_EQ(plan.Error, row.Error) << row.What;
    // An error must come with no articles at all, so a caller that went through the list would
    // convert nothing.
    EXPECT_TRUE(plan.Articles.empty()) << row.What;
  }
}

}  // namespace
}  // namespace zem::app
