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

// What converting one article gave: the lines to report, in order.
struct Outcome {
  bool Succeeded = false;
  RepairCounts Repairs;
  // It failed for want of descriptors or memory, which the articles
  // converted beside it may have taken: worth a try on its own.
  bool Starved = false;
  std::vector<std::string> Lines;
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

  const RunSettings& settings_;
  services::FileSystem& files_;
  std::unique_ptr<char[]> buffer_;
  RewriteContext rewrite_;  // this converter's own: one per thread
};

}  // namespace zem::app
