#include "converter/forum_arguments.h"

#include <array>
#include <cstddef>

#include "converter/ascii.h"
#include "converter/forum_tag.h"

namespace zem::converter {

namespace {

constexpr std::array<std::string_view, 6> kSizes{"x-small", "small",   "medium",
                                                 "large",   "x-large", "xx-large"};

// The upper bound of each size but the last, in each unit: a value up to
// the first bound is x-small, and so on; above the last, xx-large.
constexpr std::array<int, 5> kPercentBounds{70, 90, 110, 140, 180};
constexpr std::array<int, 5> kPixelBounds{11, 14, 17, 20, 26};

std::string_view SizeWithin(int value, const std::array<int, 5>& bounds) {
  for (std::size_t index = 0; index < bounds.size(); ++index) {
    if (value <= bounds[index]) return kSizes[index];
  }
  return kSizes.back();
}

}  // namespace

std::optional<std::string_view> ForumFontSize(std::string_view argument) {
  // Most sizes are numbers: the names are compared only with a word.
  if (!argument.empty() && IsLetter(argument[0])) {
    for (const std::string_view size : kSizes) {
      if (SameLetters(argument, size)) return size;
    }
    if (SameLetters(argument, "xx-small")) return kSizes.front();
    return std::nullopt;
  }
  // A number of at most four digits, then its unit.
  int value = 0;
  std::size_t digits = 0;
  while (digits < argument.size() && digits < 5 && argument[digits] >= '0' &&
         argument[digits] <= '9') {
    value = value * 10 + (argument[digits++] - '0');
  }
  if (digits == 0 || digits > 4 || value == 0) return std::nullopt;
  const std::string_view unit = argument.substr(digits);
  if (unit.empty() && value <= 7) {
    // The scale's 3 is the normal size; 7 is as large as 6 here.
    return kSizes[static_cast<std::size_t>(value < 6 ? value - 1 : 5)];
  }
  if (unit.empty() || unit == "%") return SizeWithin(value, kPercentBounds);
  if (SameLetters(unit, "px")) return SizeWithin(value, kPixelBounds);
  if (SameLetters(unit, "pt")) return SizeWithin(value * 4 / 3, kPixelBounds);
  return std::nullopt;
}

std::optional<std::string_view> ForumListOpening(bool hasArgument, std::string_view argument) {
  if (!hasArgument) return "<ul>";
  if (argument == "1") return "<ol>";
  if (argument == "a") return "<ol type=\"a\">";
  if (argument == "A") return "<ol type=\"A\">";
  if (argument == "i") return "<ol type=\"i\">";
  if (argument == "I") return "<ol type=\"I\">";
  if (SameLetters(argument, "disc")) return "<ul style=\"list-style-type: disc\">";
  if (SameLetters(argument, "circle")) return "<ul style=\"list-style-type: circle\">";
  if (SameLetters(argument, "square")) return "<ul style=\"list-style-type: square\">";
  return std::nullopt;
}

bool IsNumberedListOpening(std::string_view opening) {
  return opening.starts_with("<ol");
}

}  // namespace zem::converter
