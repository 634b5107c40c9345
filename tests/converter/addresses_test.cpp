#include "converter/addresses.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zem::converter {
namespace {

// Which links get the operator's attributes for other sites: the scheme read
// as a browser reads it (blanks and controls before it, tabs and line breaks
// inside passed over, any letter case), two slashes for another host.
TEST(LeavesTheSite, ReadsTheSchemeAsABrowserDoes) {
  const struct {
    std::string_view Address;
    bool Leaves;
  } cases[] = {
      {"http://e.invalid/", true},
      {"HTTPS://e.invalid/", true},
      {"ftp:x", true},
      {"a+b-c.d9:x", true},
      {"x:", true},
      {" \x01\x1f https://e.invalid/", true},
      {"ht\ttp\n\r://e.invalid/", true},
      {"//e.invalid/", true},
      {"\\\\e.invalid/", true},
      {"/\t\n/e.invalid/", true},
      {"/\\e.invalid/", true},
      {"mailtox:a@b.invalid", true},
      {"mailt:a@b.invalid", true},
      {"mailtomailto:a", true},
      {"mailto:a@b.invalid", false},
      {"MailTo:a@b.invalid", false},
      {" ma\til\nto:a@b.invalid", false},
      {"", false},
      {"   ", false},
      {"/thread/1", false},
      {"/\t\n", false},
      {"/ /e.invalid/", false},
      {"thread/1", false},
      {"www.e.invalid/a:b", false},
      {"9p://x", false},
      {"+x://x", false},
      {"ht tp://e.invalid/", false},
      {"http", false},
      {"?a:b", false},
      {"#x:y", false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(LeavesTheSite(row.Address), row.Leaves) << '"' << row.Address << '"';
  }
}

}  // namespace
}  // namespace zem::converter
