// Fuzzes the conversion of a whole article: the stored bytes go through the
// real line reading of the text file channels into ConvertLine, and every
// input is also converted by the reference scan that tries every row at every
// position. The scan skips bytes that cannot start a rule; it must write
// exactly what the reference scan writes.
//
// Input: byte 0 chooses the emoticon setting (bit 0), whether the file is a
// source without a size, like a pipe (bit 1), and the size of the output
// buffer (bits 2 to 7); byte 1 chooses the piece size of the line reader; the
// rest is the file as stored.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/line_converter.h"
#include "fuzz/fuzz_check.h"
#include "services/text_file_channels.h"
#include "tests/support/conversion_harness.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/reference_scan.h"

namespace {

using zem::services::ChannelMode;
using zem::services::ErrorNumber;
using zem::services::TextFileChannels;

[[noreturn]] void Fail(const char* what) {
  zem::fuzz::Fail("conversion_fuzzer", what);
}

std::size_t PieceSize(std::uint8_t choice) {
  // Mostly tiny pieces, so that line ends, CR LF pairs and Ctrl-Z fall on
  // every piece boundary; sometimes a size larger than any input.
  return choice >= 0xF0 ? 4096 : 1 + choice % 64;
}

std::vector<std::string> ReadThroughChannels(const std::string& stored, bool regular,
                                             std::size_t pieceSize) {
  zem::testing::MemoryFileSystem files;
  zem::testing::FakeConsole console;
  files.Put("article.txt", stored, regular);
  TextFileChannels channels(files, console, pieceSize);
  const auto number = channels.NextFreeFileNumber();
  channels.OpenChannel("article.txt", ChannelMode::Input, number);
  if (channels.LastErrorNumber() != ErrorNumber::Ok) Fail("the article did not open");
  std::vector<std::string> lines;
  std::string line = "left over";
  while (!channels.IsAtEnd(number)) {
    channels.ReadLine(number, line);
    if (channels.LastErrorNumber() != ErrorNumber::Ok) Fail("a read on an open channel failed");
    lines.push_back(line);
    if (lines.size() > stored.size() + 1) Fail("more lines than bytes");
  }
  // Reads past the end give empty lines and keep the channel at its end.
  channels.ReadLine(number, line);
  if (!line.empty() || !channels.IsAtEnd(number)) Fail("a read past the end gave data");
  if (console.Written.size() != 0) Fail("the channels wrote to the console");
  return lines;
}

// One conversion with its output in memory, through a page writer of the
// given buffer size.
class Conversion {
 public:
  Conversion(bool emoticons, std::size_t bufferSize) : harness_(emoticons, bufferSize) {}
  zem::converter::ConversionState& State() { return harness_.State(); }
  std::string Convert(const std::vector<std::string>& lines, bool referenceScan) {
    return harness_.Convert(lines, referenceScan);
  }

 private:
  zem::testing::ConversionHarness harness_;
};

void CheckLineWasFinished(const zem::converter::ConversionState& state) {
  if (!state.CollectedText.empty()) Fail("collected text left after a line");
  if (state.CommentSpanOpen) Fail("comment span left open after a line");
  if (!zem::testing::ScanIsPastLine(state)) Fail("scan stopped inside the line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool emoticons = (data[0] & 1U) != 0;
  const bool regular = (data[0] & 2U) == 0;
  const std::size_t pieceSize = PieceSize(data[1]);
  const std::string stored(reinterpret_cast<const char*>(data) + 2, size - 2);

  const std::vector<std::string> lines = ReadThroughChannels(stored, regular, pieceSize);
  if (lines != zem::testing::LinesByTheReadingRules(stored))
    Fail("the channels read other lines than the rules give");

  const std::size_t outputBufferSize = 1 + (data[0] >> 2U) * 16U;
  Conversion fast(emoticons, outputBufferSize);
  Conversion plain(emoticons, 4096);
  std::string fastPage;
  std::string plainPage;
  for (const std::string& line : lines) {
    fastPage += fast.Convert({line}, false);
    CheckLineWasFinished(fast.State());
    plainPage += plain.Convert({line}, true);
  }
  if (fastPage != plainPage) Fail("the scan and the reference scan wrote different bytes");
  const auto& a = fast.State();
  const auto& b = plain.State();
  if (a.AlignState != b.AlignState || a.ListKind != b.ListKind ||
      a.BlockKindStack.Size() != b.BlockKindStack.Size() ||
      a.BlockKindStack.Peek() != b.BlockKindStack.Peek() || a.LineCount != b.LineCount) {
    Fail("the scan and the reference scan left different states");
  }
  return 0;
}
