#include "converter/line_converter.h"

#include <string_view>

#include "converter/emoticon_table.h"
#include "converter/rule_start_search.h"
#include "converter/safe_markup.h"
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
      if (state.Safe) {
        if (state.Elements.NeedsPlacing()) PlacePhrasing(state);
        if (!state.Elements.HasRoomFor(Element::Comment)) return;
      }
      Write(state, "<span class=\"comment\">");
      state.CommentSpanOpen = true;
      if (state.Safe) OpenElement(state, Element::Comment);
    }
    return;
  }
}

// Where the scan stops next: only there can a rule start (or, in the safe
// mode, a byte need escaping). The stops of the block last searched are
// kept, for each setting of the emoticon gate.
template <bool kSafe>
class NextStop {
 public:
  std::size_t operator()(std::string_view line, std::size_t from, bool gateOpen) {
    if (gateOpen) return withEmoticons_.Next(line, from);
    if constexpr (kSafe) {
      return withoutEmoticons_.Next(line, from);
    } else {
      return FindTagStart(line, from);
    }
  }

 private:
  ScanStops<true, kSafe> withEmoticons_;
  ScanStops<false, true> withoutEmoticons_;
};

// The default copy of the byte at the ScanPosition: in the written markup
// the byte joins the run of bytes not yet written (true); in the safe mode a
// byte that text cannot carry goes out as its reference (false), and a
// character reference of the article's is copied whole.
template <bool kSafe>
bool CopyDefault(ConversionState& state) {
  const std::size_t at = state.ScanPosition - 1;
  if constexpr (kSafe) {
    const char byte = state.CurrentLine[at];
    if (kTextEscapeBytes[static_cast<unsigned char>(byte)]) {
      if (byte == kReferenceStart) {
        if (const std::size_t reference = CharacterReferenceAt(state.CurrentLine, at)) {
          state.ScanPosition += reference;
          return true;
        }
      }
      Write(state, ReferenceFor(byte));
      ++state.ScanPosition;
      return false;
    }
  }
  ++state.ScanPosition;
  return true;
}

// Tries the tag rows at the state's ScanPosition. On a match the tag (and,
// for a collecting row, its argument) is consumed, the row's texts written
// and its state effect applied; true. Otherwise nothing changes; false.
[[gnu::always_inline]] inline bool TryTags(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  const std::size_t offset = state.ScanPosition - 1;
  const TagTable& table = TagsOf(state);
  const std::size_t row = MatchTagRow(table, line, offset);
  if (row == kNoTagRow) return false;
  const std::size_t size = table.Words[row].Size;
  state.ScanPosition += size;
  if (state.Safe) {
    // The tag's bytes are inside the line: no checked substr at every tag.
    ApplyTagRowSafely(state, row, std::string_view(line.data() + offset, size));
  } else if (table.Joined[row].Plain) {
    state.Page.Append(table.Joined[row].View());
  } else {
    ApplyTagEffect(state, row);
  }
  return true;
}

// The scan loop. Only the positions where the scan must stop are tried; the
// bytes in between are the default copy's, and go out in one piece right
// before the next rule writes anything (and at the line's end), so the page
// receives the same bytes in the same order as from trying each position.
// After a replaced emoticon the same step goes on with the tags, then the
// default copy: the byte right after a group is never tried as another one.
template <bool kSafe>
void Scan(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  std::size_t copied = 0;  // 0-based: the first byte not yet written
  bool gateOpen = EmoticonGateIsOpen(state);
  NextStop<kSafe> nextStop;
  state.ScanPosition = 1;
  while (state.ScanPosition <= line.size()) {
    const std::size_t at = nextStop(line, state.ScanPosition - 1, gateOpen);
    if (at == line.size()) break;
    if constexpr (kSafe) {
      // Text only where text may stand: the first byte that is not a blank
      // or a tag places it (a list, a table or a row left, a paragraph
      // reopened after a block).
      if (state.Elements.NeedsPlacing()) {
        copied = PlaceTextRun(state, line, copied, at);
        if (line[at] != kTagStart && state.Elements.NeedsPlacing()) PlacePhrasing(state);
      }
    }
    Write(state, std::string_view(line.data() + copied, at - copied));
    copied = at;
    state.ScanPosition = at + 1;
    // The rules are tried only where their first byte stands: anywhere else
    // they cannot match.
    if (gateOpen && kEmoticonStartBytes[static_cast<unsigned char>(line[at])]) {
      TryEmoticons(state);
      copied = state.ScanPosition - 1;
      if (state.ScanPosition > line.size()) break;
    }
    if (line[state.ScanPosition - 1] == kTagStart && TryTags(state)) {
      copied = state.ScanPosition - 1;
      // A tag is the only thing that can open or close a code block.
      gateOpen = EmoticonGateIsOpen(state);
    } else if (!CopyDefault<kSafe>(state)) {
      copied = state.ScanPosition - 1;
    }
  }
  if constexpr (kSafe) {
    if (state.Elements.NeedsPlacing()) copied = PlaceTextRun(state, line, copied, line.size());
  }
  if (copied < line.size()) {
    Write(state, std::string_view(line.data() + copied, line.size() - copied));
  }
  state.ScanPosition = line.size() + 1;
}

}  // namespace

void StartLine(ConversionState& state) {
  if (state.Safe) UseCleanLine(state);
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

bool TryTagRules(ConversionState& state) {
  return TryTags(state);
}

}  // namespace zem::converter
