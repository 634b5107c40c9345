// The conversion of a line by its rules taken literally: at every position
// every emoticon row, then every tag row, in table order, and otherwise the
// default copy of one byte (in the safe mode: as text, a character
// reference whole). Slow and plain; the tests and the fuzzers hold the
// program's scan to it byte for byte.
#pragma once

#include "converter/conversion_state.h"
#include "converter/markup_policy.h"

namespace zem::testing {

void ReferenceConvertLine(converter::ConversionState& state, converter::MarkupKind markup);

// Whether a scan of the state's line has consumed every byte of it: the end
// of the loops that take one step at a time.
inline bool ScanIsPastLine(const converter::ConversionState& state) {
  return state.ScanPosition > state.CurrentLine.size();
}

}  // namespace zem::testing
