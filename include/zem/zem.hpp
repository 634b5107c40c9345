// zem for C++: the C interface of zem.h behind a converter that frees
// itself, std::string_view in, a callable or a std::string out. Failures are
// thrown as zem::Error.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "zem/zem.h"

namespace zem {

class Error : public std::runtime_error {
 public:
  explicit Error(int status) : std::runtime_error(zem_status_text(status)), status_(status) {}
  int Status() const noexcept { return status_; }

 protected:
  Error(int status, const std::string& what) : std::runtime_error(what), status_(status) {}

 private:
  int status_;
};

// A dialect that could not be made: no built-in dialect of the name, or a
// line of the definitions refused. what() is "line N: reason" (the reason
// alone when it is about no line).
class DialectError : public Error {
 public:
  DialectError(std::size_t line, std::string reason)
      : Error(ZEM_ERROR_DIALECT,
              line == 0 ? reason : "line " + std::to_string(line) + ": " + reason),
        line_(line),
        reason_(std::move(reason)) {}
  std::size_t Line() const noexcept { return line_; }
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::size_t line_;
  std::string reason_;
};

// The dialect an article is read in. The default is classic (the tags of the
// program's job file); copies share one dialect, which never changes, so
// that any number of conversions on any threads may read with it.
class Dialect {
 public:
  Dialect() = default;
  // The built-in dialect of that name ("classic", "forum"), with the tags of
  // a tags file's text added or overriding its own. Throws DialectError when
  // there is no such dialect or a line is refused.
  explicit Dialect(std::string_view name, std::string_view definitions = {}) {
    zem_dialect* made = nullptr;
    std::size_t line = 0;
    char* reason = nullptr;
    const int status = zem_dialect_new(name.data(), name.size(), definitions.data(),
                                       definitions.size(), &made, &line, &reason);
    if (status == ZEM_ERROR_DIALECT) {
      std::string text = reason != nullptr ? std::string(reason) : std::string();
      zem_free(reason);
      throw DialectError(line, std::move(text));
    }
    if (status != ZEM_OK) throw Error(status);
    dialect_.reset(made, zem_dialect_free);
  }
  const zem_dialect* Get() const noexcept { return dialect_.get(); }

 private:
  std::shared_ptr<zem_dialect> dialect_;
};
// What a rewrite hook is shown an address of (zem_address_kind).
enum class AddressKind : int {
  Link = ZEM_ADDRESS_LINK,
  Mail = ZEM_ADDRESS_MAIL,
  Picture = ZEM_ADDRESS_PICTURE
};

// A rewrite hook: gives the address to write (the one it was given keeps it,
// another replaces it, and is checked again) or std::nullopt, which drops it
// (the tag stays text). An exception thrown by the hook drops the address.
using RewriteHook =
    std::function<std::optional<std::string>(AddressKind kind, std::string_view address)>;

// One repair of the conversion (see zem_repair in zem.h): the views are
// valid during the call only.
struct Repair {
  int Kind = 0;  // a zem_repair_kind
  unsigned long long Line = 0;
  unsigned long long Column = 0;
  std::string_view Tag;
  std::string_view By;
  std::string_view KindName() const { return zem_repair_kind_name(Kind); }
  // What it says, for example "[b] is not closed: closed at the end of its
  // paragraph".
  std::string Message() const {
    const zem_repair repair{Kind, Line, Column, Tag.data(), Tag.size(), By.data(), By.size()};
    char text[ZEM_REPAIR_MESSAGE_SIZE];
    return std::string(text, zem_repair_message(&repair, text, sizeof text));
  }
};

struct Options {
  std::string_view Title;
  std::string_view Author;
  std::string_view Copyright;
  bool Emoticons = false;
  bool Fragment = false;  // the article's markup only, without head and foot
  bool Safe = true;       // escaped, checked, balanced; false: the article's HTML passes
  // The article was stored HTML-escaped: the entities of zem_options'
  // input_escaped are decoded once before the conversion.
  bool InputEscaped = false;
  // No <title> line and no main heading, whatever Title holds.
  bool NoTitle = false;
  zem::Dialect Dialect{};  // what the article is read in; classic by default
  // The tags allowed, comma-separated ("b,i,url"); empty: all of the dialect's.
  std::string_view Allow{};
  // The article's words as plain text (ZEM_OUTPUT_TEXT; since 1.2.0): no
  // markup, no head or foot; Fragment does not matter then.
  bool Text = false;
  // Since 1.2.0 (see zem_options): where the kit lives (empty: beside the
  // page); the rel of links to other sites (none: the mode's default, an
  // empty text: no rel); their target (empty: none); a rewrite hook for the
  // link and picture addresses (Converter and Convert call it).
  std::string_view Assets{};
  std::optional<std::string_view> LinkRel{};
  std::string_view LinkTarget{};
  RewriteHook Rewrite{};

  // The C settings; `rewrite` stays null (the Converter sets its own).
  zem_options ToC() const {
    zem_options options;
    zem_options_init(&options);
    options.title = Title.data();
    options.title_length = Title.size();
    options.author = Author.data();
    options.author_length = Author.size();
    options.copyright = Copyright.data();
    options.copyright_length = Copyright.size();
    options.emoticons = Emoticons ? 1 : 0;
    options.output = Text ? ZEM_OUTPUT_TEXT : Fragment ? ZEM_OUTPUT_FRAGMENT : ZEM_OUTPUT_PAGE;
    options.safe = Safe ? 1 : 0;
    options.input_escaped = InputEscaped ? 1 : 0;
    options.no_title = NoTitle ? 1 : 0;
    options.dialect = Dialect.Get();
    options.allow = Allow.data();
    options.allow_length = Allow.size();
    options.assets = Assets.data();
    options.assets_length = Assets.size();
    if (LinkRel) {
      // Not null even when empty: an empty rel is "none", null the default.
      options.link_rel = LinkRel->empty() ? "" : LinkRel->data();
      options.link_rel_length = LinkRel->size();
    }
    options.link_target = LinkTarget.data();
    options.link_target_length = LinkTarget.size();
    return options;
  }
};

inline std::string_view Version() {
  return zem_version();
}

// A repair listener: called with every repair while the conversion runs.
using OnRepair = std::function<void(const Repair&)>;

// A streaming conversion: Feed() the article in pieces, then Finish(); the
// page reaches `onBytes(std::string_view)` as it is produced, and each
// repair `onRepair(const Repair&)` when one is given (an exception that it
// throws stops the conversion as one of onBytes does). An exception
// thrown by onBytes stops the conversion and comes out of the constructor
// (the page's head can reach onBytes there), Feed or Finish. onBytes must
// not call its own converter (that gives zem::Error with ZEM_ERROR_BUSY).
class Converter {
 public:
  template <typename OnBytes>
  Converter(const Options& options, OnBytes&& onBytes, OnRepair onRepair = {})
      : onBytes_(std::forward<OnBytes>(onBytes)),
        onRepair_(std::move(onRepair)),
        rewrite_(options.Rewrite) {
    zem_options c = options.ToC();
    if (onRepair_) {
      c.on_repair = &Converter::TakeRepair;
      c.on_repair_context = this;
    }
    if (rewrite_) {
      c.rewrite = &Converter::Rewrite;
      c.rewrite_context = this;
    }
    zem_converter* made = nullptr;
    const int status = zem_converter_new(&c, &Converter::Take, this, &made);
    // Owned before anything can throw: a library that hands out a converter
    // together with a failure gets it back.
    converter_.reset(made);
    Check(status);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  void Feed(std::string_view piece) {
    Check(zem_converter_feed(converter_.get(), piece.data(), piece.size()));
  }
  void Finish() { Check(zem_converter_finish(converter_.get())); }

 private:
  static int Take(void* context, const char* bytes, size_t length) {
    auto* self = static_cast<Converter*>(context);
    if (self->failure_) return 1;  // OnRepair threw: the conversion stops
    try {
      self->onBytes_(std::string_view(bytes, length));
      return 0;
    } catch (...) {
      self->failure_ = std::current_exception();
      return 1;
    }
  }
  static void TakeRepair(void* context, const zem_repair* repair) {
    auto* self = static_cast<Converter*>(context);
    if (self->failure_) return;
    try {
      self->onRepair_(Repair{repair->kind, repair->line, repair->column,
                             std::string_view(repair->tag, repair->tag_length),
                             std::string_view(repair->by, repair->by_length)});
    } catch (...) {
      self->failure_ = std::current_exception();
    }
  }
  static int Rewrite(void* context, int kind, const char* address, size_t length,
                     const char** replacement, size_t* replacementLength) {
    auto* self = static_cast<Converter*>(context);
    try {
      std::optional<std::string> chosen =
          self->rewrite_(static_cast<AddressKind>(kind), std::string_view(address, length));
      if (!chosen) return ZEM_REWRITE_DROP;
      self->replacement_ = std::move(*chosen);
    } catch (...) {
      return ZEM_REWRITE_DROP;
    }
    *replacement = self->replacement_.data();
    *replacementLength = self->replacement_.size();
    return ZEM_REWRITE_REPLACE;
  }
  void Check(int status) {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (status != ZEM_OK) throw Error(status);
  }

  struct Free {
    void operator()(zem_converter* converter) const { zem_converter_free(converter); }
  };

  std::function<void(std::string_view)> onBytes_;
  OnRepair onRepair_;
  RewriteHook rewrite_;
  std::string replacement_;  // the hook's last address, until the library has copied it
  std::exception_ptr failure_;
  std::unique_ptr<zem_converter, Free> converter_;
};

// The whole page for the whole article.
inline std::string Convert(std::string_view article, const Options& options = {},
                           OnRepair onRepair = {}) {
  std::string page;
  Converter converter(
      options, [&page](std::string_view bytes) { page.append(bytes); }, std::move(onRepair));
  converter.Feed(article);
  converter.Finish();
  return page;
}

}  // namespace zem
