// zem.hpp over the real library: a sink that fails while the converter is
// made comes out of the constructor as the sink's own exception, and the
// converter is not leaked (every allocation of this program is counted); a
// sink that feeds its own converter comes out as ZEM_ERROR_BUSY.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zem/zem.hpp"

namespace {

// Replaces the program's global operator new and delete with counting versions, then drives the
// C++ wrapper with sinks and hooks that throw. The array, nothrow and sized forms all end in one
// plain new and one plain delete, so a block counts once whichever form made or freed it. The
// first test compares the count before and after a failed construction. The later ones check which
// exception or status reaches the caller, and the exact page text that the options lead to.
std::atomic<long> liveAllocations{0};

}  // namespace

// Every allocation of the program, the library's included, goes through
// these, so that a converter that is not freed shows in the count.
void* operator new(std::size_t size) {
  // malloc(0) may return null without having failed. Asking for one byte instead leaves null to
  // mean that memory ran out.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  // Counted after the null check, so a failed allocation leaves the count as it was. Relaxed order
  // is enough because the number guards no other data.
  liveAllocations.fetch_add(1, std::memory_order_relaxed);
  return memory;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Goes through the throwing form, which does the counting, and turns its exception into the null
  // that a nothrow caller expects.
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory) noexcept {
  // Deleting null is legal and matches no counted allocation, so it must not lower the count.
  if (memory == nullptr) return;
  liveAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  operator delete(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  // The size is ignored because free needs just the pointer. Without the sized forms here, the
  // pairing with the counting new would rest on the library's defaults.
  operator delete(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  operator delete(memory);
}

namespace {

// A type of its own, so that the catch clauses below match what the sink threw and not some other
// runtime_error.
struct SinkFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(CppConverter, ASinkFailingInTheConstructorThrowsItsExceptionAndLeaksNothing) {
  // More than the page's buffer: the head reaches the sink while the
  // converter is made.
  const std::string title(1 << 20, 't');
  zem::Options options;
  options.Title = title;
  // Read after the title and the options are built, so their memory is in both readings and
  // cancels out.
  const long before = liveAllocations.load();
  try {
    zem::Converter converter(options, [](std::string_view) { throw SinkFailure("disk full"); });
    ADD_FAILURE() << "the constructor did not throw";
  } catch (const SinkFailure& failure) {
    EXPECT_STREQ(failure.what(), "disk full");
  }
  // The handler has ended, so the exception and its message are destroyed before this second
  // reading. Compared inside the handler, they could still be counted.
  EXPECT_EQ(liveAllocations.load(), before) << "allocations left behind";
}

TEST(CppConverter, ASinkThatFeedsItsOwnConverterGetsBusy) {
  // The sink needs the converter's address before the converter exists. The pointer is set right
  // after construction, so this test relies on the short head not reaching the sink while the
  // constructor runs.
  zem::Converter* self = nullptr;
  int busy = 0;
  std::string page;
  zem::Converter converter({}, [&](std::string_view bytes) {
    page.append(bytes);
    try {
      self->Feed("more\n");
    } catch (const zem::Error& error) {
      if (error.Status() == ZEM_ERROR_BUSY) ++busy;
      // Counting alone would hide the error from the converter. Thrown on, it leaves the sink and
      // has to come out of Finish with its status unchanged.
      throw;
    }
  });
  self = &converter;
  converter.Feed("a line\n");
  try {
    converter.Finish();
    ADD_FAILURE() << "the finish did not throw";
  } catch (const zem::Error& error) {
    EXPECT_EQ(error.Status(), ZEM_ERROR_BUSY);
  }
  // One means that the sink ran once: it was not called again after it had failed.
  EXPECT_EQ(busy, 1);
}

TEST(CppConverter, AFailedConversionKeepsItsStatus) {
  zem::Converter converter({}, [](std::string_view) { throw SinkFailure("refused"); });
  converter.Feed("a line\n");
  EXPECT_THROW(converter.Finish(), SinkFailure);
  try {
    // The sink's exception was already delivered by Finish. A later call reports the kept status
    // as a zem::Error and does not throw SinkFailure again.
    converter.Feed("more\n");
    ADD_FAILURE() << "the feed did not throw";
  } catch (const zem::Error& error) {
    EXPECT_EQ(error.Status(), ZEM_ERROR_SINK);
  }
}

TEST(CppOptions, TheRewriteHookKeepsReplacesAndDropsAndAThrowDrops) {
  zem::Options options;
  options.Fragment = true;
  options.LinkRel = "";
  std::vector<std::string> seen;
  options.Rewrite = [&seen](zem::AddressKind kind,
                            std::string_view address) -> std::optional<std::string> {
    // Noted before any decision, so that dropped and throwing addresses appear in the list too.
    seen.emplace_back(std::to_string(static_cast<int>(kind)) + " " + std::string(address));
    if (address == "drop") return std::nullopt;
    if (address == "throw") throw std::runtime_error("the hook's own failure");
    if (address.starts_with("http://old.invalid/"))
      return "/new/" + std::string(address.substr(19));
    return std::string(address);
  };
  // The rewritten address lands in href while the link's text keeps the one written. Both images
  // stay as their source text, which shows that a throw ends like a returned nullopt and does not
  // stop the conversion.
  EXPECT_EQ(zem::Convert("[url]http://old.invalid/1[/url] [img]drop[/img] [img]throw[/img] "
                         "[email]a@b.invalid[/email]",
                         options),
            "<p><a href=\"/new/1\">http://old.invalid/1</a>;\r\n [img]drop[/img] [img]throw[/img] "
            "<a href=\"mailto:a@b.invalid\">a@b.invalid</a>;\r\n\r\n</p>\r\n");
  // The hook is called once for each address, in the article's order, with 0 for the url, 2 for
  // the images and 1 for the email. The email address arrives without "mailto:".
  EXPECT_EQ(seen, (std::vector<std::string>{"0 http://old.invalid/1", "2 drop", "2 throw",
                                            "1 a@b.invalid"}));
}

TEST(CppOptions, AnEmptyRelIsNoneAndNoRelIsTheModesDefault) {
  zem::Options options;
  options.Fragment = true;
  EXPECT_EQ(zem::Convert("[url]https://e.invalid/[/url]", options),
            "<p><a href=\"https://e.invalid/\" rel=\"nofollow ugc\">https://e.invalid/</a>;\r\n\r\n"
            "</p>\r\n");
  // An empty value is still a value, unlike the unset state above, so the default rel is not
  // filled in.
  options.LinkRel = std::string_view();
  EXPECT_EQ(zem::Convert("[url]https://e.invalid/[/url]", options),
            "<p><a href=\"https://e.invalid/\">https://e.invalid/</a>;\r\n\r\n</p>\r\n");
  options.Safe = false;
  // Back to unset, but now with Safe off, where the default is no rel at all. The same unset field
  // gave "nofollow ugc" in the first conversion.
  options.LinkRel.reset();
  options.Assets = "https://cdn.invalid/kit/";
  options.Emoticons = true;
  EXPECT_EQ(zem::Convert("[url]https://e.invalid/[/url] :)", options),
            "<p><a href=\"https://e.invalid/\">https://e.invalid/</a>;\r\n <img "
            "src=\"https://cdn.invalid/kit/emoticons/smiley.gif\" rel=\":)\" />\r\n</p>\r\n");
}
}  // namespace
