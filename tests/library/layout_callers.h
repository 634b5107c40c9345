/* Callers of the library compiled in C against frozen copies of earlier
 * zem.h headers (layouts/) and against today's, each the way a program of
 * its time did it: zem_options in a block with FILL bytes after it,
 * zem_options_init(), a title, then zem_convert(). */
#ifndef ZEM_TESTS_LIBRARY_LAYOUT_CALLERS_H
#define ZEM_TESTS_LIBRARY_LAYOUT_CALLERS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { ZEM_LAYOUT_FILL_SIZE = 32 };

typedef struct zem_layout_run {
  size_t options_size; /* the caller's sizeof(zem_options) */
  size_t struct_size;  /* what zem_options_init() left in struct_size */
  int fill_kept;       /* the bytes after the struct still hold the fill */
  int status;          /* zem_convert() with the struct in the block */
  char* page;          /* its page (zem_free) */
  size_t page_length;
  int exact_status; /* zem_convert() with a copy in a block of the struct's size */
  char* exact_page;
  size_t exact_page_length;
} zem_layout_run;

/* `safe` is set only by the callers whose struct has the field. */
void zem_layout_run_1_1_0(unsigned char fill, const char* article, size_t length,
                          zem_layout_run* run);
void zem_layout_run_1_1_0_safe(unsigned char fill, int safe, const char* article, size_t length,
                               zem_layout_run* run);
void zem_layout_run_current(unsigned char fill, int safe, const char* article, size_t length,
                            zem_layout_run* run);

/* Each layout's field offsets in order, and their count. */
extern const size_t zem_layout_offsets_1_1_0[];
extern const size_t zem_layout_count_1_1_0;
extern const size_t zem_layout_offsets_1_1_0_safe[];
extern const size_t zem_layout_count_1_1_0_safe;
extern const size_t zem_layout_offsets_current[];
extern const size_t zem_layout_count_current;

#ifdef __cplusplus
}
#endif

#endif /* ZEM_TESTS_LIBRARY_LAYOUT_CALLERS_H */
