// The articles of an option-mode run and where each one's page goes: file
// names, folders and titles decided from the command line before anything
// is read or written, so that a usage error stops the run before it begins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "services/file_system.h"

namespace zem::app {

// "-" as an article is the standard input, as a page the standard output.
inline constexpr std::string_view kStandardStream = "-";

// One article of the run and where its page goes.
struct Article {
  std::string Name;  // "-": the standard input
  std::string Page;  // "-": the standard output
  std::string Title;
  // An article from the standard input without --title: its page has no
  // title and no main heading (rather than empty ones: the browser shows
  // the page's address instead).
  bool Untitled = false;
  // Not empty when the page is refused before any conversion (two articles
  // with one page): the failure line.
  std::string Refusal;
};

// The articles of the run, each with its page and title; or a usage error.
struct Plan {
  std::vector<Article> Articles;
  bool IntoFolder = false;  // -o names the folder that receives the pages
  std::string Error;        // a usage error, as one line without "zem: "
};

// Plans the run of `settings`. `files` tells whether -o names a folder or a
// file now; nothing is made or written.
Plan PlanArticles(const OptionSettings& settings, services::FileSystem& files);

}  // namespace zem::app
