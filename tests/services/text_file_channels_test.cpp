/*
 * Checks how TextFileChannels reads lines, writes text and reports errors, using an in-memory file
 * system and a fake console. One table of stored bytes and expected lines is run through three
 * ways of reading a channel and through LineSplitter alone, at several piece sizes, so that they
 * must agree. ChannelsTest then covers channel numbers, buffering, replacing a file at close,
 * discarding, and failures in reading or writing. Generated files reach sizes past two gibibytes
 * without holding the bytes. A reader loops on IsAtEnd and then asks HasFailed, because a failed
 * read ends the loop too.
 */
#include "services/text_file_channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "services/line_splitter.h"
#include "tests/support/memory_file_system.h"

namespace zem::services {
namespace {

using namespace std::string_literals;
using testing::FakeConsole;
using testing::MemoryFileSystem;

struct LinesCase {
  const char* Title;
  std::string Stored;
  // An empty list means the end test is true before the first read, while a list with one empty
  // string means one empty line was read. Before an LF up to two CRs are dropped, so a CR CR LF
  // gives a; at the end of the data one CR is dropped, so a CR CR leaves one.
  std::vector<std::string> Seen;
};

const std::string kLong2000(2000, 'x');
const std::string kLongMegabyte(1 << 20, 'm');

// What the converter's loop (end test, then read) sees for the stored bytes.
const LinesCase kLinesCases[] = {
    {"empty file", "", {}},
    {"CR LF after each line", "a\r\nb\r\n", {"a", "b"}},
    {"last line without line end", "a\r\nb", {"a", "b"}},
    {"LF after each line", "a\nb\n", {"a", "b"}},
    {"empty line at the end", "a\r\n\r\n", {"a", ""}},
    {"one CR LF", "\r\n", {""}},
    {"one LF", "\n", {""}},
    {"lone CR at the end", "a\r", {"a"}},
    {"lone CRs make one line", "a\rb\r", {"a\rb"}},
    {"CR inside a line", "a\rb\n", {"a\rb"}},
    {"CR CR LF", "a\r\r\n", {"a"}},
    {"CR CR CR LF keeps one CR", "a\r\r\r\n", {"a\r"}},
    {"CR CR at the end keeps one CR", "a\r\r", {"a\r"}},
    {"Ctrl-Z after a line end", "a\r\n\032b\r\n", {"a"}},
    {"Ctrl-Z after LF", "a\n\x1a", {"a"}},
    {"Ctrl-Z at the very start", "\032a\n", {}},
    {"Ctrl-Z inside a line", "ab\032cd\nef\n", {"ab"}},
    {"Ctrl-Z after a lone CR", "a\r\032b", {"a"}},
    {"NUL bytes are data", "a\0b\n\0\n\0"s, {"a\0b"s, "\0"s, "\0"s}},
    {"byte order mark stays", "\357\273\277a\r\nb", {"\357\273\277a", "b"}},
    {"tabs and high bytes pass", "\t\x80\xff\r\n", {"\t\x80\xff"}},
    {"2000-byte line", kLong2000 + "\r\nz", {kLong2000, "z"}},
    {"1 MB line", kLongMegabyte, {kLongMegabyte}},
    {"1 MB line, CR LF", "\r\n" + kLongMegabyte + "\r\n", {"", kLongMegabyte}},
};

// Read by ReadLine into a target that held other bytes, or as the converter
// reads: each line a view of the piece read, or of the spill where the
// pieces cut it in two, the spill left as the line before left it (Views);
// and the lines that lie whole in a piece taken together, split by the
// reading rules, the others read as views (WholeLines).
enum class Reading { Copies, Views, WholeLines };
std::vector<std::string> LinesSeen(const std::string& stored, std::size_t pieceSize, bool regular,
                                   Reading reading = Reading::Copies) {
  MemoryFileSystem files;
  FakeConsole console;
  files.Put("f", stored, regular);
  TextFileChannels channels(files, console, pieceSize);
  channels.OpenChannel("f", ChannelMode::Input, 1);
  EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::Ok);
  std::vector<std::string> lines;
  std::string spill = "old";
  while (!channels.IsAtEnd(1) && lines.size() <= 10) {
    std::string line = "old";
    // An empty view means no line could be taken whole, as with a line of a and LF in one-byte
    // pieces. That line is then read with ReadLineView, so both calls must share one position in
    // the file.
    std::string_view whole =
        reading == Reading::WholeLines ? channels.ReadWholeLines(1) : std::string_view();
    if (!whole.empty()) {
      EXPECT_EQ(whole.back(), '\n');
      while (const auto taken = LineSplitter::LineIn(whole)) lines.emplace_back(*taken);
      EXPECT_TRUE(whole.empty());
    } else if (reading != Reading::Copies) {
      // Copied into a string at once, as the view points into the piece or the spill and the next
      // read can change either.
      lines.emplace_back(channels.ReadLineView(1, spill));
    } else {
      channels.ReadLine(1, line);
      lines.push_back(line);
    }
    EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::Ok);
  }
  EXPECT_FALSE(channels.HasFailed(1));
  return lines;
}

// The splitter fed the stored bytes in pieces, as the library feeds it:
// line by line, or each piece's whole lines together (split by the reading
// rules) and the lines the pieces cut one by one.
std::vector<std::string> LinesFed(const std::string& stored, std::size_t pieceSize, bool whole) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  const auto onLine = [&](std::string_view line) { lines.emplace_back(line); };
  const auto onWholeLines = [&](std::string_view piece) {
    EXPECT_EQ(piece.back(), '\n');
    while (const auto taken = LineSplitter::LineIn(piece)) lines.emplace_back(*taken);
    EXPECT_TRUE(piece.empty());
  };
  // Feeding goes on past a Ctrl-Z, so the splitter itself has to ignore what follows: ab Ctrl-Z cd
  // in one-byte pieces still gives only ab. The last piece may be shorter, as substr stops at the
  // end.
  for (std::size_t at = 0; at < stored.size(); at += pieceSize) {
    const std::string_view piece = std::string_view(stored).substr(at, pieceSize);
    if (whole) {
      splitter.Feed(piece, onLine, onWholeLines);
    } else {
      splitter.Feed(piece, onLine);
    }
  }
  // A last line without LF comes out here: with the bytes a CR LF b, Feed hands over a and Finish
  // gives b.
  splitter.Finish(onLine);
  return lines;
}

// Every row at several piece sizes (so that CR, LF and Ctrl-Z fall on piece
// boundaries), from a regular file and from a source without a size.
class ChannelLines : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

// With a piece size of 2, a CR LF b is cut into a CR and LF b, so the CR must be held until the
// next byte shows whether it belongs to a line end.
TEST_P(ChannelLines, StoredBytesGiveTheseLines) {
  const auto [pieceSize, regular] = GetParam();
  for (const LinesCase& row : kLinesCases) {
    SCOPED_TRACE(row.Title);
    EXPECT_EQ(LinesSeen(row.Stored, pieceSize, regular), row.Seen);
  }
}

TEST_P(ChannelLines, ViewsGiveTheSameLines) {
  const auto [pieceSize, regular] = GetParam();
  for (const LinesCase& row : kLinesCases) {
    SCOPED_TRACE(row.Title);
    EXPECT_EQ(LinesSeen(row.Stored, pieceSize, regular, Reading::Views), row.Seen);
  }
}

TEST_P(ChannelLines, WholeLinesGiveTheSameLines) {
  const auto [pieceSize, regular] = GetParam();
  for (const LinesCase& row : kLinesCases) {
    SCOPED_TRACE(row.Title);
    EXPECT_EQ(LinesSeen(row.Stored, pieceSize, regular, Reading::WholeLines), row.Seen);
  }
}

TEST_P(ChannelLines, FedPiecesGiveTheSameLines) {
  // The splitter reads no file: only the piece size matters.
  const std::size_t pieceSize = std::get<0>(GetParam());
  for (const LinesCase& row : kLinesCases) {
    SCOPED_TRACE(row.Title);
    EXPECT_EQ(LinesFed(row.Stored, pieceSize, false), row.Seen);
    EXPECT_EQ(LinesFed(row.Stored, pieceSize, true), row.Seen);
  }
}

INSTANTIATE_TEST_SUITE_P(PieceSizes, ChannelLines,
                         ::testing::Combine(::testing::Values(1, 2, 3, 7, 64 * 1024),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return "Piece" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Regular" : "Pipe");
                         });

class ChannelsTest : public ::testing::Test {
 protected:
  ErrorNumber Open(const std::string& name, ChannelMode mode, FileNumber number) {
    channels.OpenChannel(name, mode, number);
    return channels.LastErrorNumber();
  }

  MemoryFileSystem files;
  FakeConsole console;
  TextFileChannels channels{files, console};
};

TEST_F(ChannelsTest, OpenResults) {
  files.Put("f", "x\n");
  // The rows run on one set of channels and build on each other: 254 must be opened before the two
  // rows that expect it to be taken. Numbers 1 to 254 are accepted, 0 and 255 are not.
  const struct {
    const char* Title;
    std::string Name;
    ChannelMode Mode;
    FileNumber Number;
    ErrorNumber Expected;
  } cases[] = {
      {"number 0", "f", ChannelMode::Input, 0, ErrorNumber::IllegalCall},
      {"number 255", "f", ChannelMode::Input, 255, ErrorNumber::IllegalCall},
      {"negative number", "f", ChannelMode::Output, -1, ErrorNumber::IllegalCall},
      {"missing file", "missing", ChannelMode::Input, 1, ErrorNumber::OpenFailed},
      {"empty input name", "", ChannelMode::Input, 1, ErrorNumber::OpenFailed},
      {"empty output name", "", ChannelMode::Output, 1, ErrorNumber::OpenFailed},
      {"existing file on 254", "f", ChannelMode::Input, 254, ErrorNumber::Ok},
      {"254 again", "f", ChannelMode::Input, 254, ErrorNumber::IllegalCall},
      {"254 again for output", "g", ChannelMode::Output, 254, ErrorNumber::IllegalCall},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Title);
    EXPECT_EQ(Open(row.Name, row.Mode, row.Number), row.Expected);
  }
  EXPECT_FALSE(files.Exists("g"));
  // The refused opens left channel 254 as it was.
  std::string line;
  channels.ReadLine(254, line);
  EXPECT_EQ(line, "x");
  EXPECT_EQ(channels.NextFreeFileNumber(), 1);
}

TEST_F(ChannelsTest, CallsOnNumbersThatAreNotOpen) {
  files.Put("in", "a\n");
  ASSERT_EQ(Open("in", ChannelMode::Input, 1), ErrorNumber::Ok);
  ASSERT_EQ(Open("out", ChannelMode::Output, 2), ErrorNumber::Ok);
  EXPECT_EQ(Open("missing", ChannelMode::Input, 3), ErrorNumber::OpenFailed);

  for (const FileNumber number : {3, 0, 255, 2}) {  // 2 is open, but for Output
    SCOPED_TRACE(number);
    std::string target = "kept";
    channels.ReadLine(number, target);
    EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::IllegalCall);
    // A refused read leaves the target alone, unlike a read past the end, which succeeds and
    // empties it.
    EXPECT_EQ(target, "kept");
    // True for a number that cannot be read, so a loop that tests for the end first stops at once.
    EXPECT_TRUE(channels.IsAtEnd(number));
  }
  // 0 is not in this list because writing to it goes to the console.
  for (const FileNumber number : {3, 255, -5, 1}) {  // 1 is open, but for Input
    SCOPED_TRACE(number);
    channels.WriteText(number, "x", true);
    EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::IllegalCall);
  }
  for (const FileNumber number : {3, 0, 255}) {
    channels.CloseChannel(number);
    EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::IllegalCall);
  }
  channels.CloseChannel(2);
  EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::Ok);
  EXPECT_EQ(files.Contents("out"), "");
  EXPECT_EQ(files.Contents("in"), "a\n");
}

TEST_F(ChannelsTest, ReadsPastTheEndGiveEmptyLines) {
  files.Put("two", "a\r\nb\r\n");
  ASSERT_EQ(Open("two", ChannelMode::Input, 1), ErrorNumber::Ok);
  std::vector<std::string> lines;
  // Two reads find data and four come after the end. Those give empty lines with no error, so only
  // IsAtEnd tells an empty line from the end.
  for (int read = 0; read < 6; ++read) {
    std::string line = "old";
    channels.ReadLine(1, line);
    EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::Ok);
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "", "", ""}));
  EXPECT_TRUE(channels.IsAtEnd(1));
}

TEST_F(ChannelsTest, WritesBytesUnchangedAndBuffered) {
  files.Put("out", "old content");
  ASSERT_EQ(Open("out", ChannelMode::Output, 1), ErrorNumber::Ok);
  EXPECT_EQ(files.Contents("out"), "old content") << "the old file stays until the new is whole";
  // The line end added is CR LF, while the text goes out as it is: the LF inside c LF d stays a
  // lone LF and the NUL is kept. The five writes join into x CR LF, a NUL b, c LF d CR LF.
  const struct {
    std::string Text;
    bool LineEnd;
  } writes[] = {{"x", false}, {"", true}, {"", false}, {"a\0b"s, false}, {"c\nd", true}};
  for (const auto& write : writes) {
    channels.WriteText(1, write.Text, write.LineEnd);
    EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::Ok);
  }
  EXPECT_EQ(files.WriteCalls, 0U) << "small writes wait in the buffer";
  channels.CloseChannel(1);
  EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::Ok);
  EXPECT_EQ(files.Contents("out"), "x\r\na\0bc\nd\r\n"s);
}

TEST_F(ChannelsTest, ConsoleIsNumberZero) {
  channels.WriteText(0, "Hello", true);
  channels.WriteText(0, "", true);
  channels.WriteText(0, "?", false);
  EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::Ok);
  EXPECT_EQ(console.Written, "Hello\r\n\r\n?");
}

TEST_F(ChannelsTest, NumbersAreReused) {
  files.Put("f", "x");
  EXPECT_EQ(channels.NextFreeFileNumber(), 1);
  Open("f", ChannelMode::Input, 1);
  Open("f", ChannelMode::Input, 2);
  EXPECT_EQ(channels.NextFreeFileNumber(), 3);
  channels.CloseChannel(1);
  EXPECT_EQ(channels.NextFreeFileNumber(), 1);
  // NextFreeFileNumber gives the lowest free number, and 0 once 1 to 254 are taken. The assert
  // matters: a failed open would leave the number free and the loop would not end.
  for (FileNumber number = channels.NextFreeFileNumber(); number != 0;
       number = channels.NextFreeFileNumber()) {
    ASSERT_EQ(Open("f", ChannelMode::Input, number), ErrorNumber::Ok);
  }
  EXPECT_EQ(Open("f", ChannelMode::Input, channels.NextFreeFileNumber()), ErrorNumber::IllegalCall);
  channels.CloseChannel(200);
  EXPECT_EQ(channels.NextFreeFileNumber(), 200);
  channels.CloseAllChannels();
  EXPECT_EQ(channels.NextFreeFileNumber(), 1);
}

TEST_F(ChannelsTest, ClosingAllWritesOutWhatIsBuffered) {
  ASSERT_EQ(Open("a", ChannelMode::Output, 3), ErrorNumber::Ok);
  ASSERT_EQ(Open("b", ChannelMode::Output, 1), ErrorNumber::Ok);
  channels.WriteText(3, "to a", true);
  channels.WriteText(1, "to b", false);
  channels.CloseAllChannels();
  EXPECT_EQ(files.Contents("a"), "to a\r\n");
  EXPECT_EQ(files.Contents("b"), "to b");
  EXPECT_EQ(channels.NextFreeFileNumber(), 1);
}

TEST(TextFileChannels, ClosedWhenDestroyed) {
  MemoryFileSystem files;
  FakeConsole console;
  {
    // The inner block ends the object's life with the channel still open; the destructor has to
    // write out the buffer and put the file in place.
    TextFileChannels channels(files, console);
    channels.OpenChannel("out", ChannelMode::Output, 1);
    channels.WriteText(1, "kept", false);
  }
  EXPECT_EQ(files.Contents("out"), "kept");
}

TEST_F(ChannelsTest, OutputOverTheOpenInputReplacesItOnlyWhenClosed) {
  files.Put("f", "a\r\nb\r\n");
  ASSERT_EQ(Open("f", ChannelMode::Input, 1), ErrorNumber::Ok);
  // The output is kept apart until it is closed, so channel 1 goes on reading a and b although new
  // text has been written under the same name.
  ASSERT_EQ(Open("f", ChannelMode::Output, 2), ErrorNumber::Ok);
  EXPECT_TRUE(channels.IsSameFile(1, "f"));
  EXPECT_FALSE(channels.IsSameFile(1, "other"));
  channels.WriteText(2, "new", true);
  std::vector<std::string> lines;
  while (!channels.IsAtEnd(1) && lines.size() < 10) channels.ReadLine(1, lines.emplace_back());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(channels.HasFailed(1));
  // Only the close puts the new bytes under the name. IsSameFile compares the open file with what
  // the name holds now, so it turns false although channel 1 is unchanged.
  channels.CloseChannel(2);
  EXPECT_EQ(files.Contents("f"), "new\r\n");
  EXPECT_FALSE(channels.IsSameFile(1, "f")) << "the name now holds a new file";
}

TEST_F(ChannelsTest, DiscardedOutputLeavesTheOldFile) {
  files.Put("kept", "old");
  ASSERT_EQ(Open("kept", ChannelMode::Output, 1), ErrorNumber::Ok);
  ASSERT_EQ(Open("new", ChannelMode::Output, 2), ErrorNumber::Ok);
  // One byte more than the buffer holds, so bytes have already gone to the file system when the
  // channel is discarded, and those must vanish too.
  channels.WriteText(1, std::string(TextFileChannels::kOutputBufferSize + 1, 'x'), true);
  channels.WriteText(2, "y", true);
  channels.DiscardChannel(1);
  channels.DiscardChannel(2);
  EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::Ok);
  EXPECT_EQ(files.Contents("kept"), "old");
  EXPECT_FALSE(files.Exists("new"));
  EXPECT_EQ(channels.NextFreeFileNumber(), 1);
}

// A regular file that changes while it is read gives lines that are not the
// article: the read fails. One that only grows is read to its size at open.
TEST_F(ChannelsTest, FileChangedWhileReadFails) {
  const std::string stored = "first\nsecond\nthird\n";
  // The same-size row shows that comparing sizes is not enough to find a change, and the unchanged
  // row that reading alone sets no failure.
  const struct {
    const char* Title;
    std::string Then;
    bool Fails;
  } cases[] = {
      {"cut short", "first\n", true},
      {"emptied", "", true},
      {"rewritten, same size", "FIRST\nSECOND\nTHIRD\n", true},
      {"unchanged", stored, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Title);
    MemoryFileSystem files;
    FakeConsole console;
    files.Put("f", stored);
    // Pieces of 4 bytes keep the channel from taking all 19 bytes with the first line, so there is
    // more to read once the file has changed.
    TextFileChannels channels(files, console, 4);
    channels.OpenChannel("f", ChannelMode::Input, 1);
    std::string line;
    channels.ReadLine(1, line);
    if (row.Then != stored) files.Rewrite("f", row.Then);
    for (int reads = 0; !channels.IsAtEnd(1) && reads < 10; ++reads) channels.ReadLine(1, line);
    EXPECT_EQ(channels.HasFailed(1), row.Fails);
  }
}

TEST_F(ChannelsTest, EmptyByItsSizeIsReadToItsEnd) {
  // As /proc/cpuinfo: size 0 at open, content when read.
  files.Put("proc", "");
  ASSERT_EQ(Open("proc", ChannelMode::Input, 1), ErrorNumber::Ok);
  // The change comes after the open as in the test above, but no failure follows: a size of 0 sets
  // no limit, and the channel reads until the data ends.
  files.Rewrite("proc", "made up\n");
  ASSERT_FALSE(channels.IsAtEnd(1));
  std::string line;
  channels.ReadLine(1, line);
  EXPECT_EQ(line, "made up");
  EXPECT_TRUE(channels.IsAtEnd(1));
  EXPECT_FALSE(channels.HasFailed(1));
}

TEST_F(ChannelsTest, ReadFailureIsNotTheEnd) {
  files.Put("f", "abc\ndef\n");
  // Five bytes are abc, LF and d, so the first line is whole and the second is cut. The cut line
  // is still handed out, and only HasFailed tells it from a short last line.
  files.FailReadsAfter("f", 5);
  ASSERT_EQ(Open("f", ChannelMode::Input, 1), ErrorNumber::Ok);
  std::vector<std::string> lines;
  while (!channels.IsAtEnd(1) && lines.size() < 10) {
    channels.ReadLine(1, lines.emplace_back());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "d"}));
  EXPECT_TRUE(channels.HasFailed(1));
}

TEST_F(ChannelsTest, WriteFailureIsReported) {
  // A small write waits in the buffer and fails when it is written out at close.
  files.FailWritesAfter("small", 2);
  ASSERT_EQ(Open("small", ChannelMode::Output, 1), ErrorNumber::Ok);
  channels.WriteText(1, "abc", true);
  EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::Ok);
  EXPECT_FALSE(channels.HasFailed(1));
  channels.CloseChannel(1);
  EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::IoFailed);
  EXPECT_EQ(files.Contents("small"), "") << "a page not written whole replaces nothing";

  // A write larger than the buffer reaches the file at once and fails there.
  files.FailWritesAfter("large", 10);
  ASSERT_EQ(Open("large", ChannelMode::Output, 1), ErrorNumber::Ok);
  channels.WriteText(1, std::string(TextFileChannels::kOutputBufferSize + 1, 'x'), false);
  EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::IoFailed);
  EXPECT_TRUE(channels.HasFailed(1));
  // One byte would fit in the buffer, but the channel has failed and stays so: later writes and
  // the close report the failure again.
  channels.WriteText(1, "y", false);
  EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::IoFailed);
  channels.CloseChannel(1);
  EXPECT_EQ(channels.LastErrorNumber(), ErrorNumber::IoFailed);
  EXPECT_EQ(files.Contents("large"), "");
}

// A file whose bytes are made up as they are read: every byte 'x' except an
// LF at the end of every block of kBlock bytes; `size` is what it reports.
class GeneratedFile final : public InputFile {
 public:
  static constexpr std::int64_t kBlock = 1 << 20;
  // size is what Size reports and bytes is how much Read delivers; they differ when a file grows
  // after it is opened.
  GeneratedFile(std::int64_t size, std::int64_t bytes) : size_(size), bytes_(bytes) {}
  std::int64_t Size() const override { return size_; }
  std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(capacity), bytes_ - position_));
    std::memset(buffer, 'x', count);
    // Starts at the first LF position at or after position_. From position 0 that is kBlock - 1,
    // from kBlock - 1 it is that same byte, and from kBlock it is 2 * kBlock - 1. The loop covers
    // a buffer longer than one block, and does not run if the LF lies beyond the bytes delivered.
    for (std::int64_t at = position_ + kBlock - 1 - position_ % kBlock;
         at < position_ + static_cast<std::int64_t>(count); at += kBlock) {
      buffer[at - position_] = '\n';
    }
    position_ += static_cast<std::int64_t>(count);
    return static_cast<std::ptrdiff_t>(count);
  }
  std::optional<FileIdentity> Identity() const override { return std::nullopt; }

 private:
  std::int64_t size_;
  std::int64_t bytes_;
  std::int64_t position_ = 0;
};

class GeneratedFileSystem final : public FileSystem {
 public:
  GeneratedFileSystem(std::int64_t size, std::int64_t bytes) : size_(size), bytes_(bytes) {}
  std::unique_ptr<InputFile> OpenInput(const std::string&) override {
    return std::make_unique<GeneratedFile>(size_, bytes_);
  }
  std::unique_ptr<OutputFile> OpenOutput(const std::string&) override { return nullptr; }
  std::optional<FileIdentity> IdentityOf(const std::string&) override { return std::nullopt; }
  services::FailureReason LastFailure() const override { return {}; }

 private:
  std::int64_t size_;
  std::int64_t bytes_;
};

// Reads the whole generated file: the count of lines and the last one's length.
std::pair<std::int64_t, std::size_t> CountLines(std::int64_t size, std::int64_t bytes) {
  GeneratedFileSystem files(size, bytes);
  FakeConsole console;
  TextFileChannels channels(files, console);
  channels.OpenChannel("big", ChannelMode::Input, 1);
  std::int64_t lines = 0;
  std::string line;
  while (!channels.IsAtEnd(1)) {
    channels.ReadLine(1, line);
    ++lines;
  }
  return {lines, line.size()};
}

TEST(TextFileChannels, FilesOfTwoGibibytesAndMore) {
  // Just above the largest signed 32-bit value, so a 32-bit size or position would overflow; the
  // 64-bit 1 is needed for the shift itself. The size is 2048 blocks and 3 bytes, which gives 2048
  // lines ended by LF and a last one of 3 bytes.
  constexpr std::int64_t kSize = (std::int64_t{1} << 31) + 3;
  EXPECT_EQ(CountLines(kSize, kSize),
            std::make_pair(kSize / GeneratedFile::kBlock + 1, std::size_t{3}));
}

TEST(TextFileChannels, BytesAddedAfterTheOpenAreNotRead) {
  // The file reports one block and 5 bytes but could deliver two blocks and 5. Reading up to the
  // reported size gives 2 lines; reading on would give 3, also ending in one of 5 bytes, so the
  // count is what shows the difference.
  const std::int64_t size = GeneratedFile::kBlock + 5;
  EXPECT_EQ(CountLines(size, size + GeneratedFile::kBlock),
            std::make_pair(std::int64_t{2}, std::size_t{5}));
}

TEST(TextFileChannels, EmptyTextWithoutDataPointerBeforeLineEnd) {
  testing::MemoryFileSystem files;
  testing::FakeConsole console;
  TextFileChannels channels(files, console);
  channels.OpenChannel("out", ChannelMode::Output, 1);
  channels.WriteText(1, "a", false);
  // A default string_view has a null data pointer and length 0. Nothing may be copied from it, yet
  // the CR LF must still follow the a already written.
  channels.WriteText(1, std::string_view{}, true);
  channels.CloseChannel(1);
  EXPECT_EQ(files.Contents("out"), "a\r\n");
}

}  // namespace
}  // namespace zem::services
