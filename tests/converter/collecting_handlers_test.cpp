/*
 * Table-driven checks of the tags that collect raw text: quotes, links, mail links, images and
 * style spans. Each row gives article lines and the exact page expected, and ExpectConvertsAll
 * from scan_cases.h runs them. Rows that name frames state the open blocks, so a quote left open
 * must end in kQuoted and a closed one in kBase. Rows with ":)" outside a collected text also pass
 * true as their last field and expect kSmiley there. Expected pages end in "\r\n" because the line
 * end is written too.
 */
#include "converter/collecting_handlers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/converter/scan_cases.h"

namespace zem::converter {
namespace {

using namespace std::string_literals;
using B = BlockKind;

// The frame with nothing opened. A row that closes what it opened has to come back to exactly this
// value.
const Frame kBase{};
// Base at the bottom with Quote above it, the state after a quote tag without its closer.
// Alignment and list stay None, so a quote must touch neither.
const Frame kQuoted{AlignState::None, ListKind::None, {B::Base, B::Quote}};
// Stands for ":)" in scanned text only. The same two characters inside a collected address stay as
// written.
const std::string kSmiley = "<img src=\"emoticons/smiley.gif\" rel=\":)\" />";

// Opening markup of a quotation up to its line break. Rows add the body and the final "\r\n"
// themselves, so "[quote=]" expects Quotation("") plus "\r\n".
std::string Quotation(const std::string& name) {
  return "<br /><b>" + name + " said:</b><br />\r\n<blockquote>\r\n";
}

// Each collecting tag with its terminator, without one (and the terminator
// on the next line, where no collection is open), and with an empty argument.
TEST(CollectingHandlers, QuoteWithName) {
  // clang-format off
  ExpectConvertsAll({
      {{"[Quote=\"Writer\"]x"}, Quotation("Writer") + "x\r\n", kBase, kQuoted},
      {{"[quote=Writer", "]x"}, Quotation("Writer") + "\r\n]x\r\n", kBase, kQuoted},
      {{"[QUOTE=]"}, Quotation("") + "\r\n", kBase, kQuoted},
      {{"a[quote="}, "a" + Quotation("") + "\r\n", kBase, kQuoted},
      {{"[quote=a]b[/quote]"}, Quotation("a") + "b</blockquote><br />\r\n\r\n", kBase, kBase},
      // Quotes are trimmed at the start; quotes and NUL bytes at the end.
      {{"[quote=\"\"a\"b\"]"}, Quotation("a\"b") + "\r\n"},
      {{"[quote=\"\"\"]"}, Quotation("") + "\r\n"},
      {{"[quote=\"Ann\"\0\"\0]"s}, Quotation("Ann") + "\r\n"},
      {{"[quote=Ann\0 \0]"s}, Quotation("Ann\0 "s) + "\r\n"},
      {{"[quote=\0\"A]"s}, Quotation("\0\"A"s) + "\r\n"},
      // The argument stays raw; what follows its "]" is scanned again.
      {{"[quote=a[b]:)]"}, Quotation("a[b") + kSmiley + "]\r\n", kBase, kQuoted, true},
  });
  // clang-format on
}

// The body is taken raw up to its own closer or the end of the line, so "[url]x[/ur" makes "x[/ur"
// the address. A closer on the next line finds no collection open: "[/url]" still writes a closing
// anchor, while "[/email]" and "[/img]" stay text.
TEST(CollectingHandlers, LinksAndImages) {
  // clang-format off
  ExpectConvertsAll({
      {{"[URL]page.html[/Url]"}, "<a href=\"page.html\">page.html</a>;\r\n\r\n"},
      {{"[url]page.html", "[/url]"}, "<a href=\"page.html\">page.html</a>;\r\n\r\n</a>\r\n\r\n"},
      {{"[url][/URL]x"}, "<a href=\"\"></a>;\r\nx\r\n"},
      {{"x[url]"}, "x<a href=\"\"></a>;\r\n\r\n"},
      {{"[url]a[/url]b[/url]"}, "<a href=\"a\">a</a>;\r\nb</a>\r\n\r\n"},
      {{"[url]a]b[/url]"}, "<a href=\"a]b\">a]b</a>;\r\n\r\n"},
      {{"[url]a\"b[/url]"}, "<a href=\"a\"b\">a\"b</a>;\r\n\r\n"},
      {{"[url]x[/ur"}, "<a href=\"x[/ur\">x[/ur</a>;\r\n\r\n"},
      {{"[url]a[b]c:)[/url]"}, "<a href=\"a[b]c:)\">a[b]c:)</a>;\r\n\r\n", kBase, kBase, true},
      {{"[url][quote=a][code][/url]"}, "<a href=\"[quote=a][code]\">[quote=a][code]</a>;\r\n\r\n",
       kBase, kBase},

      {{"[Email]x[/EMAIL]"}, "<a href=\"mailto:x\">x</a>;\r\n\r\n"},
      {{"[email]x", "[/email]"}, "<a href=\"mailto:x\">x</a>;\r\n\r\n[/email]\r\n"},
      {{"[email][/email]"}, "<a href=\"mailto:\"></a>;\r\n\r\n"},
      {{"[email]a[/url]b[/email]"}, "<a href=\"mailto:a[/url]b\">a[/url]b</a>;\r\n\r\n"},

      {{"[IMG]pic.png[/Img]after"}, "<img src=\"pic.png\" /><br />after\r\n"},
      {{"[img]a", "[/img]"}, "<img src=\"a\" /><br />\r\n[/img]\r\n"},
      {{"x[img]"}, "x<img src=\"\" /><br />\r\n"},
      {{"[img][/img]"}, "<img src=\"\" /><br />\r\n"},
      {{"[img]a.png[/img][img]b.png[/img]"},
       "<img src=\"a.png\" /><br /><img src=\"b.png\" /><br />\r\n"},
  });
  // clang-format on
}

// The text between the "]" and the closer goes through the ordinary scan.
TEST(CollectingHandlers, LinkTextsAndStyleSpans) {
  // clang-format off
  ExpectConvertsAll({
      {{"[URL=page.html]Text[/url]"}, "<a href=\"page.html\">Text</a>\r\n\r\n"},
      {{"[url=a", "]b"}, "<a href=\"a\">\r\n]b\r\n"},
      {{"[url=]t"}, "<a href=\"\">t\r\n"},
      {{"[url=a]b]"}, "<a href=\"a\">b]\r\n"},
      {{"[url=a:)[b]c]:)"}, "<a href=\"a:)[b\">c]" + kSmiley + "\r\n", kBase, kBase, true},

      {{"[Size=12pt]big[/size]"}, "<font style=\"font-size:  12pt;\">big</font>\r\n\r\n"},
      {{"[size=1", "]x"}, "<font style=\"font-size:  1;\">\r\n]x\r\n"},
      {{"[size=]"}, "<font style=\"font-size:  ;\">\r\n"},

      {{"[FONT=Arial]a[b]"}, "<font style=\"font-family:  Arial;\">a<b>\r\n"},
      {{"[font=Arial", "]"}, "<font style=\"font-family:  Arial;\">\r\n]\r\n"},
      {{"[font="}, "<font style=\"font-family:  ;\">\r\n"},

      {{"[cOLOR=red]r[/color]"}, "<font style=\"color:  red;\">r</font>\r\n\r\n"},
      {{"[color=#f00", "]"}, "<font style=\"color:  #f00;\">\r\n]\r\n"},
      {{"[color=]x"}, "<font style=\"color:  ;\">x\r\n"},
  });
  // clang-format on
}

}  // namespace
}  // namespace zem::converter
