// The random numbers of the tests, the fuzzers and the corpus generator:
// splitmix64, whose fixed arithmetic gives the same sequence on every
// platform and standard library (the standard distributions may differ
// between libraries), so that a seed names one article or one way of
// cutting it into pieces, and a failure repeats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem::testing {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t value = (state_ += 0x9E3779B97F4A7C15ULL);
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
  }

  // From 0 to bound - 1; bound is at least 1. The remainder's slight bias
  // toward small values does not matter to a test.
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }

 private:
  std::uint64_t state_;
};

}  // namespace zem::testing
