// The library as a WebAssembly module for the browser and Node (site/zem.js
// is its host): the streaming converter of zem.h behind a few exports that
// take and give plain numbers, since a WebAssembly function sees only
// numbers and one memory.
//
// The host writes the settings into memory it got from zem_wasm_alloc() and
// starts a job with zem_wasm_begin(); then it writes the article piece by
// piece into memory of its own and hands each piece to zem_wasm_feed(), and
// ends with zem_wasm_finish() and zem_wasm_end(). After each feed and the
// finish it copies out the page bytes that call produced. So the module's
// memory holds one piece of the article, the page bytes of one piece and the
// converter's own line, never the whole article or the whole page: a page
// of a gigabyte is put together by the host, at its final size, and the
// module stays small.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zem/zem.h"

namespace {

// The flags of zem_wasm_begin(), one bit a switch.
enum class ConvertFlag : int {
  Emoticons = 1,     // emoticon groups become pictures
  Fragment = 2,      // the article's markup only, no head and foot
  Safe = 4,          // the safe mode
  InputEscaped = 8,  // the article was stored HTML-escaped
  NoTitle = 16,      // no <title> line and no main heading
  Text = 32,         // the article's words as plain text (Fragment does not matter)
  Repairs = 64,      // the repairs reported (see Job::Repairs)
  LinkRel = 128,     // the rel given is the rel (otherwise the mode's default)
  Rewrite = 256,     // the host's rewrite hook sees the addresses
};

bool Has(int flags, ConvertFlag flag) {
  return (flags & static_cast<int>(flag)) != 0;
}

// A conversion in progress: its converter, and the page bytes the converter
// handed over during the current call, for the host to copy out.
struct Job {
  zem_converter* Converter = nullptr;
  char* Bytes = nullptr;
  std::size_t Size = 0;
  std::size_t Capacity = 0;
  bool Handed = false;  // the bytes were given to the host, which copied them
  // The repairs of the current call, one a line: "KIND\tLINE\tCOLUMN\tMESSAGE\n"
  // (the message is printable ASCII: no tab, no line end). Growth that
  // fails loses the rest of the call's repairs, never the page.
  bool ReportsRepairs = false;
  char* Repairs = nullptr;
  std::size_t RepairsSize = 0;
  std::size_t RepairsCapacity = 0;
  // The host's last replacement address (its zem_wasm_alloc() memory),
  // freed at the next address and at the end.
  char* Replacement = nullptr;
};

bool Append(Job& job, const char* bytes, std::size_t length) {
  if (length > job.RepairsCapacity - job.RepairsSize) {
    std::size_t capacity = job.RepairsCapacity == 0 ? 4096 : job.RepairsCapacity;
    while (capacity - job.RepairsSize < length) {
      if (capacity > static_cast<std::size_t>(-1) / 2) return false;
      capacity *= 2;
    }
    char* grown = static_cast<char*>(std::realloc(job.Repairs, capacity));
    if (grown == nullptr) return false;
    job.Repairs = grown;
    job.RepairsCapacity = capacity;
  }
  std::memcpy(job.Repairs + job.RepairsSize, bytes, length);
  job.RepairsSize += length;
  return true;
}

bool AppendNumber(Job& job, unsigned long long value) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[sizeof digits - ++count] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return Append(job, digits + sizeof digits - count, count);
}

void TakeRepair(void* context, const zem_repair* repair) {
  auto& job = *static_cast<Job*>(context);
  const char* name = zem_repair_kind_name(repair->kind);
  char message[ZEM_REPAIR_MESSAGE_SIZE];
  const std::size_t length = zem_repair_message(repair, message, sizeof message);
  const std::size_t mark = job.RepairsSize;
  if (!(Append(job, name, std::strlen(name)) && Append(job, "\t", 1) &&
        AppendNumber(job, repair->line) && Append(job, "\t", 1) &&
        AppendNumber(job, repair->column) && Append(job, "\t", 1) && Append(job, message, length) &&
        Append(job, "\n", 1))) {
    job.RepairsSize = mark;
  }
}

// The converter's sink. The buffer holds what one call produces (the page
// bytes of one piece of the article), so doubling it costs at most twice
// that; it is kept for the next call of the same job.
int TakeIntoJob(void* context, const char* bytes, std::size_t length) {
  auto& job = *static_cast<Job*>(context);
  if (length > job.Capacity - job.Size) {
    std::size_t capacity = job.Capacity == 0 ? 64 * 1024 : job.Capacity;
    while (capacity - job.Size < length) {
      if (capacity > static_cast<std::size_t>(-1) / 2) return 1;
      capacity *= 2;
    }
    char* grown = static_cast<char*>(std::realloc(job.Bytes, capacity));
    if (grown == nullptr) return 1;
    job.Bytes = grown;
    job.Capacity = capacity;
  }
  std::memcpy(job.Bytes + job.Size, bytes, length);
  job.Size += length;
  return 0;
}

// Makes room for what the next call produces. The bytes a long title sends
// while the converter is made stay for the first feed to hand over.
void Clear(Job& job) {
  if (job.Handed) job.Size = 0;
  job.RepairsSize = 0;
}

// The page bytes of the call just made, as result[0] (address) and
// result[1] (length), and its repairs as result[2] and result[3] when they
// are reported; a refused sink can only have been a failed growth.
int Produced(Job& job, int status, std::size_t* result) {
  job.Handed = true;
  result[0] = reinterpret_cast<std::size_t>(job.Bytes);
  result[1] = job.Size;
  if (job.ReportsRepairs) {
    result[2] = reinterpret_cast<std::size_t>(job.Repairs);
    result[3] = job.RepairsSize;
  }
  return status == ZEM_ERROR_SINK ? ZEM_ERROR_OUT_OF_MEMORY : status;
}

}  // namespace

// The host's rewrite hook (zem.js): gives a zem_rewrite_action; for a
// replacement, result[0] is its address in memory from zem_wasm_alloc() and
// result[1] its length.
extern "C" __attribute__((import_module("zem"), import_name("rewrite"))) int ZemHostRewrite(
    int kind, const char* address, std::size_t length, std::size_t* result);

namespace {

int RewriteThroughHost(void* context, int kind, const char* address, std::size_t length,
                       const char** replacement, std::size_t* replacementLength) {
  auto& job = *static_cast<Job*>(context);
  std::free(job.Replacement);
  job.Replacement = nullptr;
  std::size_t result[2] = {0, 0};
  const int action = ZemHostRewrite(kind, address, length, result);
  if (action == ZEM_REWRITE_REPLACE) {
    job.Replacement = reinterpret_cast<char*>(result[0]);
    *replacement = job.Replacement;
    *replacementLength = result[1];
  }
  return action;
}

}  // namespace

// Debian's C++ library for wasm32 is built without exception support, so a
// throw has nowhere to go: the two entry points a throw expression calls end
// the run with a trap, which the host sees as a RuntimeError (and then starts
// a fresh instance). Nothing the conversion does at run time throws: the
// engine's throws are its tables' checks, evaluated while compiling, and the
// library's bounds checks guard indexes that the engine keeps in range. A
// failed allocation in operator new traps on its own; one in the sink is
// reported as ZEM_ERROR_OUT_OF_MEMORY.
extern "C" {

void* __cxa_allocate_exception(std::size_t) {
  __builtin_trap();
}

[[noreturn]] void __cxa_throw(void*, void*, void (*)(void*)) {
  __builtin_trap();
}

// Memory for the host to write the settings and the article's pieces into
// (at least one byte, so that an empty text still has an address); null
// when there is none.
__attribute__((export_name("zem_wasm_alloc"))) void* ZemWasmAlloc(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

// Frees memory from zem_wasm_alloc().
__attribute__((export_name("zem_wasm_free"))) void ZemWasmFree(void* bytes) {
  std::free(bytes);
}

// Starts a conversion with the settings (copied: the host may free them at
// once; the rel is read only with the LinkRel flag); `flags` holds
// ConvertFlag bits. On success (ZEM_OK) result[0] is the
// job, for zem_wasm_feed(), zem_wasm_finish() and zem_wasm_end(), and
// result[0] and result[1] of the first feed hold the page's first bytes.
//
// `dialect` is one of zem_wasm_dialect_new() or null (classic); `allow` the
// tags allowed, comma-separated (empty: all).
__attribute__((export_name("zem_wasm_begin"))) int ZemWasmBegin(
    const char* title, std::size_t titleLength, const char* author, std::size_t authorLength,
    const char* copyright, std::size_t copyrightLength, int flags, const zem_dialect* dialect,
    const char* allow, std::size_t allowLength, const char* assets, std::size_t assetsLength,
    const char* linkRel, std::size_t linkRelLength, const char* linkTarget,
    std::size_t linkTargetLength, std::size_t* result) {
  if (result == nullptr) return ZEM_ERROR_ARGUMENT;
  result[0] = 0;
  Job* job = new (std::nothrow) Job;
  if (job == nullptr) return ZEM_ERROR_OUT_OF_MEMORY;
  zem_options options;
  zem_options_init(&options);
  options.title = title;
  options.title_length = titleLength;
  options.author = author;
  options.author_length = authorLength;
  options.copyright = copyright;
  options.copyright_length = copyrightLength;
  options.emoticons = Has(flags, ConvertFlag::Emoticons) ? 1 : 0;
  options.output = Has(flags, ConvertFlag::Text)       ? ZEM_OUTPUT_TEXT
                   : Has(flags, ConvertFlag::Fragment) ? ZEM_OUTPUT_FRAGMENT
                                                       : ZEM_OUTPUT_PAGE;
  options.safe = Has(flags, ConvertFlag::Safe) ? 1 : 0;
  options.input_escaped = Has(flags, ConvertFlag::InputEscaped) ? 1 : 0;
  options.no_title = Has(flags, ConvertFlag::NoTitle) ? 1 : 0;
  options.dialect = dialect;
  options.allow = allow;
  options.allow_length = allowLength;
  if (Has(flags, ConvertFlag::Repairs)) {
    job->ReportsRepairs = true;
    options.on_repair = TakeRepair;
    options.on_repair_context = job;
  }
  options.assets = assets;
  options.assets_length = assetsLength;
  if (Has(flags, ConvertFlag::LinkRel)) {
    options.link_rel = linkRel;
    options.link_rel_length = linkRelLength;
  }
  options.link_target = linkTarget;
  options.link_target_length = linkTargetLength;
  if (Has(flags, ConvertFlag::Rewrite)) {
    options.rewrite = RewriteThroughHost;
    options.rewrite_context = job;
  }
  const int status = zem_converter_new(&options, TakeIntoJob, job, &job->Converter);
  if (status != ZEM_OK) {
    std::free(job->Bytes);
    std::free(job->Repairs);
    delete job;
    return status == ZEM_ERROR_SINK ? ZEM_ERROR_OUT_OF_MEMORY : status;
  }
  result[0] = reinterpret_cast<std::size_t>(job);
  return ZEM_OK;
}

// Converts the next piece of the article. result[0] and result[1] give the
// page bytes produced since the call before, and with the Repairs flag
// result[2] and result[3] the call's repairs (valid until the next call on
// the job).
__attribute__((export_name("zem_wasm_feed"))) int ZemWasmFeed(Job* job, const char* bytes,
                                                              std::size_t length,
                                                              std::size_t* result) {
  if (job == nullptr || result == nullptr) return ZEM_ERROR_ARGUMENT;
  Clear(*job);
  return Produced(*job, zem_converter_feed(job->Converter, bytes, length), result);
}

// Converts the last line and writes the foot; result[0] and result[1] as
// for zem_wasm_feed().
__attribute__((export_name("zem_wasm_finish"))) int ZemWasmFinish(Job* job, std::size_t* result) {
  if (job == nullptr || result == nullptr) return ZEM_ERROR_ARGUMENT;
  Clear(*job);
  return Produced(*job, zem_converter_finish(job->Converter), result);
}

// Ends the job (finished or not) and frees it.
__attribute__((export_name("zem_wasm_end"))) void ZemWasmEnd(Job* job) {
  if (job == nullptr) return;
  zem_converter_free(job->Converter);
  std::free(job->Bytes);
  std::free(job->Repairs);
  std::free(job->Replacement);
  delete job;
}

// Makes a dialect (zem_dialect_new()): on ZEM_OK result[0] is the dialect,
// for zem_wasm_begin() and zem_wasm_dialect_free(); on ZEM_ERROR_DIALECT
// result[0] is the refused line (0: none) and result[1] the reason,
// NUL-terminated, for the host to read and free with zem_wasm_free().
__attribute__((export_name("zem_wasm_dialect_new"))) int ZemWasmDialectNew(
    const char* name, std::size_t nameLength, const char* definitions,
    std::size_t definitionsLength, std::size_t* result) {
  if (result == nullptr) return ZEM_ERROR_ARGUMENT;
  zem_dialect* dialect = nullptr;
  std::size_t line = 0;
  char* reason = nullptr;
  const int status =
      zem_dialect_new(name, nameLength, definitions, definitionsLength, &dialect, &line, &reason);
  result[0] = status == ZEM_OK ? reinterpret_cast<std::size_t>(dialect) : line;
  result[1] = reinterpret_cast<std::size_t>(reason);
  return status;
}

// Frees a dialect of zem_wasm_dialect_new(); the jobs begun with it keep it.
__attribute__((export_name("zem_wasm_dialect_free"))) void ZemWasmDialectFree(
    zem_dialect* dialect) {
  zem_dialect_free(dialect);
}

// A short English text for a status, NUL-terminated, in the module's memory.
__attribute__((export_name("zem_wasm_status_text"))) const char* ZemWasmStatusText(int status) {
  return zem_status_text(status);
}

}  // extern "C"
