// The C interface of the library: the converter of the program, fed with
// pieces of an article and writing to a caller's sink.
#include "zem/zem.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "converter/article_lines.h"
#include "converter/conversion_state.h"
#include "converter/line_converter.h"
#include "converter/page_frame.h"
#include "converter/page_writer.h"

namespace {

using zem::converter::ConversionState;
using zem::converter::PageSink;
using zem::converter::PageWriter;

class CallbackSink final : public PageSink {
 public:
  CallbackSink(zem_sink sink, void* context) : sink_(sink), context_(context) {}
  bool Take(std::string_view bytes) override {
    return sink_(context_, bytes.data(), bytes.size()) == 0;
  }

 private:
  zem_sink sink_;
  void* context_;
};

std::string TextOf(const char* bytes, std::size_t length) {
  return length == 0 ? std::string() : std::string(bytes, length);
}

bool TextIsValid(const char* bytes, std::size_t length) {
  return bytes != nullptr || length == 0;
}

// The options a caller compiled against an older header does not know keep
// their defaults.
bool ReadOptions(const zem_options* given, zem_options& options) {
  zem_options_init(&options);
  if (given == nullptr) return true;
  if (given->struct_size < offsetof(zem_options, output) + sizeof(int)) return false;
  std::memcpy(&options, given,
              given->struct_size < sizeof options ? given->struct_size : sizeof options);
  options.struct_size = sizeof options;
  return TextIsValid(options.title, options.title_length) &&
         TextIsValid(options.author, options.author_length) &&
         TextIsValid(options.copyright, options.copyright_length) &&
         (options.output == ZEM_OUTPUT_PAGE || options.output == ZEM_OUTPUT_FRAGMENT);
}

}  // namespace

struct zem_converter {
  zem_converter(const zem_options& options, zem_sink sink, void* context)
      : sink_(sink, context), page_(sink_), state_(page_) {
    fragment_ = options.output == ZEM_OUTPUT_FRAGMENT;
    state_.Settings.Title = TextOf(options.title, options.title_length);
    state_.Settings.Author = TextOf(options.author, options.author_length);
    state_.Settings.CopyrightMessage = TextOf(options.copyright, options.copyright_length);
    state_.EmoticonsWanted = options.emoticons != 0;
    state_.Safe = options.safe != 0;
    state_.BlockKindStack.Push(zem::converter::BlockKind::Base);
    if (!fragment_) zem::converter::WritePageHead(state_);
  }

  // Converts each line the reading completes.
  auto Converter() {
    return [this](std::string_view line) {
      if (page_.Failed()) return;
      state_.CurrentLine = line;
      zem::converter::ConvertLine(state_);
      state_.CurrentLine = {};
    };
  }

  int Feed(const char* bytes, std::size_t length) {
    if (status_ != ZEM_OK) return ZEM_ERROR_FINISHED;
    return Guarded([&] { lines_.Feed(std::string_view(bytes, length), Converter()); });
  }

  int Finish() {
    if (status_ != ZEM_OK) return ZEM_ERROR_FINISHED;
    const int status = Guarded([&] {
      lines_.Finish(Converter());
      if (!page_.Failed()) {
        if (fragment_) {
          zem::converter::EndFragment(state_);
        } else {
          zem::converter::WritePageFoot(state_);
        }
      }
      page_.Flush();
    });
    if (status == ZEM_OK) status_ = ZEM_ERROR_FINISHED;
    return status;
  }

 private:
  // Runs a step; a sink that refused bytes, or a line too long to hold,
  // ends the conversion for good.
  template <typename Step>
  int Guarded(Step step) {
    try {
      step();
    } catch (const std::bad_alloc&) {
      status_ = ZEM_ERROR_OUT_OF_MEMORY;
      return status_;
    }
    if (page_.Failed()) status_ = ZEM_ERROR_SINK;
    return page_.Failed() ? ZEM_ERROR_SINK : ZEM_OK;
  }

  CallbackSink sink_;
  PageWriter page_;
  ConversionState state_;
  zem::converter::ArticleLines lines_;
  bool fragment_ = false;
  int status_ = ZEM_OK;
};

extern "C" {

const char* zem_version(void) {
  return ZEM_VERSION_STRING;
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
    default:
      return "unknown status";
  }
}

void zem_options_init(zem_options* options) {
  if (options == nullptr) return;
  *options = zem_options{};
  options->struct_size = sizeof(zem_options);
  options->output = ZEM_OUTPUT_PAGE;
  options->safe = 1;
}

int zem_converter_new(const zem_options* options, zem_sink sink, void* context,
                      zem_converter** converter) {
  if (converter == nullptr) return ZEM_ERROR_ARGUMENT;
  *converter = nullptr;
  zem_options read{};
  if (sink == nullptr || !ReadOptions(options, read)) return ZEM_ERROR_ARGUMENT;
  try {
    *converter = new zem_converter(read, sink, context);
  } catch (const std::bad_alloc&) {
    return ZEM_ERROR_OUT_OF_MEMORY;
  }
  return ZEM_OK;
}

int zem_converter_feed(zem_converter* converter, const char* bytes, size_t length) {
  if (converter == nullptr || !TextIsValid(bytes, length)) return ZEM_ERROR_ARGUMENT;
  if (length == 0) return converter->Feed("", 0);
  return converter->Feed(bytes, length);
}

int zem_converter_finish(zem_converter* converter) {
  if (converter == nullptr) return ZEM_ERROR_ARGUMENT;
  return converter->Finish();
}

void zem_converter_free(zem_converter* converter) {
  delete converter;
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
  if (page == nullptr || page_length == nullptr) return ZEM_ERROR_ARGUMENT;
  *page = nullptr;
  *page_length = 0;
  if (!TextIsValid(article, length)) return ZEM_ERROR_ARGUMENT;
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

}  // extern "C"
