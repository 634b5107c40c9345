// The line conversion alone, in memory: every line of a corpus through
// ConvertLine into a page writer whose sink throws the bytes away, so the
// scan can be tuned without the disk. And the whole article through the
// library's streaming converter in the safe and in the unsafe mode, side by
// side in one run: the safe mode's cost is their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "converter/conversion_state.h"
#include "converter/line_converter.h"
#include "converter/page_writer.h"
#include "tests/support/corpus.h"
#include "zem/zem.h"

namespace {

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

template <void (*Convert)(zem::converter::ConversionState&)>
void ConvertCorpus(benchmark::State& run, CorpusKind kind, bool emoticons) {
  const std::vector<std::string>& lines = LinesOf(kind);
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;

  DiscardingSink sink;
  zem::converter::PageWriter page(sink);
  zem::converter::ConversionState state(page);
  state.BlockKindStack.Push(zem::converter::BlockKind::Base);
  state.EmoticonsWanted = emoticons;

  for (auto _ : run) {
    for (const std::string& line : lines) {
      state.CurrentLine = line;
      Convert(state);
    }
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * bytes));
}

constexpr auto ConvertLine = ConvertCorpus<zem::converter::ConvertLine>;

BENCHMARK_CAPTURE(ConvertLine, realistic_emoticons, CorpusKind::Realistic, true);
BENCHMARK_CAPTURE(ConvertLine, realistic_no_emoticons, CorpusKind::Realistic, false);
BENCHMARK_CAPTURE(ConvertLine, plain_emoticons, CorpusKind::PlainProse, true);
BENCHMARK_CAPTURE(ConvertLine, plain_no_emoticons, CorpusKind::PlainProse, false);
BENCHMARK_CAPTURE(ConvertLine, dense_emoticons, CorpusKind::TagDense, true);
BENCHMARK_CAPTURE(ConvertLine, dense_no_emoticons, CorpusKind::TagDense, false);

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
