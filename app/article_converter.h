// Converting one article of an option-mode run into its page: open the
// article and the page, refuse a page that would overwrite an article of
// the run, convert through the library, and say what happened in the lines
// the run reports. The files are those of the file system given, and every
// failure's reason is the one that file system gives for it; the standard
// input and output are the process's own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/article_plan.h"
#include "app/command_line.h"
#include "app/rewrite_map.h"
#include "converter/repair_report.h"
#include "services/file_system.h"
#include "zem/zem.h"
#include "zem/zem.hpp"

namespace zem::app {

// The repairs of articles, counted by kind (the kinds of zem.h).
struct RepairCounts {
  std::array<std::uint64_t, converter::kRepairKinds> ByKind{};
  std::uint64_t Total = 0;
  void Add(const RepairCounts& other) {
    for (std::size_t kind = 0; kind < ByKind.size(); ++kind) ByKind[kind] += other.ByKind[kind];
    Total += other.Total;
  }
};

// An article's repairs as they are listed, "FILE:LINE:COLUMN: what", in
// the order of their places. They wait for the articles before them to be
// reported, so they are kept compact: a place and a message each, the
// messages in one buffer, the article's name once; a line is made only
// when it is reported.
class RepairListing {
 public:
  void Add(unsigned long long line, unsigned long long column, std::string_view message);
  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  // Puts the entries in the order of their places (the converter reports
  // an element it closes where its paragraph or the article ends, with the
  // place of its opening tag).
  void Sort();
  // The report line of the entry at `index`, for the article shown as
  // `shown`.
  std::string LineAt(std::size_t index, std::string_view shown) const;

 private:
  struct Entry {
    unsigned long long Line = 0;
    unsigned long long Column = 0;
    std::uint32_t At = 0;  // the message in messages_
    std::uint32_t Size = 0;
  };
  std::vector<Entry> entries_;
  std::string messages_;
};

// What converting one article gave: the lines to report, in order (its
// repairs first).
struct Outcome {
  bool Succeeded = false;
  RepairCounts Repairs;
  // It failed for want of descriptors or memory, which the articles
  // converted beside it may have taken: worth a try on its own.
  bool Starved = false;
  std::string ArticleShown;  // as the repair lines name it
  RepairListing Listed;
  std::vector<std::string> Lines;

  bool HasLines() const { return !Listed.Empty() || !Lines.empty(); }
  // Hands every line to `report`, in order.
  template <typename Report>
  void ReportLines(Report&& report) {
    for (std::size_t index = 0; index < Listed.Size(); ++index)
      report(Listed.LineAt(index, ArticleShown));
    for (std::string& line : Lines) report(std::move(line));
  }
};

// The identities of the articles of a run of several, so that no page
// overwrites another article of the same run. Taken only when a page that
// already exists is about to be replaced: a run into a fresh folder, the
// common case for many articles, never needs them. Safe to ask from several
// threads.
class ArticleIdentities {
 public:
  ArticleIdentities(const std::vector<Article>& articles, services::FileSystem& files)
      : articles_(articles), files_(files) {}

  bool Contains(const services::FileIdentity& identity);

 private:
  struct IdentityHash {
    std::size_t operator()(const services::FileIdentity& identity) const noexcept;
  };
  const std::vector<Article>& articles_;
  services::FileSystem& files_;
  std::once_flag taken_;
  std::unordered_set<services::FileIdentity, IdentityHash> identities_;
};

// The settings every article shares, and what the articles check against.
struct RunSettings {
  std::string_view Author;
  std::string_view Copyright;
  bool Emoticons = false;
  bool Fragment = false;
  bool Text = false;
  bool Unsafe = false;
  bool InputEscaped = false;
  zem::Dialect Dialect;        // classic, or the one of --dialect and --tags
  std::string Allowed;         // the tags of --allow, comma-separated; empty: all
  bool CheckOnly = false;      // --check: no page, the repairs only
  bool ReportRepairs = false;  // the repairs listed (--check or -W)
  std::string_view Assets;
  std::optional<std::string_view> LinkRel;
  std::string_view LinkTarget;
  const RewriteMap* Rewrites = nullptr;  // none: addresses as they are
  Verbosity Messages = Verbosity::Normal;
  ArticleIdentities* OtherArticles = nullptr;  // only in a run of several
};

// Converts articles, one at a time, with one read buffer of its own. One
// converter is for one thread.
class ArticleConverter {
 public:
  ArticleConverter(const RunSettings& settings, services::FileSystem& files);

  Outcome Convert(const Article& article);

  // An article's repairs as report lines (the library's callback fills it).
  struct RepairLines;

 private:
  zem_options OptionsFor(const Article& article, RepairLines& repairs) const;
  // --check: the article converted into nothing, for its repairs.
  Outcome Check(const Article& article);
  // Feeds the article to the converter piece by piece while `status` is
  // ZEM_OK, then finishes it: the status, or the reason the article could
  // not be read whole in `readFailure`.
  int FeedWhole(services::InputFile& input, zem_converter* converter, int status,
                bool fromStandardInput, std::optional<services::FailureReason>& readFailure);

  const RunSettings& settings_;
  services::FileSystem& files_;
  std::unique_ptr<char[]> buffer_;
  RewriteContext rewrite_;  // this converter's own: one per thread
};

}  // namespace zem::app
