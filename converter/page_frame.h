// The page around the article: its head (stylesheet, icon, title, heading,
// author line) and its foot (the last paragraph's end, the copyright line).
#pragma once

#include "converter/conversion_state.h"

namespace zem::converter {

// The safe mode's page declares its character set and allows no script,
// object or frame; styles and pictures come from the page's own site or the
// web (inline style attributes included: their values are checked).
inline constexpr std::string_view kSafeCharset = "<meta charset=\"utf-8\">";
inline constexpr std::string_view kSafePolicy =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "script-src 'none'; object-src 'none'; frame-src 'none'; "
    "style-src 'self' 'unsafe-inline' https: http:; img-src 'self' https: http:\">";

// The head, from the state's Title and Author, as they are (in the safe mode
// as text).
void WritePageHead(ConversionState& state);
// The foot, from the state's CopyrightMessage. In the written markup nothing
// closes the blocks still open: the foot is always the same. In the safe mode
// every element still open is closed first.
void WritePageFoot(ConversionState& state);
// The end of a fragment: in the safe mode every element still open is closed.
void EndFragment(ConversionState& state);

}  // namespace zem::converter
