// An index of a rule table by two byte positions of its match texts, built
// at compile time from the table itself. At a scan position it names the few
// rows (in table order) whose match texts agree with the line's two bytes
// there, so a lookup compares one or two rows instead of the whole table.
// A row that is not named cannot match there, and the named rows keep the
// table's order: the first of them that matches is the row that trying every
// row in order finds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "converter/ascii.h"

namespace zem::converter {

struct RowKey {
  std::string_view Match;
  bool Folded = true;
};

// The bytes of one position sorted into classes: two bytes share a class
// when the same rows accept them there. Class 0 is the class of bytes that no
// row accepts.
struct ByteClasses {
  std::array<std::uint8_t, 256> ClassOf{};
  std::array<std::uint64_t, 256> RowsOf{};  // by class: bit r for row r
  std::size_t Count = 1;
};

template <std::size_t kRows>
consteval ByteClasses ClassesAt(const std::array<RowKey, kRows>& keys, std::size_t position) {
  static_assert(kRows <= 64, "the row sets are 64-bit masks");
  ByteClasses classes;
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    std::uint64_t rows = 0;
    for (std::size_t row = 0; row < kRows; ++row) {
      const RowKey& key = keys[row];
      // Every row must have a byte at the position: the caller checks that
      // the line has one there before it looks up.
      if (position >= key.Match.size()) throw "a match text is too short for the index";
      if ((key.Folded ? LowerAscii(byte) : byte) == key.Match[position])
        rows |= std::uint64_t{1} << row;
    }
    std::size_t found = 0;
    if (rows != 0) {
      for (found = 1; found < classes.Count && classes.RowsOf[found] != rows; ++found) {
      }
      if (found == classes.Count) classes.RowsOf[classes.Count++] = rows;
    }
    classes.ClassOf[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(found);
  }
  return classes;
}

consteval std::size_t LargestBucket(const ByteClasses& first, const ByteClasses& second) {
  std::size_t largest = 0;
  for (std::size_t one = 0; one < first.Count; ++one) {
    for (std::size_t two = 0; two < second.Count; ++two) {
      const std::uint64_t rows = first.RowsOf[one] & second.RowsOf[two];
      std::size_t count = 0;
      for (std::size_t row = 0; row < 64; ++row) count += (rows >> row) & 1U;
      if (count > largest) largest = count;
    }
  }
  return largest;
}

template <std::size_t kFirstCount, std::size_t kSecondCount, std::size_t kBucketSize>
struct TwoByteIndex {
  static constexpr std::uint8_t kNoRow = 0xFF;
  std::size_t FirstPosition = 0;
  std::size_t SecondPosition = 0;
  std::array<std::uint8_t, 256> First{};
  std::array<std::uint8_t, 256> Second{};
  // For each pair of classes, its rows in table order, then kNoRow.
  std::array<std::array<std::uint8_t, kBucketSize>, kFirstCount * kSecondCount> Rows{};

  // The candidate rows for the line's bytes at `offset` plus the two
  // positions; the caller makes sure that both bytes are within the line.
  constexpr const std::array<std::uint8_t, kBucketSize>& Candidates(std::string_view line,
                                                                    std::size_t offset) const {
    const std::size_t one = First[static_cast<unsigned char>(line[offset + FirstPosition])];
    const std::size_t two = Second[static_cast<unsigned char>(line[offset + SecondPosition])];
    return Rows[one * kSecondCount + two];
  }
};

template <std::size_t kFirstCount, std::size_t kSecondCount, std::size_t kBucketSize>
consteval auto BuildIndex(const ByteClasses& first, std::size_t firstPosition,
                          const ByteClasses& second, std::size_t secondPosition) {
  static_assert(kBucketSize > 0 && kBucketSize < 0xFF);
  TwoByteIndex<kFirstCount, kSecondCount, kBucketSize> index;
  index.FirstPosition = firstPosition;
  index.SecondPosition = secondPosition;
  index.First = first.ClassOf;
  index.Second = second.ClassOf;
  for (std::size_t one = 0; one < kFirstCount; ++one) {
    for (std::size_t two = 0; two < kSecondCount; ++two) {
      auto& bucket = index.Rows[one * kSecondCount + two];
      bucket.fill(index.kNoRow);
      const std::uint64_t rows = first.RowsOf[one] & second.RowsOf[two];
      std::size_t next = 0;
      for (std::size_t row = 0; row < 64; ++row) {
        if ((rows >> row) & 1U) bucket[next++] = static_cast<std::uint8_t>(row);
      }
    }
  }
  return index;
}

// The keys of a table whose rows have Match and, optionally, Folded.
template <typename Row, std::size_t kRows>
consteval std::array<RowKey, kRows> KeysOf(const Row (&rows)[kRows], bool (*folded)(const Row&)) {
  std::array<RowKey, kRows> keys{};
  for (std::size_t row = 0; row < kRows; ++row) keys[row] = {rows[row].Match, folded(rows[row])};
  return keys;
}

// Each row's match text in a 16-byte block, with a bit for each of its
// bytes: a window of the line is compared with a row in one step, with no
// branch per byte.
inline constexpr std::size_t kPatternBlock = 16;
struct alignas(kPatternBlock) RowPattern {
  char Bytes[kPatternBlock];
  unsigned Mask;
};

template <std::size_t kRows>
consteval std::array<RowPattern, kRows> PatternsOf(const std::array<RowKey, kRows>& keys) {
  std::array<RowPattern, kRows> patterns{};
  for (std::size_t row = 0; row < kRows; ++row) {
    const std::string_view match = keys[row].Match;
    if (match.size() > kPatternBlock) throw "a match text is longer than a block";
    for (std::size_t index = 0; index < match.size(); ++index) {
      patterns[row].Bytes[index] = match[index];
    }
    patterns[row].Mask = (1U << match.size()) - 1;
  }
  return patterns;
}

// The row of a table whose match text equals the window at the 0-based
// `offset` (lower-cased for a folded row), or the number of rows. The table's
// keys, index and patterns are template arguments, so that every lookup
// reads them as constants.
template <const auto& kKeys, const auto& kIndex, const auto& kPatterns>
[[gnu::always_inline]] inline std::size_t MatchingRow(std::string_view line, std::size_t offset) {
  constexpr std::size_t kRows = kKeys.size();
  // Every row has a byte at both indexed positions.
  if (offset >= line.size() || line.size() - offset <= kIndex.SecondPosition) return kRows;
  const auto& candidates = kIndex.Candidates(line, offset);
#if defined(__SSE2__)
  {
    // Near the end of the line the window is the rest of it, padded with
    // NUL bytes: no match text holds one, so a window that the line's end
    // cuts short does not match. The bytes are gathered with a fixed count
    // and no branch: tags often stand at the end of a line.
    alignas(kPatternBlock) char tail[kPatternBlock];
    const char* bytes = line.data() + offset;
    const std::size_t rest = line.size() - offset;
    if (rest < kPatternBlock) {
      for (std::size_t index = 0; index < kPatternBlock; ++index) {
        const char byte = bytes[index < rest ? index : rest - 1];
        tail[index] = index < rest ? byte : '\0';
      }
      bytes = tail;
    }
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    // A to Z lower-cased; signed compares leave the bytes from 128 up alone.
    const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(raw, _mm_set1_epi8('A' - 1)),
                                          _mm_cmplt_epi8(raw, _mm_set1_epi8('Z' + 1)));
    const __m128i lowered = _mm_or_si128(raw, _mm_and_si128(capital, _mm_set1_epi8('a' - 'A')));
    for (const std::uint8_t row : candidates) {
      if (row == kIndex.kNoRow) break;
      const RowPattern& pattern = kPatterns[row];
      const __m128i match = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern.Bytes));
      const __m128i window = kKeys[row].Folded ? lowered : raw;
      const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, match)));
      if ((equal & pattern.Mask) == pattern.Mask) return row;
    }
    return kRows;
  }
#endif
  for (const std::uint8_t row : candidates) {
    if (row == kIndex.kNoRow) break;
    if (WindowMatches(line, offset, kKeys[row].Match, kKeys[row].Folded)) return row;
  }
  return kRows;
}

}  // namespace zem::converter
