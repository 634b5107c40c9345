// The written markup: the rules' texts as they are, the article's own bytes
// and arguments straight through, and nothing closed that the article left
// open. The job file, the dialogue and the option mode's --unsafe write it.
// See markup_policy.h for what each member is asked.
#pragma once

#include <cstddef>
#include <string_view>

#include "converter/collecting_handlers.h"
#include "converter/conversion_state.h"
#include "converter/markup_policy.h"
#include "converter/tag_rule_chain.h"

namespace zem::converter {

struct WrittenMarkup {
  static constexpr bool kEscapesText = false;

  static void WriteHeadExtras(ConversionState& /*state*/) {}
  static void WriteSetting(ConversionState& state, std::string_view setting) {
    Write(state, setting);
  }
  // The fragment closes its last paragraph, which the page's foot closed;
  // the foot is always the same: nothing closes the blocks still open, and
  // its "</p>" stays also after an article of no line (and no paragraph),
  // whose fragment is empty.
  static void EndFragment(ConversionState& state) {
    if (state.LineCount > 0) WriteLine(state, "</p>");
  }
  static void EndArticle(ConversionState& state) {
    if (state.LineCount == 0) WriteLine(state, "</p>");
  }

  static void PrepareLine(ConversionState& /*state*/) {}
  static void OpenFirstParagraph(ConversionState& state) { Write(state, "<p>"); }
  static void ParagraphBreak(ConversionState& state) {
    WriteLine(state, "</p>");
    WriteLine(state, "");
    Write(state, "<p>");
  }
  static void OpenComment(ConversionState& state) {
    Write(state, "<span class=\"comment\">");
    state.CommentSpanOpen = true;
  }
  static void CloseComment(ConversionState& state) {
    Write(state, "</span>");
    state.CommentSpanOpen = false;
  }

  static std::size_t PlaceText(ConversionState& /*state*/, std::string_view /*line*/,
                               std::size_t from, std::size_t /*to*/) {
    return from;
  }
  static bool CopyDefault(ConversionState& state) {
    ++state.ScanPosition;
    return true;
  }
  [[gnu::always_inline]] static void ApplyTagRow(ConversionState& state, const TagTable& table,
                                                 std::size_t row, std::string_view /*tag*/) {
    const JoinedText& joined = table.Joined[row];
    if (joined.Plain) {
      static_assert(sizeof joined.Bytes == PageWriter::kPaddedSize);
      state.Page.AppendPadded(joined.Bytes, joined.Size);
    } else if (table.Row(row).Role() == TagRole::Collects) {
      CollectArgument<WrittenMarkup>(state, table.Handler[row]);
    } else {
      ApplyTagEffect(state, row);
    }
  }

  [[gnu::always_inline]] static bool BeginCollected(ConversionState& state,
                                                    const CollectingRule& rule,
                                                    std::string_view /*tag*/,
                                                    std::string_view argument,
                                                    ArgumentValue& value) {
    if (rule.PushesQuote) state.BlockKindStack.Push(BlockKind::Quote);
    value.Text = argument;
    return true;
  }
  static void WriteAttribute(ConversionState& state, std::string_view value) {
    Write(state, value);
  }
  static void WriteText(ConversionState& state, std::string_view text) { Write(state, text); }
  static void EndCollected(ConversionState& /*state*/, const CollectingRule& /*rule*/,
                           std::string_view /*value*/) {}
};
static_assert(MarkupPolicy<WrittenMarkup>);

}  // namespace zem::converter
