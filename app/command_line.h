// The command line of the option mode: zem [OPTIONS] [--] [ARTICLE ...].
// Options and articles may come in any order; "--" ends the options, and a
// lone "-" is an article (the standard input).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zem::app {

enum class Verbosity { Quiet = 0, Normal = 1, Verbose = 2 };

// What the command line asks for. Unset optionals are "not given": their
// defaults depend on the articles (see option_mode.h).
struct OptionSettings {
  std::vector<std::string> Articles;  // "-": the standard input
  std::optional<std::string> Output;  // -o; "-": the standard output
  std::optional<std::string> Title;
  std::string Author;
  std::string Copyright;
  bool Emoticons = false;
  bool Fragment = false;
  bool Text = false;  // --text: the article's words as plain text
  // The safe mode is the option mode's default; --unsafe passes the
  // article's own HTML through, as the job file does.
  bool Unsafe = false;
  // --input-escaped: the articles were stored HTML-escaped.
  bool InputEscaped = false;
  // --dialect: the built-in dialect the tags are read in; --allow: the tags
  // allowed, as the dialect spells them (unset: all of them); --tags: a tags
  // file whose definitions add to or override the dialect's.
  std::string Dialect = "classic";
  std::vector<std::string> Allowed;
  std::optional<std::string> TagsFile;
  // --check: the articles are converted into nothing, and only their
  // repairs are reported; -W: the repairs are reported while the pages are
  // written. Either ends the run with a summary line.
  bool CheckOnly = false;
  bool ReportRepairs = false;
  // Where the kit lives, for the pages' stylesheet, icon and emoticons
  // (empty: beside the page).
  std::string Assets;
  // The rel of links to other sites; not given: the mode's default.
  std::optional<std::string> LinkRel;
  std::string LinkTarget;
  std::optional<std::string> RewriteFile;  // --rewrite: the map of address prefixes
  std::optional<std::string> KitDirectory;
  bool ReplaceKitFiles = false;  // --force: kit files that differ are replaced
  unsigned Jobs = 0;             // 0: one per processor
  Verbosity Messages = Verbosity::Normal;
  bool HelpWanted = false;
  bool VersionWanted = false;
};

// The largest -j accepted: far more threads than any machine has processors
// only costs memory.
inline constexpr unsigned kMostJobs = 1024;

struct ParsedCommandLine {
  OptionSettings Settings;
  // Not empty for a usage error: what is wrong, as one line without "zem: ".
  std::string Error;
};

// True when the arguments are for the option mode: the first begins with '-'.
// (--help, -h and --version as the whole command line are answered before
// any mode is chosen, so they keep their meaning for every mode.)
bool SelectsOptionMode(const std::vector<std::string>& arguments);

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace zem::app
