#include "converter/line_converter.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "converter/emoticon_table.h"
#include "converter/rule_lookup.h"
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

// One step of the plain scan at ScanPosition, which lies within the line:
// every row of both tables is compared. After a replaced emoticon the same
// step goes on with the tags and the default copy, so the byte right after
// an emoticon is never tried as another one.
void PlainScanStep(ConversionState& state) {
  if (EmoticonGateIsOpen(state)) {
    TryEmoticons(state);
    if (state.ScanIsPastLine()) return;
  }
  if (TryTagRules(state)) return;
  Write(state, std::string_view(state.CurrentLine).substr(state.ScanPosition - 1, 1));
  ++state.ScanPosition;
}

// The members of a start-byte set, in byte order: the search compares a
// whole block of the line with each of them at once.
template <const ByteSet& kSet>
constexpr auto kMembersOf = [] {
  std::array<char, CountOf(kSet)> members{};
  std::size_t next = 0;
  for (int value = 0; value < 256; ++value) {
    if (kSet[static_cast<std::size_t>(value)]) members[next++] = static_cast<char>(value);
  }
  return members;
}();

// The first byte at or after `from` that is in the set, or the line's length.
// SSE2 (every x86-64 has it) compares 16 bytes at a time with each member;
// elsewhere, and for the last few bytes, the set is looked up byte by byte.
// Inline rather than memchr: the next tag is often only a few bytes away.
template <const ByteSet& kSet>
std::size_t FindMember(std::string_view line, std::size_t from) {
  std::size_t at = from;
#if defined(__SSE2__)
  constexpr auto& kMembers = kMembersOf<kSet>;
  for (bool first = true; at + 16 <= line.size(); at += 16, first = false) {
    if constexpr (kMembers.size() == 1) {
      // A single byte further than one block away: memchr's wider search
      // wins over long runs of prose.
      if (!first) {
        const void* found = std::memchr(line.data() + at, kMembers[0], line.size() - at);
        return found == nullptr
                   ? line.size()
                   : static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
      }
    }
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    __m128i hits = _mm_cmpeq_epi8(block, _mm_set1_epi8(kMembers[0]));
    for (std::size_t index = 1; index < kMembers.size(); ++index) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(kMembers[index])));
    }
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  while (at < line.size() && !kSet[static_cast<unsigned char>(line[at])]) ++at;
  return at;
}

// FindMember<kAnyRuleStartBytes>, passing over an emoticon start byte that
// the next byte shows to start no emoticon: in prose, colons, digits and
// question marks are common, emoticons are not, and every stop costs a
// mispredicted branch or two. The pair test costs no branch: a block's
// second bytes are found in the same block, shifted by one, and the last
// byte of a block counts as followed by a second byte. The last bytes of the
// line are searched as by FindMember: the caller tries the rules there and
// passes over a miss.
std::size_t FindRuleStart(std::string_view line, std::size_t from) {
  std::size_t at = from;
#if defined(__SSE2__)
  constexpr auto& kFirsts = kMembersOf<kEmoticonStartBytes>;
  constexpr auto& kSeconds = kMembersOf<kEmoticonSecondBytes>;
  static_assert(kMembersOf<kTagStartBytes>.size() == 1);
  for (; at + 16 <= line.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    __m128i firsts = _mm_cmpeq_epi8(block, _mm_set1_epi8(kFirsts[0]));
    for (std::size_t index = 1; index < kFirsts.size(); ++index) {
      firsts = _mm_or_si128(firsts, _mm_cmpeq_epi8(block, _mm_set1_epi8(kFirsts[index])));
    }
    __m128i seconds = _mm_cmpeq_epi8(block, _mm_set1_epi8(kSeconds[0]));
    for (std::size_t index = 1; index < kSeconds.size(); ++index) {
      seconds = _mm_or_si128(seconds, _mm_cmpeq_epi8(block, _mm_set1_epi8(kSeconds[index])));
    }
    const auto tags = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(kMembersOf<kTagStartBytes>[0]))));
    const auto followed = (static_cast<unsigned>(_mm_movemask_epi8(seconds)) | 0x10000U) >> 1;
    const unsigned mask = tags | (static_cast<unsigned>(_mm_movemask_epi8(firsts)) & followed);
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  while (at < line.size() && !kAnyRuleStartBytes[static_cast<unsigned char>(line[at])]) ++at;
  return at;
}

// The text of each row that only writes one text, with its line end, in a
// padded block: the scan stores the whole block and counts only its bytes.
// A row with a state effect, or with a text too long for a block, has none
// and goes through the chain's dispatch.
struct PaddedText {
  char Bytes[services::TextFileChannels::kPaddedSize]{};
  std::size_t Size = 0;
  bool Present = false;
};
constexpr auto kPaddedTagTexts = [] {
  std::array<PaddedText, std::size(TagRuleChain)> texts{};
  for (std::size_t row = 0; row < texts.size(); ++row) {
    const TagRule& rule = TagRuleChain[row];
    if (rule.Effect != TagEffect::None) continue;
    std::string_view text = rule.First.Text;
    const std::size_t size = text.size() + (rule.First.LineEnd ? 2 : 0);
    if (size > services::TextFileChannels::kPaddedSize) continue;
    for (std::size_t index = 0; index < text.size(); ++index) texts[row].Bytes[index] = text[index];
    if (rule.First.LineEnd) {
      texts[row].Bytes[text.size()] = '\r';
      texts[row].Bytes[text.size() + 1] = '\n';
    }
    texts[row].Size = size;
    texts[row].Present = true;
  }
  return texts;
}();

// The scan of ConvertLine, one object per line. Bytes that no rule consumes
// (the default copy) are not written one at a time: they collect between
// `copied` and the scan position and go out in one piece just before the
// next rule writes anything, and at the end of the line. The page receives
// the same bytes in the same order as from the plain scan.
class FastScan {
 public:
  explicit FastScan(ConversionState& state) : state_(state), line_(state.CurrentLine) {}

  void Run() {
    bool gateOpen = EmoticonGateIsOpen(state_);
    while (at_ < line_.size()) {
      // The gate can change only through a matched tag: it is taken anew
      // after each one.
      at_ = gateOpen ? FindRuleStart(line_, at_) : FindMember<kTagStartBytes>(line_, at_);
      if (at_ == line_.size()) break;
      if (gateOpen && kEmoticonStartBytes[static_cast<unsigned char>(line_[at_])]) {
        if (const EmoticonRule* rule = MatchingEmoticon(line_, at_)) {
          WriteCopied();
          state_.ScanPosition = at_ + 1;
          ApplyEmoticon(state_, *rule);
          copied_ = at_ = state_.ScanPosition - 1;
          if (at_ == line_.size()) break;
          // The same step goes on at the byte after the group with the
          // tags, then the default copy: that byte is never tried as an
          // emoticon itself.
        }
      }
      if (TryTag()) {
        gateOpen = EmoticonGateIsOpen(state_);
      } else {
        ++at_;
      }
    }
    at_ = line_.size();
    WriteCopied();
    state_.ScanPosition = line_.size() + 1;
  }

 private:
  void WriteCopied() {
    constexpr std::size_t kPadded = services::TextFileChannels::kPaddedSize;
    const std::size_t size = at_ - copied_;
    if (size <= kPadded && line_.size() - copied_ >= kPadded) {
      // A short run (or none) with a block of the line behind it: one block
      // store, whatever its length.
      state_.Channels.WritePadded(state_.OutputChannel, line_.data() + copied_, size);
    } else if (size > 0) {
      Write(state_, line_.substr(copied_, size));
    }
    copied_ = at_;
  }

  bool TryTag() {
    // MatchingTagRow passes over a byte that is no "[" at once.
    const std::size_t row = MatchingTagRow(line_, at_);
    if (row == std::size(TagRuleChain)) return false;
    if (const PaddedText& text = kPaddedTagTexts[row]; text.Present) {
      // Most tags only write their one text: no need to go through the
      // chain's dispatch for them. With a short run before it, both go in
      // as two block stores after one check of the room.
      constexpr std::size_t kPadded = services::TextFileChannels::kPaddedSize;
      const std::size_t run = at_ - copied_;
      char* room = run <= kPadded && line_.size() - copied_ >= kPadded
                       ? state_.Channels.Room(state_.OutputChannel, 2 * kPadded)
                       : nullptr;
      if (room != nullptr) {
        std::memcpy(room, line_.data() + copied_, kPadded);
        std::memcpy(room + run, text.Bytes, kPadded);
        state_.Channels.Commit(room + run + text.Size);
      } else {
        WriteCopied();
        state_.Channels.WritePadded(state_.OutputChannel, text.Bytes, text.Size);
      }
      copied_ = at_ += TagRuleChain[row].Match.size();
      return true;
    }
    WriteCopied();
    state_.ScanPosition = at_ + 1;
    ApplyTagRow(state_, row);
    copied_ = at_ = state_.ScanPosition - 1;
    return true;
  }

  ConversionState& state_;
  const std::string_view line_;
  std::size_t copied_ = 0;  // 0-based: the first byte not yet written
  std::size_t at_ = 0;      // 0-based: the scan position
};

}  // namespace

void ConvertLine(ConversionState& state) {
  StartLine(state);
  FastScan(state).Run();
  EndLine(state);
}

void ConvertLineTryingEveryRow(ConversionState& state) {
  StartLine(state);
  state.ScanPosition = 1;
  while (!state.ScanIsPastLine()) PlainScanStep(state);
  EndLine(state);
}

}  // namespace zem::converter
