#include "converter/emoticon_table.h"

#include "converter/rule_lookup.h"

namespace zem::converter {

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
