#include "tests/support/reference_scan.h"

#include <string_view>

#include "converter/ascii.h"
#include "converter/emoticon_table.h"
#include "converter/line_converter.h"
#include "converter/safe_markup.h"
#include "converter/tag_rule_chain.h"

namespace zem::testing {

namespace {

using namespace zem::converter;

void TryEveryEmoticon(ConversionState& state) {
  for (const EmoticonRule& rule : EmoticonTable) {
    if (!WindowMatches(state.CurrentLine, state.ScanPosition - 1, rule.Match, rule.Folded))
      continue;
    ApplyEmoticon(state, rule);
    return;
  }
}

// Applies a row that matches at the state's ScanPosition: consumes its tag,
// writes its texts (or runs its handler) and applies its state effect.
void ApplyTagRow(ConversionState& state, std::size_t row) {
  const std::string_view tag =
      state.CurrentLine.substr(state.ScanPosition - 1, TagRuleChain[row].Match.size());
  state.ScanPosition += tag.size();
  if (state.Safe) {
    ApplyTagRowSafely(state, row, tag);
  } else {
    ApplyTagEffect(state, row);
  }
}

bool TryEveryTagRule(ConversionState& state) {
  for (std::size_t row = 0; row < std::size(TagRuleChain); ++row) {
    if (!WindowMatches(state.CurrentLine, state.ScanPosition - 1, TagRuleChain[row].Match, true)) {
      continue;
    }
    ApplyTagRow(state, row);
    return true;
  }
  return false;
}

}  // namespace

void ReferenceConvertLine(ConversionState& state) {
  StartLine(state);
  state.ScanPosition = 1;
  while (!ScanIsPastLine(state)) {
    // In the safe mode, text stands only where text may: a byte that is
    // not a blank, and not the start of a tag, places it first.
    const char byte = state.CurrentLine[state.ScanPosition - 1];
    const bool blank = byte == ' ' || byte == '\t' || byte == '\r';
    if (state.Safe && !blank && byte != '[' && state.Elements.NeedsPlacing()) {
      PlacePhrasing(state);
    }
    if (EmoticonGateIsOpen(state)) {
      TryEveryEmoticon(state);
      if (ScanIsPastLine(state)) break;
    }
    if (TryEveryTagRule(state)) continue;
    if (state.Safe && !blank && state.Elements.NeedsPlacing()) PlacePhrasing(state);
    // The default copy; in the safe mode a character reference is copied
    // whole, and each other byte as text.
    const std::size_t at = state.ScanPosition - 1;
    const bool ampersand = state.Safe && state.CurrentLine[at] == '&';
    const std::size_t reference = ampersand ? CharacterReferenceAt(state.CurrentLine, at) : 0;
    const std::size_t length = reference > 0 ? reference : 1;
    if (state.Safe && reference == 0) {
      WriteEscapedText(state, state.CurrentLine, at, at + 1);
    } else {
      Write(state, state.CurrentLine.substr(at, length));
    }
    state.ScanPosition += length;
  }
  EndLine(state);
}

}  // namespace zem::testing
