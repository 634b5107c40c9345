#include "converter/collecting_handlers.h"

#include <array>
#include <concepts>
#include <optional>
#include <utility>

#include "converter/rule_start_search.h"
#include "converter/safe_markup.h"
#include "converter/written_markup.h"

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

// The end of a link's start tag; a link to another site gets the operator's
// attributes (already escaped) before it.
[[gnu::always_inline]] inline void WriteLinkEnd(ConversionState& state, std::string_view address,
                                                std::optional<bool> leaves) {
  const std::string& attributes = state.Addresses.OtherSiteAttributes;
  if (attributes.empty() || !(leaves ? *leaves : LeavesTheSite(address))) {
    Write(state, "\">");
    return;
  }
  Write(state, "\"");
  Write(state, attributes);
  Write(state, ">");
}

// The handlers whose argument is an address, and what the rewrite hook is
// told it is the address of.
constexpr bool CollectsAddress(const CollectingRule& rule) {
  return rule.Check == ArgumentCheck::Address || rule.Check == ArgumentCheck::MailAddress;
}
constexpr AddressKind KindOf(const CollectingRule& rule) {
  if (rule.Check == ArgumentCheck::MailAddress) return AddressKind::Mail;
  return rule.Before.starts_with("<img ") ? AddressKind::Picture : AddressKind::Link;
}

// A link text of bytes that went out as they are once already: out of line,
// as in the handlers of every policy the one write would be copied.
[[gnu::noinline]] void WriteAgain(ConversionState& state, std::string_view text) {
  Write(state, text);
}

// A policy that tells whether an attribute went out as it is (no byte
// escaped): a link text of the same bytes then needs no search of its own.
template <typename Markup>
concept TellsPlainAttributes = requires(ConversionState& state, std::string_view text,
                                        ArgumentCheck check) {
  { Markup::WriteAttributeTellingPlain(state, text, check) } -> std::same_as<bool>;
};

// The handler's markup: its fixed texts, and the argument in the pieces
// that hold it, as the policy writes an attribute (`value`) and text
// (`argument`). An address the rewrite hook gave (`replaced`) is an
// address, not markup: it is written escaped in every policy.
template <typename Markup>
[[gnu::always_inline]] inline void WritePieces(ConversionState& state, const CollectingRule& rule,
                                               std::string_view value, std::string_view argument,
                                               bool replaced = false,
                                               std::optional<bool> leaves = std::nullopt) {
  if (!rule.Before.empty()) Write(state, rule.Before);
  // The argument, the same bytes as the value, went out as it is.
  bool plainArgument = false;
#pragma GCC unroll 8
  for (const Piece& piece : rule.After) {
    switch (piece.Kind) {
      case PieceKind::End:
        break;
      case PieceKind::Text:
        Write(state, piece.Text);
        break;
      case PieceKind::Argument:
        if (replaced) {
          WriteEscapedAttribute(state, value);
        } else if constexpr (TellsPlainAttributes<Markup>) {
          plainArgument = Markup::WriteAttributeTellingPlain(state, value, rule.Check) &&
                          value.data() == argument.data() && value.size() == argument.size();
        } else {
          Markup::WriteAttribute(state, value);
        }
        break;
      case PieceKind::LinkText:
        if (plainArgument) {
          WriteAgain(state, argument);
        } else {
          Markup::WriteText(state, argument);
        }
        break;
      case PieceKind::Name:
        Markup::WriteText(state, QuotedName(argument));
        break;
      case PieceKind::LineEnd:
        WriteLine(state, {});
        break;
      case PieceKind::LinkEnd:
        WriteLinkEnd(state, value, leaves);
        break;
    }
  }
}

// The one handler of every collecting row, inlined into each row's own copy
// below, in which the row is a constant: its texts and pieces are then fixed
// at compile time. The argument runs to the terminator or the line's end;
// the policy decides what is written for it.
template <typename Markup>
[[gnu::always_inline]] inline void Collect(ConversionState& state, const CollectingRule& rule) {
  const std::string_view line = state.CurrentLine;
  const std::size_t start = state.ScanPosition - 1;
  const std::size_t tag = start - rule.Opening.size();
  const std::size_t stop = FindTerminator(line, start, rule.Terminator);
  const std::size_t end = stop < line.size() ? stop + rule.Terminator.size() : line.size();
  // Views inside the line (tag <= start <= stop <= end <= its size): no
  // checked substr at every tag.
  const std::string_view argument(line.data() + start, stop - start);
  state.CollectedText = argument;
  state.ScanPosition = end + 1;
  const std::string_view tagText(line.data() + tag, end - tag);
  ArgumentValue value;
  if (Markup::BeginCollected(state, rule, tagText, argument, value)) {
    bool replaced = false;
    if (CollectsAddress(rule) && state.Addresses.Rewrite != nullptr) {
      // The hook sees the address once the policy's checks have passed; a
      // dropped address, or a replacement that is not allowed, leaves the
      // whole tag as text (phrasing is in place for it: an address tag is
      // no block).
      const std::optional<std::string_view> rewritten =
          RewrittenAddress(state.Addresses, KindOf(rule), value.Text);
      if (!rewritten) {
        Markup::WriteText(state, tagText);
        state.CollectedText = {};
        return;
      }
      replaced = rewritten->data() != value.Text.data();
      value.Text = *rewritten;
      value.Leaves.reset();  // told of the article's address
    }
    WritePieces<Markup>(state, rule, value.Text, argument, replaced, value.Leaves);
    Markup::EndCollected(state, rule, value.Text);
  }
  state.CollectedText = {};
}

template <typename Markup, std::size_t kHandler>
void CollectWith(ConversionState& state) {
  Collect<Markup>(state, CollectingHandlers[kHandler]);
}

template <typename Markup, std::size_t... kHandlers>
constexpr auto HandlersOf(std::index_sequence<kHandlers...>) {
  return std::array<void (*)(ConversionState&), sizeof...(kHandlers)>{
      &CollectWith<Markup, kHandlers>...};
}
template <typename Markup>
constexpr auto kHandlerOfIndex =
    HandlersOf<Markup>(std::make_index_sequence<std::size(CollectingHandlers)>());

}  // namespace

std::string_view QuotedName(std::string_view argument) {
  while (!argument.empty() && argument.front() == '"') argument.remove_prefix(1);
  while (!argument.empty() && (argument.back() == '"' || argument.back() == '\0')) {
    argument.remove_suffix(1);
  }
  return argument;
}

std::string_view TakeArgument(ConversionState& state, std::size_t handler) {
  const CollectingRule& rule = CollectingHandlers[handler];
  const std::string_view line = state.CurrentLine;
  const std::size_t start = state.ScanPosition - 1;
  const std::size_t stop = FindTerminator(line, start, rule.Terminator);
  state.ScanPosition = (stop < line.size() ? stop + rule.Terminator.size() : line.size()) + 1;
  return std::string_view(line.data() + start, stop - start);
}

template <typename Markup>
void CollectArgument(ConversionState& state, std::size_t handler) {
  kHandlerOfIndex<Markup>[handler](state);
}

template <typename Markup>
void WriteCollectedOpening(ConversionState& state, std::size_t handler, std::string_view value) {
  WritePieces<Markup>(state, CollectingHandlers[handler], value, value);
}

#define ZEM_COLLECTING_STEPS(Markup)                                    \
  template void CollectArgument<Markup>(ConversionState&, std::size_t); \
  template void WriteCollectedOpening<Markup>(ConversionState&, std::size_t, std::string_view);
ZEM_EACH_MARKUP(ZEM_COLLECTING_STEPS)
#undef ZEM_COLLECTING_STEPS

}  // namespace zem::converter
