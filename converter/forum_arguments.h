// The arguments of the forum dialect's sizes and lists, each mapped onto a
// bounded set of markup, so that what reaches a style or an attribute is
// one of a few fixed texts and never the article's bytes.
#pragma once

#include <optional>
#include <string_view>

namespace zem::converter {

// A size as the engines write it: 1 to 7 (the old scale of the browsers'
// font sizes), a percentage ("150", "150%"; 8 and above without a unit),
// pixels or points ("12px", "10pt"), or one of the keywords. The answer is
// one of the CSS keywords x-small, small, medium, large, x-large and
// xx-large; none for anything else (the tag stays text).
std::optional<std::string_view> ForumFontSize(std::string_view argument);

// The opening markup of a list: "[list]" bulleted ("<ul>"), "[list=1]"
// numbered ("<ol>"), "[list=a]", "A", "i", "I" with those numerals
// ("<ol type=\"a\">"), and "disc", "circle", "square" as bulleted lists of
// that mark. None for another argument.
std::optional<std::string_view> ForumListOpening(bool hasArgument, std::string_view argument);
// Whether that opening is of a numbered list ("<ol"): its closing is "</ol>".
bool IsNumberedListOpening(std::string_view opening);

}  // namespace zem::converter
