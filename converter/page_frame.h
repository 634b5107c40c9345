// The page around the article: its head (stylesheet, icon, title, heading,
// author line) and its foot (the last paragraph's end, the copyright line).
#pragma once

#include "converter/conversion_state.h"

namespace zem::converter {

// The head, from the state's Title and Author, as they are.
void WritePageHead(ConversionState& state);
// The foot, from the state's CopyrightMessage. Nothing closes the blocks
// still open: the foot is always the same.
void WritePageFoot(ConversionState& state);

}  // namespace zem::converter
