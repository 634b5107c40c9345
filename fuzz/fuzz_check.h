// How a fuzz target reports a broken rule: the message, then an abort, which
// libFuzzer turns into a finding with the input saved beside it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace zem::fuzz {

[[noreturn]] inline void Fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

}  // namespace zem::fuzz
