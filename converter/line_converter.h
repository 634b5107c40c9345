// The per-line frame: paragraph step or comment marking, the scan of the
// line's bytes, and the line end.
#pragma once

#include "converter/conversion_state.h"

namespace zem::converter {

// Converts state.CurrentLine and writes the result to the page. At every
// scan position it tries, in this order, the emoticons (while wanted and no
// code block is on top), the tag rule chain, and otherwise copies the byte
// unchanged. The scan stops only where a rule can start: the bytes between
// are copied in one piece.
void ConvertLine(ConversionState& state);

// The two ends of a line's conversion, shared with the reference scan of the
// tests: the paragraph step or comment marking, and the line end.
void StartLine(ConversionState& state);
void EndLine(ConversionState& state);

// Tries the tag rows at the state's ScanPosition (see ConvertLine): true when
// one matched and was applied.
bool TryTagRules(ConversionState& state);

inline bool EmoticonGateIsOpen(const ConversionState& state) {
  return state.EmoticonsWanted && state.BlockKindStack.Peek() != BlockKind::Code;
}

}  // namespace zem::converter
