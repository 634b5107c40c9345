// A GoogleTest assertion on two conversions' bytes: on a difference it shows
// where they first part and the bytes around that place, in the case files'
// notation, instead of two whole pages.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "tests/support/shown_bytes.h"

namespace zem::testing {

inline ::testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const std::size_t from = at < 60 ? 0 : at - 60;
  return ::testing::AssertionFailure()
         << "first difference at byte " << at << " (expected " << expected.size() << " bytes, got "
         << actual.size() << ")\n  expected: ..." << ShownBytes(expected.substr(from, 120))
         << "\n  got:      ..." << ShownBytes(actual.substr(from, 120));
}

}  // namespace zem::testing
