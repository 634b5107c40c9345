#include "converter/collecting_handlers.h"

#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zem::converter {

namespace {

// The 0-based offset of the first `byte` at or after `from`, or the line's
// length. Most arguments are short: the first block is searched inline, and
// only a longer argument pays for the call to memchr.
std::size_t FindByte(std::string_view line, std::size_t from, char byte) {
#if defined(__SSE2__)
  if (line.size() - from >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(byte))));
    if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
    from += 16;
  }
#endif
  const void* found = std::memchr(line.data() + from, byte, line.size() - from);
  return found == nullptr ? line.size()
                          : static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
}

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

// Consumes the argument at the state's ScanPosition and its terminator; the
// argument, a view of the line. Inline, so that in each specialised handler
// the terminator is a constant and its compare has no loop.
[[gnu::always_inline]] inline std::string_view TakeArgument(ConversionState& state,
                                                            std::string_view terminator) {
  const std::string_view line = state.CurrentLine;
  const std::size_t start = state.ScanPosition - 1;
  const std::size_t stop = FindTerminator(line, start, terminator);
  state.ScanPosition = stop < line.size() ? stop + terminator.size() + 1 : line.size() + 1;
  return line.substr(start, stop - start);
}

// Writes what the handler writes around its argument, piece by piece through
// the channel: the text before collecting, then the composition after it
// (taking the argument writes nothing, so the order of the bytes is kept).
void WriteComposition(ConversionState& state, const CollectingRule& rule,
                      std::string_view argument) {
  if (!rule.Before.empty()) Write(state, rule.Before);
  for (const Piece& piece : rule.After) {
    switch (piece.Kind) {
      case PieceKind::End:
        break;
      case PieceKind::Text:
        Write(state, piece.Text);
        break;
      case PieceKind::Argument:
        Write(state, argument);
        break;
      case PieceKind::Name:
        Write(state, QuotedName(argument));
        break;
      case PieceKind::LineEnd:
        WriteLine(state, {});
        break;
    }
  }
}

// --- The handlers specialised at compile time ---

// The largest copy from the line that is made as one fixed-size move.
constexpr std::size_t kBlock = 32;

template <std::size_t kHandler>
constexpr const CollectingRule& kRuleOf = CollectingHandlers[kHandler];

// The bytes the handler writes besides its argument, and how often it writes
// the argument and the name.
template <std::size_t kHandler>
constexpr std::size_t kFixedBytes = [] {
  std::size_t bytes = kRuleOf<kHandler>.Before.size();
  for (const Piece& piece : kRuleOf<kHandler>.After) {
    if (piece.Kind == PieceKind::Text) bytes += piece.Text.size();
    if (piece.Kind == PieceKind::LineEnd) bytes += 2;
  }
  return bytes;
}();
template <std::size_t kHandler>
constexpr std::size_t CountOf(PieceKind kind) {
  std::size_t count = 0;
  for (const Piece& piece : kRuleOf<kHandler>.After) count += piece.Kind == kind ? 1 : 0;
  return count;
}

// Stores a text of the table; inlined with a constant text, a fixed-size move.
[[gnu::always_inline]] inline char* PutText(char* room, std::string_view text) {
  if (!text.empty()) std::memcpy(room, text.data(), text.size());
  return room + text.size();
}

// Stores bytes of the line. A short piece with a block of the line behind it
// goes as one block (the room holds kBlock bytes more than it needs).
char* PutFromLine(char* room, std::string_view bytes, const char* lineEnd) {
  if (bytes.size() <= kBlock && static_cast<std::size_t>(lineEnd - bytes.data()) >= kBlock) {
    std::memcpy(room, bytes.data(), kBlock);
  } else if (!bytes.empty()) {
    std::memcpy(room, bytes.data(), bytes.size());
  }
  return room + bytes.size();
}

template <std::size_t kHandler, std::size_t kPiece>
char* PutPiece(char* room, std::string_view argument, std::string_view name, const char* lineEnd) {
  constexpr const Piece& kThePiece = kRuleOf<kHandler>.After[kPiece];
  if constexpr (kThePiece.Kind == PieceKind::Text) {
    return PutText(room, kThePiece.Text);
  } else if constexpr (kThePiece.Kind == PieceKind::Argument) {
    return PutFromLine(room, argument, lineEnd);
  } else if constexpr (kThePiece.Kind == PieceKind::Name) {
    return PutFromLine(room, name, lineEnd);
  } else if constexpr (kThePiece.Kind == PieceKind::LineEnd) {
    room[0] = '\r';
    room[1] = '\n';
    return room + 2;
  } else {
    return room;
  }
}

template <std::size_t kHandler, std::size_t... kPieces>
char* PutPieces(char* room, std::string_view argument, std::string_view name, const char* lineEnd,
                std::index_sequence<kPieces...>) {
  ((room = PutPiece<kHandler, kPieces>(room, argument, name, lineEnd)), ...);
  return room;
}

template <std::size_t kHandler>
void CollectWithFixedRule(ConversionState& state) {
  constexpr const CollectingRule& kRule = kRuleOf<kHandler>;
  if constexpr (kRule.PushesQuote) state.BlockKindStack.Push(BlockKind::Quote);
  const std::string_view argument = TakeArgument(state, kRule.Terminator);
  constexpr std::size_t kNames = CountOf<kHandler>(PieceKind::Name);
  const std::string_view name = kNames > 0 ? QuotedName(argument) : std::string_view();
  const std::size_t size = kFixedBytes<kHandler> +
                           CountOf<kHandler>(PieceKind::Argument) * argument.size() +
                           kNames * name.size();
  char* room = state.Channels.Room(state.OutputChannel, size + kBlock);
  if (room == nullptr) {
    // Near the end of the output buffer: piece by piece, through the channel.
    WriteComposition(state, kRule, argument);
    return;
  }
  const char* lineEnd = state.CurrentLine.data() + state.CurrentLine.size();
  room = PutText(room, kRule.Before);
  room = PutPieces<kHandler>(room, argument, name, lineEnd,
                             std::make_index_sequence<std::size(kRule.After)>());
  state.Channels.Commit(room);
}

template <std::size_t... kHandlers>
constexpr auto CollectorsOf(std::index_sequence<kHandlers...>) {
  return std::array<void (*)(ConversionState&), sizeof...(kHandlers)>{
      &CollectWithFixedRule<kHandlers>...};
}
constexpr auto kCollectors =
    CollectorsOf(std::make_index_sequence<std::size(CollectingHandlers)>());

}  // namespace

void CollectArgument(ConversionState& state, const CollectingRule& rule) {
  if (rule.PushesQuote) state.BlockKindStack.Push(BlockKind::Quote);
  WriteComposition(state, rule, TakeArgument(state, rule.Terminator));
}

void RunCollectingHandler(ConversionState& state, std::size_t handler) {
  kCollectors[handler](state);
}

}  // namespace zem::converter
