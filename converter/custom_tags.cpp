/*
 * Turns lines of tag definitions into CustomTag records, and later turns one use of such a tag
 * into HTML. Loading sends each line through LoadLine to ReadPattern, which fills the name, tokens
 * and argument parts, and then to ReplacementReader, which resolves the replacement against those
 * tokens; that order is required. When a tag is used, ReadCustomArgument cuts the argument into
 * values, one slot for each entry of Tokens, and RenderCustomTag checks them and writes the pieces
 * escaped. A collected body's value has to be put into its slot between these two calls, because
 * the argument does not supply it.
 */
#include "converter/custom_tags.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "converter/ascii.h"
#include "converter/safe_markup.h"

namespace zem::converter {
namespace {

// A line feed is not counted here; SkipBlanks adds it for the inside of markup.
constexpr bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

// Folds byte by byte, so the length stays the same and offsets into the original still fit;
// LoadLine relies on this when it rebuilds the pattern from the folded name.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& byte : lower) byte = LowerAscii(byte);
  return lower;
}

// Folds the bytes of `text` alone, so `lower` must be in lower case already: "[/B]" matches
// "[/b]", but a `lower` of "[/B]" would match nothing.
bool StartsWithIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (std::size_t at = 0; at < lower.size(); ++at) {
    if (LowerAscii(text[at]) != lower[at]) return false;
  }
  return true;
}

// The bound is written as a sum because text.size() - lower.size() would wrap round when `lower`
// is the longer one. A `from` past the last possible place gives npos.
std::size_t FindIgnoringCase(std::string_view text, std::string_view lower, std::size_t from) {
  for (std::size_t at = from; at + lower.size() <= text.size(); ++at) {
    if (StartsWithIgnoringCase(text.substr(at), lower)) return at;
  }
  return std::string_view::npos;
}

// Strips spaces but leaves tabs, which separate the pattern from the replacement.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// ---- Tokens ----

struct TokenName {
  std::string_view Name;
  TokenType Type;
};
// Names are compared whole and in capitals, so the order of the rows does not matter, and "TEXT"
// does not match the start of a longer name.
constexpr TokenName kTokenNames[] = {
    {"TEXT", TokenType::Text},     {"SIMPLETEXT", TokenType::SimpleText},
    {"URL", TokenType::Url},       {"LOCAL_URL", TokenType::LocalUrl},
    {"EMAIL", TokenType::Email},   {"COLOR", TokenType::Color},
    {"NUMBER", TokenType::Number}, {"IDENTIFIER", TokenType::Identifier},
};

// Unknown means the braces have a token's shape but a name or number that is refused, which
// callers report as an error. NotAToken leaves the brace to the caller: literal text in a
// replacement, an error in a pattern.
enum class TokenRead : std::uint8_t { NotAToken, Unknown, Token };

// Reads "{NAME}" or "{NAME<digits>}" at `at` (a "{"): its length and the
// token. Braces around anything else are no token (Unknown when they look
// like one: capitals, "_" and digits).
TokenRead ReadToken(std::string_view text, std::size_t at, CustomToken& token,
                    std::size_t& length) {
  std::size_t end = at + 1;
  while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) ++end;
  const std::size_t nameEnd = end;
  while (end < text.size() && IsDigit(text[end])) ++end;
  // Stops "{}", "{12}" and "{name}", since at least one capital or "_" must follow the brace, and
  // also a token cut off by the end of the text.
  if (nameEnd == at + 1 || end >= text.size() || text[end] != '}') return TokenRead::NotAToken;
  // Set before the name is judged, so that the caller can quote an Unknown token whole in its
  // message.
  length = end + 1 - at;
  const std::string_view name = text.substr(at + 1, nameEnd - at - 1);
  const std::string_view digits = text.substr(nameEnd, end - nameEnd);
  // Numbers run from 1 to 999 without a leading zero, so each has a single spelling. Tokens are
  // told apart by their written text, and "{TEXT1}" and "{TEXT01}" would otherwise pass for two
  // tokens.
  if (digits.size() > 3 || (!digits.empty() && digits.front() == '0')) return TokenRead::Unknown;
  for (const TokenName& each : kTokenNames) {
    if (each.Name != name) continue;
    token.Type = each.Type;
    // Zero marks a token without a number; no written number can give it, because "{TEXT0}" is
    // refused above.
    token.Number = 0;
    for (const char digit : digits) token.Number = token.Number * 10 + unsigned(digit - '0');
    token.Written = std::string(text.substr(at, length));
    return TokenRead::Token;
  }
  return TokenRead::Unknown;
}

// Compares the spelling with its braces, so "{TEXT}" and "{TEXT1}" are different tokens. Gives
// tokens.size() when there is no match.
std::size_t IndexOf(const std::vector<CustomToken>& tokens, std::string_view written) {
  for (std::size_t index = 0; index < tokens.size(); ++index) {
    if (tokens[index].Written == written) return index;
  }
  return tokens.size();
}

// ---- Patterns ----

constexpr bool IsNameByte(char byte) {
  // The "*" lets a list item tag such as "[*]" be defined.
  return IsLetter(byte) || IsDigit(byte) || byte == '_' || byte == '-' || byte == '*';
}

// No forum tag takes more than a few arguments; the bound keeps the look-up
// of each token of the replacement among the pattern's short.
constexpr std::size_t kMostTokens = 16;

// Fills `tag` while it reads, so after a false result the tag is half filled and must be dropped.
// "[box={COLOR}]{TEXT}[/box]" gives the name "box", the argument parts "=" and token 0, and token
// 1 as the body.
bool ReadPattern(std::string_view pattern, CustomTag& tag, std::string& reason) {
  if (pattern.empty() || pattern.front() != '[') {
    reason = "the pattern does not begin with \"[\"";
    return false;
  }
  std::size_t at = 1;
  while (at < pattern.size() && IsNameByte(pattern[at])) ++at;
  if (at == 1) {
    reason = "the pattern has no tag name after \"[\"";
    return false;
  }
  tag.Name = Lower(pattern.substr(1, at - 1));
  // Because just these three bytes may follow the name, a non-empty argument begins with "=" or a
  // space. A pattern that ends right after the name passes here and is refused below for its
  // missing "]".
  if (at < pattern.size() && pattern[at] != ']' && pattern[at] != '=' && pattern[at] != ' ') {
    reason = "the tag name is followed by \"" + std::string(1, pattern[at]) +
             "\" (a name is letters, digits, \"_\", \"-\" and \"*\")";
    return false;
  }
  // Used for the argument's tokens and for the body's, so a body cannot repeat a token of the
  // argument either. Each token has one slot among the values, which could not hold two different
  // texts.
  const auto addToken = [&](const CustomToken& token) {
    if (IndexOf(tag.Tokens, token.Written) != tag.Tokens.size()) {
      reason = token.Written + " is written twice in the pattern";
      return false;
    }
    // Tested before the token is added: the sixteenth is accepted and the seventeenth refused.
    if (tag.Tokens.size() == kMostTokens) {
      reason = "the pattern has more than " + std::to_string(kMostTokens) + " tokens";
      return false;
    }
    tag.Tokens.push_back(token);
    return true;
  };
  // The argument, up to the "]" of the opening tag.
  while (at < pattern.size() && pattern[at] != ']') {
    const char byte = pattern[at];
    if (byte == '{') {
      CustomToken token;
      std::size_t length = 0;
      const TokenRead read = ReadToken(pattern, at, token, length);
      if (read == TokenRead::Unknown) {
        reason = "unknown token " + std::string(pattern.substr(at, length));
        return false;
      }
      if (read == TokenRead::Token) {
        // ReadCustomArgument ends a token's value where the next literal begins. With
        // "{TEXT1}{TEXT2}" nothing would say where the first value stops.
        if (!tag.Argument.empty() && tag.Argument.back().Token != CustomPart::kLiteral) {
          reason = "two tokens side by side in the pattern (" +
                   tag.Tokens[tag.Argument.back().Token].Written + token.Written +
                   "): text must separate them";
          return false;
        }
        if (tag.Argument.empty()) {
          reason = "the argument must begin with \"=\" or a blank";
          return false;
        }
        if (!addToken(token)) return false;
        // The token just added is the last one, so its index is the size less one.
        tag.Argument.push_back(CustomPart{tag.Tokens.size() - 1, {}});
        at += length;
        continue;
      }
    }
    // A brace that begins no token arrives here too, so a pattern cannot hold braces as literal
    // text, while a replacement can.
    if (byte == '[' || byte == '{' || byte == '}' || byte == '\t') {
      reason = "\"" + std::string(1, byte) + "\" inside the opening tag of the pattern";
      return false;
    }
    // Neighbouring literal bytes gather in one part. Together with the refusal of adjacent tokens
    // this makes literals and tokens alternate, which ReadCustomArgument needs when it takes the
    // part after a token for a literal.
    if (tag.Argument.empty() || tag.Argument.back().Token != CustomPart::kLiteral) {
      tag.Argument.push_back(CustomPart{});
    }
    tag.Argument.back().Literal += byte;
    ++at;
  }
  // The loop above ends at the "]" or at the end of the pattern; the latter means the opening tag
  // was not closed.
  if (at == pattern.size()) {
    reason = "the opening tag of the pattern has no \"]\"";
    return false;
  }
  ++at;
  if (at == pattern.size()) return true;  // no closer

  const std::string closer = "[/" + tag.Name + "]";
  CustomToken body;
  std::size_t length = 0;
  // The order of the tests matters: ReadToken sets `length`, which the next two use. The last one
  // makes the closer end the pattern, so nothing may follow "[/name]". The closer may be written
  // in either case.
  if (pattern[at] != '{' || ReadToken(pattern, at, body, length) != TokenRead::Token ||
      !StartsWithIgnoringCase(pattern.substr(at + length), closer) ||
      at + length + closer.size() != pattern.size()) {
    reason = "after the opening tag, the pattern must hold one token and then " + closer;
    return false;
  }
  if (!addToken(body)) return false;
  tag.BodyToken = tag.Tokens.size() - 1;
  // A {TEXT} body, numbered or not, is article content that goes between the opening and the
  // closing markup. A body of another type is taken as one value, checked and placed like an
  // argument's.
  tag.Body = body.Type == TokenType::Text ? BodyKind::Flows : BodyKind::Collected;
  return true;
}

// ---- Replacements ----

// The elements a replacement may write, and what the HTML parser makes of
// them: phrasing elements, the containers that hold phrasing content only,
// and the elements that may stand only inside a given parent or hold only
// given children (anything else the parser would move or close itself).
struct ElementRule {
  std::string_view Name;
  // An element without this flag written at the top of a replacement sets WritesBlock, and a
  // PhrasingOnly parent refuses it.
  bool Phrasing;      // phrasing content itself (not a block)
  // In the table, each phrasing element that is not void has this set too. CheckPlace and the
  // choice of BodyIn rely on that, so a new row must keep it.
  bool PhrasingOnly;  // holds phrasing content only
  // Such an element has no end tag, so ReadStartTag does not put it among the open ones; an end
  // tag for it, such as "</br>", is refused.
  bool Void;
  std::string_view Parents;   // the parents it needs, blank-separated; empty: any
  std::string_view Children;  // the only children it holds; empty: any, text included
};
// clang-format off
constexpr ElementRule kElements[] = {
    {"a", true, true, false, "", ""},          {"abbr", true, true, false, "", ""},
    {"b", true, true, false, "", ""},          {"bdi", true, true, false, "", ""},
    {"bdo", true, true, false, "", ""},        {"br", true, true, true, "", ""},
    {"cite", true, true, false, "", ""},       {"code", true, true, false, "", ""},
    {"del", true, true, false, "", ""},        {"dfn", true, true, false, "", ""},
    {"em", true, true, false, "", ""},         {"i", true, true, false, "", ""},
    {"img", true, true, true, "", ""},         {"ins", true, true, false, "", ""},
    {"kbd", true, true, false, "", ""},        {"mark", true, true, false, "", ""},
    {"q", true, true, false, "", ""},          {"s", true, true, false, "", ""},
    {"samp", true, true, false, "", ""},       {"small", true, true, false, "", ""},
    {"span", true, true, false, "", ""},       {"strong", true, true, false, "", ""},
    {"sub", true, true, false, "", ""},        {"sup", true, true, false, "", ""},
    {"time", true, true, false, "", ""},       {"u", true, true, false, "", ""},
    {"var", true, true, false, "", ""},        {"wbr", true, true, true, "", ""},
    {"p", false, true, false, "", ""},         {"pre", false, true, false, "", ""},
    {"h1", false, true, false, "", ""},        {"h2", false, true, false, "", ""},
    {"h3", false, true, false, "", ""},        {"h4", false, true, false, "", ""},
    {"h5", false, true, false, "", ""},        {"h6", false, true, false, "", ""},
    {"summary", false, true, false, "details", ""},
    {"hr", false, false, true, "", ""},        {"div", false, false, false, "", ""},
    {"blockquote", false, false, false, "", ""}, {"details", false, false, false, "", ""},
    {"figure", false, false, false, "", ""},   {"figcaption", false, false, false, "figure", ""},
    {"section", false, false, false, "", ""},  {"aside", false, false, false, "", ""},
    {"ul", false, false, false, "", "li"},     {"ol", false, false, false, "", "li"},
    {"li", false, false, false, "ul ol", ""},  {"dl", false, false, false, "", "dt dd"},
    {"dt", false, false, false, "dl", ""},     {"dd", false, false, false, "dl", ""},
    {"table", false, false, false, "", "caption thead tbody tfoot"},
    {"caption", false, false, false, "table", ""},
    {"thead", false, false, false, "table", "tr"}, {"tbody", false, false, false, "table", "tr"},
    {"tfoot", false, false, false, "table", "tr"},
    {"tr", false, false, false, "thead tbody tfoot", "td th"},
    {"td", false, false, false, "tr", ""},     {"th", false, false, false, "tr", ""},
};
// clang-format on

const ElementRule* RuleOf(std::string_view name) {
  // Expects a name in lower case, as ReadName gives it. Null means that the element may not be
  // written at all.
  for (const ElementRule& rule : kElements) {
    if (rule.Name == name) return &rule;
  }
  return nullptr;
}

// Compares whole words, so "t" is not found in "thead tbody". For "ul ol" the first round removes
// three bytes; the second finds no blank, and the two minimums make it take the last two bytes and
// end with an empty list.
bool ListHolds(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(' '), list.size());
    if (list.substr(0, end) == name) return true;
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return false;
}

// The elements refused by name, each with why.
constexpr std::string_view kScriptElements[] = {
    "script", "iframe", "frame", "frameset", "object", "embed", "applet",  "noscript",
    "style",  "link",   "meta",  "base",     "svg",    "math",  "template"};

// The attributes whose value is an address, checked as a whole like a link's.
constexpr std::string_view kAddressAttributes[] = {"href",       "src",      "cite", "poster",
                                                   "background", "longdesc", "data"};
// The attributes refused outright: they load a document, submit, or hold
// several addresses the address check does not read.
constexpr std::string_view kRefusedAttributes[] = {"srcdoc", "srcset", "formaction",
                                                   "action", "xmlns",  "ping"};
// The token types whose values a style may be built from: checked values
// without parentheses, quotes, colons or semicolons.
constexpr bool MayStandInStyle(TokenType type) {
  return type == TokenType::Color || type == TokenType::Number || type == TokenType::Identifier;
}
// Literal style text that reaches out of the declarations it writes.
constexpr std::string_view kRefusedInStyle[] = {"\\",         "url(",     "expression", "@",
                                                "javascript", "behavior", "binding",    "image("};

// Each pair is a reference as written and the character it stands for. Attribute values are kept
// decoded, so that the checks see the real characters, and are escaped again when the tag is
// written.
constexpr std::string_view kAttributeReferences[][2] = {{"&amp;", "&"}, {"&quot;", "\""},
                                                        {"&lt;", "<"},  {"&gt;", ">"},
                                                        {"&#39;", "'"}, {"&apos;", "'"}};

// Reads a replacement in a single pass. Pieces go to the tag's Opening until a flowing body token
// is met, and to its Closing afterwards; a tag without such a body has everything in Opening.
// "<b>{TEXT}</b>" gives "<b>" and "</b>". The tag must have its tokens and body from ReadPattern
// already, and the text and the tag must outlive the reader. One object serves one replacement.
class ReplacementReader {
 public:
  ReplacementReader(std::string_view text, CustomTag& tag) : text_(text), tag_(tag) {}

  // Each of the three readers either moves at_ forward or records a reason, so the loop ends.
  // After false the tag holds the pieces read so far and must be dropped.
  bool Read(std::string& reason) {
    pieces_ = &tag_.Opening;
    while (at_ < text_.size() && reason_.empty()) {
      const char byte = text_[at_];
      if (byte == '<') {
        ReadMarkup();
      } else if (byte == '{' && TokenHere()) {
        ReadTextToken();
      } else {
        ReadLiteralText();
      }
    }
    if (reason_.empty()) CheckEnd();
    reason = reason_;
    return reason_.empty();
  }

 private:
  struct Open {
    std::string Name;
    const ElementRule* Rule;
  };

  // Keeps the first reason, since later ones may merely follow from it. Returns false so that a
  // check can end with "return Fail(...)".
  bool Fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return false;
  }

  // Extends the last piece when it is markup already, so a run of tags without tokens or attribute
  // values is stored and written as one piece.
  void AddMarkup(std::string_view markup) {
    if (pieces_->empty() || pieces_->back().Kind != CustomPieceKind::Markup) {
      pieces_->push_back(CustomPiece{});
    }
    pieces_->back().Markup += markup;
  }

  bool TokenHere() {
    CustomToken token;
    std::size_t length = 0;
    // Unknown counts as a token here, so that a misspelt one such as "{TEXTT}" reaches TakeToken
    // and is reported, not copied into the page as text.
    return ReadToken(text_, at_, token, length) != TokenRead::NotAToken;
  }

  // The token at at_ (a "{" that begins one), checked to be the pattern's.
  bool TakeToken(std::size_t& index) {
    CustomToken token;
    std::size_t length = 0;
    if (ReadToken(text_, at_, token, length) == TokenRead::Unknown) {
      return Fail("unknown token " + std::string(text_.substr(at_, length)));
    }
    // The index is the token's place in the pattern's list, the same place its value has when the
    // tag is rendered.
    index = IndexOf(tag_.Tokens, token.Written);
    if (index == tag_.Tokens.size()) {
      return Fail(token.Written + " is in the replacement but not in the pattern");
    }
    // Moves on after success alone; a failed call leaves at_ on the brace.
    at_ += length;
    return true;
  }

  bool TextMayStandHere(std::string_view what) {
    // Elements with a list of children, such as <ul> or <tr>, hold those children and no text. An
    // HTML parser would move text written directly in a table row out of the table.
    if (!open_.empty() && !open_.back().Rule->Children.empty()) {
      return Fail(std::string(what) + " cannot stand directly inside <" + open_.back().Name + ">");
    }
    return true;
  }

  void ReadLiteralText() {
    // The search starts one byte on, because the current byte may be a "{" that begins no token;
    // starting on it would give an empty literal and the reader would stand still. "{x} <b>" gives
    // the literal "{x} ".
    const std::size_t end = std::min(text_.find_first_of("<{", at_ + 1), text_.size());
    const std::string_view literal = text_.substr(at_, end - at_);
    // Blanks alone may stand anywhere, so "<ul> <li>" is accepted although <ul> holds no text.
    if (literal.find_first_not_of(" \t") != std::string_view::npos && !TextMayStandHere("text")) {
      return;
    }
    AddMarkup(literal);
    at_ = end;
  }

  void ReadTextToken() {
    std::size_t index = 0;
    if (!TakeToken(index)) return;
    // A collected body is not singled out: it is written as a value like any other token, and may
    // appear more than once.
    const bool body = tag_.Body == BodyKind::Flows && index == tag_.BodyToken;
    if (!TextMayStandHere(body ? "the body" : "a token")) return;
    if (!body) {
      pieces_->push_back(CustomPiece{CustomPieceKind::Text, {}, index, {}, false});
      return;
    }
    // Closing is already the target, so the body has been met before. Article content is converted
    // once, in one place, so it cannot be repeated.
    if (pieces_ == &tag_.Closing) {
      Fail("the body " + tag_.Tokens[index].Written + " is written twice in the replacement");
      return;
    }
    // From here on all pieces belong to the markup written after the body. The depth at this point
    // tells CheckEnd which part opened an element that is left open.
    pieces_ = &tag_.Closing;
    bodyDepth_ = open_.size();
    // Outermost element first. Void elements are not in the list, as they hold nothing.
    for (const Open& each : open_) tag_.OpenAroundBody.push_back(each.Name);
    // The innermost element is enough to decide: inside a phrasing-only element CheckPlace admits
    // just phrasing elements, and those that can hold anything are phrasing-only as well.
    // "<div>{TEXT}</div>" gives Flow, "<div><b>{TEXT}</b></div>" gives Phrasing, and a body
    // outside all elements takes its context from the article.
    tag_.BodyIn = open_.empty()                     ? BodyContext::Surrounding
                  : open_.back().Rule->PhrasingOnly ? BodyContext::Phrasing
                                                    : BodyContext::Flow;
  }

  std::string ReadName() {
    const std::size_t from = at_;
    while (at_ < text_.size() && (IsLetter(text_[at_]) || IsDigit(text_[at_]))) ++at_;
    return Lower(text_.substr(from, at_ - from));
  }

  void SkipBlanks() {
    while (at_ < text_.size() && (IsBlank(text_[at_]) || text_[at_] == '\n')) ++at_;
  }

  void ReadMarkup() {
    // Remembers the "<", so that the tag can be copied as it was written, in its own case, once it
    // has passed the checks.
    const std::size_t from = at_;
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '!' || text_[at_] == '?')) {
      Fail("the replacement holds a comment or declaration (\"<" + std::string(1, text_[at_]) +
           "\")");
      return;
    }
    const bool end = at_ < text_.size() && text_[at_] == '/';
    if (end) ++at_;
    if (at_ < text_.size() && text_[at_] == '{') {
      Fail("a token inside a tag name");
      return;
    }
    // "a < b" ends up here, as does a "<" at the very end of the text.
    if (at_ >= text_.size() || !IsLetter(text_[at_])) {
      Fail("a \"<\" that begins no tag (write &lt; for the character)");
      return;
    }
    const std::string name = ReadName();
    // Refuses "<h{NUMBER}>": the nesting can be checked at load time only when the element is
    // known then.
    if (at_ < text_.size() && text_[at_] == '{') {
      Fail("a token inside a tag name");
      return;
    }
    if (end) {
      ReadEndTag(name, from);
    } else {
      ReadStartTag(name, from);
    }
  }

  void ReadEndTag(const std::string& name, std::size_t from) {
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != '>') {
      Fail("the end tag </" + name + " is not closed by \">\"");
      return;
    }
    ++at_;
    if (open_.empty()) {
      Fail("</" + name + "> closes no element that the replacement opens");
      return;
    }
    // Elements must be closed strictly in reverse order, and end tags that HTML lets one omit,
    // such as </li>, have to be written too.
    if (open_.back().Name != name) {
      Fail("</" + name + "> does not close the innermost open element <" + open_.back().Name + ">");
      return;
    }
    open_.pop_back();
    // Lowers the mark when the closing part closes an element of the opening part. In
    // "<div><b>{TEXT}</b><i>x" the mark falls from 2 to 1 at </b>, so the <i> opened afterwards
    // lies above it and is reported as left open by the replacement, not as an element of the
    // opening part.
    if (pieces_ == &tag_.Closing) bodyDepth_ = std::min(bodyDepth_, open_.size());
    AddMarkup(text_.substr(from, at_ - from));
  }

  bool CheckPlace(const std::string& name, const ElementRule& rule) {
    const Open* parent = open_.empty() ? nullptr : &open_.back();
    // Applies at the top of the replacement too, so a tag cannot write a bare <li> and count on
    // the article to supply the list.
    if (!rule.Parents.empty() && (parent == nullptr || !ListHolds(rule.Parents, parent->Name))) {
      std::string needed(rule.Parents);
      std::replace(needed.begin(), needed.end(), ' ', '/');
      return Fail("<" + name + "> must stand directly inside <" + needed + ">");
    }
    if (parent == nullptr) {
      // Testing the outermost elements is enough: a phrasing element at the top cannot contain a
      // block, because the check below refuses it.
      if (!rule.Phrasing) tag_.WritesBlock = true;
      return true;
    }
    if (!parent->Rule->Children.empty() && !ListHolds(parent->Rule->Children, name)) {
      return Fail("<" + name + "> cannot stand directly inside <" + parent->Name + ">");
    }
    if (parent->Rule->PhrasingOnly && !rule.Phrasing) {
      return Fail("<" + name + "> cannot stand inside <" + parent->Name +
                  ">, which holds phrasing content only");
    }
    if (name == "a") {
      // Looks at all the open elements, not just the parent, because "<a><b><a>" nests links as
      // well, and an HTML parser would close the outer one.
      for (const Open& each : open_) {
        if (each.Name == "a") return Fail("<a> cannot stand inside another <a>");
      }
    }
    return true;
  }

  void ReadStartTag(const std::string& name, std::size_t from) {
    // None of these names is in kElements, so they would be refused below in any case; this test
    // gives the clearer reason.
    for (const std::string_view refused : kScriptElements) {
      if (name == refused) {
        Fail("the replacement writes <" + name + ">, which could run script or load a document");
        return;
      }
    }
    const ElementRule* rule = RuleOf(name);
    if (rule == nullptr) {
      Fail("<" + name + "> is not an element a tag may write");
      return;
    }
    // Runs before the element is added to the open ones, so the last of those is still its parent.
    if (!CheckPlace(name, *rule)) return;
    AddMarkup(text_.substr(from, at_ - from));
    std::vector<std::string> names;
    while (reason_.empty()) {
      // Kept so that the blanks are copied along with what follows them, and to tell whether there
      // were any.
      const std::size_t blanks = at_;
      SkipBlanks();
      if (at_ >= text_.size()) {
        Fail("the start tag <" + name + " is not closed by \">\"");
        return;
      }
      if (text_[at_] == '>' ||
          (text_[at_] == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '>')) {
        const bool selfClosing = text_[at_] == '/';
        // HTML ignores the slash on an element that is not void, so "<b/>" would stay open while
        // this reader took it for closed.
        if (selfClosing && !rule->Void) {
          Fail("<" + name + "/> does not close the element in HTML: write <" + name + "></" + name +
               ">");
          return;
        }
        AddMarkup(text_.substr(blanks, at_ + (selfClosing ? 2 : 1) - blanks));
        at_ += selfClosing ? 2 : 1;
        break;
      }
      // Catches attributes that touch, as in href="x"title="y", and also a tag name that goes on
      // with a byte ReadName does not take, as in "<div-x>".
      if (blanks == at_) {
        Fail("the attributes of <" + name + "> are not separated by blanks");
        return;
      }
      AddMarkup(text_.substr(blanks, at_ - blanks));
      ReadAttribute(name, names);
    }
    if (!reason_.empty()) return;
    // A void element cannot be closed and holds nothing, so it takes no part in the nesting.
    if (rule->Void) return;
    // Tested before the element is added, so 32 open elements are accepted and one more is
    // refused.
    if (open_.size() == kMostNested) {
      Fail("the replacement nests more than " + std::to_string(kMostNested) + " elements");
      return;
    }
    open_.push_back(Open{name, rule});
  }

  void ReadAttribute(const std::string& element, std::vector<std::string>& names) {
    const std::size_t from = at_;
    while (at_ < text_.size() && !IsBlank(text_[at_]) && text_[at_] != '=' && text_[at_] != '>' &&
           text_[at_] != '/' && text_[at_] != '{' && text_[at_] != '"' && text_[at_] != '\'' &&
           text_[at_] != '<') {
      ++at_;
    }
    if (at_ < text_.size() && text_[at_] == '{') {
      Fail("a token inside an attribute name of <" + element + ">");
      return;
    }
    const std::string name = Lower(text_.substr(from, at_ - from));
    // Letters, digits and "-" after a first letter: "data-x" passes, and a name with a colon does
    // not.
    bool wellFormed = !name.empty() && IsLetter(name.front());
    for (const char byte : name)
      wellFormed = wellFormed && (IsLetter(byte) || IsDigit(byte) || byte == '-');
    if (!wellFormed) {
      Fail("the attribute name \"" +
           std::string(text_.substr(from, std::max(at_ - from, std::size_t{1}))) + "\" of <" +
           element + "> is not allowed");
      return;
    }
    // Covers the event handlers such as onclick by their common prefix, without a list that would
    // have to follow new ones. Any other name that begins with "on" is refused with them.
    if (name.starts_with("on")) {
      Fail("the attribute " + name + " of <" + element + "> could run script");
      return;
    }
    for (const std::string_view refused : kRefusedAttributes) {
      if (name == refused) {
        Fail("the attribute " + name + " of <" + element + "> is not allowed");
        return;
      }
    }
    // An HTML parser keeps the first of two equal attributes and drops the other without notice.
    // The names compared are in lower case, so HREF and href count as equal.
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      Fail("the attribute " + name + " is written twice in <" + element + ">");
      return;
    }
    names.push_back(name);
    AddMarkup(text_.substr(from, at_ - from));
    const std::size_t beforeEquals = at_;
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != '=') {
      // Goes back over the blanks just skipped, so that ReadStartTag finds them again as the
      // separator before the next attribute; otherwise "open class=..." would be refused as not
      // separated.
      at_ = beforeEquals;  // an attribute without value, such as "open"
      return;
    }
    ++at_;
    SkipBlanks();
    // Quotes are required because a token's value may contain a blank, which would end an unquoted
    // attribute value early.
    if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
      Fail("the value of the attribute " + name + " of <" + element + "> is not quoted");
      return;
    }
    const char quote = text_[at_];
    // Copies the equals sign, any blanks around it and the opening quote; the value itself becomes
    // a separate piece after it.
    AddMarkup(text_.substr(beforeEquals, at_ + 1 - beforeEquals));
    ++at_;
    CustomPiece piece{CustomPieceKind::Attribute, {}, 0, {}, false};
    // The whole name must match: "data" holds an address, "data-x" does not.
    for (const std::string_view address : kAddressAttributes) piece.Address |= name == address;
    const bool style = name == "style";
    while (reason_.empty()) {
      if (at_ >= text_.size()) {
        Fail("the value of the attribute " + name + " of <" + element + "> is not closed");
        return;
      }
      const char byte = text_[at_];
      // The same kind of quote closes the value; the other kind may stand inside it as a literal.
      if (byte == quote) break;
      if (byte == '<') {
        Fail("\"<\" inside the value of the attribute " + name + " of <" + element + ">");
        return;
      }
      if (byte == '{' && TokenHere()) {
        std::size_t index = 0;
        if (!TakeToken(index)) return;
        const CustomToken& token = tag_.Tokens[index];
        // A flowing body is converted article content with markup of its own, not a value. A
        // collected body may stand here, as in src="{URL}".
        if (tag_.Body == BodyKind::Flows && index == tag_.BodyToken) {
          Fail("the body " + token.Written + " cannot stand in an attribute");
          return;
        }
        if (style && !MayStandInStyle(token.Type)) {
          Fail("the style attribute of <" + element + "> is built from " + token.Written +
               " (only {COLOR}, {NUMBER} and {IDENTIFIER} may stand in a style)");
          return;
        }
        piece.Value.push_back(CustomPart{index, {}});
        continue;
      }
      if (piece.Value.empty() || piece.Value.back().Token != CustomPart::kLiteral) {
        piece.Value.push_back(CustomPart{});
      }
      // An "&" that begins no reference is kept as a literal character and escaped when the value
      // is written.
      if (byte == '&' && CharacterReferenceAt(text_, at_) > 0) {
        const std::size_t length = CharacterReferenceAt(text_, at_);
        const std::string_view reference = text_.substr(at_, length);
        bool known = false;
        for (const auto& [written, character] : kAttributeReferences) {
          if (reference == written) {
            piece.Value.back().Literal += character;
            known = true;
          }
        }
        // Refusing the rest, such as "&nbsp;", keeps undecoded references out of the value, where
        // the checks would read them as plain letters.
        if (!known) {
          Fail("the character reference " + std::string(reference) + " in the attribute " + name +
               " of <" + element +
               "> (write the character itself, or &amp; &quot; &lt; &gt; &#39;)");
          return;
        }
        at_ += length;
        continue;
      }
      piece.Value.back().Literal += byte;
      ++at_;
    }
    if (!reason_.empty()) return;
    ++at_;
    // The piece is added after this check, so a refused value does not reach the tag.
    CheckLiteralValue(element, name, piece, style);
    if (!reason_.empty()) return;
    pieces_->push_back(std::move(piece));
    // The closing quote is markup after the value's piece, and of the same kind as the opening
    // one, which may be the single quote. AppendEscapedAttribute therefore has to escape both
    // kinds.
    AddMarkup(std::string_view(&quote, 1));
  }

  // The value's literal text, as far as it can be judged before the tokens'
  // values are known: no script address, an allowed address where the
  // literal settles the scheme, nothing in a style that reaches out of it.
  void CheckLiteralValue(const std::string& element, const std::string& name,
                         const CustomPiece& piece, bool style) {
    std::string literal;
    bool onlyLiteral = true;
    // Gathers the text up to the first token; what comes after a token cannot change how the value
    // begins.
    for (const CustomPart& part : piece.Value) {
      if (part.Token != CustomPart::kLiteral) {
        onlyLiteral = false;
        break;
      }
      literal += part.Literal;
    }
    std::string compact;
    // Browsers skip leading blanks and control bytes of an address and drop tabs and line ends
    // inside it, so the scheme is compared without them: " Java\tscript:" becomes "javascript:".
    for (const char byte : literal) {
      if (static_cast<unsigned char>(byte) > 0x20) compact += LowerAscii(byte);
    }
    if (compact.starts_with("javascript:") || compact.starts_with("vbscript:") ||
        (piece.Address && compact.starts_with("data:"))) {
      Fail("the attribute " + name + " of <" + element + "> begins with a script address (" +
           compact.substr(0, compact.find(':') + 1) + ")");
      return;
    }
    // With a token in the value, just the part up to the first ":" can be judged, so
    // "mailto:{EMAIL}" is tested as "mailto:". Without a colon the decision waits for
    // RenderCustomTag, which checks the finished address.
    if (piece.Address && (onlyLiteral || literal.find(':') != std::string::npos) &&
        !AddressIsAllowed(onlyLiteral ? literal : literal.substr(0, literal.find(':') + 1),
                          false)) {
      Fail("the address in the attribute " + name + " of <" + element + "> is not allowed");
      return;
    }
    if (style) {
      std::string lower;
      // Joins the literals on both sides of each token, so that a refused word split by a token is
      // found as well.
      for (const CustomPart& part : piece.Value) lower += Lower(part.Literal);
      for (const std::string_view refused : kRefusedInStyle) {
        if (lower.find(refused) != std::string::npos) {
          Fail("the style attribute of <" + element + "> holds \"" + std::string(refused) + "\"");
          return;
        }
      }
    }
  }

  void CheckEnd() {
    // A flowing body that was not met would leave the article's content without a place between
    // the two parts.
    if (tag_.Body == BodyKind::Flows && pieces_ != &tag_.Closing) {
      Fail("the body " + tag_.Tokens[tag_.BodyToken].Written +
           " is not in the replacement as text");
      return;
    }
    if (open_.empty()) return;
    // In "<b>{TEXT}" one element is open and the mark is 1, so the closing part is at fault. In
    // "{TEXT}<b>" the mark is 0, and the element counts as left open by the replacement.
    if (pieces_ == &tag_.Closing && open_.size() <= bodyDepth_) {
      Fail("the closing part does not close <" + open_.back().Name +
           ">, which the opening part opens");
    } else {
      Fail("the replacement leaves <" + open_.back().Name + "> open");
    }
  }

  // The safe mode keeps an article's open elements within 256 levels of the
  // tree; one tag is a small share of that, and no real tag nests deeper.
  static constexpr std::size_t kMostNested = 32;

  std::string_view text_;
  CustomTag& tag_;
  std::size_t at_ = 0;
  // Points at the tag's Opening or Closing. Null until Read sets it, so no other method may run
  // before that.
  std::vector<CustomPiece>* pieces_ = nullptr;
  // Outermost element first; the last entry is the parent of whatever is read next.
  std::vector<Open> open_;
  // Of the elements open, how many the opening part opened and the closing
  // part has not closed yet.
  std::size_t bodyDepth_ = static_cast<std::size_t>(-1);
  // Empty as long as nothing has failed; the reading loops test it to stop.
  std::string reason_;
};

// Two definitions of one name may differ in their form ([url] and [url=...]),
// not be of the same form: the literals of the argument and where the
// tokens stand, whatever their types.
std::string FormOf(const CustomTag& tag) {
  // The bytes 1 and 2 stand for a token and for a body. Control bytes are refused in definitions,
  // so neither can be confused with literal text. "[a={URL}]" and "[a={TEXT}]" both give "a=" and
  // byte 1 and so collide, while the same opening with a body has byte 2 added and is another
  // form.
  std::string form = tag.Name;
  for (const CustomPart& part : tag.Argument) {
    form += part.Token == CustomPart::kLiteral ? Lower(part.Literal) : std::string("\x01");
  }
  form += tag.Body == BodyKind::None ? "" : "\x02";
  return form;
}

bool LoadLine(std::string_view line, CustomTag& tag, std::string& reason) {
  // The first tab ends the pattern, and the whole run of tabs after it is skipped, so the
  // replacements of a file may be aligned in a column. Later tabs belong to the replacement.
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) {
    reason = "no tab between the pattern and the replacement";
    return false;
  }
  const std::string_view pattern = TrimSpaces(line.substr(0, tab));
  std::size_t replacementAt = tab;
  while (replacementAt < line.size() && line[replacementAt] == '\t') ++replacementAt;
  const std::string_view replacement = TrimSpaces(line.substr(replacementAt));
  if (replacement.empty()) {
    reason = "no replacement after the pattern";
    return false;
  }
  // Must come before the reader, which looks up each token of the replacement in the list filled
  // here.
  if (!ReadPattern(pattern, tag, reason)) return false;
  // Stores the pattern with its name in lower case and the rest as written: "[Box={COLOR}]"
  // becomes "[box={COLOR}]".
  tag.Pattern = "[" + tag.Name + std::string(pattern.substr(1 + tag.Name.size()));
  tag.Replacement = std::string(replacement);
  ReplacementReader reader(replacement, tag);
  if (!reader.Read(reason)) return false;
  // A flowing body has been checked by CheckEnd, and a tag without a body has nothing to lose.
  if (tag.Body != BodyKind::Collected) return true;
  // A collected body that the replacement does not write would be lost.
  bool used = false;
  // Opening is enough, because the reader switches to Closing at a flowing body alone; with a
  // collected one all pieces are here.
  for (const CustomPiece& piece : tag.Opening) {
    used = used || (piece.Kind == CustomPieceKind::Text && piece.Token == tag.BodyToken);
    for (const CustomPart& part : piece.Value) used = used || part.Token == tag.BodyToken;
  }
  if (!used) {
    reason = "the body " + tag.Tokens[tag.BodyToken].Written +
             " is not in the replacement: the text inside the tag would be lost";
  }
  return used;
}

// ---- Writing values ----

void AppendEscapedText(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char byte = text[at];
    // A character reference that the text already holds keeps its "&", so it still shows as its
    // character; other "&" bytes go through ReferenceFor.
    if (byte == '&' && CharacterReferenceAt(text, at) > 0) {
      out += byte;
    } else if (const std::string_view reference = ReferenceFor(byte); !reference.empty()) {
      out += reference;
    } else {
      out += byte;
    }
  }
}

// Makes no exception for character references, unlike the text version, because a value here is
// made of plain characters. The single quote is escaped as well, since a replacement may use it as
// the delimiter.
void AppendEscapedAttribute(std::string& out, std::string_view value) {
  for (const char byte : value) {
    if (byte == '\'') {
      out += "&#39;";
    } else if (const std::string_view reference = ReferenceFor(byte); !reference.empty()) {
      out += reference;
    } else {
      out += byte;
    }
  }
}

bool MailAddressIsValid(std::string_view value) {
  // Splits at the first "@"; a second one falls into the domain, where it is not an allowed byte.
  // The part on either side must not be empty, which also makes front() and back() valid below.
  const std::size_t at = value.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == value.size()) return false;
  constexpr std::string_view kLocalPunctuation = ".!#$%&'*+/=?^_`{|}~-";
  for (const char byte : value.substr(0, at)) {
    if (!IsLetter(byte) && !IsDigit(byte) &&
        kLocalPunctuation.find(byte) == std::string_view::npos) {
      return false;
    }
  }
  const std::string_view domain = value.substr(at + 1);
  // No empty label is allowed: ".a", "a." and "a..b" fail. A domain without any dot passes.
  if (domain.front() == '.' || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos) {
    return false;
  }
  for (const char byte : domain) {
    if (!IsLetter(byte) && !IsDigit(byte) && byte != '-' && byte != '.') return false;
  }
  return true;
}

}  // namespace

bool TokenValueIsValid(TokenType type, std::string_view value) {
  // An empty value fails every check that goes through this helper.
  const auto all = [value](auto allowed) {
    return !value.empty() && std::all_of(value.begin(), value.end(), allowed);
  };
  const auto isAddressByte = [](char byte) { return static_cast<unsigned char>(byte) > 0x20; };
  switch (type) {
    case TokenType::Text:
      // Needs no check, since it is escaped wherever it is written and ReadAttribute keeps it out
      // of styles.
      return true;
    case TokenType::SimpleText:
      // Bytes from 0x80 up are the parts of UTF-8 characters outside ASCII, so names with accents
      // pass.
      return all([](char byte) {
        return IsLetter(byte) || IsDigit(byte) || byte == ' ' || byte == ',' || byte == '.' ||
               byte == '-' || byte == '+' || byte == '_' ||
               static_cast<unsigned char>(byte) >= 0x80;
      });
    case TokenType::Url:
      return all(isAddressByte) && AddressIsAllowed(value, false);
    case TokenType::LocalUrl: {
      if (!all(isAddressByte) || !AddressIsAllowed(value, false)) return false;
      // A colon before any "/", "?" or "#" ends a scheme: "mailto:x" is refused, while in
      // "page?t=1:2" the "?" comes first and the address is local.
      const std::size_t end = value.find_first_of(":/?#");
      // Browsers read a backslash like a slash in web addresses, so the spellings with it could
      // name another host just as "//" does.
      const bool otherHost =
          value.starts_with("//") || value.starts_with("/\\") || value.starts_with("\\");
      return !otherHost && (end == std::string_view::npos || value[end] != ':');
    }
    case TokenType::Email:
      return MailAddressIsValid(value);
    case TokenType::Color:
      return StyleValueIsValid(ArgumentCheck::Color, value);
    case TokenType::Number:
      // Digits alone, so no sign, decimal point or unit, and no bound on the length.
      return all(IsDigit);
    case TokenType::Identifier:
      return all(
          [](char byte) { return IsLetter(byte) || IsDigit(byte) || byte == '-' || byte == '_'; });
  }
  return false;
}

bool LoadCustomTags(std::string_view definitions, std::vector<CustomTag>& tags,
                    DialectError& error) {
  // Emptied first and filled at the very end, so after a failure the list is empty and holds
  // neither the old tags nor some of the new ones.
  tags.clear();
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (definitions.starts_with(kByteOrderMark)) definitions.remove_prefix(kByteOrderMark.size());
  std::vector<CustomTag> loaded;
  // The line of each form defined so far: looked up once a line, so that a
  // file of many definitions loads in linear time.
  std::unordered_map<std::string, std::size_t> forms;
  std::size_t number = 0;
  std::string buffer;
  while (!definitions.empty()) {
    // Counts blank lines and comments too, so the number in an error is the line's place in the
    // text, from 1.
    ++number;
    const std::size_t end = std::min(definitions.find('\n'), definitions.size());
    std::string_view line = definitions.substr(0, end);
    definitions.remove_prefix(std::min(end + 1, definitions.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto refuse = [&](std::string reason) {
      error.Line = number;
      error.Reason = std::move(reason);
      return false;
    };
    // CleanText gives back the same bytes when nothing had to be replaced, so a view that starts
    // elsewhere shows that the line had bytes to replace. A CR left inside the line is tested for
    // separately. Comment lines have to pass as well.
    if (CleanText(line, buffer).data() != line.data() ||
        line.find_first_of("\r\n") != std::string_view::npos) {
      return refuse("the line is not UTF-8 text (a control byte or an ill-formed sequence)");
    }
    // The blank test comes first, so front() is not called on an empty line. A "#" marks a comment
    // as the first byte alone; after a space it is read as a pattern and refused.
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;
    CustomTag tag;
    tag.Line = number;
    std::string reason;
    if (!LoadLine(line, tag, reason)) return refuse(std::move(reason));
    // An entry that exists is left as it is, so same->second is the line of the earlier
    // definition.
    const auto [same, added] = forms.try_emplace(FormOf(tag), number);
    if (!added) {
      return refuse("[" + tag.Name + "] of this form is defined on line " +
                    std::to_string(same->second) + " already");
    }
    loaded.push_back(std::move(tag));
  }
  tags = std::move(loaded);
  return true;
}

bool ReadCustomArgument(const CustomTag& tag, std::string_view argument,
                        std::vector<std::string_view>& values) {
  // Makes a slot for each token, the body's included; that one stays empty here. The values are
  // views of `argument`, whose bytes must outlive them.
  values.assign(tag.Tokens.size(), std::string_view{});
  std::size_t at = 0;
  for (std::size_t index = 0; index < tag.Argument.size(); ++index) {
    const CustomPart& part = tag.Argument[index];
    // Since a name is followed by "=" or a space, the first part is a literal, and `argument` must
    // include that byte. For the parts "=", token 0, "," and token 1, the argument "=3,4" gives
    // "3" and "4".
    if (part.Token == CustomPart::kLiteral) {
      if (!StartsWithIgnoringCase(argument.substr(at), Lower(part.Literal))) return false;
      at += part.Literal.size();
      continue;
    }
    std::size_t end = argument.size();
    if (index + 1 < tag.Argument.size()) {
      // The value ends at the first place where the next literal occurs, and no later place is
      // tried: with the same parts, "=a,b,c" gives "a" and "b,c".
      end = FindIgnoringCase(argument, Lower(tag.Argument[index + 1].Literal), at);
      if (end == std::string_view::npos) return false;
    }
    values[part.Token] = argument.substr(at, end - at);
    at = end;
  }
  // Text left over after the last part means that the argument has another form than this tag's.
  return at == argument.size();
}

bool RenderCustomTag(const CustomTag& tag, std::span<const std::string_view> values,
                     RenderedTag& rendered) {
  rendered = RenderedTag{};
  // The values must come in the order of the tag's tokens, as ReadCustomArgument gives them.
  if (values.size() != tag.Tokens.size()) return false;
  for (std::size_t index = 0; index < tag.Tokens.size(); ++index) {
    // The content of a flowing body is not a value: no piece refers to its slot, so whatever
    // stands there is ignored.
    if (tag.Body == BodyKind::Flows && index == tag.BodyToken) continue;
    if (!TokenValueIsValid(tag.Tokens[index].Type, values[index])) return false;
  }
  // Cleaned text may lie in this buffer until the next CleanText call, so each result is copied
  // out before another value is cleaned.
  std::string buffer;
  const auto write = [&](const std::vector<CustomPiece>& pieces, std::string& out) {
    for (const CustomPiece& piece : pieces) {
      switch (piece.Kind) {
        case CustomPieceKind::Markup:
          out += piece.Markup;
          break;
        case CustomPieceKind::Text:
          AppendEscapedText(out, CleanText(values[piece.Token], buffer));
          break;
        case CustomPieceKind::Attribute: {
          std::string value;
          for (const CustomPart& part : piece.Value) {
            value += part.Token == CustomPart::kLiteral ? std::string_view(part.Literal)
                                                        : CleanText(values[part.Token], buffer);
          }
          // Checks the address as a whole, since parts that pass on their own can join into one
          // that does not, and loading judged at most the literal beginning.
          if (piece.Address && !AddressIsAllowed(value, false)) return false;
          AppendEscapedAttribute(out, value);
          break;
        }
      }
    }
    return true;
  };
  // Opening may be partly written when an address is refused, so `rendered` is to be used only
  // after true.
  return write(tag.Opening, rendered.Opening) && write(tag.Closing, rendered.Closing);
}

}  // namespace zem::converter
