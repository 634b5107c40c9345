// The engine with "[mark]" added to its rule table (mark_tag.h): both
// markups handle the tag from its rows alone. The written markup writes the
// rows' texts; the safe markup opens and closes the element, closes it at a
// paragraph's end, before a block and with an outer element's closing tag,
// reopens it after a block, and leaves a closer with nothing to close as text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "converter/conversion_host.h"
#include "converter/tag_rule_chain.h"

namespace {

using zem::converter::ConversionHost;

class StringSink final : public zem::converter::PageSink {
 public:
  bool Take(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  std::string text;
};

// The fragment of an article given as its lines.
std::string Fragment(const std::vector<std::string>& lines, bool safe) {
  StringSink sink;
  ConversionHost host(
      sink, safe ? zem::converter::MarkupKind::Safe : zem::converter::MarkupKind::Written);
  for (const std::string& line : lines) host.ConvertLine(line);
  EXPECT_TRUE(host.Finish(true));
  return sink.text;
}

struct MarkCase {
  const char* Name;
  std::vector<std::string> Lines;
  std::string Written;
  std::string Safe;
};

TEST(AddedTag, IsOneMoreRowPair) {
  EXPECT_EQ(std::size(zem::converter::TagRuleChain), 54U);
}

TEST(AddedTag, BothMarkupsHandleIt) {
  const MarkCase cases[] = {
      {"closed",
       {"[mark]x[/mark]"},
       "<p><mark>x</mark>\r\n</p>\r\n",
       "<p><mark>x</mark>\r\n</p>\r\n"},
      {"in capitals",
       {"[MARK]x[/Mark]"},
       "<p><mark>x</mark>\r\n</p>\r\n",
       "<p><mark>x</mark>\r\n</p>\r\n"},
      {"left open", {"[mark]x"}, "<p><mark>x\r\n</p>\r\n", "<p><mark>x\r\n</mark></p>\r\n"},
      {"stray closer", {"a[/mark]"}, "<p>a</mark>\r\n</p>\r\n", "<p>a[/mark]\r\n</p>\r\n"},
      {"crossed",
       {"[b][mark]x[/b]y[/mark]"},
       "<p><b><mark>x</b>y</mark>\r\n</p>\r\n",
       "<p><b><mark>x</mark></b>y[/mark]\r\n</p>\r\n"},
      {"cut by a paragraph",
       {"[mark]a", "", "b[/mark]"},
       "<p><mark>a\r\n</p>\r\n\r\n<p>\r\nb</mark>\r\n</p>\r\n",
       "<p><mark>a\r\n</mark></p>\r\n\r\n<p>\r\nb[/mark]\r\n</p>\r\n"},
      {"around a block",
       {"[mark]a[quote]q[/quote]b[/mark]"},
       "<p><mark>a<blockquote>\r\nq</blockquote><br />\r\nb</mark>\r\n</p>\r\n",
       "<p><mark>a</mark></p>\r\n<blockquote>\r\nq</blockquote><br />\r\n<p><mark>b</mark>\r\n"
       "</p>\r\n"},
  };
  for (const MarkCase& each : cases) {
    SCOPED_TRACE(each.Name);
    EXPECT_EQ(Fragment(each.Lines, false), each.Written);
    EXPECT_EQ(Fragment(each.Lines, true), each.Safe);
  }
}

}  // namespace
