// Fuzzes the library as its callers use it: the article fed to a streaming
// converter in pieces of random sizes (0 and 1 byte included) must give the
// bytes of the one-call form, for the page, the fragment and the text, and those
// must be what the reference conversion gives (the reading rules worked out
// directly, the scan that tries every row at every position), with the page
// exactly the head, the fragment and the foot. In the safe mode the page
// and the fragment must also hold only what the converter may write, every
// element closed in turn, no "<" from the article, only clean UTF-8, and
// every element where an HTML parser builds it as written (markup_check.h
// lists the rules of structure that imply it).
//
//
// In the other dialects (the forum dialect, and a custom one: the forum
// dialect with the tags of seed_tags.txt) there is no reference conversion;
// the rest holds, the safe mode's markup checked against the elements those
// dialects write, and their written markup, which keeps the balance, checked
// alike where the article brings no markup of its own.
//
// Input: byte 0 chooses emoticons (bit 0), whether the settings are empty
// or texts of their own (bit 1), the safe mode (bit 2) and the dialect
// (bits 3 and 4: classic, forum, custom, classic); byte 1 seeds the piece
// sizes; the rest is the article.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "converter/page_frame.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/conversion_harness.h"
#include "tests/support/markup_check.h"
#include "tests/support/random.h"
#include "zem/zem.h"
#include "zem/zem.hpp"

namespace {

[[noreturn]] void Fail(const char* what) {
  zem::fuzz::Fail("library_fuzzer", what);
}

struct Settings {
  std::string_view Title;
  std::string_view Author;
  std::string_view Copyright;
  bool Emoticons = false;
  bool Safe = false;
  const zem_dialect* Dialect = nullptr;  // null: classic
};

// Made once for the whole run, shared by every conversion.
const zem_dialect* MadeDialect(std::string_view name, bool withSeedTags) {
  std::string definitions;
  if (withSeedTags) {
    std::ifstream file(ZEM_FUZZ_SEED_TAGS, std::ios::binary);
    definitions.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (definitions.empty()) Fail("the seed tags file could not be read");
  }
  zem_dialect* dialect = nullptr;
  if (zem_dialect_new(name.data(), name.size(), definitions.data(), definitions.size(), &dialect,
                      nullptr, nullptr) != ZEM_OK) {
    Fail("the dialect could not be made");
  }
  return dialect;
}

const zem_dialect* DialectOf(unsigned choice) {
  static const zem_dialect* const forum = MadeDialect("forum", false);
  static const zem_dialect* const custom = MadeDialect("forum", true);
  return choice == 1 ? forum : choice == 2 ? custom : nullptr;
}

// Bytes that are no markup of the article's own: printable ASCII but "<",
// ">" and "&", tabs and line ends.
bool BringsNoMarkup(std::string_view article) {
  for (const char byte : article) {
    const bool plain =
        (byte >= 0x20 && byte < 0x7f) || byte == '\t' || byte == '\n' || byte == '\r';
    if (!plain || byte == '<' || byte == '>' || byte == '&') return false;
  }
  return true;
}

// The text output instead of the fragment where `text` is set.
zem_options OptionsOf(const Settings& settings, bool page, bool text) {
  zem_options options = zem::Options{.Title = settings.Title,
                                     .Author = settings.Author,
                                     .Copyright = settings.Copyright,
                                     .Emoticons = settings.Emoticons,
                                     .Fragment = !page,
                                     .Safe = settings.Safe,
                                     .Text = text}
                            .ToC();
  options.dialect = settings.Dialect;
  return options;
}

std::string InOneCall(std::string_view article, const Settings& settings, bool page,
                      bool text = false) {
  const zem_options options = OptionsOf(settings, page, text);
  char* bytes = nullptr;
  std::size_t length = 0;
  if (zem_convert(article.data(), article.size(), &options, &bytes, &length) != ZEM_OK) {
    Fail("the one-call form failed");
  }
  std::string result(bytes, length);
  zem_free(bytes);
  return result;
}

int Append(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
  return 0;
}

// Mostly pieces of 0 to 8 bytes, so that line ends, CR LF pairs and Ctrl-Z
// fall on every boundary; now and then a long one.
std::string InPieces(std::string_view article, const Settings& settings, bool page,
                     zem::testing::Random& random, bool text = false) {
  const zem_options options = OptionsOf(settings, page, text);
  std::string result;
  zem_converter* converter = nullptr;
  if (zem_converter_new(&options, Append, &result, &converter) != ZEM_OK) {
    Fail("a converter could not be made");
  }
  while (!article.empty()) {
    const std::size_t wanted = random.Below(8) == 0 ? random.Below(300) : random.Below(9);
    const std::size_t size = wanted < article.size() ? wanted : article.size();
    if (zem_converter_feed(converter, article.data(), size) != ZEM_OK) Fail("a feed failed");
    article.remove_prefix(size);
  }
  if (zem_converter_finish(converter) != ZEM_OK) Fail("the finish failed");
  if (zem_converter_feed(converter, "x", 1) != ZEM_ERROR_FINISHED) {
    Fail("a feed after the finish was taken");
  }
  zem_converter_free(converter);
  return result;
}

// What a harness of no article writes: the head, the page's end
// (`fragment` false) or the fragment's end (true), as after an article of
// lines or of none.
std::string FrameText(const Settings& settings, bool head, bool fragment, bool hasLines) {
  zem::testing::ConversionHarness harness(
      false, 64,
      settings.Safe ? zem::converter::MarkupKind::Safe : zem::converter::MarkupKind::Written);
  harness.State().Settings.Title = settings.Title;
  harness.State().Settings.Author = settings.Author;
  harness.State().Settings.CopyrightMessage = settings.Copyright;
  harness.State().LineCount = hasLines ? 1 : 0;
  if (head) {
    harness.Host().WriteHead();
  } else {
    harness.Host().Finish(fragment);
  }
  return harness.Convert({});
}

// The page's foot after its fragment: the page's end begins with the
// fragment's own end (its last paragraph closed, in the safe mode all it
// opened), which the fragment already holds.
std::string FootAfterFragment(const Settings& settings, bool hasLines) {
  const std::string end = FrameText(settings, false, false, hasLines);
  const std::string fragmentEnd = FrameText(settings, false, true, hasLines);
  if (end.compare(0, fragmentEnd.size(), fragmentEnd) != 0) {
    Fail("the page's end does not begin with the fragment's end");
  }
  return end.substr(fragmentEnd.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Settings settings;
  settings.Emoticons = (data[0] & 1U) != 0;
  settings.Safe = (data[0] & 4U) != 0;
  settings.Dialect = DialectOf((data[0] >> 3) & 3U);
  if ((data[0] & 2U) != 0) {
    settings.Title = "T<&>";
    settings.Author = "Ann";
    settings.Copyright = "Free :)";
  }
  zem::testing::Random random(data[1]);
  const std::string_view article(reinterpret_cast<const char*>(data) + 2, size - 2);

  const std::string fragment = InOneCall(article, settings, false);
  const std::string page = InOneCall(article, settings, true);
  if (InPieces(article, settings, false, random) != fragment) {
    Fail("the fragment in pieces differs from the one-call form");
  }
  if (InPieces(article, settings, true, random) != page) {
    Fail("the page in pieces differs from the one-call form");
  }
  if (InPieces(article, settings, false, random, true) !=
      InOneCall(article, settings, false, true)) {
    Fail("the text in pieces differs from the one-call form");
  }
  if (settings.Dialect == nullptr) {
    const std::string reference = zem::testing::ReferenceConversion(
        article, {settings.Title, settings.Author, settings.Copyright, settings.Emoticons, false,
                  settings.Safe});
    if (fragment != reference) Fail("the fragment differs from the reference conversion");
    // A Ctrl-Z ends the article: only what stands before it makes lines.
    const bool hasLines = !article.substr(0, article.find('\x1a')).empty();
    if (page != FrameText(settings, true, false, hasLines) + reference +
                    FootAfterFragment(settings, hasLines)) {
      Fail("the page is not the head, the fragment and the foot");
    }
  } else {
    // The head is every dialect's; the foot is the one of an empty article.
    const std::string head = FrameText(settings, true, false, false);
    const std::string empty = InOneCall({}, settings, true);
    if (!page.starts_with(head) || page.compare(head.size(), fragment.size(), fragment) != 0 ||
        std::string_view(page).substr(head.size() + fragment.size()) !=
            std::string_view(empty).substr(std::min(head.size(), empty.size()))) {
      Fail("the page is not the head, the fragment and the foot");
    }
  }
  const zem::testing::MarkupVocabulary vocabulary = settings.Dialect == nullptr
                                                        ? zem::testing::MarkupVocabulary::Classic
                                                        : zem::testing::MarkupVocabulary::Dialect;
  if (!settings.Safe && settings.Dialect != nullptr && BringsNoMarkup(article)) {
    const std::string violation = zem::testing::FirstMarkupViolation(fragment, vocabulary);
    if (!violation.empty()) {
      std::fprintf(stderr, "%s\n", violation.c_str());
      Fail("the balanced written markup wrote what it may not");
    }
  }
  if (settings.Safe) {
    for (const std::string* output : {&fragment, &page}) {
      const std::string violation = zem::testing::FirstMarkupViolation(*output, vocabulary);
      if (!violation.empty()) {
        std::fprintf(stderr, "%s\n", violation.c_str());
        Fail("the safe mode wrote what it may not");
      }
    }
  }
  return 0;
}
