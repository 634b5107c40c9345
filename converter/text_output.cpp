#include "converter/text_output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <tuple>
#include <vector>

#include "converter/character_references.h"
#include "converter/collecting_handlers.h"
#include "converter/conversion_state.h"
#include "converter/custom_tags.h"
#include "converter/dialect.h"
#include "converter/dialect_tags.h"
#include "converter/forum_arguments.h"
#include "converter/forum_tag.h"
#include "converter/quote_source.h"
#include "converter/rule_start_search.h"
#include "converter/safe_markup.h"
#include "converter/tag_rule_chain.h"

#if ZEM_SIMD_SEARCH && defined(__GNUC__)
#include <immintrin.h>
#endif

// The text's own steps are inlined where the build is for speed; zem.wasm
// is built for size, and there they stay calls (inlined, they made the
// module 20 KB larger).
#if defined(__wasm__)
#define ZEM_TEXT_INLINE [[gnu::noinline]]
#else
#define ZEM_TEXT_INLINE [[gnu::always_inline]] inline
#endif

namespace zem::converter {

namespace {

// The blocks that tags open (the paragraph is the line frame's): each
// begins and ends its own lines.
constexpr ElementSet kTextBlocks = kBlocks & ~SetOf(Element::Paragraph);
// The elements whose opening or closing shows in the text: the blocks, a
// list's items, a table's rows and cells, and a link (its address).
constexpr ElementSet kShownElements = kTextBlocks | SetOf(Element::Item) | SetOf(Element::Row) |
                                      SetOf(Element::Cell) | SetOf(Element::Link);

constexpr std::string_view kQuoteMark = "> ";
// The quote prefix of the deepest quote kept, from which every shorter one
// is cut.
constexpr auto kQuotePrefix = [] {
  std::array<char, kQuoteMark.size() * TextOutput::kMostShownLevels> prefix{};
  for (std::size_t at = 0; at < prefix.size(); ++at) prefix[at] = kQuoteMark[at % 2];
  return prefix;
}();
constexpr std::string_view kRule = "----";
constexpr std::string_view kCellSeparator = " | ";
constexpr std::string_view kWrote = " wrote:";
constexpr std::string_view kSpoilerNotice = "[spoiler]";

constexpr bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

// The bytes at which the article's text needs more than a copy: the start
// of a character reference, and in the unsafe mode of the article's own
// markup.
consteval ByteSet TextStops(bool markup) {
  ByteSet stops{};
  stops[static_cast<unsigned char>(kReferenceStart)] = true;
  if (markup) stops['<'] = true;
  return stops;
}
constexpr ByteSet kUnsafeTextStops = TextStops(true);
// Where the scan of a line stops: a tag, or a byte the text must look at.
constexpr ByteSet kSafeScanStops = Union(kTagStartBytes, TextStops(false));
constexpr ByteSet kUnsafeScanStops = Union(kTagStartBytes, kUnsafeTextStops);

#if ZEM_SIMD_SEARCH && defined(__GNUC__)
#define ZEM_WIDE_SEARCH 1
// The stops in 32 bytes, as one bit each, where the processor has AVX2
// (asked once: the program runs on any x86-64).
// When the stops are ASCII and no two share their low four bits, one table
// lookup by those bits gives the one stop a byte can be: the byte is a stop
// when it is that stop (a byte from 0x80 on looks up 0, and is none).
template <const ByteSet& kStops>
constexpr bool kStopsByLowBits = [] {
  bool taken[16]{};
  for (const char member : rule_start_search::kMembersOf<kStops>) {
    const auto value = static_cast<unsigned char>(member);
    if (value >= 0x80 || taken[value & 0x0F]) return false;
    taken[value & 0x0F] = true;
  }
  return true;
}();
// The stop of each value of the low bits; elsewhere a byte whose low bits
// differ from the index, which no byte looking it up can be.
template <const ByteSet& kStops>
constexpr auto kStopOfLowBits = [] {
  std::array<char, 16> stops{};
  for (std::size_t index = 0; index < stops.size(); ++index) {
    stops[index] = static_cast<char>(index ^ 1);
  }
  for (const char member : rule_start_search::kMembersOf<kStops>) {
    stops[static_cast<unsigned char>(member) & 0x0F] = member;
  }
  return stops;
}();

template <const ByteSet& kStops>
[[gnu::target("avx2")]] inline __m256i WideHitsIn(const char* bytes) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  if constexpr (kStopsByLowBits<kStops>) {
    constexpr auto& kTable = kStopOfLowBits<kStops>;
    const __m256i table = _mm256_setr_epi8(
        kTable[0], kTable[1], kTable[2], kTable[3], kTable[4], kTable[5], kTable[6], kTable[7],
        kTable[8], kTable[9], kTable[10], kTable[11], kTable[12], kTable[13], kTable[14],
        kTable[15], kTable[0], kTable[1], kTable[2], kTable[3], kTable[4], kTable[5], kTable[6],
        kTable[7], kTable[8], kTable[9], kTable[10], kTable[11], kTable[12], kTable[13], kTable[14],
        kTable[15]);
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, block), block);
  } else {
    constexpr auto& kMembers = rule_start_search::kMembersOf<kStops>;
    __m256i hits = _mm256_cmpeq_epi8(block, _mm256_set1_epi8(kMembers[0]));
    for (std::size_t index = 1; index < kMembers.size(); ++index) {
      hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(block, _mm256_set1_epi8(kMembers[index])));
    }
    return hits;
  }
}
template <const ByteSet& kStops>
[[gnu::target("avx2")]] inline std::uint32_t WideStopsIn(const char* bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(WideHitsIn<kStops>(bytes)));
}

// The first stop from `from` on, or the line's length: 64 bytes a step,
// then 32, and the last bytes as the 32 that end the line, those before
// `from` left out.
template <const ByteSet& kStops>
[[gnu::target("avx2")]] std::size_t FindStopWide(std::string_view line, std::size_t from) {
  const std::size_t size = line.size();
  for (; from + 64 <= size; from += 64) {
    const __m256i low = WideHitsIn<kStops>(line.data() + from);
    const __m256i high = WideHitsIn<kStops>(line.data() + from + 32);
    const __m256i either = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(either, either) == 0) {
      const std::uint64_t mask =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
      return from + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
  if (from + 32 <= size) {
    const std::uint32_t mask = WideStopsIn<kStops>(line.data() + from);
    if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(mask));
    from += 32;
  }
  if (from >= size) return size;
  if (size < 32) {
    while (from < size && !kStops[static_cast<unsigned char>(line[from])]) ++from;
    return from;
  }
  const std::size_t block = size - 32;
  const std::uint32_t mask =
      WideStopsIn<kStops>(line.data() + block) & (~std::uint32_t{0} << (from - block));
  return mask != 0 ? block + static_cast<std::size_t>(std::countr_zero(mask)) : size;
}

const bool kHasWideSearch = __builtin_cpu_supports("avx2") != 0;
#endif

// The first stop of the scan at or after `from`, or the line's length. Stops
// often follow closely: the next block is looked at first, and only a
// longer run pays for the wide search (the page's own search for "[" alone
// is as wide).
template <const ByteSet& kStops>
[[gnu::always_inline]] inline std::size_t FindStop(std::string_view line, std::size_t from) {
#if ZEM_WIDE_SEARCH
  if (kHasWideSearch) [[likely]] {
    if (from + 16 <= line.size()) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
      const auto mask =
          static_cast<unsigned>(_mm_movemask_epi8(rule_start_search::MembersIn<kStops>(block)));
      if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(mask));
      from += 16;
    }
    return FindStopWide<kStops>(line, from);
  }
#endif
  return FindMemberOf<kStops>(line, from, line.size());
}

// The HTML parser reads "<" as the start of markup only before a letter,
// "/", "!" or "?"; anywhere else it is text.
constexpr bool BeginsMarkup(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '/' ||
         byte == '!' || byte == '?';
}

// The text with its character references decoded, for an address: the
// unsafe page writes it into an attribute, where the browser decodes them.
void DecodeInto(std::string& decoded, std::string_view text) {
  decoded.clear();
  std::size_t run = 0;
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at)) {
    const std::size_t length = CharacterReferenceAt(text, at);
    if (length == 0) {
      ++at;
      continue;
    }
    const CharacterBytes character = CharacterOf(text.substr(at, length));
    if (character.Size != 0) {
      decoded.append(text.substr(run, at - run));
      decoded.append(character.View());
      run = at + length;
    }
    at += length;
  }
  decoded.append(text.substr(run));
}

constexpr std::string_view kSpaces =
    "                                                                ";

}  // namespace

// ---- Lines ----

void TextOutput::WriteQuotePrefix(std::size_t depth, bool trimmed) {
  depth = std::min(depth, kMostShownLevels);
  if (depth == 0) return;
  page_.Append(
      std::string_view(kQuotePrefix.data(), kQuoteMark.size() * depth - (trimmed ? 1 : 0)));
}

void TextOutput::BeginOutputLine() {
  WritePendingBlankLine();
  WriteQuotePrefix(quoteDepth_, false);
  if (Has(kMarkerPending)) page_.Append(std::string_view(marker_.data(), markerSize_));
  shape_ = static_cast<std::uint8_t>((shape_ | kLineBegun) & ~kMarkerPending);
  wroteAny_ = true;
}

ZEM_TEXT_INLINE void TextOutput::EndOutputLine() {
  plainRun_ = false;
  DropBlanks();
  lineHasText_ = false;
  if (!Has(kLineBegun)) return;
  page_.Append("\n");
  Clear(kLineBegun);
}

ZEM_TEXT_INLINE void TextOutput::BreakLine() {
  if (Has(kLinkOpen)) FinishLink();
  EndOutputLine();
  Clear(kMarkerPending);
}

// The empty line between two paragraphs, in the quotes that hold both.
void TextOutput::WritePendingBlankLine() {
  if (!Has(kBlankPending)) return;
  Clear(kBlankPending);
  WriteQuotePrefix(std::min(blankDepth_, quoteDepth_), true);
  page_.Append("\n");
}

[[gnu::always_inline]] inline void TextOutput::Write(std::string_view text, bool linkText) {
  if (!Has(kLineBegun)) BeginOutputLine();
  if (Has(kLinkOpen) && linkText) {
    linkTextIsAddress_ = linkTextIsAddress_ && linkTextSize_ + text.size() <= linkAddress_.size() &&
                         linkAddress_.compare(linkTextSize_, text.size(), text) == 0;
    linkTextSize_ += text.size();
  }
  page_.Append(text);
}

void TextOutput::HoldBlanks(std::string_view blanks) {
  if (!mixedBlanks_ && blanks.find('\t') == std::string_view::npos) {
    heldSpaces_ += blanks.size();
    return;
  }
  plainRun_ = false;
  if (!mixedBlanks_) {
    heldBlanks_.assign(heldSpaces_, ' ');
    mixedBlanks_ = true;
  }
  heldBlanks_.append(blanks);
}

void TextOutput::DropBlanks() {
  heldSpaces_ = 0;
  if (mixedBlanks_) {
    heldBlanks_.clear();
    mixedBlanks_ = false;
  }
}

void TextOutput::WriteHeldBlanks(bool linkText) {
  if (mixedBlanks_) {
    Write(heldBlanks_, linkText);
  } else {
    for (std::size_t left = heldSpaces_; left > 0;) {
      const std::size_t piece = std::min(left, kSpaces.size());
      Write(kSpaces.substr(0, piece), linkText);
      left -= piece;
    }
  }
  DropBlanks();
}

// A short piece that the bytes after it let be read as a whole block (a
// piece of the line far enough from its end) is one move of a fixed size.
ZEM_TEXT_INLINE void TextOutput::Put(const char* from, std::size_t size, std::size_t readable) {
  if (size <= PageWriter::kPaddedSize && readable >= PageWriter::kPaddedSize) {
    page_.AppendPadded(from, size);
  } else {
    page_.Append(std::string_view(from, size));
  }
}

[[gnu::always_inline]] inline void TextOutput::Emit(std::string_view text, std::size_t readable) {
  if (text.empty()) return;
  // The common case: words on a line that has words already, outside code,
  // with no link or hidden content open; only spaces held back.
  if (plainRun_) [[likely]] {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end == 0) {
      heldSpaces_ += text.size();
      return;
    }
    if (text[end - 1] != '\t') {
      if (heldSpaces_ != 0) {
        if (heldSpaces_ <= kSpaces.size()) {
          page_.Append(std::string_view(kSpaces.data(), heldSpaces_));
          heldSpaces_ = 0;
        } else {
          WriteHeldBlanks(false);
        }
      }
      Put(text.data(), end, readable);
      heldSpaces_ = text.size() - end;
      return;
    }
  }
  EmitFirst(text, readable);
}

// A line's first words outside any quote, list item or link go straight to
// the page too, the spaces after them held back; anything else takes the
// slow way.
ZEM_TEXT_INLINE void TextOutput::EmitFirst(std::string_view text, std::size_t readable) {
  if (!Has(kLineBegun | kLinkOpen | kBlockShapes) && !IsBlank(text.front())) {
    std::size_t end = text.size();
    while (text[end - 1] == ' ') --end;
    if (text[end - 1] != '\t') {
      // The empty line before, the quote prefix and the item's marker.
      if (shape_ != 0) BeginOutputLine();
      Put(text.data(), end, readable);
      shape_ |= kLineBegun;
      lineHasText_ = wroteAny_ = plainRun_ = true;
      heldSpaces_ = text.size() - end;
      return;
    }
  }
  EmitSlowly(text);
}

void TextOutput::EmitOutOfLine(std::string_view text) {
  Emit(text);
}

void TextOutput::EmitSlowly(std::string_view text) {
  EmitWithBlanks(text);
  plainRun_ = Has(kLineBegun) && lineHasText_ && !mixedBlanks_ && !Has(kLinkOpen) && hidden_ == 0 &&
              !KeepsBlanks();
}

void TextOutput::EmitWithBlanks(std::string_view text) {
  if (hidden_ != 0) return;
  if (KeepsBlanks()) {
    Write(text);
    lineHasText_ = true;
    return;
  }
  // Outside code the page's blanks at the start and the end of a line show
  // as nothing: they are dropped, and those between words kept.
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  std::size_t start = 0;
  if (!lineHasText_) {
    while (start < end && IsBlank(text[start])) ++start;
  }
  if (start == end) {
    if (lineHasText_) HoldBlanks(text);
    return;
  }
  // Blanks before a link's first text are not its text.
  if (heldSpaces_ != 0 || mixedBlanks_) WriteHeldBlanks(linkTextSize_ != 0);
  Write(std::string_view(text.data() + start, end - start));
  lineHasText_ = true;
  if (end != text.size()) HoldBlanks(std::string_view(text.data() + end, text.size() - end));
}

ZEM_TEXT_INLINE void TextOutput::StartLine(bool empty, bool firstLine) {
  codeLine_ = InCode();
  if (codeLine_ || !empty || firstLine) return;
  // A paragraph break: one empty line before the next text, however many
  // breaks come before it.
  BreakLine();
  if (wroteAny_ && !Has(kBlankPending) && hidden_ == 0) {
    shape_ |= kBlankPending;
    blankDepth_ = quoteDepth_;
  }
}

ZEM_TEXT_INLINE void TextOutput::EndLine() {
  // A table's row is one line of text, whatever lines its cells stand on.
  if (rowOpen_) return;
  // A link's address follows its text on the text's line; a link whose
  // text is still to come waits for it.
  if (Has(kLinkOpen) && linkTextSize_ != 0) FinishLink();
  if (codeLine_ && InCode() && !Has(kLineBegun) && hidden_ == 0) {
    // An empty line of code stays.
    WritePendingBlankLine();
    WriteQuotePrefix(quoteDepth_, true);
    page_.Append("\n");
    wroteAny_ = true;
    return;
  }
  EndOutputLine();
}

void TextOutput::Finish() {
  FinishLink();
  EndOutputLine();
}

// ---- Text ----

void TextOutput::Text(std::string_view text, bool stops) {
  WriteRun(text, stops, 0);
}

// Most runs of text hold no reference and no markup of their own: they are
// written as they stand, without a call.
[[gnu::always_inline]] inline void TextOutput::WriteRun(std::string_view text, bool stops,
                                                        std::size_t readable) {
  if (!stops && markup_ == Markup::None) [[likely]] {
    Emit(text, readable);
    return;
  }
  TextWithStops(text);
}

void TextOutput::TextWithStops(std::string_view text) {
  std::size_t run = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (markup_ != Markup::None) {
      at = SkipMarkup(text, at);
      run = at;
      continue;
    }
    at = safe_ ? FindByte(text, at, kReferenceStart)
               : FindMemberOf<kUnsafeTextStops>(text, at, text.size());
    if (at == text.size()) break;
    if (text[at] == '&') {
      const std::size_t length = CharacterReferenceAt(text, at);
      if (length == 0) {
        ++at;
        continue;
      }
      const CharacterBytes character = CharacterOf(text.substr(at, length));
      if (character.Size != 0) {
        Emit(text.substr(run, at - run));
        EmitOutOfLine(character.View());
        run = at + length;
      }
      at += length;
      continue;
    }
    // "<" in the unsafe mode: the article's own markup, which the page
    // hands to the browser and the reader never sees.
    if (at + 1 < text.size() && BeginsMarkup(text[at + 1])) {
      Emit(text.substr(run, at - run));
      if (text.substr(at + 1, 3) == "!--") {
        markup_ = Markup::Comment;
        // "<!-->" and "<!--->" already end the comment.
        dashes_ = 2;
        at += 4;
      } else {
        markup_ = Markup::Tag;
        afterEquals_ = false;
        at += 2;
      }
      run = at;
      continue;
    }
    ++at;
  }
  Emit(text.substr(run));
}

// Markup goes on across the article's tags and lines, as the browser reads
// it: a tag ends at a ">" outside a quoted attribute value, a comment at
// "-->".
std::size_t TextOutput::SkipMarkup(std::string_view text, std::size_t at) {
  switch (markup_) {
    case Markup::None:
      return at;
    case Markup::Tag:
      for (; at < text.size(); ++at) {
        const char byte = text[at];
        if (byte == '>') {
          markup_ = Markup::None;
          return at + 1;
        }
        if ((byte == '"' || byte == '\'') && afterEquals_) {
          markup_ = Markup::Quoted;
          quote_ = byte;
          return at + 1;
        }
        if (byte == '=') {
          afterEquals_ = true;
        } else if (byte != ' ' && byte != '\t') {
          afterEquals_ = false;
        }
      }
      return at;
    case Markup::Quoted: {
      const std::size_t end = text.find(quote_, at);
      if (end == std::string_view::npos) return text.size();
      markup_ = Markup::Tag;
      afterEquals_ = false;
      return end + 1;
    }
    case Markup::Comment:
      for (; at < text.size(); ++at) {
        const char byte = text[at];
        if (byte == '>' && dashes_ >= 2) {
          markup_ = Markup::None;
          return at + 1;
        }
        dashes_ = byte == '-' ? static_cast<std::uint8_t>(std::min(dashes_ + 1, 2)) : 0;
      }
      return at;
  }
  return at;
}

void TextOutput::Address(std::string_view address) {
  if (safe_ || address.find(kReferenceStart) == std::string_view::npos) {
    Emit(address);
  } else {
    DecodeInto(decoded_, address);
    Emit(decoded_);
  }
}

// ---- Structure ----

void TextOutput::PushBlock(Element kind, std::size_t row, bool hidden) {
  plainRun_ = false;  // code keeps its blanks
  if (blockCount_ == kMostBlocks) {
    // Past the bound a hidden block is not hidden: what closes it is not
    // known.
    ++blocksPastBound_;
    return;
  }
  Block& block = blocks_[blockCount_];
  block.Kind = kind;
  block.Items = 0;
  block.Row = row;
  block.Hidden = hidden;
  if (hidden) ++hidden_;
  const bool list = (SetOf(kind) & kLists) != 0;
  block.List = list ? blockCount_ : (blockCount_ == 0 ? kNoList : blocks_[blockCount_ - 1].List);
  ++blockCount_;
  if (kind == Element::Quote) ++quoteDepth_;
  if (list) ++listDepth_;
  UpdateBlockShape();
}

void TextOutput::CloseBlock(ElementSet kinds) {
  if (blocksPastBound_ != 0) {
    // The innermost blocks are those past the bound.
    --blocksPastBound_;
    BreakLine();
    return;
  }
  std::size_t index = blockCount_;
  while (index > 0 && (SetOf(blocks_[index - 1].Kind) & kinds) == 0) --index;
  if (index != 0) PopBlocksFrom(index - 1);
}

void TextOutput::PopBlocksFrom(std::size_t index) {
  BreakLine();
  plainRun_ = false;
  while (blockCount_ > index) {
    const Block& block = blocks_[--blockCount_];
    if (block.Kind == Element::Quote) --quoteDepth_;
    if ((SetOf(block.Kind) & kLists) != 0) --listDepth_;
    if (block.Kind == Element::Table) rowOpen_ = false;
    if (block.Hidden) --hidden_;
  }
  UpdateBlockShape();
}

void TextOutput::OpenRowBlock(Element kind, std::size_t row) {
  BreakLine();
  PushBlock(kind, row);
}

void TextOutput::OpenHiddenBlock(std::string_view notice, std::size_t row) {
  BreakLine();
  Emit(notice);
  BreakLine();
  PushBlock(Element::DialectBlock, row, true);
}

void TextOutput::CloseRowBlock(std::size_t row) {
  if (blocksPastBound_ != 0) {
    --blocksPastBound_;
    BreakLine();
    return;
  }
  std::size_t index = blockCount_;
  while (index > 0 && blocks_[index - 1].Row != row) --index;
  if (index != 0) PopBlocksFrom(index - 1);
}

void TextOutput::Open(Element element) {
  switch (element) {
    case Element::Quote:
      OpenQuote({});
      return;
    case Element::Item: {
      BreakLine();
      const std::size_t indent =
          2 * (listDepth_ > 0 ? std::min(listDepth_, kMostShownLevels) - 1 : 0);
      std::memcpy(marker_.data(), kSpaces.data(), indent);
      char* end = marker_.data() + indent;
      const std::size_t list = blockCount_ == 0 ? kNoList : blocks_[blockCount_ - 1].List;
      if (list != kNoList && blocks_[list].Kind == Element::Numbered) {
        end = std::to_chars(end, marker_.data() + marker_.size(), ++blocks_[list].Items).ptr;
        *end++ = '.';
      } else {
        *end++ = '-';
      }
      *end++ = ' ';
      markerSize_ = static_cast<std::uint8_t>(end - marker_.data());
      shape_ |= kMarkerPending;
      return;
    }
    case Element::Row:
      BreakLine();
      rowOpen_ = true;
      cells_ = 0;
      return;
    case Element::Cell:
      if (cells_++ != 0) {
        DropBlanks();
        Emit(kCellSeparator);
      }
      return;
    default:
      if ((SetOf(element) & kTextBlocks) != 0) {
        BreakLine();
        PushBlock(element);
      }
      return;
  }
}

void TextOutput::Close(ElementSet elements) {
  if ((elements & SetOf(Element::Link)) != 0) FinishLink();
  if ((elements & SetOf(Element::Item)) != 0) BreakLine();
  if ((elements & SetOf(Element::Row)) != 0) {
    rowOpen_ = false;
    BreakLine();
  }
  if ((elements & kTextBlocks) != 0) CloseBlock(elements & kTextBlocks);
}

void TextOutput::Rule() {
  BreakLine();
  Emit(kRule);
  BreakLine();
}

void TextOutput::OpenQuote(std::string_view name, std::size_t row) {
  BreakLine();
  if (!name.empty()) {
    Text(name);
    Emit(kWrote);
    BreakLine();
  }
  PushBlock(Element::Quote, row);
}

void TextOutput::Link(std::string_view address) {
  Text(address);
}

void TextOutput::OpenLink(std::string_view address) {
  FinishLink();
  if (safe_ || address.find(kReferenceStart) == std::string_view::npos) {
    linkAddress_.assign(address);
  } else {
    DecodeInto(linkAddress_, address);
  }
  if (!linkAddress_.empty()) shape_ |= kLinkOpen;
  plainRun_ = false;
  linkTextSize_ = 0;
  linkTextIsAddress_ = true;
}

// A link without text shows its address, apart from the words before it.
void TextOutput::FinishLink() {
  if (!Has(kLinkOpen)) return;
  Clear(kLinkOpen);
  const bool textIsAddress = linkTextIsAddress_ && linkTextSize_ == linkAddress_.size();
  if (textIsAddress) return;
  DropBlanks();
  if (linkTextSize_ == 0) {
    Emit(" ");
    Emit(linkAddress_);
  } else if (lineHasText_ && hidden_ == 0) {
    // After the link's words every byte of " (ADDRESS)" shows, as it is.
    page_.Append(" (");
    page_.Append(linkAddress_);
    page_.Append(")");
    plainRun_ = !KeepsBlanks();
  } else {
    Emit(" (");
    Emit(linkAddress_);
    Emit(")");
  }
}

// A picture's address stands on a line of its own, apart from the words
// around it (the page breaks the line after a picture, too).
void TextOutput::Picture(std::string_view address) {
  EndOutputLine();
  Address(address);
  BreakLine();
}

// ---- The scan ----

namespace {

// A collecting row whose argument the text does not show and the safe mode
// does not check.
constexpr bool IsAddressCheck(const CollectingRule& rule) {
  return rule.Check == ArgumentCheck::MailAddress || rule.Check == ArgumentCheck::Address;
}
constexpr bool StylesOnly(const CollectingRule& rule) {
  return !rule.PushesQuote && rule.Opens != Element::Link && rule.Opening != "[img]" &&
         !IsAddressCheck(rule);
}
// The scan reads past such an argument itself, to the first "]".
static_assert(std::all_of(std::begin(CollectingHandlers), std::end(CollectingHandlers),
                          [](const CollectingRule& rule) {
                            return !StylesOnly(rule) || rule.Terminator == "]";
                          }));

void CollectForText(ConversionState& state, TextOutput& text, const TagTable& table,
                    std::size_t row, std::size_t tagStart) {
  const std::size_t handler = table.Handler[row];
  const CollectingRule& rule = CollectingHandlers[handler];
  const std::string_view argument = TakeArgument(state, handler);
  const bool mail = rule.Check == ArgumentCheck::MailAddress;
  const bool address = IsAddressCheck(rule);
  // As the safe mode checks it: an allowed address, with no byte that
  // cleaning the line replaced.
  const bool refused = address && text.Safe() &&
                       (!AddressIsAllowed(argument, mail) ||
                        (state.CurrentLine.data() == state.CleanLine.data() &&
                         argument.find("\xEF\xBF\xBD") != std::string_view::npos));
  if (refused) {
    // The safe page shows the whole tag as text.
    const std::string_view line = state.CurrentLine;
    text.Text(line.substr(tagStart, state.ScanPosition - 1 - tagStart));
    return;
  }
  if (rule.PushesQuote) {
    text.OpenQuote(QuotedName(argument));
  } else if (rule.Opens == Element::Link) {
    text.OpenLink(argument);
  } else if (rule.Opening == "[img]") {
    text.Picture(argument);
  } else if (address) {
    text.Link(argument);
  }
  // A font's, size's or colour's argument styles its text and is not shown.
}

[[gnu::always_inline]] inline void ApplyTextRow(ConversionState& state, TextOutput& text,
                                                const TagTable& table, std::size_t row,
                                                std::size_t tagStart) {
  const TagRule& rule = table.Row(row);
  switch (rule.Role()) {
    case TagRole::Writes:
      text.Rule();
      return;
    case TagRole::Opens:
      text.Open(rule.Opened());
      return;
    case TagRole::Closes:
      text.Close(rule.Structure.Elements);
      return;
    case TagRole::Collects:
      CollectForText(state, text, table, row, tagStart);
      return;
  }
}

// What the scan does with each row of the table, worked out once for the
// table's rows: the tag's size, and whether anything of it shows.
constexpr std::uint8_t kStepSize = 0x0F;
constexpr std::uint8_t kStepShows = 0x80;
// A collecting row whose argument only styles the text.
constexpr std::uint8_t kStepStylesOnly = 0x40;
static_assert(TagTable::kMostRows <= std::tuple_size_v<decltype(TextOutput::RowSteps::Steps)>);

// A tag is at most a word and a byte long (BuildTagTable).
static_assert(kStepSize >= 9);

[[gnu::noinline]] void WorkOutSteps(TextOutput::RowSteps& steps, const TagTable& table) {
  for (std::size_t row = 0; row < table.Rows.size(); ++row) {
    const TagStructure& structure = table.Row(row).Structure;
    const bool shows = structure.Role == TagRole::Collects ||
                       (structure.Elements & kShownElements) != 0 ||
                       structure.Role == TagRole::Writes;
    std::uint8_t step = static_cast<std::uint8_t>(table.Words[row].Size);
    if (shows) step |= kStepShows;
    if (structure.Role == TagRole::Collects && StylesOnly(CollectingHandlers[table.Handler[row]])) {
      step |= kStepStylesOnly;
    }
    steps.Steps[row] = step;
  }
  steps.Rows = table.Rows.data();
  steps.Count = table.Rows.size();
}

ZEM_TEXT_INLINE const TextOutput::RowSteps& StepsOf(TextOutput& text, const TagTable& table) {
  TextOutput::RowSteps& steps = text.Steps();
  if (steps.Rows != table.Rows.data() || steps.Count != table.Rows.size()) [[unlikely]] {
    WorkOutSteps(steps, table);
  }
  return steps;
}

// The classic table's `row`, whose tag stands at `tagStart` (the scan
// position is just after its "["): consumed, and applied when it shows.
[[gnu::always_inline]] inline void ApplyClassicText(ConversionState& state, TextOutput& text,
                                                    const TagTable& table,
                                                    const TextOutput::RowSteps& steps,
                                                    std::size_t row, std::size_t tagStart) {
  const std::uint8_t step = steps.Steps[row];
  state.ScanPosition += step & kStepSize;
  // Most tags only style their words: nothing of them shows in the text.
  if ((step & kStepShows) == 0) return;
  if ((step & kStepStylesOnly) != 0) {
    // A font's, size's or colour's argument: read past, not shown.
    const std::string_view line = state.CurrentLine;
    const std::size_t stop = FindByte(line, state.ScanPosition - 1, ']');
    state.ScanPosition = (stop < line.size() ? stop + 1 : line.size()) + 1;
    return;
  }
  ApplyTextRow(state, text, table, row, tagStart);
}

// ---- A dialect's tags ----
//
// The dialect's rows say what each tag does (the same rows the page reads);
// a tag stays text where the page leaves it as text (a refused argument, a
// body that is no address, an item outside a list), so that the text shows
// what the page shows. `flush` writes the text before the tag, just before
// the tag acts.

// The text before a dialect's tag, written once the tag is known to act.
class PendingText {
 public:
  PendingText(TextOutput& text, std::string_view run, bool stops)
      : text_(text), run_(run), stops_(stops) {}
  void operator()() const { text_.Text(run_, stops_); }

 private:
  TextOutput& text_;
  std::string_view run_;
  bool stops_;
};

bool ConsumeTo(ConversionState& state, std::size_t end) {
  state.ScanPosition = end + 1;
  return true;
}

// A tag whose body up to its closer is an address.
bool BodyAddressText(ConversionState& state, TextOutput& text, std::size_t row,
                     std::size_t tagStart, const ForumTag& tag, const PendingText& flush) {
  const DialectRow& rule = state.Reading.Reading().Rows()[row];
  const std::size_t bodyAt = tagStart + tag.Width;
  const std::optional<DialectCloser> closer = FindDialectCloser(state, row, bodyAt);
  if (!closer) return false;
  const std::string_view body = state.CurrentLine.substr(bodyAt, closer->At - bodyAt);
  if (body.find('[') != std::string_view::npos) return false;
  std::string& address = state.DialectMarkup;
  address.clear();
  bool fits = false;
  switch (rule.Behaviour) {
    case TagBehaviour::Mail:
      fits = DialectAddressFits(body, true);
      break;
    case TagBehaviour::Media:
      // A video's identity on the site the row names, or an address.
      fits = rule.Opening.empty() ? DialectAddressFits(body, false) : IsVideoId(body);
      address = rule.Opening;
      break;
    default:
      fits = DialectAddressFits(body, false);
      break;
  }
  if (!fits || (rule.Behaviour != TagBehaviour::Picture && text.InLink())) return false;
  address += body;
  flush();
  if (rule.Behaviour == TagBehaviour::Picture) {
    text.Picture(address);
  } else {
    text.Link(address);
  }
  return ConsumeTo(state, closer->At + closer->Width);
}

// A tag of a tags file: read and checked as the page reads it; its tokens
// shown as text are the text, and a flowing body that makes a block begins
// and ends its own lines.
bool CustomTagText(ConversionState& state, TextOutput& text, std::size_t row,
                   const ForumTagHead& head, const PendingText& flush) {
  CustomTagRead read;
  if (!ReadCustomTag(state, row, head, read)) return false;
  const CustomTag* definition = read.Definition;
  const std::vector<std::string_view>& values = read.Values;
  RenderedTag rendered;
  if (!RenderCustomTag(*definition, values, rendered)) return false;
  flush();
  const bool block = definition->WritesBlock || definition->BodyIn == BodyContext::Flow;
  if (definition->Body == BodyKind::Flows && block) text.OpenRowBlock(Element::DialectBlock, row);
  for (const CustomPiece& piece : definition->Opening) {
    if (piece.Kind == CustomPieceKind::Text) text.Text(values[piece.Token]);
  }
  return ConsumeTo(state, read.End);
}

bool OpeningTagText(ConversionState& state, TextOutput& text, std::size_t row, std::size_t tagStart,
                    const ForumTag& tag, const PendingText& flush) {
  const DialectRow& rule = state.Reading.Reading().Rows()[row];
  const bool plain = !tag.HasArgument && tag.AttributeCount == 0;
  const std::size_t end = tagStart + tag.Width;
  switch (rule.Behaviour) {
    case TagBehaviour::Classic:
    case TagBehaviour::Custom:
      return false;
    case TagBehaviour::Phrase:
      if (!plain) return false;
      break;
    case TagBehaviour::Styled: {
      if (!tag.HasArgument || tag.AttributeCount != 0) return false;
      const bool fits = rule.Opening == "font-size"
                            ? ForumFontSize(tag.Argument).has_value()
                            : StyleValueIsValid(rule.Opening == "color" ? ArgumentCheck::Color
                                                                        : ArgumentCheck::FontName,
                                                tag.Argument);
      if (!fits) return false;
      break;
    }
    case TagBehaviour::Link:
    case TagBehaviour::Mail:
      if (tag.AttributeCount != 0) return false;
      if (!tag.HasArgument) return BodyAddressText(state, text, row, tagStart, tag, flush);
      if (!DialectAddressFits(tag.Argument, rule.Behaviour == TagBehaviour::Mail) ||
          text.InLink()) {
        return false;
      }
      flush();
      text.OpenLink(tag.Argument);
      return ConsumeTo(state, end);
    case TagBehaviour::Picture:
      if (!plain) return false;
      return BodyAddressText(state, text, row, tagStart, tag, flush);
    case TagBehaviour::Media:
      if (tag.AttributeCount != 0 || (tag.HasArgument && !IsVideoId(tag.Argument))) return false;
      return BodyAddressText(state, text, row, tagStart, tag, flush);
    case TagBehaviour::Block:
      if (!plain) return false;
      flush();
      text.OpenRowBlock(
          rule.Opening.starts_with("<h") ? Element::DialectHeading : Element::DialectBlock, row);
      return ConsumeTo(state, end);
    case TagBehaviour::Quote:
      flush();
      text.OpenQuote(ReadQuoteSource(tag).Author, row);
      return ConsumeTo(state, end);
    case TagBehaviour::Spoiler:
      if (tag.AttributeCount != 0) return false;
      flush();
      text.OpenHiddenBlock(kSpoilerNotice, row);
      return ConsumeTo(state, end);
    case TagBehaviour::Code:
      if (tag.AttributeCount != 0 || (tag.HasArgument && !IsLanguage(tag.Argument))) return false;
      flush();
      text.OpenRowBlock(Element::Code, row);
      return ConsumeTo(state, end);
    case TagBehaviour::List: {
      const std::optional<std::string_view> opening =
          tag.AttributeCount == 0 ? ForumListOpening(tag.HasArgument, tag.Argument) : std::nullopt;
      if (!opening) return false;
      flush();
      text.OpenRowBlock(IsNumberedListOpening(*opening) ? Element::Numbered : Element::Bulleted,
                        row);
      return ConsumeTo(state, end);
    }
    case TagBehaviour::Item:
      if (!plain || !text.InList()) return false;
      flush();
      text.Open(Element::Item);
      return ConsumeTo(state, end);
    case TagBehaviour::Rule:
      if (!plain) return false;
      flush();
      text.Rule();
      return ConsumeTo(state, end);
  }
  // An inline element: only its words show.
  flush();
  return ConsumeTo(state, end);
}

// A closer: of a link, its address follows its text; of an item, the item's
// line ends; of a block, the block closes. A closer with nothing of its
// kind open is dropped, as the text drops stray closers.
bool ClosingTagText(ConversionState& state, TextOutput& text, std::size_t row, std::size_t tagStart,
                    const ForumTag& tag, const PendingText& flush) {
  flush();
  switch (state.Reading.Reading().Rows()[row].Behaviour) {
    case TagBehaviour::Link:
    case TagBehaviour::Mail:
      text.Close(SetOf(Element::Link));
      break;
    case TagBehaviour::Item:
      text.Close(SetOf(Element::Item));
      break;
    case TagBehaviour::Block:
    case TagBehaviour::Quote:
    case TagBehaviour::Spoiler:
    case TagBehaviour::Code:
    case TagBehaviour::List:
    case TagBehaviour::Custom:
      text.CloseRowBlock(row);
      break;
    default:
      break;
  }
  return ConsumeTo(state, tagStart + tag.Width);
}

// The tag of the conversion's dialect at `tagStart` (the scan position is
// just after its "["): consumed, or false when its bytes stay text.
bool DialectTagText(ConversionState& state, TextOutput& text, std::size_t tagStart,
                    const PendingText& flush) {
  const std::string_view line = state.CurrentLine;
  const std::optional<ForumTagHead> head = ReadForumTagHead(line, tagStart);
  if (!head) return false;
  const DialectInUse& reading = state.Reading;
  const std::size_t row = reading.Reading().RowOf(head->Name, head->NameKey);
  ForumTag& tag = state.DialectTag;
  const std::size_t innermost = text.InnermostRow();
  if (text.InCode() && innermost != TextOutput::kNoRow) {
    // Inside a dialect's code block only its own closer is a tag.
    if (!head->Closing || row != innermost || !ReadForumTag(line, *head, tag)) return false;
    flush();
    text.CloseRowBlock(row);
    return ConsumeTo(state, tagStart + tag.Width);
  }
  if (row == Dialect::kNoRow || !reading.Allows(row)) return false;
  switch (reading.Reading().Rows()[row].Behaviour) {
    case TagBehaviour::Classic: {
      const TagTable& table = TagsOf(state);
      const std::size_t classicRow = MatchTagRow(table, line, tagStart);
      if (classicRow == kNoTagRow) return false;
      flush();
      ApplyClassicText(state, text, table, StepsOf(text, table), classicRow, tagStart);
      return true;
    }
    case TagBehaviour::Custom:
      if (!head->Closing) return CustomTagText(state, text, row, *head, flush);
      break;
    default:
      break;
  }
  if (!ReadForumTag(line, *head, tag)) return false;
  return tag.Closing ? ClosingTagText(state, text, row, tagStart, tag, flush)
                     : OpeningTagText(state, text, row, tagStart, tag, flush);
}

}  // namespace

namespace {

// The scan of one line, for each mode and for the classic table or another
// dialect: the questions that stay the same for the whole conversion are
// asked once, outside the loop.
template <bool kSafe, bool kClassic>
ZEM_TEXT_INLINE void ScanTextLine(ConversionState& state, TextOutput& text) {
  const std::string_view line = state.CurrentLine;
  const TagTable& table = TagsOf(state);
  // Worked out at the line's first tag: most lines of prose have none.
  const TextOutput::RowSteps* steps = nullptr;
  std::size_t copied = 0;  // the first byte not yet handed to the text
  bool runHasStops = false;
  state.ScanPosition = 1;
  while (state.ScanPosition <= line.size()) {
    // One search finds the tags and the bytes that the text must look at
    // (which only mark the run they are in).
    const std::size_t at =
        FindStop < kSafe ? kSafeScanStops : kUnsafeScanStops > (line, state.ScanPosition - 1);
    if (at == line.size()) break;
    state.ScanPosition = at + 1;
    if (line[at] != kTagStart) {
      runHasStops = true;
      ++state.ScanPosition;
      continue;
    }
    // With emoticons, ":-[" is one, and its "[" starts no tag (no other
    // emoticon ends with ":" or covers the bytes before it, so the ":" is
    // always where the scan tries the emoticons).
    const bool emoticonEnd = state.EmoticonsWanted && !text.InCode() && at >= copied + 2 &&
                             line[at - 2] == ':' && line[at - 1] == '-';
    const std::string_view before(line.data() + copied, at - copied);
    if constexpr (kClassic) {
      const std::size_t row = emoticonEnd ? kNoTagRow : MatchTagRow(table, line, at);
      if (row == kNoTagRow) {
        ++state.ScanPosition;
        continue;
      }
      text.WriteRun(before, runHasStops, line.size() - copied);
      if (steps == nullptr) steps = &StepsOf(text, table);
      ApplyClassicText(state, text, table, *steps, row, at);
    } else if (emoticonEnd || !DialectTagText(state, text, at, {text, before, runHasStops})) {
      ++state.ScanPosition;
      continue;
    }
    runHasStops = false;
    copied = state.ScanPosition - 1;
  }
  if (copied < line.size()) {
    text.WriteRun(std::string_view(line.data() + copied, line.size() - copied), runHasStops,
                  line.size() - copied);
  }
}

// The whole step of a line, one for each kind of scan: the choice among
// them is the only work of the step that all share.
template <bool kSafe, bool kClassic>
void ConvertTextLineWith(ConversionState& state) {
  TextOutput& text = *state.Text;
  if constexpr (kSafe) UseCleanLine(state);
  text.StartLine(state.CurrentLine.empty(), state.LineCount == 0);
  ScanTextLine<kSafe, kClassic>(state, text);
  text.EndLine();
  state.ScanPosition = state.CurrentLine.size() + 1;
  ++state.LineCount;
}

}  // namespace

void ConvertTextLine(ConversionState& state) {
  TextOutput& text = *state.Text;
  // The mode and the dialect stay the same for the whole conversion: chosen
  // at its first line.
  if (text.LineStep == nullptr) [[unlikely]] {
    const bool safe = text.Safe();
    if (state.Reading.IsClassic()) {
      text.LineStep = safe ? &ConvertTextLineWith<true, true> : &ConvertTextLineWith<false, true>;
    } else {
      text.LineStep = safe ? &ConvertTextLineWith<true, false> : &ConvertTextLineWith<false, false>;
    }
  }
  text.LineStep(state);
}

}  // namespace zem::converter
