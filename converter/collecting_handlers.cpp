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

// The handler in the safe mode: the argument is checked (an address for its
// scheme, a style value for its form) and escaped where it is written; an
// address that is not allowed, or an element past the bound, leaves the
// whole tag as text.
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
  const bool refused =
      (address && !AddressIsAllowed(argument, rule.Check == ArgumentCheck::MailAddress)) ||
      (rule.Opens && state.Elements.IsFull()) ||
      (rule.PushesQuote && state.BlockKindStack.Size() == BlockKindStack::kCapacity);
  if (refused) {
    WriteEscapedText(state, line.substr(tag, end - tag));
    state.CollectedText = {};
    return;
  }
  if (rule.PushesQuote) state.BlockKindStack.Push(BlockKind::Quote);
  if (!address && !StyleValueIsValid(rule.Check, argument)) {
    // The element opens all the same, so that its closing tag still closes it.
    Write(state, "<font>");
  } else {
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
          WriteEscapedAttribute(state, argument);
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
  if (rule.Opens) OpenElement(state, *rule.Opens);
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

}  // namespace zem::converter
