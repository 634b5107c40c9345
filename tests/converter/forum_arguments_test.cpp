/*
 * Pins down how the arguments of forum size and list tags become markup. Sizes in several
 * notations must end as one of a few CSS size keywords, and list arguments as one of a few opening
 * tags; other text must give an empty result. The tables therefore set accepted values beside near
 * misses.
 */
#include "converter/forum_arguments.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace zem::converter {
namespace {

TEST(ForumArguments, SizesOfEveryFormLandInTheBoundedSet) {
  // A bare number changes its meaning after 7: "7" is the top of the scale, "8" already a
  // percentage and so very small. Steps fall between 70 and 71, and between 9999, still accepted,
  // and 10000, refused.
  const std::vector<std::pair<std::string_view, std::string_view>> sizes = {
      // The 1 to 7 scale.
      {"1", "x-small"},
      {"2", "small"},
      {"3", "medium"},
      {"4", "large"},
      {"5", "x-large"},
      {"6", "xx-large"},
      {"7", "xx-large"},
      // Percentages, with and without "%".
      {"8", "x-small"},
      {"50", "x-small"},
      {"70", "x-small"},
      {"71", "small"},
      {"85", "small"},
      {"100", "medium"},
      {"110", "medium"},
      {"150", "x-large"},
      {"140", "large"},
      {"200", "xx-large"},
      {"9999", "xx-large"},
      {"150%", "x-large"},
      {"5%", "x-small"},
      // Pixels and points.
      {"10px", "x-small"},
      {"16px", "medium"},
      {"20PX", "large"},
      {"72px", "xx-large"},
      {"10pt", "small"},
      {"12pt", "medium"},
      {"18pt", "x-large"},
      // Keywords.
      {"large", "large"},
      {"X-Large", "x-large"},
      {"xx-small", "x-small"},
  };
  for (const auto& [argument, size] : sizes) {
    EXPECT_EQ(ForumFontSize(argument), size) << argument;
  }
  for (const std::string_view refused :
       {"", "0", "0px", "10000", "12em", "1.5", "-1", "large;color:red", "12 px", "x"}) {
    EXPECT_FALSE(ForumFontSize(refused).has_value()) << refused;
  }
}

TEST(ForumArguments, ListKinds) {
  EXPECT_EQ(ForumListOpening(false, ""), "<ul>");
  EXPECT_EQ(ForumListOpening(true, "1"), "<ol>");
  EXPECT_EQ(ForumListOpening(true, "a"), "<ol type=\"a\">");
  EXPECT_EQ(ForumListOpening(true, "A"), "<ol type=\"A\">");
  EXPECT_EQ(ForumListOpening(true, "i"), "<ol type=\"i\">");
  EXPECT_EQ(ForumListOpening(true, "I"), "<ol type=\"I\">");
  EXPECT_EQ(ForumListOpening(true, "Circle"), "<ul style=\"list-style-type: circle\">");
  // The empty argument is refused here, while with false as the first parameter it gives the plain
  // bulleted list. The last entry carries a quotation mark that would end the attribute it was
  // written into.
  for (const std::string_view refused : {"", "2", "b", "ii", "x\" onclick=\"y"}) {
    EXPECT_FALSE(ForumListOpening(true, refused).has_value()) << refused;
  }
  EXPECT_TRUE(IsNumberedListOpening("<ol type=\"a\">"));
  EXPECT_FALSE(IsNumberedListOpening("<ul>"));
}

}  // namespace
}  // namespace zem::converter
