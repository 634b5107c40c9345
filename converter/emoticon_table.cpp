#include "converter/emoticon_table.h"

#include "converter/rule_index.h"

namespace zem::converter {

namespace {

// Every match text holds at least two bytes: the rows are indexed by both.
constexpr auto kEmoticonKeys = KeysOf(
    EmoticonTable, +[](const EmoticonRule& rule) { return rule.Folded; });
constexpr ByteClasses kFirstByteClasses = ClassesAt(kEmoticonKeys, 0);
constexpr ByteClasses kSecondByteClasses = ClassesAt(kEmoticonKeys, 1);
constexpr auto kEmoticonIndex = BuildIndex<kFirstByteClasses.Count, kSecondByteClasses.Count,
                                           LargestBucket(kFirstByteClasses, kSecondByteClasses)>(
    kFirstByteClasses, 0, kSecondByteClasses, 1);

}  // namespace

const EmoticonRule* MatchingEmoticon(std::string_view line, std::size_t offset) {
  if (offset + kEmoticonIndex.SecondPosition >= line.size()) return nullptr;
  for (const std::uint8_t row : kEmoticonIndex.Candidates(line, offset)) {
    if (row == kEmoticonIndex.kNoRow) break;
    const EmoticonRule& rule = EmoticonTable[row];
    if (WindowMatches(line, offset, rule.Match, rule.Folded)) return &rule;
  }
  return nullptr;
}

void ApplyEmoticon(ConversionState& state, const EmoticonRule& rule) {
  Write(state, rule.Markup);
  state.ScanPosition += rule.Match.size();
}

void TryEmoticons(ConversionState& state) {
  if (const EmoticonRule* rule = MatchingEmoticon(state.CurrentLine, state.ScanPosition - 1)) {
    ApplyEmoticon(state, *rule);
  }
}

void TryEveryEmoticon(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  const std::size_t offset = state.ScanPosition - 1;
  for (const EmoticonRule& rule : EmoticonTable) {
    if (!WindowMatches(line, offset, rule.Match, rule.Folded)) continue;
    Write(state, rule.Markup);
    state.ScanPosition += rule.Match.size();
    return;
  }
}

}  // namespace zem::converter
