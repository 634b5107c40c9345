/*
 * Swaps an emoticon group at the scan position for its image markup, using two bytes of the line
 * to pick the few rows worth comparing.
 */
#include "converter/emoticon_table.h"

namespace zem::converter {

void ApplyEmoticon(ConversionState& state, const EmoticonRule& rule) {
  Write(state, rule.Markup);
  state.ScanPosition += rule.Match.size();
}

void TryEmoticons(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  // ScanPosition counts from 1: position 5 reads line[4], and 0 would wrap around.
  const std::size_t offset = state.ScanPosition - 1;
  // Every group is at least two bytes long.
  if (line.size() - offset < 2) return;
  const std::size_t klass = kEmoticonRowsByPair.ClassOf[static_cast<unsigned char>(line[offset])];
  if (klass == 0) return;
  const EmoticonRowList& rows =
      kEmoticonRowsByPair.Rows[klass][static_cast<unsigned char>(line[offset + 1])];
  // Two bytes may not settle the match: ":-" lists four rows, which differ only in their third
  // byte.
  for (std::size_t index = 0; index < rows.Count; ++index) {
    const EmoticonRule& rule = EmoticonTable[rows.Rows[index]];
    if (!WindowMatches(line, offset, rule.Match, rule.Folded)) continue;
    ApplyEmoticon(state, rule);
    return;
  }
}

}  // namespace zem::converter
