#include "converter/line_converter.h"

#include <string_view>

#include "converter/emoticon_table.h"
#include "converter/rule_start_bytes.h"
#include "converter/tag_rule_chain.h"

namespace zem::converter {

namespace {

constexpr char kTab = '\t';
constexpr char kBlank = ' ';
constexpr char kApostrophe = '\'';

// Outside a code block: the first line opens a paragraph, and every later
// empty line closes it, leaves an empty line and opens the next.
void ParagraphStep(ConversionState& state) {
  if (state.CurrentLine.empty() && state.LineCount > 0) {
    WriteLine(state, "</p>");
    WriteLine(state, "");
    Write(state, "<p>");
  } else if (state.LineCount == 0) {
    Write(state, "<p>");
  }
}

// Inside a code block: a line whose first byte other than tabs and blanks is
// an apostrophe is a comment, and the span opens before its indentation.
void CommentMarking(ConversionState& state) {
  state.CommentSpanOpen = false;
  for (const char byte : state.CurrentLine) {
    if (byte == kTab || byte == kBlank) continue;
    if (byte == kApostrophe) {
      Write(state, "<span class=\"comment\">");
      state.CommentSpanOpen = true;
    }
    return;
  }
}

void StartLine(ConversionState& state) {
  if (state.BlockKindStack.Peek() == BlockKind::Code) {
    if (!state.CurrentLine.empty()) CommentMarking(state);
  } else {
    ParagraphStep(state);
  }
}

void EndLine(ConversionState& state) {
  if (state.CommentSpanOpen) {
    Write(state, "</span>");
    state.CommentSpanOpen = false;
  }
  WriteLine(state, "");
  ++state.LineCount;
}

bool EmoticonGateIsOpen(const ConversionState& state) {
  return state.EmoticonsWanted && state.BlockKindStack.Peek() != BlockKind::Code;
}

// One scan step at ScanPosition, which lies within the line. After a
// replaced emoticon the same step goes on with the tags and the default copy,
// so the byte right after an emoticon is never tried as another one.
template <bool kEveryRow>
void ScanStep(ConversionState& state) {
  if (EmoticonGateIsOpen(state)) {
    if constexpr (kEveryRow) {
      TryEveryEmoticon(state);
    } else {
      TryEmoticons(state);
    }
    if (state.ScanIsPastLine()) return;
  }
  if (kEveryRow ? TryEveryTagRule(state) : TryTagRules(state)) return;
  Write(state, std::string_view(state.CurrentLine).substr(state.ScanPosition - 1, 1));
  ++state.ScanPosition;
}

}  // namespace

void ConvertLine(ConversionState& state) {
  StartLine(state);
  const std::string_view line = state.CurrentLine;
  state.ScanPosition = 1;
  while (!state.ScanIsPastLine()) {
    // The gate can change only through a matched tag, never inside a run.
    const ByteSet& starts = EmoticonGateIsOpen(state) ? kAnyRuleStartBytes : kTagStartBytes;
    const std::size_t runStart = state.ScanPosition - 1;
    std::size_t runEnd = runStart;
    while (runEnd < line.size() && !starts[static_cast<unsigned char>(line[runEnd])]) ++runEnd;
    if (runEnd > runStart) {
      Write(state, line.substr(runStart, runEnd - runStart));
      state.ScanPosition = runEnd + 1;
      continue;
    }
    ScanStep<false>(state);
  }
  EndLine(state);
}

void ConvertLineTryingEveryRow(ConversionState& state) {
  StartLine(state);
  state.ScanPosition = 1;
  while (!state.ScanIsPastLine()) ScanStep<true>(state);
  EndLine(state);
}

}  // namespace zem::converter
