#include "converter/tag_rule_chain.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "converter/collecting_handlers.h"
#include "converter/rule_index.h"

namespace zem::converter {

namespace {

// For each chain row, its handler in the collecting table (collecting rows
// only), found once at compile time by the opening text.
constexpr auto kHandlerOfRow = [] {
  std::array<std::size_t, std::size(TagRuleChain)> handlers{};
  for (std::size_t row = 0; row < std::size(TagRuleChain); ++row) {
    handlers[row] = CollectingHandlerIndex(TagRuleChain[row].Match);
  }
  return handlers;
}();

constexpr bool EveryCollectingRowHasItsHandler() {
  std::size_t collecting = 0;
  for (std::size_t row = 0; row < std::size(TagRuleChain); ++row) {
    const bool collects = TagRuleChain[row].Effect == TagEffect::Collect;
    const bool hasHandler = kHandlerOfRow[row] < std::size(CollectingHandlers);
    if (collects != hasHandler) return false;
    if (collects) ++collecting;
  }
  return collecting == std::size(CollectingHandlers);
}
static_assert(EveryCollectingRowHasItsHandler());

// Every row begins with "[" (see EveryTagIsLowerCaseBracket), so the rows are
// indexed by their second and third bytes, lower-cased like the window.
constexpr auto kTagKeys = KeysOf(
    TagRuleChain, +[](const TagRule&) { return true; });
constexpr ByteClasses kSecondByteClasses = ClassesAt(kTagKeys, 1);
constexpr ByteClasses kThirdByteClasses = ClassesAt(kTagKeys, 2);
constexpr auto kTagIndex = BuildIndex<kSecondByteClasses.Count, kThirdByteClasses.Count,
                                      LargestBucket(kSecondByteClasses, kThirdByteClasses)>(
    kSecondByteClasses, 1, kThirdByteClasses, 2);

#if defined(__SSE2__)
// Each row's match text in a 16-byte block, with a bit for each of its
// bytes: a window of the line is then compared with a row in one step, with
// no branch per byte.
constexpr std::size_t kBlock = 16;
struct alignas(kBlock) RowPattern {
  char Bytes[kBlock];
  unsigned Mask;
};
static_assert(std::size(TagRuleChain) > 0);
constexpr auto kRowPatterns = [] {
  std::array<RowPattern, std::size(TagRuleChain)> patterns{};
  for (std::size_t row = 0; row < patterns.size(); ++row) {
    const std::string_view match = TagRuleChain[row].Match;
    if (match.size() > kBlock) throw "a match text is longer than a block";
    for (std::size_t index = 0; index < match.size(); ++index) {
      patterns[row].Bytes[index] = match[index];
    }
    patterns[row].Mask = (1U << match.size()) - 1;
  }
  return patterns;
}();

// The 16 bytes from `at`, A to Z lower-cased (signed compares leave the bytes
// from 128 up alone).
__m128i LowerCasedBlock(const char* at) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('A' - 1)),
                                        _mm_cmplt_epi8(block, _mm_set1_epi8('Z' + 1)));
  return _mm_or_si128(block, _mm_and_si128(capital, _mm_set1_epi8('a' - 'A')));
}
#endif

void WriteText(ConversionState& state, const TagText& text) {
  if (text.LineEnd) {
    WriteLine(state, text.Text);
  } else {
    Write(state, text.Text);
  }
}

// An alignment opener closes an open block of another alignment first; one
// of its own alignment stays open and the new block nests inside it.
void OpenAlignment(ConversionState& state, AlignState own, const TagText& opening) {
  if (state.AlignState != AlignState::None && state.AlignState != own) WriteLine(state, "</div>");
  state.AlignState = own;
  WriteText(state, opening);
}

void Apply(ConversionState& state, std::size_t row) {
  const TagRule& rule = TagRuleChain[row];
  switch (rule.Effect) {
    case TagEffect::None:
      WriteText(state, rule.First);
      return;
    case TagEffect::OpenLeft:
      OpenAlignment(state, AlignState::Left, rule.First);
      return;
    case TagEffect::OpenRight:
      OpenAlignment(state, AlignState::Right, rule.First);
      return;
    case TagEffect::OpenCenter:
      OpenAlignment(state, AlignState::Center, rule.First);
      return;
    case TagEffect::CloseAlign:
      WriteText(state, rule.First);
      state.AlignState = AlignState::None;
      return;
    case TagEffect::OpenCode:
      state.BlockKindStack.Push(BlockKind::Code);
      WriteText(state, rule.First);
      WriteText(state, rule.Second);
      return;
    case TagEffect::OpenQuote:
      state.BlockKindStack.Push(BlockKind::Quote);
      WriteText(state, rule.First);
      return;
    case TagEffect::CloseCode:
    case TagEffect::CloseQuote:
      // Removes whatever kind is on top, and writes its own closing texts.
      state.BlockKindStack.Pop();
      WriteText(state, rule.First);
      WriteText(state, rule.Second);
      return;
    case TagEffect::OpenBulleted:
      state.ListKind = ListKind::Bulleted;
      WriteText(state, rule.First);
      return;
    case TagEffect::OpenNumbered:
      state.ListKind = ListKind::Numbered;
      WriteText(state, rule.First);
      return;
    case TagEffect::CloseList:
      // One list kind for all lists: an inner closer decides for the outer too.
      WriteText(state, state.ListKind == ListKind::Bulleted ? rule.First : rule.Second);
      state.ListKind = ListKind::None;
      return;
    case TagEffect::Collect:
      CollectArgument(state, CollectingHandlers[kHandlerOfRow[row]]);
      return;
  }
}

}  // namespace

std::size_t MatchingTagRow(std::string_view line, std::size_t offset) {
  constexpr std::size_t kNone = std::size(TagRuleChain);
  if (offset + kTagIndex.SecondPosition >= line.size() || line[offset] != kTagStart) return kNone;
  const auto& candidates = kTagIndex.Candidates(line, offset);
#if defined(__SSE2__)
  if (line.size() - offset >= kBlock) {
    const __m128i window = LowerCasedBlock(line.data() + offset);
    for (const std::uint8_t row : candidates) {
      if (row == kTagIndex.kNoRow) break;
      const RowPattern& pattern = kRowPatterns[row];
      const __m128i match = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern.Bytes));
      const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, match)));
      if ((equal & pattern.Mask) == pattern.Mask) return row;
    }
    return kNone;
  }
#endif
  for (const std::uint8_t row : candidates) {
    if (row == kTagIndex.kNoRow) break;
    if (WindowMatches(line, offset, TagRuleChain[row].Match, true)) return row;
  }
  return kNone;
}

void ApplyTagRow(ConversionState& state, std::size_t row) {
  state.ScanPosition += TagRuleChain[row].Match.size();
  Apply(state, row);
}

bool TryTagRules(ConversionState& state) {
  const std::size_t row = MatchingTagRow(state.CurrentLine, state.ScanPosition - 1);
  if (row == std::size(TagRuleChain)) return false;
  ApplyTagRow(state, row);
  return true;
}

bool TryEveryTagRule(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  const std::size_t offset = state.ScanPosition - 1;
  for (std::size_t row = 0; row < std::size(TagRuleChain); ++row) {
    const std::string_view match = TagRuleChain[row].Match;
    if (!WindowMatches(line, offset, match, true)) continue;
    state.ScanPosition += match.size();
    Apply(state, row);
    return true;
  }
  return false;
}

}  // namespace zem::converter
