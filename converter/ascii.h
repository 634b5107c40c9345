// Byte classes that do not depend on the locale (no <cctype>: its answers
// change with the locale and are undefined for negative char values).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// ---- Windows compared a word at a time ----
//
// A window of up to eight bytes is held in one 64-bit word, its first byte
// lowest, the bytes past its end zero; a match text likewise. No match text
// holds a NUL byte, so a window that the end of the line cuts short differs
// from every match text longer than it.

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

// The first `count` bytes (at most eight) as a word; the rest are zero.
inline std::uint64_t WindowWord(const char* bytes, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word = 0;
    if (count >= 8) {
      std::memcpy(&word, bytes, 8);
    } else if (count >= 4) {
      // Two overlapping loads: bytes 0 to 3 and count-4 to count-1.
      std::uint32_t low = 0;
      std::uint32_t high = 0;
      std::memcpy(&low, bytes, 4);
      std::memcpy(&high, bytes + count - 4, 4);
      word = low | (static_cast<std::uint64_t>(high) << (8 * (count - 4)));
    } else {
      for (std::size_t index = 0; index < count; ++index) {
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[index])) << (8 * index);
      }
    }
    return word;
  } else {
    std::uint64_t word = 0;
    for (std::size_t index = 0; index < count && index < 8; ++index) {
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[index])) << (8 * index);
    }
    return word;
  }
}

// The word of a match text's first eight bytes, built at compile time.
constexpr std::uint64_t MatchWord(std::string_view match) {
  std::uint64_t word = 0;
  for (std::size_t index = 0; index < match.size() && index < 8; ++index) {
    word |= static_cast<std::uint64_t>(static_cast<unsigned char>(match[index])) << (8 * index);
  }
  return word;
}

// LowerAscii of every byte of the word at once: a byte whose low seven bits
// lie in A to Z and whose top bit is clear gains the bit 0x20. The sums
// cannot carry from one byte into the next.
constexpr std::uint64_t LowerAsciiWord(std::uint64_t word) {
  const std::uint64_t low7 = word & (0x7F * kEveryByte);
  const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kEveryByte;
  const std::uint64_t aboveZ = low7 + (0x7F - 'Z') * kEveryByte;
  const std::uint64_t capital = atLeastA & ~aboveZ & ~word & (0x80 * kEveryByte);
  return word | (capital >> 2);
}

constexpr bool LowerAsciiWordLowersEveryByteAlone() {
  for (int value = 0; value < 256; ++value) {
    for (int place = 0; place < 8; ++place) {
      const std::uint64_t word = static_cast<std::uint64_t>(value) << (8 * place);
      const auto lowered = static_cast<unsigned char>(LowerAscii(static_cast<char>(value)));
      if (LowerAsciiWord(word) != static_cast<std::uint64_t>(lowered) << (8 * place)) return false;
    }
  }
  return LowerAsciiWord(MatchWord("[A]Zz@[`")) == MatchWord("[a]zz@[`");
}
static_assert(LowerAsciiWordLowersEveryByteAlone());

constexpr bool IsDigit(char byte) {
  return byte >= '0' && byte <= '9';
}
constexpr bool IsLetter(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}
// Whether `text` is `lower` (given in lower case) in any mixture of capitals.
constexpr bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (LowerAscii(text[index]) != lower[index]) return false;
  }
  return true;
}

}  // namespace zem::converter
