// The line conversion alone, in memory: every line of a corpus through
// ConvertLine into a page writer whose sink throws the bytes away, so the
// scan can be tuned without the disk.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "converter/conversion_state.h"
#include "converter/line_converter.h"
#include "converter/page_writer.h"
#include "tests/support/corpus.h"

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

}  // namespace

BENCHMARK_MAIN();
