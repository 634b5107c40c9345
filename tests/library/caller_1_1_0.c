/* A program built against zem.h of 1.1.0: zem_options ends at `output`. */
#include "tests/library/layout_callers.h"
#include "tests/library/layouts/zem-1.1.0.h"

#if ZEM_TEST_LINKED_SHARED
/* Bound as a program linked in its time was: to zem_options_init of node
 * ZEM_1, not to the default that a program linked now gets. */
__asm__(".symver zem_options_init,zem_options_init@ZEM_1");
#endif

#define ZEM_LAYOUT_NAME(x) x##_1_1_0
#define ZEM_LAYOUT_LATER_OFFSETS
#define ZEM_LAYOUT_SET_SAFE(options, safe) ((void)(options), (void)(safe))
#include "tests/library/layout_caller.inc"

void zem_layout_run_1_1_0(unsigned char fill, const char* article, size_t length,
                          zem_layout_run* run) {
  run_1_1_0(fill, 1, article, length, run);
}
