/*
 * Tests custom tag definitions in three stages: loading a definition text, reading an article's
 * argument and rendering the markup. LoadCustomTags turns lines of pattern, tab and replacement
 * into CustomTag values, or refuses the text with a line and a reason. Render then passes one tag
 * through ReadCustomArgument and RenderCustomTag in the order they need, since the values filled
 * by the first are the input of the second. Refusals at loading concern what a definition could
 * ever write, while refusals at rendering concern the values of one article. TokenValueIsValid is
 * also tested alone, on values at the edge of each type.
 */
#include "converter/custom_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zem::converter {
namespace {

// One definition, one tag of it as an article writes it (the argument after
// the name, and the body when it is collected), and the markup written: the
// opening part, "|", the closing part; "(text)" when the tag stays text.
struct RenderCase {
  // Must hold exactly one definition, because the test asserts that one tag loads.
  std::string Definition;
  // Everything between the tag name and "]", with its "=" or leading blank: "=120,80" for a box, "
  // NAME=Ann Lee DATE=1500000000" for named arguments.
  std::string Argument;
  // Used only when the tag collects its body. It stays empty for flowing bodies, whose place shows
  // as the "|" in Expected.
  std::string Body;
  // "(no match)" is a further outcome: the argument lacks the literals of the pattern, so no
  // values were read at all.
  std::string Expected;
};

// Takes a tag through the two steps of rendering and folds each outcome into one string, so a row
// can compare them all. For the box tag, "=120,80" gives both numbers and renders; "=120" lacks
// the comma and gives "(no match)"; "=120,8e1" splits well, but "8e1" is no number and gives
// "(text)".
std::string Render(const CustomTag& tag, std::string_view argument, std::string_view body) {
  // The values are views, not copies, so the argument and body given by the caller must live until
  // rendering is done.
  std::vector<std::string_view> values;
  // Has to come first: the vector starts empty, and the assignment by index on the next line
  // relies on the slots made here.
  if (!ReadCustomArgument(tag, argument, values)) return "(no match)";
  // A collected body is a token value like those of the argument and is put in its own slot, so it
  // gets the same checks. A flowing body has no value here, because it is converted separately
  // between the two parts.
  if (tag.Body == BodyKind::Collected) values[tag.BodyToken] = body;
  RenderedTag rendered;
  // False means that a value failed its check, or that an address put together from good values
  // did. An article then shows the tag as plain text.
  if (!RenderCustomTag(tag, values, rendered)) return "(text)";
  return rendered.Opening + "|" + rendered.Closing;
}

// Loads each definition and renders one use of it. Two layers of checks show in the rows. A token
// value is checked by its type, so "=a b" fails as an identifier. An address attribute is then
// checked again as a whole: "vbscript" is a good identifier, but the replacement adds ":x" and the
// result is refused, while "http" with the same ending passes. Escaping depends on the place: the
// reference in "=&eacute;'" is kept in text, but its ampersand is escaped in an attribute.
TEST(CustomTags, DefinitionsLoadAndRender) {
  // clang-format off
  const std::vector<RenderCase> cases = {
      // A flowing body: the replacement split around it.
      {"[b]{TEXT}[/b]\t<strong>{TEXT}</strong>", "", "", "<strong>|</strong>"},
      {"[spoiler={TEXT1}]{TEXT2}[/spoiler]\t<details><summary>{TEXT1}</summary>{TEXT2}</details>",
       "=Plot <twist> & \"more\"", "",
       "<details><summary>Plot &lt;twist&gt; &amp; &quot;more&quot;</summary>|</details>"},
      // A character reference of the article's stays one in text, not in an attribute.
      {"[note={TEXT1}]{TEXT2}[/note]\t<span title=\"{TEXT1}\">{TEXT1}: {TEXT2}</span>",
       "=&eacute;'", "", "<span title=\"&amp;eacute;&#39;\">&eacute;': |</span>"},
      // Tokens of the argument may stand after the body too.
      {"[sig={SIMPLETEXT}]{TEXT}[/sig]\t<div>{TEXT}<small>{SIMPLETEXT}</small></div>",
       "=Ann B.", "", "<div>|<small>Ann B.</small></div>"},
      // No closer.
      {"[hr]\t<hr>", "", "", "<hr>|"},
      {"[br]\t<br />", "", "", "<br />|"},
      // A collected body, checked and written twice.
      {"[url]{URL}[/url]\t<a href=\"{URL}\">{URL}</a>", "", "https://example.org/?a=1&b=\"2\"",
       "<a href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\">https://example.org/?a=1&amp;b=&quot;2&quot;</a>|"},
      {"[url]{URL}[/url]\t<a href=\"{URL}\">{URL}</a>", "", "javascript:alert(1)", "(text)"},
      {"[url]{URL}[/url]\t<a href=\"{URL}\">{URL}</a>", "", "//evil.example/", "(text)"},
      {"[url]{URL}[/url]\t<a href=\"{URL}\">{URL}</a>", "", "", "(text)"},
      // A data attribute is an address attribute (checked whole), still usable.
      {"[obj]{URL}[/obj]\t<a data=\"{URL}\">x</a>", "", "https://example.org/a",
       "<a data=\"https://example.org/a\">x</a>|"},
      {"[url={URL}]{TEXT}[/url]\t<a href=\"{URL}\" rel=\"nofollow\">{TEXT}</a>", "=ftp://x/y", "",
       "<a href=\"ftp://x/y\" rel=\"nofollow\">|</a>"},
      {"[url={URL}]{TEXT}[/url]\t<a href=\"{URL}\">{TEXT}</a>", "=JaVaScRiPt:x", "", "(text)"},
      {"[url={URL}]{TEXT}[/url]\t<a href=\"{URL}\">{TEXT}</a>", "=a b", "", "(text)"},
      // An address attribute is checked whole: a local address and a colon
      // after it would make a scheme.
      {"[page={LOCAL_URL}]{TEXT}[/page]\t<a href=\"{LOCAL_URL}\">{TEXT}</a>", "=/wiki/Main", "",
       "<a href=\"/wiki/Main\">|</a>"},
      {"[page={LOCAL_URL}]{TEXT}[/page]\t<a href=\"{LOCAL_URL}\">{TEXT}</a>", "=https://x/", "",
       "(text)"},
      {"[page={LOCAL_URL}]{TEXT}[/page]\t<a href=\"{LOCAL_URL}\">{TEXT}</a>", "=//x/", "", "(text)"},
      {"[go={LOCAL_URL}]\t<a href=\"{LOCAL_URL}:alert(1)\">go</a>", "=javascript", "", "(text)"},
      {"[go={IDENTIFIER}]\t<a href=\"{IDENTIFIER}:x\">go</a>", "=http", "", "<a href=\"http:x\">go</a>|"},
      {"[go={IDENTIFIER}]\t<a href=\"{IDENTIFIER}:x\">go</a>", "=vbscript", "", "(text)"},
      // A text token in an address, after a literal scheme.
      {"[search={TEXT}]\t<a href=\"https://example.org/?q={TEXT}\">{TEXT}</a>", "=a&b <c>", "",
       "<a href=\"https://example.org/?q=a&amp;b &lt;c&gt;\">a&amp;b &lt;c&gt;</a>|"},
      {"[youtube]{IDENTIFIER}[/youtube]\t<a href=\"https://www.youtube.com/watch?v={IDENTIFIER}\">video</a>",
       "", "dQw4w9WgXcQ", "<a href=\"https://www.youtube.com/watch?v=dQw4w9WgXcQ\">video</a>|"},
      {"[youtube]{IDENTIFIER}[/youtube]\t<a href=\"https://www.youtube.com/watch?v={IDENTIFIER}\">video</a>",
       "", "x\"><script>", "(text)"},
      {"[email]{EMAIL}[/email]\t<a href=\"mailto:{EMAIL}\">{EMAIL}</a>", "", "ann.b+x@mail.example.org",
       "<a href=\"mailto:ann.b+x@mail.example.org\">ann.b+x@mail.example.org</a>|"},
      {"[email]{EMAIL}[/email]\t<a href=\"mailto:{EMAIL}\">{EMAIL}</a>", "", "ann@", "(text)"},
      {"[email]{EMAIL}[/email]\t<a href=\"mailto:{EMAIL}\">{EMAIL}</a>", "", "a@b..c", "(text)"},
      {"[email]{EMAIL}[/email]\t<a href=\"mailto:{EMAIL}\">{EMAIL}</a>", "", "a b@c", "(text)"},
      // Style values from checked tokens only.
      {"[color={COLOR}]{TEXT}[/color]\t<span style=\"color: {COLOR}\">{TEXT}</span>", "=#ff8000", "",
       "<span style=\"color: #ff8000\">|</span>"},
      {"[color={COLOR}]{TEXT}[/color]\t<span style=\"color: {COLOR}\">{TEXT}</span>", "=red;x:y", "",
       "(text)"},
      {"[color={COLOR}]{TEXT}[/color]\t<span style=\"color: {COLOR}\">{TEXT}</span>", "=#12345", "",
       "(text)"},
      {"[box={NUMBER1},{NUMBER2}]{TEXT}[/box]\t<div style=\"width: {NUMBER1}px; height: {NUMBER2}px\">{TEXT}</div>",
       "=120,80", "", "<div style=\"width: 120px; height: 80px\">|</div>"},
      {"[box={NUMBER1},{NUMBER2}]{TEXT}[/box]\t<div style=\"width: {NUMBER1}px; height: {NUMBER2}px\">{TEXT}</div>",
       "=120,8e1", "", "(text)"},
      {"[box={NUMBER1},{NUMBER2}]{TEXT}[/box]\t<div style=\"width: {NUMBER1}px; height: {NUMBER2}px\">{TEXT}</div>",
       "=120", "", "(no match)"},
      {"[cls={IDENTIFIER}]{TEXT}[/cls]\t<span class=\"tag-{IDENTIFIER}\">{TEXT}</span>", "=big_one-2", "",
       "<span class=\"tag-big_one-2\">|</span>"},
      {"[cls={IDENTIFIER}]{TEXT}[/cls]\t<span class=\"tag-{IDENTIFIER}\">{TEXT}</span>", "=a b", "",
       "(text)"},
      {"[who={SIMPLETEXT}]\t<em>{SIMPLETEXT}</em>", "=Zoë, Ann-Marie", "", "<em>Zoë, Ann-Marie</em>|"},
      {"[who={SIMPLETEXT}]\t<em>{SIMPLETEXT}</em>", "=a<b", "", "(text)"},
      {"[who={SIMPLETEXT}]\t<em>{SIMPLETEXT}</em>", "=", "", "(text)"},
      // Named arguments; literals in any letter case, each token up to the next literal.
      {"[quote name={SIMPLETEXT} date={NUMBER}]{TEXT}[/quote]\t<blockquote><p>{SIMPLETEXT}, {NUMBER}</p>{TEXT}</blockquote>",
       " NAME=Ann Lee DATE=1500000000", "", "<blockquote><p>Ann Lee, 1500000000</p>|</blockquote>"},
      {"[quote name={SIMPLETEXT} date={NUMBER}]{TEXT}[/quote]\t<blockquote>{TEXT}</blockquote>",
       " name=Ann", "", "(no match)"},
      // Single quotes, and bytes of a value that are no clean text.
      {"[t={TEXT1}]{TEXT2}[/t]\t<abbr title='{TEXT1}'>{TEXT2}</abbr>", "=it's \x01\xff", "",
       "<abbr title='it&#39;s \xEF\xBF\xBD\xEF\xBF\xBD'>|</abbr>"},
      // Literal references the replacement writes in an attribute.
      {"[w]\t<a href=\"https://x.example/?a=1&amp;b=2\">w</a>", "", "",
       "<a href=\"https://x.example/?a=1&amp;b=2\">w</a>|"},
      // Lists, tables and nested elements, closed in the closing part.
      {"[steps]{TEXT}[/steps]\t<ol class=\"steps\"><li>{TEXT}</li></ol>", "", "",
       "<ol class=\"steps\"><li>|</li></ol>"},
      {"[cell]{TEXT}[/cell]\t<table><tbody><tr><td>{TEXT}</td></tr></tbody></table>", "", "",
       "<table><tbody><tr><td>|</td></tr></tbody></table>"},
      {"[fig={TEXT1}]{TEXT2}[/fig]\t<figure>{TEXT2}<figcaption>{TEXT1}</figcaption></figure>", "=One", "",
       "<figure>|<figcaption>One</figcaption></figure>"},
      {"[img]{URL}[/img]\t<img src=\"{URL}\" alt=\"\">", "", "https://x.example/a.png",
       "<img src=\"https://x.example/a.png\" alt=\"\">|"},
      {"[open]{TEXT}[/open]\t<details open><summary>More</summary>{TEXT}</details>", "", "",
       "<details open><summary>More</summary>|</details>"},
  };
  // clang-format on
  for (const RenderCase& each : cases) {
    // All rows share the same assertions, so a failure names its row by definition, argument and
    // body.
    SCOPED_TRACE(each.Definition + " / " + each.Argument + " / " + each.Body);
    std::vector<CustomTag> tags;
    DialectError error;
    // ASSERT rather than EXPECT, since tags[0] is used below. A definition that fails to load ends
    // the whole test and leaves the later rows unrun.
    ASSERT_TRUE(LoadCustomTags(each.Definition, tags, error)) << error.Line << ": " << error.Reason;
    ASSERT_EQ(tags.size(), 1u);
    // An exact comparison, so a change in attribute order, spacing or the form of an escape in the
    // output fails here too.
    EXPECT_EQ(Render(tags[0], each.Argument, each.Body), each.Expected);
  }
}

// What the engine reads of a definition: the name, the body's kind, the
// elements around the body and whether the tag writes a block.
TEST(CustomTags, DefinitionsDescribeTheirShape) {
  // One text with five tags checks the fields that the loader derives. It also mixes what must be
  // passed over: a byte order mark, a comment, an empty line, a line of blanks, two tabs as
  // separator, both kinds of line end and a last line without one.
  std::vector<CustomTag> tags;
  DialectError error;
  // Adjacent string literals join without a line break, so the split inside "summary" does not
  // start a new line; only the written "\n" counts.
  ASSERT_TRUE(
      LoadCustomTags("\xEF\xBB\xBF# my tags\r\n"
                     "\r\n"
                     "  \t \r\n"
                     "[Spoiler={TEXT1}]{TEXT2}[/SPOILER]\t\t<details><summary>{TEXT1}</"
                     "summary>{TEXT2}</details>\r\n"
                     "[h]{TEXT}[/h]\t<strong>{TEXT}</strong>\n"
                     "[hr]\t<hr>\n"
                     "[url]{URL}[/url]\t<a href=\"{URL}\">{URL}</a>\n"
                     "[url={URL}]{TEXT}[/url]\t<a href=\"{URL}\">{TEXT}</a>",
                     tags, error))
      << error.Line << ": " << error.Reason;
  // The two url definitions both load, because one takes an argument and the other does not.
  ASSERT_EQ(tags.size(), 5u);

  // Lines count from 1 and include the skipped ones: comment, empty line, blanks, then this
  // definition as the fourth.
  EXPECT_EQ(tags[0].Line, 4u);
  // Written "Spoiler" in the definition. The name is kept in lower case, so lookup need not depend
  // on the letter case.
  EXPECT_EQ(tags[0].Name, "spoiler");
  // Only the name in the opening tag is lowered; the closer keeps the case it was written in.
  EXPECT_EQ(tags[0].Pattern, "[spoiler={TEXT1}]{TEXT2}[/SPOILER]");
  // A TEXT body flows, which means the article's text goes through between Opening and Closing. A
  // body of a checked type, such as the URL in tags[3], has to be collected first.
  EXPECT_EQ(tags[0].Body, BodyKind::Flows);
  EXPECT_EQ(tags[0].Tokens.size(), 2u);
  // BodyToken is an index into Tokens, and here it must pick the second token, not the one in the
  // argument.
  EXPECT_EQ(tags[0].Tokens[tags[0].BodyToken].Written, "{TEXT2}");
  // Just the elements still open where the body stands. The summary element is closed before
  // {TEXT2}, so only details remains.
  EXPECT_EQ(tags[0].OpenAroundBody, std::vector<std::string>{"details"});
  // Set by the element that directly holds the body: details admits blocks, while strong in the
  // next tag gives Phrasing.
  EXPECT_EQ(tags[0].BodyIn, BodyContext::Flow);
  EXPECT_TRUE(tags[0].WritesBlock);

  EXPECT_EQ(tags[1].Name, "h");
  EXPECT_EQ(tags[1].BodyIn, BodyContext::Phrasing);
  // Strong is inline, so this tag writes no block, unlike details above and the rule below.
  EXPECT_FALSE(tags[1].WritesBlock);

  // The pattern has no closer, so there is no body to wait for.
  EXPECT_EQ(tags[2].Body, BodyKind::None);
  EXPECT_TRUE(tags[2].WritesBlock);
  // Without a body there is no point to split at, and the whole replacement goes into Opening.
  EXPECT_TRUE(tags[2].Closing.empty());

  // The address is needed inside href before anything can be written, so the body must be known
  // before the markup is.
  EXPECT_EQ(tags[3].Body, BodyKind::Collected);
  EXPECT_TRUE(tags[3].Argument.empty());
  // The collected body is filled in while rendering, so the complete markup is again in Opening
  // and nothing is left for a closing part.
  EXPECT_TRUE(tags[3].Closing.empty());
  // The argument pattern "={URL}" is held as two pieces, the literal and then the token. Reading
  // an argument matches the literals and gives each token the text up to the next one.
  EXPECT_EQ(tags[4].Argument.size(), 2u);
  EXPECT_EQ(tags[4].Argument[0].Literal, "=");
}

// Builds replacements at the nesting limit without writing dozens of elements by hand. Zero times
// gives an empty string.
std::string Repeated(std::string_view text, std::size_t times) {
  std::string repeated;
  for (std::size_t at = 0; at < times; ++at) repeated += text;
  return repeated;
}

// One refused definition text with the exact error it must give.
struct RefusedCase {
  // May hold several lines, so that good definitions can stand before the refused one.
  std::string Definitions;
  std::size_t Line;
  // Compared in full, so rewording a message in the loader means changing the row here.
  std::string Reason;
};

TEST(CustomTags, DefinitionsThatCouldCarryScriptOrBreakTheBalanceAreRefused) {
  // clang-format off
  const std::vector<RefusedCase> cases = {
      // Script.
      {"[x]{TEXT}[/x]\t<span onclick=\"go()\">{TEXT}</span>", 1,
       "the attribute onclick of <span> could run script"},
      {"[x]{TEXT}[/x]\t<span ONMouseOver='{TEXT}'>{TEXT}</span>", 1,
       "the attribute onmouseover of <span> could run script"},
      {"[x]{TEXT}[/x]\t<script>{TEXT}</script>", 1,
       "the replacement writes <script>, which could run script or load a document"},
      {"[x]{URL}[/x]\t<iframe src=\"{URL}\"></iframe>", 1,
       "the replacement writes <iframe>, which could run script or load a document"},
      {"[x]\t<EMBED src=\"a.swf\">", 1,
       "the replacement writes <embed>, which could run script or load a document"},
      {"[x]\t<object data=\"a\"></object>", 1,
       "the replacement writes <object>, which could run script or load a document"},
      {"[x]\t<frameset></frameset>", 1,
       "the replacement writes <frameset>, which could run script or load a document"},
      {"[x]\t<form></form>", 1, "<form> is not an element a tag may write"},
      {"[x]{TEXT}[/x]\t<a href=\" JavaScript:go()\">{TEXT}</a>", 1,
       "the attribute href of <a> begins with a script address (javascript:)"},
      {"[x]{TEXT}[/x]\t<a href=\"data:text/html,x\">{TEXT}</a>", 1,
       "the attribute href of <a> begins with a script address (data:)"},
      {"[x={URL}]{TEXT}[/x]\t<a data=\"data:{URL}\">{TEXT}</a>", 1,
       "the attribute data of <a> begins with a script address (data:)"},
      {"[x]{TEXT}[/x]\t<a href=\"file:///etc\">{TEXT}</a>", 1,
       "the address in the attribute href of <a> is not allowed"},
      {"[x]{TEXT}[/x]\t<img srcset=\"a.png 2x\">", 1, "the attribute srcset of <img> is not allowed"},
      {"[x]{TEXT}[/x]\t<a href=x>{TEXT}</a>", 1,
       "the value of the attribute href of <a> is not quoted"},
      {"[x={URL}]{TEXT}[/x]\t<a href={URL}>{TEXT}</a>", 1,
       "the value of the attribute href of <a> is not quoted"},
      {"[x={IDENTIFIER}]{TEXT}[/x]\t<{IDENTIFIER}>{TEXT}</{IDENTIFIER}>", 1,
       "a token inside a tag name"},
      {"[x={IDENTIFIER}]{TEXT}[/x]\t<span {IDENTIFIER}=\"1\">{TEXT}</span>", 1,
       "a token inside an attribute name of <span>"},
      {"[x={IDENTIFIER}]{TEXT}[/x]\t<span data-{IDENTIFIER}=\"1\">{TEXT}</span>", 1,
       "a token inside an attribute name of <span>"},
      {"[x]{TEXT}[/x]\t<span title=\"{TEXT}\">{TEXT}</span>", 1,
       "the body {TEXT} cannot stand in an attribute"},
      {"[x={TEXT1}]{TEXT2}[/x]\t<span style=\"color: {TEXT1}\">{TEXT2}</span>", 1,
       "the style attribute of <span> is built from {TEXT1} (only {COLOR}, {NUMBER} and {IDENTIFIER} may stand in a style)"},
      {"[x={URL}]{TEXT}[/x]\t<div style=\"background: {URL}\">{TEXT}</div>", 1,
       "the style attribute of <div> is built from {URL} (only {COLOR}, {NUMBER} and {IDENTIFIER} may stand in a style)"},
      {"[x]{TEXT}[/x]\t<div style=\"background: URL(a.png)\">{TEXT}</div>", 1,
       "the style attribute of <div> holds \"url(\""},
      {"[x]{TEXT}[/x]\t<a href=\"java&#115;cript:x\">{TEXT}</a>", 1,
       "the character reference &#115; in the attribute href of <a> (write the character itself, or &amp; &quot; &lt; &gt; &#39;)"},
      {"[x]{TEXT}[/x]\t<!-- {TEXT} -->", 1,
       "the replacement holds a comment or declaration (\"<!\")"},
      {"[x]{TEXT}[/x]\t<b>{TEXT}</b> < 3", 1,
       "a \"<\" that begins no tag (write &lt; for the character)"},
      {"[x]{TEXT}[/x]\t<span title=\"<b>\">{TEXT}</span>", 1,
       "\"<\" inside the value of the attribute title of <span>"},
      {"[x]{TEXT}[/x]\t<span title=\"a\" title=\"b\">{TEXT}</span>", 1,
       "the attribute title is written twice in <span>"},
      // Tokens.
      {"[x]{TEXT}[/x]\t<b>{TEXT}</b>{URL}", 1, "{URL} is in the replacement but not in the pattern"},
      {"[x={TEXT1}]{TEXT2}[/x]\t<b>{TEXT2}{TEXT}</b>", 1,
       "{TEXT} is in the replacement but not in the pattern"},
      {"[x={COLOUR}]{TEXT}[/x]\t<b>{TEXT}</b>", 1, "unknown token {COLOUR}"},
      {"[x]{TEXT}[/x]\t<b>{TEXT}{NUMBERS}</b>", 1, "unknown token {NUMBERS}"},
      {"[x={TEXT}]{TEXT}[/x]\t<b>{TEXT}</b>", 1, "{TEXT} is written twice in the pattern"},
      {"[x]{TEXT}[/x]\t<b>{TEXT}</b><i>{TEXT}</i>", 1,
       "the body {TEXT} is written twice in the replacement"},
      {"[x]{TEXT}[/x]\t<hr>", 1, "the body {TEXT} is not in the replacement as text"},
      {"[x]{URL}[/x]\t<hr>", 1,
       "the body {URL} is not in the replacement: the text inside the tag would be lost"},
      // Patterns.
      {"x]{TEXT}[/x]\t<b>{TEXT}</b>", 1, "the pattern does not begin with \"[\""},
      {"[]{TEXT}[/]\t<b>{TEXT}</b>", 1, "the pattern has no tag name after \"[\""},
      {"[x!]{TEXT}[/x!]\t<b>{TEXT}</b>", 1,
       "the tag name is followed by \"!\" (a name is letters, digits, \"_\", \"-\" and \"*\")"},
      {"[x={TEXT}\t<b>{TEXT}</b>", 1, "the opening tag of the pattern has no \"]\""},
      {"[x]{TEXT}[/y]\t<b>{TEXT}</b>", 1,
       "after the opening tag, the pattern must hold one token and then [/x]"},
      {"[x]{TEXT}\t<b>{TEXT}</b>", 1,
       "after the opening tag, the pattern must hold one token and then [/x]"},
      {"[x]a{TEXT}[/x]\t<b>{TEXT}</b>", 1,
       "after the opening tag, the pattern must hold one token and then [/x]"},
      {"[x={NUMBER1},{NUMBER2},{NUMBER3},{NUMBER4},{NUMBER5},{NUMBER6},"
       "{NUMBER7},{NUMBER8},{NUMBER9},{NUMBER10},{NUMBER11},{NUMBER12},{NUMBER13},{NUMBER14},"
       "{NUMBER15},{NUMBER16}]{TEXT}[/x]\t<b>{TEXT}</b>", 1,
       "the pattern has more than 16 tokens"},
      {"[x={NUMBER1}{NUMBER2}]\t<b>{NUMBER1}</b>", 1,
       "two tokens side by side in the pattern ({NUMBER1}{NUMBER2}): text must separate them"},
      {"[x[y]]\t<b>x</b>", 1, "the tag name is followed by \"[\" (a name is letters, digits, \"_\", \"-\" and \"*\")"},
      {"[x=[y]]\t<b>x</b>", 1, "\"[\" inside the opening tag of the pattern"},
      {"[x]{TEXT}[/x] <b>{TEXT}</b>", 1, "no tab between the pattern and the replacement"},
      {"[x]{TEXT}[/x]\t  ", 1, "no replacement after the pattern"},
      // The balance: the closing part closes what the opening part opens.
      {"[x]{TEXT}[/x]\t<b><i>{TEXT}</b></i>", 1,
       "</b> does not close the innermost open element <i>"},
      {"[x]{TEXT}[/x]\t<b>{TEXT}", 1,
       "the closing part does not close <b>, which the opening part opens"},
      {"[x]{TEXT}[/x]\t{TEXT}</b>", 1, "</b> closes no element that the replacement opens"},
      {"[x]{TEXT}[/x]\t<b>{TEXT}</b><i>", 1, "the replacement leaves <i> open"},
      {"[x]\t<div>", 1, "the replacement leaves <div> open"},
      {"[x]{TEXT}[/x]\t" + Repeated("<span>", 33) + "{TEXT}" + Repeated("</span>", 33), 1,
       "the replacement nests more than 32 elements"},
      {"[x]{TEXT}[/x]\t<b/>{TEXT}", 1,
       "<b/> does not close the element in HTML: write <b></b>"},
      // Structure the HTML parser would change.
      {"[x]{TEXT}[/x]\t<span><div>{TEXT}</div></span>", 1,
       "<div> cannot stand inside <span>, which holds phrasing content only"},
      {"[x]{TEXT}[/x]\t<p><blockquote>{TEXT}</blockquote></p>", 1,
       "<blockquote> cannot stand inside <p>, which holds phrasing content only"},
      {"[x]{TEXT}[/x]\t<ul>{TEXT}</ul>", 1, "the body cannot stand directly inside <ul>"},
      {"[x]{TEXT}[/x]\t<table><tr><td>{TEXT}</td></tr></table>", 1,
       "<tr> must stand directly inside <thead/tbody/tfoot>"},
      {"[x]{TEXT}[/x]\t<li>{TEXT}</li>", 1, "<li> must stand directly inside <ul/ol>"},
      {"[x={URL}]{TEXT}[/x]\t<a href=\"{URL}\"><a>{TEXT}</a></a>", 1,
       "<a> cannot stand inside another <a>"},
      // The line of the refusal, after comments, empty lines and good lines.
      {"# tags\n\n[b]{TEXT}[/b]\t<b>{TEXT}</b>\r\n[x]{TEXT}[/x]\t<script>{TEXT}</script>", 4,
       "the replacement writes <script>, which could run script or load a document"},
      {"[b]{TEXT}[/b]\t<b>{TEXT}</b>\n[B]{TEXT}[/B]\t<strong>{TEXT}</strong>", 2,
       "[b] of this form is defined on line 1 already"},
      {"[b]{TEXT}[/b]\t<b>{TEXT}</b>\n[b]\t<hr>\n[b={COLOR}]{TEXT}[/b]\t<b>{TEXT}</b>\n"
       "[b={NUMBER}]{TEXT}[/b]\t<b>{TEXT}</b>", 4,
       "[b] of this form is defined on line 3 already"},
      {"[b]{TEXT}[/b]\t<b>{TEXT}</b>\n[i]{TEXT}[/i]\t<i>{TEXT}\xC3</i>", 2,
       "the line is not UTF-8 text (a control byte or an ill-formed sequence)"},
      {"[i]{TEXT}[/i]\t<i>{TEXT}\x07</i>", 1,
       "the line is not UTF-8 text (a control byte or an ill-formed sequence)"},
      {"[i]{TEXT}[/i]\r\t<i>{TEXT}</i>", 1,
       "the line is not UTF-8 text (a control byte or an ill-formed sequence)"},
  };
  // clang-format on
  for (const RefusedCase& each : cases) {
    // Prints the whole definition text on failure, since the line and reason alone may not tell
    // which row it was.
    SCOPED_TRACE(each.Definitions);
    std::vector<CustomTag> tags;
    DialectError error;
    EXPECT_FALSE(LoadCustomTags(each.Definitions, tags, error));
    EXPECT_TRUE(tags.empty());
    EXPECT_EQ(error.Line, each.Line);
    EXPECT_EQ(error.Reason, each.Reason);
  }
  // The most nested elements a replacement may write.
  std::vector<CustomTag> tags;
  // A fresh error and list, as those in the loop belong to each row.
  DialectError error;
  // The partner of the row with 33 elements: 32 must load, so together they fix the limit as
  // inclusive and catch a change by one in either direction.
  EXPECT_TRUE(LoadCustomTags(
      "[x]{TEXT}[/x]\t" + Repeated("<span>", 32) + "{TEXT}" + Repeated("</span>", 32), tags, error))
      << error.Reason;
}

// The checks of each token type on the values that sit at their edges.
TEST(CustomTags, TokenValuesAreCheckedByType) {
  // A value with its type and the verdict expected, with no definition around it. Some pairs
  // differ in one detail: "a:b" is no local address because the colon would end a scheme, but
  // "a/b:c" is one, since a slash comes first. "#abc" is a color and "#abcde" is not. Empty text
  // is valid, while an empty address, number or identifier is not. The tab in "java\tscript:x"
  // must not hide the scheme, and "/\\host" fails because the backslash counts as a second slash.
  struct Case {
    TokenType Type;
    std::string_view Value;
    bool Valid;
  };
  // clang-format off
  const Case cases[] = {
      {TokenType::Text, "", true}, {TokenType::Text, "<script>", true},
      {TokenType::SimpleText, "Ann B., 3+4_x-y", true}, {TokenType::SimpleText, "a;b", false},
      {TokenType::SimpleText, "a'b", false}, {TokenType::SimpleText, "a\"b", false},
      {TokenType::Url, "https://a.example/", true}, {TokenType::Url, "mailto:a@b", true},
      {TokenType::Url, "relative/path", true}, {TokenType::Url, "javascript:x", false},
      {TokenType::Url, "java\tscript:x", false}, {TokenType::Url, "\\\\host/x", false},
      {TokenType::Url, "data:x", false}, {TokenType::Url, "", false},
      {TokenType::LocalUrl, "/a/b?c=d#e", true}, {TokenType::LocalUrl, "a:b", false},
      {TokenType::LocalUrl, "a/b:c", true}, {TokenType::LocalUrl, "/\\host", false},
      {TokenType::Email, "a@b", true}, {TokenType::Email, "@b", false},
      {TokenType::Email, "a@b@c", false}, {TokenType::Email, "a@-b.c", true},
      {TokenType::Email, "a@.b", false}, {TokenType::Email, "a\"@b", false},
      {TokenType::Color, "#abc", true}, {TokenType::Color, "Red", true},
      {TokenType::Color, "#abcde", false}, {TokenType::Color, "rgb(1,2,3)", false},
      {TokenType::Number, "0123", true}, {TokenType::Number, "-1", false},
      {TokenType::Number, "1.5", false}, {TokenType::Number, "", false},
      {TokenType::Identifier, "a-b_C9", true}, {TokenType::Identifier, "a.b", false},
      {TokenType::Identifier, "", false},
  };
  // clang-format on
  for (const Case& each : cases) {
    // The type is printed as its number; together with the value it identifies the failing row, as
    // no trace is set in this loop.
    EXPECT_EQ(TokenValueIsValid(each.Type, each.Value), each.Valid)
        << static_cast<int>(each.Type) << " " << each.Value;
  }
}

}  // namespace
}  // namespace zem::converter
