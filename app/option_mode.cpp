#include "app/option_mode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "app/command_line.h"
#include "app/paths.h"
#include "app/site_kit.h"
#include "services/platform/platform.h"
#include "zem/zem.h"
#include "zem/zem.hpp"

namespace zem::app {

namespace {

using services::FileIdentity;

constexpr std::string_view kStandardStream = "-";
constexpr std::string_view kHint = "Try 'zem --help' for more information.";

// Pieces in which an article is read and handed to the converter: large
// enough that a typical forum post is one read, small enough to stay in the
// processor's cache beside the converter's own page buffer.
constexpr std::size_t kReadPieceSize = 64 * 1024;

struct IdentityHash {
  std::size_t operator()(const FileIdentity& identity) const noexcept {
    return std::hash<std::uint64_t>()(identity.Device * 0x9E3779B97F4A7C15ULL ^ identity.Index);
  }
};

// One article of the run and where its page goes.
struct Article {
  std::string Name;  // "-": the standard input
  std::string Page;  // "-": the standard output
  std::string Title;
  // An article from the standard input without --title: its page has no
  // title and no main heading (see UntitledHead).
  bool Untitled = false;
  // Not empty when the page is refused before any conversion (two articles
  // with one page): the failure line.
  std::string Refusal;
};

// What converting one article gave: the lines to report, in order.
struct Outcome {
  bool Succeeded = false;
  // It failed for want of descriptors or memory, which the articles
  // converted beside it may have taken: worth a try on its own.
  bool Starved = false;
  std::vector<std::string> Lines;
};

// Why a system call failed, taken at once, before another call changes it.
struct SystemReason {
  std::string Text;
  bool Shortage = false;
};

SystemReason LastReason() {
  const bool shortage = platform::LastErrorIsShortage();
  return {platform::LastErrorText(), shortage};
}

std::string Shown(std::string_view name, std::string_view standardName) {
  return name == kStandardStream ? std::string(standardName) : std::string(name);
}

// The identities of the articles of a run of several, so that no page
// overwrites another article of the same run. Taken only when a page that
// already exists is about to be replaced: a run into a fresh folder, the
// common case for many articles, never needs them.
class ArticleIdentities {
 public:
  explicit ArticleIdentities(const std::vector<Article>& articles) : articles_(articles) {}

  bool Contains(const FileIdentity& identity) {
    std::call_once(taken_, [this] {
      services::FileSystem& files = platform::CommandLineFileSystem();
      for (const Article& article : articles_) {
        if (const auto found = files.IdentityOf(article.Name)) identities_.insert(*found);
      }
    });
    return identities_.contains(identity);
  }

 private:
  const std::vector<Article>& articles_;
  std::once_flag taken_;
  std::unordered_set<FileIdentity, IdentityHash> identities_;
};

// The settings every article shares, and what the articles check against.
struct RunSettings {
  std::string_view Author;
  std::string_view Copyright;
  bool Emoticons = false;
  bool Fragment = false;
  bool Unsafe = false;
  Verbosity Messages = Verbosity::Normal;
  ArticleIdentities* OtherArticles = nullptr;  // only in a run of several
};

// The head of a page without a title. The converter writes the title and
// the main heading whatever they hold (the job file's page has them, empty
// or not); for an article that has no name and no --title, the option mode
// leaves out just those two lines, so that no empty <title> or <h1> reaches
// the page, and every other line stays where it is. Both come before
// anything taken from the article or the settings (the author line follows
// the heading), so the head is held back only until the heading's line has
// passed: a few hundred bytes of fixed lines.
class UntitledHead {
 public:
  // What is to be written now of the bytes given.
  std::string_view Take(std::string_view bytes) {
    if (passed_) return bytes;
    held_.append(bytes);
    const std::size_t heading = held_.find(kHeadingLine);
    if (heading == std::string::npos && held_.size() < kMostHeld) return {};
    if (heading != std::string::npos) {
      held_.erase(heading, kHeadingLine.size());
      const std::size_t title = held_.rfind(kTitleLine, heading);
      if (title != std::string::npos) held_.erase(title, kTitleLine.size());
    }
    passed_ = true;
    return held_;
  }
  // What is still held back when the page has ended (nothing for a page
  // that has its head).
  std::string_view Rest() {
    if (passed_) return {};
    passed_ = true;
    return held_;
  }

 private:
  static constexpr std::string_view kTitleLine = "<title></title>\r\n";
  static constexpr std::string_view kHeadingLine = "<h1></h1>\r\n";
  // Far more than the head before the heading can hold; past it the bytes
  // go on as they are.
  static constexpr std::size_t kMostHeld = 64 * 1024;
  std::string held_;
  bool passed_ = false;
};

// Hands the page to its file; remembers why a write failed.
struct PageSinkContext {
  services::OutputFile* File = nullptr;
  bool ToStandardOutput = false;
  UntitledHead* Head = nullptr;  // only for a page without a title
  std::size_t Written = 0;
  SystemReason Failure;

  bool Put(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (!File->Write(bytes.data(), bytes.size())) {
      // A pipe whose reader has gone ends the run here, as it ends a console tool.
      if (ToStandardOutput) platform::EndIfReaderIsGone();
      Failure = LastReason();
      return false;
    }
    Written += bytes.size();
    return true;
  }
};

int TakePageBytes(void* context, const char* bytes, size_t length) {
  auto& sink = *static_cast<PageSinkContext*>(context);
  std::string_view piece(bytes, length);
  if (sink.Head != nullptr) piece = sink.Head->Take(piece);
  return sink.Put(piece) ? 0 : 1;
}

// Frees the converter on every way out.
struct ConverterDeleter {
  void operator()(zem_converter* converter) const { zem_converter_free(converter); }
};

// Converts articles, one at a time, with one read buffer of its own.
class ArticleConverter {
 public:
  ArticleConverter(const RunSettings& settings, services::FileSystem& files)
      : settings_(settings), files_(files), buffer_(new char[kReadPieceSize]) {}

  Outcome Convert(const Article& article) {
    Outcome outcome;
    const std::string articleShown = Shown(article.Name, "standard input");
    const std::string pageShown = Shown(article.Page, "standard output");
    auto fail = [&](const std::string& name, std::string_view what) {
      outcome.Lines.push_back("zem: " + name + ": " + std::string(what));
      return std::move(outcome);
    };
    auto failFor = [&](const std::string& name, std::string_view what, const SystemReason& reason) {
      outcome.Starved = reason.Shortage;
      return fail(name, std::string(what) + reason.Text);
    };
    if (!article.Refusal.empty()) return fail(articleShown, article.Refusal);

    const std::unique_ptr<services::InputFile> input = article.Name == kStandardStream
                                                           ? platform::StandardInput()
                                                           : files_.OpenInput(article.Name);
    if (input == nullptr) return failFor(articleShown, "cannot read: ", LastReason());

    const bool regular = input->Size() != services::InputFile::kNoSize;
    const bool toStandardOutput = article.Page == kStandardStream;
    // A page that did not exist is made at once: it can be no article.
    std::unique_ptr<services::OutputFile> output =
        toStandardOutput ? nullptr : files_.CreateNewOutput(article.Page);
    if (output == nullptr) {
      // A page written over its own article, or over another article of the
      // run, would lose that article. Only regular articles count: /dev/null
      // may well be both.
      const std::optional<FileIdentity> pageIdentity =
          toStandardOutput ? platform::StandardOutputIdentity() : files_.IdentityOf(article.Page);
      if (regular && pageIdentity && pageIdentity == input->Identity())
        return fail(articleShown, toStandardOutput
                                      ? "the standard output is the article itself"
                                      : "the page " + pageShown + " is the article itself");
      if (!toStandardOutput && pageIdentity && settings_.OtherArticles != nullptr &&
          settings_.OtherArticles->Contains(*pageIdentity))
        return fail(articleShown, "the page " + pageShown + " is another article of this run");
      output = toStandardOutput ? platform::StandardOutput() : files_.OpenOutput(article.Page);
    }
    if (output == nullptr) return failFor(pageShown, "cannot write: ", LastReason());

    UntitledHead untitledHead;
    PageSinkContext sink;
    sink.File = output.get();
    sink.ToStandardOutput = toStandardOutput;
    if (article.Untitled && !settings_.Fragment) sink.Head = &untitledHead;
    const zem_options options = zem::Options{.Title = article.Title,
                                             .Author = settings_.Author,
                                             .Copyright = settings_.Copyright,
                                             .Emoticons = settings_.Emoticons,
                                             .Fragment = settings_.Fragment,
                                             .Safe = !settings_.Unsafe}
                                    .ToC();
    zem_converter* created = nullptr;
    int status = zem_converter_new(&options, TakePageBytes, &sink, &created);
    const std::unique_ptr<zem_converter, ConverterDeleter> converter(created);

    // A page that was not written whole is dropped without being closed
    // into place: destroying the output file abandons it.
    std::optional<SystemReason> readFailure;
    std::int64_t taken = 0;
    while (status == ZEM_OK) {
      const std::ptrdiff_t got = input->Read(buffer_.get(), kReadPieceSize);
      if (got < 0) {
        readFailure = LastReason();
        break;
      }
      if (got == 0) {
        // A regular file that ended before its size at open, or whose size
        // or time changed meanwhile, was cut short or rewritten while it
        // was read: its page would mix or lose lines.
        if (regular && (taken < input->Size() || input->ChangedSinceOpen())) {
          readFailure = SystemReason{"the article changed while it was read"};
          break;
        }
        status = zem_converter_finish(converter.get());
        if (status == ZEM_OK && !sink.Put(untitledHead.Rest())) status = ZEM_ERROR_SINK;
        break;
      }
      taken += got;
      status = zem_converter_feed(converter.get(), buffer_.get(), static_cast<std::size_t>(got));
    }
    if (readFailure) {
      output->Discard();
      return failFor(articleShown, "cannot read: ", *readFailure);
    }
    if (status != ZEM_OK) output->Discard();
    if (status == ZEM_ERROR_SINK) return failFor(pageShown, "cannot write: ", sink.Failure);
    if (status == ZEM_ERROR_OUT_OF_MEMORY) {
      outcome.Starved = true;
      return fail(articleShown, "cannot convert: a line too long to hold in memory");
    }
    if (status != ZEM_OK)
      return fail(articleShown, "cannot convert: " + std::string(zem_status_text(status)));
    if (!output->Close()) return failFor(pageShown, "cannot write: ", LastReason());

    outcome.Succeeded = true;
    if (settings_.Messages == Verbosity::Verbose)
      outcome.Lines.push_back("zem: " + pageShown + ": " + std::to_string(sink.Written) +
                              " bytes written");
    return outcome;
  }

 private:
  const RunSettings& settings_;
  services::FileSystem& files_;
  std::unique_ptr<char[]> buffer_;
};

// Reports lines on the standard error. At a terminal, control bytes in them
// (from file names) are shown as '?', so that a name cannot drive the
// terminal; to a pipe or a file they stay as they are.
class Reporter {
 public:
  explicit Reporter(Verbosity messages)
      : messages_(messages), masked_(platform::ErrorIsTerminal()) {}

  void Report(std::string line) const {
    if (messages_ == Verbosity::Quiet) return;
    if (masked_) {
      for (char& byte : line) {
        if (static_cast<unsigned char>(byte) < 32 || byte == 127) byte = '?';
      }
    }
    platform::WriteErrorLine(line);
  }

 private:
  Verbosity messages_;
  bool masked_;
};

int UsageError(const std::string& what) {
  platform::WriteErrorLine("zem: " + what);
  platform::WriteErrorLine(kHint);
  return kUsageError;
}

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

// The articles of the run, each with its page and title; or a usage error.
struct Plan {
  std::vector<Article> Articles;
  bool IntoFolder = false;  // -o names the folder that receives the pages
  std::string Error;
};

// -o names a folder when it ends with a separator or is a folder now,
// whatever the number of articles (a pattern that matches one article
// writes into the folder as one that matches many), and always with several
// articles.
bool NamesFolder(const OptionSettings& settings) {
  if (!settings.Output || *settings.Output == kStandardStream) return false;
  const std::string& output = *settings.Output;
  return settings.Articles.size() > 1 || platform::IsPathSeparator(output.back()) ||
         platform::KindOf(output) == platform::PathKind::Directory;
}

Plan PlanArticles(const OptionSettings& settings) {
  Plan plan;
  const std::vector<std::string>& names = settings.Articles;
  const bool several = names.size() > 1;
  plan.IntoFolder = NamesFolder(settings);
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
    if (settings.Output && platform::KindOf(*settings.Output) == platform::PathKind::Other) {
      plan.Error = "-o " + *settings.Output + " is a file; several articles need a folder";
      return plan;
    }
  }
  // Two articles of one name in different folders would share one page in
  // the output folder: the first keeps it, the others are refused.
  std::unordered_set<std::string> pages;
  for (const std::string& name : names) {
    Article article;
    article.Name = name;
    if (plan.IntoFolder) {
      article.Page = JoinPath(*settings.Output, PageNameFor(BaseName(name)));
    } else if (!several) {
      article.Page = settings.Output.value_or(std::string(kStandardStream));
    } else {
      article.Page = PageNameFor(name);
    }
    if (settings.Title) {
      article.Title = *settings.Title;
    } else if (name != kStandardStream) {
      const std::string_view fromName = WithoutExtension(BaseName(name));
      article.Title = settings.Unsafe ? AsPageText(fromName) : std::string(fromName);
    }
    article.Untitled = !settings.Title && name == kStandardStream;
    if (several && !pages.insert(article.Page).second)
      article.Refusal = "its page " + article.Page + " is the page of an earlier article";
    plan.Articles.push_back(std::move(article));
  }
  return plan;
}

// Converts the articles on `workers` threads, each taking the next article
// not yet taken; the outcomes are reported in the articles' order as soon as
// each one and all before it are known. An article that failed for want of
// descriptors or memory is converted once more after all the others, alone,
// so that what a run gives does not depend on how many ran beside it; the
// articles after it are reported once it is known. Gives the number that
// failed.
std::size_t ConvertAll(const std::vector<Article>& articles, unsigned workers,
                       const RunSettings& settings, const Reporter& reporter) {
  services::FileSystem& files = platform::CommandLineFileSystem();
  std::size_t failed = 0;
  auto report = [&](Outcome& outcome) {
    if (!outcome.Succeeded) ++failed;
    for (std::string& line : outcome.Lines) reporter.Report(std::move(line));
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
  // to report, so a run of many costs no wake-up per article.
  std::vector<Outcome> outcomes(articles.size());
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
      outcomes[index] = converter.Convert(articles[index]);
      bool wake = false;
      {
        const std::lock_guard<std::mutex> hold(guard);
        ready[index] = 1;
        bool worthReporting = false;
        for (; done < articles.size() && ready[done] != 0; ++done) {
          worthReporting = worthReporting || !outcomes[done].Lines.empty();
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
      if (outcomes[reported].Starved) {
        starved = true;
        break;
      }
      report(outcomes[reported]);
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (reported == articles.size()) return failed;

  ArticleConverter alone(settings, files);
  for (std::size_t index = reported; index < articles.size(); ++index) {
    if (outcomes[index].Starved) outcomes[index] = alone.Convert(articles[index]);
    report(outcomes[index]);
  }
  return failed;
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

  Plan plan = PlanArticles(settings);
  if (!plan.Error.empty()) return UsageError(plan.Error);

  const Reporter reporter(settings.Messages);
  bool anyFailed = false;
  if (settings.KitDirectory) {
    KitReport kit = WriteKit(*settings.KitDirectory, BuiltInKit(),
                             platform::CommandLineFileSystem(), settings.ReplaceKitFiles);
    for (std::string& failure : kit.Failures) reporter.Report("zem: " + std::move(failure));
    if (settings.Messages == Verbosity::Verbose) {
      for (const KitReport::Written& written : kit.WrittenFiles)
        reporter.Report("zem: " + written.Name + ": " + std::to_string(written.Size) +
                        " bytes written");
    }
    anyFailed = !kit.Failures.empty();
  }
  if (plan.Articles.empty()) return anyFailed ? kSomeArticleFailed : kOptionsSucceeded;

  const bool several = plan.Articles.size() > 1;
  if (plan.IntoFolder && !MakeDirectories(*settings.Output)) {
    reporter.Report("zem: " + *settings.Output +
                    ": cannot make the folder: " + platform::LastErrorText());
    return kSomeArticleFailed;
  }

  RunSettings run;
  run.Author = settings.Author;
  run.Copyright = settings.Copyright;
  run.Emoticons = settings.Emoticons;
  run.Fragment = settings.Fragment;
  run.Unsafe = settings.Unsafe;
  run.Messages = settings.Messages;
  ArticleIdentities otherArticles(plan.Articles);
  if (several) run.OtherArticles = &otherArticles;
  const unsigned workers = settings.Jobs != 0 ? settings.Jobs : platform::ProcessorCount();
  const std::size_t failed = ConvertAll(plan.Articles, workers, run, reporter);
  return anyFailed || failed > 0 ? kSomeArticleFailed : kOptionsSucceeded;
}

}  // namespace zem::app
