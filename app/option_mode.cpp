#include "app/option_mode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "app/article_converter.h"
#include "app/article_plan.h"
#include "app/command_line.h"
#include "app/paths.h"
#include "app/rewrite_map.h"
#include "app/site_kit.h"
#include "services/platform/platform.h"

namespace zem::app {

namespace {

constexpr std::string_view kHint = "Try 'zem --help' for more information.";

// Reports lines on the standard error. At a terminal, control bytes in them
// (from file names) are shown as '?', so that a name cannot drive the
// terminal; to a pipe or a file they stay as they are.
class Reporter {
 public:
  explicit Reporter(Verbosity messages)
      : messages_(messages), masked_(platform::ErrorIsTerminal()) {}

  void Report(std::string line) const {
    if (messages_ == Verbosity::Quiet) return;
    Mask(line);
    platform::WriteErrorLine(line);
  }

  // The lines of one article (up to thousands of repairs) go out a block of
  // lines at a time rather than in one write each; the bytes are the same.
  class Block {
   public:
    explicit Block(const Reporter& reporter) : reporter_(reporter) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { Flush(); }

    void Add(std::string line) {
      if (reporter_.messages_ == Verbosity::Quiet) return;
      reporter_.Mask(line);
      if (open_) text_ += platform::LineEnd();
      text_ += line;
      open_ = true;
      if (text_.size() >= kFlushSize) Flush();
    }

    void Flush() {
      if (!open_) return;
      platform::WriteErrorLine(text_);  // ends the last line
      text_.clear();
      open_ = false;
    }

   private:
    static constexpr std::size_t kFlushSize = 32 * 1024;
    const Reporter& reporter_;
    std::string text_;
    bool open_ = false;  // a line is held (it may be empty)
  };

 private:
  void Mask(std::string& line) const {
    if (!masked_) return;
    for (char& byte : line) {
      if (static_cast<unsigned char>(byte) < 32 || byte == 127) byte = '?';
    }
  }

  Verbosity messages_;
  bool masked_;
};

// A small file read whole (the map of --rewrite); false with the reason.
bool ReadWholeFile(const std::string& name, services::FileSystem& files, std::string& text,
                   std::string& failure) {
  const std::unique_ptr<services::InputFile> input = files.OpenInput(name);
  if (input == nullptr) {
    failure = files.LastFailure().Text;
    return false;
  }
  char piece[16 * 1024];
  for (;;) {
    const std::ptrdiff_t got = input->Read(piece, sizeof piece);
    if (got < 0) {
      failure = files.LastFailure().Text;
      return false;
    }
    if (got == 0) return true;
    text.append(piece, static_cast<std::size_t>(got));
  }
}

int UsageError(const std::string& what) {
  platform::WriteErrorLine("zem: " + what);
  platform::WriteErrorLine(kHint);
  return kUsageError;
}

// What a run's summary line counts.
struct RunTotals {
  std::size_t Succeeded = 0;
  std::size_t Repaired = 0;  // articles with at least one repair
  RepairCounts Repairs;
};

// The summary line of -W and --check: "zem: 3 pages written, 1 article
// with repairs, 2 repairs: 1 stray-closer, 1 not-utf8".
std::string SummaryLine(const RunTotals& totals, bool checkOnly) {
  auto counted = [](std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
  };
  std::string line =
      "zem: " + (checkOnly ? counted(totals.Succeeded, "article checked", "articles checked")
                           : counted(totals.Succeeded, "page written", "pages written"));
  line += ", " + counted(totals.Repaired, "article", "articles") + " with repairs, " +
          counted(totals.Repairs.Total, "repair", "repairs");
  const char* separator = ": ";
  for (std::size_t kind = 0; kind < totals.Repairs.ByKind.size(); ++kind) {
    if (totals.Repairs.ByKind[kind] == 0) continue;
    line += separator + std::to_string(totals.Repairs.ByKind[kind]) + " " +
            std::string(converter::kRepairKindNames[kind]);
    separator = ", ";
  }
  return line;
}

// Converts the articles on `workers` threads, each taking the next article
// not yet taken; the outcomes are reported in the articles' order as soon as
// each one and all before it are known. An article that failed for want of
// descriptors or memory is converted once more after all the others, alone,
// so that what a run gives does not depend on how many ran beside it; the
// articles after it are reported once it is known. Gives the number that
// failed.
std::size_t ConvertAll(const std::vector<Article>& articles, unsigned workers,
                       const RunSettings& settings, services::FileSystem& files,
                       const Reporter& reporter, RunTotals& totals) {
  std::size_t failed = 0;
  auto report = [&](Outcome& outcome) {
    if (!outcome.Succeeded) ++failed;
    if (outcome.Succeeded) ++totals.Succeeded;
    if (outcome.Repairs.Total != 0) ++totals.Repaired;
    totals.Repairs.Add(outcome.Repairs);
    Reporter::Block lines(reporter);
    outcome.ReportLines([&](std::string line) { lines.Add(std::move(line)); });
    outcome = Outcome();
  };
  auto inOrder = [&](std::size_t from) {
    ArticleConverter converter(settings, files);
    for (std::size_t index = from; index < articles.size(); ++index) {
      Outcome outcome = converter.Convert(articles[index]);
      report(outcome);
    }
    return failed;
  };
  // Each worker holds an article and its page open at once.
  constexpr std::size_t kFilesPerWorker = 2;
  std::size_t count = std::min<std::size_t>(workers, articles.size());
  if (count > 1)
    count = std::min(count, platform::FreeDescriptors(count * kFilesPerWorker) / kFilesPerWorker);
  // Several articles are converted on worker threads even with -j 1: the
  // main thread only reports, and takes the signals that end the run.
  if (articles.size() <= 1 || count == 0) return inOrder(0);

  // Each outcome has a slot of its own, written by the worker that converted
  // the article. The lock guards the ready flags and `done`, the count of
  // articles all ready from the first on; the reporting thread is woken only
  // when that run of ready articles comes to one with lines to report, or to
  // the end. An article that succeeds silently (the usual case) has nothing
  // to report, so a run of many costs no wake-up per article, and its slot
  // stays empty: a run of many holds a pointer per article, not an outcome.
  std::vector<std::unique_ptr<Outcome>> outcomes(articles.size());
  auto reportSlot = [&](std::unique_ptr<Outcome>& slot) {
    if (slot == nullptr) {
      ++totals.Succeeded;
      return;
    }
    report(*slot);
    slot.reset();
  };
  std::vector<char> ready(articles.size(), 0);
  std::size_t done = 0;
  std::size_t announced = 0;  // the reporter may report the articles below this
  bool sleeping = false;
  std::mutex guard;
  std::condition_variable readied;
  std::atomic<std::size_t> nextToTake = 0;
  auto work = [&] {
    platform::HoldEndingSignalsInThisThread();
    ArticleConverter converter(settings, files);
    for (;;) {
      const std::size_t index = nextToTake.fetch_add(1, std::memory_order_relaxed);
      if (index >= articles.size()) return;
      Outcome outcome = converter.Convert(articles[index]);
      if (!outcome.Succeeded || outcome.Repairs.Total != 0 || outcome.HasLines())
        outcomes[index] = std::make_unique<Outcome>(std::move(outcome));
      bool wake = false;
      {
        const std::lock_guard<std::mutex> hold(guard);
        ready[index] = 1;
        bool worthReporting = false;
        for (; done < articles.size() && ready[done] != 0; ++done) {
          worthReporting = worthReporting || (outcomes[done] && outcomes[done]->HasLines());
        }
        if (worthReporting || done == articles.size()) {
          wake = sleeping && announced < done;
          announced = done;
        }
      }
      if (wake) readied.notify_one();
    }
  };
  // A system short of threads (a limit on processes) gives fewer than
  // asked: the run goes on with those it gave, or on this thread alone.
  std::vector<std::thread> threads;
  threads.reserve(count);
  try {
    while (threads.size() < count) threads.emplace_back(work);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (threads.empty()) return inOrder(0);

  // An article short of descriptors or memory has lines, so the reporter is
  // woken for it too, and stops there.
  std::size_t reported = 0;
  bool starved = false;
  while (reported < articles.size() && !starved) {
    std::size_t upTo = 0;
    {
      std::unique_lock<std::mutex> hold(guard);
      sleeping = true;
      readied.wait(hold, [&] { return announced > reported; });
      sleeping = false;
      upTo = announced;
    }
    for (; reported < upTo; ++reported) {
      if (outcomes[reported] && outcomes[reported]->Starved) {
        starved = true;
        break;
      }
      reportSlot(outcomes[reported]);
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (reported == articles.size()) return failed;

  ArticleConverter alone(settings, files);
  for (std::size_t index = reported; index < articles.size(); ++index) {
    if (outcomes[index] && outcomes[index]->Starved) {
      Outcome outcome = alone.Convert(articles[index]);
      report(outcome);
    } else {
      reportSlot(outcomes[index]);
    }
  }
  return failed;
}

// The most bytes of a tags file: far more than any site's own tags, and a
// bound on what a wrong name (a disk image) can make the run hold.
constexpr std::int64_t kMostTagsFileBytes = 16 * 1024 * 1024;

// The dialect of the run: the chosen one with the tags of --tags added, and
// the tags allowed. A dialect that is not there, a file that cannot be read
// or has a refused line, and an allowed name the dialect lacks are usage
// errors (the file's with its line): no article is converted with other tags
// than asked.
struct RunDialect {
  zem::Dialect Dialect;
  std::string Allowed;
  std::string Error;
};

// Whether a conversion with the dialect allows the tag: the library says so
// for a list of one.
bool AllowsTag(const zem::Dialect& dialect, const std::string& name) {
  zem::Options options;
  options.Dialect = dialect;
  options.Allow = name;
  options.Fragment = true;
  try {
    zem::Convert({}, options);
    return true;
  } catch (const zem::Error&) {
    return false;
  }
}

RunDialect WithAllowedTags(RunDialect run, const OptionSettings& settings) {
  for (const std::string& name : settings.Allowed) {
    if (!AllowsTag(run.Dialect, name)) {
      run.Error = "--allow: the dialect " + settings.Dialect + " has no tag '" + name + "'";
      return run;
    }
    run.Allowed += (run.Allowed.empty() ? "" : ",") + name;
  }
  return run;
}

RunDialect DialectOf(const OptionSettings& settings, services::FileSystem& files) {
  RunDialect run;
  // The classic dialect without a tags file is the default choice itself.
  if (settings.Dialect != "classic" || settings.TagsFile) {
    try {
      run.Dialect = zem::Dialect(settings.Dialect);
    } catch (const zem::Error& error) {
      run.Error = "--dialect=" + settings.Dialect + ": " + error.what();
      return run;
    }
  }
  if (!settings.TagsFile) return WithAllowedTags(std::move(run), settings);
  const std::string& name = *settings.TagsFile;
  const std::unique_ptr<services::InputFile> input = files.OpenInput(name);
  if (input == nullptr) {
    run.Error = name + ": cannot read: " + files.LastFailure().Text;
    return run;
  }
  std::string text;
  char piece[16 * 1024];
  for (;;) {
    const std::ptrdiff_t got = input->Read(piece, sizeof piece);
    if (got < 0) {
      run.Error = name + ": cannot read: " + files.LastFailure().Text;
      return run;
    }
    if (got == 0) break;
    if (static_cast<std::int64_t>(text.size()) + got > kMostTagsFileBytes) {
      run.Error = name + ": more than " + std::to_string(kMostTagsFileBytes / (1024 * 1024)) +
                  " MiB: no tags file is that long";
      return run;
    }
    text.append(piece, static_cast<std::size_t>(got));
  }
  try {
    run.Dialect = zem::Dialect(settings.Dialect, text);
  } catch (const zem::DialectError& error) {
    run.Error = name + (error.Line() == 0 ? "" : ":" + std::to_string(error.Line())) + ": " +
                error.Reason();
    return run;
  } catch (const zem::Error& error) {
    run.Error = name + ": " + error.what();
    return run;
  }
  return WithAllowedTags(std::move(run), settings);
}

}  // namespace

int RunOptionMode(const std::vector<std::string>& arguments, const InformationTexts& information) {
  ParsedCommandLine parsed = ParseCommandLine(arguments);
  if (!parsed.Error.empty()) return UsageError(parsed.Error);
  OptionSettings& settings = parsed.Settings;
  if (settings.HelpWanted) return information.Print(information.Help);
  if (settings.VersionWanted) return information.Print(information.Version);
  // Without articles the article is the standard input, unless the run only
  // writes the kit.
  if (settings.Articles.empty() && !settings.KitDirectory)
    settings.Articles.emplace_back(kStandardStream);

  services::FileSystem& files = platform::CommandLineFileSystem();
  Plan plan = PlanArticles(settings, files);
  if (!plan.Error.empty()) return UsageError(plan.Error);
  RunDialect dialect = DialectOf(settings, files);
  if (!dialect.Error.empty()) return UsageError(dialect.Error);

  const Reporter reporter(settings.Messages);
  bool anyFailed = false;
  if (settings.KitDirectory) {
    KitReport kit = WriteKit(*settings.KitDirectory, BuiltInKit(), files, settings.ReplaceKitFiles);
    for (std::string& failure : kit.Failures) reporter.Report("zem: " + std::move(failure));
    if (settings.Messages == Verbosity::Verbose) {
      for (const KitReport::Written& written : kit.WrittenFiles)
        reporter.Report("zem: " + written.Name + ": " + std::to_string(written.Size) +
                        " bytes written");
    }
    anyFailed = !kit.Failures.empty();
  }
  if (plan.Articles.empty()) return anyFailed ? kSomeArticleFailed : kOptionsSucceeded;

  // The map is read whole before any page: a map that cannot be read or
  // holds a wrong line converts nothing.
  RewriteMap rewrites;
  if (settings.RewriteFile) {
    std::string text;
    std::string failure;
    if (!ReadWholeFile(*settings.RewriteFile, files, text, failure)) {
      reporter.Report("zem: " + *settings.RewriteFile + ": cannot read: " + failure);
      return kSomeArticleFailed;
    }
    std::string error;
    rewrites = RewriteMap::Parse(text, error);
    if (!error.empty()) return UsageError(*settings.RewriteFile + ":" + error);
  }

  const bool several = plan.Articles.size() > 1;
  if (!settings.CheckOnly && plan.IntoFolder && !MakeDirectories(*settings.Output, files)) {
    reporter.Report("zem: " + *settings.Output +
                    ": cannot make the folder: " + files.LastFailure().Text);
    return kSomeArticleFailed;
  }

  RunSettings run;
  run.Author = settings.Author;
  run.Copyright = settings.Copyright;
  run.Emoticons = settings.Emoticons;
  run.Fragment = settings.Fragment;
  run.Text = settings.Text;
  run.Unsafe = settings.Unsafe;
  run.InputEscaped = settings.InputEscaped;
  run.Dialect = std::move(dialect.Dialect);
  run.Allowed = std::move(dialect.Allowed);
  run.Assets = settings.Assets;
  if (settings.LinkRel) run.LinkRel = *settings.LinkRel;
  run.LinkTarget = settings.LinkTarget;
  if (!rewrites.IsEmpty()) run.Rewrites = &rewrites;
  run.Messages = settings.Messages;
  run.CheckOnly = settings.CheckOnly;
  run.ReportRepairs = settings.CheckOnly || settings.ReportRepairs;
  ArticleIdentities otherArticles(plan.Articles, files);
  if (several) run.OtherArticles = &otherArticles;
  const unsigned workers = settings.Jobs != 0 ? settings.Jobs : platform::ProcessorCount();
  RunTotals totals;
  const std::size_t failed = ConvertAll(plan.Articles, workers, run, files, reporter, totals);
  if (run.ReportRepairs) reporter.Report(SummaryLine(totals, run.CheckOnly));
  if (run.CheckOnly && totals.Repairs.Total != 0) anyFailed = true;
  return anyFailed || failed > 0 ? kSomeArticleFailed : kOptionsSucceeded;
}

}  // namespace zem::app
