#include "converter/safe_markup.h"

#include <cstring>

#if defined(__SSE2__) && !defined(ZEM_NO_SIMD) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "converter/ascii.h"
#include "converter/collecting_handlers.h"
#include "converter/conversion_state.h"
#include "converter/rule_start_search.h"
#include "converter/tag_rule_chain.h"

namespace zem::converter {

namespace {

// ---- Each element's markup, from the rows ----

// The safe mode's own openings of a table and a code block: with the body
// that holds the rows written out (the parser would insert one that the
// markup does not show).
constexpr std::string_view kSafeTableOpening = "<table><tbody>\r\n";
constexpr std::string_view kSafeCodeOpening =
    "<br /><b>Code:</b><br /><table style=\"color: cyan;  border-style:  solid;  "
    "border-width:  1px;  border-color:  #808080;\"><tbody><tr><td scrollbars=\"true\">\r\n"
    "<div style=\"overflow:auto; width:600px; height: 100px;\"><pre>";
static_assert(kSafeCodeOpening.substr(kSafeCodeOpening.size() - kCodeScrollOpening.size()) ==
              kCodeScrollOpening);

// The elements whose markup the safe mode writes otherwise than the rows
// do, or that no row opens or closes: the line frame's paragraph and comment
// span, an item (the written markup writes nothing at its end), and the
// table and code block with their bodies. An empty opening is the row's.
struct OwnMarkup {
  Element Kind = Element::Paragraph;
  std::string_view Opening;
  TagText Closing{};
  TagText ClosingSecond{};
};
// clang-format off
constexpr OwnMarkup kOwnMarkup[] = {
    {Element::Paragraph, "<p>",                      Line("</p>")},
    {Element::Comment,   "<span class=\"comment\">", Inline("</span>")},
    {Element::Item,      {},                         Line("</li>")},
    {Element::Table,     kSafeTableOpening,          Line("</tbody></table>")},
    {Element::Code,      kSafeCodeOpening,           Line("</pre></div>"),
                                                     Line("</td></tr></tbody></table><br />")},
};
// clang-format on

// A text kept in an array of at least the padded size (most are shorter):
// one move of that size.
template <typename Joined>
[[gnu::always_inline]] inline void WritePadded(ConversionState& state, const Joined& joined) {
  static_assert(sizeof joined.Bytes >= PageWriter::kPaddedSize);
  if (joined.Size <= PageWriter::kPaddedSize) {
    state.Page.AppendPadded(joined.Bytes, joined.Size);
  } else {
    Write(state, joined.View());
  }
}

constexpr const OwnMarkup* OwnMarkupOf(Element element) {
  for (const OwnMarkup& own : kOwnMarkup) {
    if (own.Kind == element) return &own;
  }
  return nullptr;
}

// Texts with their line ends, joined: one append.
struct JoinedMarkup {
  char Bytes[64]{};
  std::size_t Size = 0;
  constexpr void Add(const TagText& text) {
    if (Size + text.Text.size() + 2 > sizeof Bytes) throw "a closing text is too long";
    for (const char byte : text.Text) Bytes[Size++] = byte;
    if (text.LineEnd) {
      Bytes[Size++] = '\r';
      Bytes[Size++] = '\n';
    }
  }
  constexpr std::string_view View() const { return {Bytes, Size}; }
};

// What the safe mode writes for each element, derived from the rows: its
// closing (the markup of the first row that closes it, so that an element
// the converter closes gets the very markup of its closing tag; of a closer
// of several elements with a text for each, as the list's, the text of the
// element's place in its set), and for the paragraph and inline elements
// the opening that reopens one suspended by a block (links and checked
// fonts reopen through their handler, with their argument).
struct ElementMarkupTable {
  JoinedMarkup Closing[kElementKinds];
  std::string_view Reopening[kElementKinds];
};

constexpr ElementMarkupTable BuildElementMarkup(const TagTable& table) {
  ElementMarkupTable markup{};
  bool closed[kElementKinds]{};
  for (const OwnMarkup& own : kOwnMarkup) {
    const auto element = static_cast<std::size_t>(own.Kind);
    markup.Closing[element].Add(own.Closing);
    markup.Closing[element].Add(own.ClosingSecond);
    closed[element] = true;
  }
  for (const TagRule& rule : table.Rows) {
    if (rule.Role() != TagRole::Closes) continue;
    const bool textEach = std::popcount(rule.Structure.Elements) == 2 &&
                          (!rule.Second.Text.empty() || rule.Second.LineEnd);
    std::size_t place = 0;
    for (ElementSet set = rule.Structure.Elements; set != 0; set &= set - 1, ++place) {
      const auto element = static_cast<std::size_t>(std::countr_zero(set));
      if (closed[element]) continue;
      closed[element] = true;
      if (textEach) {
        markup.Closing[element].Add(place == 0 ? rule.First : rule.Second);
      } else {
        markup.Closing[element].Add(rule.First);
        markup.Closing[element].Add(rule.Second);
      }
    }
  }
  for (std::size_t element = 0; element < kElementKinds; ++element) {
    const bool own = (SetOf(static_cast<Element>(element)) & kCarryingTheirMarkup) != 0;
    if (!closed[element] && !own) throw "an element that nothing closes";
  }

  for (const Element font : {Element::Font, Element::SizedFont}) {
    markup.Reopening[static_cast<std::size_t>(font)] = kUncheckedFontOpening;
  }
  for (const OwnMarkup& own : kOwnMarkup) {
    markup.Reopening[static_cast<std::size_t>(own.Kind)] = own.Opening;
  }
  for (const TagRule& rule : table.Rows) {
    if (rule.Role() != TagRole::Opens) continue;
    const auto element = static_cast<std::size_t>(rule.Opened());
    if ((SetOf(rule.Opened()) & kPhrasingContainers) == 0 || !markup.Reopening[element].empty()) {
      continue;
    }
    if (rule.Effect != TagEffect::None || rule.First.LineEnd || !rule.Second.Text.empty()) {
      throw "an inline element opens with more than one text";
    }
    markup.Reopening[element] = rule.First.Text;
  }
  return markup;
}

// The opening a row writes in the safe mode: the safe mode's own, or the
// row's texts.
constexpr int LevelsOpenedByRow(const TagRule& rule) {
  const OwnMarkup* own = OwnMarkupOf(rule.Opened());
  if (own != nullptr && !own->Opening.empty()) return LevelsLeftOpenBy(own->Opening);
  return LevelsLeftOpenBy(rule.First.Text) + LevelsLeftOpenBy(rule.Second.Text);
}

// Each element's count of levels is what its opening markup leaves open,
// whichever writes it (a tag's row, the safe mode's own table and code
// block, a reopening), and its closing markup closes as many; an opening
// row opens exactly one element.
constexpr bool LevelsFollowTheMarkup(const TagTable& table, const ElementMarkupTable& markup) {
  for (std::size_t element = 0; element < kElementKinds; ++element) {
    // A dialect's element is checked where its markup is made.
    if ((SetOf(static_cast<Element>(element)) & kCarryingTheirMarkup) != 0) continue;
    const int levels = kElementRows[element].Levels;
    const std::string_view closing = markup.Closing[element].View();
    if (LevelsLeftOpenBy(closing) != -levels) return false;
    const std::string_view reopening = markup.Reopening[element];
    if (!reopening.empty() && LevelsLeftOpenBy(reopening) != levels) return false;
  }
  for (const TagRule& rule : table.Rows) {
    if (rule.Role() != TagRole::Opens) continue;
    if (std::popcount(rule.Structure.Elements) != 1) return false;
    if (LevelsOpenedByRow(rule) != static_cast<int>(LevelsOf(rule.Opened()))) return false;
  }
  return true;
}

// Every paragraph and inline element but a link can be reopened with fixed
// markup (a link only ever through its handler).
constexpr bool EveryInlineElementReopens(const ElementMarkupTable& markup) {
  for (std::size_t element = 0; element < kElementKinds; ++element) {
    const bool inlineOrParagraph =
        (SetOf(static_cast<Element>(element)) & kPhrasingContainers & ~kCarryingTheirMarkup) != 0;
    if (inlineOrParagraph && element != static_cast<std::size_t>(Element::Link) &&
        markup.Reopening[element].empty()) {
      return false;
    }
  }
  return true;
}

// Built and checked at compile time (the checks inside the building: a
// failed one stops the compilation).
constexpr ElementMarkupTable CheckedElementMarkup(const TagTable& table) {
  const ElementMarkupTable markup = BuildElementMarkup(table);
  if (!LevelsFollowTheMarkup(table, markup)) throw "an element's markup and its levels differ";
  if (!EveryInlineElementReopens(markup)) throw "an inline element cannot be reopened";
  return markup;
}
constexpr ElementMarkupTable kElementMarkup = CheckedElementMarkup(kChainTable);

AlignState AlignmentOpenedBy(TagEffect effect) {
  switch (effect) {
    case TagEffect::OpenLeft:
      return AlignState::Left;
    case TagEffect::OpenRight:
      return AlignState::Right;
    default:
      return AlignState::Center;
  }
}

// Closes the innermost element, with what closing it means for the state
// that the written markup depends on; a suspended element has no markup on
// the page to close.
std::string_view ClosingMarkupOf(const OpenElements& elements, const OpenElements::Entry& entry) {
  if (entry.Handler == OpenElements::kOwnMarkup) return elements.ClosingOf(entry);
  return kElementMarkup.Closing[static_cast<std::size_t>(entry.Kind)].View();
}

// The elements whose closing changes more of the state than the open
// elements; most closings (a paragraph, an inline element) change none.
constexpr ElementSet kClosingChangesState = SetOf(Element::Align) | kLists | SetOf(Element::Code) |
                                            SetOf(Element::Quote) | SetOf(Element::Comment) |
                                            SetOf(Element::DialectCode);

// What closing an element of one of those kinds changes. Out of line, so
// that the usual closing saves no registers for it.
[[gnu::noinline]] void NoteClosing(ConversionState& state, Element kind) {
  switch (kind) {
    case Element::Align:
      state.AlignState = AlignState::None;
      break;
    case Element::Bulleted:
    case Element::Numbered:
      state.ListKind = ListKind::None;
      break;
    case Element::Comment:
      state.CommentSpanOpen = false;
      break;
    default:  // a code block, a quote, a dialect's code block
      state.BlockKindStack.Pop();
      break;
  }
}

// A dialect's element, which writes its own closing: out of line as well.
[[gnu::noinline]] void CloseOwnTop(ConversionState& state) {
  const Element kind = state.Elements.Innermost();
  if (state.Elements.Top().Written) Write(state, state.Elements.ClosingOf(state.Elements.Top()));
  state.Elements.Pop();
  if ((SetOf(kind) & kClosingChangesState) != 0) NoteClosing(state, kind);
}

// The state changes first and the page last: the page's bytes are written
// through a pointer that could alias the state, which is then read no more.
void CloseTop(ConversionState& state) {
  const OpenElements::Entry& top = state.Elements.Top();
  if (top.Handler == OpenElements::kOwnMarkup) [[unlikely]]
    return CloseOwnTop(state);
  const Element kind = top.Kind;
  const bool written = top.Written;
  state.Elements.Pop();
  if ((SetOf(kind) & kClosingChangesState) != 0) [[unlikely]]
    NoteClosing(state, kind);
  if (written) WritePadded(state, kElementMarkup.Closing[static_cast<std::size_t>(kind)]);
}

// Lists, tables and rows take only their own parts: anything else closes
// them first.
void LeaveStructures(ConversionState& state) {
  while (state.Elements.InnermostIsIn(kStructures)) {
    if (state.Repairs != nullptr) [[unlikely]]
      ReportClosing(state, RepairKind::ClosedForContent, state.Elements.Count() - 1);
    CloseTop(state);
  }
}

// Writes a suspended element's opening again.
void Reopen(ConversionState& state, std::size_t index) {
  const OpenElements::Entry& entry = state.Elements.At(index);
  if (entry.Handler == OpenElements::kOwnMarkup) {
    Write(state, state.Elements.OpeningOf(entry));
  } else if (entry.Handler != OpenElements::kNoHandler) {
    WriteCollectedOpening<SafeMarkup>(state, entry.Handler, state.Elements.ArgumentOf(entry));
  } else {
    Write(state, kElementMarkup.Reopening[static_cast<std::size_t>(entry.Kind)]);
  }
  state.Elements.SetWritten(index, true);
}

// A tag that the safe mode does not apply (a repair of the kind), written as
// text where text may stand.
[[gnu::always_inline]] inline void WriteTagAsText(ConversionState& state, std::string_view tag,
                                                  RepairKind kind) {
  if (state.Repairs != nullptr) [[unlikely]]
    ReportTag(state, kind, tag);
  if (state.Elements.NeedsPlacing()) PlacePhrasing(state);
  WriteEscapedText(state, tag);
}

// ---- Character classes of the checks ----

constexpr bool IsHexDigit(char byte) {
  return IsDigit(byte) || (LowerAscii(byte) >= 'a' && LowerAscii(byte) <= 'f');
}
}  // namespace

// ---- Text and attributes ----

std::size_t CharacterReferenceAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size() || text[offset] != kReferenceStart) return 0;
  std::size_t at = offset + 1;
  if (at < text.size() && text[at] == '#') {
    ++at;
    const bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
    if (hex) ++at;
    const std::size_t digits = at;
    while (at < text.size() && (hex ? IsHexDigit(text[at]) : IsDigit(text[at]))) ++at;
    if (at == digits) return 0;
  } else {
    const std::size_t name = at;
    while (at < text.size() && (IsLetter(text[at]) || IsDigit(text[at]))) ++at;
    if (at == name) return 0;
  }
  return at < text.size() && text[at] == ';' ? at + 1 - offset : 0;
}

namespace {

// Writes text[from, to), each byte of the four as its reference except an
// "&" that `keep` says stays; `at` is the first of them (before `to`). Out
// of line: most texts and attributes hold none, and go out in one piece.
template <typename KeepAmpersand>
[[gnu::noinline]] void WriteEscaped(ConversionState& state, std::string_view text, std::size_t from,
                                    std::size_t at, std::size_t to, KeepAmpersand keep) {
  std::size_t run = from;
  for (; at < to; at = FindMemberOf<kTextEscapeBytes>(text, at + 1, to)) {
    const char byte = text[at];
    if (byte == kReferenceStart && keep(at)) continue;
    Write(state, text.substr(run, at - run));
    Write(state, ReferenceFor(byte));
    run = at + 1;
  }
  Write(state, text.substr(run, to - run));
}

}  // namespace

void WriteEscapedText(ConversionState& state, std::string_view text, std::size_t from,
                      std::size_t to) {
  const std::size_t at = FindMemberOf<kTextEscapeBytes>(text, from, to);
  if (at == to) return Write(state, std::string_view(text.data() + from, to - from));
  WriteEscaped(state, text, from, at, to,
               [text](std::size_t at) { return CharacterReferenceAt(text, at) > 0; });
}

namespace {

// Whether a value of 16 bytes or more holds none of the bytes to escape:
// its blocks tested together (the last one ending at its end), one answer
// at the end. Most values hold none; where one does, the search finds it.
inline bool LongValueIsPlain([[maybe_unused]] std::string_view value) {
#if ZEM_SIMD_SEARCH
  using rule_start_search::MembersIn;
  const auto blockAt = [&](std::size_t at) {
    return MembersIn<kTextEscapeBytes>(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(value.data() + at)));
  };
  __m128i any = blockAt(value.size() - 16);
  for (std::size_t at = 0; at + 16 < value.size(); at += 16) any = _mm_or_si128(any, blockAt(at));
  return _mm_movemask_epi8(any) == 0;
#else
  return false;
#endif
}

}  // namespace

bool WriteEscapedAttribute(ConversionState& state, std::string_view value) {
  if (value.size() >= 16 && LongValueIsPlain(value)) {
    Write(state, value);
    return true;
  }
  const std::size_t at = FindMemberOf<kTextEscapeBytes>(value, 0, value.size());
  if (at == value.size()) {
    Write(state, value);
    return true;
  }
  WriteEscaped(state, value, 0, at, value.size(), [](std::size_t) { return false; });
  return false;
}

// ---- Checked arguments ----

namespace {

// What each byte is to the reading of a scheme: the bytes a scheme is made
// of after its first letter, the ":" that ends it, the tab and line breaks
// the reading passes over, and every other byte (no scheme: relative).
enum class SchemeByte : std::uint8_t { Other, Part, End, Skipped };
constexpr auto kSchemeBytes = [] {
  std::array<SchemeByte, 256> kinds{};
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<char>(value);
    if (IsLetter(byte) || IsDigit(byte) || byte == '+' || byte == '-' || byte == '.') {
      kinds[static_cast<std::size_t>(value)] = SchemeByte::Part;
    }
  }
  kinds[':'] = SchemeByte::End;
  kinds['\t'] = kinds['\n'] = kinds['\r'] = SchemeByte::Skipped;
  return kinds;
}();

// A scheme of at most eight bytes as one word, the first byte lowest.
constexpr std::uint64_t SchemeWord(std::string_view scheme) {
  std::uint64_t word = 0;
  for (std::size_t at = 0; at < scheme.size(); ++at) {
    word |= std::uint64_t{static_cast<unsigned char>(scheme[at])} << (8 * at);
  }
  return word;
}
static_assert(SchemeWord("mailto") != SchemeWord("mailt") && SchemeWord("a") == 'a');

// The length of "http:" or "https:" in any case at the start of an address
// of more than five bytes, or 0. Setting the bit 0x20 lower-cases a letter
// and makes no other byte one of "http".
inline std::size_t HttpSchemeLength(std::string_view address) {
  std::uint32_t head = 0;
  std::memcpy(&head, address.data(), sizeof head);
  if ((head | 0x20202020U) != static_cast<std::uint32_t>(SchemeWord("http"))) return 0;
  if (address[4] == ':') return 5;
  return LowerAscii(address[4]) == 's' && address[5] == ':' ? 6 : 0;
}

// Where the run of scheme bytes after an address's first byte (a letter)
// is still to be read on from: with SSE2, the first 16 are looked at in
// one test when the address is longer than that (a relative address often
// runs a host name long before its first other byte).
inline std::size_t SchemeRunFrom([[maybe_unused]] std::string_view address) {
#if ZEM_SIMD_SEARCH
  if (address.size() > 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(address.data() + 1));
    // Letters and digits by one signed comparison each of the bytes moved
    // to the bottom of the signed range; "+", "-" and "." one by one.
    const __m128i letters =
        _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)),
                                    _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                       _mm_set1_epi8(static_cast<char>(-128 + 26)));
    const __m128i digits =
        _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                       _mm_set1_epi8(static_cast<char>(-128 + 10)));
    const __m128i signs = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')),
                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')));
    const auto parts = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letters, digits), signs)));
    if (parts != 0xffff) return 1 + static_cast<std::size_t>(std::countr_zero(~parts));
    return 17;
  }
#endif
  return 1;
}

}  // namespace

bool AddressIsAllowed(std::string_view address, bool mail, std::optional<bool>* leaves) {
  // C0 controls and blanks at both ends do not count.
  while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) {
    address.remove_prefix(1);
  }
  while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20) {
    address.remove_suffix(1);
  }
  // Tabs and line breaks inside do not count either: the bytes that do, in
  // turn, as far as the scheme and the first two bytes need. (The ends
  // trimmed, the first byte is none of them.)
  const auto isSlash = [](char byte) { return byte == '/' || byte == '\\'; };
  const auto tell = [leaves](bool leavesTheSite) {
    if (leaves != nullptr) *leaves = leavesTheSite;
  };
  if (address.empty()) {
    tell(false);
    return true;
  }
  const char first = address.front();
  if (address.size() > 5 && HttpSchemeLength(address) != 0) {
    // The usual scheme, http or https, in any case: it leaves the site.
    tell(true);
    return !mail;
  }
  if (IsLetter(first)) {
    // Most addresses have no scheme, or one with no tab or line break in
    // it: the run of scheme bytes says which, before any is read into a
    // word (a run that ends the address or ends at another byte is a
    // relative address).
    std::size_t run = SchemeRunFrom(address);
    while (run < address.size() &&
           kSchemeBytes[static_cast<unsigned char>(address[run])] == SchemeByte::Part) {
      ++run;
    }
    if (run == address.size() ||
        kSchemeBytes[static_cast<unsigned char>(address[run])] == SchemeByte::Other) {
      tell(false);
      return true;
    }
    if (kSchemeBytes[static_cast<unsigned char>(address[run])] == SchemeByte::End) {
      // The run is the scheme: one comparison for its length.
      const std::string_view scheme(address.data(), run);
      tell(!EqualsIgnoringCase(scheme, "mailto"));
      if (mail) return EqualsIgnoringCase(scheme, "mailto");
      switch (run) {
        case 3:
          return EqualsIgnoringCase(scheme, "ftp");
        case 4:
          return EqualsIgnoringCase(scheme, "http");
        case 5:
          return EqualsIgnoringCase(scheme, "https");
        case 6:
          return EqualsIgnoringCase(scheme, "mailto");
        default:
          return false;
      }
    }
    // A tab or line break inside the scheme: its other bytes lower-cased
    // into one word, the first in its lowest byte; a scheme longer than a
    // word is longer than any allowed one, and not allowed, whatever it is.
    std::uint64_t scheme = static_cast<unsigned char>(LowerAscii(first));
    std::size_t length = 1;
    for (std::size_t at = 1; at < address.size(); ++at) {
      const char byte = address[at];
      const SchemeByte kind = kSchemeBytes[static_cast<unsigned char>(byte)];
      if (kind == SchemeByte::Part) {
        if (length < 8) {
          scheme |= std::uint64_t{static_cast<unsigned char>(LowerAscii(byte))} << (8 * length);
        }
        ++length;
      } else if (kind == SchemeByte::End) {
        if (length > 8) return false;
        if (mail) return scheme == SchemeWord("mailto");
        return scheme == SchemeWord("http") || scheme == SchemeWord("https") ||
               scheme == SchemeWord("mailto") || scheme == SchemeWord("ftp");
      } else if (kind == SchemeByte::Other) {
        return true;  // no scheme: relative
      }
    }
    return true;
  }
  // Relative; two slashes first name another host.
  if (mail || !isSlash(first)) return true;
  for (std::size_t at = 1; at < address.size(); ++at) {
    if (kSchemeBytes[static_cast<unsigned char>(address[at])] != SchemeByte::Skipped) {
      return !isSlash(address[at]);
    }
  }
  return true;
}

namespace {

struct SizeBound {
  std::string_view Unit;
  std::uint32_t Most = 0;
  std::uint32_t MostNested = 0;
};
constexpr SizeBound kSizeBounds[] = {
    {"px", 72, 72}, {"pt", 54, 54}, {"em", 8, 1}, {"rem", 8, 8}, {"%", 400, 100}, {"", 72, 72},
};
constexpr std::size_t kNoUnit = std::size(kSizeBounds);

// The index in kSizeBounds of a unit, in any case, or kNoUnit: by its
// length first, so that a size is compared with one unit or three.
constexpr std::size_t UnitIndexOf(std::string_view unit) {
  switch (unit.size()) {
    case 0:
      return 5;
    case 1:
      return unit[0] == '%' ? 4 : kNoUnit;
    case 2:
      for (std::size_t index = 0; index < 3; ++index) {
        if (EqualsIgnoringCase(unit, kSizeBounds[index].Unit)) return index;
      }
      return kNoUnit;
    case 3:
      return EqualsIgnoringCase(unit, kSizeBounds[3].Unit) ? 3 : kNoUnit;
    default:
      return kNoUnit;
  }
}
static_assert([] {
  for (std::size_t index = 0; index < kNoUnit; ++index) {
    if (UnitIndexOf(kSizeBounds[index].Unit) != index) return false;
  }
  return UnitIndexOf("PX") == 0 && UnitIndexOf("x") == kNoUnit && UnitIndexOf("pxx") == kNoUnit;
}());

// A size read once for both its check and its bound: digits with an
// optional fraction (a fraction of digits other than 0 counts when the
// whole part is at the bound) and a unit.
struct SizeReading {
  bool Valid = false;
  std::uint64_t Whole = 0;
  bool Fraction = false;
  std::size_t Unit = kNoUnit;
};

SizeReading ReadSize(std::string_view size) {
  SizeReading reading;
  std::size_t at = 0;
  for (; at < size.size() && IsDigit(size[at]); ++at) {
    reading.Whole = reading.Whole * 10 + static_cast<unsigned>(size[at] - '0');
    if (reading.Whole > 1000000) reading.Whole = 1000000;  // far past every bound
  }
  bool digits = at > 0;
  if (at < size.size() && size[at] == '.') {
    const std::size_t fraction = ++at;
    for (; at < size.size() && IsDigit(size[at]); ++at) reading.Fraction |= size[at] != '0';
    digits = digits && at > fraction;
  }
  reading.Unit = UnitIndexOf(size.substr(at));
  reading.Valid = digits && reading.Unit != kNoUnit;
  return reading;
}

// The size as written, or its bound when it passes it.
std::string_view BoundedSize(const SizeReading& reading, std::string_view size, bool nested,
                             SizeText& buffer) {
  if (reading.Unit == kNoUnit) return size;
  const SizeBound& bound = kSizeBounds[reading.Unit];
  const std::uint32_t most = nested ? bound.MostNested : bound.Most;
  if (reading.Whole < most || (reading.Whole == most && !reading.Fraction)) return size;
  buffer.Size = 0;
  char digits[8];
  std::size_t count = 0;
  for (std::uint32_t value = most; value > 0 || count == 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  while (count > 0) buffer.Bytes[buffer.Size++] = digits[--count];
  for (const char byte : bound.Unit) buffer.Bytes[buffer.Size++] = byte;
  return {buffer.Bytes, buffer.Size};
}

}  // namespace

bool StyleValueIsValid(ArgumentCheck check, std::string_view value) {
  switch (check) {
    case ArgumentCheck::Size:
      return ReadSize(value).Valid;
    case ArgumentCheck::Color: {
      if (value.empty()) return false;
      if (value.front() == '#') {
        const std::string_view digits = value.substr(1);
        for (const char byte : digits) {
          if (!IsHexDigit(byte)) return false;
        }
        return digits.size() == 3 || digits.size() == 4 || digits.size() == 6 || digits.size() == 8;
      }
      for (const char byte : value) {
        if (!IsLetter(byte)) return false;
      }
      return true;
    }
    case ArgumentCheck::FontName: {
      if (value.empty()) return false;
      for (const char byte : value) {
        if (!IsLetter(byte) && !IsDigit(byte) && byte != ' ' && byte != ',' && byte != '-' &&
            byte != '\'') {
          return false;
        }
      }
      return true;
    }
    default:
      return true;
  }
}

std::string_view SizeWithinBounds(std::string_view size, bool nested, SizeText& buffer) {
  return BoundedSize(ReadSize(size), size, nested, buffer);
}

bool CheckedSize(std::string_view size, bool nested, SizeText& buffer, std::string_view& written) {
  const SizeReading reading = ReadSize(size);
  if (!reading.Valid) return false;
  written = BoundedSize(reading, size, nested, buffer);
  return true;
}

// ---- Clean text ----

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes that text carries as they are without a look at what follows:
// printable ASCII, tab, CR and LF.
constexpr auto kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int value = 0x20; value < 0x7f; ++value) plain[static_cast<std::size_t>(value)] = true;
  plain['\t'] = plain['\r'] = plain['\n'] = true;
  return plain;
}();

// The length of the well-formed UTF-8 sequence at `at` (a byte of 0x80 or
// more), or 0 with `bad` set to the length of the maximal ill-formed part
// that one U+FFFD replaces.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, std::size_t& bad) {
  const auto byte = [&](std::size_t index) {
    return index < text.size() ? static_cast<unsigned char>(text[index]) : 0U;
  };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t index = 1; index < length; ++index) {
    const unsigned next = byte(at + index);
    if (next < low || next > high) {
      bad = index;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// The offset of the first byte at or after `from` that is not plain, or the
// text's length.
#if ZEM_SIMD_SEARCH
// The bytes of a block of 16 that may not be plain: adding 1 takes the
// controls to 1..32 and DEL and every byte of 0x80 and more to a negative
// value (0xFF to 0), so one signed comparison finds them all; tab, CR and LF
// are among them and are told apart afterwards.
inline __m128i SuspectIn(const char* bytes) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return _mm_cmplt_epi8(_mm_add_epi8(block, _mm_set1_epi8(1)), _mm_set1_epi8(0x21));
}
#endif

std::size_t FindUnplain(std::string_view text, std::size_t from) {
  const char* bytes = text.data();
  const std::size_t size = text.size();
#if ZEM_SIMD_SEARCH
  // Most lines are plain throughout: 64 bytes a test, then the rest (less
  // than 64) in one test of blocks of 16, the last one ending at the
  // text's end.
  for (; from + 64 <= size; from += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(SuspectIn(bytes + from), SuspectIn(bytes + from + 16)),
                     _mm_or_si128(SuspectIn(bytes + from + 32), SuspectIn(bytes + from + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  if (from + 64 > size && size >= 16) {
    __m128i any = SuspectIn(bytes + size - 16);
    for (std::size_t block = from; block + 16 < size; block += 16) {
      any = _mm_or_si128(any, SuspectIn(bytes + block));
    }
    if (_mm_movemask_epi8(any) == 0) return size;
  }
  if (size >= 16) {
    while (from < size) {
      // The last block overlaps the one before it: its bytes before `from`
      // are left out.
      const std::size_t block = from + 16 <= size ? from : size - 16;
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(SuspectIn(bytes + block)));
      mask &= ~0U << (from - block);
      for (; mask != 0; mask &= mask - 1) {
        const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(mask));
        if (!kPlainBytes[static_cast<unsigned char>(bytes[at])]) return at;
      }
      from = block + 16;
    }
    return size;
  }
#endif
  while (from < size && kPlainBytes[static_cast<unsigned char>(bytes[from])]) ++from;
  return from;
}

// Calls `replace(at, bad)` for each part of the text that cleaning
// replaces by one U+FFFD: `bad` bytes from the offset `at`, in order; the
// search starts at `from`, the first byte that is not plain.
template <typename Replace>
[[gnu::always_inline]] inline void ForEachReplaced(std::string_view text, std::size_t from,
                                                   Replace replace) {
  for (std::size_t at = from; at < text.size(); at = FindUnplain(text, at)) {
    std::size_t bad = 1;
    const std::size_t sequence =
        static_cast<unsigned char>(text[at]) >= 0x80 ? Utf8SequenceAt(text, at, bad) : 0;
    if (sequence > 0) {
      at += sequence;
      continue;
    }
    replace(at, bad);
    at += bad;
  }
}

// CleanText from the first byte that is not plain, `from` (before the
// text's end). Out of line: most lines need only the search.
[[gnu::noinline]] std::string_view CleanFrom(std::string_view text, std::size_t from,
                                             std::string& buffer) {
  bool copying = false;
  std::size_t run = 0;  // the first byte not yet copied
  ForEachReplaced(text, from, [&](std::size_t at, std::size_t bad) {
    if (!copying) {
      buffer.clear();
      copying = true;
    }
    buffer.append(text.substr(run, at - run));
    buffer.append(kReplacement);
    run = at + bad;
  });
  if (!copying) return text;
  buffer.append(text.substr(run));
  return buffer;
}

}  // namespace

std::string_view CleanText(std::string_view text, std::string& buffer) {
  const std::size_t at = FindUnplain(text, 0);
  return at == text.size() ? text : CleanFrom(text, at, buffer);
}

#if ZEM_SIMD_SEARCH && defined(__GNUC__)
#define ZEM_WIDE_PLAIN_SEARCH 1
namespace {

// The bytes of 32 that are not plain (kPlainBytes), as bytes other than 0, by two
// lookups of 16 entries: each byte's low half picks the classes it can be
// in, its high half the class it is in (1: controls 0x00 to 0x1f but
// tab, LF and CR; 2: 0x10 to 0x1f and 0x80 and more; 4: DEL). A piece's
// lines hold their line ends, which a line's own search never sees.
[[gnu::target("avx2")]] inline __m256i UnplainIn(const char* bytes) {
  const __m256i low = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 3, 3, 2, 3, 7,  //
                                       3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 3, 3, 2, 3, 7);
  const __m256i high = _mm256_setr_epi8(1, 2, 0, 0, 0, 0, 0, 4, 2, 2, 2, 2, 2, 2, 2, 2,  //
                                        1, 2, 0, 0, 0, 0, 0, 4, 2, 2, 2, 2, 2, 2, 2, 2);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  return _mm256_and_si256(
      _mm256_shuffle_epi8(low, _mm256_and_si256(block, nibble)),
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble)));
}

// The length of the piece's first bytes that are plain, in steps of 64:
// short of the first byte that is not by less than a step.
[[gnu::target("avx2")]] std::size_t PlainStepsOf(std::string_view piece) {
  std::size_t at = 0;
  for (; at + 64 <= piece.size(); at += 64) {
    const __m256i any =
        _mm256_or_si256(UnplainIn(piece.data() + at), UnplainIn(piece.data() + at + 32));
    if (_mm256_testz_si256(any, any) == 0) break;
  }
  return at;
}

// Asked once: the program runs on any x86-64.
const bool kHasWidePlainSearch = __builtin_cpu_supports("avx2") != 0;

}  // namespace
#endif

PlainPiece::PlainPiece(ConversionState& state, [[maybe_unused]] std::string_view piece,
                       [[maybe_unused]] bool safe)
    : state_(state) {
#if ZEM_WIDE_PLAIN_SEARCH
  // Without the wide search the piece's search costs as much as the lines'.
  if (safe && kHasWidePlainSearch) state.PlainBytes = piece.substr(0, PlainStepsOf(piece));
#endif
}

void UseCleanLine(ConversionState& state) {
  const std::string_view original = state.CurrentLine;
  if (!LiesIn(state.PlainBytes, original)) {
    const std::size_t at = FindUnplain(original, 0);
    if (at != original.size()) state.CurrentLine = CleanFrom(original, at, state.CleanLine);
  }
  // A line that needed no cleaning after one that did only drops the
  // shifts of the one before.
  if (state.Repairs != nullptr &&
      (state.CurrentLine.data() != original.data() || !state.CleanShifts.empty())) [[unlikely]]
    ReportCleaning(state, original);
}

void ReportCleaning(ConversionState& state, std::string_view original) {
  state.CleanShifts.clear();
  if (state.CurrentLine.data() == original.data()) return;
  // Each U+FFFD is three bytes of the clean line in place of `bad` of the
  // original.
  std::ptrdiff_t extra = 0;
  ForEachReplaced(original, FindUnplain(original, 0), [&](std::size_t at, std::size_t bad) {
    Repair repair;
    repair.Kind = static_cast<unsigned char>(original[at]) < 0x80 ? RepairKind::ControlByte
                                                                  : RepairKind::NotUtf8;
    repair.Line = state.LineCount + 1;
    repair.Column = at + 1;
    repair.Tag = original.substr(at, bad);
    state.Repairs->Take(repair);
    const auto cleanEnd =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) - extra) + kReplacement.size();
    extra = static_cast<std::ptrdiff_t>(at + bad) - static_cast<std::ptrdiff_t>(cleanEnd);
    state.CleanShifts.push_back({cleanEnd, extra});
  });
}

// ---- Balance ----

void OpenElement(ConversionState& state, Element element) {
  state.Elements.Push(element);
}

bool CloseInnermost(ConversionState& state, ElementSet set, RepairKind kind, std::string_view by) {
  // Most closing tags close the innermost element.
  if (state.Elements.InnermostIsIn(set)) {
    CloseTop(state);
    return true;
  }
  const std::size_t index = state.Elements.InnermostOf(set);
  if (index == state.Elements.Count()) return false;
  if (state.Repairs != nullptr) [[unlikely]]
    ReportClosingInside(state, index, kind, by);
  while (state.Elements.Count() > index) CloseTop(state);
  return true;
}

void CloseDownTo(ConversionState& state, std::size_t index) {
  while (state.Elements.Count() > index) CloseTop(state);
}

void CloseAllElements(ConversionState& state) {
  while (!state.Elements.IsEmpty()) {
    if (state.Repairs != nullptr) [[unlikely]]
      ReportClosing(state, RepairKind::ClosedAtArticleEnd, state.Elements.Count() - 1);
    CloseTop(state);
  }
}

void PlacePhrasing(ConversionState& state) {
  OpenElements& elements = state.Elements;
  LeaveStructures(state);
  if (elements.IsEmpty() || elements.Top().Written) return;
  // A heading holds phrasing but stands where blocks do: what was
  // suspended below it reopens only once it has closed.
  std::size_t lowest = elements.Count() - 1;
  while (lowest > 0 && !elements.At(lowest - 1).Written &&
         elements.At(lowest).Kind != Element::DialectHeading) {
    --lowest;
  }
  for (std::size_t index = lowest; index < elements.Count(); ++index) Reopen(state, index);
}

std::size_t PlaceTextRun(ConversionState& state, std::string_view line, std::size_t from,
                         std::size_t to) {
  std::size_t at = from;
  while (at < to && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
  Write(state, line.substr(from, at - from));
  if (at < to) PlacePhrasing(state);
  return at;
}

bool PlaceBlock(ConversionState& state) {
  OpenElements& elements = state.Elements;
  LeaveStructures(state);
  if (elements.IsEmpty() || !elements.Top().Written ||
      !elements.InnermostIsIn(kPhrasingContainers)) {
    return true;
  }
  std::size_t lowest = elements.Count() - 1;
  while (lowest > 0 && elements.At(lowest).Kind != Element::DialectHeading &&
         (SetOf(elements.At(lowest - 1).Kind) & kPhrasingContainers) != 0 &&
         elements.At(lowest - 1).Written) {
    --lowest;
  }
  if (elements.Count() - lowest > kMostSuspended) return false;
  for (std::size_t index = lowest; index < elements.Count(); ++index) {
    if (!elements.At(index).Suspendable) return false;
  }
  for (std::size_t index = elements.Count(); index > lowest; --index) {
    Write(state, ClosingMarkupOf(elements, elements.At(index - 1)));
    elements.SetWritten(index - 1, false);
  }
  return true;
}

void SafeParagraphBreak(ConversionState& state) {
  OpenElements& elements = state.Elements;
  while (elements.InnermostIsIn(kInline)) {
    if (state.Repairs != nullptr) [[unlikely]]
      ReportClosing(state, RepairKind::ClosedAtParagraphEnd, elements.Count() - 1);
    CloseTop(state);
  }
  if (!elements.IsEmpty() && elements.Innermost() == Element::Paragraph) {
    if (elements.Top().Written) {
      // The paragraph ends and the next begins, as the written markup has
      // it: one text.
      Write(state, "</p>\r\n\r\n<p>");
    } else {
      // Closed before a block: the next opens with its first text.
      WriteLine(state, "");
    }
    return;
  }
  // Inside a block opened after the paragraph began (or past the bound):
  // a new paragraph begins within the block and ends with it; a list, a
  // table or a row holds none, nor does a heading, which holds phrasing
  // content only (its lines go on in it).
  WriteLine(state, "");
  if (!elements.HasRoomFor(Element::Paragraph) || elements.InnermostIsIn(kStructures) ||
      elements.Innermost() == Element::DialectHeading) {
    return;
  }
  Write(state, "<p>");
  OpenElement(state, Element::Paragraph);
}

namespace {

// Where an item, a row or a cell may open: right inside its list, table or
// row, or in place of the one before it (which it closes).
bool PlacePart(ConversionState& state, Element part) {
  ElementSet parents = 0;
  switch (part) {
    case Element::Item:
      parents = SetOf(Element::Bulleted) | SetOf(Element::Numbered);
      break;
    case Element::Row:
      parents = SetOf(Element::Table);
      break;
    default:
      parents = SetOf(Element::Row);
      break;
  }
  if (state.Elements.InnermostIsIn(SetOf(part))) CloseTop(state);
  return state.Elements.InnermostIsIn(parents);
}

}  // namespace

namespace {

// The steps of ApplyTagRowSafely for each role but the usual closing, out
// of line: the dispatch itself saves no registers and passes each tag on.
[[gnu::noinline]] void WriteBlockRow(ConversionState& state, std::size_t row,
                                     std::string_view tag) {
  // A block with nothing inside (the rule).
  if (!PlaceBlock(state)) return WriteTagAsText(state, tag, RepairKind::NestingBound);
  Write(state, TagsOf(state).Joined[row].View());
}

[[gnu::noinline]] void OpenRow(ConversionState& state, std::size_t row, std::string_view tag) {
  const TagTable& table = TagsOf(state);
  const TagRule& rule = table.Row(row);
  const Element element = rule.Opened();
  const bool block = element == Element::Code || element == Element::Quote;
  if (!state.Elements.HasRoomFor(element) ||
      (block && state.BlockKindStack.Size() == BlockKindStack::kCapacity) ||
      (element == Element::Marquee &&
       state.Elements.CountOf(Element::Marquee) == kMostNestedMarquees) ||
      ((SetOf(element) & kFormatting) != 0 &&
       state.Elements.CountOf(element) == kMostAlikeFormatting)) {
    return WriteTagAsText(state, tag, RepairKind::NestingBound);
  }
  const TagEffect effect = rule.Effect;
  if (element == Element::Align && state.AlignState != AlignState::None &&
      state.AlignState != AlignmentOpenedBy(effect)) {
    // The other alignment's block is closed with what is open inside it.
    if (!CloseInnermost(state, SetOf(Element::Align), RepairKind::ClosedOthersFirst, tag))
      state.AlignState = AlignState::None;
  }
  if (element == Element::Item || element == Element::Row || element == Element::Cell) {
    if (!PlacePart(state, element)) return WriteTagAsText(state, tag, RepairKind::Misplaced);
  } else if ((SetOf(element) & kBlocks) != 0) {
    if (!PlaceBlock(state)) return WriteTagAsText(state, tag, RepairKind::NestingBound);
  } else if (state.Elements.NeedsPlacing()) {
    PlacePhrasing(state);
  }
  switch (element) {
    case Element::Align:
      state.AlignState = AlignmentOpenedBy(effect);
      Write(state, rule.First.Text);
      break;
    case Element::Code:
      state.BlockKindStack.Push(BlockKind::Code);
      Write(state, kSafeCodeOpening);
      break;
    case Element::Table:
      Write(state, kSafeTableOpening);
      break;
    default:
      if (effect == TagEffect::None) {
        WritePadded(state, table.Joined[row]);  // most rows write their one text
      } else {
        ApplyTagEffect(state, row);
      }
      break;
  }
  OpenElement(state, element);
  if (state.Repairs != nullptr) [[unlikely]]
    NoteOpening(state, tag, rule.Match);
}

// A closing tag whose element is not the innermost one.
[[gnu::noinline]] void CloseOutOfTurn(ConversionState& state, ElementSet elements,
                                      std::string_view tag) {
  if (!CloseInnermost(state, elements, RepairKind::ClosedOthersFirst, tag))
    WriteTagAsText(state, tag, RepairKind::StrayCloser);
}

}  // namespace

void ApplyTagRowSafely(ConversionState& state, std::size_t row, std::string_view tag) {
  const TagTable& table = TagsOf(state);
  const TagRule& rule = table.Row(row);
  switch (rule.Role()) {
    case TagRole::Writes:
      return WriteBlockRow(state, row, tag);
    case TagRole::Collects:
      return CollectArgument<SafeMarkup>(state, table.Handler[row]);
    case TagRole::Opens:
      // Most opening tags open an inline element of one text where
      // phrasing may stand, well within the bounds: one append and the push.
      if ((rule.Structure.Elements & kInline) != 0 && rule.Effect == TagEffect::None &&
          !state.Elements.NeedsPlacing() && state.Repairs == nullptr &&
          state.Elements.HasRoomFor(rule.Opened()) &&
          ((rule.Structure.Elements & kFormatting) == 0 ||
           state.Elements.CountOf(rule.Opened()) < kMostAlikeFormatting)) {
        // The state first and the page last (see CloseTop).
        state.Elements.Push(rule.Opened());
        return WritePadded(state, table.Joined[row]);
      }
      return OpenRow(state, row, tag);
    case TagRole::Closes:
      // Most closing tags close the innermost element.
      if (state.Elements.InnermostIsIn(rule.Structure.Elements)) return CloseTop(state);
      return CloseOutOfTurn(state, rule.Structure.Elements, tag);
  }
}

// ---- The policy's steps of the frames ----

namespace {

// The safe mode's page declares its character set and allows no script,
// object or frame; styles and pictures come from the page's own site or the
// web (inline style attributes included: their values are checked).
constexpr std::string_view kSafeCharset = "<meta charset=\"utf-8\">";
constexpr std::string_view kSafePolicy =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "script-src 'none'; object-src 'none'; frame-src 'none'; "
    "style-src 'self' 'unsafe-inline' https: http:; img-src 'self' https: http:\">";

}  // namespace

void SafeMarkup::ReportRefused(ConversionState& state, const CollectingRule& rule,
                               std::string_view tag, std::string_view argument) {
  const bool address =
      rule.Check == ArgumentCheck::Address || rule.Check == ArgumentCheck::MailAddress;
  RepairKind kind = RepairKind::NestingBound;
  if (address && (!AddressIsAllowed(argument, rule.Check == ArgumentCheck::MailAddress) ||
                  HoldsReplacement(state, argument))) {
    kind = RepairKind::AddressRefused;
  } else if (WritesLink(rule) && state.Elements.CountOf(Element::Link) != 0) {
    kind = RepairKind::Misplaced;
  }
  ReportTag(state, kind, tag);
}

void SafeMarkup::ReportUncheckedStyle(ConversionState& state, const CollectingRule& rule,
                                      std::string_view tag) {
  ReportTag(state, RepairKind::StyleRefused, tag);
  if (rule.Opens) NoteOpening(state, tag, rule.Opening);
}

void SafeMarkup::NoteCollectedOpening(ConversionState& state, const CollectingRule& rule,
                                      std::string_view value) {
  const char* tag = state.CollectedText.data() - rule.Opening.size();
  NoteOpening(state, {tag, 0}, rule.Opening);
  if (value.data() != state.CollectedText.data()) {
    // The whole tag runs to the scan's position (past its terminator).
    const char* end = state.CurrentLine.data() + (state.ScanPosition - 1);
    ReportBounded(state, {tag, static_cast<std::size_t>(end - tag)}, value);
  }
}

void SafeMarkup::WriteHeadExtras(ConversionState& state) {
  WriteLine(state, kSafeCharset);
  WriteLine(state, kSafePolicy);
}

void SafeMarkup::WriteSetting(ConversionState& state, std::string_view setting) {
  std::string buffer;
  WriteEscapedText(state, CleanText(setting, buffer));
}

void SafeMarkup::OpenFirstParagraph(ConversionState& state) {
  Write(state, "<p>");
  OpenElement(state, Element::Paragraph);
}

void SafeMarkup::OpenComment(ConversionState& state) {
  if (state.Elements.NeedsPlacing()) PlacePhrasing(state);
  if (!state.Elements.HasRoomFor(Element::Comment)) return;
  Write(state, "<span class=\"comment\">");
  state.CommentSpanOpen = true;
  OpenElement(state, Element::Comment);
}

}  // namespace zem::converter
