/* A program built against today's zem.h: zem_options_init() is the header's
 * inline function, which sets struct_size to this sizeof(zem_options). */
#include "tests/library/layout_callers.h"
#include "zem/zem.h"

#define ZEM_LAYOUT_NAME(x) x##_current
#define ZEM_LAYOUT_LATER_OFFSETS                                         \
  , offsetof(zem_options, safe), offsetof(zem_options, input_escaped),   \
      offsetof(zem_options, no_title), offsetof(zem_options, dialect),   \
      offsetof(zem_options, allow), offsetof(zem_options, allow_length), \
      offsetof(zem_options, on_repair), offsetof(zem_options, on_repair_context)
#define ZEM_LAYOUT_SET_SAFE(options, safe) ((options)->safe = (safe))
#include "tests/library/layout_caller.inc"

void zem_layout_run_current(unsigned char fill, int safe, const char* article, size_t length,
                            zem_layout_run* run) {
  run_current(fill, safe, article, length, run);
}
