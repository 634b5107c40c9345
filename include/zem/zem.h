/* zem: forum code (bracket tags such as [b], [url=...], [quote], [code],
 * [list], and emoticons such as :) ) converted into HTML.
 *
 * The library converts an article into the very bytes the zem program
 * writes for the same article and settings: a whole page, or only the
 * article's markup (a fragment) to place inside another page. The article is
 * read as lines: LF, CR LF and CR CR LF end a line, a lone CR is a byte of
 * the line, a byte 26 (Ctrl-Z) ends the data, NUL is an ordinary byte.
 *
 * Two forms:
 *   - zem_convert(): the whole article in, the whole page out;
 *   - a streaming converter: zem_converter_new() with a sink that receives
 *     the page as it is produced, zem_converter_feed() with pieces of the
 *     article of any size, zem_converter_finish(), zem_converter_free().
 *
 * Memory is bounded by the longest line of the article. The library keeps no
 * global mutable state: converters on different threads are independent.
 * Texts are byte strings with explicit lengths; no character set is assumed.
 */
#ifndef ZEM_ZEM_H
#define ZEM_ZEM_H

#include <stddef.h>

#include "zem/zem_version.h"

/* The library is shared where the build makes one, and its interface is the
 * functions marked so. On Windows it is static only: nothing to mark (and
 * PE files have no visibility). */
#if defined(__GNUC__) && !defined(_WIN32)
#define ZEM_API __attribute__((visibility("default")))
#else
#define ZEM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ZEM_VERSION_MAJOR, ZEM_VERSION_MINOR, ZEM_VERSION_PATCH, ZEM_VERSION_STRING
 * and ZEM_VERSION_NUMBER (major * 10000 + minor * 100 + patch) come from
 * zem/zem_version.h, which the build writes from the project's version: the
 * version of this header. */

/* The version of the library that is linked, as "MAJOR.MINOR.PATCH". */
ZEM_API const char* zem_version(void);
/* The version of the library that is linked, as ZEM_VERSION_NUMBER gives it:
 * a program built with this header can compare the two (since 1.2.0). */
ZEM_API int zem_version_number(void);

/* Results of the operations. */
typedef enum zem_status {
  ZEM_OK = 0,
  ZEM_ERROR_ARGUMENT = 1,      /* a null pointer or a value out of range */
  ZEM_ERROR_OUT_OF_MEMORY = 2, /* a line too long to be held */
  ZEM_ERROR_SINK = 3,          /* the sink refused bytes; the conversion stopped */
  ZEM_ERROR_FINISHED = 4,      /* the converter has finished */
  ZEM_ERROR_BUSY = 5,          /* called from the converter's own sink (since 1.2.0) */
  ZEM_ERROR_DIALECT = 6        /* no such dialect, or its definitions refused (since 1.2.0) */
} zem_status;

/* A short English text for a status (never null; "unknown status" for others). */
ZEM_API const char* zem_status_text(int status);

/* What the converter writes. */
typedef enum zem_output {
  ZEM_OUTPUT_PAGE = 0,     /* the standalone page: head, article, foot */
  ZEM_OUTPUT_FRAGMENT = 1, /* the article's markup only */
  /* The article's words as plain text, without markup and without the
   * settings' texts: paragraphs separated by an empty line, list items as
   * "- item", quotes as "NAME wrote:" and lines that begin with "> ", links
   * as "text (address)", character references decoded, lines ending with LF
   * (since 1.2.0). The safe mode still applies: off, the article's own HTML
   * tags are markup and are dropped; on, they are text. */
  ZEM_OUTPUT_TEXT = 2
} zem_output;

/* A dialect: the tags and emoticons a conversion reads and what it writes
 * for them, made by zem_dialect_new() (since 1.2.0). A dialect never changes
 * once made: any number of converters on any threads may use one at once.
 * Each converter keeps the dialect it was made with alive, so the caller may
 * free its own reference whenever it no longer makes converters with it. */
typedef struct zem_dialect zem_dialect;
/* The kinds of repair that the conversion reports (since 1.2.0): what it
 * changed of the article so that its markup stands. New kinds are added at
 * the end; zem_repair_kind_name() names each. */
typedef enum zem_repair_kind {
  ZEM_REPAIR_CLOSED_AT_PARAGRAPH_END = 0, /* left open, closed where its paragraph ended */
  ZEM_REPAIR_CLOSED_AT_ARTICLE_END = 1,   /* left open, closed where the article ended */
  ZEM_REPAIR_STRAY_CLOSER = 2,            /* a closing tag with nothing to close: text */
  ZEM_REPAIR_CLOSED_OTHERS_FIRST = 3,     /* left open, closed by an outer element's closer */
  ZEM_REPAIR_ADDRESS_REFUSED = 4,         /* an address not allowed: the tag is text */
  ZEM_REPAIR_STYLE_REFUSED = 5,           /* a style value of the wrong form: left out */
  ZEM_REPAIR_UNKNOWN_TAG = 6,             /* a tag the dialect does not know or allow: text */
  ZEM_REPAIR_NESTING_BOUND = 7,           /* a tag nested past a bound: text */
  ZEM_REPAIR_NOT_UTF8 = 8,                /* bytes that are not UTF-8: U+FFFD */
  ZEM_REPAIR_CONTROL_BYTE = 9,            /* a control byte: U+FFFD */
  ZEM_REPAIR_MISPLACED = 10,              /* a tag where its element cannot stand: text */
  ZEM_REPAIR_CLOSED_FOR_CONTENT = 11,     /* a list, table or row closed before text */
  ZEM_REPAIR_SIZE_BOUNDED = 12            /* a size above its bound: the bound */
} zem_repair_kind;

/* The kind's name ("stray-closer", ...): lower case, hyphens, stable; never
 * null ("unknown" for a kind this library does not know). (Since 1.2.0.) */
ZEM_API const char* zem_repair_kind_name(int kind);

/* One repair, as the callback sees it (since 1.2.0). Its bytes are valid
 * until the callback returns. Later versions may add fields at the end; the
 * library owns the struct, so a caller reads only the fields it knows. */
typedef struct zem_repair {
  int kind;                  /* a zem_repair_kind */
  unsigned long long line;   /* 1-based */
  unsigned long long column; /* 1-based, in bytes of the article as given */
  /* The tag concerned as the article wrote it (cut after 80 bytes), or the
   * bytes replaced by U+FFFD; for an element the conversion closed, its
   * opening tag as its kind names it ("[b]", "[quote]"), and the place is
   * where that tag stands. */
  const char* tag;
  size_t tag_length;
  /* The closing tag that closed the element (ZEM_REPAIR_CLOSED_OTHERS_FIRST)
   * or the size written (ZEM_REPAIR_SIZE_BOUNDED); empty otherwise. */
  const char* by;
  size_t by_length;
} zem_repair;

/* Receives each repair of a conversion, in the order they happen, while the
 * conversion runs (from within zem_converter_feed(), zem_converter_finish()
 * and zem_convert()). Like the sink, it must not call its own converter.
 * (Since 1.2.0.) */
typedef void (*zem_repair_callback)(void* context, const zem_repair* repair);

/* A buffer of this size holds every repair's message and its NUL. */
#define ZEM_REPAIR_MESSAGE_SIZE 1024

/* The repair's message in English, without its place, for example
 * "[b] is not closed: closed at the end of its paragraph": printable ASCII,
 * one line (other bytes of the tag shown as \xHH). Writes at most `size`
 * bytes into `buffer`, the last a NUL (nothing when `size` is 0), and
 * returns the message's length without the NUL, as snprintf does; 0 for a
 * null repair or a kind this library does not know. (Since 1.2.0.) */
ZEM_API size_t zem_repair_message(const zem_repair* repair, char* buffer, size_t size);

/* What an address handed to the rewrite hook is the address of (since 1.2.0). */
typedef enum zem_address_kind {
  ZEM_ADDRESS_LINK = 0,   /* a link: [url]ADDRESS[/url], [url=ADDRESS] */
  ZEM_ADDRESS_MAIL = 1,   /* a mail link's address, without "mailto:": [email]ADDRESS[/email] */
  ZEM_ADDRESS_PICTURE = 2 /* a picture: [img]ADDRESS[/img] */
} zem_address_kind;

/* What the rewrite hook does with an address (since 1.2.0). */
typedef enum zem_rewrite_action {
  ZEM_REWRITE_KEEP = 0,    /* written as the article has it */
  ZEM_REWRITE_REPLACE = 1, /* *replacement (of *replacement_length bytes) is written instead */
  ZEM_REWRITE_DROP = 2     /* no link or picture: the whole tag stays text */
} zem_rewrite_action;

/* The rewrite hook (since 1.2.0): sees each link and picture address of the
 * article that passed the mode's checks (`kind` a zem_address_kind; the
 * address's `length` bytes as the article wrote them) and returns a
 * zem_rewrite_action. For ZEM_REWRITE_REPLACE it points *replacement at the
 * new address, which must stay readable until the hook is called again or the
 * converter's call returns (the library copies it at once). The replacement
 * is checked again, in both modes, as the safe mode checks the article's:
 * one that is not allowed (a "javascript:" address, a control byte, bytes
 * that are not UTF-8) leaves the tag as text, as does any other return value.
 * The hook runs on the thread of the feed or finish that converts the line,
 * and must not call its converter. */
typedef int (*zem_rewrite)(void* context, int kind, const char* address, size_t length,
                           const char** replacement, size_t* replacement_length);

/* The settings of a conversion. Fill it with zem_options_init() first, then
 * set what differs. zem_options_init() runs in the caller's own code (an
 * inline function of this header) and sets `struct_size` to the caller's
 * sizeof(zem_options): the library reads no byte past `struct_size`, so a
 * program built against an older header, whose struct ends earlier, gets the
 * defaults of the fields added since. Later versions add fields at the end
 * only. The texts are copied by zem_converter_new() and zem_convert(); a null
 * pointer with length 0 is an empty text. */
typedef struct zem_options {
  size_t struct_size; /* the caller's sizeof(zem_options), set by zem_options_init() */
  const char* title;  /* the page's title and main heading */
  size_t title_length;
  const char* author; /* the "by" line; none when empty */
  size_t author_length;
  const char* copyright; /* the copyright paragraph at the foot; none when empty */
  size_t copyright_length;
  int emoticons; /* nonzero: emoticon groups become pictures (default 0) */
  int output;    /* a zem_output (default ZEM_OUTPUT_PAGE) */
  /* The fields above are those of 1.1.0, the first version of the library. */
  /* Nonzero (the default): the safe mode, for other people's text: the
   * article's text and the settings are escaped, addresses and style values
   * checked, the markup balanced. 0: the article's own HTML passes through,
   * as in the program's job file and dialogue. (Since 1.2.0.) */
  int safe;
  /* Nonzero: the article was stored HTML-escaped, as several forum engines
   * store posts: "&lt;" "&gt;" "&quot;" "&amp;" "&#39;" (and "&#039;", PHP's
   * form of the last) are decoded once, line by line, before the
   * conversion, so "&amp;lt;" becomes the text "&lt;"; every other byte
   * stays as it is. 0 (the default): the article is converted as it is.
   * The settings' texts are never decoded. (Since 1.2.0.) */
  int input_escaped;
  /* Nonzero: the page has no title: neither its <title> line nor its main
   * heading's line is written, whatever `title` holds, and every other line
   * is as it is with a title (a page without a name, whose browser shows its
   * address instead). 0 (the default): both lines, empty or not. Changes
   * nothing in a fragment. (Since 1.2.0.) */
  int no_title;
  /* The dialect the article is read in; null (the default): "classic", the
   * tags of the program's job file and dialogue. The converter keeps it
   * alive. (Since 1.2.0.) */
  const zem_dialect* dialect;
  /* The tags the conversion allows: their names as the dialect spells them,
   * in any letter case, separated by commas (blanks around a name do not
   * count), such as "b,i,url,quote"; the dialect's other tags stay text as
   * written. Empty (the default): every tag of the dialect. A name that the
   * dialect does not have is ZEM_ERROR_ARGUMENT. (Since 1.2.0.) */
  const char* allow;
  size_t allow_length;
  /* Called with every repair (see zem_repair_callback); null (the default):
   * none is reported, at no cost. In the safe mode every repair of the
   * markup is reported; without it the article's markup is written as it is
   * and only the tags left as text are. (Since 1.2.0.) */
  zem_repair_callback on_repair;
  void* on_repair_context; /* the callback's first argument */
  /* Since 1.2.0: where the site kit lives, as an address that the page's
   * stylesheet and icon and the emoticon pictures are given before their own
   * names ("https://cdn.example/zem/" makes
   * "https://cdn.example/zem/emoticons/smiley.gif"); a "/" is put between
   * when the address does not end with one. Empty (the default): the kit's
   * names as they are, relative to the page. In the safe mode it is written
   * escaped. */
  const char* assets;
  size_t assets_length;
  /* Since 1.2.0: the rel attribute of links to other sites (every link
   * whose address, after the rewrite hook, has a scheme: http, https, ftp;
   * not mail links, not relative addresses). A null pointer (the default) is
   * the mode's default: "nofollow ugc" in the safe mode, none otherwise; an
   * empty text that is not null: no rel. */
  const char* link_rel;
  size_t link_rel_length;
  /* Since 1.2.0: the target attribute of links to other sites; empty (the
   * default): none. "_blank" adds "noopener" to their rel. */
  const char* link_target;
  size_t link_target_length;
  /* Since 1.2.0: called with every link and picture address that passed the
   * checks, before it is written (see zem_rewrite); null (the default): the
   * addresses are written as the article has them. */
  zem_rewrite rewrite;
  void* rewrite_context;
} zem_options;

/* Sets every field to its default: empty texts, no emoticons, a whole page,
 * the safe mode, an article converted as it is, a title; `struct_size` becomes sizeof(zem_options)
 * as the caller's code sees it. Called as zem_options_init(options), the macro below. */
static inline void zem_options_defaults(zem_options* options) {
  options->struct_size = sizeof(zem_options);
  options->title = NULL;
  options->title_length = 0;
  options->author = NULL;
  options->author_length = 0;
  options->copyright = NULL;
  options->copyright_length = 0;
  options->emoticons = 0;
  options->output = ZEM_OUTPUT_PAGE;
  options->safe = 1;
  options->input_escaped = 0;
  options->no_title = 0;
  options->dialect = NULL;
  options->allow = NULL;
  options->allow_length = 0;
  options->on_repair = NULL;
  options->on_repair_context = NULL;
  options->assets = NULL;
  options->assets_length = 0;
  options->link_rel = NULL;
  options->link_rel_length = 0;
  options->link_target = NULL;
  options->link_target_length = 0;
  options->rewrite = NULL;
  options->rewrite_context = NULL;
}

/* The exported zem_options_init, for code that does not use this header's
 * inline function. A program linked against 1.1.0 calls that version's,
 * which now writes the fields of 1.1.0 only (up to `output`) and sets
 * `struct_size` to their size: the fields added since keep their defaults
 * (the safe mode stays on). A program linked against this version, or a
 * binding that looks the name up (dlsym), gets this version's, which writes
 * every field of this header: a binding's copy of the struct must then be
 * this version's; zem_options_init_size() fits a copy of any version. Code
 * built with this header calls zem_options_defaults() instead, through this
 * macro; (zem_options_init)(...) or the function's address reach the
 * exported function. (A static library has 1.1.0's only.) */
ZEM_API void zem_options_init(zem_options* options);
#define zem_options_init(options) zem_options_defaults(options)

/* For bindings that mirror zem_options and cannot call an inline function
 * (ctypes, PHP FFI): sets the defaults of the fields that lie wholly within
 * the first `size` bytes, the size of the caller's copy, and `struct_size` to
 * `size`; writes no byte past `size`. Fields past the library's own struct are
 * left as they are (the library ignores them). ZEM_ERROR_ARGUMENT, with
 * nothing written, when `options` is null or `size` is smaller than the
 * fields of 1.1.0. (Since 1.2.0.) */
ZEM_API int zem_options_init_size(zem_options* options, size_t size);

/* Makes a dialect: the built-in one of that name ("classic", "forum"; a null
 * name with length 0 is "classic"), with the tags of `definitions` added or
 * overriding its own when they are not empty. `definitions` is the text of a
 * tags file: one definition a line, the usage pattern, one or more tabs and
 * the HTML replacement, such as
 *   [spoiler={TEXT1}]{TEXT2}[/spoiler]<TAB><details><summary>{TEXT1}</summary>{TEXT2}</details>
 * (lines beginning with "#" and empty lines are ignored; UTF-8). On success
 * *dialect is the new dialect, for zem_options.dialect; free it with
 * zem_dialect_free(). ZEM_ERROR_DIALECT when there is no built-in dialect of
 * that name or a line is refused (a replacement that could carry script, a
 * malformed pattern...): then *error_line is the 1-based line (0 when the
 * reason is about no line) and *error_reason the reason in plain words,
 * NUL-terminated, to be freed with zem_free(). error_line and error_reason
 * may be null; on success they are set to 0 and null. On any failure
 * *dialect is null. (Since 1.2.0.) */
ZEM_API int zem_dialect_new(const char* name, size_t name_length, const char* definitions,
                            size_t definitions_length, zem_dialect** dialect, size_t* error_line,
                            char** error_reason);
/* Frees the caller's reference to a dialect (null is allowed); converters
 * made with it keep it until they are freed. (Since 1.2.0.) */
ZEM_API void zem_dialect_free(zem_dialect* dialect);

/* Receives the page's bytes in order, in pieces of the library's choosing.
 * Returns 0 when it took them all; any other value stops the conversion
 * with ZEM_ERROR_SINK. */
typedef int (*zem_sink)(void* context, const char* bytes, size_t length);

typedef struct zem_converter zem_converter;

/* Creates a converter. The page's head may reach the sink already (a long
 * title fills the page's buffer): when the sink refuses it, the result is
 * ZEM_ERROR_SINK and there is no converter. On any failure *converter is
 * null. */
ZEM_API int zem_converter_new(const zem_options* options, zem_sink sink, void* context,
                              zem_converter** converter);
/* Converts the next piece of the article: every line it completes is
 * converted and handed to the sink. Pieces may be of any size, 0 included. */
ZEM_API int zem_converter_feed(zem_converter* converter, const char* bytes, size_t length);
/* Converts the last line, writes the foot and hands the rest to the sink.
 * After it every further feed or finish gives ZEM_ERROR_FINISHED. */
ZEM_API int zem_converter_finish(zem_converter* converter);
/* Frees the converter (null is allowed). */
ZEM_API void zem_converter_free(zem_converter* converter);

/* A failure of zem_converter_feed() or zem_converter_finish() ends the
 * conversion: every later feed or finish of that converter returns the status
 * of the first failure again, and the page is incomplete.
 *
 * The sink must not call its own converter. A zem_converter_feed() or
 * zem_converter_finish() from inside the sink returns ZEM_ERROR_BUSY and does
 * nothing; a zem_converter_free() from inside the sink frees nothing. Either
 * ends the conversion: no more bytes reach the sink, and the feed or finish
 * under way returns ZEM_ERROR_BUSY. The converter stays valid until its
 * owner frees it after that call. (One converter is for one thread at a time;
 * converters on different threads are independent.)
 *
 * No C++ exception leaves the library: every failure is a status. */

/* The one-call form: converts `length` bytes of `article` into a page that
 * the library allocates; *page holds *page_length bytes followed by a NUL
 * that is not counted. Free it with zem_free(). On failure *page is null and
 * *page_length 0 (each where its pointer is not null). */
ZEM_API int zem_convert(const char* article, size_t length, const zem_options* options, char** page,
                        size_t* page_length);
/* Frees a page given by zem_convert() or a reason given by zem_dialect_new()
 * (null is allowed). */
ZEM_API void zem_free(char* page);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_ZEM_H */
