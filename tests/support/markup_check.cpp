#include "tests/support/markup_check.h"

#include <array>
#include <initializer_list>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "converter/ascii.h"

namespace zem::testing {

namespace {

constexpr bool IsDigit(char byte) {
  return byte >= '0' && byte <= '9';
}
constexpr bool IsLetter(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}
constexpr bool IsHexDigit(char byte) {
  return IsDigit(byte) ||
         (converter::LowerAscii(byte) >= 'a' && converter::LowerAscii(byte) <= 'f');
}

// The length of the reference at `at` ("&name;", "&#digits;", "&#xhex;"),
// or 0.
std::size_t ReferenceAt(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  std::size_t first = end;
  if (end < text.size() && text[end] == '#') {
    ++end;
    const bool hex = end < text.size() && (text[end] == 'x' || text[end] == 'X');
    if (hex) ++end;
    first = end;
    while (end < text.size() && (hex ? IsHexDigit(text[end]) : IsDigit(text[end]))) ++end;
  } else {
    while (end < text.size() && (IsLetter(text[end]) || IsDigit(text[end]))) ++end;
  }
  if (end == first || end >= text.size() || text[end] != ';') return 0;
  return end + 1 - at;
}

// An attribute value as the browser reads it, from the four references
// the escaping writes; false when it holds any other.
bool DecodeAttribute(std::string_view raw, std::string& value) {
  static constexpr std::pair<std::string_view, char> kEscapes[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  value.clear();
  for (std::size_t at = 0; at < raw.size();) {
    if (raw[at] != '&') {
      value += raw[at++];
      continue;
    }
    bool known = false;
    for (const auto& [escape, byte] : kEscapes) {
      if (raw.substr(at, escape.size()) == escape) {
        value += byte;
        at += escape.size();
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

// An address as the URL standard's parser reads it: C0 controls and spaces
// stripped at both ends, tabs and line breaks removed.
std::string AsParsed(std::string_view address) {
  while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) {
    address.remove_prefix(1);
  }
  while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20) {
    address.remove_suffix(1);
  }
  std::string parsed;
  for (const char byte : address) {
    if (byte != '\t' && byte != '\n' && byte != '\r') parsed += byte;
  }
  return parsed;
}

// Its scheme: a letter, then letters, digits, "+", "-", "." up to ":";
// lower case, empty for none.
std::string SchemeOf(const std::string& parsed) {
  std::string scheme;
  for (const char byte : parsed) {
    if (byte == ':') return scheme;
    const bool letter = IsLetter(byte);
    if (scheme.empty() ? !letter
                       : !(letter || IsDigit(byte) || byte == '+' || byte == '-' || byte == '.')) {
      return {};
    }
    scheme += converter::LowerAscii(byte);
  }
  return {};
}

bool AddressIsAllowed(std::string_view address) {
  const std::string parsed = AsParsed(address);
  const std::string scheme = SchemeOf(parsed);
  if (scheme.empty()) {
    // Two slashes ("/" and "\\" alike) begin a network address: another host.
    const auto slash = [&](std::size_t at) {
      return at < parsed.size() && (parsed[at] == '/' || parsed[at] == '\\');
    };
    return !(slash(0) && slash(1));
  }
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp";
}

// The style values a font may carry, stated as patterns (not as the
// engine's byte loops, so that the checker does not share their faults): a
// size is a number with an optional unit and a bound per unit, a colour a
// name of letters or "#" and 3, 4, 6 or 8 hexadecimal digits, a font family
// names of letters, digits, blanks, commas, hyphens and apostrophes.
bool SizeIsValid(const std::string& value) {
  static const std::regex kSize("([0-9]+(\\.[0-9]+)?)(px|pt|em|rem|%)?", std::regex::icase);
  std::smatch parts;
  if (!std::regex_match(value, parts, kSize)) return false;
  std::string unit = parts[3].str();
  for (char& byte : unit) byte = converter::LowerAscii(byte);
  static const std::map<std::string, double> kMost = {{"px", 72}, {"pt", 54}, {"em", 8},
                                                      {"rem", 8}, {"%", 400}, {"", 72}};
  return std::stod(parts[1].str()) <= kMost.at(unit);
}

bool ColorIsValid(const std::string& value) {
  static const std::regex kColor("[a-z]+|#([0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})",
                                 std::regex::icase);
  return std::regex_match(value, kColor);
}

bool FontIsValid(const std::string& value) {
  static const std::regex kFont("[A-Za-z0-9 ,'-]+");
  return std::regex_match(value, kFont);
}

bool FontStyleIsValid(std::string_view style) {
  static const std::regex kStyle("(font-size|font-family|color):  (.*);");
  const std::string text(style);
  std::smatch parts;
  if (!std::regex_match(text, parts, kStyle)) return false;
  const std::string property = parts[1].str();
  const std::string value = parts[2].str();
  if (property == "font-size") return SizeIsValid(value);
  if (property == "font-family") return FontIsValid(value);
  return ColorIsValid(value);
}

// The style of a dialect's element: one declaration, "property: value",
// with a checked colour or font, a size from the fixed set (or in pixels,
// as a tag's definition may write it), or a list's marker.
bool DialectStyleIsValid(std::string_view style) {
  static const std::regex kStyle("(color|font-size|font-family|list-style-type): (.*)");
  const std::string text(style);
  std::smatch parts;
  if (!std::regex_match(text, parts, kStyle)) return false;
  const std::string property = parts[1].str();
  const std::string value = parts[2].str();
  if (property == "color") return ColorIsValid(value);
  if (property == "font-family") return FontIsValid(value);
  static const std::regex kSize("x-small|small|medium|large|x-large|xx-large|[0-9]+px");
  static const std::regex kMarker("disc|circle|square");
  return std::regex_match(value, property == "font-size" ? kSize : kMarker);
}

// KitFile: an allowed address that ends with one of the Fixed names (the
// kit's files, after the kit's address when one is set).
enum class Value { Address, FontStyle, Any, Fixed, KitFile, DialectStyle };

struct Attribute {
  std::string_view Name;
  Value Kind = Value::Fixed;
  std::array<std::string_view, 4> Fixed{};  // the values a Fixed attribute may take
};

struct ElementRule {
  std::string_view Name;
  bool Void = false;
  std::array<Attribute, 4> Attributes{};
};

constexpr std::string_view kPolicy =
    "default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; "
    "style-src 'self' 'unsafe-inline' https: http:; img-src 'self' https: http:";

// clang-format off
constexpr ElementRule kElements[] = {
    {"html"}, {"head"}, {"body"}, {"title"}, {"h1"}, {"h5"}, {"p"}, {"b"}, {"i"}, {"u"},
    {"s"}, {"tt"}, {"sup"}, {"sub"}, {"pre"}, {"blockquote"}, {"ul"}, {"ol"}, {"li"},
    {"marquee"}, {"tbody"}, {"tr"},
    {"br", true}, {"hr", true},
    {"a", false, {{{"href", Value::Address}, {"rel", Value::Any}, {"target", Value::Any}}}},
    {"img", true, {{{"src", Value::Address}, {"alt", Value::Any}}}},
    {"font", false, {{{"style", Value::FontStyle}}}},
    {"div", false, {{{"class", Value::Fixed, {"left", "right", "center", "main"}},
                     {"style", Value::Fixed, {"overflow:auto; width:600px; height: 100px;"}}}}},
    {"table", false, {{{"style", Value::Fixed, {"color: cyan;  border-style:  solid;  "
                                                "border-width:  1px;  border-color:  #808080;"}}}}},
    {"td", false, {{{"scrollbars", Value::Fixed, {"true"}}}}},
    {"span", false, {{{"class", Value::Fixed, {"comment", "copyright"}}}}},
    {"meta", true, {{{"charset", Value::Fixed, {"utf-8"}},
                     {"http-equiv", Value::Fixed, {"Content-Security-Policy"}},
                     {"content", Value::Fixed, {kPolicy}}}}},
    {"link", true, {{{"rel", Value::Fixed, {"stylesheet", "shortcut icon"}},
                     {"href", Value::KitFile, {"zem.css", "images/favicon.ico"}},
                     {"type", Value::Fixed, {"text/css", "image/x-icon"}}}}},
};

// The elements of a dialect other than the classic one (the forum
// dialect's rows and the definitions of the fuzz targets' tags) with the
// page's frame; their classes and the values of their own attributes are
// the rows' literals or checked values written escaped (Any), their
// addresses and styles are checked.
constexpr ElementRule kDialectElements[] = {
    {"html"}, {"head"}, {"body"}, {"title"}, {"h1"}, {"h2"}, {"h3"}, {"h4"}, {"h5"}, {"p"},
    {"strong"}, {"em"}, {"u"}, {"s"}, {"sup"}, {"sub"}, {"cite"}, {"summary"}, {"pre"},
    {"li"}, {"abbr", false, {{{"title", Value::Any}}}},
    {"br", true}, {"hr", true},
    {"a", false, {{{"href", Value::Address}, {"rel", Value::Any}, {"target", Value::Any},
                   {"title", Value::Any}}}},
    {"img", true, {{{"src", Value::Address}, {"alt", Value::Any}}}},
    {"span", false, {{{"class", Value::Any}, {"style", Value::DialectStyle},
                      {"title", Value::Any}}}},
    {"div", false, {{{"class", Value::Any}, {"id", Value::Any}}}},
    {"blockquote", false, {{{"cite", Value::Address}}}},
    {"q", false, {{{"cite", Value::Address}}}},
    {"time", false, {{{"datetime", Value::Any}}}},
    {"details", false, {{{"class", Value::Fixed, {"spoiler"}}}}},
    {"code", false, {{{"class", Value::Any}}}},
    {"ul", false, {{{"style", Value::DialectStyle}}}},
    {"ol", false, {{{"type", Value::Fixed, {"a", "A", "i", "I"}}}}},
    {"meta", true, {{{"charset", Value::Fixed, {"utf-8"}},
                     {"http-equiv", Value::Fixed, {"Content-Security-Policy"}},
                     {"content", Value::Fixed, {kPolicy}}}}},
    {"link", true, {{{"rel", Value::Fixed, {"stylesheet", "shortcut icon"}},
                     {"href", Value::KitFile, {"zem.css", "images/favicon.ico"}},
                     {"type", Value::Fixed, {"text/css", "image/x-icon"}}}}},
};
// clang-format on

const ElementRule* RuleOf(std::string_view name, MarkupVocabulary vocabulary) {
  if (vocabulary == MarkupVocabulary::Dialect) {
    for (const ElementRule& rule : kDialectElements) {
      if (rule.Name == name) return &rule;
    }
    return nullptr;
  }
  for (const ElementRule& rule : kElements) {
    if (rule.Name == name) return &rule;
  }
  return nullptr;
}

bool ValueIsAllowed(const Attribute& attribute, std::string_view value) {
  switch (attribute.Kind) {
    case Value::Address:
      return AddressIsAllowed(value);
    case Value::FontStyle:
      return FontStyleIsValid(value);
    case Value::Any:
      return true;
    case Value::DialectStyle:
      return DialectStyleIsValid(value);
    case Value::Fixed:
      for (const std::string_view fixed : attribute.Fixed) {
        if (!fixed.empty() && fixed == value) return true;
      }
      return false;
    case Value::KitFile:
      for (const std::string_view fixed : attribute.Fixed) {
        if (!fixed.empty() && value.ends_with(fixed)) return AddressIsAllowed(value);
      }
      return false;
  }
  return false;
}

// ---- Where the parser builds each element as written ----

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (const std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}
// Elements that hold phrasing content only: a block inside one would make
// the parser close it (a paragraph) or move the block's start (an inline
// element, re-created later from the list of formatting elements).
bool HoldsPhrasingOnly(std::string_view name) {
  return IsOneOf(name, {"p",    "b",    "i",    "u",    "s",  "tt",   "sup",    "sub",   "a",
                        "font", "span", "h1",   "h2",   "h3", "h4",   "h5",     "title", "strong",
                        "em",   "cite", "code", "abbr", "q",  "time", "summary"});
}
bool IsBlock(std::string_view name) {
  return IsOneOf(name, {"p", "div", "blockquote", "ul", "ol", "pre", "table", "hr", "marquee", "li",
                        "h2", "h3", "h4", "details", "summary"});
}
// The elements on the parser's list of formatting elements: past three
// alike, it forgets the earliest.
bool IsFormatting(std::string_view name) {
  return IsOneOf(name, {"a", "b", "font", "i", "s", "tt", "u", "strong", "em", "code"});
}
// The one child a list, a table, its body and a row may hold (besides
// blanks): anything else the parser moves out of a table, or is no part of
// a list.
std::string_view OnlyChildOf(std::string_view name) {
  if (name == "table") return "tbody";
  if (name == "tbody") return "tr";
  if (name == "tr") return "td";
  if (name == "ul" || name == "ol") return "li";
  return {};
}

// The first byte that is a control character other than tab and the line
// ends, or not part of well-formed UTF-8; the markup's size when none is.
std::size_t FirstUncleanByte(std::string_view markup) {
  for (std::size_t at = 0; at < markup.size();) {
    const auto byte = static_cast<unsigned char>(markup[at]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f) {
        return at;
      }
      ++at;
      continue;
    }
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xbf;
    if (byte >= 0xc2 && byte <= 0xdf) {
      length = 2;
    } else if (byte >= 0xe0 && byte <= 0xef) {
      length = 3;
      low = byte == 0xe0 ? 0xa0 : 0x80;
      high = byte == 0xed ? 0x9f : 0xbf;
    } else if (byte >= 0xf0 && byte <= 0xf4) {
      length = 4;
      low = byte == 0xf0 ? 0x90 : 0x80;
      high = byte == 0xf4 ? 0x8f : 0xbf;
    } else {
      return at;
    }
    for (std::size_t next = 1; next < length; ++next) {
      if (at + next >= markup.size()) return at;
      const auto following = static_cast<unsigned char>(markup[at + next]);
      if (following < low || following > high) return at;
      low = 0x80;
      high = 0xbf;
    }
    at += length;
  }
  return markup.size();
}

class Checker {
 public:
  Checker(std::string_view markup, MarkupVocabulary vocabulary)
      : markup_(markup), vocabulary_(vocabulary) {}

  std::string Run() {
    at_ = FirstUncleanByte(markup_);
    if (at_ < markup_.size()) {
      Flag("a control byte or bytes that are not UTF-8");
      return problem_;
    }
    at_ = 0;
    while (at_ < markup_.size() && problem_.empty()) {
      const char byte = markup_[at_];
      if (byte == '<') {
        Tag();
      } else if (byte == '>') {
        Flag("a \">\" outside a tag");
      } else if (byte == '&') {
        if (ReferenceAt(markup_, at_) == 0) Flag("an \"&\" that begins no reference");
        Text(byte);
        ++at_;
      } else {
        Text(byte);
        ++at_;
      }
    }
    if (problem_.empty() && !open_.empty()) {
      Flag("left open: <" + std::string(open_.back()->Name) + ">");
    }
    return problem_;
  }

 private:
  void Flag(const std::string& what) {
    if (problem_.empty()) problem_ = "byte " + std::to_string(at_) + ": " + what;
  }

  std::string_view Innermost() const {
    return open_.empty() ? std::string_view{} : open_.back()->Name;
  }

  // Text other than blanks stands where the parser keeps it: not in a list,
  // a table, its body or a row.
  void Text(char byte) {
    if (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n') return;
    if (!OnlyChildOf(Innermost()).empty()) {
      Flag("text directly inside <" + std::string(Innermost()) + ">");
    }
  }

  // An element opens only where the parser builds it as written.
  void Place(std::string_view name) {
    const std::string_view parent = Innermost();
    const std::string_view only = OnlyChildOf(parent);
    if (!only.empty() && name != only) {
      return Flag("<" + std::string(name) + "> directly inside <" + std::string(parent) + ">");
    }
    for (const std::string_view part : {"tbody", "tr", "td", "li"}) {
      if (name == part && only != part) {
        return Flag("<" + std::string(name) + "> outside its parent");
      }
    }
    if (IsBlock(name) && HoldsPhrasingOnly(parent)) {
      return Flag("block <" + std::string(name) + "> inside <" + std::string(parent) + ">");
    }
    if (IsFormatting(name)) {
      std::size_t alike = 0;
      for (const ElementRule* open : open_) alike += open->Name == name ? 1 : 0;
      if (name == "a" && alike > 0) return Flag("<a> inside <a>");
      if (alike >= 3) return Flag("a fourth <" + std::string(name) + "> open");
    }
  }

  std::string_view Name() {
    const std::size_t from = at_;
    while (at_ < markup_.size() &&
           (IsLetter(markup_[at_]) || IsDigit(markup_[at_]) || markup_[at_] == '-')) {
      ++at_;
    }
    return markup_.substr(from, at_ - from);
  }

  void Tag() {
    ++at_;
    const bool closing = at_ < markup_.size() && markup_[at_] == '/';
    if (closing) ++at_;
    const std::string_view name = Name();
    const ElementRule* rule = RuleOf(name, vocabulary_);
    if (rule == nullptr) return Flag("a \"<\" that begins no allowed tag");
    if (closing) {
      if (at_ >= markup_.size() || markup_[at_] != '>') return Flag("a malformed closing tag");
      ++at_;
      if (open_.empty() || open_.back() != rule) {
        return Flag("</" + std::string(name) + "> out of turn");
      }
      open_.pop_back();
      return;
    }
    Place(name);
    std::string value;
    while (problem_.empty()) {
      if (markup_.substr(at_, 1) == ">") {
        ++at_;
        if (!rule->Void) open_.push_back(rule);
        return;
      }
      if (markup_.substr(at_, 3) == " />") {
        at_ += 3;
        if (!rule->Void) Flag("<" + std::string(name) + " /> holds something");
        return;
      }
      if (markup_.substr(at_, 1) != " ") return Flag("a malformed tag");
      ++at_;
      const std::string_view attribute = Name();
      if (markup_.substr(at_, 2) != "=\"") return Flag("an attribute without a quoted value");
      at_ += 2;
      const std::size_t end = markup_.find('"', at_);
      if (end == std::string_view::npos) return Flag("an attribute value without its end");
      const std::string_view raw = markup_.substr(at_, end - at_);
      if (raw.find_first_of("<>") != std::string_view::npos) {
        return Flag("\"<\" or \">\" in an attribute value");
      }
      if (!DecodeAttribute(raw, value)) return Flag("a reference kept in an attribute value");
      const Attribute* allowed = nullptr;
      for (const Attribute& candidate : rule->Attributes) {
        if (!candidate.Name.empty() && candidate.Name == attribute) allowed = &candidate;
      }
      if (allowed == nullptr) return Flag("attribute " + std::string(attribute) + " not allowed");
      if (!ValueIsAllowed(*allowed, value)) {
        return Flag("<" + std::string(name) + " " + std::string(attribute) + "=\"" + value +
                    "\"> not allowed");
      }
      at_ = end + 1;
    }
  }

  std::string_view markup_;
  MarkupVocabulary vocabulary_;
  std::size_t at_ = 0;
  std::vector<const ElementRule*> open_;
  std::string problem_;
};

}  // namespace

std::string FirstMarkupViolation(std::string_view markup, MarkupVocabulary vocabulary) {
  return Checker(markup, vocabulary).Run();
}

}  // namespace zem::testing
