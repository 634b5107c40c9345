// Runs every case of the case files (this folder) through the library: in
// one call, streamed whole, streamed in pieces of a sample of fixed sizes
// from 1 byte to 64 KiB and of random sizes; each as the page and as the
// fragment. Each result must be the case's bytes, and the same as the
// reference conversion (the reading rules and the every-row scan).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "converter/page_frame.h"
#include "tests/support/case_file.h"
#include "tests/support/conversion_harness.h"
#include "tests/support/random.h"
#include "tests/support/same_bytes.h"
#include "tests/support/shown_bytes.h"
#include "zem/zem.h"
#include "zem/zem.hpp"

namespace zem::testing {

// Shown by GoogleTest for a failing case: where it is written.
void PrintTo(const ConversionCase& row, std::ostream* out) {
  *out << row.File << ":" << row.Line << " \"" << row.Name << "\"";
}

namespace {

struct Loaded {
  std::vector<ConversionCase> Cases;
  std::string Error;
};

const Loaded& CaseFiles() {
  static const Loaded loaded = [] {
    Loaded result;
    try {
      result.Cases = ReadCaseFiles(ZEM_CASES_DIR);
    } catch (const std::exception& error) {
      result.Error = error.what();
    }
    return result;
  }();
  return loaded;
}

zem_options OptionsOf(const ConversionCase& row, bool page) {
  return zem::Options{.Title = row.Title,
                      .Author = row.Author,
                      .Copyright = row.Copyright,
                      .Emoticons = row.Emoticons,
                      .Fragment = !page,
                      .Safe = row.Safe}
      .ToC();
}

std::string ConvertInOneCall(const ConversionCase& row, bool page) {
  const zem_options options = OptionsOf(row, page);
  char* bytes = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(zem_convert(row.Article.data(), row.Article.size(), &options, &bytes, &length), ZEM_OK);
  std::string result = bytes == nullptr ? std::string() : std::string(bytes, length);
  zem_free(bytes);
  return result;
}

int Append(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
  return 0;
}

// The article fed in pieces whose sizes `nextSize` chooses.
std::string ConvertInPieces(const ConversionCase& row, bool page,
                            const std::function<std::size_t()>& nextSize) {
  const zem_options options = OptionsOf(row, page);
  std::string result;
  zem_converter* converter = nullptr;
  EXPECT_EQ(zem_converter_new(&options, Append, &result, &converter), ZEM_OK);
  if (converter == nullptr) return {};
  std::string_view rest = row.Article;
  while (!rest.empty()) {
    const std::size_t size = std::min(nextSize(), rest.size());
    EXPECT_EQ(zem_converter_feed(converter, rest.data(), size), ZEM_OK);
    rest.remove_prefix(size);
  }
  EXPECT_EQ(zem_converter_finish(converter), ZEM_OK);
  zem_converter_free(converter);
  return result;
}

// The head and the foot of the case's page, as the page frame writes them.
struct Frame {
  std::string Head;
  std::string Foot;
};

Frame FrameOf(const ConversionCase& row) {
  ConversionHarness harness;
  harness.State().Settings.Title = row.Title;
  harness.State().Settings.Author = row.Author;
  harness.State().Settings.CopyrightMessage = row.Copyright;
  // In the safe mode the fragment closes its own last paragraph, and the
  // foot, with nothing left open, has no "</p>".
  harness.State().Safe = row.Safe;
  converter::WritePageHead(harness.State());
  Frame frame;
  frame.Head = harness.Convert({});
  converter::WritePageFoot(harness.State());
  frame.Foot = harness.Convert({});
  return frame;
}

constexpr std::size_t kPieceSizes[] = {1, 2, 3, 7, 64, 4096, 65536};

class ConversionCases : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionCases, LibraryGivesTheCaseBytes) {
  const ConversionCase& row = GetParam();
  // The case gives one of the two outputs; the other follows from the
  // frame, since the page is exactly head + fragment + foot.
  const Frame frame = FrameOf(row);
  std::string page = row.Expected;
  std::string fragment = row.Expected;
  if (row.Page) {
    ASSERT_TRUE(page.starts_with(frame.Head) && page.ends_with(frame.Foot))
        << "the case's page does not begin with the head and end with the foot";
    fragment = page.substr(frame.Head.size(), page.size() - frame.Head.size() - frame.Foot.size());
  } else {
    page = frame.Head + fragment + frame.Foot;
  }

  // Seeded from the case, so that a failure repeats.
  Random random(std::hash<std::string>()(row.File + row.Name));
  for (const bool asPage : {true, false}) {
    SCOPED_TRACE(asPage ? "page" : "fragment");
    const std::string& expected = asPage ? page : fragment;
    EXPECT_TRUE(SameBytes(expected, ConvertInOneCall(row, asPage))) << "in one call";
    EXPECT_TRUE(SameBytes(expected, ConvertInPieces(row, asPage, [] { return SIZE_MAX; })))
        << "streamed whole";
    for (const std::size_t size : kPieceSizes) {
      EXPECT_TRUE(SameBytes(expected, ConvertInPieces(row, asPage, [size] { return size; })))
          << "in pieces of " << size;
    }
    for (int round = 0; round < 4; ++round) {
      // Mostly short pieces, so that line ends, CR LF pairs and Ctrl-Z fall
      // on every boundary; now and then a long one.
      const auto nextSize = [&random] {
        return random.Below(8) == 0 ? 1 + random.Below(300) : 1 + random.Below(9);
      };
      EXPECT_TRUE(SameBytes(expected, ConvertInPieces(row, asPage, nextSize)))
          << "in random pieces, round " << round;
    }
    EXPECT_TRUE(
        SameBytes(expected, ReferenceConversion(row.Article, {row.Title, row.Author, row.Copyright,
                                                              row.Emoticons, asPage, row.Safe})))
        << "by the reference conversion";
  }
}

std::string CaseTestName(const ::testing::TestParamInfo<ConversionCase>& info) {
  std::string name;
  for (const char byte : info.param.File.substr(0, info.param.File.rfind('.'))) {
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9');
    name += plain ? byte : '_';
  }
  return name + "_line" + std::to_string(info.param.Line);
}

INSTANTIATE_TEST_SUITE_P(CaseFiles, ConversionCases, ::testing::ValuesIn(CaseFiles().Cases),
                         CaseTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConversionCases);

TEST(CaseFiles, AreWellFormed) {
  EXPECT_EQ(CaseFiles().Error, "");
  EXPECT_FALSE(CaseFiles().Cases.empty());
}

TEST(CaseFiles, TheFormatIsEnforced) {
  const struct {
    std::string_view Text;
    std::string_view Message;
  } broken[] = {
      {"=== a\n--- article\na\r\n--- expected\n...\n", "bad.txt:3: a byte that must be"},
      {"=== a\n--- article\na \n--- expected\n...\n", "bad.txt:3: a line that ends in a blank"},
      {"=== a\n--- article\n\\q\n--- expected\n...\n", "bad.txt:3: unknown escape"},
      {"=== a\n--- article\n\\x4\n--- expected\n...\n", "bad.txt:3: \\x needs two"},
      {"=== a\nlength: 3\n--- article\n--- expected\n...\n", "bad.txt:2: unknown setting"},
      {"=== a\ntitle: a\\nb\n--- article\n--- expected\n...\n", "bad.txt:2: a setting cannot"},
      {"=== a\n--- article\n--- expected\n", "bad.txt:3: the section has no end"},
      {"...\n", "bad.txt:1: a section marker outside a case"},
      {"=== a\n--- article\n--- expected\n...\n=== a\n--- article\n--- expected\n...\n",
       "bad.txt:5: a case of this name stands at line 1"},
  };
  for (const auto& row : broken) {
    try {
      ParseCaseFile(row.Text, "bad.txt");
      ADD_FAILURE() << "accepted: " << ShownBytes(row.Text);
    } catch (const CaseFileError& error) {
      EXPECT_TRUE(std::string_view(error.what()).starts_with(row.Message)) << error.what();
    }
  }
  const std::vector<ConversionCase> cases = ParseCaseFile(
      "note\n=== c\ntitle: \\x41\\\\\nemoticons: on\n--- article\na\\n\\\n\\x1a\\0\n"
      "--- expected\n\n...\n",
      "good.txt");
  ASSERT_EQ(cases.size(), 1U);
  EXPECT_EQ(cases[0].Title, "A\\");
  EXPECT_TRUE(cases[0].Emoticons);
  EXPECT_FALSE(cases[0].Page);
  EXPECT_EQ(cases[0].Article, std::string("a\n\x1a\0\r\n", 6));
  EXPECT_EQ(cases[0].Expected, "\r\n");
  EXPECT_EQ(cases[0].Line, 2);
}

}  // namespace
}  // namespace zem::testing
