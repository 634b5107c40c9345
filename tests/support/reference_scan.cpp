#include "tests/support/reference_scan.h"

#include <string_view>
#include <type_traits>

#include "converter/ascii.h"
#include "converter/emoticon_table.h"
#include "converter/line_converter.h"
#include "converter/safe_markup.h"
#include "converter/tag_rule_chain.h"
#include "converter/written_markup.h"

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
// and the markup writes its texts (or runs its handler) and applies its
// state effect.
template <typename Markup>
void ApplyTagRow(ConversionState& state, std::size_t row) {
  const std::string_view tag =
      state.CurrentLine.substr(state.ScanPosition - 1, TagRuleChain[row].Match.size());
  state.ScanPosition += tag.size();
  Markup::ApplyTagRow(state, TagsOf(state), row, tag);
}

template <typename Markup>
bool TryEveryTagRule(ConversionState& state) {
  for (std::size_t row = 0; row < std::size(TagRuleChain); ++row) {
    if (!WindowMatches(state.CurrentLine, state.ScanPosition - 1, TagRuleChain[row].Match, true)) {
      continue;
    }
    ApplyTagRow<Markup>(state, row);
    return true;
  }
  return false;
}

template <typename Markup>
void ConvertByEveryRow(ConversionState& state) {
  constexpr bool kSafe = std::is_same_v<Markup, SafeMarkup>;
  StartLine<Markup>(state);
  state.ScanPosition = 1;
  while (!ScanIsPastLine(state)) {
    // In the safe mode, text stands only where text may: a byte that is
    // not a blank, and not the start of a tag, places it first.
    const char byte = state.CurrentLine[state.ScanPosition - 1];
    const bool blank = byte == ' ' || byte == '\t' || byte == '\r';
    if (kSafe && !blank && byte != '[' && state.Elements.NeedsPlacing()) {
      PlacePhrasing(state);
    }
    if (EmoticonGateIsOpen(state)) {
      TryEveryEmoticon(state);
      if (ScanIsPastLine(state)) break;
    }
    if (TryEveryTagRule<Markup>(state)) continue;
    if (kSafe && !blank && state.Elements.NeedsPlacing()) PlacePhrasing(state);
    // The default copy; in the safe mode a character reference is copied
    // whole, and each other byte as text.
    const std::size_t at = state.ScanPosition - 1;
    const bool ampersand = kSafe && state.CurrentLine[at] == '&';
    const std::size_t reference = ampersand ? CharacterReferenceAt(state.CurrentLine, at) : 0;
    const std::size_t length = reference > 0 ? reference : 1;
    if (kSafe && reference == 0) {
      WriteEscapedText(state, state.CurrentLine, at, at + 1);
    } else {
      Write(state, state.CurrentLine.substr(at, length));
    }
    state.ScanPosition += length;
  }
  EndLine<Markup>(state);
}

}  // namespace

void ReferenceConvertLine(ConversionState& state, MarkupKind markup) {
  if (markup == MarkupKind::Safe) {
    ConvertByEveryRow<SafeMarkup>(state);
  } else {
    ConvertByEveryRow<WrittenMarkup>(state);
  }
}

}  // namespace zem::testing
