// The page around the article: its head (stylesheet, icon, title, heading,
// author line) and its foot (the last paragraph's end, the copyright line).
#pragma once

#include "converter/conversion_state.h"
#include "converter/markup_policy.h"

namespace zem::converter {

// The head, from the state's Title and Author, as the markup policy writes
// settings (the written markup as they are, the safe markup as text).
template <typename Markup>
void WritePageHead(ConversionState& state);
// The foot, from the state's CopyrightMessage, after the end of the fragment
// and the policy's end of the article (the written markup closes its last
// paragraph and nothing else: the foot is always the same; the safe markup
// closes every element still open).
template <typename Markup>
void WritePageFoot(ConversionState& state);
// The end of a fragment: the policy's (the written markup closes its last
// paragraph, the safe markup every element still open).
template <typename Markup>
void EndFragment(ConversionState& state);

#define ZEM_PAGE_STEPS(Markup)                                  \
  extern template void WritePageHead<Markup>(ConversionState&); \
  extern template void WritePageFoot<Markup>(ConversionState&); \
  extern template void EndFragment<Markup>(ConversionState&);
ZEM_EACH_MARKUP(ZEM_PAGE_STEPS)
#undef ZEM_PAGE_STEPS

}  // namespace zem::converter
