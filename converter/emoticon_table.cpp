#include "converter/emoticon_table.h"

#include "converter/rule_start_bytes.h"

namespace zem::converter {

void TryEmoticons(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  const std::size_t offset = state.ScanPosition - 1;
  if (offset >= line.size() || !kEmoticonStartBytes[static_cast<unsigned char>(line[offset])]) {
    return;
  }
  TryEveryEmoticon(state);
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
