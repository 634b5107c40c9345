/*
 * Turns a quotation tag into HTML heading text in two steps. ReadQuoteSource collects the author,
 * post, member and time, taking the tag's argument first and its attributes after;
 * AppendQuoteHeading then writes them out, with DateOf for the time and AppendEscaped for text
 * from the article. A number that fails the digit check becomes an empty view or no time, so a
 * malformed tag loses a detail and is never refused. The collected fields are views, so the text
 * behind the tag must outlive the QuoteSource.
 */
#include "converter/quote_source.h"

#include <array>

#include "converter/rule_start_search.h"

namespace zem::converter {

namespace {

// Longer runs of digits are no post or member number and no time: the
// bound keeps every number within 64 bits.
constexpr std::size_t kMostDigits = 18;

bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > kMostDigits) return false;
  for (const char byte : text) {
    if (byte < '0' || byte > '9') return false;
  }
  return true;
}

std::string_view Digits(std::string_view text) {
  return AllDigits(text) ? text : std::string_view{};
}

// The last year a date is shown for: four digits.
constexpr std::int64_t kLastSecond = 253402300799;  // 9999-12-31 23:59:59

// No sign passes the digit check, so a time is never negative; DateOf depends on that.
std::optional<std::int64_t> TimeOf(std::string_view text) {
  if (!AllDigits(text)) return std::nullopt;
  std::int64_t seconds = 0;
  for (const char byte : text) seconds = seconds * 10 + (byte - '0');
  if (seconds > kLastSecond) return std::nullopt;
  return seconds;
}

// "topic=1.msg2#msg2": the number after the last "msg".
std::string_view PostOfLink(std::string_view link) {
  // The last "msg" counts because a link can name a topic position first and the post after it. In
  // "topic=1.msg2#msg2" it is found at 13, and the digits run from 16 to 17. With no digit after
  // it the result is empty.
  const std::size_t at = link.rfind("msg");
  if (at == std::string_view::npos) return {};
  std::size_t end = at + 3;
  while (end < link.size() && link[end] >= '0' && link[end] <= '9') ++end;
  return Digits(link.substr(at + 3, end - at - 3));
}

// "Ann, post: 361365, member: 1003": the name, then ", key: number" parts.
// False when the text is not of this form (a name that holds a comma).
bool ReadPostAndMember(std::string_view text, QuoteSource& source) {
  // The name ends at whichever key comes first, so the two keys may stand in either order.
  std::size_t at = text.find(", post: ");
  const std::size_t member = text.find(", member: ");
  if (at == std::string_view::npos || (member != std::string_view::npos && member < at))
    at = member;
  if (at == std::string_view::npos) return false;
  // Filled apart from the caller's source, which stays untouched on failure: ReadQuoteSource then
  // takes the whole argument as the name.
  QuoteSource read;
  read.Author = text.substr(0, at);
  std::string_view rest = text.substr(at);
  while (!rest.empty()) {
    if (!rest.starts_with(", ")) return false;
    rest.remove_prefix(2);
    const std::size_t colon = rest.find(": ");
    if (colon == std::string_view::npos) return false;
    const std::string_view key = rest.substr(0, colon);
    rest.remove_prefix(colon + 2);
    const std::size_t end = rest.find(',');
    const std::string_view value = Digits(rest.substr(0, end));
    // The comma stays in the rest, since the next turn expects ", " at its start. After "post" and
    // "361365" are read, ", member: 1003" remains.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    if (value.empty()) return false;
    if (key == "post") {
      read.PostId = value;
    } else if (key == "member") {
      read.MemberId = value;
    } else {
      return false;
    }
  }
  source = read;
  return true;
}

// The attribute names of each field, as the engines spell them.
constexpr std::array kAuthorNames{std::string_view("author"), std::string_view("name"),
                                  std::string_view("user")};
constexpr std::array kPostNames{std::string_view("post_id"), std::string_view("pid"),
                                std::string_view("post"), std::string_view("postid")};
constexpr std::array kTimeNames{std::string_view("time"), std::string_view("dateline"),
                                std::string_view("date"), std::string_view("timestamp")};
constexpr std::array kMemberNames{std::string_view("user_id"), std::string_view("uid"),
                                  std::string_view("member"), std::string_view("userid")};

// The order of the names is their precedence: the first one present wins, even if its value later
// proves not to be a number.
template <std::size_t kCount>
std::optional<std::string_view> FirstOf(const ForumTag& tag,
                                        const std::array<std::string_view, kCount>& names) {
  for (const std::string_view name : names) {
    if (const auto value = tag.Attribute(name)) return value;
  }
  return std::nullopt;
}

// Takes only values from zero up. Digits are collected lowest first and appended in reverse, with
// zeros up to the width: 7 at width 2 gives "07". The buffer has room for the 19 digits of the
// largest 64-bit value.
void AppendDigits(std::int64_t value, int width, std::string& out) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || count < width);
  while (count > 0) out += digits[--count];
}

}  // namespace

QuoteSource ReadQuoteSource(const ForumTag& tag) {
  QuoteSource source;
  if (tag.HasArgument && !ReadPostAndMember(tag.Argument, source)) {
    source.Author = tag.Argument;
    // The last semicolon is used, so a name may hold others. "Ann;1337" gives "Ann" and "1337",
    // while "Ann;" or "Ann;x" stays a name as a whole.
    const std::size_t semicolon = tag.Argument.rfind(';');
    if (semicolon != std::string_view::npos && AllDigits(tag.Argument.substr(semicolon + 1))) {
      source.Author = tag.Argument.substr(0, semicolon);
      source.PostId = tag.Argument.substr(semicolon + 1);
    }
  }
  if (source.Author.empty()) source.Author = FirstOf(tag, kAuthorNames).value_or("");
  // An attribute replaces the number read from the argument. If its value is not digits the post
  // becomes empty, and the link is tried next.
  if (const auto post = FirstOf(tag, kPostNames)) source.PostId = Digits(*post);
  if (source.PostId.empty()) {
    if (const auto link = tag.Attribute("link")) source.PostId = PostOfLink(*link);
  }
  if (const auto member = FirstOf(tag, kMemberNames)) source.MemberId = Digits(*member);
  if (const auto time = FirstOf(tag, kTimeNames)) source.Time = TimeOf(*time);
  return source;
}

// Needs seconds from zero up, because the divisions round toward zero. For 1500000000 the day
// count is 17361 + 719468 = 736829, which is era 5, day 6344 of it, year 17 and day 135 from
// March: 2017-07-14. The remaining 9600 seconds are 02:40:00.
QuoteDate DateOf(std::int64_t seconds) {
  // Days to the civil date, in eras of 400 years (146097 days) counted from
  // 0000-03-01, so that the leap day is the last day of its year.
  const std::int64_t days = seconds / 86400 + 719468;
  const std::int64_t era = days / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days passed so far, so that every year counts as 365 days. The last term
  // matters only on the era's final day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where
  // 146000 would give 400.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months from March on take 153 days, which lets a linear formula replace a table of month
  // lengths. Day 135 gives 677 / 153 = 4, July.
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  // January and February end a year that began in March, so they belong to the next civil year.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const std::int64_t secondOfDay = seconds % 86400;

  QuoteDate date;
  std::string& day10 = date.Shown;
  AppendDigits(year, 4, day10);
  day10 += '-';
  AppendDigits(month, 2, day10);
  day10 += '-';
  AppendDigits(day, 2, day10);
  std::string clock;
  AppendDigits(secondOfDay / 3600, 2, clock);
  clock += ':';
  AppendDigits(secondOfDay / 60 % 60, 2, clock);
  // day10 refers to date.Shown, so this copy must be made while it still holds the date alone,
  // before the clock is appended below.
  date.Machine = day10 + 'T' + clock + ':';
  AppendDigits(secondOfDay % 60, 2, date.Machine);
  date.Machine += 'Z';
  date.Shown += ' ';
  date.Shown += clock;
  return date;
}

void AppendEscaped(std::string_view text, std::string& out) {
  // Most values need no reference at all: the block search finds the next
  // byte that does, and the run before it is appended in one piece.
  std::size_t run = 0;
  for (std::size_t at = FindMemberOf<kTextEscapeBytes>(text, 0, text.size()); at < text.size();
       at = FindMemberOf<kTextEscapeBytes>(text, run, text.size())) {
    out.append(text.substr(run, at - run));
    switch (text[at]) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      // Takes whatever else the search stops at, so a byte added to kTextEscapeBytes needs a case
      // of its own above.
      default:
        out.append("&quot;");
        break;
    }
    run = at + 1;
  }
  out.append(text.substr(run));
}

void AppendQuoteHeading(const QuoteSource& source, std::string_view postLink, std::string& out) {
  if (source.Author.empty()) return;
  out += "<cite>";
  // Decided once, so that the opening and the closing of the link are written together or not at
  // all.
  const bool linked = !source.PostId.empty() && !postLink.empty();
  if (linked) {
    out += "<a href=\"";
    // The address is completed first and escaped as a whole, so an "&" in postLink comes out as
    // "&amp;" inside the attribute. Each "{POST}" is replaced, not just the first.
    std::string link;
    for (std::size_t at = 0; at < postLink.size();) {
      if (postLink.substr(at).starts_with("{POST}")) {
        link += source.PostId;
        at += 6;
      } else {
        link += postLink[at++];
      }
    }
    AppendEscaped(link, out);
    out += "\">";
  }
  AppendEscaped(source.Author, out);
  out += " wrote";
  if (linked) out += "</a>";
  if (source.Time) {
    const QuoteDate date = DateOf(*source.Time);
    out += " on <time datetime=\"" + date.Machine + "\">" + date.Shown + " UTC</time>";
  }
  out += ":</cite>";
}

}  // namespace zem::converter
