// The per-line frame: paragraph step or comment marking, the scan of the
// line's bytes, and the line end; each step writes through the markup policy
// (see markup_policy.h), instantiated for each.
#pragma once

#include <string_view>

#include "converter/conversion_state.h"
#include "converter/markup_policy.h"
#include "services/line_splitter.h"

namespace zem::converter {

// Converts state.CurrentLine and writes the result to the page. At every
// scan position it tries, in this order, the emoticons (while wanted and no
// code block is on top), the tag rule chain, and otherwise copies the byte
// (as the policy copies it). The scan stops only where a rule can start, or
// a byte that the policy escapes stands: the bytes between are copied in one
// piece.
template <typename Markup>
void ConvertLine(ConversionState& state);

// The two ends of a line's conversion, shared with the reference scan of the
// tests: the paragraph step or comment marking, and the line end.
template <typename Markup>
void StartLine(ConversionState& state);
template <typename Markup>
void EndLine(ConversionState& state);

// Tries the tag rows at the state's ScanPosition (see ConvertLine): true when
// one matched and was applied.
template <typename Markup>
bool TryTagRules(ConversionState& state);

// Converts each line of `lines` with kConvertLine; every line ends with its
// LF (the CRs before it are dropped by the reading rules, see
// services/line_splitter.h). The state keeps no view of them afterwards.
template <void (*kConvertLine)(ConversionState&)>
void ConvertEachLine(ConversionState& state, std::string_view lines) {
  while (const auto line = services::LineSplitter::LineIn(lines)) {
    state.CurrentLine = *line;
    kConvertLine(state);
  }
  state.CurrentLine = {};
}

// Emoticons are converted outside code blocks, while wanted.
inline bool BlockConvertsEmoticons(BlockKind top) {
  return top != BlockKind::Code && top != BlockKind::Verbatim;
}
inline bool EmoticonGateIsOpen(const ConversionState& state) {
  return state.EmoticonsWanted && BlockConvertsEmoticons(state.BlockKindStack.Peek());
}

#define ZEM_LINE_STEPS(Markup)                                \
  extern template void ConvertLine<Markup>(ConversionState&); \
  extern template void StartLine<Markup>(ConversionState&);   \
  extern template void EndLine<Markup>(ConversionState&);     \
  extern template bool TryTagRules<Markup>(ConversionState&);
ZEM_EACH_MARKUP(ZEM_LINE_STEPS)
#undef ZEM_LINE_STEPS

}  // namespace zem::converter
