// The line conversion alone, in memory: every line of a corpus through
// ConvertLine into an output channel whose file throws the bytes away, so the
// scan can be tuned without the disk.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "converter/conversion_state.h"
#include "converter/line_converter.h"
#include "services/text_file_channels.h"

namespace {

using zem::bench::CorpusKind;

constexpr std::size_t kCorpusBytes = 4 << 20;

class DiscardedFile final : public zem::services::OutputFile {
 public:
  bool Write(const char* bytes, std::size_t count) override {
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(count);
    return true;
  }
  bool Close() override { return true; }
  void Discard() override {}
};

class DiscardingFileSystem final : public zem::services::FileSystem {
 public:
  std::unique_ptr<zem::services::InputFile> OpenInput(const std::string&) override { return {}; }
  std::unique_ptr<zem::services::OutputFile> OpenOutput(const std::string&) override {
    return std::make_unique<DiscardedFile>();
  }
  std::optional<zem::services::FileIdentity> IdentityOf(const std::string&) override { return {}; }
};

class NoConsole final : public zem::services::ConsoleOutput {
 public:
  bool WriteConsole(std::string_view) override { return true; }
};

const std::vector<std::string>& LinesOf(CorpusKind kind) {
  static std::vector<std::string> cache[3];
  auto& lines = cache[static_cast<int>(kind)];
  if (lines.empty()) lines = zem::bench::LinesOf(zem::bench::Corpus(kind, kCorpusBytes));
  return lines;
}

template <void (*Convert)(zem::converter::ConversionState&)>
void ConvertCorpus(benchmark::State& run, CorpusKind kind, bool emoticons) {
  const std::vector<std::string>& lines = LinesOf(kind);
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;

  DiscardingFileSystem files;
  NoConsole console;
  zem::services::TextFileChannels channels(files, console);
  zem::converter::ConversionState state(channels);
  state.BlockKindStack.Push(zem::converter::BlockKind::Base);
  state.EmoticonsWanted = emoticons;
  state.OutputChannel = channels.NextFreeFileNumber();
  channels.OpenChannel("page.html", zem::services::ChannelMode::Output, state.OutputChannel);

  for (auto _ : run) {
    for (const std::string& line : lines) {
      state.CurrentLine.assign(line);
      Convert(state);
    }
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * bytes));
}

constexpr auto ConvertLine = ConvertCorpus<zem::converter::ConvertLine>;
constexpr auto TryingEveryRow = ConvertCorpus<zem::converter::ConvertLineTryingEveryRow>;

BENCHMARK_CAPTURE(ConvertLine, realistic_emoticons, CorpusKind::Realistic, true);
BENCHMARK_CAPTURE(ConvertLine, realistic_no_emoticons, CorpusKind::Realistic, false);
BENCHMARK_CAPTURE(ConvertLine, plain_emoticons, CorpusKind::PlainProse, true);
BENCHMARK_CAPTURE(ConvertLine, plain_no_emoticons, CorpusKind::PlainProse, false);
BENCHMARK_CAPTURE(ConvertLine, dense_emoticons, CorpusKind::TagDense, true);
BENCHMARK_CAPTURE(ConvertLine, dense_no_emoticons, CorpusKind::TagDense, false);
// The plain scan, for scale: what trying every row at every position costs.
BENCHMARK_CAPTURE(TryingEveryRow, realistic_emoticons, CorpusKind::Realistic, true);

}  // namespace

BENCHMARK_MAIN();
