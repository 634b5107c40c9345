// The decoding of an article stored HTML-escaped, a line at a time: the
// entities the engines write are decoded once, everything else stays.
#include "services/escaped_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zem::services {
namespace {

using namespace std::string_literals;

TEST(EscapedLines, DecodesTheEnginesEntitiesOnceAndNothingElse) {
  const struct {
    const char* What;
    std::string Stored;
    std::string Decoded;
  } rows[] = {
      {"no entity", "plain [b]text[/b]", "plain [b]text[/b]"},
      {"an empty line", "", ""},
      {"each entity", "&lt;&gt;&quot;&amp;&#39;&#039;", "<>\"&''"},
      {"inside text", "a &lt;b&gt; c", "a <b> c"},
      {"once: an escaped entity becomes that entity's text", "&amp;lt; &amp;amp; &amp;#39;",
       "&lt; &amp; &#39;"},
      {"once: twice escaped stays escaped once", "&amp;amp;lt;", "&amp;lt;"},
      {"an entity without its ';' stays", "&lt &amp &quot", "&lt &amp &quot"},
      {"an entity cut short at the line's end stays", "x &l", "x &l"},
      {"a lone '&' and one before an entity", "& &&lt; &;", "& &< &;"},
      {"upper case is not what is stored", "&LT; &Amp;", "&LT; &Amp;"},
      {"other entities stay", "&apos; &#x27; &nbsp; &#60; &eacute;",
       "&apos; &#x27; &nbsp; &#60; &eacute;"},
      {"leading zeros other than &#039; stay", "&#0039; &#39", "&#0039; &#39"},
      {"NUL and CR are bytes of the line", "\0&lt;\r&gt;\0"s, "\0<\r>\0"s},
      {"a tag's value", "[url=&quot;http://a.example/?a=1&amp;b=2&quot;]",
       "[url=\"http://a.example/?a=1&b=2\"]"},
  };
  EscapedLines lines;
  for (const auto& row : rows) {
    EXPECT_EQ(lines.Decoded(row.Stored), row.Decoded) << row.What;
  }
}

TEST(EscapedLines, ALineWithoutAnAmpersandIsNotCopied) {
  EscapedLines lines;
  const std::string line = "no entity here";
  EXPECT_EQ(lines.Decoded(line).data(), line.data());
  // A decoded line does not leave its bytes in the next one.
  EXPECT_EQ(lines.Decoded("a long line &lt;&lt;&lt;&lt;&lt;"), "a long line <<<<<");
  EXPECT_EQ(lines.Decoded("&gt;"), ">");
}

}  // namespace
}  // namespace zem::services
