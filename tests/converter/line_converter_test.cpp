/*
 * Checks the paragraph frame and the unescaped bytes of converted lines, comparing whole outputs.
 */
#include "converter/line_converter.h"

#include <gtest/gtest.h>

#include "tests/support/conversion_harness.h"

namespace zem::converter {
namespace {

using testing::Converted;

TEST(LineFrame, ParagraphsFromEmptyLines) {
  EXPECT_EQ(Converted({"a", "", "b"}), "<p>a\r\n</p>\r\n\r\n<p>\r\nb\r\n");
  EXPECT_EQ(Converted({""}), "<p>\r\n");
  EXPECT_EQ(Converted({"x", "", ""}), "<p>x\r\n</p>\r\n\r\n<p>\r\n</p>\r\n\r\n<p>\r\n");
  // Blanks alone are text, not an empty line, so the paragraph stays open.
  EXPECT_EQ(Converted({"a", "  "}), "<p>a\r\n  \r\n");
}

TEST(LineFrame, BytesPassUnescaped) {
  EXPECT_EQ(Converted({"<&>\xff\x80"}), "<p><&>\xff\x80\r\n");
}

}  // namespace
}  // namespace zem::converter
