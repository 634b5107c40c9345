// The line conversion alone, in memory: every line of a corpus through
// ConvertLine into a page writer whose sink throws the bytes away, so the
// scan can be tuned without the disk. Besides the throughput it reports the
// time per input byte and per rule hit (a tag or an emoticon replaced), and,
// where the processor has a time-stamp counter, the counter's cycles per
// byte and per hit. And the whole article through the library's streaming
// converter in the safe and in the unsafe mode, side by side in one run: the
// safe mode's cost is their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define ZEM_BENCH_TSC 1
#endif

#include "converter/conversion_host.h"
#include "converter/dialect.h"
#include "converter/emoticon_table.h"
#include "converter/tag_rule_chain.h"
#include "converter/written_markup.h"
#include "tests/support/corpus.h"
#include "tests/support/reference_scan.h"
#include "zem/zem.h"

namespace {

using zem::converter::WrittenMarkup;
using zem::testing::CorpusKind;

constexpr std::size_t kCorpusBytes = 4 << 20;

class DiscardingSink final : public zem::converter::PageSink {
 public:
  bool Take(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
};

const std::vector<std::string>& LinesOf(CorpusKind kind) {
  static std::vector<std::string> cache[3];
  auto& lines = cache[static_cast<int>(kind)];
  if (lines.empty()) lines = zem::testing::LinesOf(zem::testing::Corpus(kind, kCorpusBytes));
  return lines;
}

// The rule hits of a conversion of the lines: the rules tried where the
// scan tries them, counted (once, outside the timing).
std::size_t RuleHits(const std::vector<std::string>& lines, bool emoticons) {
  DiscardingSink sink;
  zem::converter::ConversionHost host(sink);
  zem::converter::ConversionState& state = host.State();
  state.EmoticonsWanted = emoticons;
  std::size_t hits = 0;
  for (const std::string& line : lines) {
    state.CurrentLine = line;
    zem::converter::StartLine<WrittenMarkup>(state);
    state.ScanPosition = 1;
    while (!zem::testing::ScanIsPastLine(state)) {
      if (zem::converter::EmoticonGateIsOpen(state)) {
        const std::size_t before = state.ScanPosition;
        zem::converter::TryEmoticons(state);
        hits += state.ScanPosition != before ? 1 : 0;
        if (zem::testing::ScanIsPastLine(state)) break;
      }
      if (zem::converter::TryTagRules<WrittenMarkup>(state)) {
        ++hits;
      } else {
        ++state.ScanPosition;
      }
    }
    zem::converter::EndLine<WrittenMarkup>(state);
  }
  return hits;
}

std::uint64_t Ticks() {
#if ZEM_BENCH_TSC
  return __rdtsc();
#else
  return 0;
#endif
}

template <void (*Convert)(zem::converter::ConversionState&)>
void ConvertCorpus(benchmark::State& run, CorpusKind kind, bool emoticons) {
  const std::vector<std::string>& lines = LinesOf(kind);
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;
  const std::size_t hits = RuleHits(lines, emoticons);

  DiscardingSink sink;
  zem::converter::ConversionHost host(sink);
  zem::converter::ConversionState& state = host.State();
  state.EmoticonsWanted = emoticons;

  std::uint64_t ticks = 0;
  double seconds = 0;
  for (auto _ : run) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t first = Ticks();
    for (const std::string& line : lines) {
      state.CurrentLine = line;
      Convert(state);
    }
    ticks += Ticks() - first;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * bytes));
  const double iterations = static_cast<double>(run.iterations());
  run.counters["ns_per_byte"] = seconds * 1e9 / (iterations * static_cast<double>(bytes));
  if (hits > 0) {
    run.counters["ns_per_hit"] = seconds * 1e9 / (iterations * static_cast<double>(hits));
    run.counters["bytes_per_hit"] = static_cast<double>(bytes) / static_cast<double>(hits);
  }
  if (ticks > 0) {
    run.counters["tsc_per_byte"] =
        static_cast<double>(ticks) / (iterations * static_cast<double>(bytes));
    if (hits > 0) {
      run.counters["tsc_per_hit"] =
          static_cast<double>(ticks) / (iterations * static_cast<double>(hits));
    }
  }
}

constexpr auto ConvertLine = ConvertCorpus<zem::converter::ConvertLine<WrittenMarkup>>;

BENCHMARK_CAPTURE(ConvertLine, realistic_emoticons, CorpusKind::Realistic, true);
BENCHMARK_CAPTURE(ConvertLine, realistic_no_emoticons, CorpusKind::Realistic, false);
BENCHMARK_CAPTURE(ConvertLine, plain_emoticons, CorpusKind::PlainProse, true);
BENCHMARK_CAPTURE(ConvertLine, plain_no_emoticons, CorpusKind::PlainProse, false);
BENCHMARK_CAPTURE(ConvertLine, dense_emoticons, CorpusKind::TagDense, true);
BENCHMARK_CAPTURE(ConvertLine, dense_no_emoticons, CorpusKind::TagDense, false);

// The lines through a host that chose a dialect and, for a list of allowed
// tags (names separated by commas; empty: all), the tags it allows, in one
// markup: a dialect's cost is its ratio to the classic dialect's in the
// same markup, and an allowed list's to the whole dialect's.
void ConvertInDialect(benchmark::State& run, CorpusKind kind, zem::converter::MarkupKind markup,
                      const char* dialect, std::string_view allowed) {
  const std::vector<std::string>& lines = LinesOf(kind);
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;
  zem::converter::DialectChoice choice{zem::converter::BuiltInDialect(dialect)};
  for (std::size_t from = 0; from < allowed.size();) {
    const std::size_t comma = std::min(allowed.find(',', from), allowed.size());
    choice.Allowed.emplace_back(allowed.substr(from, comma - from));
    from = comma + 1;
  }
  DiscardingSink sink;
  zem::converter::ConversionHost host(sink, markup);
  host.State().EmoticonsWanted = true;
  std::string unknown;
  if (!host.ChooseDialect(choice, unknown)) {
    run.SkipWithError("no such tag");
    return;
  }
  for (auto _ : run) {
    for (const std::string& line : lines) host.ConvertLine(line);
    host.Flush();
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * bytes));
}

constexpr auto kSafe = zem::converter::MarkupKind::Safe;
constexpr auto kWritten = zem::converter::MarkupKind::Written;
constexpr std::string_view kFewTags = "b,i,url,quote";
BENCHMARK_CAPTURE(ConvertInDialect, realistic_safe_classic, CorpusKind::Realistic, kSafe, "classic",
                  "");
BENCHMARK_CAPTURE(ConvertInDialect, realistic_safe_classic_few_tags, CorpusKind::Realistic, kSafe,
                  "classic", kFewTags);
BENCHMARK_CAPTURE(ConvertInDialect, realistic_safe_forum, CorpusKind::Realistic, kSafe, "forum",
                  "");
BENCHMARK_CAPTURE(ConvertInDialect, realistic_safe_forum_few_tags, CorpusKind::Realistic, kSafe,
                  "forum", kFewTags);
BENCHMARK_CAPTURE(ConvertInDialect, realistic_written_classic, CorpusKind::Realistic, kWritten,
                  "classic", "");
BENCHMARK_CAPTURE(ConvertInDialect, realistic_written_forum, CorpusKind::Realistic, kWritten,
                  "forum", "");
BENCHMARK_CAPTURE(ConvertInDialect, dense_safe_classic, CorpusKind::TagDense, kSafe, "classic", "");
BENCHMARK_CAPTURE(ConvertInDialect, dense_safe_forum, CorpusKind::TagDense, kSafe, "forum", "");

// The article in pieces of 64 KiB, as a reader of a file hands it on.
int Discard(void*, const char* bytes, std::size_t) {
  benchmark::DoNotOptimize(bytes);
  return 0;
}

void ConvertArticle(benchmark::State& run, CorpusKind kind, bool safe, bool emoticons) {
  static std::string articles[3];
  std::string& article = articles[static_cast<int>(kind)];
  if (article.empty()) article = zem::testing::Corpus(kind, kCorpusBytes);
  zem_options options;
  zem_options_init(&options);
  options.safe = safe ? 1 : 0;
  options.emoticons = emoticons ? 1 : 0;
  constexpr std::size_t kPiece = 64 << 10;
  for (auto _ : run) {
    zem_converter* converter = nullptr;
    if (zem_converter_new(&options, Discard, nullptr, &converter) != ZEM_OK) {
      run.SkipWithError("no converter");
      return;
    }
    for (std::size_t at = 0; at < article.size(); at += kPiece) {
      zem_converter_feed(converter, article.data() + at, std::min(kPiece, article.size() - at));
    }
    zem_converter_finish(converter);
    zem_converter_free(converter);
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * article.size()));
}

BENCHMARK_CAPTURE(ConvertArticle, realistic_unsafe_emoticons, CorpusKind::Realistic, false, true);
BENCHMARK_CAPTURE(ConvertArticle, realistic_safe_emoticons, CorpusKind::Realistic, true, true);
BENCHMARK_CAPTURE(ConvertArticle, realistic_unsafe_no_emoticons, CorpusKind::Realistic, false,
                  false);
BENCHMARK_CAPTURE(ConvertArticle, realistic_safe_no_emoticons, CorpusKind::Realistic, true, false);

}  // namespace

BENCHMARK_MAIN();
