#include "converter/tag_rule_chain.h"

#include <array>

#include "converter/collecting_handlers.h"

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

// A row with one text leaves its second empty and without a line end: absent.
void WriteText(ConversionState& state, const TagText& text) {
  if (text.Text.empty() && !text.LineEnd) return;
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

}  // namespace

void ApplyTagEffect(ConversionState& state, std::size_t row) {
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
      CollectArgument(state, kHandlerOfRow[row]);
      return;
  }
}

void ApplyTagRow(ConversionState& state, std::size_t row) {
  const std::size_t offset = state.ScanPosition - 1;
  state.ScanPosition += TagRuleChain[row].Match.size();
  if (state.Safe) {
    ApplyTagRowSafely(state, row, state.CurrentLine.substr(offset, TagRuleChain[row].Match.size()));
  } else {
    ApplyTagEffect(state, row);
  }
}

namespace {

// Each row's match text as a word with the mask of its bytes, and its ninth
// byte: the window is compared in one step instead of byte by byte.
struct RowWord {
  std::uint64_t Head = 0;
  std::uint64_t Mask = 0;
  std::size_t Size = 0;
  char Ninth = 0;
};
constexpr auto kRowWords = [] {
  std::array<RowWord, std::size(TagRuleChain)> words{};
  for (std::size_t row = 0; row < words.size(); ++row) {
    const std::string_view match = TagRuleChain[row].Match;
    if (match.size() > 9) throw "a tag is longer than a word and a byte";
    words[row] = {
        MatchWord(match),
        match.size() >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * match.size())) - 1,
        match.size(), match.size() > 8 ? match[8] : '\0'};
  }
  return words;
}();

// The rows that only write one text: that text with its line end joined, so
// that the row is one append.
struct JoinedText {
  char Bytes[16]{};
  std::size_t Size = 0;
  std::string_view View() const { return {Bytes, Size}; }
};
constexpr auto kJoinedTexts = [] {
  std::array<JoinedText, std::size(TagRuleChain)> texts{};
  for (std::size_t row = 0; row < texts.size(); ++row) {
    const TagRule& rule = TagRuleChain[row];
    if (rule.Effect != TagEffect::None) continue;
    if (rule.First.Text.size() + 2 > sizeof texts[row].Bytes) throw "a row's text is too long";
    for (const char byte : rule.First.Text) texts[row].Bytes[texts[row].Size++] = byte;
    if (rule.First.LineEnd) {
      texts[row].Bytes[texts[row].Size++] = '\r';
      texts[row].Bytes[texts[row].Size++] = '\n';
    }
  }
  return texts;
}();

}  // namespace

bool TryTagRules(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  const std::size_t offset = state.ScanPosition - 1;
  const std::size_t rest = line.size() - offset;
  // Every tag is at least "[" and two more bytes; a closing one "[/" and two.
  if (rest < 3 || line[offset] != kTagStart) return false;
  const bool closing = line[offset + 1] == '/';
  const auto name = static_cast<unsigned char>(line[offset + (closing ? 2 : 1)]);
  const TagRowList& rows = (closing ? kTagRowsByName.Closing : kTagRowsByName.Opening)[name];
  if (rows.Count == 0) return false;
  const std::uint64_t window = LowerAsciiWord(WindowWord(line.data() + offset, rest));
  for (std::size_t index = 0; index < rows.Count; ++index) {
    const std::size_t row = rows.Rows[index];
    const RowWord& word = kRowWords[row];
    if ((window & word.Mask) != word.Head || rest < word.Size) continue;
    if (word.Size > 8 && LowerAscii(line[offset + 8]) != word.Ninth) continue;
    state.ScanPosition += word.Size;
    if (state.Safe) {
      ApplyTagRowSafely(state, row, line.substr(offset, word.Size));
    } else if (TagRuleChain[row].Effect == TagEffect::None) {
      state.Page.Append(kJoinedTexts[row].View());
    } else {
      ApplyTagEffect(state, row);
    }
    return true;
  }
  return false;
}

}  // namespace zem::converter
