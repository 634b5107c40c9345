// Dialects through the C interface and zem.hpp: made by name or from a tags
// file's text, refused with the line and the reason, kept alive by the
// converters that read with them and shared by converters on many threads;
// and the allowed tags of a conversion. Older callers, whose struct ends
// before these fields, read classic with every tag.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zem/zem.h"
#include "zem/zem.hpp"

namespace {

// Checks dialects and allowed tags mostly by comparison: an article is converted with the default
// reading, and the page made through another route must equal it. The helpers wrap the C calls,
// copy what these return into strings and free the library's buffers, while a made dialect stays
// with the test to free. Two probes ask the engine what it supports, and tests that depend on it
// skip themselves. The article's <raw> gives the safe mode something to escape.
constexpr std::string_view kArticle =
    "[b]bold[/b] and [i]italic[/i] <raw>\n[url]https://a.example/[/url]\n";

// Takes over a page returned by the library: copies it by its length, then frees it. A null page
// gives an empty string, so it can be called after a failed conversion too.
std::string Taken(char* page, std::size_t length) {
  std::string bytes = page == nullptr ? std::string() : std::string(page, length);
  zem_free(page);
  return bytes;
}

struct Conversion {
  int Status = ZEM_OK;
  std::string Page;
};

// Runs one conversion through the C interface. A null dialect means the default one, and an empty
// allow list, passed as length 0, leaves every tag allowed. The status is returned and not
// asserted, so refusals can be tested with the same helper.
Conversion Convert(std::string_view article, const zem_dialect* dialect,
                   std::string_view allow = {}, bool safe = true) {
  zem_options options;
  // Has to come before the assignments below: it fills in struct_size and the defaults, which the
  // chosen fields then override.
  zem_options_init(&options);
  options.output = ZEM_OUTPUT_FRAGMENT;
  options.safe = safe ? 1 : 0;
  options.dialect = dialect;
  options.allow = allow.data();
  options.allow_length = allow.size();
  char* page = nullptr;
  std::size_t length = 0;
  Conversion done;
  done.Status = zem_convert(article.data(), article.size(), &options, &page, &length);
  done.Page = Taken(page, length);
  return done;
}

// The outcome of making a dialect. Dialect is an owned reference that the test must free with
// zem_dialect_free; the refusal tests expect it to be null.
struct Made {
  int Status = ZEM_OK;
  zem_dialect* Dialect = nullptr;
  std::size_t Line = 0;
  std::string Reason;
};

Made MakeDialect(std::string_view name, std::string_view definitions = {}) {
  Made made;
  char* reason = nullptr;
  made.Status = zem_dialect_new(name.data(), name.size(), definitions.data(), definitions.size(),
                                &made.Dialect, &made.Line, &reason);
  // A std::string cannot be built from a null pointer, and success leaves no reason, so Reason
  // then stays empty.
  if (reason != nullptr) made.Reason = reason;
  zem_free(reason);
  return made;
}

// Whether the engine reads tags files and lists its dialects' tags yet: the
// tests of what they do skip until it does.
bool TagsFilesAreRead() {
  // Tries a one-tag definition, with a tab between the tag and its replacement. The dialect is
  // freed whether or not it was made, since freeing null is allowed.
  Made made = MakeDialect("classic", "[zz]\t<hr>\n");
  zem_dialect_free(made.Dialect);
  return made.Status == ZEM_OK;
}
bool DialectsListTheirTags() {
  // The article has no tags, so the status depends on whether the allow list itself is accepted.
  return Convert("x", nullptr, "b").Status == ZEM_OK;
}

TEST(Dialects, ClassicByNameReadsAsTheDefault) {
  // The second name is a null pointer with length 0, which must choose classic as well.
  for (const std::string_view name : {std::string_view("classic"), std::string_view()}) {
    Made made = MakeDialect(name);
    ASSERT_EQ(made.Status, ZEM_OK) << made.Reason;
    ASSERT_NE(made.Dialect, nullptr);
    EXPECT_EQ(made.Line, 0u);
    EXPECT_EQ(made.Reason, "");
    for (const bool safe : {true, false}) {
      const Conversion expected = Convert(kArticle, nullptr, {}, safe);
      ASSERT_EQ(expected.Status, ZEM_OK);
      EXPECT_EQ(Convert(kArticle, made.Dialect, {}, safe).Page, expected.Page);
    }
    zem_dialect_free(made.Dialect);
  }
  zem_dialect_free(nullptr);
}

TEST(Dialects, ANameThatIsNoDialectIsRefusedWithTheReason) {
  // A wrong letter case and a trailing blank are refused like an unknown name: names have to match
  // exactly.
  for (const std::string_view name : {"nosuch", "Classic", "classic "}) {
    SCOPED_TRACE(std::string(name));
    const Made made = MakeDialect(name);
    EXPECT_EQ(made.Status, ZEM_ERROR_DIALECT);
    EXPECT_EQ(made.Dialect, nullptr);
    EXPECT_EQ(made.Line, 0u);
    EXPECT_EQ(made.Reason, "there is no dialect named \"" + std::string(name) + "\"");
  }
  // The error's out-pointers may be null.
  zem_dialect* dialect = reinterpret_cast<zem_dialect*>(1);
  EXPECT_EQ(zem_dialect_new("nosuch", 6, nullptr, 0, &dialect, nullptr, nullptr),
            ZEM_ERROR_DIALECT);
  // The pointer was set to a non-null value before the call, so null here proves that the failing
  // call wrote it.
  EXPECT_EQ(dialect, nullptr);

  try {
    zem::Dialect("nosuch");
    ADD_FAILURE() << "no exception";
  } catch (const zem::DialectError& error) {
    EXPECT_EQ(error.Status(), ZEM_ERROR_DIALECT);
    EXPECT_EQ(error.Line(), 0u);
    EXPECT_EQ(error.Reason(), "there is no dialect named \"nosuch\"");
    EXPECT_STREQ(error.what(), "there is no dialect named \"nosuch\"");
  }
}

TEST(Dialects, ArgumentsOfTheWrongKindAreRefusedAndEveryOutPointerSet) {
  // The cast comes before the addition, so the sum is unsigned and cannot overflow. The result is
  // one more than the largest length the library should accept.
  const std::size_t tooLong = static_cast<std::size_t>(PTRDIFF_MAX) + 1;
  // Each row breaks one rule: a null pointer with a length that is not 0, or a length beyond
  // PTRDIFF_MAX. The lengths must be refused before the text is read, because "x" holds far fewer
  // bytes than its row claims.
  const struct {
    const char* Name;
    std::size_t NameLength;
    const char* Definitions;
    std::size_t DefinitionsLength;
  } rows[] = {
      {nullptr, 3, nullptr, 0},
      {"classic", 7, nullptr, 5},
      {"classic", tooLong, nullptr, 0},
      {"classic", 7, "x", tooLong},
  };
  for (const auto& row : rows) {
    // The three results start with values that the call must replace, so an out-pointer left
    // untouched fails the checks below.
    zem_dialect* dialect = reinterpret_cast<zem_dialect*>(1);
    std::size_t line = 7;
    char* reason = reinterpret_cast<char*>(1);
    EXPECT_EQ(zem_dialect_new(row.Name, row.NameLength, row.Definitions, row.DefinitionsLength,
                              &dialect, &line, &reason),
              ZEM_ERROR_ARGUMENT);
    EXPECT_EQ(dialect, nullptr);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(reason, nullptr);
  }
  // The reason and the line may go unasked for, but a place for the dialect is required, even when
  // the name is good.
  EXPECT_EQ(zem_dialect_new("classic", 7, nullptr, 0, nullptr, nullptr, nullptr),
            ZEM_ERROR_ARGUMENT);
}

// The caller's reference freed while a converter still reads with the
// dialect (AddressSanitizer and valgrind see a use after free).
TEST(Dialects, AConverterKeepsItsDialectAlive) {
  const Conversion expected = Convert(kArticle, nullptr);
  Made made = MakeDialect("classic");
  ASSERT_EQ(made.Status, ZEM_OK);
  zem_options options;
  zem_options_init(&options);
  options.output = ZEM_OUTPUT_FRAGMENT;
  options.dialect = made.Dialect;
  std::string page;
  zem_converter* converter = nullptr;
  ASSERT_EQ(zem_converter_new(
                &options,
                [](void* context, const char* bytes, size_t length) {
                  // The context is the page string passed beside the callback; returning 0 tells
                  // the converter to go on.
                  static_cast<std::string*>(context)->append(bytes, length);
                  return 0;
                },
                &page, &converter),
            ZEM_OK);
  // Freed before the first feed, so the whole article is read while the converter's own hold is
  // the last one.
  zem_dialect_free(made.Dialect);
  EXPECT_EQ(zem_converter_feed(converter, kArticle.data(), kArticle.size()), ZEM_OK);
  EXPECT_EQ(zem_converter_finish(converter), ZEM_OK);
  zem_converter_free(converter);
  EXPECT_EQ(page, expected.Page);

  // zem.hpp: a copy of the options holds the dialect too.
  zem::Options copied;
  {
    // Destroyed at the end of this block, which leaves the copy as the one holder of the dialect
    // during the conversion below.
    zem::Options first;
    first.Dialect = zem::Dialect("classic");
    first.Fragment = true;
    copied = first;
  }
  EXPECT_EQ(zem::Convert(kArticle, copied), expected.Page);
}

TEST(Dialects, ConvertersOnManyThreadsShareOneDialect) {
  const bool custom = TagsFilesAreRead();
  // Without support for tags files the plain dialect is shared instead, so the threads are still
  // tested and just the [h] check drops out.
  const zem::Dialect dialect =
      custom ? zem::Dialect("classic", "[h]{TEXT}[/h]\t<strong>{TEXT}</strong>")
             : zem::Dialect("classic");
  std::string article;
  for (int line = 0; line < 200; ++line) article += std::string(kArticle) + "[h]head[/h]\n";
  zem::Options options;
  options.Dialect = dialect;
  const std::string expected = zem::Convert(article, options);
  if (custom) {
    EXPECT_NE(expected.find("<strong>head</strong>"), std::string::npos);
  }
  // Sized before the threads start and not resized later, so each thread's reference to its own
  // element stays valid and no two threads write to the same string.
  std::vector<std::string> pages(8);
  std::vector<std::thread> threads;
  for (std::string& page : pages) {
    // The dialect is captured by value, which gives each thread its own handle on the shared
    // dialect. The page and the article are references and must outlive the joins.
    threads.emplace_back([&page, &article, dialect] {
      zem::Options own;
      own.Dialect = dialect;
      for (int round = 0; round < 10; ++round) page = zem::Convert(article, own);
    });
  }
  // All threads are joined before any page is read; until then a page may still be written.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& page : pages) EXPECT_EQ(page, expected);
}

TEST(Dialects, DefinitionsAddTagsToTheDialect) {
  if (!TagsFilesAreRead()) GTEST_SKIP() << "the engine reads no tags files yet";
  // The text also covers a comment line and CRLF line ends. {SIMPLETEXT} limits what the tip's
  // value may be: "A hint" passes and "<no>" does not.
  Made made =
      MakeDialect("classic",
                  "# site tags\r\n"
                  "[h]{TEXT}[/h]\t<strong class=\"h\">{TEXT}</strong>\r\n"
                  "[tip={SIMPLETEXT}]{TEXT}[/tip]\t<abbr title=\"{SIMPLETEXT}\">{TEXT}</abbr>\r\n");
  ASSERT_EQ(made.Status, ZEM_OK) << made.Line << ": " << made.Reason;
  for (const bool safe : {true, false}) {
    const Conversion done = Convert("[h]Head [b]x[/b][/h] [tip=A hint]y[/tip] [tip=<no>]z[/tip]\n",
                                    made.Dialect, {}, safe);
    EXPECT_EQ(done.Status, ZEM_OK);
    // The [b] inside [h] is converted too, so the text of a defined tag is read for tags like any
    // other.
    EXPECT_NE(done.Page.find("<strong class=\"h\">Head <b>x</b></strong>"), std::string::npos)
        << done.Page;
    EXPECT_NE(done.Page.find("<abbr title=\"A hint\">y</abbr>"), std::string::npos) << done.Page;
    // A value its token refuses: the tag stays text (escaped in the safe mode).
    EXPECT_NE(done.Page.find(safe ? "[tip=&lt;no&gt;]z[/tip]" : "[tip=<no>]z[/tip]"),
              std::string::npos)
        << done.Page;
  }
  zem_dialect_free(made.Dialect);
}

TEST(Dialects, RefusedDefinitionsNameTheirLineAndReason) {
  if (!TagsFilesAreRead()) GTEST_SKIP() << "the engine reads no tags files yet";
  const Made made = MakeDialect("classic",
                                "[h]{TEXT}[/h]\t<strong>{TEXT}</strong>\n"
                                "\n"
                                "[x]{TEXT}[/x]\t<b onclick=\"go()\">{TEXT}</b>\n");
  EXPECT_EQ(made.Status, ZEM_ERROR_DIALECT);
  EXPECT_EQ(made.Dialect, nullptr);
  EXPECT_EQ(made.Line, 3u);
  EXPECT_EQ(made.Reason, "the attribute onclick of <b> could run script");
  try {
    zem::Dialect("classic", "[x]{TEXT}[/x]\t<script>{TEXT}</script>");
    ADD_FAILURE() << "no exception";
  } catch (const zem::DialectError& error) {
    EXPECT_EQ(error.Line(), 1u);
    EXPECT_STREQ(
        error.what(),
        "line 1: the replacement writes <script>, which could run script or load a document");
  }
}

TEST(AllowedTags, TheOthersStayTextAsWritten) {
  if (!DialectsListTheirTags()) GTEST_SKIP() << "the engine lists no dialect's tags yet";
  const Conversion all = Convert(kArticle, nullptr);
  ASSERT_EQ(all.Status, ZEM_OK);
  // Every tag the article has, in any letter case, blanks around the names.
  EXPECT_EQ(Convert(kArticle, nullptr, " B,i , URL").Page, all.Page);
  const Conversion some = Convert(kArticle, nullptr, "i");
  EXPECT_EQ(some.Status, ZEM_OK);
  // A tag left out of the list keeps its brackets and its content in the page, rather than
  // vanishing.
  EXPECT_NE(some.Page.find("[b]bold[/b]"), std::string::npos) << some.Page;
  EXPECT_NE(some.Page.find("<i>italic</i>"), std::string::npos) << some.Page;
}

TEST(AllowedTags, ANameTheDialectHasNotOrAnEmptyOneIsRefused) {
  // One bad name spoils the list, even beside the known "b". The other lists each hold an empty
  // name: after, before or between commas, or nothing but a blank.
  for (const std::string_view allow : {"b,nosuch", "b,", ",b", "b,,i", " "}) {
    SCOPED_TRACE(std::string(allow));
    const Conversion done = Convert(kArticle, nullptr, allow);
    EXPECT_EQ(done.Status, ZEM_ERROR_ARGUMENT);
    EXPECT_EQ(done.Page, "");
  }
}

// A caller whose struct ends before `dialect` has neither field: whatever lies
// after it is not read (here a pointer that is no dialect and a list the
// dialect would refuse).
TEST(Dialects, AnOlderCallersStructReadsClassicWithEveryTag) {
  zem_options options;
  zem_options_init(&options);
  options.output = ZEM_OUTPUT_FRAGMENT;
  // Set after zem_options_init, which had stored the full size. From here on the struct claims to
  // end where dialect begins, so dialect, allow and allow_length lie outside it.
  options.struct_size = offsetof(zem_options, dialect);
  // Address 8 points to no object, so following it would most likely crash the test rather than
  // pass unnoticed.
  options.dialect = reinterpret_cast<const zem_dialect*>(std::uintptr_t{8});
  options.allow = "nosuch";
  options.allow_length = 6;
  char* page = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(zem_convert(kArticle.data(), kArticle.size(), &options, &page, &length), ZEM_OK);
  EXPECT_EQ(Taken(page, length), Convert(kArticle, nullptr).Page);
}

}  // namespace
