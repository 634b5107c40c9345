// The safe markup's readings, each against a table: addresses as the URL
// standard's parser reads them, clean text as a UTF-8 decoder with
// replacement gives it, sizes within their bounds, and the open elements'
// counts.
#include "converter/safe_markup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "converter/conversion_state.h"
#include "converter/page_writer.h"
#include "converter/rule_start_search.h"

namespace zem::converter {
namespace {

TEST(SafeMarkup, AddressesAreReadAsTheUrlParserReadsThem) {
  const struct {
    std::string_view Address;
    bool Allowed;
    const char* Why;
  } kCases[] = {
      // The parser's first steps: C0 controls and spaces stripped at both
      // ends, every tab and line break removed, nothing else.
      {"\t\n https://e.invalid/ \n", true, "blanks and line breaks at the ends"},
      {"\x01\x1f javascript:x", false, "C0 controls before a scheme"},
      {"javascript:x\x01 ", false, "C0 controls after"},
      {"java\nscript:x", false, "a line break inside the scheme"},
      {"java\tscr\ript:x", false, "a tab and a CR inside the scheme"},
      {"javascript\t:x", false, "a tab before the colon"},
      {"http\t:x", true, "a tab inside an allowed scheme"},
      {"\x7fjavascript:x", true, "DEL is no C0 control: not stripped, no scheme, relative"},
      {"\xc2\xa0javascript:x", true, "a no-break space is no C0 space: relative"},
      {"\xe2\x80\xa8javascript:x", true, "a line separator is not stripped: relative"},
      // The scheme: an ASCII letter, then letters, digits, "+", "-", ".".
      {"HtTpS://e.invalid/", true, "any letter case"},
      {"https:e.invalid", true, "a special scheme without slashes"},
      {"mailto:a@e.invalid", true, "mailto"},
      {"FTP://e.invalid/", true, "ftp"},
      {"data:text/html,x", false, "data"},
      {"vbscript:x", false, "vbscript"},
      {"file:///etc/passwd", false, "file"},
      {"a+b.c-d:x", false, "a scheme of letters, +, . and -"},
      {"javascriptjavascript:x", false, "a scheme longer than any allowed"},
      {"1http:x", true, "a digit first: no scheme, a relative path"},
      {"+a:x", true, "a + first: no scheme"},
      {"ht tp:x", true, "a space inside: no scheme"},
      {"&#106;avascript:x", true, "a reference is no letter: relative"},
      {"%6Aavascript:x", true, "a percent escape is no letter: relative"},
      // Relative: a path, a query, a fragment; two slashes, which the parser
      // reads alike whether "/" or backslash, begin another host's address.
      {"", true, "empty: the page itself"},
      {"/x:y", true, "a path with a colon"},
      {"?q=a:b", true, "a query"},
      {"#a:b", true, "a fragment"},
      {"a//b", true, "two slashes inside a path"},
      {"\\x", true, "one backslash: a path from the root"},
      {"//e.invalid/x", false, "two slashes"},
      {"\\\\e.invalid\\share", false, "two backslashes: a file share"},
      {"/\\e.invalid", false, "a slash and a backslash"},
      {"\\/e.invalid", false, "a backslash and a slash"},
      {" /\t/e.invalid", false, "two slashes with a tab between"},
      {"https://e.invalid/x", true, "another host, named with https"},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(AddressIsAllowed(row.Address, false), row.Allowed) << row.Why;
  }
}

// The URL parser's reading, step by step as its standard writes it: the
// ends stripped, tabs and line breaks removed, then a scheme (a letter,
// then letters, digits, "+", "-" and ".", up to a ":") or none.
bool AllowedAsTheParserReadsIt(std::string_view written, bool mail) {
  std::string address(written);
  while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) {
    address.erase(0, 1);
  }
  while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20) {
    address.pop_back();
  }
  std::erase_if(address, [](char byte) { return byte == '\t' || byte == '\n' || byte == '\r'; });
  const auto isLetter = [](char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
  };
  std::size_t end = 0;
  if (!address.empty() && isLetter(address[0])) {
    end = 1;
    while (end < address.size() &&
           (isLetter(address[end]) || (address[end] >= '0' && address[end] <= '9') ||
            address[end] == '+' || address[end] == '-' || address[end] == '.')) {
      ++end;
    }
  }
  if (end > 0 && end < address.size() && address[end] == ':') {
    std::string scheme = address.substr(0, end);
    for (char& byte : scheme) byte = static_cast<char>(byte | (isLetter(byte) ? 0x20 : 0));
    if (mail) return scheme == "mailto";
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto";
  }
  const auto isSlash = [](char byte) { return byte == '/' || byte == '\\'; };
  return mail || address.size() < 2 || !isSlash(address[0]) || !isSlash(address[1]);
}

// Long schemes and host names are read 16 bytes at a time, and http and
// https at once: every byte value at every place of such addresses.
TEST(SafeMarkup, EveryByteAtEveryPlaceOfAnAddressIsReadAsTheParserReadsIt) {
  const std::string_view kAddresses[] = {
      "abcdefghijklmnopqrstuv:x",   // a scheme longer than a block
      "www.e-x.ample.invalid/x:y",  // a host name longer than a block
      "http://e.invalid/x",        "HTTPS://e.invalid/x",
      "ftp://e.invalid/x",         "mailto:a@e.invalid/x",
  };
  for (const std::string_view base : kAddresses) {
    for (std::size_t place = 0; place < base.size(); ++place) {
      for (int value = 0; value < 256; ++value) {
        std::string address(base);
        address[place] = static_cast<char>(value);
        for (const bool mail : {false, true}) {
          ASSERT_EQ(AddressIsAllowed(address, mail), AllowedAsTheParserReadsIt(address, mail))
              << address << " mail " << mail;
        }
      }
    }
  }
}

TEST(SafeMarkup, MailAddressesHaveNoSchemeOrMailto) {
  EXPECT_TRUE(AddressIsAllowed("a@e.invalid", true));
  EXPECT_TRUE(AddressIsAllowed(" MailTo:a@e.invalid", true));
  EXPECT_TRUE(AddressIsAllowed("//a@e.invalid", true));  // written after "mailto:"
  EXPECT_FALSE(AddressIsAllowed("http://e.invalid/", true));
  EXPECT_FALSE(AddressIsAllowed("java\tscript:x", true));
}

// The operator's attributes for other sites go on a link whose address
// names a scheme other than mailto, or another host: the scheme read as a
// browser reads it (blanks and controls before it, tabs and line breaks
// inside passed over, any letter case), two slashes for another host.
TEST(SafeMarkup, LinksLeaveTheSiteByASchemeOtherThanMailtoOrByTwoSlashes) {
  const struct {
    std::string_view Address;
    bool Leaves;
  } kCases[] = {
      {"https://e.invalid/", true},
      {" \x01HtTp:x", true},
      {"a+b.c-d:x", true},
      {"ht\ttp:x", true},
      {"mailtox:a", true},
      {"mailt:a", true},
      {"mail\tto\n:a", false},
      {"MaIlTo:a@e.invalid", false},
      {"mailto\r:a", false},
      {"mailto", false},
      {"www.e.invalid/x:y", false},
      {"e.invalid", false},
      {"1http:x", false},
      {"", false},
      {" \t", false},
      {"/x", false},
      {"\\x", false},
      {"//e.invalid", true},
      {"\\\\e.invalid", true},
      {"/\t\n/e.invalid", true},
      {"/\t", false},
      {"?q=//x", false},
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
  for (const auto& row : kCases) {
    EXPECT_EQ(LeavesTheSite(row.Address), row.Leaves) << row.Address;
    // The safe mode's check of the address tells it on the way where it
    // can, and then the same.
    for (const bool mail : {false, true}) {
      std::optional<bool> told;
      EXPECT_EQ(AddressIsAllowed(row.Address, mail, &told), AddressIsAllowed(row.Address, mail));
      if (told) {
        EXPECT_EQ(*told, row.Leaves) << row.Address;
      }
    }
  }
}

// A piece's plain bytes are never more than those before its first byte
// that cleaning replaces, and a line among them needs no cleaning of its
// own: every byte value at every place of a piece of two steps.
TEST(SafeMarkup, APiecesPlainBytesEndBeforeItsFirstByteToClean) {
  class NoPage final : public PageSink {
   public:
    bool Take(std::string_view /*bytes*/) override { return true; }
  } sink;
  PageWriter page(sink);
  ConversionState state(page);
  {
    const std::string piece(128, 'a');
    const PlainPiece plain(state, piece, true);
    if (state.PlainBytes.empty()) GTEST_SKIP() << "no wide search on this processor";
    EXPECT_EQ(state.PlainBytes.size(), piece.size());
  }
  EXPECT_TRUE(state.PlainBytes.empty()) << "forgotten with its piece";
  std::string buffer;
  for (std::size_t place = 0; place < 128; ++place) {
    for (int value = 0; value < 256; ++value) {
      std::string piece(128, 'a');
      piece[place] = static_cast<char>(value);
      const bool plain = CleanText(piece, buffer).data() == piece.data();
      const PlainPiece scope(state, piece, true);
      ASSERT_EQ(state.PlainBytes.size(), plain ? 128 : place / 64 * 64)
          << "byte " << value << " at " << place;
    }
  }
  // Unsafe: no search, nothing known.
  const PlainPiece unsafe(state, std::string_view("abc"), false);
  EXPECT_TRUE(state.PlainBytes.empty());
}

TEST(SafeMarkup, CleanTextIsWhatADecoderWithReplacementGives) {
  const std::string_view kFffd = "\xef\xbf\xbd";
  const auto fffd = [&](int count) {
    std::string text;
    for (int index = 0; index < count; ++index) text += kFffd;
    return text;
  };
  const struct {
    std::string_view Text;
    std::string Clean;
  } kCases[] = {
      {"plain \t text\r", "plain \t text\r"},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
       "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
      {std::string_view("a\0b", 3), "a" + fffd(1) + "b"},
      {"\x01\x0b\x0c\x1b\x1f\x7f", fffd(6)},
      {"\x1b$B", fffd(1) + "$B"},
      // The Unicode standard's example of replacing maximal subparts.
      {"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
       "a" + fffd(3) + "b" + fffd(1) + "c" + fffd(2) + "d"},
      {"\xc0\xaf", fffd(2)},             // overlong: C0 is never a lead
      {"\xe0\x80\xaf", fffd(3)},         // overlong three-byte form
      {"\xed\xa0\x80", fffd(3)},         // a surrogate
      {"\xf4\x90\x80\x80", fffd(4)},     // past U+10FFFF
      {"\xf5\x80", fffd(2)},             // no lead byte
      {"\xe2\x82", fffd(1)},             // cut by the end
      {"\xf0\x9f\x98x", fffd(1) + "x"},  // cut by another byte
      {"\xc2\x80", "\xc2\x80"},          // a C1 control is a character
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},  // U+FFFD itself
  };
  for (const auto& row : kCases) {
    std::string buffer;
    EXPECT_EQ(CleanText(row.Text, buffer), row.Clean) << row.Text;
  }
  // Clean text is handed back as it is, without a copy.
  const std::string_view clean = "nothing to replace in this line, \xc3\xa9 included";
  std::string buffer;
  EXPECT_EQ(CleanText(clean, buffer).data(), clean.data());
}

TEST(SafeMarkup, CleanTextFindsAByteAnywhereInALongLine) {
  // The search takes 64 bytes at a test, then the rest at once, then
  // blocks of 16, then single bytes: one byte to replace at every place
  // of lines of every length across those steps, and tabs (which the
  // wide tests stop at too) in the blocks around it.
  for (std::size_t size = 1; size <= 200; ++size) {
    for (std::size_t place = 0; place < size; ++place) {
      for (const bool tabs : {false, true}) {
        std::string line(size, 'a');
        if (tabs) {
          for (std::size_t at = 5; at < size; at += 23) line[at] = '\t';
        }
        line[place] = '\x1b';
        std::string expected = line;
        expected.replace(place, 1, "\xEF\xBF\xBD");
        std::string buffer;
        ASSERT_EQ(CleanText(line, buffer), expected) << size << " " << place << " " << tabs;
      }
    }
    std::string buffer;
    const std::string plain(size, 'a');
    ASSERT_EQ(CleanText(plain, buffer).data(), plain.data()) << size;
  }
}

TEST(SafeMarkup, EscapedBytesAreFoundAnywhereInAnyPartOfAText) {
  // The search takes blocks of 16, then the block that ends at the part's
  // end: one byte to escape at every place of every part [from, to) of
  // texts up to 48 bytes long, and another just outside the part.
  for (std::size_t size = 1; size <= 48; ++size) {
    for (std::size_t from = 0; from < size; ++from) {
      for (std::size_t to = from; to <= size; ++to) {
        for (std::size_t place = from; place <= to; ++place) {
          std::string text(size, 'a');
          if (from > 0) text[from - 1] = '<';
          if (to < size) text[to] = '"';
          if (place < to) text[place] = "<>\"&"[place % 4];
          ASSERT_EQ(FindMemberOf<kTextEscapeBytes>(text, from, to), place)
              << size << " " << from << " " << to;
        }
      }
    }
  }
}

// The block search tests two members that differ in one bit at once: every
// byte value, at every place of a block and of the rest after it, is found
// exactly when it is a member (a byte next to a member's partner, as a
// space to a quote, is not).
// An attribute value is written with each of the four bytes as its
// reference and told plain only when it held none: every byte value at
// every place of values up to 48 bytes long (a long one is tested a block
// at a time, together).
TEST(SafeMarkup, AttributeValuesAreEscapedWhereverTheirBytesStand) {
  class Kept final : public PageSink {
   public:
    bool Take(std::string_view bytes) override {
      Bytes.append(bytes);
      return true;
    }
    std::string Bytes;
  } sink;
  PageWriter page(sink);
  ConversionState state(page);
  for (std::size_t size = 1; size <= 48; ++size) {
    for (std::size_t place = 0; place < size; ++place) {
      for (int value = 0; value < 256; ++value) {
        std::string text(size, 'a');
        text[place] = static_cast<char>(value);
        const std::string_view reference = ReferenceFor(static_cast<char>(value));
        const std::string expected =
            text.substr(0, place) +
            (reference.empty() ? text.substr(place, 1) : std::string(reference)) +
            text.substr(place + 1);
        sink.Bytes.clear();
        const bool plain = WriteEscapedAttribute(state, text);
        page.Flush();
        ASSERT_EQ(sink.Bytes, expected) << size << " " << place << " " << value;
        ASSERT_EQ(plain, reference.empty()) << size << " " << place << " " << value;
      }
    }
  }
}

TEST(SafeMarkup, BlockSearchFindsExactlyTheMembersOfEachSet) {
  const auto check = [](const ByteSet& set, auto find, const char* name) {
    for (int value = 0; value < 256; ++value) {
      const bool member = set[static_cast<std::size_t>(value)];
      for (std::size_t place = 0; place < 40; ++place) {
        std::string text(40, 'a');
        text[place] = static_cast<char>(value);
        ASSERT_EQ(find(text), member ? place : text.size()) << name << " " << value << " " << place;
      }
    }
  };
  ASSERT_FALSE(kTextEscapeBytes['a'] || kEmoticonStartBytes['a'] || kEmoticonSecondBytes['a']);
  check(
      kTextEscapeBytes,
      [](std::string_view text) { return FindMemberOf<kTextEscapeBytes>(text, 0, text.size()); },
      "escape");
  check(
      kEmoticonStartBytes,
      [](std::string_view text) { return FindMemberOf<kEmoticonStartBytes>(text, 0, text.size()); },
      "emoticon start");
  check(
      kEmoticonSecondBytes,
      [](std::string_view text) {
        return FindMemberOf<kEmoticonSecondBytes>(text, 0, text.size());
      },
      "emoticon second");
}

// A style value that passes its check is written into its attribute with
// no search for bytes to escape: no form of any check holds one.
TEST(SafeMarkup, NoStyleValueThatPassesItsCheckHoldsAByteToEscape) {
  const std::string_view kAround[] = {"", "1", "1.5", "12px", "#", "#fff", "red", "Arial", "a b"};
  for (const ArgumentCheck check :
       {ArgumentCheck::Size, ArgumentCheck::Color, ArgumentCheck::FontName}) {
    for (int value = 0; value < 256; ++value) {
      if (!kTextEscapeBytes[static_cast<std::size_t>(value)]) continue;
      for (const std::string_view before : kAround) {
        for (const std::string_view after : kAround) {
          std::string text(before);
          text += static_cast<char>(value);
          text += after;
          EXPECT_FALSE(StyleValueIsValid(check, text)) << text;
        }
      }
    }
  }
}

TEST(SafeMarkup, SizesStayWithinTheirBounds) {
  const struct {
    std::string_view Size;
    bool Nested;
    std::string_view Written;
  } kCases[] = {
      {"12px", false, "12px"},     {"72px", false, "72px"},
      {"72.0px", false, "72.0px"}, {"72.5px", false, "72px"},
      {"100000PX", false, "72px"}, {"54pt", false, "54pt"},
      {"60pt", false, "54pt"},     {"8em", false, "8em"},
      {"9em", false, "8em"},       {"9rem", false, "8rem"},
      {"400%", false, "400%"},     {"401%", false, "400%"},
      {"72", false, "72"},         {"73", false, "72"},
      {"0", false, "0"},           {"2em", true, "1em"},
      {"1em", true, "1em"},        {"0.5em", true, "0.5em"},
      {"150%", true, "100%"},      {"9rem", true, "8rem"},
      {"20px", true, "20px"},      {"99999999999999999999999em", false, "8em"},
  };
  for (const auto& row : kCases) {
    SizeText buffer;
    EXPECT_EQ(SizeWithinBounds(row.Size, row.Nested, buffer), row.Written)
        << row.Size << (row.Nested ? " nested" : "");
  }
}

TEST(SafeMarkup, OpenElementsCountEachKind) {
  OpenElements elements;
  elements.Push(Element::Paragraph);
  // The paragraph, the italics and the bold fill all the room.
  constexpr std::size_t kItalics = OpenElements::kCapacity - 2;
  for (std::size_t index = 0; index < kItalics; ++index) elements.Push(Element::Italic);
  elements.Push(Element::Bold);
  EXPECT_FALSE(elements.HasRoomFor(Element::Italic));
  EXPECT_EQ(elements.CountOf(Element::Italic), kItalics);
  EXPECT_EQ(elements.InnermostOf(SetOf(Element::Underline)), elements.Count());
  EXPECT_EQ(elements.InnermostOf(SetOf(Element::Paragraph)), 0U);
  EXPECT_EQ(elements.InnermostOf(SetOf(Element::Bold) | SetOf(Element::Italic)), kItalics + 1);
  elements.Pop();
  EXPECT_EQ(elements.CountOf(Element::Bold), 0U);
  EXPECT_EQ(elements.InnermostOf(SetOf(Element::Bold)), elements.Count());
  // A kept argument goes with its element.
  elements.PushWithArgument(Element::Link, 4, "http://e.invalid/");
  elements.PushWithArgument(Element::Font, 7, std::string(300, 'x'));
  EXPECT_FALSE(elements.Top().Suspendable);
  elements.Pop();
  EXPECT_EQ(elements.ArgumentOf(elements.Top()), "http://e.invalid/");
}

TEST(SafeMarkup, OpenElementsBoundTheLevelsOfTheTree) {
  // A code block writes six levels: after 42 of them (252 levels) a table
  // (two) still fits and a code block does not; the last levels take
  // elements of one level each.
  OpenElements elements;
  for (int block = 0; block < 42; ++block) elements.Push(Element::Code);
  EXPECT_EQ(elements.Levels(), 252U);
  EXPECT_FALSE(elements.HasRoomFor(Element::Code));
  EXPECT_TRUE(elements.HasRoomFor(Element::Table));
  elements.Push(Element::Table);
  elements.Push(Element::Row);
  EXPECT_FALSE(elements.HasRoomFor(Element::Table));
  EXPECT_TRUE(elements.HasRoomFor(Element::Cell));
  elements.Push(Element::Cell);
  EXPECT_EQ(elements.Levels(), OpenElements::kMostLevels);
  EXPECT_FALSE(elements.HasRoomFor(Element::Paragraph));
  // Closing gives the levels back.
  elements.Pop();
  elements.Pop();
  elements.Pop();
  elements.Pop();
  EXPECT_EQ(elements.Levels(), 246U);
  EXPECT_TRUE(elements.HasRoomFor(Element::Code));
}

}  // namespace
}  // namespace zem::converter
