// The bytes that can start a rule, derived from the tables at compile time.
// The scan copies every run of other bytes in one piece, which writes exactly
// what trying every row at every position would: no row can match there.
#pragma once

#include <array>
#include <string_view>

#include "converter/ascii.h"
#include "converter/emoticon_table.h"
#include "converter/tag_rule_chain.h"

namespace zem::converter {

using ByteSet = std::array<bool, 256>;

// Every byte whose lower-cased (when folded) form is `first`.
consteval void AddStartByte(ByteSet& set, char first, bool folded) {
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    if ((folded ? LowerAscii(byte) : byte) == first) set[static_cast<unsigned char>(byte)] = true;
  }
}

consteval ByteSet TagStartBytes() {
  ByteSet set{};
  for (const TagRule& rule : TagRuleChain) AddStartByte(set, rule.Match.front(), true);
  return set;
}

consteval ByteSet EmoticonStartBytes() {
  ByteSet set{};
  for (const EmoticonRule& rule : EmoticonTable) {
    AddStartByte(set, rule.Match.front(), rule.Folded);
  }
  return set;
}

// The bytes that can follow an emoticon's first byte: an emoticon start byte
// followed by any other byte starts no emoticon.
consteval ByteSet EmoticonSecondBytes() {
  ByteSet set{};
  for (const EmoticonRule& rule : EmoticonTable) {
    if (rule.Match.size() < 2) throw "an emoticon has a second byte";
    AddStartByte(set, rule.Match[1], rule.Folded);
  }
  return set;
}

constexpr ByteSet Union(const ByteSet& first, const ByteSet& second) {
  ByteSet set{};
  for (std::size_t index = 0; index < set.size(); ++index)
    set[index] = first[index] || second[index];
  return set;
}

inline constexpr ByteSet kTagStartBytes = TagStartBytes();
inline constexpr ByteSet kEmoticonStartBytes = EmoticonStartBytes();
inline constexpr ByteSet kEmoticonSecondBytes = EmoticonSecondBytes();

// The bytes that the safe mode does not let text carry as they are: "<",
// ">" and "\"" become references, and "&" too unless it begins one.
inline constexpr char kReferenceStart = '&';
consteval ByteSet TextEscapeBytes() {
  ByteSet set{};
  for (const char byte : {'<', '>', '"', kReferenceStart})
    set[static_cast<unsigned char>(byte)] = true;
  return set;
}
inline constexpr ByteSet kTextEscapeBytes = TextEscapeBytes();

// Where the scan stops: tags always, emoticons while they are converted,
// the escaped bytes for a markup that escapes text.
template <bool kEmoticons, bool kEscapes>
inline constexpr ByteSet kScanStopBytes = Union(Union(kTagStartBytes,
                                                      kEmoticons ? kEmoticonStartBytes : ByteSet{}),
                                                kEscapes ? kTextEscapeBytes : ByteSet{});

constexpr int CountOf(const ByteSet& set) {
  int count = 0;
  for (const bool member : set) count += member ? 1 : 0;
  return count;
}
static_assert(CountOf(kTagStartBytes) == 1 && kTagStartBytes['[']);
static_assert(CountOf(kEmoticonStartBytes) == 5);

}  // namespace zem::converter
