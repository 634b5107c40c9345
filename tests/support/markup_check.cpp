#include "tests/support/markup_check.h"

#include <array>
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

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (converter::LowerAscii(text[at]) != lower[at]) return false;
  }
  return true;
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
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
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

bool AddressIsAllowed(std::string_view address) {
  while (!address.empty() && static_cast<unsigned char>(address.front()) <= 32) {
    address.remove_prefix(1);
  }
  std::string scheme;
  for (const char byte : address) {
    if (byte == '\t' || byte == '\n' || byte == '\r') continue;
    if (byte == '/' || byte == '?' || byte == '#') return true;
    if (byte == ':') {
      return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp";
    }
    scheme += converter::LowerAscii(byte);
  }
  return true;
}

bool SizeIsValid(std::string_view value) {
  std::size_t at = 0;
  while (at < value.size() && IsDigit(value[at])) ++at;
  if (at == 0) return false;
  if (at < value.size() && value[at] == '.') {
    const std::size_t fraction = ++at;
    while (at < value.size() && IsDigit(value[at])) ++at;
    if (at == fraction) return false;
  }
  const std::string_view unit = value.substr(at);
  return unit.empty() || unit == "%" || EqualsIgnoringCase(unit, "px") ||
         EqualsIgnoringCase(unit, "pt") || EqualsIgnoringCase(unit, "em") ||
         EqualsIgnoringCase(unit, "rem");
}

bool ColorIsValid(std::string_view value) {
  if (value.empty()) return false;
  if (value.front() == '#') {
    const std::size_t digits = value.size() - 1;
    for (const char byte : value.substr(1)) {
      if (!IsHexDigit(byte)) return false;
    }
    return digits == 3 || digits == 4 || digits == 6 || digits == 8;
  }
  for (const char byte : value) {
    if (!IsLetter(byte)) return false;
  }
  return true;
}

bool FontIsValid(std::string_view value) {
  if (value.empty()) return false;
  for (const char byte : value) {
    if (!IsLetter(byte) && !IsDigit(byte) && byte != ' ' && byte != ',' && byte != '-' &&
        byte != '\'') {
      return false;
    }
  }
  return true;
}

bool FontStyleIsValid(std::string_view style) {
  struct Property {
    std::string_view Prefix;
    bool (*Valid)(std::string_view);
  };
  static constexpr Property kProperties[] = {
      {"font-size:  ", SizeIsValid}, {"font-family:  ", FontIsValid}, {"color:  ", ColorIsValid}};
  if (!style.ends_with(';')) return false;
  for (const Property& property : kProperties) {
    if (style.starts_with(property.Prefix)) {
      return property.Valid(
          style.substr(property.Prefix.size(), style.size() - property.Prefix.size() - 1));
    }
  }
  return false;
}

enum class Value { Address, FontStyle, Any, Fixed };

struct Attribute {
  std::string_view Name;
  Value Kind = Value::Fixed;
  std::array<std::string_view, 4> Fixed{};  // the values a Fixed attribute may take
};

struct ElementRule {
  std::string_view Name;
  bool Void = false;
  std::array<Attribute, 3> Attributes{};
};

constexpr std::string_view kPolicy =
    "default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; "
    "style-src 'self' 'unsafe-inline' https: http:; img-src 'self' https: http:";

// clang-format off
constexpr ElementRule kElements[] = {
    {"html"}, {"head"}, {"body"}, {"title"}, {"h1"}, {"h5"}, {"p"}, {"b"}, {"i"}, {"u"},
    {"s"}, {"tt"}, {"sup"}, {"sub"}, {"pre"}, {"blockquote"}, {"ul"}, {"ol"}, {"li"},
    {"marquee"}, {"tr"},
    {"br", true}, {"hr", true},
    {"a", false, {{{"href", Value::Address}}}},
    {"img", true, {{{"src", Value::Address}, {"rel", Value::Any}}}},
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
                     {"href", Value::Fixed, {"zem.css", "images/favicon.ico"}},
                     {"type", Value::Fixed, {"text/css", "image/x-icon"}}}}},
};
// clang-format on

const ElementRule* RuleOf(std::string_view name) {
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
    case Value::Fixed:
      for (const std::string_view fixed : attribute.Fixed) {
        if (!fixed.empty() && fixed == value) return true;
      }
      return false;
  }
  return false;
}

class Checker {
 public:
  explicit Checker(std::string_view markup) : markup_(markup) {}

  std::string Run() {
    while (at_ < markup_.size() && problem_.empty()) {
      const char byte = markup_[at_];
      if (byte == '<') {
        Tag();
      } else if (byte == '>') {
        Flag("a \">\" outside a tag");
      } else if (byte == '&') {
        if (ReferenceAt(markup_, at_) == 0) Flag("an \"&\" that begins no reference");
        ++at_;
      } else {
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
    const ElementRule* rule = RuleOf(name);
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
    std::string value;
    while (true) {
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
      if (raw.find_first_of("<>") != std::string_view::npos && attribute != "rel") {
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
  std::size_t at_ = 0;
  std::vector<const ElementRule*> open_;
  std::string problem_;
};

}  // namespace

std::string FirstMarkupViolation(std::string_view markup) {
  return Checker(markup).Run();
}

}  // namespace zem::testing
