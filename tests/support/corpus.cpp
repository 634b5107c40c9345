/*
 * Builds forum-code text from fixed tables and a seeded random source. Corpus calls AppendBlock
 * until the text is long enough; AppendBlock picks a kind of block, and the block's method fills
 * it from sentences, words and tags, all appended to the same string. Every choice draws from the
 * one random_ member, so the bytes depend on the exact order and number of draws: adding a table
 * entry, changing a bound or moving a call changes the text that follows for the same seed.
 * LinesOf stands apart and splits such text back into lines.
 */
#include "tests/support/corpus.h"

namespace zem::testing {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Common words, some capitalised, some with the digits and colons real posts
// carry: they make the prose hold bytes that could start an emoticon ("8",
// ":", "?", ";") without forming one.
const std::vector<std::string_view> kWords = {
    "the",      "of",      "and",      "to",       "in",       "is",         "that",    "it",
    "for",      "was",     "on",       "with",     "as",       "be",         "this",    "at",
    "by",       "from",    "or",       "an",       "but",      "not",        "have",    "which",
    "you",      "they",    "we",       "their",    "one",      "all",        "there",   "would",
    "engine",   "forum",   "thread",   "post",     "reply",    "member",     "version", "update",
    "picture",  "article", "review",   "download", "install",  "server",     "driver",  "screen",
    "keyboard", "weekend", "project",  "library",  "compiler", "garden",     "bicycle", "recipe",
    "question", "answer",  "problem",  "solution", "working",  "broken",     "simple",  "quickly",
    "really",   "maybe",   "probably", "Monday",   "Friday",   "London",     "Windows", "Linux",
    "BASIC",    "QBasic",  "I",        "It",       "The",      "We",         "1998",    "2004",
    "8",        "80",      "486",      "3:30",     "10:45",    "v2.8",       "8-bit",   "x86",
    "e.g.",     "i.e.",    "etc.",     "(see",     "below)",   "\"quoted\"", "it's",    "don't",
};

// These tables are filled when the program starts, so a corpus must not be generated from another
// source file's static initialiser, which may run earlier.
const std::vector<std::string_view> kNames = {"Ann",        "\"Bob Smith\"", "Carla",
                                              "\"dev_42\"", "Moderator",     "\"Old Timer\""};
const std::vector<std::string_view> kColours = {"red",   "blue",    "#00ff00",
                                                "green", "#808080", "orange"};
// Sizes with a unit and one without, so both spellings of the tag's value turn up.
const std::vector<std::string_view> kSizes = {"10pt", "12pt", "14pt", "2", "18px"};
const std::vector<std::string_view> kFonts = {"Arial", "Courier New", "Verdana", "Times"};
const std::vector<std::string_view> kHosts = {"http://www.example.com/",
                                              "http://forum.example.org/",
                                              "https://files.example.net/", "www.example.com/"};
const std::vector<std::string_view> kPaths = {"index.html", "viewtopic.php?t=1234",
                                              "downloads/setup.zip", "docs/page_8.html",
                                              "wiki/Main_Page"};
const std::vector<std::string_view> kEmoticons = {":)",  ";)",   ":D",  ";D",  ">:(", ":(",
                                                  ":o",  "8)",   "???", "::)", ":P",  ":-[",
                                                  ":-X", ":-\\", ":-*", ":'("};
// Bracketed text that is no tag: it must be copied byte for byte.
const std::vector<std::string_view> kNotTags = {"[1]",    "[sic]",  "[list=1]", "[ b]",
                                                "[/img]", "[edit]", "[x]"};
const std::vector<std::string_view> kSimpleTags = {"b", "i", "u", "s", "tt", "sup", "sub"};

const std::vector<std::string_view> kCodeLines = {
    "DIM count AS INTEGER",
    "FOR i = 1 TO 10",
    "PRINT \"Hello, world: \"; i",
    "NEXT i",
    "IF x > 8 THEN GOSUB Handler",
    "x = x + 1 ' counts the lines",
    "CALL Draw(x, y, colour)",
    "END",
    "a$ = INKEY$",
    "LOOP UNTIL done",
};
// Some of these hold an emoticon or an "8", which puts such bytes inside code blocks too.
const std::vector<std::string_view> kComments = {"' draws the frame first", "' TODO: fix this :)",
                                                 "' keep the old value", "' see the manual, page 8",
                                                 "'---------------------------"};

// Opening and closing pairs for the tag-dense corpus: every fixed row and
// every collecting row, each given a terminator on the same line.
struct TagPair {
  // AppendDenseLine writes Open, three filler bytes, Close and three more, as in "[b]abc[/b]xyz".
  // The two strings need not belong together: some rows hold a whole element in one or both of
  // them.
  std::string_view Open;
  std::string_view Close;
};
const std::vector<TagPair> kDensePairs = {
    {"[b]", "[/b]"},
    {"[i]", "[/i]"},
    {"[u]", "[/u]"},
    {"[s]", "[/s]"},
    {"[tt]", "[/tt]"},
    {"[sup]", "[/sup]"},
    {"[sub]", "[/sub]"},
    {"[pre]", "[/pre]"},
    {"[left]", "[/left]"},
    {"[right]", "[/right]"},
    {"[center]", "[/center]"},
    {"[quote]", "[/quote]"},
    {"[quote=Ann]", "[/quote]"},
    {"[url=a.htm]", "[/url]"},
    {"[size=2]", "[/size]"},
    {"[font=Arial]", "[/font]"},
    {"[color=red]", "[/color]"},
    {"[list]", "[/list]"},
    {"[list=]", "[/list]"},
    {"[li]", "[/li]"},
    {"[move]", "[/move]"},
    {"[table]", "[/table]"},
    {"[tr]", "[/tr]"},
    {"[td]", "[/td]"},
    {"[B]", "[/B]"},
    {"[Url]x[/URL]", "[hr]"},
    {"[email]a@b[/email]", "[img]p[/img]"},
    {"[code]", "[/code]"},
};

}  // namespace

// CorpusKindNamed compares against these strings, so changing one changes the name it accepts. The
// switch has no default label, which lets a compiler that checks enum switches point out a kind
// without a name; the last return serves values outside the enumerators.
std::string_view NameOf(CorpusKind kind) {
  switch (kind) {
    case CorpusKind::Realistic:
      return "realistic";
    case CorpusKind::PlainProse:
      return "plain";
    case CorpusKind::TagDense:
      return "dense";
  }
  return "";
}

// Matches the exact spelling, case included. The list is kept by hand: a new kind is not found by
// name until it is added here.
std::optional<CorpusKind> CorpusKindNamed(std::string_view name) {
  for (const CorpusKind kind :
       {CorpusKind::Realistic, CorpusKind::PlainProse, CorpusKind::TagDense}) {
    if (NameOf(kind) == name) return kind;
  }
  return std::nullopt;
}

CorpusGenerator::CorpusGenerator(CorpusKind kind, std::uint64_t seed)
    : kind_(kind), random_(seed) {}

// Each entry has the same chance, so listing a word twice would double its share.
void CorpusGenerator::AppendWord(std::string& out) {
  out += Pick(kWords);
}

void CorpusGenerator::AppendDecoratedWords(std::string& out) {
  // Of 16 outcomes, five give a simple tag, eight give one special form each, and the remaining
  // three (13 to 15) give a plain word.
  switch (Below(16)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: {
      const std::string_view tag = Pick(kSimpleTags);
      // One time in eight the pair is written as "[B]" and "[/B]", whatever tag was picked. The
      // tag is drawn first even then, so both paths use the same draws up to this point.
      const bool capital = OneIn(8);
      out += capital ? "[B]" : "[";
      if (!capital) (out += tag) += ']';
      AppendWord(out);
      if (OneIn(2)) {
        out += ' ';
        AppendWord(out);
      }
      out += capital ? "[/B]" : "[/";
      if (!capital) (out += tag) += ']';
      return;
    }
    // The right operand of += is evaluated before the left, so in the chained form the path is
    // drawn before the host, although the host is written first. Splitting the chain into separate
    // statements would swap the two draws and change the corpus.
    case 5:
      ((out += "[url=") += Pick(kHosts)) += Pick(kPaths);
      out += ']';
      AppendWord(out);
      out += ' ';
      AppendWord(out);
      out += "[/url]";
      return;
    case 6:
      ((out += "[url]") += Pick(kHosts)) += Pick(kPaths);
      // The closing tag is sometimes in capitals, so that a pair need not agree in case.
      out += OneIn(4) ? "[/URL]" : "[/url]";
      return;
    case 7:
      out += "[email]";
      AppendWord(out);
      out += "@example.com[/email]";
      return;
    case 8:
      ((out += "[img]") += Pick(kHosts)) += "images/photo.jpg[/img]";
      return;
    case 9:
      ((out += "[color=") += Pick(kColours)) += ']';
      AppendWord(out);
      out += "[/color]";
      return;
    case 10:
      ((out += "[size=") += Pick(kSizes)) += ']';
      AppendWord(out);
      out += "[/size]";
      return;
    case 11:
      ((out += "[font=") += Pick(kFonts)) += ']';
      AppendWord(out);
      out += "[/font]";
      return;
    case 12:
      out += Pick(kNotTags);
      return;
    default:
      AppendWord(out);
      if (OneIn(3)) out += ',';
      return;
  }
}

void CorpusGenerator::AppendSentence(std::string& out, bool decorated) {
  // 6 to 18 words.
  const std::size_t words = 6 + Below(13);
  for (std::size_t index = 0; index < words; ++index) {
    if (index > 0) out += ' ';
    // The test of `decorated` comes first and skips the draw when false, so plain and decorated
    // text from the same seed take different draws from here on.
    if (decorated && OneIn(4)) {
      AppendDecoratedWords(out);
    } else {
      AppendWord(out);
      if (OneIn(12)) out += ',';
    }
  }
  const std::size_t end = Below(20);
  // Of 20 outcomes, 0 to 2 give "?", 3 and 4 give "!", 5 gives ":" and the other 14 give a full
  // stop.
  out += end < 3 ? "?" : end < 5 ? "!" : end < 6 ? ":" : ".";
  if (decorated && OneIn(4)) (out += ' ') += Pick(kEmoticons);
}

void CorpusGenerator::AppendParagraph(std::string& out, bool decorated) {
  // One to three lines of one to four sentences each; a line can thus run to 72 words before any
  // decoration adds more.
  const std::size_t lines = 1 + Below(3);
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t sentences = 1 + Below(4);
    for (std::size_t index = 0; index < sentences; ++index) {
      if (index > 0) out += ' ';
      AppendSentence(out, decorated);
    }
    out += kLineEnd;
  }
}

void CorpusGenerator::AppendQuote(std::string& out) {
  if (OneIn(2)) {
    ((out += "[quote=") += Pick(kNames)) += ']';
  } else {
    out += "[Quote]";
  }
  // Half of the quotes start their text on the tag's own line. The closing tag starts a line in
  // either case, because a paragraph ends with a line end.
  if (OneIn(2)) out += kLineEnd;
  AppendParagraph(out, true);
  (out += "[/quote]") += kLineEnd;
}

void CorpusGenerator::AppendCode(std::string& out) {
  (out += "[code]") += kLineEnd;
  const std::size_t lines = 4 + Below(14);
  for (std::size_t line = 0; line < lines; ++line) {
    // Indents by 0, 2, 4 or 6 blanks, at times with a tab after them, so code lines carry runs of
    // white space that the prose lacks.
    out.append(2 * Below(4), ' ');
    if (OneIn(8)) out += '\t';
    out += OneIn(4) ? Pick(kComments) : Pick(kCodeLines);
    out += kLineEnd;
    // Leaves an empty line inside the block now and then.
    if (OneIn(10)) out += kLineEnd;
  }
  (out += "[/code]") += kLineEnd;
}

void CorpusGenerator::AppendList(std::string& out) {
  (out += OneIn(3) ? "[list=]" : "[list]") += kLineEnd;
  // 2 to 7 items, each a decorated sentence, so inline tags and emoticons occur inside list items.
  const std::size_t items = 2 + Below(6);
  for (std::size_t item = 0; item < items; ++item) {
    out += "[li]";
    AppendSentence(out, true);
    (out += "[/li]") += kLineEnd;
  }
  (out += "[/list]") += kLineEnd;
}

void CorpusGenerator::AppendTable(std::string& out) {
  (out += "[table]") += kLineEnd;
  const std::size_t rows = 2 + Below(5);
  // Drawn once for the whole table, so all its rows have the same number of cells, 2 to 4.
  const std::size_t columns = 2 + Below(3);
  for (std::size_t row = 0; row < rows; ++row) {
    out += "[tr]";
    for (std::size_t column = 0; column < columns; ++column) {
      out += "[td]";
      AppendWord(out);
      // Puts an "8" directly before the closing tag, a byte that could start an emoticon but is
      // followed by a bracket.
      if (OneIn(3)) out += " 8";
      out += "[/td]";
    }
    (out += "[/tr]") += kLineEnd;
  }
  (out += "[/table]") += kLineEnd;
}

void CorpusGenerator::AppendAligned(std::string& out) {
  // Four forms with equal chances. The moving text is an undecorated sentence, so no other tag is
  // nested in it.
  switch (Below(4)) {
    case 0:
      out += "[center][b]";
      AppendWord(out);
      (out += "[/b][/center]") += kLineEnd;
      return;
    case 1:
      (out += "[hr]") += kLineEnd;
      return;
    case 2:
      out += "[move]";
      AppendSentence(out, false);
      (out += "[/move]") += kLineEnd;
      return;
    default:
      out += "[right][i]";
      AppendWord(out);
      (out += "[/i][/right]") += kLineEnd;
      return;
  }
}

// Tags with three bytes of text after each, on lines of about 150 bytes.
void CorpusGenerator::AppendDenseLine(std::string& out) {
  static constexpr std::string_view kFill = "abcdefghijklmnopqrstuvwxyz0123 ";
  std::size_t length = 0;
  // From 100 to 199. The length is tested before a pair is added, so a line passes its target by
  // less than one pair with its filler: at 198 of 199 bytes, one more whole pair still goes in.
  const std::size_t target = 100 + Below(100);
  while (length < target) {
    const TagPair& pair = kDensePairs[Below(kDensePairs.size())];
    const std::size_t before = out.size();
    out += pair.Open;
    // The filler includes a blank and a few digits but no bracket, so it cannot form a tag by
    // itself.
    for (int index = 0; index < 3; ++index) out += kFill[Below(kFill.size())];
    out += pair.Close;
    for (int index = 0; index < 3; ++index) out += kFill[Below(kFill.size())];
    length += out.size() - before;
  }
  out += kLineEnd;
}

void CorpusGenerator::AppendBlock(std::string& out) {
  switch (kind_) {
    case CorpusKind::PlainProse:
      AppendParagraph(out, false);
      break;
    case CorpusKind::TagDense:
      // The count of 1 to 6 lines is drawn once, before the first line's own draws.
      for (std::size_t line = 1 + Below(6); line > 0; --line) AppendDenseLine(out);
      break;
    case CorpusKind::Realistic: {
      // The bounds are running totals in percent: paragraphs 62, quotes 9, code 8, lists 8, tables
      // 6 and aligned blocks 7. Raising one share means moving every later bound as well.
      const std::size_t choice = Below(100);
      if (choice < 62) {
        AppendParagraph(out, true);
      } else if (choice < 71) {
        AppendQuote(out);
      } else if (choice < 79) {
        AppendCode(out);
      } else if (choice < 87) {
        AppendList(out);
      } else if (choice < 93) {
        AppendTable(out);
      } else {
        AppendAligned(out);
      }
      break;
    }
  }
  // Each block has already ended its last line, so this one makes the empty line between blocks.
  out += kLineEnd;
}

std::string Corpus(CorpusKind kind, std::size_t bytes, std::uint64_t seed) {
  CorpusGenerator generator(kind, seed);
  std::string text;
  // The extra room is for the last block, which may run past `bytes`; a longer one only costs a
  // reallocation. For 0 bytes the loop does not run and the text is empty.
  text.reserve(bytes + 4096);
  while (text.size() < bytes) generator.AppendBlock(text);
  return text;
}

// Drops at most one CR per line, also from a last line without an LF, and does not stop at Ctrl-Z.
// "a\r\r\n" therefore gives "a\r" here, where LinesByTheReadingRules gives "a".
std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lineFeed = text.find('\n');
    std::string_view line = text.substr(0, lineFeed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lineFeed == std::string_view::npos) break;
    text.remove_prefix(lineFeed + 1);
  }
  return lines;
}

}  // namespace zem::testing
