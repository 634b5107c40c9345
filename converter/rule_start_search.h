// Where the next rule can start in a line: the first byte, from a position
// on, that begins a tag or (while emoticons are converted) an emoticon. Every
// byte before it is copied unchanged, so the scan passes over it in one step.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(ZEM_NO_SIMD)
#define ZEM_SIMD_SEARCH 1
#include <emmintrin.h>
#endif

#include "converter/rule_start_bytes.h"

namespace zem::converter {

namespace rule_start_search {

// The members of a start-byte set, in byte order: the block search compares
// a block of the line with each of them at once.
template <const ByteSet& kSet>
constexpr auto kMembersOf = [] {
  std::array<char, CountOf(kSet)> members{};
  std::size_t next = 0;
  for (int value = 0; value < 256; ++value) {
    if (kSet[static_cast<std::size_t>(value)]) members[next++] = static_cast<char>(value);
  }
  return members;
}();

// The tests that find a set's members in a block: a member whose partner
// (a member that differs from it in one bit) is in the set too is found
// with its partner in one comparison, of the bytes with that bit set; a
// member without one on its own (Bit 0). Each test then matches exactly
// its one or two members.
struct MemberTest {
  unsigned char Bit = 0;
  unsigned char Value = 0;
};
template <const ByteSet& kSet>
constexpr auto kMemberTestsOf = [] {
  constexpr auto& kMembers = kMembersOf<kSet>;
  bool paired[kMembers.size()]{};
  std::size_t count = 0;
  MemberTest tests[kMembers.size()]{};
  for (std::size_t first = 0; first < kMembers.size(); ++first) {
    if (paired[first]) continue;
    const auto value = static_cast<unsigned char>(kMembers[first]);
    MemberTest test{0, value};
    for (std::size_t second = first + 1; second < kMembers.size(); ++second) {
      const auto other = static_cast<unsigned char>(kMembers[second]);
      if (!paired[second] && std::popcount(static_cast<unsigned>(value ^ other)) == 1) {
        paired[second] = true;
        test = {static_cast<unsigned char>(value ^ other),
                static_cast<unsigned char>(value | other)};
        break;
      }
    }
    tests[count++] = test;
  }
  struct Tests {
    std::array<MemberTest, kMembers.size()> Items{};
    std::size_t Count = 0;
  } result{};
  for (std::size_t index = 0; index < count; ++index) result.Items[index] = tests[index];
  result.Count = count;
  return result;
}();

// The portable form, and the last bytes of a line in the block form.
inline std::size_t FindInSet(std::string_view line, std::size_t at, const ByteSet& set) {
  while (at < line.size() && !set[static_cast<unsigned char>(line[at])]) ++at;
  return at;
}

#if ZEM_SIMD_SEARCH
// The bytes of the block that are members of the set, as 0xff each.
template <const ByteSet& kSet>
[[gnu::always_inline]] inline __m128i MembersIn(__m128i bytes) {
  constexpr auto& kTests = kMemberTestsOf<kSet>;
  const auto testOf = [&](const MemberTest& test) {
    const __m128i tested =
        test.Bit == 0 ? bytes : _mm_or_si128(bytes, _mm_set1_epi8(static_cast<char>(test.Bit)));
    return _mm_cmpeq_epi8(tested, _mm_set1_epi8(static_cast<char>(test.Value)));
  };
  __m128i hits = testOf(kTests.Items[0]);
  for (std::size_t index = 1; index < kTests.Count; ++index) {
    hits = _mm_or_si128(hits, testOf(kTests.Items[index]));
  }
  return hits;
}
#endif

}  // namespace rule_start_search

// The first `byte` at or after `from`, or the line's length. Tags and the
// ends of arguments often follow closely: the next block is looked at here,
// and only a longer run pays for the call to memchr (whose wider search wins
// there).
inline std::size_t FindByte(std::string_view line, std::size_t from, char byte) {
  if (from >= line.size()) return line.size();
#if ZEM_SIMD_SEARCH
  if (line.size() - from >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(byte))));
    if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(mask));
    from += 16;
  }
#endif
  const void* found = std::memchr(line.data() + from, byte, line.size() - from);
  return found == nullptr ? line.size()
                          : static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
}

// The first byte of `text[from, to)` that is in the set, or `to`; 16 bytes
// at a time with SSE2.
template <const ByteSet& kSet>
std::size_t FindMemberOf(std::string_view text, std::size_t from, std::size_t to) {
#if ZEM_SIMD_SEARCH
  using rule_start_search::MembersIn;
  for (; from + 16 <= to; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    const __m128i hits = MembersIn<kSet>(block);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(mask));
  }
  if (from < to && to >= 16) {
    // The rest, shorter than a block: the block that ends at `to`, its
    // bytes before `from` left out.
    const std::size_t block = to - 16;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + block));
    const __m128i hits = MembersIn<kSet>(bytes);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)) & (~0U << (from - block));
    return mask != 0 ? block + static_cast<std::size_t>(std::countr_zero(mask)) : to;
  }
#endif
  while (from < to && !kSet[static_cast<unsigned char>(text[from])]) ++from;
  return from;
}

// The first "[" at or after `from`, or the line's length.
inline std::size_t FindTagStart(std::string_view line, std::size_t from) {
  return FindByte(line, from, kTagStart);
}

#if ZEM_SIMD_SEARCH
// The stops among the 16 bytes at `block`, a bit each, lowest first.
template <bool kEmoticons, bool kEscapes>
[[gnu::always_inline]] inline unsigned StopsInBlock(const char* block) {
  using rule_start_search::MembersIn;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  __m128i always = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kTagStart));
  if constexpr (kEscapes) always = _mm_or_si128(always, MembersIn<kTextEscapeBytes>(bytes));
  auto mask = static_cast<unsigned>(_mm_movemask_epi8(always));
  if constexpr (kEmoticons) {
    // The second bytes are tested in every block of prose (no "["), with no
    // branch on the first bytes: about one such block in four holds a first
    // byte, in no order a predictor learns, and its misses cost more than
    // the comparisons. A block with a "[" and no first byte (most blocks of
    // tag-dense text) is done without them; this branch follows the tags,
    // which come in runs.
    const auto firsts =
        static_cast<unsigned>(_mm_movemask_epi8(MembersIn<kEmoticonStartBytes>(bytes)));
    if (mask != 0 && firsts == 0) return mask;
    const __m128i seconds = MembersIn<kEmoticonSecondBytes>(bytes);
    const auto followed = (static_cast<unsigned>(_mm_movemask_epi8(seconds)) | 0x10000U) >> 1;
    mask |= firsts & followed;
  }
  return mask;
}
#endif

// The first byte at or after `from` where the scan must stop, or the line's
// length: a "[" always; while emoticons are converted, a byte that can start
// one; for a markup that escapes text (kEscapes), a byte that text must not
// carry as it is (see kTextEscapeBytes). An emoticon start byte whose next byte can follow no
// emoticon's first byte may be passed over: in prose, colons, digits and
// question marks are common and emoticons are not, and every stop costs a
// mispredicted branch or two. With SSE2 the test is made for 16 bytes at a
// time with no branch (a block's second bytes are found in the same block,
// shifted by one; its last byte counts as followed by a second byte), and
// the stops found in a block are kept: a scan that stops often (a line of
// colons) takes the next from them instead of testing the block again.
template <bool kEmoticons, bool kEscapes>
class ScanStops {
 public:
  std::size_t Next(std::string_view line, std::size_t from) {
#if ZEM_SIMD_SEARCH
    if (from - base_ < 16) {
      const unsigned ahead = mask_ & (~0U << (from - base_));
      if (ahead != 0) return base_ + static_cast<std::size_t>(std::countr_zero(ahead));
      from = base_ + 16;
    }
    for (; from + 16 <= line.size(); from += 16) {
      if (const unsigned mask = StopsInBlock<kEmoticons, kEscapes>(line.data() + from)) {
        base_ = from;
        mask_ = mask;
        return from + static_cast<std::size_t>(std::countr_zero(mask));
      }
    }
    if (from < line.size() && line.size() >= 16) {
      // The rest of the line, shorter than a block: the block that ends
      // with the line, its bytes before `from` left out (a loop over the
      // last bytes would end at a different count on every line).
      base_ = line.size() - 16;
      mask_ = StopsInBlock<kEmoticons, kEscapes>(line.data() + base_) & (~0U << (from - base_));
      return mask_ != 0 ? base_ + static_cast<std::size_t>(std::countr_zero(mask_)) : line.size();
    }
    base_ = kNoBlock;
#endif
    return rule_start_search::FindInSet(line, from, kScanStopBytes<kEmoticons, kEscapes>);
  }

 private:
  static constexpr std::size_t kNoBlock = ~std::size_t{0} - 16;
  std::size_t base_ = kNoBlock;  // where the block of mask_ begins
  unsigned mask_ = 0;
};

// With only "[" to stop at: the "["s of the block last searched are kept,
// as above (tags often stand a few bytes apart), and past them the search
// for one byte, whose wider steps win over longer runs of text.
template <>
class ScanStops<false, false> {
 public:
  std::size_t Next(std::string_view line, std::size_t from) {
#if ZEM_SIMD_SEARCH
    if (from - base_ < 16) {
      const unsigned ahead = mask_ & (~0U << (from - base_));
      if (ahead != 0) return base_ + static_cast<std::size_t>(std::countr_zero(ahead));
      from = base_ + 16;
    }
    if (from + 16 <= line.size()) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
      if (const auto mask = static_cast<unsigned>(
              _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kTagStart))))) {
        base_ = from;
        mask_ = mask;
        return from + static_cast<std::size_t>(std::countr_zero(mask));
      }
      from += 16;
    }
    base_ = kNoBlock;
#endif
    return FindTagStart(line, from);
  }

#if ZEM_SIMD_SEARCH
 private:
  static constexpr std::size_t kNoBlock = ~std::size_t{0} - 16;
  std::size_t base_ = kNoBlock;
  unsigned mask_ = 0;
#endif
};

}  // namespace zem::converter
