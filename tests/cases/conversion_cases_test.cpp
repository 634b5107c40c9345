// Runs every case of the case files (this folder) through the library: in
// one call, streamed whole, streamed in pieces of a sample of fixed sizes
// from 1 byte to 64 KiB and of random sizes, and through the reference
// conversion (the reading rules and the every-row scan); each as the page
// and as the fragment. The one-call result is held to the case's bytes, and
// every other way to the one-call result, so that a fault of the rules is
// reported once and a fault of the streaming or of the scan once, not once
// for every way.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "converter/dialect.h"
#include "converter/page_frame.h"
#include "services/line_splitter.h"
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

// The test's name of a case: its file's name and its own, each run of bytes
// other than letters and digits one "_". Taken from the name, not the line,
// so that it stays when cases are inserted above.
std::string TestNameOf(const ConversionCase& row) {
  std::string name;
  const std::string text = row.File.substr(0, row.File.rfind('.')) + " " + row.Name;
  for (const char byte : text) {
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9');
    if (plain) {
      name += byte;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (name.ends_with('_')) name.pop_back();
  return name;
}

struct Loaded {
  std::vector<ConversionCase> Cases;
  std::string Error;
};

const Loaded& CaseFiles() {
  static const Loaded loaded = [] {
    Loaded result;
    std::vector<ConversionCase> cases;
    try {
      cases = ReadCaseFiles(ZEM_CASES_DIR);
    } catch (const std::exception& error) {
      result.Error = error.what();
    }
    // Two names that differ only in their other bytes would give one test
    // name, which GoogleTest cannot register: the second is reported here
    // instead of run.
    std::map<std::string, const ConversionCase*> named;
    for (const ConversionCase& row : cases) {
      const auto [earlier, added] = named.emplace(TestNameOf(row), &row);
      if (added) {
        result.Cases.push_back(row);
      } else {
        result.Error += row.File + ":" + std::to_string(row.Line) + ": the test name " +
                        earlier->first + " is also the case's at " + earlier->second->File + ":" +
                        std::to_string(earlier->second->Line) + "\n";
      }
    }
    return result;
  }();
  return loaded;
}

// What a conversion writes: the page, the fragment or the text.
enum class Form { Page, Fragment, Text };

const char* NameOf(Form form) {
  return form == Form::Page ? "page" : form == Form::Fragment ? "fragment" : "text";
}

Form MarkupForm(bool page) {
  return page ? Form::Page : Form::Fragment;
}

zem_options OptionsOf(const ConversionCase& row, Form form) {
  zem::Options options{.Title = row.Title,
                       .Author = row.Author,
                       .Copyright = row.Copyright,
                       .Emoticons = row.Emoticons,
                       .Fragment = form == Form::Fragment,
                       .Safe = row.Safe,
                       .Text = form == Form::Text,
                       .Assets = row.Assets,
                       .LinkTarget = row.LinkTarget};
  if (row.LinkRel) options.LinkRel = *row.LinkRel;
  return options.ToC();
}

converter::AddressSettings AddressesOf(const ConversionCase& row) {
  converter::AddressSettings addresses;
  addresses.Assets = row.Assets;
  addresses.LinkRel = row.LinkRel;
  addresses.LinkTarget = row.LinkTarget;
  return addresses;
}

// A case of another dialect than the classic one, or of only some tags.
bool ReadsADialect(const ConversionCase& row) {
  return row.Dialect != "classic" || !row.Allowed.empty() || !row.PostLink.empty();
}

// A conversion of a dialect's case: the library's own frame around the
// engine (its line reading and one page conversion), fed in pieces whose
// sizes `nextSize` chooses, with the case's dialect chosen before the head.
std::string ConvertThroughTheEngine(const ConversionCase& row, Form form,
                                    const std::function<std::size_t()>& nextSize) {
  ConversionHarness harness(
      row.Emoticons, 64, row.Safe ? converter::MarkupKind::Safe : converter::MarkupKind::Written);
  converter::ConversionState& state = harness.State();
  state.Settings.Title = row.Title;
  state.Settings.Author = row.Author;
  state.Settings.CopyrightMessage = row.Copyright;
  std::string unknown;
  if (!harness.Host().ChooseDialect(
          {converter::BuiltInDialect(row.Dialect), row.Allowed, row.PostLink}, unknown)) {
    return "[no tag " + unknown + " in the dialect]";
  }
  // As the library does: the address settings once the dialect is chosen.
  harness.Host().UseAddresses(AddressesOf(row));
  if (form == Form::Text) {
    harness.Host().UseTextOutput();
  } else if (form == Form::Page) {
    harness.Host().WriteHead();
  }
  services::LineSplitter lines;
  std::string written;
  const auto convert = [&](std::string_view line) {
    written += harness.Convert({std::string(line)});
  };
  for (std::string_view rest = row.Article; !rest.empty();) {
    const std::size_t size = std::min(nextSize(), rest.size());
    lines.Feed(rest.substr(0, size), convert);
    rest.remove_prefix(size);
  }
  lines.Finish(convert);
  harness.Host().Finish(form == Form::Fragment);
  return written + harness.Convert({});
}

std::string ConvertInOneCall(const ConversionCase& row, Form form) {
  if (ReadsADialect(row)) return ConvertThroughTheEngine(row, form, [] { return SIZE_MAX; });
  const zem_options options = OptionsOf(row, form);
  char* bytes = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(zem_convert(row.Article.data(), row.Article.size(), &options, &bytes, &length), ZEM_OK)
      << "in one call, as the " << NameOf(form);
  std::string result = bytes == nullptr ? std::string() : std::string(bytes, length);
  zem_free(bytes);
  return result;
}

int Append(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
  return 0;
}

// The article fed in pieces whose sizes `nextSize` chooses. A call that
// fails ends the conversion: its result is then what was written before,
// and the failure, so that it differs from the one-call result.
std::string ConvertInPieces(const ConversionCase& row, Form form,
                            const std::function<std::size_t()>& nextSize) {
  if (ReadsADialect(row)) return ConvertThroughTheEngine(row, form, nextSize);
  const zem_options options = OptionsOf(row, form);
  std::string result;
  zem_converter* converter = nullptr;
  if (const int status = zem_converter_new(&options, Append, &result, &converter);
      status != ZEM_OK) {
    return "[zem_converter_new gave " + std::to_string(status) + "]";
  }
  std::string_view rest = row.Article;
  int status = ZEM_OK;
  while (!rest.empty() && status == ZEM_OK) {
    const std::size_t size = std::min(nextSize(), rest.size());
    status = zem_converter_feed(converter, rest.data(), size);
    rest.remove_prefix(size);
  }
  if (status != ZEM_OK) {
    result += "[zem_converter_feed gave " + std::to_string(status) + "]";
  } else if (status = zem_converter_finish(converter); status != ZEM_OK) {
    result += "[zem_converter_finish gave " + std::to_string(status) + "]";
  }
  zem_converter_free(converter);
  return result;
}

// The head and the foot of the case's page, as the page frame writes them.
struct Frame {
  std::string Head;
  std::string Foot;
};

Frame FrameOf(const ConversionCase& row) {
  ConversionHarness harness(
      false, 64, row.Safe ? converter::MarkupKind::Safe : converter::MarkupKind::Written);
  harness.State().Settings.Title = row.Title;
  harness.State().Settings.Author = row.Author;
  harness.State().Settings.CopyrightMessage = row.Copyright;
  std::string unknown;
  harness.Host().ChooseDialect({converter::BuiltInDialect(row.Dialect)}, unknown);
  harness.Host().UseAddresses(AddressesOf(row));
  harness.Host().WriteHead();
  Frame frame;
  frame.Head = harness.Convert({});
  // The foot is what the page writes after the fragment's end (the written
  // markup's fragment closes its last paragraph, when the article has a line).
  const auto endOf = [&row](bool fragment) {
    ConversionHarness ending(
        false, 64, row.Safe ? converter::MarkupKind::Safe : converter::MarkupKind::Written);
    ending.State().Settings.CopyrightMessage = row.Copyright;
    ending.State().LineCount = LinesByTheReadingRules(row.Article).empty() ? 0 : 1;
    ending.Host().Finish(fragment);
    return ending.Convert({});
  };
  const std::string fragmentEnd = endOf(true);
  const std::string pageEnd = endOf(false);
  EXPECT_TRUE(pageEnd.starts_with(fragmentEnd)) << "the page's foot begins with the fragment's end";
  frame.Foot = pageEnd.substr(fragmentEnd.size());
  return frame;
}

constexpr std::size_t kPieceSizes[] = {1, 2, 3, 7, 64, 4096, 65536};

// What one way of feeding the article gave, as the page or the fragment.
struct Fed {
  std::string Way;
  std::string Bytes;
};

// Every way of feeding besides the one call, for one of the outputs.
std::vector<Fed> StreamedWays(const ConversionCase& row, Form output, Random& random) {
  const std::string form = std::string("the ") + NameOf(output);
  std::vector<Fed> fed;
  fed.push_back({form + " streamed whole", ConvertInPieces(row, output, [] { return SIZE_MAX; })});
  for (const std::size_t size : kPieceSizes) {
    fed.push_back({form + " in pieces of " + std::to_string(size),
                   ConvertInPieces(row, output, [size] { return size; })});
  }
  for (int round = 0; round < 4; ++round) {
    // Mostly short pieces, so that line ends, CR LF pairs and Ctrl-Z fall
    // on every boundary; now and then a long one.
    const auto nextSize = [&random] {
      return random.Below(8) == 0 ? 1 + random.Below(300) : 1 + random.Below(9);
    };
    fed.push_back({form + " in random pieces, round " + std::to_string(round),
                   ConvertInPieces(row, output, nextSize)});
  }
  return fed;
}

// Every way besides the one call, for one of the two markup outputs: the
// streamed ways and the reference conversion.
std::vector<Fed> OtherWays(const ConversionCase& row, bool page, Random& random) {
  const std::string form = page ? "the page" : "the fragment";
  std::vector<Fed> fed = StreamedWays(row, MarkupForm(page), random);
  // The reference scan tries the classic table's rows.
  if (ReadsADialect(row)) return fed;
  fed.push_back(
      {form + " by the reference conversion",
       ReferenceConversion(row.Article, {row.Title, row.Author, row.Copyright, row.Emoticons, page,
                                         row.Safe, AddressesOf(row)})});
  return fed;
}

class ConversionCases : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionCases, LibraryGivesTheCaseBytes) {
  const ConversionCase& row = GetParam();
  const std::string page = ConvertInOneCall(row, Form::Page);
  const std::string fragment = ConvertInOneCall(row, Form::Fragment);
  // The rules: the one call's result in the case's own output.
  EXPECT_TRUE(SameBytes(row.Expected, row.Page ? page : fragment))
      << "in one call, as the " << (row.Page ? "page" : "fragment");
  // The frame: the page is exactly head + fragment + foot.
  const Frame frame = FrameOf(row);
  EXPECT_TRUE(SameBytes(frame.Head + fragment + frame.Foot, page))
      << "in one call, the page against the head, the fragment and the foot";

  // The streaming and the scan: every other way against the one call.
  Random random(std::hash<std::string>()(row.File + row.Name));
  std::vector<std::string> differing;
  ::testing::AssertionResult first = ::testing::AssertionSuccess();
  std::size_t ways = 0;
  for (const bool asPage : {true, false}) {
    for (const Fed& fed : OtherWays(row, asPage, random)) {
      ++ways;
      ::testing::AssertionResult same = SameBytes(asPage ? page : fragment, fed.Bytes);
      if (same) continue;
      if (differing.empty()) first = same;
      differing.push_back(fed.Way);
    }
  }
  if (differing.empty()) return;
  std::string list;
  for (const std::string& way : differing) (list += "\n  ") += way;
  ADD_FAILURE() << differing.size() << " of " << ways
                << " ways of feeding differ from the one-call result:" << list
                << "\nthe first of them against the one-call result: " << first.message();
}

// The text output of the cases that give it: the one call against the
// case's text, and every way of streaming against the one call.
TEST_P(ConversionCases, TextOutputGivesTheCaseText) {
  const ConversionCase& row = GetParam();
  if (!row.HasText) return;
  const std::string text = ConvertInOneCall(row, Form::Text);
  EXPECT_TRUE(SameBytes(row.Text, text)) << "in one call, as the text";
  Random random(std::hash<std::string>()(row.File + row.Name + "text"));
  std::vector<std::string> differing;
  for (const Fed& fed : StreamedWays(row, Form::Text, random)) {
    if (!SameBytes(text, fed.Bytes)) differing.push_back(fed.Way);
  }
  std::string list;
  for (const std::string& way : differing) (list += "\n  ") += way;
  EXPECT_TRUE(differing.empty()) << "ways of feeding that differ from the one-call text:" << list;
}

std::string CaseTestName(const ::testing::TestParamInfo<ConversionCase>& info) {
  return TestNameOf(info.param);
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
  EXPECT_FALSE(cases[0].HasText);
  // The text output's section ends its lines with LF.
  const std::vector<ConversionCase> withText = ParseCaseFile(
      "=== t\n--- article\na\n--- expected\n<p>a\n--- text\na\n\nb\\\n...\n", "text.txt");
  ASSERT_EQ(withText.size(), 1U);
  EXPECT_EQ(withText[0].Expected, "<p>a\r\n");
  EXPECT_TRUE(withText[0].HasText);
  EXPECT_EQ(withText[0].Text, "a\n\nb");
}

}  // namespace
}  // namespace zem::testing
