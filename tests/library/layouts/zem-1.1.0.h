/* Frozen copy: zem.h as 1.1.0, the first release of the library, shipped it.
 * Never edited: the callers built with it stand for programs built then. */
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

#if defined(_WIN32) && defined(ZEM_SHARED_BUILD)
#define ZEM_API __declspec(dllexport)
#elif defined(_WIN32) && defined(ZEM_SHARED)
#define ZEM_API __declspec(dllimport)
#elif defined(__GNUC__)
#define ZEM_API __attribute__((visibility("default")))
#else
#define ZEM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZEM_VERSION_MAJOR 1
#define ZEM_VERSION_MINOR 1
#define ZEM_VERSION_PATCH 0
#define ZEM_VERSION_STRING "1.1.0"
/* One number that grows with every release: major * 10000 + minor * 100 + patch. */
#define ZEM_VERSION_NUMBER (ZEM_VERSION_MAJOR * 10000 + ZEM_VERSION_MINOR * 100 + ZEM_VERSION_PATCH)

/* The version of the library that is linked, as "MAJOR.MINOR.PATCH". */
ZEM_API const char* zem_version(void);

/* Results of the operations. */
typedef enum zem_status {
  ZEM_OK = 0,
  ZEM_ERROR_ARGUMENT = 1,      /* a null pointer or a value out of range */
  ZEM_ERROR_OUT_OF_MEMORY = 2, /* a line too long to be held */
  ZEM_ERROR_SINK = 3,          /* the sink refused bytes; the conversion stopped */
  ZEM_ERROR_FINISHED = 4       /* the converter was finished or has failed already */
} zem_status;

/* A short English text for a status (never null; "unknown status" for others). */
ZEM_API const char* zem_status_text(int status);

/* What the converter writes. */
typedef enum zem_output {
  ZEM_OUTPUT_PAGE = 0,    /* the standalone page: head, article, foot */
  ZEM_OUTPUT_FRAGMENT = 1 /* the article's markup only */
} zem_output;

/* The settings of a conversion. Fill it with zem_options_init() first, then
 * set what differs: fields added by later versions get their defaults there,
 * and `struct_size` tells the library which fields the caller knows.
 * The texts are copied by zem_converter_new() and zem_convert(); a null
 * pointer with length 0 is an empty text. */
typedef struct zem_options {
  size_t struct_size; /* sizeof(zem_options), set by zem_options_init() */
  const char* title;  /* the page's title and main heading */
  size_t title_length;
  const char* author; /* the "by" line; none when empty */
  size_t author_length;
  const char* copyright; /* the copyright paragraph at the foot; none when empty */
  size_t copyright_length;
  int emoticons; /* nonzero: emoticon groups become pictures (default 0) */
  int output;    /* a zem_output (default ZEM_OUTPUT_PAGE) */
} zem_options;

/* Sets every field to its default: empty texts, no emoticons, a whole page. */
ZEM_API void zem_options_init(zem_options* options);

/* Receives the page's bytes in order, in pieces of the library's choosing.
 * Returns 0 when it took them all; any other value stops the conversion
 * with ZEM_ERROR_SINK. */
typedef int (*zem_sink)(void* context, const char* bytes, size_t length);

typedef struct zem_converter zem_converter;

/* Creates a converter; *converter is null on failure. */
ZEM_API int zem_converter_new(const zem_options* options, zem_sink sink, void* context,
                              zem_converter** converter);
/* Converts the next piece of the article: every line it completes is
 * converted and handed to the sink. Pieces may be of any size, 0 included. */
ZEM_API int zem_converter_feed(zem_converter* converter, const char* bytes, size_t length);
/* Converts the last line, writes the foot and hands the rest to the sink.
 * After it (or after a failure) every further feed or finish gives
 * ZEM_ERROR_FINISHED. */
ZEM_API int zem_converter_finish(zem_converter* converter);
/* Frees the converter (null is allowed). */
ZEM_API void zem_converter_free(zem_converter* converter);

/* The one-call form: converts `length` bytes of `article` into a page that
 * the library allocates; *page holds *page_length bytes followed by a NUL
 * that is not counted. Free it with zem_free(). On failure *page is null. */
ZEM_API int zem_convert(const char* article, size_t length, const zem_options* options, char** page,
                        size_t* page_length);
/* Frees a page given by zem_convert() (null is allowed). */
ZEM_API void zem_free(char* page);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_ZEM_H */
