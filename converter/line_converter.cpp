#include "converter/line_converter.h"

#include <string_view>

#include "converter/dialect_tags.h"
#include "converter/emoticon_table.h"
#include "converter/rule_start_search.h"
#include "converter/safe_markup.h"
#include "converter/tag_rule_chain.h"
#include "converter/written_markup.h"

namespace zem::converter {

namespace {

constexpr char kTab = '\t';
constexpr char kBlank = ' ';
constexpr char kApostrophe = '\'';

// Outside a code block: the first line opens a paragraph, and every later
// empty line closes it, leaves an empty line and opens the next.
template <typename Markup>
void ParagraphStep(ConversionState& state) {
  if (state.CurrentLine.empty() && state.LineCount > 0) {
    Markup::ParagraphBreak(state);
  } else if (state.LineCount == 0) {
    Markup::OpenFirstParagraph(state);
  }
}

// Inside a code block: a line whose first byte other than tabs and blanks is
// an apostrophe is a comment, and the span opens before its indentation.
template <typename Markup>
void CommentMarking(ConversionState& state) {
  state.CommentSpanOpen = false;
  for (const char byte : state.CurrentLine) {
    if (byte == kTab || byte == kBlank) continue;
    if (byte == kApostrophe) Markup::OpenComment(state);
    return;
  }
}

// Where the scan stops next: only there can a rule start (or a byte need
// escaping, for a markup that escapes text). The stops of the block last
// searched are kept, for each setting of the emoticon gate.
template <bool kEscapes>
class NextStop {
 public:
  std::size_t operator()(std::string_view line, std::size_t from, bool gateOpen) {
    return gateOpen ? withEmoticons_.Next(line, from) : withoutEmoticons_.Next(line, from);
  }

 private:
  ScanStops<true, kEscapes> withEmoticons_;
  ScanStops<false, kEscapes> withoutEmoticons_;
};

// Tries the tag rows at the state's ScanPosition. On a match the tag (and,
// for a collecting row, its argument) is consumed and the policy applies the
// row; true. Otherwise nothing changes; false.
template <typename Markup>
[[gnu::always_inline]] inline bool TryTags(ConversionState& state) {
  // Another dialect than the classic one reads its tags its own way.
  if (!state.Reading.IsClassic()) [[unlikely]] {
    return TryDialectTag(state);
  }
  const std::string_view line = state.CurrentLine;
  const std::size_t offset = state.ScanPosition - 1;
  const TagTable& table = TagsOf(state);
  const std::size_t row = MatchTagRow(table, line, offset);
  if (row == kNoTagRow) return false;
  const std::size_t size = table.Words[row].Size;
  state.ScanPosition += size;
  // The tag's bytes are inside the line: no checked substr at every tag.
  Markup::ApplyTagRow(state, table, row, std::string_view(line.data() + offset, size));
  return true;
}

// Writes the line's bytes [from, to): a short run that the line goes on
// past by the padded size is one fixed move.
[[gnu::always_inline]] inline void WriteRun(ConversionState& state, std::string_view line,
                                            std::size_t from, std::size_t to) {
  if (to - from <= PageWriter::kPaddedSize && line.size() - from >= PageWriter::kPaddedSize) {
    state.Page.AppendPadded(line.data() + from, to - from);
  } else {
    Write(state, std::string_view(line.data() + from, to - from));
  }
}

// The scan loop. Only the positions where the scan must stop are tried; the
// bytes in between are the default copy's, and go out in one piece right
// before the next rule writes anything (and at the line's end), so the page
// receives the same bytes in the same order as from trying each position.
// After a replaced emoticon the same step goes on with the tags, then the
// default copy: the byte right after a group is never tried as another one.
// Without emoticons (kEmoticonsWanted false) the gate stays shut, and no tag
// needs to ask again.
template <typename Markup, bool kEmoticonsWanted>
[[gnu::always_inline]] inline void Scan(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  std::size_t copied = 0;  // 0-based: the first byte not yet written
  bool gateOpen = kEmoticonsWanted && EmoticonGateIsOpen(state);
  NextStop<Markup::kEscapesText> nextStop;
  state.ScanPosition = 1;
  while (state.ScanPosition <= line.size()) {
    const std::size_t at = nextStop(line, state.ScanPosition - 1, gateOpen);
    if (at == line.size()) break;
    copied = Markup::PlaceText(state, line, copied, at);
    WriteRun(state, line, copied, at);
    copied = at;
    state.ScanPosition = at + 1;
    // The rules are tried only where their first byte stands: anywhere else
    // they cannot match.
    if (gateOpen && kEmoticonStartBytes[static_cast<unsigned char>(line[at])]) {
      TryEmoticons(state);
      copied = state.ScanPosition - 1;
      if (state.ScanPosition > line.size()) break;
    }
    if (line[state.ScanPosition - 1] == kTagStart && TryTags<Markup>(state)) {
      copied = state.ScanPosition - 1;
      // A tag is the only thing that can open or close a code block.
      if constexpr (kEmoticonsWanted) {
        gateOpen = BlockConvertsEmoticons(state.BlockKindStack.Peek());
      }
    } else if (!Markup::CopyDefault(state)) {
      copied = state.ScanPosition - 1;
    }
  }
  copied = Markup::PlaceText(state, line, copied, line.size());
  if (copied < line.size()) {
    Write(state, std::string_view(line.data() + copied, line.size() - copied));
  }
  state.ScanPosition = line.size() + 1;
}

}  // namespace

template <typename Markup>
void StartLine(ConversionState& state) {
  Markup::PrepareLine(state);
  const BlockKind top = state.BlockKindStack.Peek();
  if (top == BlockKind::Code) {
    if (!state.CurrentLine.empty()) CommentMarking<Markup>(state);
  } else if (top != BlockKind::Verbatim) {
    ParagraphStep<Markup>(state);
  }
}

template <typename Markup>
void EndLine(ConversionState& state) {
  if (state.CommentSpanOpen) Markup::CloseComment(state);
  WriteLine(state, "");
  ++state.LineCount;
}

template <typename Markup>
void ConvertLine(ConversionState& state) {
  StartLine<Markup>(state);
  if (state.EmoticonsWanted) {
    Scan<Markup, true>(state);
  } else {
    Scan<Markup, false>(state);
  }
  EndLine<Markup>(state);
}

template <typename Markup>
bool TryTagRules(ConversionState& state) {
  return TryTags<Markup>(state);
}

#define ZEM_LINE_STEPS(Markup)                         \
  template void ConvertLine<Markup>(ConversionState&); \
  template void StartLine<Markup>(ConversionState&);   \
  template void EndLine<Markup>(ConversionState&);     \
  template bool TryTagRules<Markup>(ConversionState&);
ZEM_EACH_MARKUP(ZEM_LINE_STEPS)
#undef ZEM_LINE_STEPS

}  // namespace zem::converter
