// The fast scan (start-byte search, rule index, runs copied whole) must write
// exactly what trying every row at every position writes, and the reading of
// lines must not depend on the size of the pieces a file is read in.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "converter/emoticon_table.h"
#include "converter/tag_rule_chain.h"
#include "services/text_file_channels.h"
#include "tests/support/conversion_harness.h"
#include "tests/support/corpus.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/random.h"
#include "tests/support/same_bytes.h"

namespace zem::converter {
namespace {

using testing::CorpusKind;
using testing::Random;

::testing::AssertionResult ScansAgree(const std::vector<std::string>& lines, bool emoticons) {
  testing::ConversionHarness fast(emoticons);
  testing::ConversionHarness plain(emoticons);
  return testing::SameBytes(plain.Convert(lines, true), fast.Convert(lines));
}

// Bytes that make rules nearly match: pieces of every match text (cut short,
// in random case), terminators, CR, Ctrl-Z, NUL and high bytes.
std::string HostileText(Random& random, std::size_t length) {
  static const std::vector<std::string_view> kPieces = [] {
    std::vector<std::string_view> pieces = {"\r",   "\x1a", std::string_view("\0", 1),
                                            "\xff", "]",    "=",
                                            "\"",   "'",    " ",
                                            "\t",   "x",    "[/",
                                            "[[",   "::",   ":-",
                                            "??"};
    for (const TagRule& rule : TagRuleChain) pieces.push_back(rule.Match);
    for (const EmoticonRule& rule : EmoticonTable) pieces.push_back(rule.Match);
    return pieces;
  }();
  std::string text;
  while (text.size() < length) {
    std::string piece(kPieces[random.Below(kPieces.size())]);
    if (random.Below(3) == 0) piece.resize(random.Below(piece.size() + 1));
    for (char& byte : piece) {
      if (byte >= 'a' && byte <= 'z' && random.Below(4) == 0) byte = static_cast<char>(byte - 32);
    }
    text += piece;
  }
  return text;
}

TEST(ScanEquivalence, GeneratedCorporaConvertAlike) {
  for (const CorpusKind kind :
       {CorpusKind::Realistic, CorpusKind::PlainProse, CorpusKind::TagDense}) {
    const std::vector<std::string> lines = testing::LinesOf(testing::Corpus(kind, 256 << 10));
    for (const bool emoticons : {true, false}) {
      EXPECT_TRUE(ScansAgree(lines, emoticons))
          << testing::NameOf(kind) << (emoticons ? ", emoticons on" : ", emoticons off");
    }
  }
}

TEST(ScanEquivalence, HostileLinesConvertAlike) {
  Random random(20261220);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> lines;
    for (std::size_t count = 1 + random.Below(12); count > 0; --count) {
      // Short lines put rules at the very end, where windows are cut short.
      lines.push_back(
          HostileText(random, random.Below(4) == 0 ? random.Below(12) : random.Below(300)));
    }
    for (const bool emoticons : {true, false}) {
      ASSERT_TRUE(ScansAgree(lines, emoticons)) << "round " << round;
    }
  }
}

// Lines handed over together, each with its line end, convert as the same
// lines one by one, in every markup and in the text output.
TEST(ScanEquivalence, LinesInOnePieceConvertAsOneByOne) {
  Random random(20261221);
  static constexpr std::string_view kEnds[] = {"\n", "\r\n", "\r\r\n"};
  for (int round = 0; round < 100; ++round) {
    std::string stored;
    for (std::size_t count = 1 + random.Below(12); count > 0; --count) {
      std::string line = HostileText(random, random.Below(4) == 0 ? random.Below(12) : 200);
      std::erase(line, '\x1a');
      stored += line;
      stored += kEnds[random.Below(std::size(kEnds))];
    }
    const std::vector<std::string> lines = testing::LinesByTheReadingRules(stored);
    for (const MarkupKind markup : {MarkupKind::Written, MarkupKind::Safe}) {
      for (const bool text : {false, true}) {
        for (const bool emoticons : {true, false}) {
          testing::ConversionHarness together(emoticons, 64, markup);
          testing::ConversionHarness alone(emoticons, 64, markup);
          if (text) {
            together.Host().UseTextOutput();
            alone.Host().UseTextOutput();
          }
          together.Host().ConvertLines(stored);
          ASSERT_TRUE(testing::SameBytes(alone.Convert(lines), together.Convert({})))
              << "round " << round << (markup == MarkupKind::Safe ? ", safe" : ", written")
              << (text ? ", text" : "") << (emoticons ? ", emoticons on" : "");
        }
      }
    }
  }
}

// Every line of `stored` as the channels read it with pieces of `pieceSize`.
std::vector<std::string> ReadLines(const std::string& stored, std::size_t pieceSize) {
  testing::MemoryFileSystem files;
  testing::FakeConsole console;
  services::TextFileChannels channels(files, console, pieceSize);
  files.Put("in.txt", stored);
  channels.OpenChannel("in.txt", services::ChannelMode::Input, 1);
  std::vector<std::string> lines;
  std::string line;
  while (!channels.IsAtEnd(1)) {
    channels.ReadLine(1, line);
    lines.push_back(line);
  }
  return lines;
}

TEST(ScanEquivalence, LinesDoNotDependOnThePieceSize) {
  Random random(7);
  for (int round = 0; round < 300; ++round) {
    std::string stored;
    const std::size_t length = random.Below(600);
    while (stored.size() < length) {
      static constexpr char kChoices[] = "\r\n\r\r\n\n\x1a\0ab[:";
      static constexpr std::string_view kBytes(kChoices, sizeof kChoices - 1);
      stored += random.Below(3) == 0 ? 'a' : kBytes[random.Below(kBytes.size())];
    }
    // Ctrl-Z ends the data only rarely, so that most rounds read to the end.
    if (random.Below(4) != 0) std::erase(stored, '\x1a');
    const std::vector<std::string> whole =
        ReadLines(stored, services::TextFileChannels::kDefaultPieceSize);
    for (const std::size_t pieceSize : {1, 2, 3, 16, 64}) {
      ASSERT_EQ(ReadLines(stored, pieceSize), whole)
          << "round " << round << ", pieces of " << pieceSize;
    }
  }
}

// The output window (writes that fit go straight into the buffer of the
// channel written last) must leave every file exactly the bytes written to
// it, in order, when writes to two files and the console take turns and the
// buffers fill up and flush many times.
TEST(ScanEquivalence, InterleavedWritesReachTheirFiles) {
  testing::MemoryFileSystem files;
  testing::FakeConsole console;
  services::TextFileChannels channels(files, console);
  channels.OpenChannel("a.html", services::ChannelMode::Output, 1);
  channels.OpenChannel("b.html", services::ChannelMode::Output, 2);
  Random random(3);
  std::string expected[3];
  const std::string block = HostileText(random, 4096);
  while (expected[1].size() < (3 << 20)) {
    const auto number =
        static_cast<services::FileNumber>(random.Below(7) == 0 ? random.Below(3) : 1);
    const std::size_t length = random.Below(5) == 0 ? random.Below(3000) : random.Below(40);
    const std::size_t from = random.Below(block.size() - std::min(length, block.size()));
    const std::string_view text = std::string_view(block).substr(from, length);
    const bool lineEnd = random.Below(4) == 0;
    channels.WriteText(number, text, lineEnd);
    ASSERT_EQ(channels.LastErrorNumber(), services::ErrorNumber::Ok);
    (expected[number] += text) += lineEnd ? "\r\n" : "";
  }
  channels.CloseAllChannels();
  EXPECT_TRUE(files.Contents("a.html") == expected[1]);
  EXPECT_TRUE(files.Contents("b.html") == expected[2]);
  EXPECT_TRUE(console.Written == expected[0]);
}

}  // namespace
}  // namespace zem::converter
