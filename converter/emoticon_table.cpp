#include "converter/emoticon_table.h"

namespace zem::converter {

void ApplyEmoticon(ConversionState& state, const EmoticonRule& rule) {
  Write(state, rule.Markup);
  state.ScanPosition += rule.Match.size();
}

void TryEmoticons(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  const std::size_t offset = state.ScanPosition - 1;
  for (const EmoticonRule& rule : EmoticonTable) {
    if (!WindowMatches(line, offset, rule.Match, rule.Folded)) continue;
    ApplyEmoticon(state, rule);
    return;
  }
}

}  // namespace zem::converter
