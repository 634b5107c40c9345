#include "app/article_converter.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "services/platform/platform.h"
#include "zem/zem.h"
#include "zem/zem.hpp"

namespace zem::app {

namespace {

using services::FailureReason;
using services::FileIdentity;

// Pieces in which an article is read and handed to the converter: large
// enough that a typical forum post is one read, small enough to stay in the
// processor's cache beside the converter's own page buffer.
constexpr std::size_t kReadPieceSize = 64 * 1024;

// Why an operation on the standard input or output failed: those streams
// are the process's own, not files of the file system.
FailureReason StandardStreamFailure() {
  const bool shortage = platform::LastErrorIsShortage();
  return {platform::LastErrorText(), shortage};
}

std::string Shown(std::string_view name, std::string_view standardName) {
  return name == kStandardStream ? std::string(standardName) : std::string(name);
}

// Hands the page to its file; remembers why a write failed.
struct PageSinkContext {
  services::OutputFile* File = nullptr;
  // The file system of the page's file; none for the standard output.
  services::FileSystem* Files = nullptr;
  std::size_t Written = 0;
  FailureReason Failure;

  bool Put(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (!File->Write(bytes.data(), bytes.size())) {
      if (Files != nullptr) {
        Failure = Files->LastFailure();
      } else {
        // A pipe whose reader has gone ends the run here, as it ends a
        // console tool.
        platform::EndIfReaderIsGone();
        Failure = StandardStreamFailure();
      }
      return false;
    }
    Written += bytes.size();
    return true;
  }
};

int TakePageBytes(void* context, const char* bytes, size_t length) {
  auto& sink = *static_cast<PageSinkContext*>(context);
  return sink.Put(std::string_view(bytes, length)) ? 0 : 1;
}

// Check mode: the page goes nowhere.
int DropPageBytes(void*, const char*, size_t) {
  return 0;
}

// The most repairs of one article reported line by line: the lines wait in
// memory until the articles before have been reported, and an article of
// binary bytes would have one for each byte. The rest are counted.
constexpr std::size_t kMostListedRepairs = 10000;

// Frees the converter on every way out.
struct ConverterDeleter {
  void operator()(zem_converter* converter) const { zem_converter_free(converter); }
};

}  // namespace

// Collects an article's repairs for the report lines (see RepairListing).
struct ArticleConverter::RepairLines {
  // The article's name as the lines show it, made with the first repair.
  std::string_view Name;
  Outcome* Into = nullptr;

  // Puts the listed repairs in order, with a count of those not listed.
  void Flush() {
    // Nothing to sort for an article without repairs.
    if (Into->Repairs.Total == 0) return;
    Into->Listed.Sort();
    if (Into->Repairs.Total > Into->Listed.Size())
      Into->Lines.insert(Into->Lines.begin(),
                         "zem: " + Into->ArticleShown + ": " +
                             std::to_string(Into->Repairs.Total - Into->Listed.Size()) +
                             " more repairs not listed");
  }
};

void RepairListing::Add(unsigned long long line, unsigned long long column,
                        std::string_view message) {
  entries_.push_back({line, column, static_cast<std::uint32_t>(messages_.size()),
                      static_cast<std::uint32_t>(message.size())});
  messages_.append(message);
}

void RepairListing::Sort() {
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& one, const Entry& other) {
    return one.Line != other.Line ? one.Line < other.Line : one.Column < other.Column;
  });
}

std::string RepairListing::LineAt(std::size_t index, std::string_view shown) const {
  const Entry& entry = entries_[index];
  std::string place = std::to_string(entry.Line);  // both short: no allocation
  place.append(1, ':').append(std::to_string(entry.Column));
  std::string text;
  text.reserve(shown.size() + place.size() + entry.Size + 3);
  text.append(shown).append(1, ':').append(place).append(": ", 2);
  text.append(messages_, entry.At, entry.Size);
  return text;
}

namespace {

void TakeRepair(void* context, const zem_repair* repair) {
  auto& lines = *static_cast<ArticleConverter::RepairLines*>(context);
  Outcome& outcome = *lines.Into;
  RepairCounts& counts = outcome.Repairs;
  if (repair->kind >= 0 && static_cast<std::size_t>(repair->kind) < counts.ByKind.size())
    ++counts.ByKind[static_cast<std::size_t>(repair->kind)];
  ++counts.Total;
  if (outcome.Listed.Size() == kMostListedRepairs) return;
  // Only the listed ones are put into words.
  char message[ZEM_REPAIR_MESSAGE_SIZE];
  const std::size_t length = zem_repair_message(repair, message, sizeof message);
  if (outcome.ArticleShown.empty()) outcome.ArticleShown = Shown(lines.Name, "standard input");
  outcome.Listed.Add(repair->line, repair->column, std::string_view(message, length));
}

}  // namespace

std::size_t ArticleIdentities::IdentityHash::operator()(
    const FileIdentity& identity) const noexcept {
  return std::hash<std::uint64_t>()(identity.Device * 0x9E3779B97F4A7C15ULL ^ identity.Index);
}

bool ArticleIdentities::Contains(const FileIdentity& identity) {
  std::call_once(taken_, [this] {
    for (const Article& article : articles_) {
      if (const auto found = files_.IdentityOf(article.Name)) identities_.insert(*found);
    }
  });
  return identities_.contains(identity);
}

ArticleConverter::ArticleConverter(const RunSettings& settings, services::FileSystem& files)
    : settings_(settings), files_(files), buffer_(new char[kReadPieceSize]) {
  rewrite_.Map = settings.Rewrites;
}

Outcome ArticleConverter::Convert(const Article& article) {
  Outcome outcome;
  const bool fromStandardInput = article.Name == kStandardStream;
  const bool toStandardOutput = article.Page == kStandardStream;
  // The names as the lines show them, made only for a line: an article
  // converted silently needs neither.
  auto articleShown = [&] { return Shown(article.Name, "standard input"); };
  auto pageShown = [&] { return Shown(article.Page, "standard output"); };
  // Why the last operation on the article or on the page failed.
  auto articleFailure = [&] {
    return fromStandardInput ? StandardStreamFailure() : files_.LastFailure();
  };
  auto pageFailure = [&] {
    return toStandardOutput ? StandardStreamFailure() : files_.LastFailure();
  };
  // `shown` gives the name of what failed; it is asked only once the
  // reason is known, so that nothing it does can change that reason.
  auto fail = [&](const auto& shown, std::string_view what) {
    outcome.Lines.push_back("zem: " + shown() + ": " + std::string(what));
    return std::move(outcome);
  };
  auto failFor = [&](const auto& shown, std::string_view what, const FailureReason& reason) {
    outcome.Starved = reason.Shortage;
    return fail(shown, std::string(what) + reason.Text);
  };
  if (!article.Refusal.empty()) return fail(articleShown, article.Refusal);
  if (settings_.CheckOnly) return Check(article);

  const std::unique_ptr<services::InputFile> input =
      fromStandardInput ? platform::StandardInput() : files_.OpenInput(article.Name);
  if (input == nullptr) return failFor(articleShown, "cannot read: ", articleFailure());

  const bool regular = input->Size() != services::InputFile::kNoSize;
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
                                    : "the page " + pageShown() + " is the article itself");
    if (!toStandardOutput && pageIdentity && settings_.OtherArticles != nullptr &&
        settings_.OtherArticles->Contains(*pageIdentity))
      return fail(articleShown, "the page " + pageShown() + " is another article of this run");
    output = toStandardOutput ? platform::StandardOutput() : files_.OpenOutput(article.Page);
  }
  if (output == nullptr) return failFor(pageShown, "cannot write: ", pageFailure());

  PageSinkContext sink;
  sink.File = output.get();
  sink.Files = toStandardOutput ? nullptr : &files_;
  RepairLines repairs{article.Name, &outcome};
  zem_options options = OptionsFor(article, repairs);
  if (settings_.Rewrites != nullptr) {
    options.rewrite = RewriteByMap;
    options.rewrite_context = &rewrite_;
  }
  zem_converter* created = nullptr;
  int status = zem_converter_new(&options, TakePageBytes, &sink, &created);
  const std::unique_ptr<zem_converter, ConverterDeleter> converter(created);

  // A page that was not written whole is dropped without being closed
  // into place: destroying the output file abandons it.
  std::optional<FailureReason> readFailure;
  status = FeedWhole(*input, converter.get(), status, fromStandardInput, readFailure);
  repairs.Flush();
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
  if (!output->Close()) return failFor(pageShown, "cannot write: ", pageFailure());

  outcome.Succeeded = true;
  if (settings_.Messages == Verbosity::Verbose)
    outcome.Lines.push_back("zem: " + pageShown() + ": " + std::to_string(sink.Written) +
                            " bytes written");
  return outcome;
}

int ArticleConverter::FeedWhole(services::InputFile& input, zem_converter* converter, int status,
                                bool fromStandardInput, std::optional<FailureReason>& readFailure) {
  const bool regular = input.Size() != services::InputFile::kNoSize;
  std::int64_t taken = 0;
  while (status == ZEM_OK) {
    const std::ptrdiff_t got = input.Read(buffer_.get(), kReadPieceSize);
    if (got < 0) {
      readFailure = fromStandardInput ? StandardStreamFailure() : files_.LastFailure();
      return status;
    }
    if (got == 0) {
      // A regular file that ended before its size at open, or whose size
      // or time changed meanwhile, was cut short or rewritten while it
      // was read: its page (or its repairs) would mix or lose lines.
      if (regular && (taken < input.Size() || input.ChangedSinceOpen())) {
        readFailure = FailureReason{"the article changed while it was read"};
        return status;
      }
      return zem_converter_finish(converter);
    }
    taken += got;
    status = zem_converter_feed(converter, buffer_.get(), static_cast<std::size_t>(got));
  }
  return status;
}

zem_options ArticleConverter::OptionsFor(const Article& article, RepairLines& repairs) const {
  zem_options options = zem::Options{.Title = article.Title,
                                     .Author = settings_.Author,
                                     .Copyright = settings_.Copyright,
                                     .Emoticons = settings_.Emoticons,
                                     .Fragment = settings_.Fragment,
                                     .Safe = !settings_.Unsafe,
                                     .InputEscaped = settings_.InputEscaped,
                                     .NoTitle = article.Untitled,
                                     .Dialect = settings_.Dialect,
                                     .Allow = settings_.Allowed,
                                     .Text = settings_.Text,
                                     .Assets = settings_.Assets,
                                     .LinkRel = settings_.LinkRel,
                                     .LinkTarget = settings_.LinkTarget}
                            .ToC();
  if (settings_.ReportRepairs) {
    options.on_repair = TakeRepair;
    options.on_repair_context = &repairs;
  }
  return options;
}

Outcome ArticleConverter::Check(const Article& article) {
  Outcome outcome;
  const std::string articleShown = Shown(article.Name, "standard input");
  const bool fromStandardInput = article.Name == kStandardStream;
  auto articleFailure = [&] {
    return fromStandardInput ? StandardStreamFailure() : files_.LastFailure();
  };
  auto fail = [&](std::string_view what, const FailureReason& reason) {
    outcome.Starved = reason.Shortage;
    outcome.Lines.push_back("zem: " + articleShown + ": " + std::string(what) + reason.Text);
    return std::move(outcome);
  };
  const std::unique_ptr<services::InputFile> input =
      fromStandardInput ? platform::StandardInput() : files_.OpenInput(article.Name);
  if (input == nullptr) return fail("cannot read: ", articleFailure());
  RepairLines repairs{article.Name, &outcome};
  const zem_options options = OptionsFor(article, repairs);
  zem_converter* created = nullptr;
  int status = zem_converter_new(&options, DropPageBytes, nullptr, &created);
  const std::unique_ptr<zem_converter, ConverterDeleter> converter(created);
  std::optional<FailureReason> readFailure;
  status = FeedWhole(*input, converter.get(), status, fromStandardInput, readFailure);
  repairs.Flush();
  if (readFailure) return fail("cannot read: ", *readFailure);
  if (status == ZEM_ERROR_OUT_OF_MEMORY)
    return fail("cannot convert: ", {"a line too long to hold in memory", true});
  if (status != ZEM_OK) return fail("cannot convert: ", {zem_status_text(status), false});
  outcome.Succeeded = true;
  return outcome;
}

}  // namespace zem::app
