// A tag added to the rule table in a test build, as a new tag is added: its
// element (the enumerator and the element's row) and the rows of its opening
// and closing tag, and nothing else. Forced into every engine source of the
// build by the compiler (-include).
#pragma once

#define ZEM_EXTRA_ELEMENT_KINDS Mark,
#define ZEM_EXTRA_ELEMENT_ROWS {Element::Mark, 1, kHoldsPhrasing},
#define ZEM_EXTRA_TAG_ROWS                                             \
  {"[mark]", Opens(Element::Mark), TagEffect::None, Inline("<mark>")}, \
      {"[/mark]", Closes(Element::Mark), TagEffect::None, Inline("</mark>")},
