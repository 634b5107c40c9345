#include "converter/tag_rule_chain.h"

namespace zem::converter {

namespace {

// Every collecting row has its handler, and every handler its row.
constexpr bool EveryHandlerHasItsRow() {
  std::size_t collecting = 0;
  for (const TagRule& rule : TagRuleChain) collecting += rule.Role() == TagRole::Collects ? 1 : 0;
  return collecting == std::size(CollectingHandlers);
}
static_assert(EveryHandlerHasItsRow());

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

// What a row writes and does, inlined into the chain's own test of the row.
[[gnu::always_inline]] inline void Apply(ConversionState& state, std::size_t row) {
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
  }
}

}  // namespace

void ApplyTagEffect(ConversionState& state, std::size_t row) {
  Apply(state, row);
}

}  // namespace zem::converter
