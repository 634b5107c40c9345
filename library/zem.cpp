// The C interface of the library: the converter of the program, fed with
// pieces of an article and writing to a caller's sink.
#include "zem/zem.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/conversion_host.h"
#include "converter/dialect.h"
#include "converter/repair_report.h"
#include "converter/safe_markup.h"
#include "services/escaped_lines.h"
#include "services/line_splitter.h"

namespace {

using zem::converter::ConversionHost;
using zem::converter::ConversionState;
using zem::converter::PageSink;

// zem_options as 1.1.0, the first version of the library, laid it out: every
// struct_size from this size on is read, each field that lies wholly within
// it. Each later version added fields at the end; kOptionsFieldEnds lists
// where each version's fields end.
constexpr std::size_t kOptionsSize_1_1 = offsetof(zem_options, output) + sizeof(int);
// A text is read only with its length, and the hook only with its context.
constexpr std::size_t kOptionsFieldEnds[] = {
    kOptionsSize_1_1,
    offsetof(zem_options, safe) + sizeof(int),
    offsetof(zem_options, input_escaped) + sizeof(int),
    offsetof(zem_options, no_title) + sizeof(int),
    offsetof(zem_options, dialect) + sizeof(const zem_dialect*),
    offsetof(zem_options, allow_length) + sizeof(std::size_t),
    offsetof(zem_options, on_repair_context) + sizeof(void*),
    offsetof(zem_options, assets_length) + sizeof(size_t),
    offsetof(zem_options, link_rel_length) + sizeof(size_t),
    offsetof(zem_options, link_target_length) + sizeof(size_t),
    offsetof(zem_options, rewrite_context) + sizeof(void*),
};
static_assert(sizeof(zem_options) - kOptionsFieldEnds[std::size(kOptionsFieldEnds) - 1] <
                  alignof(zem_options),
              "a field added to zem_options needs its end in kOptionsFieldEnds");

// The bytes of the fields that lie wholly within the first `size` bytes.
std::size_t WholeFieldsWithin(std::size_t size) {
  std::size_t whole = 0;
  for (const std::size_t end : kOptionsFieldEnds) {
    if (end <= size) whole = end;
  }
  return whole;
}

// No object is larger than this; a longer length is a caller's mistake
// (such as SIZE_MAX for "unknown"), refused before anything is read.
constexpr std::size_t kLongestText = static_cast<std::size_t>(PTRDIFF_MAX);

bool TextIsValid(const char* bytes, std::size_t length) {
  return (bytes != nullptr || length == 0) && length <= kLongestText;
}

std::string TextOf(const char* bytes, std::size_t length) {
  return length == 0 ? std::string() : std::string(bytes, length);
}

// The options a caller compiled against an older header does not know keep
// their defaults; nothing past the caller's struct_size is read.
bool ReadOptions(const zem_options* given, zem_options& options) {
  zem_options_init(&options);
  if (given == nullptr) return true;
  if (given->struct_size < kOptionsSize_1_1) return false;
  std::memcpy(&options, given, WholeFieldsWithin(given->struct_size));
  options.struct_size = sizeof options;
  return TextIsValid(options.title, options.title_length) &&
         TextIsValid(options.author, options.author_length) &&
         TextIsValid(options.copyright, options.copyright_length) &&
         TextIsValid(options.allow, options.allow_length) &&
         TextIsValid(options.assets, options.assets_length) &&
         TextIsValid(options.link_rel, options.link_rel_length) &&
         TextIsValid(options.link_target, options.link_target_length) &&
         (options.output == ZEM_OUTPUT_PAGE || options.output == ZEM_OUTPUT_FRAGMENT ||
          options.output == ZEM_OUTPUT_TEXT);
}

// The names of a comma-separated list, blanks around each not counted; false
// when one is empty or the dialect has no tag of that name.
bool ReadAllowedTags(std::string_view list, const zem::converter::Dialect& dialect,
                     std::vector<std::string>& names) {
  for (;;) {
    const std::size_t comma = std::min(list.find(','), list.size());
    std::string_view name = list.substr(0, comma);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty() || !zem::converter::DialectHasTag(dialect, name)) return false;
    names.emplace_back(name);
    if (comma == list.size()) return true;
    list.remove_prefix(comma + 1);
  }
}

// Hands the page to the caller's sink, and refuses the rest of it once the
// sink has called back into its converter (`calledBack`).
class CallbackSink final : public PageSink {
 public:
  CallbackSink(zem_sink sink, void* context, const std::atomic<bool>& calledBack)
      : sink_(sink), context_(context), calledBack_(calledBack) {}
  bool Take(std::string_view bytes) override {
    int refused = 1;
    try {
      refused = sink_(context_, bytes.data(), bytes.size());
    } catch (...) {
      // A sink written in C++ that throws: its exception must not unwind
      // through the caller's C frames. It counts as a refusal.
    }
    return refused == 0 && !calledBack_.load(std::memory_order_relaxed);
  }

 private:
  zem_sink sink_;
  void* context_;
  const std::atomic<bool>& calledBack_;
};

// zem.h numbers the kinds as the engine does.
static_assert(ZEM_REPAIR_CLOSED_AT_PARAGRAPH_END ==
              static_cast<int>(zem::converter::RepairKind::ClosedAtParagraphEnd));
static_assert(ZEM_REPAIR_CLOSED_OTHERS_FIRST ==
              static_cast<int>(zem::converter::RepairKind::ClosedOthersFirst));
static_assert(ZEM_REPAIR_UNKNOWN_TAG == static_cast<int>(zem::converter::RepairKind::UnknownTag));
static_assert(ZEM_REPAIR_NOT_UTF8 == static_cast<int>(zem::converter::RepairKind::NotUtf8));
static_assert(ZEM_REPAIR_SIZE_BOUNDED + 1 == zem::converter::kRepairKinds);
static_assert(ZEM_REPAIR_MESSAGE_SIZE > zem::converter::RepairText::kCapacity);

// Hands each repair to the caller's callback, with its message. A callback
// that calls back into its converter ends the conversion as a sink that does.
class CallbackRepairs final : public zem::converter::RepairSink {
 public:
  CallbackRepairs(zem_repair_callback callback, void* context)
      : callback_(callback), context_(context) {}
  void Take(const zem::converter::Repair& repair) override {
    const zem_repair given{static_cast<int>(repair.Kind),
                           repair.Line,
                           repair.Column,
                           repair.Tag.data(),
                           repair.Tag.size(),
                           repair.By.data(),
                           repair.By.size()};
    try {
      callback_(context_, &given);
    } catch (...) {
      // A callback written in C++ that throws: its exception must not
      // unwind through the engine or the caller's C frames. The report is
      // lost; the conversion goes on.
    }
  }

 private:
  zem_repair_callback callback_;
  void* context_;
};

}  // namespace

// A dialect as the caller holds it: one reference to the engine's, which
// every converter made with it shares.
struct zem_dialect {
  std::shared_ptr<const zem::converter::Dialect> Dialect;
};

struct zem_converter {
  zem_converter(const zem_options& options, zem::converter::DialectChoice dialect, zem_sink sink,
                void* context)
      : dialect_(std::move(dialect)),
        sink_(sink, context, calledBack_),
        repairs_(options.on_repair, options.on_repair_context),
        host_(sink_, options.safe != 0 ? zem::converter::MarkupKind::Safe
                                       : zem::converter::MarkupKind::Written) {
    fragment_ = options.output == ZEM_OUTPUT_FRAGMENT;
    ConversionState& state = host_.State();
    state.Settings.Title = TextOf(options.title, options.title_length);
    state.Settings.Author = TextOf(options.author, options.author_length);
    state.Settings.CopyrightMessage = TextOf(options.copyright, options.copyright_length);
    state.Settings.NoTitle = options.no_title != 0;
    state.EmoticonsWanted = options.emoticons != 0;
    escaped_ = options.input_escaped != 0;
    watched_ = options.on_repair != nullptr || options.rewrite != nullptr;
    if (options.on_repair != nullptr) state.Repairs = &repairs_;
    // The allowed names were checked against the dialect before: the
    // choice is taken.
    std::string unknown;
    host_.ChooseDialect(dialect_, unknown);
    zem::converter::AddressSettings addresses;
    addresses.Assets = TextOf(options.assets, options.assets_length);
    // A null rel is the mode's default; an empty one that is not null, none.
    if (options.link_rel != nullptr)
      addresses.LinkRel = TextOf(options.link_rel, options.link_rel_length);
    addresses.LinkTarget = TextOf(options.link_target, options.link_target_length);
    addresses.Rewrite = options.rewrite;
    addresses.RewriteContext = options.rewrite_context;
    host_.UseAddresses(addresses);
    if (options.output == ZEM_OUTPUT_TEXT) {
      host_.UseTextOutput();
    } else if (!fragment_) {
      host_.WriteHead();
    }
  }

  // Converts each line the reading completes; a line of an escaped article
  // once it is decoded.
  auto Converter() {
    return [this](std::string_view line) {
      if (host_.Failed()) return;
      host_.ConvertLine(escaped_ ? escapedLines_.Decoded(line) : line);
    };
  }

  // ZEM_ERROR_SINK when the sink refused the head already.
  int Started() const { return host_.Failed() ? ZEM_ERROR_SINK : ZEM_OK; }

  int Feed(const char* bytes, std::size_t length) {
    const std::string_view piece(bytes, length);
    if (escaped_) return Run([&] { lines_.Feed(piece, Converter()); });
    // Nothing but the sink sees the conversion: a piece's whole lines are
    // converted in one call. The lines of the piece after a sink's refusal
    // are then converted for nothing (the sink is not called again) rather
    // than skipped; a conversion that a callback watches goes line by line,
    // so that the callback sees no line after the refusal. Either way the
    // piece is searched once for bytes to clean (its lines are its own).
    const bool safe = host_.Markup() == zem::converter::MarkupKind::Safe;
    if (watched_) {
      return Run([&] {
        const zem::converter::PlainPiece plain(host_.State(), piece, safe);
        lines_.Feed(piece, Converter());
      });
    }
    return Run([&] {
      const zem::converter::PlainPiece plain(host_.State(), piece, safe);
      lines_.Feed(piece, Converter(), [this](std::string_view lines) {
        if (!host_.Failed()) host_.ConvertLines(lines);
      });
    });
  }

  int Finish() {
    const int status = Run([&] {
      lines_.Finish(Converter());
      if (!host_.Failed()) host_.Finish(fragment_);
    });
    if (status == ZEM_OK) status_ = ZEM_ERROR_FINISHED;
    return status;
  }

  // A refused argument ends the conversion as any failure does: the page
  // would lack the piece.
  int Refuse(int status) {
    if (busy_.exchange(true, std::memory_order_acquire)) return CalledBack();
    if (status_ == ZEM_OK) status_ = status;
    const int kept = status_;
    busy_.store(false, std::memory_order_release);
    return kept;
  }

  // zem_converter_free(): false while a feed or finish is under way (called
  // from the sink), which then fails with ZEM_ERROR_BUSY instead.
  bool MayBeFreed() {
    if (!busy_.load(std::memory_order_acquire)) return true;
    CalledBack();
    return false;
  }

 private:
  // A call into the converter while it is busy (from its sink): nothing of
  // the conversion is touched; the call under way fails with ZEM_ERROR_BUSY
  // when the sink returns.
  int CalledBack() {
    calledBack_.store(true, std::memory_order_relaxed);
    return ZEM_ERROR_BUSY;
  }

  // Runs a step unless the conversion has ended; the first failure (a sink
  // that refused bytes or called back, a line too long to hold) ends it for
  // good, and every later call returns its status.
  template <typename Step>
  int Run(Step step) {
    if (busy_.exchange(true, std::memory_order_acquire)) return CalledBack();
    if (status_ == ZEM_OK) {
      try {
        step();
      } catch (...) {
        // The engine throws only when memory runs out (std::bad_alloc, or
        // std::length_error for a line longer than a string can be).
        status_ = ZEM_ERROR_OUT_OF_MEMORY;
      }
      if (calledBack_.load(std::memory_order_relaxed)) {
        status_ = ZEM_ERROR_BUSY;
      } else if (status_ == ZEM_OK && host_.Failed()) {
        status_ = ZEM_ERROR_SINK;
      }
    }
    const int status = status_;
    busy_.store(false, std::memory_order_release);
    return status;
  }

  // Set while a feed or finish runs, and when a call came in meanwhile. The
  // sink runs on the caller's thread, so these need no more than atomicity:
  // a second thread calling in is refused the same way.
  std::atomic<bool> busy_{false};
  std::atomic<bool> calledBack_{false};
  // What the conversion reads with; holding it keeps the dialect alive for
  // as long as the converter, whatever the caller frees meanwhile.
  zem::converter::DialectChoice dialect_;
  CallbackSink sink_;
  CallbackRepairs repairs_;
  ConversionHost host_;
  zem::services::LineSplitter lines_;
  zem::services::EscapedLines escapedLines_;
  bool escaped_ = false;
  // A repair callback or a rewrite hook sees each line's conversion.
  bool watched_ = false;
  bool fragment_ = false;
  int status_ = ZEM_OK;
};

extern "C" {

const char* zem_version(void) {
  return ZEM_VERSION_STRING;
}

int zem_version_number(void) {
  return ZEM_VERSION_NUMBER;
}

const char* zem_status_text(int status) {
  switch (status) {
    case ZEM_OK:
      return "success";
    case ZEM_ERROR_ARGUMENT:
      return "invalid argument";
    case ZEM_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case ZEM_ERROR_SINK:
      return "the sink refused the page";
    case ZEM_ERROR_FINISHED:
      return "the converter has finished";
    case ZEM_ERROR_BUSY:
      return "the converter is busy: called from its own sink";
    case ZEM_ERROR_DIALECT:
      return "no such dialect, or its definitions were refused";
    default:
      return "unknown status";
  }
}

const char* zem_repair_kind_name(int kind) {
  if (kind < 0 || static_cast<std::size_t>(kind) >= zem::converter::kRepairKinds) return "unknown";
  // The names are literals: each view ends in a NUL.
  return zem::converter::kRepairKindNames[static_cast<std::size_t>(kind)].data();
}

size_t zem_repair_message(const zem_repair* repair, char* buffer, size_t size) {
  if (repair == nullptr || repair->kind < 0 ||
      static_cast<std::size_t>(repair->kind) >= zem::converter::kRepairKinds ||
      !TextIsValid(repair->tag, repair->tag_length) || !TextIsValid(repair->by, repair->by_length))
    return 0;
  zem::converter::Repair read;
  read.Kind = static_cast<zem::converter::RepairKind>(repair->kind);
  read.Tag = std::string_view(repair->tag == nullptr ? "" : repair->tag, repair->tag_length);
  read.By = std::string_view(repair->by == nullptr ? "" : repair->by, repair->by_length);
  zem::converter::RepairText text;
  const std::string_view message = zem::converter::WriteRepairMessage(text, read);
  if (size > 0 && buffer != nullptr) {
    const std::size_t copied = std::min(message.size(), size - 1);
    std::memcpy(buffer, message.data(), copied);
    buffer[copied] = '\0';
  }
  return message.size();
}

}  // extern "C"

namespace {

// The defaults of the fields that lie wholly within `size` bytes, and
// struct_size; no byte past `size` is written.
void InitOptionsWithin(zem_options* options, std::size_t size) {
  zem_options defaults;
  zem_options_init(&defaults);
  defaults.struct_size = size;
  std::memcpy(options, &defaults, WholeFieldsWithin(size));
}

}  // namespace

extern "C" {

// The exported zem_options_init, one function for each layout its callers
// have. The shared library gives a program linked against 1.1.0 the first
// (node ZEM_1), whose callers' struct ends at `output`; a program linked now
// and a binding that looks the name up (dlsym: ctypes, PHP FFI) get the
// default, node ZEM_1.2, which writes this header's fields. A static library
// has no programs linked before it and gives the first only.
#if defined(ZEM_SYMBOL_VERSIONS)
#if defined(__clang__)
// clang has no symver attribute; GCC's link-time optimisation refuses the
// directive, hence one form for each compiler.
__asm__(".symver zem_options_init_1_1,zem_options_init@ZEM_1");
__asm__(".symver zem_options_init_1_2,zem_options_init@@ZEM_1.2");
#define ZEM_SYMBOL_VERSION(name)
#else
#define ZEM_SYMBOL_VERSION(name) __attribute__((symver(name)))
#endif
ZEM_API ZEM_SYMBOL_VERSION("zem_options_init@ZEM_1") void zem_options_init_1_1(
    zem_options* options) {
  if (options != nullptr) InitOptionsWithin(options, kOptionsSize_1_1);
}
ZEM_API ZEM_SYMBOL_VERSION("zem_options_init@@ZEM_1.2") void zem_options_init_1_2(
    zem_options* options) {
  if (options != nullptr) InitOptionsWithin(options, sizeof(zem_options));
}
#else
void(zem_options_init)(zem_options* options) {
  if (options != nullptr) InitOptionsWithin(options, kOptionsSize_1_1);
}
#endif

int zem_options_init_size(zem_options* options, size_t size) {
  if (options == nullptr || size < kOptionsSize_1_1) return ZEM_ERROR_ARGUMENT;
  InitOptionsWithin(options, size);
  return ZEM_OK;
}

int zem_converter_new(const zem_options* options, zem_sink sink, void* context,
                      zem_converter** converter) {
  if (converter == nullptr) return ZEM_ERROR_ARGUMENT;
  *converter = nullptr;
  zem_options read{};
  if (sink == nullptr || !ReadOptions(options, read)) return ZEM_ERROR_ARGUMENT;
  try {
    // No dialect is classic, and stays a null choice.
    zem::converter::DialectChoice dialect;
    if (read.dialect != nullptr) dialect.Reading = read.dialect->Dialect;
    const std::string_view allow(read.allow, read.allow_length);
    if (!allow.empty()) {
      const auto reading =
          dialect.Reading != nullptr ? dialect.Reading : zem::converter::BuiltInDialect("classic");
      if (!ReadAllowedTags(allow, *reading, dialect.Allowed)) return ZEM_ERROR_ARGUMENT;
    }
    std::unique_ptr<zem_converter> made(new zem_converter(read, std::move(dialect), sink, context));
    const int status = made->Started();
    if (status != ZEM_OK) return status;
    *converter = made.release();
  } catch (...) {
    // Only memory can run out here: the settings' copies, the head's buffer.
    return ZEM_ERROR_OUT_OF_MEMORY;
  }
  return ZEM_OK;
}

int zem_converter_feed(zem_converter* converter, const char* bytes, size_t length) {
  if (converter == nullptr) return ZEM_ERROR_ARGUMENT;
  if (!TextIsValid(bytes, length)) return converter->Refuse(ZEM_ERROR_ARGUMENT);
  if (length == 0) return converter->Feed("", 0);
  return converter->Feed(bytes, length);
}

int zem_converter_finish(zem_converter* converter) {
  if (converter == nullptr) return ZEM_ERROR_ARGUMENT;
  return converter->Finish();
}

void zem_converter_free(zem_converter* converter) {
  if (converter != nullptr && converter->MayBeFreed()) delete converter;
}

namespace {

// The page of the one-call form, grown with realloc and kept NUL-terminated.
struct GrowingPage {
  char* Bytes = nullptr;
  std::size_t Size = 0;
  std::size_t Capacity = 0;
};

int TakeIntoPage(void* context, const char* bytes, size_t length) {
  auto& page = *static_cast<GrowingPage*>(context);
  if (page.Size + length + 1 > page.Capacity) {
    std::size_t capacity = page.Capacity == 0 ? 4096 : page.Capacity;
    while (capacity < page.Size + length + 1) capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(page.Bytes, capacity));
    if (grown == nullptr) return 1;
    page.Bytes = grown;
    page.Capacity = capacity;
  }
  std::memcpy(page.Bytes + page.Size, bytes, length);
  page.Size += length;
  page.Bytes[page.Size] = '\0';
  return 0;
}

}  // namespace

int zem_convert(const char* article, size_t length, const zem_options* options, char** page,
                size_t* page_length) {
  if (page != nullptr) *page = nullptr;
  if (page_length != nullptr) *page_length = 0;
  if (page == nullptr || page_length == nullptr || !TextIsValid(article, length))
    return ZEM_ERROR_ARGUMENT;
  GrowingPage grown;
  zem_converter* converter = nullptr;
  int status = zem_converter_new(options, TakeIntoPage, &grown, &converter);
  if (status == ZEM_OK) status = zem_converter_feed(converter, article, length);
  if (status == ZEM_OK) status = zem_converter_finish(converter);
  zem_converter_free(converter);
  if (status == ZEM_OK && grown.Bytes == nullptr)
    status = TakeIntoPage(&grown, "", 0) == 0 ? ZEM_OK : ZEM_ERROR_OUT_OF_MEMORY;
  if (status == ZEM_ERROR_SINK) status = ZEM_ERROR_OUT_OF_MEMORY;  // only realloc can refuse
  if (status != ZEM_OK) {
    std::free(grown.Bytes);
    return status;
  }
  *page = grown.Bytes;
  *page_length = grown.Size;
  return ZEM_OK;
}

void zem_free(char* page) {
  std::free(page);
}

namespace {

// The reason of a refusal for the caller, in memory zem_free() frees: null
// when there is none (nothing to report, or no memory for it).
char* ReasonForCaller(std::string_view reason) {
  auto* copy = static_cast<char*>(std::malloc(reason.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, reason.data(), reason.size());
  copy[reason.size()] = '\0';
  return copy;
}

}  // namespace

int zem_dialect_new(const char* name, size_t name_length, const char* definitions,
                    size_t definitions_length, zem_dialect** dialect, size_t* error_line,
                    char** error_reason) {
  if (dialect != nullptr) *dialect = nullptr;
  if (error_line != nullptr) *error_line = 0;
  if (error_reason != nullptr) *error_reason = nullptr;
  if (dialect == nullptr || !TextIsValid(name, name_length) ||
      !TextIsValid(definitions, definitions_length)) {
    return ZEM_ERROR_ARGUMENT;
  }
  try {
    const std::string_view named =
        name_length == 0 ? std::string_view("classic") : std::string_view(name, name_length);
    zem::converter::DialectError error;
    std::shared_ptr<const zem::converter::Dialect> made = zem::converter::BuiltInDialect(named);
    if (made == nullptr) {
      error.Reason = "there is no dialect named \"" + std::string(named) + "\"";
    } else if (definitions_length != 0) {
      made = zem::converter::DialectWithTags(
          std::move(made), std::string_view(definitions, definitions_length), error);
    }
    if (made == nullptr) {
      if (error_line != nullptr) *error_line = error.Line;
      if (error_reason != nullptr) *error_reason = ReasonForCaller(error.Reason);
      return ZEM_ERROR_DIALECT;
    }
    *dialect = new zem_dialect{std::move(made)};
  } catch (...) {
    // Only memory can run out: the dialect's tables, the reason's copy.
    return ZEM_ERROR_OUT_OF_MEMORY;
  }
  return ZEM_OK;
}

void zem_dialect_free(zem_dialect* dialect) {
  delete dialect;
}

}  // extern "C"
