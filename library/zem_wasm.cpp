// The library as a WebAssembly module for the browser (site/zem.js is its
// host): zem_convert() behind a few exports that take and give plain
// numbers, since a WebAssembly function sees only numbers and one memory.
//
// The host writes the article and the settings into memory it got from
// zem_wasm_alloc(), calls zem_wasm_convert(), reads the page out of memory
// and gives it back with zem_wasm_free(). The module keeps nothing between
// calls.
#include <cstddef>
#include <cstdlib>

#include "zem/zem.h"

namespace {

// The flags of zem_wasm_convert(), one bit a switch.
enum class ConvertFlag : int {
  Emoticons = 1,  // emoticon groups become pictures
  Fragment = 2,   // the article's markup only, no head and foot
  Safe = 4,       // the safe mode
};

bool Has(int flags, ConvertFlag flag) {
  return (flags & static_cast<int>(flag)) != 0;
}

}  // namespace

// Debian's C++ library for wasm32 is built without exception support, so a
// throw has nowhere to go: the two entry points a throw expression calls end
// the run with a trap, which the host sees as a RuntimeError (and then starts
// a fresh instance). Nothing the conversion does at run time throws: the
// engine's throws are its tables' checks, evaluated while compiling, and the
// library's bounds checks guard indexes that the engine keeps in range. A
// failed allocation in operator new traps on its own; one in the page's
// growth is reported as ZEM_ERROR_OUT_OF_MEMORY.
extern "C" {

void* __cxa_allocate_exception(std::size_t) {
  __builtin_trap();
}

[[noreturn]] void __cxa_throw(void*, void*, void (*)(void*)) {
  __builtin_trap();
}

// Memory for the host to write the article and the settings into (at least
// one byte, so that an empty text still has an address).
__attribute__((export_name("zem_wasm_alloc"))) void* ZemWasmAlloc(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

// Frees memory from zem_wasm_alloc() and pages from zem_wasm_convert().
__attribute__((export_name("zem_wasm_free"))) void ZemWasmFree(void* bytes) {
  std::free(bytes);
}

// Converts the article with the settings; `flags` holds ConvertFlag bits.
// On success (ZEM_OK) the page's address and length are stored in
// result[0] and result[1]; the page is freed with zem_wasm_free().
__attribute__((export_name("zem_wasm_convert"))) int ZemWasmConvert(
    const char* article, std::size_t articleLength, const char* title, std::size_t titleLength,
    const char* author, std::size_t authorLength, const char* copyright,
    std::size_t copyrightLength, int flags, std::size_t* result) {
  if (result == nullptr) return ZEM_ERROR_ARGUMENT;
  zem_options options;
  zem_options_init(&options);
  options.title = title;
  options.title_length = titleLength;
  options.author = author;
  options.author_length = authorLength;
  options.copyright = copyright;
  options.copyright_length = copyrightLength;
  options.emoticons = Has(flags, ConvertFlag::Emoticons) ? 1 : 0;
  options.output = Has(flags, ConvertFlag::Fragment) ? ZEM_OUTPUT_FRAGMENT : ZEM_OUTPUT_PAGE;
  options.safe = Has(flags, ConvertFlag::Safe) ? 1 : 0;
  char* page = nullptr;
  std::size_t pageLength = 0;
  const int status = zem_convert(article, articleLength, &options, &page, &pageLength);
  result[0] = reinterpret_cast<std::size_t>(page);
  result[1] = pageLength;
  return status;
}

// A short English text for a status, NUL-terminated, in the module's memory.
__attribute__((export_name("zem_wasm_status_text"))) const char* ZemWasmStatusText(int status) {
  return zem_status_text(status);
}

}  // extern "C"
