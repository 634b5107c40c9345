// The promises of the C interface (zem.h), held against the real library
// (the shared one where the build makes it): programs built against earlier
// headers keep their struct and their settings, the options are read no
// further than struct_size, a sink that calls its own converter is refused
// with ZEM_ERROR_BUSY, no exception leaves the library, every failure sets
// the out-pointers, and the first failure of a conversion is the one every
// later call reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/library/layout_callers.h"
#include "zem/zem.h"
#include "zem/zem.hpp"

namespace {

// Raw HTML and a tag: the safe page escapes the first, the other does not.
constexpr std::string_view kArticle = "<b>raw</b> and [b]bold[/b]\nsecond line\n";

// The reference pages come from the C++ wrapper, so the C calls below are compared with a page
// made by another route. The default title is the one the tests here write into options.title with
// length 7; change one without the other and the pages differ in their title.
std::string PageOf(bool safe, std::string_view title = "Layouts") {
  zem::Options options;
  options.Title = title;
  options.Safe = safe;
  return zem::Convert(kArticle, options);
}

// Takes ownership of a page the library allocated: the bytes are copied out first, then released
// with zem_free, so the pointer must not be used afterwards. A null page, as a failed call leaves
// it, gives an empty string.
std::string Taken(char* page, std::size_t length) {
  std::string bytes = page == nullptr ? std::string() : std::string(page, length);
  zem_free(page);
  return bytes;
}

// The page of kArticle with the options that begin at `options`.
std::string PageWith(const void* options) {
  // The parameter is a plain pointer so that tests can pass a raw byte block whose claimed
  // struct_size differs from sizeof(zem_options). Both out-values start empty, so a failed
  // conversion shows up as a failed status and an empty page.
  char* page = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(zem_convert(kArticle.data(), kArticle.size(), static_cast<const zem_options*>(options),
                        &page, &length),
            ZEM_OK);
  return Taken(page, length);
}

// ---------------------------------------------------------------------------
// Callers built against frozen copies of earlier headers.

enum class Layout { Release_1_1_0, Safe_1_1_0, Current };

// Fills `run` through the caller compiled for the given layout. The 1.1.0 caller gets no `safe`
// argument because its struct has no such field. The pages in `run` belong to the test, which must
// hand them to Taken.
void RunLayout(Layout layout, unsigned char fill, int safe, zem_layout_run* run) {
  switch (layout) {
    case Layout::Release_1_1_0:
      return zem_layout_run_1_1_0(fill, kArticle.data(), kArticle.size(), run);
    case Layout::Safe_1_1_0:
      return zem_layout_run_1_1_0_safe(fill, safe, kArticle.data(), kArticle.size(), run);
    case Layout::Current:
      return zem_layout_run_current(fill, safe, kArticle.data(), kArticle.size(), run);
  }
}

// One caller with the value it gives to `safe`, and what must be seen afterwards: whose
// struct_size was written and which of the two reference pages comes out.
struct LayoutRow {
  const char* Name;
  Layout Caller;
  int Safe;                     // set where the layout has the field
  bool StructSizeIsTheCallers;  // otherwise 1.1.0's: the exported function wrote it
  bool SafePage;
};

// Safe in the first row is never passed on, since RunLayout drops it for that layout. The two
// middle rows expect the safe page whatever their `safe` says, and the last two show that the
// field does decide once struct_size covers it.
constexpr LayoutRow kLayoutRows[] = {
    {"1.1.0 caller (no safe field)", Layout::Release_1_1_0, 1, true, true},
    // Built between 1.1.0 and 1.2.0, bound to 1.1.0's exported initialiser:
    // it writes the 1.1.0 fields only, so the library cannot see `safe`, and
    // the safe mode stays on.
    {"1.1.0-safe caller, safe = 0", Layout::Safe_1_1_0, 0, false, true},
    {"1.1.0-safe caller, safe = 1", Layout::Safe_1_1_0, 1, false, true},
    {"current caller, safe = 0", Layout::Current, 0, true, false},
    {"current caller, safe = 1", Layout::Current, 1, true, true},
};

TEST(FrozenLayouts, NoByteAfterTheCallersStructIsWrittenOrRead) {
  const std::string safePage = PageOf(true);
  // The two references differ in the raw <b> of kArticle, so a caller whose `safe` was misread
  // gets a page that matches the other one.
  const std::string unsafePage = PageOf(false);
  // 0x00 after the struct reads as `safe = 0` to a library that reads past
  // struct_size; 0xA5 and 0xFF show a write of any value.
  for (const unsigned char fill : {0x00, 0xA5, 0xFF}) {
    // Three fills times five rows make fifteen runs, each with two conversions. Both pages go
    // through Taken, which compares nothing itself but frees them.
    for (const LayoutRow& row : kLayoutRows) {
      SCOPED_TRACE(std::string(row.Name) + ", fill " + std::to_string(fill));
      zem_layout_run run;
      RunLayout(row.Caller, fill, row.Safe, &run);
      EXPECT_TRUE(run.fill_kept) << "bytes after the struct were written";
      if (row.StructSizeIsTheCallers) {
        EXPECT_EQ(run.struct_size, run.options_size);
      } else {
        // The 1.1.0 layout ends with `output`, so its size is counted as the end of that field
        // rather than with sizeof, which could include padding. The same sum is the smallest
        // struct_size the tests below expect to be accepted.
        EXPECT_EQ(run.struct_size, offsetof(zem_options, output) + sizeof(int));
      }
      const std::string& expected = row.SafePage ? safePage : unsafePage;
      EXPECT_EQ(run.status, ZEM_OK);
      EXPECT_EQ(Taken(run.page, run.page_length), expected);
      EXPECT_EQ(run.exact_status, ZEM_OK);
      EXPECT_EQ(Taken(run.exact_page, run.exact_page_length), expected);
    }
  }
}

// Compares the field offsets of the layouts as lists: an older list must be a prefix of today's.
// Adding a field at the end keeps this true, while inserting, reordering or widening a field
// shifts a later offset and breaks callers already built.
TEST(FrozenLayouts, TodaysFieldsBeginWithEveryEarlierLayout) {
  const std::vector<size_t> current(zem_layout_offsets_current,
                                    zem_layout_offsets_current + zem_layout_count_current);
  const std::vector<size_t> first(zem_layout_offsets_1_1_0,
                                  zem_layout_offsets_1_1_0 + zem_layout_count_1_1_0);
  const std::vector<size_t> second(zem_layout_offsets_1_1_0_safe,
                                   zem_layout_offsets_1_1_0_safe + zem_layout_count_1_1_0_safe);
  // Fatal, because begin() + second.size() would lie past the end of a shorter `current`.
  ASSERT_GE(current.size(), second.size());
  EXPECT_EQ(std::vector<size_t>(current.begin(), current.begin() + first.size()), first);
  EXPECT_EQ(std::vector<size_t>(current.begin(), current.begin() + second.size()), second);
}

// What a binding that looks zem_options_init up by name gets, and a program
// that calls the exported function in spite of the header's macro: in the
// shared library the default version, which writes this header's fields.
TEST(FrozenLayouts, TheExportedDefaultWritesThisHeadersFields) {
  if (!ZEM_TEST_LINKED_SHARED) GTEST_SKIP() << "a static library has 1.1.0's function only";
  // The struct sits at the front of a larger block filled with 0xA5, so a write beyond
  // sizeof(zem_options) changes a byte the loop below looks at.
  std::vector<unsigned char> block(sizeof(zem_options) + ZEM_LAYOUT_FILL_SIZE, 0xA5);
  // The parentheses around the function's name in the next call keep a function-like macro from
  // expanding, so the call reaches the exported function itself.
  auto* options = reinterpret_cast<zem_options*>(block.data());
  (zem_options_init)(options);
  EXPECT_EQ(options->struct_size, sizeof(zem_options));
  EXPECT_EQ(options->safe, 1);
  for (std::size_t at = sizeof(zem_options); at < block.size(); ++at) {
    ASSERT_EQ(block[at], 0xA5) << "byte " << at << " written";
  }
  // The function has just written the full struct_size, so the `safe = 0` set here lies within it
  // and must produce the unsafe page.
  options->title = "Layouts";
  options->title_length = 7;
  options->safe = 0;
  EXPECT_EQ(PageWith(options), PageOf(false));
}

// The options of today's layout with safe = 0 and a struct_size that ends
// at, inside or past the `safe` field: only a field wholly within counts.
TEST(OptionsReading, OnlyFieldsWhollyWithinStructSizeAreRead) {
  // The end of the field, not its start, is the limit that counts. At two bytes past its start the
  // int is cut, so the 0 stored there is ignored and the default gives the safe page; from safeEnd
  // on, the same 0 turns the safe mode off.
  const std::size_t safeEnd = offsetof(zem_options, safe) + sizeof(int);
  const struct {
    std::size_t StructSize;
    bool SafePage;
  } rows[] = {
      {offsetof(zem_options, safe), true},
      {offsetof(zem_options, safe) + 2, true},
      {safeEnd, false},
      {sizeof(zem_options), false},
      {sizeof(zem_options) + 64, false},  // a newer caller's larger struct
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("struct_size " + std::to_string(row.StructSize));
    // The block is as large as the greater of the two sizes. The copy of a whole zem_options
    // always fits, and a struct_size 64 bytes larger than today's struct is still backed by real
    // memory, which the vector has set to zero.
    std::vector<unsigned char> block(row.StructSize > sizeof(zem_options) ? row.StructSize
                                                                          : sizeof(zem_options));
    zem_options options;
    zem_options_init(&options);
    options.title = "Layouts";
    options.title_length = 7;
    options.safe = 0;
    // Must follow zem_options_init, which writes a struct_size of its own.
    options.struct_size = row.StructSize;
    std::memcpy(block.data(), &options, sizeof options);
    EXPECT_EQ(PageWith(block.data()), PageOf(row.SafePage));
  }
}

// The sizes tried are nothing at all, the size of one size_t, and one byte less than the end of
// `output`. The rest of the struct holds valid defaults, so the size alone is the reason for the
// refusal, and the page pointer must stay null.
TEST(OptionsReading, AStructSizeBelowTheFirstLayoutIsRefused) {
  for (const std::size_t size :
       {std::size_t{0}, sizeof(std::size_t), offsetof(zem_options, output) + sizeof(int) - 1}) {
    zem_options options;
    zem_options_init(&options);
    options.struct_size = size;
    char* page = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(zem_convert("x", 1, &options, &page, &length), ZEM_ERROR_ARGUMENT) << size;
    EXPECT_EQ(page, nullptr);
  }
}

// zem_options_init_size(), for bindings: the defaults within `size`, not a
// byte past it.
TEST(OptionsInitSize, WritesTheDefaultsWithinTheCallersSizeOnly) {
  const std::size_t first = offsetof(zem_options, output) + sizeof(int);
  for (const std::size_t size : {first, first + 2, offsetof(zem_options, safe) + sizeof(int),
                                 sizeof(zem_options), sizeof(zem_options) + 40}) {
    SCOPED_TRACE("size " + std::to_string(size));
    // The extra sizeof(zem_options) bytes let the whole struct be copied out below even when
    // `size` is smaller than the struct. The 0xA5 bytes directly after `size` show a write that
    // goes too far.
    std::vector<unsigned char> block(size + ZEM_LAYOUT_FILL_SIZE + sizeof(zem_options), 0xA5);
    ASSERT_EQ(zem_options_init_size(reinterpret_cast<zem_options*>(block.data()), size), ZEM_OK);
    for (std::size_t at = size; at < block.size(); ++at) {
      ASSERT_EQ(block[at], 0xA5) << "byte " << at << " written";
    }
    zem_options options;
    // For a small `size`, the fields beyond it hold 0xA5 bytes in this copy. That is why the
    // checks cover the fields of the first layout, and `safe` only where `size` reaches its end.
    std::memcpy(&options, block.data(), sizeof options);
    EXPECT_EQ(options.struct_size, size);
    EXPECT_EQ(options.title, nullptr);
    EXPECT_EQ(options.title_length, 0u);
    EXPECT_EQ(options.emoticons, 0);
    EXPECT_EQ(options.output, ZEM_OUTPUT_PAGE);
    if (size >= offsetof(zem_options, safe) + sizeof(int)) {
      EXPECT_EQ(options.safe, 1);
    }
    options.title = "Layouts";
    options.title_length = 7;
    // Copying back puts the same 0xA5 bytes beyond `size` again, now with a title set. A
    // conversion that read past struct_size would take those bytes for settings; one that stops
    // there uses its defaults and gives the safe page.
    std::memcpy(block.data(), &options, sizeof options);
    EXPECT_EQ(PageWith(block.data()), PageOf(true));
  }
}

TEST(OptionsInitSize, RefusesASizeBelowTheFirstLayoutAndWritesNothing) {
  std::vector<unsigned char> block(sizeof(zem_options), 0xA5);
  const std::size_t first = offsetof(zem_options, output) + sizeof(int);
  // One byte short of the first layout is refused just as zero is, and the whole block is
  // compared, so not even struct_size may have been written before the refusal.
  for (const std::size_t size : {std::size_t{0}, first - 1}) {
    EXPECT_EQ(zem_options_init_size(reinterpret_cast<zem_options*>(block.data()), size),
              ZEM_ERROR_ARGUMENT);
    EXPECT_EQ(block, std::vector<unsigned char>(sizeof(zem_options), 0xA5));
  }
  EXPECT_EQ(zem_options_init_size(nullptr, sizeof(zem_options)), ZEM_ERROR_ARGUMENT);
}

// ---------------------------------------------------------------------------
// An article stored HTML-escaped (input_escaped).

// The page of `article` fed in the given pieces (each a length; the rest of
// the article is the last piece).
std::string PageInPieces(std::string_view article, const zem_options& options,
                         const std::vector<std::size_t>& pieces) {
  // The page's address is the sink's context, so the string must outlive the converter. It is
  // complete only after zem_converter_finish, since the converter may hold bytes back until then.
  std::string page;
  zem_converter* converter = nullptr;
  auto take = [](void* context, const char* bytes, size_t length) {
    static_cast<std::string*>(context)->append(bytes, length);
    return 0;
  };
  EXPECT_EQ(zem_converter_new(&options, take, &page, &converter), ZEM_OK);
  for (const std::size_t length : pieces) {
    // A piece longer than what is left is cut to the rest, so the list of pieces may ask for more
    // than the article has. Every piece moves `article` forward, and the feed after the loop sends
    // whatever remains, which may be an empty piece.
    const std::size_t count = std::min(length, article.size());
    EXPECT_EQ(zem_converter_feed(converter, article.data(), count), ZEM_OK);
    article.remove_prefix(count);
  }
  EXPECT_EQ(zem_converter_feed(converter, article.data(), article.size()), ZEM_OK);
  EXPECT_EQ(zem_converter_finish(converter), ZEM_OK);
  zem_converter_free(converter);
  return page;
}

// The stored article converted with input_escaped is the typed article
// converted without it, in both modes, whatever pieces it comes in: every
// entity split at every place between two pieces, and a byte at a time.
TEST(InputEscaped, TheStoredArticleGivesThePageOfTheTypedOne) {
  const struct {
    const char* What;
    std::string_view Stored;
    std::string_view Typed;
  } rows[] = {
      {"markup the author typed", "&lt;b&gt;x&lt;/b&gt; [b]y[/b]\n", "<b>x</b> [b]y[/b]\n"},
      {"decoded once, not twice", "&amp;lt;b&amp;gt; &amp;amp; &amp;#39;\n",
       "&lt;b&gt; &amp; &#39;\n"},
      {"quotes in tags' values",
       "[url=&quot;http://a.example/?x=1&amp;y=2&quot;]a[/url] [quote=&#39;Ann&#039;]q[/quote]",
       "[url=\"http://a.example/?x=1&y=2\"]a[/url] [quote='Ann']q[/quote]"},
      {"partial and other entities stay", "&lt &l; &LT; &apos; &#x27; &nbsp; & &;\n",
       "&lt &l; &LT; &apos; &#x27; &nbsp; & &;\n"},
      {"entities beside line ends", "a&lt;\r\n&gt;b\r\r\n&quot;\n&amp;", "a<\r\n>b\r\r\n\"\n&"},
      {"an entity cut by a line end is text", "&l\nt; &am\r\np;", "&l\nt; &am\r\np;"},
      {"emoticons beside decoded bytes", "&quot;:)&quot; &lt;:-(&gt;", "\":)\" <:-(>"},
  };
  for (const auto& row : rows) {
    for (const int safe : {1, 0}) {
      SCOPED_TRACE(std::string(row.What) + (safe != 0 ? " (safe)" : " (unsafe)"));
      zem_options typed;
      zem_options_init(&typed);
      // Emoticons are on for the sake of the last row, where a smiley stands right beside a
      // decoded quote or angle bracket and must be recognised as it is in the typed text.
      typed.emoticons = 1;
      typed.safe = safe;
      // A copy that differs in input_escaped alone, so any difference between the pages comes from
      // the decoding.
      zem_options stored = typed;
      stored.input_escaped = 1;
      const std::string expected = PageInPieces(row.Typed, typed, {});
      // Unsafe, the entities decoded show: the option is not ignored.
      if (safe == 0 && row.Stored != row.Typed) {
        // Rows whose stored and typed texts are the same have nothing to decode and are left out
        // here; their pages would be equal with or without the option.
        ASSERT_NE(PageInPieces(row.Stored, typed, {}), expected);
      }
      EXPECT_EQ(PageInPieces(row.Stored, stored, {}), expected);
      // Splits run from 1 to one less than the length, so neither piece is empty. For an article
      // beginning with &lt; the first splits give & and lt; then &l and t; and so on, and the
      // decoder has to remember the unfinished entity from one feed to the next.
      for (std::size_t split = 1; split < row.Stored.size(); ++split) {
        EXPECT_EQ(PageInPieces(row.Stored, stored, {split}), expected) << "split at " << split;
      }
      // One piece of length 1 for each stored byte uses the article up, so PageInPieces ends with
      // a feed of zero bytes, which must also succeed.
      EXPECT_EQ(PageInPieces(row.Stored, stored, std::vector<std::size_t>(row.Stored.size(), 1)),
                expected);
    }
  }
}

TEST(InputEscaped, OnlyTheArticleIsDecodedAndOnlyWithinStructSize) {
  zem_options options;
  zem_options_init(&options);
  options.output = ZEM_OUTPUT_FRAGMENT;
  options.title = "&lt;";
  options.title_length = 4;
  // In safe mode the stored text is decoded to <b> and then escaped for the page, so the first
  // result looks like the input. With `safe` at 0 the decoded <b> reaches the page as markup,
  // which shows that the decoding took place.
  options.input_escaped = 1;
  EXPECT_EQ(PageInPieces("&lt;b&gt;", options, {}), "<p>&lt;b&gt;\r\n</p>\r\n");
  options.safe = 0;
  EXPECT_EQ(PageInPieces("&lt;b&gt;", options, {}), "<p><b>\r\n</p>\r\n");
  // A caller whose struct ends before the field converts as it is.
  options.struct_size = offsetof(zem_options, input_escaped);
  // Ending struct_size at the start of input_escaped cuts that field off but keeps `safe`, which
  // is still 0. The entities therefore pass through as they were written.
  EXPECT_EQ(PageInPieces("&lt;b&gt;", options, {}), "<p>&lt;b&gt;\r\n</p>\r\n");
  // The settings are never decoded.
  options.output = ZEM_OUTPUT_PAGE;
  // The full size brings input_escaped back into force, so the title is tested with decoding
  // switched on. Its &lt; must still stand in the title element unchanged.
  options.struct_size = sizeof options;
  EXPECT_NE(PageInPieces("x", options, {}).find("<title>&lt;</title>"), std::string::npos);
}

// A page without a title (no_title) is the page with an empty title less
// its two title lines, and nothing else; a fragment has neither.
TEST(NoTitle, ThePageLosesItsTitleAndHeadingLinesOnly) {
  for (const int safe : {1, 0}) {
    for (const char* author : {"", "Ann"}) {
      SCOPED_TRACE(std::string(safe != 0 ? "safe" : "unsafe") + ", author '" + author + "'");
      zem_options options;
      zem_options_init(&options);
      options.safe = safe;
      options.author = author;
      options.author_length = std::strlen(author);
      // The expected page is made from a real one with an empty title by cutting out the two
      // lines, so the test does not have to spell out the rest of the head.
      std::string expected = PageInPieces(kArticle, options, {});
      for (const std::string_view line : {"<title></title>\r\n", "<h1></h1>\r\n"}) {
        const std::size_t at = expected.find(line);
        // Fatal, because erase() throws when it is given npos as a position.
        ASSERT_NE(at, std::string::npos);
        expected.erase(at, line.size());
      }
      options.no_title = 1;
      EXPECT_EQ(PageInPieces(kArticle, options, {}), expected);
      // Whatever the title holds.
      options.title = "Named";
      options.title_length = 5;
      EXPECT_EQ(PageInPieces(kArticle, options, {}), expected);
      // A fragment is converted once with no_title set and once without, with a title present in
      // both, and the two results must be the same.
      options.output = ZEM_OUTPUT_FRAGMENT;
      const std::string fragment = PageInPieces(kArticle, options, {});
      options.no_title = 0;
      EXPECT_EQ(PageInPieces(kArticle, options, {}), fragment);
    }
  }
}

TEST(Version, TheLinkedLibraryIsTheHeadersVersionFromTheProject) {
  // The functions answer for the linked library and the macros for the header compiled in, so a
  // program that picks up an older library fails here.
  EXPECT_EQ(zem_version_number(), ZEM_VERSION_NUMBER);
  EXPECT_STREQ(zem_version(), ZEM_VERSION_STRING);
  EXPECT_STREQ(ZEM_VERSION_STRING, ZEM_PROJECT_VERSION);
  EXPECT_EQ(std::to_string(ZEM_VERSION_MAJOR) + "." + std::to_string(ZEM_VERSION_MINOR) + "." +
                std::to_string(ZEM_VERSION_PATCH),
            ZEM_VERSION_STRING);
  // Version 1.2.3 would give 1 * 10000 + 2 * 100 + 3 = 10203. The minor and patch numbers have to
  // stay below 100, or they run into the digits of the part before them.
  EXPECT_EQ(ZEM_VERSION_NUMBER,
            ZEM_VERSION_MAJOR * 10000 + ZEM_VERSION_MINOR * 100 + ZEM_VERSION_PATCH);
}

// ---------------------------------------------------------------------------
// A streaming conversion whose sink can be told what to do.

struct Recorder {
  std::string Page;
  // When set, it takes the place of the plain append in Record: it has to add the bytes to Page
  // itself if the test wants them, and its result goes back to the library, where nonzero means
  // that the sink refuses.
  std::function<int(Recorder&, std::string_view)> OnBytes;
  // Filled by NewConverter, so that OnBytes can reach the converter that is calling it.
  zem_converter* Converter = nullptr;
};

// The sink in the form the C interface wants. The context must be a Recorder that lives as long as
// the converter.
int Record(void* context, const char* bytes, size_t length) {
  auto& recorder = *static_cast<Recorder*>(context);
  if (recorder.OnBytes) return recorder.OnBytes(recorder, std::string_view(bytes, length));
  recorder.Page.append(bytes, length);
  return 0;
}

// Hands the recorder over both as the sink's context and as the place for the new converter. The
// recorder must therefore neither move nor go away before the caller has freed the converter.
zem_converter* NewConverter(Recorder& recorder, std::string_view title = "Streams") {
  zem_options options;
  zem_options_init(&options);
  options.title = title.data();
  options.title_length = title.size();
  EXPECT_EQ(zem_converter_new(&options, Record, &recorder, &recorder.Converter), ZEM_OK);
  return recorder.Converter;
}

// More than the page writer's buffer, so that the sink is called during
// the feed as well as during the finish.
std::string LongArticle() {
  // A line has 34 bytes, so the loop stops after 9036 lines with 307224 bytes, the first total not
  // below 300 * 1024 = 307200.
  std::string article;
  while (article.size() < 300 * 1024) article += "[b]a line[/b] of the long article\n";
  return article;
}

struct CallBack {
  const char* Name;
  std::function<int(zem_converter*)> Call;  // its status; free gives none
};

const std::vector<CallBack>& CallBacks() {
  static const std::vector<CallBack> calls = {
      {"feed", [](zem_converter* c) { return zem_converter_feed(c, "more\n", 5); }},
      {"feed of nothing", [](zem_converter* c) { return zem_converter_feed(c, nullptr, 0); }},
      {"feed of a null piece", [](zem_converter* c) { return zem_converter_feed(c, nullptr, 3); }},
      {"finish", [](zem_converter* c) { return zem_converter_finish(c); }},
      {"free",
       [](zem_converter* c) {
         // zem_converter_free returns nothing, so this entry supplies the expected status itself.
         // What really tests the refusal is that the same converter is still used afterwards: the
         // outer call has to report ZEM_ERROR_BUSY, and the test frees the converter once more at
         // the end.
         zem_converter_free(c);
         return ZEM_ERROR_BUSY;
       }},
  };
  return calls;
}

TEST(CallingBack, ACallFromTheSinkIsRefusedAndEndsTheConversion) {
  for (const bool duringFeed : {true, false}) {
    // The long article overflows the page buffer and reaches the sink within the feed. The short
    // one stays in the buffer, so the feed succeeds and the sink is first called from finish.
    const std::string article = duringFeed ? LongArticle() : std::string("short\n");
    for (const CallBack& call : CallBacks()) {
      SCOPED_TRACE(std::string(call.Name) + (duringFeed ? " during a feed" : " during finish"));
      Recorder recorder;
      // -1 stands for a sink that has not called back yet. The first call replaces it with the
      // status of the inner call, so any later call to the sink lands in callsAfter.
      int inner = -1;
      std::size_t callsAfter = 0;
      recorder.OnBytes = [&](Recorder& self, std::string_view bytes) {
        if (inner == -1) {
          self.Page.append(bytes);
          inner = call.Call(self.Converter);
          // Returning 0 reports success, so the outer failure cannot come from the sink's own
          // result; it has to come from the refused call.
          return 0;  // the sink carries on as if nothing happened
        }
        ++callsAfter;
        return 0;
      };
      zem_converter* converter = NewConverter(recorder);
      ASSERT_NE(converter, nullptr);
      int outer = zem_converter_feed(converter, article.data(), article.size());
      if (!duringFeed) {
        ASSERT_EQ(outer, ZEM_OK);
        outer = zem_converter_finish(converter);
      }
      EXPECT_EQ(inner, ZEM_ERROR_BUSY);
      EXPECT_EQ(outer, ZEM_ERROR_BUSY);
      EXPECT_EQ(callsAfter, 0u) << "the sink got bytes after it called back";
      // The conversion has ended, with the status of its first failure.
      EXPECT_EQ(zem_converter_feed(converter, "x\n", 2), ZEM_ERROR_BUSY);
      EXPECT_EQ(zem_converter_finish(converter), ZEM_ERROR_BUSY);
      // This free comes from outside the sink, so it is the one that really releases the
      // converter.
      zem_converter_free(converter);
    }
  }
}

TEST(CallingBack, AnotherConverterMayBeUsedFromTheSink) {
  Recorder recorder;
  std::string inner;
  recorder.OnBytes = [&](Recorder& self, std::string_view bytes) {
    self.Page.append(bytes);
    char* page = nullptr;
    std::size_t length = 0;
    // A null options pointer asks for the defaults. If the inner conversion fails, the sink
    // refuses, which makes the outer calls fail and the test with them.
    if (zem_convert(bytes.data(), bytes.size(), nullptr, &page, &length) != ZEM_OK) return 1;
    inner += Taken(page, length);
    return 0;
  };
  zem_converter* converter = NewConverter(recorder);
  EXPECT_EQ(zem_converter_feed(converter, kArticle.data(), kArticle.size()), ZEM_OK);
  EXPECT_EQ(zem_converter_finish(converter), ZEM_OK);
  zem_converter_free(converter);
  // The outer page must equal one made without any nested conversion, so the two converters share
  // no state that the inner one could disturb.
  EXPECT_EQ(recorder.Page, PageOf(true, "Streams"));
  EXPECT_FALSE(inner.empty());
}

// ---------------------------------------------------------------------------
// Failures: statuses, never exceptions; the out-pointers set; the first
// failure kept.

TEST(Failures, LengthsNoObjectCanHaveAreRefusedWithoutAnException) {
  const char text[] = "a real text";
  // The cast comes before the addition so that the sum is unsigned; adding 1 to PTRDIFF_MAX itself
  // would overflow a signed type. With a 64-bit size_t the second length is 2 to the power of 63,
  // the first one beyond what a pointer difference can express.
  const std::size_t tooLong[] = {SIZE_MAX, static_cast<std::size_t>(PTRDIFF_MAX) + 1};
  using Setter = void (*)(zem_options&, const char*, std::size_t);
  // One setter for each text setting. The pointer always leads to a real text, so the length is
  // the only thing wrong.
  const Setter setters[] = {
      [](zem_options& o, const char* t, std::size_t n) {
        o.title = t;
        o.title_length = n;
      },
      [](zem_options& o, const char* t, std::size_t n) {
        o.author = t;
        o.author_length = n;
      },
      [](zem_options& o, const char* t, std::size_t n) {
        o.copyright = t;
        o.copyright_length = n;
      },
  };
  for (const std::size_t length : tooLong) {
    for (const Setter set : setters) {
      zem_options options;
      zem_options_init(&options);
      set(options, text, length);
      char* page = reinterpret_cast<char*>(&options);  // not null: must become null
      std::size_t pageLength = 1;
      EXPECT_EQ(zem_convert("x", 1, &options, &page, &pageLength), ZEM_ERROR_ARGUMENT);
      EXPECT_EQ(page, nullptr);
      EXPECT_EQ(pageLength, 0u);
      Recorder recorder;
      // An address that is not null and is never used as a converter, so that a null afterwards
      // proves zem_converter_new wrote the pointer.
      zem_converter* converter = reinterpret_cast<zem_converter*>(&recorder);
      EXPECT_EQ(zem_converter_new(&options, Record, &recorder, &converter), ZEM_ERROR_ARGUMENT);
      EXPECT_EQ(converter, nullptr);
    }
    char* page = nullptr;
    std::size_t pageLength = 0;
    EXPECT_EQ(zem_convert(text, length, nullptr, &page, &pageLength), ZEM_ERROR_ARGUMENT);
    Recorder recorder;
    zem_converter* converter = NewConverter(recorder);
    EXPECT_EQ(zem_converter_feed(converter, text, length), ZEM_ERROR_ARGUMENT);
    // The refused feed has ended the conversion, so finish repeats its status instead of
    // completing a page.
    EXPECT_EQ(zem_converter_finish(converter), ZEM_ERROR_ARGUMENT);
    zem_converter_free(converter);
  }
}

int Throw(void*, const char*, size_t) {
  throw std::runtime_error("a sink written in C++ that throws");
}

TEST(Failures, ASinkThatThrowsIsASinkFailure) {
  zem_converter* converter = nullptr;
  ASSERT_EQ(zem_converter_new(nullptr, Throw, nullptr, &converter), ZEM_OK);
  // The article is short enough to stay in the buffer, so the throwing sink has not been called
  // yet and the feed succeeds. The exception is raised during finish and comes back as
  // ZEM_ERROR_SINK.
  EXPECT_EQ(zem_converter_feed(converter, kArticle.data(), kArticle.size()), ZEM_OK);
  EXPECT_EQ(zem_converter_finish(converter), ZEM_ERROR_SINK);
  zem_converter_free(converter);
}

TEST(Failures, EveryOutPointerTheHeaderNamesIsSet) {
  char sentinel = 0;
  char* page = &sentinel;
  std::size_t length = 7;
  // The two out-pointers are independent: when one is null the call is refused, but the other must
  // still be cleared. That holds the other way round in the next call.
  EXPECT_EQ(zem_convert("x", 1, nullptr, &page, nullptr), ZEM_ERROR_ARGUMENT);
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(zem_convert("x", 1, nullptr, nullptr, &length), ZEM_ERROR_ARGUMENT);
  EXPECT_EQ(length, 0u);
  page = &sentinel;
  length = 7;
  // A null article with a length of 5 is refused, and both out-values are reset from the marks set
  // just before.
  EXPECT_EQ(zem_convert(nullptr, 5, nullptr, &page, &length), ZEM_ERROR_ARGUMENT);
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(length, 0u);
  zem_options options;
  zem_options_init(&options);
  // The struct is valid apart from this output value, which both zem_convert and zem_converter_new
  // must refuse.
  options.output = 7;
  page = &sentinel;
  EXPECT_EQ(zem_convert("x", 1, &options, &page, &length), ZEM_ERROR_ARGUMENT);
  EXPECT_EQ(page, nullptr);
  Recorder recorder;
  zem_converter* converter = reinterpret_cast<zem_converter*>(&recorder);
  EXPECT_EQ(zem_converter_new(&options, Record, &recorder, &converter), ZEM_ERROR_ARGUMENT);
  EXPECT_EQ(converter, nullptr);
  converter = reinterpret_cast<zem_converter*>(&recorder);
  EXPECT_EQ(zem_converter_new(nullptr, nullptr, nullptr, &converter), ZEM_ERROR_ARGUMENT);
  EXPECT_EQ(converter, nullptr);
}

TEST(Failures, ASinkRefusingTheHeadFailsTheConverterNew) {
  const std::string title(1 << 20, 't');  // more than the page's buffer: the head goes at once
  zem_options options;
  zem_options_init(&options);
  options.title = title.data();
  options.title_length = title.size();
  // The count is kept through the sink's context, because a lambda that captures cannot be passed
  // as a C function pointer. A final count of 1 means the sink was not tried again after its
  // refusal.
  int calls = 0;
  auto refuse = [](void* context, const char*, size_t) {
    ++*static_cast<int*>(context);
    return 1;
  };
  zem_converter* converter = reinterpret_cast<zem_converter*>(&calls);
  EXPECT_EQ(zem_converter_new(&options, refuse, &calls, &converter), ZEM_ERROR_SINK);
  EXPECT_EQ(converter, nullptr);
  EXPECT_EQ(calls, 1);
}

TEST(Failures, TheFirstFailureIsTheStatusOfEveryLaterCall) {
  struct Row {
    const char* Name;
    std::function<int(zem_converter*)> Fail;
    int Status;
  };
  const std::string article = LongArticle();
  const Row rows[] = {
      {"the sink refuses",
       [&](zem_converter* c) { return zem_converter_feed(c, article.data(), article.size()); },
       ZEM_ERROR_SINK},
      {"a null piece", [](zem_converter* c) { return zem_converter_feed(c, nullptr, 4); },
       ZEM_ERROR_ARGUMENT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Recorder recorder;
    // This sink refuses whatever it gets, in both rows. The row with the null piece must still go
    // on reporting ZEM_ERROR_ARGUMENT, because its first failure was the argument and not the
    // sink.
    recorder.OnBytes = [](Recorder&, std::string_view) { return 1; };
    zem_converter* converter = NewConverter(recorder);
    EXPECT_EQ(row.Fail(converter), row.Status);
    EXPECT_EQ(zem_converter_feed(converter, "x\n", 2), row.Status);
    EXPECT_EQ(zem_converter_finish(converter), row.Status);
    EXPECT_EQ(zem_converter_finish(converter), row.Status);
    zem_converter_free(converter);
  }
  // After a finish that succeeded: ZEM_ERROR_FINISHED.
  Recorder recorder;
  zem_converter* converter = NewConverter(recorder);
  // Finishing with no article fed is a success. The converter is then used up, and both a feed and
  // a second finish say so with a status of their own.
  EXPECT_EQ(zem_converter_finish(converter), ZEM_OK);
  EXPECT_EQ(zem_converter_feed(converter, "x\n", 2), ZEM_ERROR_FINISHED);
  EXPECT_EQ(zem_converter_finish(converter), ZEM_ERROR_FINISHED);
  zem_converter_free(converter);
}

// ---------------------------------------------------------------------------
// The addresses: the kit, links to other sites, the rewrite hook.

// The hook of the tests: a table of answers by address, and what it saw.
struct RewriteTable {
  struct Answer {
    std::string_view Address;
    int Action;
    std::string_view Replacement;
  };
  // Searched from the front, and the first entry with the same address decides.
  std::vector<Answer> Answers;
  // The kind and a copy of the address for each call, in call order, including addresses that have
  // no answer in the table.
  std::vector<std::pair<int, std::string>> Seen;
};

// Notes the call before looking for an answer, so kept addresses are recorded too. The replacement
// is handed out as a pointer into the text the table refers to, which has to stay valid while the
// conversion uses it. With no match the two out-values are left untouched.
int RewriteByTable(void* context, int kind, const char* address, std::size_t length,
                   const char** replacement, std::size_t* replacementLength) {
  auto& table = *static_cast<RewriteTable*>(context);
  const std::string_view given(address, length);
  table.Seen.emplace_back(kind, std::string(given));
  for (const RewriteTable::Answer& answer : table.Answers) {
    if (answer.Address != given) continue;
    *replacement = answer.Replacement.data();
    *replacementLength = answer.Replacement.size();
    return answer.Action;
  }
  return ZEM_REWRITE_KEEP;
}

int RewriteByThrowing(void*, int, const char*, std::size_t, const char**, std::size_t*) {
  throw std::runtime_error("a hook written in C++ that throws");
}

// Works on a copy, so the caller's options keep their output kind. The copy also keeps struct_size
// as given, which the test of the address settings relies on.
std::string FragmentWith(std::string_view article, const zem_options& given) {
  zem_options options = given;
  options.output = ZEM_OUTPUT_FRAGMENT;
  char* page = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(zem_convert(article.data(), article.size(), &options, &page, &length), ZEM_OK);
  return Taken(page, length);
}

TEST(RewriteHook, KeepsReplacesDropsAndChecksWhatItGetsAgain) {
  constexpr std::string_view kPost =
      "[url]http://keep.invalid/[/url] [url=http://old.invalid/1]a[/url] "
      "[email]a@b.invalid[/email] "
      "[img]http://img.invalid/p.png[/img] [img]http://js.invalid/[/img] [url]odd[/url] "
      "[url]ctl[/url]\n";
  for (const int safe : {1, 0}) {
    SCOPED_TRACE(safe ? "safe" : "unsafe");
    RewriteTable table;
    // The tags cover the possible answers: no entry keeps the address, a replacement goes into the
    // link or picture, and a drop leaves the whole tag as text. A replacement with a script scheme
    // or a control byte is refused in the same way, and so is an action the interface does not
    // know.
    table.Answers = {{"http://old.invalid/1", ZEM_REWRITE_REPLACE, "/thread/1"},
                     {"a@b.invalid", ZEM_REWRITE_DROP, ""},
                     {"http://img.invalid/p.png", ZEM_REWRITE_REPLACE, "https://proxy.invalid/?p"},
                     {"http://js.invalid/", ZEM_REWRITE_REPLACE, " JavaScript:alert(1)"},
                     {"odd", 7, ""},
                     {"ctl", ZEM_REWRITE_REPLACE, "http://a.invalid/\x1b[2J"}};
    zem_options options;
    zem_options_init(&options);
    options.safe = safe;
    options.link_rel = "";
    options.rewrite = RewriteByTable;
    options.rewrite_context = &table;
    EXPECT_EQ(FragmentWith(kPost, options),
              "<p><a href=\"http://keep.invalid/\">http://keep.invalid/</a>;\r\n"
              " <a href=\"/thread/1\">a</a>\r\n [email]a@b.invalid[/email] "
              "<img src=\"https://proxy.invalid/?p\" /><br /> [img]http://js.invalid/[/img] "
              "[url]odd[/url] [url]ctl[/url]\r\n</p>\r\n");
    const std::vector<std::pair<int, std::string>> seen = {
        {ZEM_ADDRESS_LINK, "http://keep.invalid/"},
        {ZEM_ADDRESS_LINK, "http://old.invalid/1"},
        {ZEM_ADDRESS_MAIL, "a@b.invalid"},
        {ZEM_ADDRESS_PICTURE, "http://img.invalid/p.png"},
        {ZEM_ADDRESS_PICTURE, "http://js.invalid/"},
        {ZEM_ADDRESS_LINK, "odd"},
        {ZEM_ADDRESS_LINK, "ctl"}};
    // The exact list shows that the hook is asked once for each address, in the order of the
    // article, and is not asked again about its own replacements.
    EXPECT_EQ(table.Seen, seen);
  }
  zem_options options;
  zem_options_init(&options);
  // An exception from the hook does not fail the conversion: FragmentWith still expects ZEM_OK,
  // and the tag stays in the page as text.
  options.rewrite = RewriteByThrowing;
  EXPECT_EQ(FragmentWith("[img]a.png[/img]\n", options), "<p>[img]a.png[/img]\r\n</p>\r\n");
}

// Each setting is read only when it lies wholly within struct_size: a text
// with its length, the hook with its context.
TEST(OptionsReading, TheAddressSettingsAreReadOnlyWithinStructSize) {
  RewriteTable table;
  table.Answers = {{"http://e.invalid/", ZEM_REWRITE_REPLACE, "http://f.invalid/"}};
  zem_options options;
  zem_options_init(&options);
  options.emoticons = 1;
  options.assets = "/kit";
  options.assets_length = 4;
  options.link_rel = "me";
  options.link_rel_length = 2;
  options.link_target = "_blank";
  options.link_target_length = 6;
  options.rewrite = RewriteByTable;
  options.rewrite_context = &table;
  constexpr std::string_view kPost = ":) [url]http://e.invalid/[/url]\n";
  const std::string smiley = "<img src=\"emoticons/smiley.gif\" alt=\":)\" />";
  const std::string kitSmiley = "<img src=\"/kit/emoticons/smiley.gif\" alt=\":)\" />";
  // Each row lets struct_size reach a little further. Cut before assets_length, the kit is ignored
  // although its pointer is in range; cut before rewrite_context, the hook is not called and the
  // link keeps e.invalid. With the whole struct the hook answers and the link becomes f.invalid.
  const struct {
    std::size_t StructSize;
    std::string Expected;
  } rows[] = {
      {offsetof(zem_options, safe) + sizeof(int),
       smiley + " <a href=\"http://e.invalid/\" rel=\"nofollow ugc\">"},
      {offsetof(zem_options, assets_length), smiley + " <a href=\"http://e.invalid/\" rel="},
      {offsetof(zem_options, link_rel),
       kitSmiley + " <a href=\"http://e.invalid/\" rel=\"nofollow"},
      {offsetof(zem_options, link_target),
       kitSmiley + " <a href=\"http://e.invalid/\" rel=\"me\">"},
      {offsetof(zem_options, rewrite_context),
       kitSmiley + " <a href=\"http://e.invalid/\" rel=\"me noopener\" target=\"_blank\">"},
      {sizeof(zem_options),
       kitSmiley + " <a href=\"http://f.invalid/\" rel=\"me noopener\" target=\"_blank\">"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("struct_size " + std::to_string(row.StructSize));
    options.struct_size = row.StructSize;
    const std::string fragment = FragmentWith(kPost, options);
    // Skips the three characters of the opening <p> and compares as many characters as the row
    // expects, so a row may stop in the middle of a tag.
    EXPECT_EQ(fragment.substr(3, row.Expected.size()), row.Expected) << fragment;
  }
}

TEST(Failures, EveryStatusHasItsOwnText) {
  std::vector<std::string> texts;
  // Relies on the statuses being consecutive, with ZEM_ERROR_DIALECT the last. A status added
  // after it has to become the new bound here and in the check for unknown ones below.
  for (int status = ZEM_OK; status <= ZEM_ERROR_DIALECT; ++status) {
    const std::string text = zem_status_text(status);
    for (const std::string& other : texts) EXPECT_NE(text, other);
    texts.push_back(text);
  }
  EXPECT_STREQ(zem_status_text(ZEM_ERROR_DIALECT + 1), "unknown status");
}

}  // namespace

// ---------------------------------------------------------------------------
// Repairs: the callback and its context, read only within struct_size.

struct Reported {
  int Kind = -1;
  unsigned long long Line = 0;
  unsigned long long Column = 0;
  std::string Message;
  // Lets whole lists of repairs be compared, so a missing, extra or reordered report fails as well
  // as a wrong field.
  bool operator==(const Reported&) const = default;
};

void Report(void* context, const zem_repair* repair) {
  char message[ZEM_REPAIR_MESSAGE_SIZE];
  // The result is the full length of the message even when the buffer cuts it, so building the
  // string from it depends on the message fitting into ZEM_REPAIR_MESSAGE_SIZE bytes. The text and
  // numbers are copied, and nothing refers to the repair after the callback returns.
  const std::size_t length = zem_repair_message(repair, message, sizeof message);
  static_cast<std::vector<Reported>*>(context)->push_back(
      {repair->kind, repair->line, repair->column, std::string(message, length)});
}

// Sets the callback and its context anew for each call but leaves struct_size alone, so the caller
// decides whether the library may see them.
std::vector<Reported> RepairsWith(zem_options& options, std::string_view article) {
  std::vector<Reported> reported;
  options.on_repair = Report;
  options.on_repair_context = &reported;
  char* page = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(zem_convert(article.data(), article.size(), &options, &page, &length), ZEM_OK);
  zem_free(page);
  return reported;
}

TEST(Repairs, TheCallbackGetsEachRepairWithItsContext) {
  zem_options options;
  zem_options_init(&options);
  const std::vector<Reported> expected = {
      {ZEM_REPAIR_STRAY_CLOSER, 1, 2, "[/b] closes nothing: left as text"},
      {ZEM_REPAIR_CLOSED_AT_ARTICLE_END, 2, 1,
       "[i] is not closed: closed at the end of the article"},
  };
  EXPECT_EQ(RepairsWith(options, "x[/b]\n[i]y"), expected);
  EXPECT_EQ(RepairsWith(options, "[b]well formed[/b]"), std::vector<Reported>());
}

// A caller of a layout before the callback (struct_size ending at `safe`)
// cannot have set it: whatever the bytes there hold, none is called.
TEST(Repairs, ACallbackPastStructSizeIsNeverRead) {
  zem_options options;
  zem_options_init(&options);
  options.struct_size = offsetof(zem_options, safe) + sizeof(int);
  EXPECT_EQ(RepairsWith(options, "x[/b]"), std::vector<Reported>());
  options.struct_size = offsetof(zem_options, on_repair_context);  // the context cut off
  EXPECT_EQ(RepairsWith(options, "x[/b]"), std::vector<Reported>());
}

TEST(Repairs, EveryKindHasItsNameAndOthersAreUnknown) {
  // The position in this list is the number of the kind, from 0 to 12. A new kind belongs at the
  // end, together with the bound in the check after the loop.
  const std::vector<std::string> names = {"closed-at-paragraph-end",
                                          "closed-at-article-end",
                                          "stray-closer",
                                          "closed-others-first",
                                          "address-refused",
                                          "style-refused",
                                          "unknown-tag",
                                          "nesting-bound",
                                          "not-utf8",
                                          "control-byte",
                                          "misplaced",
                                          "closed-for-content",
                                          "size-bounded"};
  for (std::size_t kind = 0; kind < names.size(); ++kind)
    EXPECT_EQ(zem_repair_kind_name(static_cast<int>(kind)), names[kind]);
  EXPECT_STREQ(zem_repair_kind_name(ZEM_REPAIR_SIZE_BOUNDED + 1), "unknown");
  EXPECT_STREQ(zem_repair_kind_name(-1), "unknown");
}

// The callback runs inside the conversion: a call into its own converter is
// refused as one from the sink is.
TEST(Repairs, ACallbackThatFeedsItsOwnConverterEndsItBusy) {
  struct Context {
    // The callback has no result to give back, so it leaves the status of its inner call in the
    // context for the test to read.
    zem_converter* Converter = nullptr;
    int Status = ZEM_OK;
  } context;
  zem_options options;
  zem_options_init(&options);
  options.on_repair = [](void* given, const zem_repair*) {
    auto& self = *static_cast<Context*>(given);
    self.Status = zem_converter_feed(self.Converter, "x", 1);
  };
  options.on_repair_context = &context;
  ASSERT_EQ(
      zem_converter_new(
          &options, [](void*, const char*, size_t) { return 0; }, nullptr, &context.Converter),
      ZEM_OK);
  // The closer without an opener is reported while the feed is still running, so the refused inner
  // call already makes this feed return ZEM_ERROR_BUSY. The converter's address was stored in the
  // context before, when it was created.
  EXPECT_EQ(zem_converter_feed(context.Converter, "[/b]\n", 5), ZEM_ERROR_BUSY);
  EXPECT_EQ(context.Status, ZEM_ERROR_BUSY);
  zem_converter_free(context.Converter);
}

// The message as snprintf would give it: the whole length always, the bytes
// cut to the buffer with a NUL.
TEST(Repairs, TheMessageIsWrittenAsSnprintfWritesItsText) {
  const zem_repair repair{
      ZEM_REPAIR_CLOSED_OTHERS_FIRST, 1, 1, "[b]", 3, "[/quote]", 8,
  };
  const std::string whole = "[b] is not closed: closed by [/quote]";
  char buffer[64];
  EXPECT_EQ(zem_repair_message(&repair, buffer, sizeof buffer), whole.size());
  EXPECT_EQ(std::string(buffer), whole);
  // Overwrites the earlier message, so that the NUL found after the next call must come from that
  // call.
  std::memset(buffer, 'x', sizeof buffer);
  // Four bytes leave room for three characters and the NUL, so the buffer reads [b] while the
  // result is still 37, the length of the whole message. A null buffer of size 0 can therefore be
  // used to measure.
  EXPECT_EQ(zem_repair_message(&repair, buffer, 4), whole.size());
  EXPECT_EQ(std::string(buffer), "[b]");
  EXPECT_EQ(zem_repair_message(&repair, nullptr, 0), whole.size());
  // A byte that is not printable text is shown as a backslash, x and two hex digits, and a
  // backslash is doubled so that the two cannot be confused. The two bytes here become six
  // characters, which brings the message to 46.
  const zem_repair odd{ZEM_REPAIR_NOT_UTF8, 1, 1, "\xff\\", 2, nullptr, 0};
  EXPECT_EQ(zem_repair_message(&odd, buffer, sizeof buffer), 46u);
  EXPECT_EQ(std::string(buffer), "bytes \\xFF\\\\ are not UTF-8: replaced by U+FFFD");
  zem_repair unknown = repair;
  // A kind beyond the last one has no message, and neither has a null repair: both give length 0.
  unknown.kind = ZEM_REPAIR_SIZE_BOUNDED + 1;
  EXPECT_EQ(zem_repair_message(&unknown, buffer, sizeof buffer), 0u);
  EXPECT_EQ(zem_repair_message(nullptr, buffer, sizeof buffer), 0u);
}

TEST(Repairs, ZemHppHandsRepairsToItsCallableAndRethrowsWhatItThrows) {
  std::vector<std::string> messages;
  // The callable may capture, unlike a callback of the C interface, and it gets the repair as a
  // C++ object.
  const std::string page = zem::Convert("[/b]", {}, [&](const zem::Repair& repair) {
    messages.push_back(std::string(repair.KindName()) + " " + std::to_string(repair.Line) + ":" +
                       std::to_string(repair.Column) + " " + repair.Message());
  });
  // Listening to the repairs must not change the page.
  EXPECT_EQ(page, zem::Convert("[/b]"));
  EXPECT_EQ(messages,
            std::vector<std::string>{"stray-closer 1:1 [/b] closes nothing: left as text"});
  // The exception has to arrive with its own type, not as a general error of the conversion,
  // although it is thrown in a callback that runs inside the C interface.
  EXPECT_THROW(zem::Convert("[/b]", {}, [](const zem::Repair&) { throw std::logic_error("no"); }),
               std::logic_error);
}
