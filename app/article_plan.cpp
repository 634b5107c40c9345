#include "app/article_plan.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "app/paths.h"
#include "services/platform/platform.h"

namespace zem::app {

namespace {

// A file name as text of the page. Without the safe mode the converter
// copies the title as it is, which is right for a title the user typed
// (--title) but not for a name that someone else chose.
std::string AsPageText(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (const char byte : name) {
    switch (byte) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      case '"':
        text += "&quot;";
        break;
      default:
        text += byte;
    }
  }
  return text;
}

// -o names a folder when it ends with a separator or is a folder now,
// whatever the number of articles (a pattern that matches one article
// writes into the folder as one that matches many), and always with several
// articles.
bool NamesFolder(const OptionSettings& settings, services::FileSystem& files) {
  if (!settings.Output || *settings.Output == kStandardStream) return false;
  const std::string& output = *settings.Output;
  return settings.Articles.size() > 1 || platform::IsPathSeparator(output.back()) ||
         files.KindOf(output) == services::PathKind::Directory;
}

}  // namespace

Plan PlanArticles(const OptionSettings& settings, services::FileSystem& files) {
  Plan plan;
  if (settings.CheckOnly && settings.Output) {
    plan.Error = "--check writes no page: -o " + *settings.Output + " cannot go with it";
    return plan;
  }
  const std::vector<std::string>& names = settings.Articles;
  const bool several = names.size() > 1;
  plan.IntoFolder = NamesFolder(settings, files);
  if (plan.IntoFolder && names.size() == 1 && names.front() == kStandardStream) {
    plan.Error =
        "-o " + *settings.Output + " is a folder; the page of the standard input needs a file name";
    return plan;
  }
  if (several) {
    if (std::find(names.begin(), names.end(), kStandardStream) != names.end()) {
      plan.Error = "the standard input (-) can only be the one article of a run";
      return plan;
    }
    if (settings.Output == kStandardStream) {
      plan.Error = "several articles need a folder for their pages, not the standard output";
      return plan;
    }
    if (settings.Output && files.KindOf(*settings.Output) == services::PathKind::Other) {
      plan.Error = "-o " + *settings.Output + " is a file; several articles need a folder";
      return plan;
    }
  }
  // Two articles of one name in different folders would share one page in
  // the output folder: the first keeps it, the others are refused. The set
  // holds views of the articles' own page names: with the room for all
  // reserved, the articles never move.
  std::unordered_set<std::string_view> pages;
  if (several) pages.reserve(names.size());
  plan.Articles.reserve(names.size());
  for (const std::string& name : names) {
    Article& article = plan.Articles.emplace_back();
    article.Name = name;
    if (plan.IntoFolder) {
      article.Page = JoinPath(*settings.Output, PageNameFor(BaseName(name), settings.Text));
    } else if (!several) {
      article.Page = settings.Output.value_or(std::string(kStandardStream));
    } else {
      article.Page = PageNameFor(name, settings.Text);
    }
    if (settings.Title) {
      article.Title = *settings.Title;
    } else if (name != kStandardStream) {
      const std::string_view fromName = WithoutExtension(BaseName(name));
      article.Title = settings.Unsafe ? AsPageText(fromName) : std::string(fromName);
    }
    article.Untitled = !settings.Title && name == kStandardStream;
    if (several && !settings.CheckOnly && !pages.insert(article.Page).second)
      article.Refusal = "its page " + article.Page + " is the page of an earlier article";
  }
  return plan;
}

}  // namespace zem::app
