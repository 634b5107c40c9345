// One page conversion: the page writer, the state of the run and the base
// block that every conversion starts on, made and kept together, and the
// markup it writes, chosen once for the whole conversion. The job-file
// driver, the library, the tests and the benchmarks each feed one with lines;
// what the page's bytes go to is the sink they give it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "converter/conversion_state.h"
#include "converter/line_converter.h"
#include "converter/markup_policy.h"
#include "converter/page_frame.h"
#include "converter/page_writer.h"
#include "converter/text_output.h"

namespace zem::converter {

// The steps of a conversion that depend on its markup, for each policy: the
// one place where the choice is made.
struct MarkupSteps {
  void (*ConvertLine)(ConversionState& state);
  void (*WriteHead)(ConversionState& state);
  void (*WriteFoot)(ConversionState& state);
  void (*EndFragment)(ConversionState& state);
  void (*ConvertLines)(ConversionState& state, std::string_view lines);
};
template <typename Markup>
inline constexpr MarkupSteps kStepsOf = {&converter::ConvertLine<Markup>, &WritePageHead<Markup>,
                                         &WritePageFoot<Markup>, &converter::EndFragment<Markup>,
                                         &ConvertEachLine<&converter::ConvertLine<Markup>>};
// The classic dialect's written markup is the rules' texts as they are;
// any other dialect's keeps the balance (see ChooseDialect).
constexpr const MarkupSteps& StepsOf(MarkupKind markup, bool classic = true) {
  if (markup == MarkupKind::Safe) return kStepsOf<SafeMarkup>;
  return classic ? kStepsOf<WrittenMarkup> : kStepsOf<BalancedMarkup>;
}
// The text output's steps (text_output.h): the article's words instead of
// markup, with no head and no foot; safe or not as the host's markup says.
inline void NoPageFrame(ConversionState& /*state*/) {}
inline void EndText(ConversionState& state) {
  state.Text->Finish();
}
inline constexpr MarkupSteps kTextSteps = {&ConvertTextLine, &NoPageFrame, &EndText, &EndText,
                                           &ConvertEachLine<&ConvertTextLine>};

class ConversionHost {
 public:
  // The page goes to `sink` in pieces of `bufferSize` bytes (the last one
  // shorter); the settings are set through State() before the head is
  // written.
  ConversionHost(PageSink& sink, MarkupKind markup,
                 std::size_t bufferSize = PageWriter::kDefaultBufferSize)
      : page_(sink, bufferSize), state_(page_), steps_(&StepsOf(markup)), markup_(markup) {
    state_.BlockKindStack.Push(BlockKind::Base);
  }
  // The written markup.
  explicit ConversionHost(PageSink& sink, std::size_t bufferSize = PageWriter::kDefaultBufferSize)
      : ConversionHost(sink, MarkupKind::Written, bufferSize) {}
  ConversionHost(const ConversionHost&) = delete;
  ConversionHost& operator=(const ConversionHost&) = delete;

  // The article's words instead of its markup (see text_output.h), in this
  // host's mode (safe or not): no head and no foot. Before the first line.
  void UseTextOutput() {
    text_.emplace(page_, markup_ == MarkupKind::Safe);
    state_.Text = &*text_;
    steps_ = &kTextSteps;
  }

  ConversionState& State() { return state_; }
  MarkupKind Markup() const { return markup_; }
  PageWriter& Page() { return page_; }
  bool Failed() const { return page_.Failed(); }

  // Converts one line, given without its line end. The state keeps no view
  // of it afterwards: the line's bytes may be gone once the call returns.
  [[gnu::always_inline]] void ConvertLine(std::string_view line) {
    state_.CurrentLine = line;
    steps_->ConvertLine(state_);
    state_.CurrentLine = {};
  }

  // Converts every line of `lines`, each given with its line end (LF, CR LF
  // or CR CR LF) and the last one too.
  void ConvertLines(std::string_view lines) { steps_->ConvertLines(state_, lines); }

  // The dialect and the allowed tags of the conversion, before the head
  // (without a choice: the classic dialect, all of its tags). False, with
  // `unknownName` set, when an allowed name is not a tag of the dialect. A
  // dialect other than the classic one writes markup that an HTML parser
  // builds as written with either markup: its written markup is the
  // balanced one, which only lets the article's text through unescaped.
  bool ChooseDialect(const DialectChoice& choice, std::string& unknownName) {
    if (!state_.Reading.Choose(choice, unknownName)) return false;
    steps_ = &StepsOf(markup_, state_.Reading.IsClassic());
    return true;
  }

  // The operator's choices about addresses, after the mode and the dialect
  // are chosen and before the head is written. The emoticon pictures of the
  // safe mode and of every dialect other than the classic one (whose
  // markup is HTML5 in both modes) carry their group as alt text instead
  // of the written rules' rel.
  void UseAddresses(const AddressSettings& settings) {
    const bool safe = markup_ == MarkupKind::Safe;
    state_.Addresses = MarkupOf(settings, safe, safe || !state_.Reading.IsClassic());
  }

  // The page's head, before the first line.
  void WriteHead() { steps_->WriteHead(state_); }
  // After the last line: the page's foot, or for a fragment (the article's
  // markup alone) what closes it. Then hands everything on to the sink;
  // false once the sink has refused bytes.
  bool Finish(bool fragment) {
    if (fragment) {
      steps_->EndFragment(state_);
    } else {
      steps_->WriteFoot(state_);
    }
    return page_.Flush();
  }
  // Hands everything written so far to the sink.
  bool Flush() { return page_.Flush(); }

 private:
  PageWriter page_;
  ConversionState state_;
  const MarkupSteps* steps_;
  MarkupKind markup_;
  std::optional<TextOutput> text_;
};

}  // namespace zem::converter
