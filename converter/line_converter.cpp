#include "converter/line_converter.h"

#include <string_view>

#include "converter/emoticon_table.h"
#include "converter/rule_start_search.h"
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
    if (state.Safe) {
      SafeParagraphBreak(state);
      return;
    }
    WriteLine(state, "</p>");
    WriteLine(state, "");
    Write(state, "<p>");
  } else if (state.LineCount == 0) {
    Write(state, "<p>");
    if (state.Safe) OpenElement(state, Element::Paragraph);
  }
}

// Inside a code block: a line whose first byte other than tabs and blanks is
// an apostrophe is a comment, and the span opens before its indentation.
void CommentMarking(ConversionState& state) {
  state.CommentSpanOpen = false;
  for (const char byte : state.CurrentLine) {
    if (byte == kTab || byte == kBlank) continue;
    if (byte == kApostrophe) {
      // In the safe mode the span is an element like any other: closing the
      // code block on this line closes it first.
      if (state.Safe && state.Elements.IsFull()) return;
      Write(state, "<span class=\"comment\">");
      state.CommentSpanOpen = true;
      if (state.Safe) OpenElement(state, Element::Comment);
    }
    return;
  }
}

// The scan loop. Only the positions where a rule can start are tried; the
// bytes in between are the default copy's, and go out in one piece right
// before the next rule writes anything (and at the line's end), so the page
// receives the same bytes in the same order as from trying each position.
// After a replaced emoticon the same step goes on with the tags, then the
// default copy: the byte right after a group is never tried as another one.
// The bytes that no rule consumed, as they reach the page: unchanged, or in
// the safe mode as text.
void WriteCopied(ConversionState& state, std::string_view line, std::size_t from, std::size_t to) {
  if (state.Safe) {
    WriteEscapedText(state, line, from, to);
  } else {
    Write(state, line.substr(from, to - from));
  }
}

template <bool kSafe>
std::size_t NextCandidate(std::string_view line, std::size_t from, bool gateOpen) {
  if (!gateOpen) return FindTagStart(line, from);
  // In the safe mode a character reference is text as a whole: an emoticon
  // cannot begin at its ";".
  return kSafe ? FindRuleStartOrReference(line, from) : FindRuleStart(line, from);
}

template <bool kSafe>
void Scan(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  std::size_t copied = 0;  // 0-based: the first byte not yet written
  bool gateOpen = EmoticonGateIsOpen(state);
  state.ScanPosition = 1;
  while (state.ScanPosition <= line.size()) {
    const std::size_t from = state.ScanPosition - 1;
    const std::size_t at = NextCandidate<kSafe>(line, from, gateOpen);
    if (at == line.size()) break;
    if (kSafe && line[at] == kReferenceStart) {
      const std::size_t reference = CharacterReferenceAt(line, at);
      state.ScanPosition = at + (reference > 0 ? reference : 1) + 1;
      continue;
    }
    WriteCopied(state, line, copied, at);
    copied = at;
    state.ScanPosition = at + 1;
    // The rules are tried only where their first byte stands: anywhere else
    // they cannot match.
    if (gateOpen && kEmoticonStartBytes[static_cast<unsigned char>(line[at])]) {
      TryEmoticons(state);
      copied = state.ScanPosition - 1;
      if (state.ScanPosition > line.size()) break;
    }
    if (line[state.ScanPosition - 1] == kTagStart && TryTagRules(state)) {
      copied = state.ScanPosition - 1;
      // A tag is the only thing that can open or close a code block.
      gateOpen = EmoticonGateIsOpen(state);
    } else {
      ++state.ScanPosition;  // the default copy: the byte joins the run
    }
  }
  if (copied < line.size()) WriteCopied(state, line, copied, line.size());
  state.ScanPosition = line.size() + 1;
}

}  // namespace

void StartLine(ConversionState& state) {
  if (state.BlockKindStack.Peek() == BlockKind::Code) {
    if (!state.CurrentLine.empty()) CommentMarking(state);
  } else {
    ParagraphStep(state);
  }
}

void EndLine(ConversionState& state) {
  if (state.CommentSpanOpen && state.Safe) {
    // With what the line opened inside the span.
    CloseInnermost(state, SetOf(Element::Comment));
  } else if (state.CommentSpanOpen) {
    Write(state, "</span>");
    state.CommentSpanOpen = false;
  }
  WriteLine(state, "");
  ++state.LineCount;
}

void ConvertLine(ConversionState& state) {
  StartLine(state);
  if (state.Safe) {
    Scan<true>(state);
  } else {
    Scan<false>(state);
  }
  EndLine(state);
}

}  // namespace zem::converter
