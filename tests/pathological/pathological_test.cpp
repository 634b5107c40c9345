// Inputs built to make a converter slow or make it fail: one huge line,
// millions of rule openings that never complete, blocks nested far beyond the
// stack, control bytes everywhere. Every case runs through the whole program
// path (job file, line reading, conversion, page) and checks three things:
//   - the page is what the rules give, byte for byte;
//   - the cost grows linearly: the input at n takes at most kLinearSlack
//     times four times as long as the input at n / 4;
//   - per byte, the case takes at most kArticleFactor times as long as an
//     ordinary article of the same size, converted in the same run.
// No absolute time is asserted anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/conversion_driver.h"
#include "converter/conversion_host.h"
#include "converter/custom_tags.h"
#include "converter/tag_rule_chain.h"
#include "services/console_dialogue.h"
#include "services/text_file_channels.h"
#include "tests/support/conversion_harness.h"
#include "tests/support/memory_file_system.h"

namespace zem::converter {
namespace {

constexpr double kArticleFactor = 10.0;
// Four times the input may take up to three times four times as long: caches
// alone make a large input cost more per byte than a small one, and a
// quadratic cost would take sixteen times as long.
constexpr double kLinearSlack = 3.0;

constexpr std::string_view kFoot = "</p>\r\n\r\n</div>\r\n</body>\r\n\r\n</html>\r\n";
constexpr std::string_view kSmiley = "<img src=\"emoticons/smiley.gif\" rel=\":)\" />";
constexpr std::string_view kSad = "<img src=\"emoticons/sad.gif\" rel=\":(\" />";
constexpr std::string_view kAngry = "<img src=\"emoticons/angry.gif\" rel=\">:(\" />";
constexpr std::string_view kCodeOpening = kCodeTableOpening;

class NoProcess final : public ProcessContext {
 public:
  std::string ProgramFilePath() override { return {}; }
  void ChangeWorkingDirectory(const std::string&) override {}
  void WriteErrorLine(std::string_view) override {}
};

class StringInput final : public services::InputFile {
 public:
  explicit StringInput(std::string_view bytes) : bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t count = std::min(capacity, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return static_cast<std::ptrdiff_t>(count);
  }
  std::optional<services::FileIdentity> Identity() const override { return std::nullopt; }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// Where the page goes: compared on the fly with the page expected, so that
// the run holds no copy of an output that may be many times the input.
struct PageCheck {
  std::string_view Expected;
  bool Compare = false;
  std::size_t Written = 0;
  std::size_t FirstDifference = std::string::npos;
};

class ComparingOutput final : public services::OutputFile {
 public:
  explicit ComparingOutput(PageCheck& check) : check_(check) {}
  bool Write(const char* bytes, std::size_t count) override {
    const std::size_t offset = check_.Written;
    check_.Written += count;
    if (!check_.Compare || check_.FirstDifference != std::string::npos) return true;
    const std::size_t comparable =
        offset < check_.Expected.size() ? std::min(count, check_.Expected.size() - offset) : 0;
    if (comparable == count && std::memcmp(bytes, check_.Expected.data() + offset, count) == 0) {
      return true;
    }
    std::size_t same = 0;
    while (same < comparable && bytes[same] == check_.Expected[offset + same]) ++same;
    check_.FirstDifference = offset + same;
    return true;
  }
  bool Close() override { return true; }
  void Discard() override {}

 private:
  PageCheck& check_;
};

class PathologicalFiles final : public services::FileSystem {
 public:
  PathologicalFiles(std::string job, std::string_view article, PageCheck& check)
      : job_(std::move(job)), article_(article), check_(check) {}
  std::unique_ptr<services::InputFile> OpenInput(const std::string& name) override {
    if (name == "job.txt") return std::make_unique<StringInput>(job_);
    if (name == "article.txt") return std::make_unique<StringInput>(article_);
    return nullptr;
  }
  std::unique_ptr<services::OutputFile> OpenOutput(const std::string& name) override {
    if (name != "page.html") return nullptr;
    return std::make_unique<ComparingOutput>(check_);
  }
  std::optional<services::FileIdentity> IdentityOf(const std::string&) override {
    return std::nullopt;
  }
  // Nothing here fails for a reason worth telling.
  services::FailureReason LastFailure() const override { return {}; }

 private:
  std::string job_;
  std::string_view article_;
  PageCheck& check_;
};

struct Run {
  double Seconds = 0;
  std::size_t Written = 0;
  std::size_t FirstDifference = std::string::npos;
};

// Converts `article` the way the program does: a job file names it, the
// driver reads it line by line and writes the page, which is compared with
// `expected` when one is given.
Run Convert(std::string_view article, bool emoticons, const std::string* expected = nullptr) {
  PageCheck check;
  if (expected != nullptr) {
    check.Expected = *expected;
    check.Compare = true;
  }
  PathologicalFiles files(
      std::string("article.txt\r\npage.html\r\n\r\n\r\n") + (emoticons ? "y" : "n") + "\r\n",
      article, check);
  testing::FakeConsole console;
  services::TextFileChannels channels(files, console);
  services::ConsoleDialogue dialogue(channels, console);
  NoProcess process;
  ConversionDriver driver(channels, dialogue, process);
  const auto start = std::chrono::steady_clock::now();
  const int status = driver.Run({"job.txt"});
  const auto stop = std::chrono::steady_clock::now();
  EXPECT_EQ(status, kExitSuccess) << console.Written;
  EXPECT_EQ(console.Written,
            "Welcome to zem forum code converter.\r\n"
            "Attempting to convert the specified file...\r\n"
            "Very good then, converting now.\r\n"
            "Very well, I have finished successfully.\r\n");
  return {std::chrono::duration<double>(stop - start).count(), check.Written,
          check.FirstDifference};
}

// The fastest of a few runs: the least disturbed by anything else on the
// machine. Only the largest inputs, which take long enough to be measured
// well, run once.
Run Fastest(std::string_view article, bool emoticons, const std::string* expected = nullptr) {
  const int runs = article.size() > (8U << 20U) ? 1 : 7;
  Run best = Convert(article, emoticons, expected);
  for (int run = 1; run < runs; ++run) {
    best.Seconds = std::min(best.Seconds, Convert(article, emoticons, expected).Seconds);
  }
  return best;
}

// The whole page for a body: the head of a page with no title and no
// author, the body, and the foot without a copyright line.
std::string PageWith(const std::string& body) {
  static const std::string head =
      "<html>\r\n<head>\r\n"
      "<link rel=\"stylesheet\" href=\"zem.css\" type=\"text/css\" />\r\n"
      "<link rel=\"shortcut icon\" href=\"images/favicon.ico\" type=\"image/x-icon\" />\r\n"
      "<title></title>\r\n</head>\r\n\r\n<body>\r\n<div class=\"main\">\r\n\r\n<h1></h1>\r\n\r\n";
  return head + body + std::string(kFoot);
}

// An ordinary article: paragraphs of prose with the usual tags, links,
// emoticons, a quotation and a code block, repeated to `size` bytes.
std::string OrdinaryArticle(std::size_t size) {
  static const std::string block =
      "[b]A short history of the village[/b]\r\n"
      "The first houses stood by the river, where the ground was flat and the water "
      "close. :) Nobody remembers who built them, but the [i]old mill[/i] still "
      "stands.\r\n"
      "\r\n"
      "See [url=http://example.org/mill]the mill's own page[/url] or write to "
      "[email]someone@example.org[/email] for the records.\r\n"
      "[quote=\"Ann\"]We walked there every Sunday ;)[/quote]\r\n"
      "[list][li]bread[/li][li]cheese[/li][/list]\r\n"
      "[code]\r\n"
      "' counts the houses\r\n"
      "for house in village: count += 1\r\n"
      "[/code]\r\n"
      "[color=red]Warning:[/color] the bridge is closed in winter. :(\r\n"
      "\r\n";
  std::string article;
  article.reserve(size + block.size());
  while (article.size() < size) article += block;
  article.resize(size);
  return article;
}

double SecondsPerByteOfArticle(std::size_t size, bool emoticons) {
  static std::map<std::pair<std::size_t, bool>, double> measured;
  const auto key = std::make_pair(size, emoticons);
  if (!measured.count(key)) {
    measured[key] = Fastest(OrdinaryArticle(size), emoticons).Seconds / static_cast<double>(size);
  }
  return measured[key];
}

std::string Repeated(std::string_view text, std::size_t count) {
  std::string result;
  result.reserve(text.size() * count);
  for (std::size_t index = 0; index < count; ++index) result += text;
  return result;
}

// A case: the article for a scale n, and the body the rules give for it. The
// case is run at n / 4 and at n.
struct Pathology {
  std::size_t Scale;
  bool Emoticons;
  std::function<std::string(std::size_t)> Article;
  std::function<std::string(std::size_t)> Body;
};

void Check(const Pathology& pathology) {
  const std::size_t large = pathology.Scale;
  const std::size_t small = large / 4;
  const std::string smallArticle = pathology.Article(small);
  const std::string largeArticle = pathology.Article(large);
  const std::string smallPage = PageWith(pathology.Body(small));
  const std::string largePage = PageWith(pathology.Body(large));

  const Run smallRun = Fastest(smallArticle, pathology.Emoticons, &smallPage);
  const Run largeRun = Fastest(largeArticle, pathology.Emoticons, &largePage);
  // The pages run to megabytes: report where they differ, not their bytes.
  EXPECT_EQ(smallRun.Written, smallPage.size());
  EXPECT_EQ(smallRun.FirstDifference, std::string::npos);
  EXPECT_EQ(largeRun.Written, largePage.size());
  EXPECT_EQ(largeRun.FirstDifference, std::string::npos);

  EXPECT_LE(largeRun.Seconds, 4 * kLinearSlack * smallRun.Seconds)
      << "at n/4 " << smallRun.Seconds << " s, at n " << largeRun.Seconds << " s";

  const auto size = static_cast<double>(largeArticle.size());
  double perByte = largeRun.Seconds / size;
  double articlePerByte = SecondsPerByteOfArticle(largeArticle.size(), pathology.Emoticons);
  // The ordinary article was timed once, earlier: on a shared machine a
  // burst of other work can fall on one side only. Over the bound, both are
  // timed again back to back (the same fastest of seven each), and the
  // lowest ratio of such a pair counts.
  for (int pair = 0; pair < 3 && perByte > kArticleFactor * articlePerByte; ++pair) {
    const double article =
        Fastest(OrdinaryArticle(largeArticle.size()), pathology.Emoticons).Seconds / size;
    const double again = Fastest(largeArticle, pathology.Emoticons, &largePage).Seconds / size;
    if (again / article < perByte / articlePerByte) {
      perByte = again;
      articlePerByte = article;
    }
  }
  EXPECT_LE(perByte, kArticleFactor * articlePerByte)
      << "per byte " << perByte * 1e9 << " ns, ordinary article " << articlePerByte * 1e9 << " ns";
  std::printf("%zu bytes: %.2f ns a byte, %.1f times an ordinary article; n/4 to n: %.2f\n",
              largeArticle.size(), perByte * 1e9, perByte / articlePerByte,
              largeRun.Seconds / smallRun.Seconds);
}

constexpr std::size_t kMillion = 1'000'000;

TEST(Pathological, FiftyMegabyteLineWithoutLineEnd) {
  constexpr std::string_view piece = "word [b]bold[/b] :) ";
  const std::string converted = "word <b>bold</b> " + std::string(kSmiley) + " ";
  Check({50 * kMillion / piece.size(), true, [&](std::size_t n) { return Repeated(piece, n); },
         [&](std::size_t n) { return "<p>" + Repeated(converted, n) + "\r\n"; }});
}

TEST(Pathological, BracketsOnly) {
  Check({kMillion, false, [](std::size_t n) { return std::string(n, '['); },
         [](std::size_t n) { return "<p>" + std::string(n, '[') + "\r\n"; }});
}

// The first "[url]" collects all the rest of the line: no closing tag follows.
TEST(Pathological, UrlOpeningsOnOneLine) {
  Check({kMillion, false, [](std::size_t n) { return Repeated("[url]", n); },
         [](std::size_t n) {
           const std::string argument = Repeated("[url]", n - 1);
           return "<p><a href=\"" + argument + "\">" + argument + "</a>;\r\n\r\n";
         }});
}

TEST(Pathological, UrlOpeningsOnAMillionLines) {
  Check({kMillion, false, [](std::size_t n) { return Repeated("[url]\n", n); },
         [](std::size_t n) { return "<p>" + Repeated("<a href=\"\"></a>;\r\n\r\n", n); }});
}

// One quotation whose name is the rest of the line.
TEST(Pathological, QuoteOpeningsOnOneLine) {
  Check({kMillion, false, [](std::size_t n) { return Repeated("[quote=", n); },
         [](std::size_t n) {
           return "<p><br /><b>" + Repeated("[quote=", n - 1) +
                  " said:</b><br />\r\n<blockquote>\r\n\r\n";
         }});
}

// A million quotations: the block stack holds the first 99 of them, and
// every further opening still writes its markup.
TEST(Pathological, QuoteOpeningsOnAMillionLines) {
  Check({kMillion, true, [](std::size_t n) { return Repeated("[quote=\n", n); },
         [](std::size_t n) {
           return "<p>" + Repeated("<br /><b> said:</b><br />\r\n<blockquote>\r\n\r\n", n);
         }});
}

// 200 code blocks opened (the stack holds 99 of them), then 300 closed: the
// stack is empty again, so the next line is outside any code block, and on
// it the emoticon converts. Repeated line after line.
TEST(Pathological, MoreCodeClosingsThanOpenings) {
  const std::string line = Repeated("[code]", 200) + Repeated("[/code]", 300) + ":)\n";
  const std::string converted =
      Repeated(std::string(kCodeOpening) + "\r\n" + std::string(kCodeScrollOpening), 200) +
      Repeated("</pre></div>\r\n</td></tr></table><br />\r\n", 300) + std::string(kSmiley) + "\r\n";
  Check({400, true, [&](std::size_t n) { return Repeated(line, n); },
         [&](std::size_t n) { return "<p>" + Repeated(converted, n); }});
}

TEST(Pathological, HundredThousandNestedQuotes) {
  Check({100'000, true,
         [](std::size_t n) { return Repeated("[quote]", n) + ":)" + Repeated("[/quote]", n); },
         [](std::size_t n) {
           return "<p>" + Repeated("<blockquote>\r\n", n) + std::string(kSmiley) +
                  Repeated("</blockquote><br />\r\n", n) + "\r\n";
         }});
}

TEST(Pathological, ColonsOnly) {
  Check({kMillion, true, [](std::size_t n) { return std::string(n, ':'); },
         [](std::size_t n) { return "<p>" + std::string(n, ':') + "\r\n"; }});
}

// The byte right after a replaced group is never tried as another group: the
// first face is replaced whole, then each ">" is copied and the ":(" after
// it becomes the sad face.
TEST(Pathological, AngryFacesOnly) {
  Check({kMillion, true, [](std::size_t n) { return Repeated(">:(", n); },
         [](std::size_t n) {
           return "<p>" + std::string(kAngry) + Repeated(">" + std::string(kSad), n - 1) + "\r\n";
         }});
}

// A lone CR ends no line: the whole file is one line, and only the last CR,
// at the end of the data, is dropped.
TEST(Pathological, MillionLoneCarriageReturns) {
  Check({kMillion, false, [](std::size_t n) { return std::string(n, '\r'); },
         [](std::size_t n) { return "<p>" + std::string(n - 1, '\r') + "\r\n"; }});
}

TEST(Pathological, NulBytesThroughout) {
  using namespace std::string_literals;
  Check({kMillion / 8, true, [](std::size_t n) { return Repeated("x\0[b]\0:)\0\r\n"s, n); },
         [](std::size_t n) {
           return "<p>" + Repeated("x\0<b>\0"s + std::string(kSmiley) + "\0\r\n"s, n);
         }});
}

// Nothing from a Ctrl-Z on is data: half a large file is converted.
TEST(Pathological, CtrlZInTheMiddleOfALargeFile) {
  constexpr std::string_view line = "an ordinary line of text\r\n";
  Check({200'000, false,
         [&](std::size_t n) {
           return Repeated(line, n / 2) + "abc\x1a" + "def\r\n" + Repeated(line, n / 2);
         },
         [&](std::size_t n) { return "<p>" + Repeated(line, n / 2) + "abc\r\n"; }});
}

// ---- The safe mode ----
//
// The same bars for the safe mode, whose markup keeps a stack of the open
// elements: the lines converted in memory with the safe markup, the fragment
// compared as it is written, timed against an ordinary article in the safe
// mode.

// Where the fragment goes: compared on the fly, like the program's page.
class ComparingSink final : public PageSink {
 public:
  explicit ComparingSink(PageCheck& check) : check_(check) {}
  bool Take(std::string_view bytes) override {
    ComparingOutput(check_).Write(bytes.data(), bytes.size());
    return true;
  }

 private:
  PageCheck& check_;
};

struct SafeRun {
  double Seconds = 0;
  std::size_t Written = 0;
  std::size_t FirstDifference = std::string::npos;
};

// The markup of a run in memory: the safe mode's unless the pathology says
// otherwise, and the text output instead of markup where it asks for it.
struct InMemory {
  zem::converter::MarkupKind Markup = zem::converter::MarkupKind::Safe;
  bool Text = false;
};

SafeRun ConvertSafely(const std::vector<std::string>& lines, bool emoticons,
                      const std::string* expected = nullptr, InMemory output = {}) {
  PageCheck check;
  if (expected != nullptr) {
    check.Expected = *expected;
    check.Compare = true;
  }
  ComparingSink sink(check);
  ConversionHost host(sink, output.Markup, 256U << 10U);
  host.State().EmoticonsWanted = emoticons;
  if (output.Text) host.UseTextOutput();
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& line : lines) host.ConvertLine(line);
  host.Finish(true);
  const auto stop = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(stop - start).count(), check.Written,
          check.FirstDifference};
}

SafeRun FastestSafely(const std::vector<std::string>& lines, bool emoticons,
                      const std::string* expected = nullptr, InMemory output = {}) {
  SafeRun best = ConvertSafely(lines, emoticons, expected, output);
  for (int run = 1; run < 5; ++run) {
    best.Seconds = std::min(best.Seconds, ConvertSafely(lines, emoticons, nullptr, output).Seconds);
  }
  return best;
}

std::size_t SizeOf(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  return size;
}

struct SafePathology {
  std::size_t Scale;
  bool Emoticons;
  std::function<std::vector<std::string>(std::size_t)> Lines;
  std::function<std::string(std::size_t)> Fragment;  // or the text, for the text output
  InMemory Output{};
};

void CheckSafely(const SafePathology& pathology) {
  const std::size_t large = pathology.Scale;
  const std::size_t small = large / 4;
  const std::vector<std::string> smallLines = pathology.Lines(small);
  const std::vector<std::string> largeLines = pathology.Lines(large);
  const std::string smallFragment = pathology.Fragment(small);
  const std::string largeFragment = pathology.Fragment(large);
  const SafeRun smallRun =
      FastestSafely(smallLines, pathology.Emoticons, &smallFragment, pathology.Output);
  const SafeRun largeRun =
      FastestSafely(largeLines, pathology.Emoticons, &largeFragment, pathology.Output);
  EXPECT_EQ(smallRun.Written, smallFragment.size());
  EXPECT_EQ(smallRun.FirstDifference, std::string::npos);
  EXPECT_EQ(largeRun.Written, largeFragment.size());
  EXPECT_EQ(largeRun.FirstDifference, std::string::npos);

  EXPECT_LE(largeRun.Seconds, 4 * kLinearSlack * smallRun.Seconds)
      << "at n/4 " << smallRun.Seconds << " s, at n " << largeRun.Seconds << " s";
  const std::size_t size = SizeOf(largeLines);
  const std::vector<std::string> ordinary = testing::LinesByTheReadingRules(OrdinaryArticle(size));
  const double articlePerByte =
      FastestSafely(ordinary, pathology.Emoticons, nullptr, pathology.Output).Seconds /
      static_cast<double>(size);
  const double perByte = largeRun.Seconds / static_cast<double>(size);
  EXPECT_LE(perByte, kArticleFactor * articlePerByte)
      << "per byte " << perByte * 1e9 << " ns, ordinary article " << articlePerByte * 1e9 << " ns";
  std::printf("%zu bytes: %.2f ns a byte, %.1f times an ordinary article; n/4 to n: %.2f\n", size,
              perByte * 1e9, perByte / articlePerByte, largeRun.Seconds / smallRun.Seconds);
}

// 255 superscripts fill the open elements (the paragraph is the 256th); each
// closer of an element that is not open is text, found so in one look.
TEST(PathologicalSafe, StrayClosersUnderAFullStack) {
  CheckSafely(
      {kMillion, false,
       [](std::size_t n) { return std::vector{Repeated("[sup]", 255) + Repeated("[/b]", n)}; },
       [](std::size_t n) {
         return "<p>" + Repeated("<sup>", 255) + Repeated("[/b]", n) + "\r\n" +
                Repeated("</sup>", 255) + "</p>\r\n";
       }});
}

// A block inside bold text, over and over: the paragraph and the bold close
// before each quote and reopen with the text after it.
TEST(PathologicalSafe, BlocksInsideInlineElements) {
  const std::string quote = "</b></p>\r\n<blockquote>\r\nq</blockquote><br />\r\n";
  CheckSafely({kMillion / 4, false,
               [](std::size_t n) { return std::vector{"[b]" + Repeated("x[quote]q[/quote]", n)}; },
               [&](std::size_t n) {
                 return "<p><b>x" + quote + Repeated("<p><b>x" + quote, n - 1) + "\r\n";
               }});
}

// Text right after each table closes it: a table opened and closed a
// million times, the paragraph reopened after each.
TEST(PathologicalSafe, TextInsideTables) {
  CheckSafely({kMillion, false, [](std::size_t n) { return std::vector{Repeated("[table]x", n)}; },
               [](std::size_t n) {
                 return "<p></p>\r\n" +
                        Repeated("<table><tbody>\r\n</tbody></table>\r\n<p>x</p>\r\n", n - 1) +
                        "<table><tbody>\r\n</tbody></table>\r\n<p>x\r\n</p>\r\n";
               }});
}

// Only four marquees open; every further [move] is text.
TEST(PathologicalSafe, AMillionNestedMoves) {
  CheckSafely({kMillion, false, [](std::size_t n) { return std::vector{Repeated("[move]", n)}; },
               [](std::size_t n) {
                 return "<p></p>\r\n" + Repeated("<marquee>\r\n", 4) + Repeated("[move]", n - 4) +
                        "\r\n" + Repeated("</marquee>\r\n", 4);
               }});
}

// Control bytes and ill-formed UTF-8 on every line: each becomes U+FFFD.
TEST(PathologicalSafe, ControlBytesAndBrokenUtf8Throughout) {
  using namespace std::string_literals;
  CheckSafely(
      {kMillion / 4, true,
       [](std::size_t n) { return std::vector<std::string>(n, "x\x01\xff\xc3\xa9 \x1b$B\0:)"s); },
       [](std::size_t n) {
         const std::string fffd = "\xef\xbf\xbd";
         return "<p>" +
                Repeated("x" + fffd + fffd + "\xc3\xa9 " + fffd + "$B" + fffd +
                             std::string(kSmiley) + "\r\n",
                         n) +
                "</p>\r\n";
       }});
}

// A tags file of many definitions, of many forms and one that refuses its
// last line as a second of a form: each line is looked at once, so four
// times the file loads in about four times as long.
TEST(PathologicalTags, ManyDefinitionsLoadInLinearTime) {
  const auto definitions = [](std::size_t n) {
    std::string text;
    for (std::size_t at = 0; at < n; ++at) {
      const std::string name = "t" + std::to_string(at);
      text += "[" + name + "={COLOR}]{TEXT}[/" + name +
              "]\t<span class=\"x\" style=\"color: {COLOR}\">{TEXT}</span>\n";
    }
    return text + "[t0={NUMBER}]{TEXT}[/t0]\t<b>{TEXT}</b>\n";
  };
  const auto seconds = [&definitions](std::size_t n) {
    const std::string text = definitions(n);
    std::vector<CustomTag> tags;
    DialectError error;
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = LoadCustomTags(text, tags, error);
    const auto stop = std::chrono::steady_clock::now();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error.Line, n + 1);
    EXPECT_EQ(error.Reason, "[t0] of this form is defined on line 1 already");
    return std::chrono::duration<double>(stop - start).count();
  };
  const double small = seconds(kMillion / 16);
  const double large = seconds(kMillion / 4);
  EXPECT_LE(large, 4 * kLinearSlack * small) << small << " s, then " << large << " s";
}

}  // namespace
// The text output, whose writer keeps the blocks open and the article's
// own markup: the bars hold for it too, in both modes.
constexpr InMemory kUnsafeText{zem::converter::MarkupKind::Written, true};
constexpr InMemory kSafeText{zem::converter::MarkupKind::Safe, true};

// Hundreds of thousands of nested quotes, then lists: the quote prefix shows
// eight levels, and the lists, past the bound of the blocks kept, are read
// without their structure, so each line of text stays short.
TEST(PathologicalText, DeeplyNestedQuotesAndLists) {
  CheckSafely({kMillion / 4, false,
               [](std::size_t n) {
                 std::vector<std::string> lines{Repeated("[quote]", n) + Repeated("[list]", n)};
                 lines.insert(lines.end(), n, "[li]x");
                 return lines;
               },
               [](std::size_t n) { return Repeated(Repeated("> ", 8) + "- x\n", n); },
               kUnsafeText});
}

// The article's own tags and comments, which the unsafe text drops, and
// references, which it decodes, a million times on one line.
TEST(PathologicalText, TheArticlesOwnMarkupAndReferences) {
  CheckSafely(
      {kMillion, false,
       [](std::size_t n) { return std::vector{Repeated("<b title='>'>x</b><!-- - -->&amp;", n)}; },
       [](std::size_t n) { return Repeated("x&", n) + "\n"; }, kUnsafeText});
}

// References in the safe text: every one decoded where it stands.
TEST(PathologicalText, ReferencesInTheSafeText) {
  CheckSafely({kMillion, false,
               [](std::size_t n) { return std::vector{Repeated("&#x41;&eacute;&nosuch;", n)}; },
               [](std::size_t n) { return Repeated("A\xc3\xa9&nosuch;", n) + "\n"; }, kSafeText});
}

}  // namespace zem::converter
