// The tags of a dialect other than the classic one: read as the forum
// engines store them (forum_tag.h), looked up by name in the conversion's
// dialect, and applied with the balance of the safe mode's open elements,
// each element carrying the markup its row wrote.
#pragma once

#include "converter/conversion_state.h"

namespace zem::converter {

// Tries the conversion's dialect at the state's ScanPosition, where a "["
// stands. On a tag that the dialect has, allows and can apply there, the
// tag (and for a tag whose body is its address, the body and the closer)
// is consumed and its markup written; true. Otherwise nothing is consumed
// (the bytes stay text, as written); false.
bool TryDialectTag(ConversionState& state);

}  // namespace zem::converter
