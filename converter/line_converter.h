// The per-line frame: paragraph step or comment marking, the scan of the
// line's bytes, and the line end.
#pragma once

#include "converter/conversion_state.h"

namespace zem::converter {

// Converts state.CurrentLine and writes the result to the output channel.
// At every scan position it tries, in this order, the emoticons (while wanted
// and no code block is on top), the tag rule chain, and otherwise copies the
// byte unchanged. Runs of bytes that cannot start any rule are copied whole.
void ConvertLine(ConversionState& state);

// The same conversion, trying every rule at every position. It writes exactly
// what ConvertLine writes and exists only so that tests and the fuzzer can
// prove that; the program never runs it.
void ConvertLineTryingEveryRow(ConversionState& state);

}  // namespace zem::converter
