// Who and what a quotation quotes, read from the forms in which the forum
// engines store it: "[quote=Ann]", "[quote="Ann, post: 361365, member: 1003"]",
// "[quote="Ann;1337"]", "[quote=Ann post_id=3 time=1500000000 user_id=7]",
// "[quote author=Ann link=topic=1.msg2#msg2 date=1500000000]" and
// "[quote name="Ann" pid="3" dateline="1500000000"]"; and the heading a
// quotation is written with ("Ann wrote:", the date, a link to the post).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "converter/forum_tag.h"

namespace zem::converter {

struct QuoteSource {
  std::string_view Author;    // as written; empty when the tag names nobody
  std::string_view PostId;    // digits only, or empty
  std::string_view MemberId;  // digits only, or empty
  // Seconds since 1970-01-01 00:00 UTC, up to the end of the year 9999.
  std::optional<std::int64_t> Time;
};

QuoteSource ReadQuoteSource(const ForumTag& tag);

// The time as "2017-07-14 02:40" (UTC) and as the machine-readable
// "2017-07-14T02:40:00Z".
struct QuoteDate {
  std::string Shown;
  std::string Machine;
};
QuoteDate DateOf(std::int64_t seconds);

// Appends the quotation's heading: "<cite>", the author (escaped) and
// " wrote", the date when known, ":" and "</cite>"; the author is a link to
// the quoted post when the post is known and `postLink` is given (its
// "{POST}" becomes the post's number). Nothing when the tag names nobody.
void AppendQuoteHeading(const QuoteSource& source, std::string_view postLink, std::string& out);

// Appends `text` with "&", "<", ">" and "\"" written as references (text and
// double-quoted attribute values alike).
void AppendEscaped(std::string_view text, std::string& out);

}  // namespace zem::converter
