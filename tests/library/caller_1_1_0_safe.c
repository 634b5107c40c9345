/* A program built against zem.h of 1.1.0 after the safe mode came: zem_options ends at `safe`,
 * and zem_options_init is the exported function. */
#include "tests/library/layout_callers.h"
#include "tests/library/layouts/zem-1.1.0-safe.h"

#if ZEM_TEST_LINKED_SHARED
/* Bound as a program linked in its time was: to zem_options_init of node
 * ZEM_1, not to the default that a program linked now gets. */
__asm__(".symver zem_options_init,zem_options_init@ZEM_1");
#endif

#define ZEM_LAYOUT_NAME(x) x##_1_1_0_safe
#define ZEM_LAYOUT_LATER_OFFSETS , offsetof(zem_options, safe)
#define ZEM_LAYOUT_SET_SAFE(options, safe) ((options)->safe = (safe))
#include "tests/library/layout_caller.inc"

void zem_layout_run_1_1_0_safe(unsigned char fill, int safe, const char* article, size_t length,
                               zem_layout_run* run) {
  run_1_1_0_safe(fill, safe, article, length, run);
}
