// Which row of the tag chain or of the emoticon table matches at a scan
// position, found through indexes built from the tables at compile time
// (rule_index.h). Inline, because the scan asks at every candidate byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "converter/emoticon_table.h"
#include "converter/rule_index.h"
#include "converter/tag_rule_chain.h"

namespace zem::converter {

namespace rule_lookup {

// An index of the rows of `kKeys` by their bytes at two positions.
template <const auto& kKeys, std::size_t kFirst, std::size_t kSecond>
consteval auto IndexByBytesAt() {
  constexpr ByteClasses kFirstClasses = ClassesAt(kKeys, kFirst);
  constexpr ByteClasses kSecondClasses = ClassesAt(kKeys, kSecond);
  return BuildIndex<kFirstClasses.Count, kSecondClasses.Count,
                    LargestBucket(kFirstClasses, kSecondClasses)>(kFirstClasses, kFirst,
                                                                  kSecondClasses, kSecond);
}

// Every tag begins with "[" (see EveryTagIsLowerCaseBracket): the rows are
// indexed by their second and third bytes, lower-cased like the window.
inline constexpr auto kTagKeys = KeysOf(
    TagRuleChain, +[](const TagRule&) { return true; });
inline constexpr auto kTagIndex = IndexByBytesAt<kTagKeys, 1, 2>();
inline constexpr auto kTagPatterns = PatternsOf(kTagKeys);

// Every emoticon holds at least two bytes: the rows are indexed by both.
inline constexpr auto kEmoticonKeys = KeysOf(
    EmoticonTable, +[](const EmoticonRule& rule) { return rule.Folded; });
inline constexpr auto kEmoticonIndex = IndexByBytesAt<kEmoticonKeys, 0, 1>();
inline constexpr auto kEmoticonPatterns = PatternsOf(kEmoticonKeys);

}  // namespace rule_lookup

// The chain row that matches at the 0-based `offset` of `line`, or
// std::size(TagRuleChain) when none does. Writes nothing.
inline std::size_t MatchingTagRow(std::string_view line, std::size_t offset) {
  if (offset >= line.size() || line[offset] != kTagStart) return std::size(TagRuleChain);
  return MatchingRow<rule_lookup::kTagKeys, rule_lookup::kTagIndex, rule_lookup::kTagPatterns>(
      line, offset);
}

// The emoticon row that matches at the 0-based `offset` of `line`, or nullptr.
inline const EmoticonRule* MatchingEmoticon(std::string_view line, std::size_t offset) {
  const std::size_t row = MatchingRow<rule_lookup::kEmoticonKeys, rule_lookup::kEmoticonIndex,
                                      rule_lookup::kEmoticonPatterns>(line, offset);
  return row < std::size(EmoticonTable) ? &EmoticonTable[row] : nullptr;
}

}  // namespace zem::converter
