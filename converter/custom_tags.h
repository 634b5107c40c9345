// Tags that an operator defines: a tags file's text read into definitions,
// each a usage pattern with typed tokens and the HTML that replaces it.
//
// A tags file holds one definition a line: the usage pattern, one or more
// tabs, the replacement. Lines beginning with "#" and lines of blanks only
// are ignored; a CR before the LF and a byte order mark at the start are
// tolerated; the text is UTF-8. For example
//
//   [spoiler={TEXT1}]{TEXT2}[/spoiler]<TAB><details><summary>{TEXT1}</summary>{TEXT2}</details>
//
// A pattern is "[name", optionally an argument of literal bytes and tokens
// (beginning with "=" or a blank), "]", and then either nothing (a tag
// without closer, such as [hr]) or one token, the body, and "[/name]".
// A body of type TEXT flows: it is converted like the rest of the article,
// nested tags included, between the opening part and the closing part of
// the replacement. A body of any other type is collected: the bytes up to
// the closer are its value, checked like an argument's.
//
// Everything that could carry script is refused when the file is read, so
// that the markup written for a definition holds no more than the values of
// its tokens, each checked against its type and escaped for where it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/dialect.h"

namespace zem::converter {

// What a token's value may be (see TokenValueIsValid).
enum class TokenType : std::uint8_t {
  Text = 0,        // anything; as a body, converted as it flows
  SimpleText = 1,  // letters, digits, blanks, "," "." "-" "+" "_"
  Url = 2,         // an address the safe mode allows
  LocalUrl = 3,    // such an address without scheme and host
  Email = 4,       // a mail address, local@domain
  Color = 5,       // a colour as the safe mode allows it
  Number = 6,      // decimal digits
  Identifier = 7,  // letters, digits, "-" and "_"
};

// A token of a pattern, as it is written there: {TEXT}, {URL2}...
struct CustomToken {
  TokenType Type = TokenType::Text;
  // The number written after the type's name; 0 when none is.
  unsigned Number = 0;
  std::string Written;  // "{TEXT1}"
};

// A part of a pattern's argument or of an attribute value: a literal (the
// bytes), or a token (its index in CustomTag::Tokens).
struct CustomPart {
  static constexpr std::size_t kLiteral = static_cast<std::size_t>(-1);
  std::size_t Token = kLiteral;
  std::string Literal;
};

// A piece of a compiled replacement.
enum class CustomPieceKind : std::uint8_t {
  Markup = 0,     // literal HTML, written as it is
  Text = 1,       // a token's value as text
  Attribute = 2,  // a double-quoted attribute value from literals and tokens
};
struct CustomPiece {
  CustomPieceKind Kind = CustomPieceKind::Markup;
  std::string Markup;     // Markup
  std::size_t Token = 0;  // Text
  // Attribute: the value's parts (literals as characters, without
  // references), and whether it is an address that must pass the safe
  // mode's address check as a whole.
  std::vector<CustomPart> Value;
  bool Address = false;
};

enum class BodyKind : std::uint8_t {
  None = 0,       // no closer: the opening tag is all
  Flows = 1,      // a TEXT body, converted between Opening and Closing
  Collected = 2,  // another type: the bytes up to the closer are its value
};

// What the body stands in, for the engine's placing of the text inside.
enum class BodyContext : std::uint8_t {
  Surrounding = 0,  // no element of the replacement around it
  Phrasing = 1,     // an element that holds phrasing content only
  Flow = 2,         // an element that holds blocks too
};

struct CustomTag {
  std::size_t Line = 0;  // 1-based, in the definitions' text
  std::string Name;      // lower case: "spoiler"
  // The pattern with its name in lower case, and the replacement, as written.
  std::string Pattern;
  std::string Replacement;
  // The tokens in the order the pattern writes them (the body's last).
  std::vector<CustomToken> Tokens;
  // What follows the name in the opening tag, up to its "]": literals and
  // tokens, two tokens never side by side. Empty for "[name]".
  std::vector<CustomPart> Argument;
  BodyKind Body = BodyKind::None;
  std::size_t BodyToken = 0;  // the body's index in Tokens (with a body)
  // The replacement up to the body and after it; for a tag without a
  // flowing body, the whole replacement is the opening part.
  std::vector<CustomPiece> Opening;
  std::vector<CustomPiece> Closing;
  // The elements the opening part leaves open (the closing part closes
  // them, innermost first), outermost first, as lower-case names.
  std::vector<std::string> OpenAroundBody;
  BodyContext BodyIn = BodyContext::Surrounding;
  // Whether the replacement writes a block (div, blockquote, details, a
  // list, a table, a heading, a rule...) at its outer level, so that it
  // cannot stand inside a paragraph or an inline element.
  bool WritesBlock = false;
};

// Reads the definitions' text. False, with the line and the reason in
// `error`, when a line is refused; `tags` then holds nothing.
bool LoadCustomTags(std::string_view definitions, std::vector<CustomTag>& tags,
                    DialectError& error);

// Whether a value is one its token's type allows (a TEXT value always is).
bool TokenValueIsValid(TokenType type, std::string_view value);

// Reads a tag's argument (the bytes after the name up to, not including,
// the "]" of the opening tag) by the definition's pattern: each literal
// must be there (ASCII letters in any case), each token's value runs to
// the next literal. False when the argument does not have the pattern's
// form; otherwise `values` holds one value a token, in Tokens' order (the
// body's left empty, for the caller to fill when it is collected).
bool ReadCustomArgument(const CustomTag& tag, std::string_view argument,
                        std::vector<std::string_view>& values);

// The markup of a tag: the opening part, and the closing part written
// after a flowing body. False when a value fails its token's check or an
// address attribute's value fails the safe mode's address check (the tag
// then stays text).
struct RenderedTag {
  std::string Opening;
  std::string Closing;
};
bool RenderCustomTag(const CustomTag& tag, std::span<const std::string_view> values,
                     RenderedTag& rendered);

}  // namespace zem::converter
