// A stand-in for zem.wasm with the same exports, for the tests of its host
// (zem.js): a real engine neither traps nor grows its memory on demand, so
// these faults are made here, at the article's word.
//
// The page of an article is the article itself followed by ":N", N being
// the number of conversions this instance has begun, so that a test sees
// when the host has started a fresh instance. An article that begins with
// "trap" traps in its first feed; one that begins with "grow N" grows the
// memory by N MiB; one that begins with "fail" fails its finish with status 2.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Job {
  std::string Page;
  bool First = true;
  bool Fails = false;
};

int conversions = 0;

bool StartsWith(const char* bytes, std::size_t length, const char* word) {
  const std::size_t size = std::strlen(word);
  return length >= size && std::memcmp(bytes, word, size) == 0;
}

int Hand(Job& job, std::size_t* result) {
  result[0] = reinterpret_cast<std::size_t>(job.Page.data());
  result[1] = job.Page.size();
  return 0;
}

}  // namespace

extern "C" {

// As in zem.wasm: the C++ library for wasm32 has no exception support.
void* __cxa_allocate_exception(std::size_t) {
  __builtin_trap();
}

[[noreturn]] void __cxa_throw(void*, void*, void (*)(void*)) {
  __builtin_trap();
}

__attribute__((export_name("zem_wasm_alloc"))) void* Alloc(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

__attribute__((export_name("zem_wasm_free"))) void Free(void* bytes) {
  std::free(bytes);
}

__attribute__((export_name("zem_wasm_begin"))) int Begin(const char*, std::size_t, const char*,
                                                         std::size_t, const char*, std::size_t, int,
                                                         const void*, const char*, std::size_t,
                                                         const char*, std::size_t, const char*,
                                                         std::size_t, const char*, std::size_t,
                                                         std::size_t* result) {
  ++conversions;
  result[0] = reinterpret_cast<std::size_t>(new Job);
  return 0;
}

__attribute__((export_name("zem_wasm_feed"))) int Feed(Job* job, const char* bytes,
                                                       std::size_t length, std::size_t* result) {
  if (job->First && StartsWith(bytes, length, "trap")) __builtin_trap();
  if (job->First && StartsWith(bytes, length, "grow ")) {
    const std::size_t mebibytes =
        std::strtoul(std::string(bytes + 5, length - 5).c_str(), nullptr, 10);
    __builtin_wasm_memory_grow(0, mebibytes * 16);  // pages of 64 KiB
  }
  if (job->First) job->Fails = StartsWith(bytes, length, "fail");
  job->Page.assign(bytes, length);
  job->First = false;
  return Hand(*job, result);
}

__attribute__((export_name("zem_wasm_finish"))) int Finish(Job* job, std::size_t* result) {
  if (job->Fails) return 2;
  job->Page = ":" + std::to_string(conversions);
  return Hand(*job, result);
}

__attribute__((export_name("zem_wasm_end"))) void End(Job* job) {
  delete job;
}

__attribute__((export_name("zem_wasm_status_text"))) const char* StatusText(int status) {
  return status == 2 ? "out of memory" : "unknown status";
}

}  // extern "C"
