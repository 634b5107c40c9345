// The tags that carry an argument: the handler of each reads the argument raw
// from the rest of the line, up to its terminator or the line's end, and
// writes the HTML that embeds it. Inside the argument no rule applies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "converter/ascii.h"
#include "converter/conversion_state.h"
#include "converter/element.h"
#include "converter/markup_policy.h"

namespace zem::converter {

enum class PieceKind : std::uint8_t {
  End,       // no further piece
  Text,      // a fixed text
  Argument,  // the argument as collected, inside an attribute
  LinkText,  // the argument as collected, as the text of a link
  Name,      // the argument with its quotes trimmed (the quoted person)
  LineEnd,   // CR LF
  LinkEnd,   // the end of a link's start tag: "\">", with the attributes of a link
             // to another site before the ">" when the operator chose some
};

struct Piece {
  PieceKind Kind = PieceKind::End;
  std::string_view Text{};
};
constexpr Piece Text(std::string_view text) {
  return {PieceKind::Text, text};
}
inline constexpr Piece kArgument{PieceKind::Argument};
inline constexpr Piece kLinkText{PieceKind::LinkText};
inline constexpr Piece kName{PieceKind::Name};
inline constexpr Piece kLineEnd{PieceKind::LineEnd};
inline constexpr Piece kLinkEnd{PieceKind::LinkEnd};

// What an argument must be for the safe markup to write it (see
// AddressIsAllowed and StyleValueIsValid).
enum class ArgumentCheck : std::uint8_t { None, Address, MailAddress, Size, Color, FontName };

struct CollectingRule {
  std::string_view Opening;      // the chain row's match text
  bool PushesQuote = false;      // Push of Quote before collecting
  std::string_view Before;       // written before collecting, no line end
  std::string_view Terminator;   // "]" compared exactly; a closing tag lower-cased
  std::array<Piece, 6> After{};  // written after collecting
  // The safe mode: what the argument must be, and the element left open.
  ArgumentCheck Check = ArgumentCheck::None;
  std::optional<Element> Opens{};
};

// clang-format off
inline constexpr CollectingRule CollectingHandlers[] = {
    {"[quote=", true,  "",                             "]",
        {Text("<br /><b>"), kName, Text(" said:</b><br />"), kLineEnd, Text("<blockquote>"), kLineEnd},
        ArgumentCheck::None,        Element::Quote},
    {"[url]",   false, "<a href=\"",                   "[/url]",
        {kArgument, kLinkEnd, kLinkText, Text("</a>;"), kLineEnd},
        ArgumentCheck::Address},
    {"[email]", false, "<a href=\"mailto:",            "[/email]",
        {kArgument, Text("\">"), kLinkText, Text("</a>;"), kLineEnd},
        ArgumentCheck::MailAddress},
    {"[img]",   false, "<img src=\"",                  "[/img]",
        {kArgument, Text("\" /><br />")},
        ArgumentCheck::Address},
    {"[url=",   false, "<a href=\"",                   "]",
        {kArgument, kLinkEnd},
        ArgumentCheck::Address,     Element::Link},
    {"[size=",  false, "<font style=\"font-size:  ",   "]",
        {kArgument, Text(";\">")},
        ArgumentCheck::Size,        Element::SizedFont},
    {"[font=",  false, "<font style=\"font-family:  ", "]",
        {kArgument, Text(";\">")},
        ArgumentCheck::FontName,    Element::Font},
    {"[color=", false, "<font style=\"color:  ",       "]",
        {kArgument, Text(";\">")},
        ArgumentCheck::Color,       Element::Font},
};
// clang-format on

// "[/" + name + "]" for the opening "[" + name + "]".
constexpr bool IsClosingTagOf(std::string_view terminator, std::string_view opening) {
  const std::string_view name = opening.substr(1, opening.size() - 2);
  return terminator.size() == name.size() + 3 && terminator.starts_with("[/") &&
         terminator.substr(2, name.size()) == name && terminator.ends_with(']');
}

// An opening that ends with "=" takes its argument up to a "]"; one that is a
// whole tag ("[url]") up to its own closing tag ("[/url]"). Only "[quote="
// opens a block.
constexpr bool TerminatorsFitTheirOpenings() {
  for (const CollectingRule& rule : CollectingHandlers) {
    if (rule.Opening.front() != '[' || !IsLowerCase(rule.Opening)) return false;
    const bool fits =
        rule.Opening.ends_with('=')
            ? rule.Terminator == "]"
            : rule.Opening.ends_with(']') && IsClosingTagOf(rule.Terminator, rule.Opening);
    if (!fits || rule.PushesQuote != (rule.Opening == "[quote=")) return false;
  }
  return true;
}

static_assert(std::size(CollectingHandlers) == 8);
static_assert(TerminatorsFitTheirOpenings());

// The safe mode's markup of a handler leaves open the levels of the element
// it opens, and none when it opens none (the argument adds no markup: it is
// escaped). A font whose style value fails its check opens as the plain
// opening, which leaves the same.
inline constexpr std::string_view kUncheckedFontOpening = "<font>";
constexpr bool HandlersLeaveTheirElementsLevels() {
  for (const CollectingRule& rule : CollectingHandlers) {
    int levels = LevelsLeftOpenBy(rule.Before);
    for (const Piece& piece : rule.After) {
      if (piece.Kind == PieceKind::Text) levels += LevelsLeftOpenBy(piece.Text);
    }
    if (levels != (rule.Opens ? static_cast<int>(LevelsOf(*rule.Opens)) : 0)) return false;
    if (rule.Opens && rule.Check != ArgumentCheck::None && rule.Check != ArgumentCheck::Address &&
        rule.Check != ArgumentCheck::MailAddress &&
        LevelsLeftOpenBy(kUncheckedFontOpening) != static_cast<int>(LevelsOf(*rule.Opens))) {
      return false;
    }
  }
  return true;
}
static_assert(HandlersLeaveTheirElementsLevels());
static_assert(NoMatchIsPrefixOfAnother(CollectingHandlers,
                                       [](const CollectingRule& rule) { return rule.Opening; }));

// The handler row whose opening text is `opening`, or the number of rows.
constexpr std::size_t CollectingHandlerIndex(std::string_view opening) {
  for (std::size_t index = 0; index < std::size(CollectingHandlers); ++index) {
    if (CollectingHandlers[index].Opening == opening) return index;
  }
  return std::size(CollectingHandlers);
}

// Runs the handler with the state's ScanPosition just past the opening text,
// writing through the markup policy (instantiated for each). Leaves
// ScanPosition past the terminator (or one past the line's end) and
// CollectedText empty; while it runs, CollectedText is the argument, a view
// of the line, written from there.
// `handler` is the row's index in CollectingHandlers.
template <typename Markup>
void CollectArgument(ConversionState& state, std::size_t handler);

// The quoted person's name of a "[quote=" argument: double quotes at the
// start dropped, then double quotes and NUL bytes at the end; whatever lies
// between stays.
std::string_view QuotedName(std::string_view argument);

// Reads the argument of the handler's tag from the state's ScanPosition,
// just past the opening text, up to its terminator or the line's end, and
// leaves ScanPosition past the terminator (or one past the line's end):
// for the text output, which writes no markup. The argument is a view of
// the line.
std::string_view TakeArgument(ConversionState& state, std::size_t handler);

// Writes the markup of a handler's element again for an argument that
// passed its checks as `value`, as the policy writes it (a suspended link or
// font reopened after a block).
template <typename Markup>
void WriteCollectedOpening(ConversionState& state, std::size_t handler, std::string_view value);

}  // namespace zem::converter
