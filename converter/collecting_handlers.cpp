#include "converter/collecting_handlers.h"

#include <array>
#include <utility>

#include "converter/rule_start_search.h"

namespace zem::converter {

namespace {

// The 0-based offset of the first terminator at or after `from`, or the
// line's length. A one-byte terminator is compared exactly; a closing tag in
// any mixture of capitals.
[[gnu::always_inline]] inline std::size_t FindTerminator(std::string_view line, std::size_t from,
                                                         std::string_view terminator) {
  for (std::size_t index = from; index < line.size(); ++index) {
    index = FindByte(line, index, terminator.front());
    if (index == line.size()) return index;
    if (terminator.size() == 1 || WindowMatches(line, index, terminator, true)) return index;
  }
  return line.size();
}

// The quoted person's name: double quotes at the start dropped, then double
// quotes and NUL bytes at the end; whatever lies between stays.
std::string_view QuotedName(std::string_view argument) {
  while (!argument.empty() && argument.front() == '"') argument.remove_prefix(1);
  while (!argument.empty() && (argument.back() == '"' || argument.back() == '\0')) {
    argument.remove_suffix(1);
  }
  return argument;
}

// The safe mode's markup of a handler whose argument passed its checks,
// with `value` as the attribute (the argument, or a size within its bounds)
// and `argument` as text.
[[gnu::always_inline]] inline void WriteSafely(ConversionState& state, const CollectingRule& rule,
                                               std::string_view value, std::string_view argument) {
  Write(state, rule.Before);
#pragma GCC unroll 8
  for (const Piece& piece : rule.After) {
    switch (piece.Kind) {
      case PieceKind::End:
        break;
      case PieceKind::Text:
        Write(state, piece.Text);
        break;
      case PieceKind::Argument:
        WriteEscapedAttribute(state, value);
        break;
      case PieceKind::LinkText:
        WriteEscapedText(state, argument);
        break;
      case PieceKind::Name:
        WriteEscapedText(state, QuotedName(argument));
        break;
      case PieceKind::LineEnd:
        WriteLine(state, {});
        break;
    }
  }
}

// An address that held a control byte or bytes that are not UTF-8 (each now
// U+FFFD) is refused, whatever a browser would make of it: only a line that
// was cleaned can hold one.
bool HoldsReplacement(const ConversionState& state, std::string_view argument) {
  return state.CurrentLine.data() == state.CleanLine.data() &&
         argument.find("\xEF\xBF\xBD") != std::string_view::npos;
}

// Whether a handler writes a link: no link may stand inside another (the
// parser would close the outer one).
constexpr bool WritesLink(const CollectingRule& rule) {
  return rule.Before.starts_with("<a ");
}

// The handler in the safe mode: the argument is checked (an address for its
// scheme, a style value for its form) and escaped where it is written; an
// address that is not allowed, a link inside a link, an element past the
// bound (a font past three, or with an argument longer than a font's can
// be), or a quote where no block can stand, leaves the whole tag as text.
[[gnu::always_inline]] inline void CollectSafely(ConversionState& state,
                                                 const CollectingRule& rule) {
  const std::string_view line = state.CurrentLine;
  const std::size_t start = state.ScanPosition - 1;
  const std::size_t tag = start - rule.Opening.size();
  const std::size_t stop = FindTerminator(line, start, rule.Terminator);
  const std::size_t end = stop < line.size() ? stop + rule.Terminator.size() : line.size();
  state.CollectedText = line.substr(start, stop - start);
  state.ScanPosition = end + 1;
  const std::string_view argument = state.CollectedText;

  const bool address =
      rule.Check == ArgumentCheck::Address || rule.Check == ArgumentCheck::MailAddress;
  bool refused =
      (address && (!AddressIsAllowed(argument, rule.Check == ArgumentCheck::MailAddress) ||
                   HoldsReplacement(state, argument))) ||
      (WritesLink(rule) && state.Elements.CountOf(Element::Link) != 0) ||
      (rule.Opens && !state.Elements.HasRoomFor(*rule.Opens)) ||
      (rule.Opens && (*rule.Opens == Element::Font || *rule.Opens == Element::SizedFont) &&
       (state.Elements.FontsOpen() == kMostAlikeFormatting ||
        argument.size() > OpenElements::kMostKeptArgument)) ||
      (rule.PushesQuote && state.BlockKindStack.Size() == BlockKindStack::kCapacity);
  // A quote is a block; everything else is phrasing content.
  if (!refused && rule.PushesQuote && !PlaceBlock(state)) refused = true;
  if ((refused || !rule.PushesQuote) && state.Elements.NeedsPlacing()) PlacePhrasing(state);
  if (refused) {
    WriteEscapedText(state, line.substr(tag, end - tag));
    state.CollectedText = {};
    return;
  }
  if (rule.PushesQuote) state.BlockKindStack.Push(BlockKind::Quote);
  const auto handler = static_cast<std::uint8_t>(&rule - CollectingHandlers);
  if (!address && !StyleValueIsValid(rule.Check, argument)) {
    // The element opens all the same, so that its closing tag still closes it.
    Write(state, kUncheckedFontOpening);
    if (rule.Opens) OpenElement(state, *rule.Opens);
  } else {
    SizeText bounded;
    const std::string_view value =
        rule.Check == ArgumentCheck::Size
            ? SizeWithinBounds(argument, state.Elements.CountOf(Element::SizedFont) != 0, bounded)
            : argument;
    WriteSafely(state, rule, value, argument);
    if (rule.Opens && *rule.Opens == Element::Quote) {
      OpenElement(state, *rule.Opens);
    } else if (rule.Opens) {
      state.Elements.PushWithArgument(*rule.Opens, handler, value);
    }
  }
  state.CollectedText = {};
}

// The one handler of every collecting row, inlined into each row's own copy
// below, in which the row is a constant: its texts and pieces are then fixed
// at compile time.
[[gnu::always_inline]] inline void Collect(ConversionState& state, const CollectingRule& rule) {
  if (state.Safe) {
    CollectSafely(state, rule);
    return;
  }
  if (rule.PushesQuote) state.BlockKindStack.Push(BlockKind::Quote);
  if (!rule.Before.empty()) Write(state, rule.Before);

  const std::string_view line = state.CurrentLine;
  const std::size_t start = state.ScanPosition - 1;
  const std::size_t stop = FindTerminator(line, start, rule.Terminator);
  state.CollectedText = line.substr(start, stop - start);
  state.ScanPosition = stop < line.size() ? stop + rule.Terminator.size() + 1 : line.size() + 1;

#pragma GCC unroll 8
  for (const Piece& piece : rule.After) {
    switch (piece.Kind) {
      case PieceKind::End:
        break;
      case PieceKind::Text:
        Write(state, piece.Text);
        break;
      case PieceKind::Argument:
      case PieceKind::LinkText:
        Write(state, state.CollectedText);
        break;
      case PieceKind::Name:
        Write(state, QuotedName(state.CollectedText));
        break;
      case PieceKind::LineEnd:
        WriteLine(state, {});
        break;
    }
  }
  state.CollectedText = {};
}

template <std::size_t kHandler>
void CollectWith(ConversionState& state) {
  Collect(state, CollectingHandlers[kHandler]);
}

template <std::size_t... kHandlers>
constexpr auto HandlersOf(std::index_sequence<kHandlers...>) {
  return std::array<void (*)(ConversionState&), sizeof...(kHandlers)>{&CollectWith<kHandlers>...};
}
constexpr auto kHandlerOfIndex =
    HandlersOf(std::make_index_sequence<std::size(CollectingHandlers)>());

}  // namespace

void CollectArgument(ConversionState& state, std::size_t handler) {
  kHandlerOfIndex[handler](state);
}

void WriteSafeOpening(ConversionState& state, std::size_t handler, std::string_view value) {
  WriteSafely(state, CollectingHandlers[handler], value, value);
}

}  // namespace zem::converter
