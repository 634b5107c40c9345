// Byte classes that do not depend on the locale (no <cctype>: its answers
// change with the locale and are undefined for negative char values).
#pragma once

#include <cstddef>
#include <string_view>

namespace zem::converter {

// Lower-casing as the rules use it: A to Z become a to z, nothing else changes.
constexpr char LowerAscii(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

constexpr bool LowerAsciiChangesOnlyCapitals() {
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    const bool capital = value >= 65 && value <= 90;
    const char expected = capital ? static_cast<char>(value + 32) : byte;
    if (LowerAscii(byte) != expected) return false;
  }
  return true;
}
static_assert(LowerAsciiChangesOnlyCapitals());

// True when the bytes of `line` from the 0-based `offset` on begin with
// `match`, each byte lower-cased first when `folded`. A window that the end
// of the line cuts short never matches.
constexpr bool WindowMatches(std::string_view line, std::size_t offset, std::string_view match,
                             bool folded) {
  if (offset > line.size() || line.size() - offset < match.size()) return false;
  for (std::size_t index = 0; index < match.size(); ++index) {
    const char byte = line[offset + index];
    if ((folded ? LowerAscii(byte) : byte) != match[index]) return false;
  }
  return true;
}

constexpr bool IsLowerCase(std::string_view text) {
  for (const char byte : text) {
    if (LowerAscii(byte) != byte) return false;
  }
  return true;
}

// True when no text of the list is a prefix of another: then at most one can
// match at any position, whatever the order of trying.
template <typename Rows, typename MatchOf>
constexpr bool NoMatchIsPrefixOfAnother(const Rows& rows, MatchOf matchOf) {
  for (std::size_t first = 0; first < std::size(rows); ++first) {
    for (std::size_t second = 0; second < std::size(rows); ++second) {
      if (first == second) continue;
      if (matchOf(rows[second]).starts_with(matchOf(rows[first]))) return false;
    }
  }
  return true;
}

}  // namespace zem::converter
