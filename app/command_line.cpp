/*
 * Turns the arguments of an option-mode run into settings, or into one error text. A single table
 * of options serves long and short spellings alike: the parser finds the row, settles where the
 * value comes from, and calls the row's applier, which checks the value and stores it. Parsing
 * ends at the first error, so settings that come with an error hold only what was applied before
 * it. Whatever is not an option is gathered as an article name, in the order given. No file is
 * opened here: names are only checked for being empty.
 */
#include "app/command_line.h"

#include <charconv>

namespace zem::app {

namespace {

enum class Takes { Nothing = 0, Value = 1 };

// Applies an option to the settings; gives an error text, or empty.
using Applier = std::string (*)(OptionSettings& settings, std::string_view value);

// One row of the table. The appliers are plain function pointers, which lambdas without captures
// convert to, so the whole table can be constexpr.
struct Option {
  std::string_view LongName;  // without the leading "--"
  char ShortName;             // '\0': none
  // With Takes::Nothing the applier is handed an empty view, which it ignores.
  Takes Needs;
  Applier Apply;
};

// An empty name names no file: it is refused as a usage error, shown as '',
// rather than left to fail later for whatever reason the system gives.
std::string EmptyName(std::string_view given, std::string_view what) {
  // The quotes are added here, so `given` ends with a space: "-o " gives "-o '': the page's name
  // cannot be empty".
  return std::string(given) + "'': " + std::string(what) + " cannot be empty";
}

std::string SetOutput(OptionSettings& settings, std::string_view value) {
  // The planning of the run calls back() on this name to look for a trailing separator, which an
  // empty string does not allow.
  if (value.empty()) return EmptyName("-o ", "the page's name");
  settings.Output = std::string(value);
  return {};
}

std::string SetKit(OptionSettings& settings, std::string_view value) {
  if (value.empty()) return EmptyName("--kit ", "the kit folder's name");
  settings.KitDirectory = std::string(value);
  return {};
}

std::string SetDialect(OptionSettings& settings, std::string_view value) {
  if (value.empty()) return EmptyName("--dialect ", "the dialect's name");
  settings.Dialect = std::string(value);
  return {};
}

// Names separated by commas; whether the dialect has them is asked once the
// dialect is made (--dialect and --tags may come after).
std::string SetAllowed(OptionSettings& settings, std::string_view value) {
  // A repeated --allow replaces the earlier list instead of adding to it.
  settings.Allowed.clear();
  for (std::size_t from = 0;;) {
    const std::size_t comma = value.find(',', from);
    // For the last name `comma` is npos, and substr cuts the huge length down to what is left.
    // "b,i" gives "b" from 0 to 1, then "i" from 2. "b," leaves `from` at the very end, which
    // substr still accepts, and the empty name is refused.
    const std::string_view name = value.substr(from, comma - from);
    if (name.empty()) return "--allow '" + std::string(value) + "': a tag's name cannot be empty";
    settings.Allowed.emplace_back(name);
    if (comma == std::string_view::npos) return {};
    from = comma + 1;
  }
}

std::string SetTags(OptionSettings& settings, std::string_view value) {
  if (value.empty()) return EmptyName("--tags ", "the tags file's name");
  settings.TagsFile = std::string(value);
  return {};
}

std::string SetRewrite(OptionSettings& settings, std::string_view value) {
  if (value.empty()) return EmptyName("--rewrite ", "the map's name");
  settings.RewriteFile = std::string(value);
  return {};
}

std::string SetJobs(OptionSettings& settings, std::string_view value) {
  unsigned jobs = 0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  // from_chars skips no spaces and takes no sign for an unsigned number, and reports a number too
  // big for the type as a failure. The check of `end` refuses trailing text: "4x" parses as 4 but
  // stops before the x.
  if (failure != std::errc() || end != value.data() + value.size() || jobs == 0 || jobs > kMostJobs)
    return "invalid number of jobs '" + std::string(value) + "' (1 to " +
           std::to_string(kMostJobs) + ")";
  settings.Jobs = jobs;
  return {};
}

// One row an option, in the order --help lists them.
// clang-format off
constexpr Option kOptions[] = {
    {"output", 'o', Takes::Value, SetOutput},
    {"title", '\0', Takes::Value,
     [](OptionSettings& s, std::string_view v) { s.Title = std::string(v); return std::string(); }},
    {"author", '\0', Takes::Value,
     [](OptionSettings& s, std::string_view v) { s.Author = std::string(v); return std::string(); }},
    {"copyright", '\0', Takes::Value,
     [](OptionSettings& s, std::string_view v) { s.Copyright = std::string(v); return std::string(); }},
    {"emoticons", '\0', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.Emoticons = true; return std::string(); }},
    {"fragment", '\0', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.Fragment = true; return std::string(); }},
    {"text", '\0', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.Text = true; return std::string(); }},
    {"unsafe", '\0', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.Unsafe = true; return std::string(); }},
    {"input-escaped", '\0', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.InputEscaped = true; return std::string(); }},
    {"dialect", '\0', Takes::Value, SetDialect},
    {"allow", '\0', Takes::Value, SetAllowed},
    {"tags", '\0', Takes::Value, SetTags},
    {"check", '\0', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.CheckOnly = true; return std::string(); }},
    {"warnings", 'W', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.ReportRepairs = true; return std::string(); }},
    {"assets", '\0', Takes::Value,
     [](OptionSettings& s, std::string_view v) { s.Assets = std::string(v); return std::string(); }},
    {"link-rel", '\0', Takes::Value,
     [](OptionSettings& s, std::string_view v) { s.LinkRel = std::string(v); return std::string(); }},
    {"link-target", '\0', Takes::Value,
     [](OptionSettings& s, std::string_view v) { s.LinkTarget = std::string(v); return std::string(); }},
    {"rewrite", '\0', Takes::Value, SetRewrite},
    {"kit", '\0', Takes::Value, SetKit},
    {"force", '\0', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.ReplaceKitFiles = true; return std::string(); }},
    {"jobs", 'j', Takes::Value, SetJobs},
    {"quiet", 'q', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.Messages = Verbosity::Quiet; return std::string(); }},
    {"verbose", 'v', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.Messages = Verbosity::Verbose; return std::string(); }},
    {"help", 'h', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.HelpWanted = true; return std::string(); }},
    {"version", '\0', Takes::Nothing,
     [](OptionSettings& s, std::string_view) { s.VersionWanted = true; return std::string(); }},
};
// clang-format on

const Option* LongOption(std::string_view name) {
  for (const Option& option : kOptions) {
    // Only the full name matches; an abbreviation is an unknown option.
    if (option.LongName == name) return &option;
  }
  return nullptr;
}

const Option* ShortOption(char name) {
  for (const Option& option : kOptions) {
    // Rows without a short name hold '\0', which must not match a zero byte inside an argument.
    if (option.ShortName != '\0' && option.ShortName == name) return &option;
  }
  return nullptr;
}

// Walks the arguments once; each step takes one argument, or two when an
// option's value is the next one.
class Parser {
 public:
  // Keeps a reference: the arguments must outlive the parser.
  explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  ParsedCommandLine Parse() {
    bool optionsEnded = false;
    // The header has no increment because the body moves next_, and an option may move it once
    // more to take its value.
    for (next_ = 0; next_ < arguments_.size() && result_.Error.empty();) {
      const std::string& argument = arguments_[next_++];
      if (argument.empty()) {
        Fail(EmptyName("", "an article's name"));
      } else if (optionsEnded || argument == "-" || argument[0] != '-') {
        result_.Settings.Articles.push_back(argument);
      } else if (argument == "--") {
        // Only the first "--" is swallowed; a second one is taken as an article's name.
        optionsEnded = true;
      } else if (argument[1] == '-') {
        // Reading argument[1] above is fine because a lone "-" has already been taken as an
        // article.
        TakeLong(std::string_view(argument).substr(2));
      } else {
        TakeShorts(std::string_view(argument).substr(1));
      }
    }
    // The result is moved out, so a parser serves for one Parse.
    return std::move(result_);
  }

 private:
  void TakeLong(std::string_view text) {
    // The first '=' splits, so a value may contain others: "--title=a=b" sets the title "a=b".
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const Option* option = LongOption(name);
    if (option == nullptr) return Fail("unknown option '--" + std::string(name) + "'");
    if (option->Needs == Takes::Nothing) {
      if (equals != std::string_view::npos)
        return Fail("option '--" + std::string(name) + "' takes no value");
      return Run(*option, {});
    }
    // "--title=" counts as having a value, the empty one; whether that is acceptable is up to the
    // applier.
    if (equals != std::string_view::npos) return Run(*option, text.substr(equals + 1));
    if (next_ == arguments_.size())
      return Fail("option '--" + std::string(name) + "' needs a value");
    // The next argument is taken whatever it looks like: "--title --text" sets the title to
    // "--text".
    Run(*option, arguments_[next_++]);
  }

  // A cluster such as -qv or -j4 or -o page.html.
  void TakeShorts(std::string_view cluster) {
    for (std::size_t index = 0; index < cluster.size(); ++index) {
      const Option* option = ShortOption(cluster[index]);
      if (option == nullptr)
        return Fail("unknown option '-" + std::string(1, cluster[index]) + "'");
      if (option->Needs == Takes::Nothing) {
        Run(*option, {});
        // Without this stop, the next Run would overwrite the error with its own result.
        if (!result_.Error.empty()) return;
        continue;
      }
      // The rest of the cluster is the value, so an option with a value ends it: "-qj4" runs q,
      // then j with "4". An '=' is not a separator here but part of the value.
      if (index + 1 < cluster.size()) return Run(*option, cluster.substr(index + 1));
      if (next_ == arguments_.size())
        return Fail("option '-" + std::string(1, cluster[index]) + "' needs a value");
      return Run(*option, arguments_[next_++]);
    }
  }

  void Run(const Option& option, std::string_view value) {
    // Assigns even when the applier succeeds, which clears Error; callers must not go on after a
    // failure.
    result_.Error = option.Apply(result_.Settings, value);
  }
  void Fail(std::string error) { result_.Error = std::move(error); }

  const std::vector<std::string>& arguments_;
  std::size_t next_ = 0;
  ParsedCommandLine result_;
};

}  // namespace

// Only the first argument decides, and a lone "-" is enough. An empty list or an empty first
// argument gives false.
bool SelectsOptionMode(const std::vector<std::string>& arguments) {
  return !arguments.empty() && !arguments.front().empty() && arguments.front()[0] == '-';
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  return Parser(arguments).Parse();
}

}  // namespace zem::app
