// The conversion of a line by its rules taken literally: at every position
// every emoticon row, then every tag row, in table order, and otherwise the
// default copy of one byte (in the safe mode: as text, a character
// reference whole). Slow and plain; the tests and the fuzzers hold the
// program's scan to it byte for byte.
#pragma once

#include "converter/conversion_state.h"

namespace zem::testing {

void ReferenceConvertLine(converter::ConversionState& state);

}  // namespace zem::testing
