#include "converter/dialect_tags.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "converter/ascii.h"
#include "converter/custom_tags.h"
#include "converter/forum_arguments.h"
#include "converter/forum_tag.h"
#include "converter/quote_source.h"
#include "converter/repairs.h"
#include "converter/rule_start_search.h"
#include "converter/safe_markup.h"
#include "converter/tag_rule_chain.h"

namespace zem::converter {

namespace {

using Entry = OpenElements::Entry;

// The page's bytes from the dialect's steps. Write is inline, for the
// scan's speed; in a build for size (the WebAssembly module, which every
// reader fetches) these steps reach it through one call instead.
#ifdef __OPTIMIZE_SIZE__
[[gnu::noinline]] void WritePage(ConversionState& state, std::string_view text) {
  Write(state, text);
}
#else
[[gnu::always_inline]] inline void WritePage(ConversionState& state, std::string_view text) {
  Write(state, text);
}
#endif

// A tag not applied: its bytes stay text, which the scan writes where text
// may stand.
bool Refuse(ConversionState& state) {
  if (state.Elements.NeedsPlacing()) PlacePhrasing(state);
  return false;
}

bool Consume(ConversionState& state, std::size_t end) {
  state.ScanPosition = end + 1;
  return true;
}

// An element's opening made of a few pieces, the values among them escaped:
// in a buffer on the stack while it fits (most openings are a few dozen
// bytes), in the state's string past that.
class OpeningMarkup {
 public:
  explicit OpeningMarkup(std::string& spill) : spill_(spill) {}
  OpeningMarkup(const OpeningMarkup&) = delete;
  OpeningMarkup& operator=(const OpeningMarkup&) = delete;

  // Inline, so that a fixed piece's length is known where it is copied.
  [[gnu::always_inline]] OpeningMarkup& Add(std::string_view piece) {
    if (!spilled_ && piece.size() <= sizeof(bytes_) - size_) [[likely]] {
      if (!piece.empty()) std::memcpy(bytes_ + size_, piece.data(), piece.size());
      size_ += piece.size();
    } else {
      Spill().append(piece);
    }
    return *this;
  }
  [[gnu::always_inline]] OpeningMarkup& Add(char byte) { return Add(std::string_view(&byte, 1)); }
  // With "&", "<", ">" and the double quote written as references.
  OpeningMarkup& AddEscaped(std::string_view value) {
    if (FindMemberOf<kTextEscapeBytes>(value, 0, value.size()) == value.size()) return Add(value);
    AppendEscaped(value, Spill());
    return *this;
  }
  std::string_view View() const {
    return spilled_ ? std::string_view(spill_) : std::string_view(bytes_, size_);
  }

 private:
  std::string& Spill() {
    if (!spilled_) {
      spill_.assign(bytes_, size_);
      spilled_ = true;
    }
    return spill_;
  }

  char bytes_[128];
  std::size_t size_ = 0;
  bool spilled_ = false;
  std::string& spill_;
};

bool IsOwn(const Entry& entry) {
  return entry.Handler == OpenElements::kOwnMarkup;
}

// The innermost open element that a tag of `row` opened, or Count().
std::size_t InnermostOfRow(const OpenElements& elements, std::size_t row) {
  for (std::size_t index = elements.Count(); index > 0; --index) {
    const Entry& entry = elements.At(index - 1);
    if (IsOwn(entry) && entry.Row == row) return index - 1;
  }
  return elements.Count();
}

// How many open elements satisfy `is`.
template <typename Is>
std::size_t CountOpen(const OpenElements& elements, Is is) {
  std::size_t count = 0;
  for (std::size_t index = 0; index < elements.Count(); ++index) {
    if (IsOwn(elements.At(index)) && is(elements.At(index))) ++count;
  }
  return count;
}

// The formatting end tags that the closing of a row's element holds: the
// row's own, counted by the dialect, or those of a tags file's rendered
// closing.
const FormattingCounts* FormattingOf(const DialectRow& rule, std::string_view closing,
                                     FormattingCounts& counted) {
  if (rule.Behaviour != TagBehaviour::Custom) {
    return rule.ClosesFormatting ? &rule.ClosingFormatting : nullptr;
  }
  counted = {};
  return CountFormattingEnds(closing, counted) ? &counted : nullptr;
}

// Whether the element of `row` closed by `closing` would be one too many
// of its kind among the open elements (see kFormattingEnds).
bool TooManyAlike(const ConversionState& state, const DialectRow& rule, std::string_view closing) {
  const OpenElements& elements = state.Elements;
  FormattingCounts counted;
  const FormattingCounts* adding = FormattingOf(rule, closing, counted);
  if (adding == nullptr) return false;
  FormattingCounts open = *adding;
  const bool ownOpen =
      elements.CountOf(Element::DialectPhrase) != 0 || elements.CountOf(Element::DialectBlock) != 0;
  for (std::size_t index = 0; ownOpen && index < elements.Count(); ++index) {
    const Entry& entry = elements.At(index);
    if (!IsOwn(entry)) continue;
    FormattingCounts each;
    const FormattingCounts* of =
        FormattingOf(state.Reading.Reading().Rows()[entry.Row], elements.ClosingOf(entry), each);
    if (of == nullptr) continue;
    for (std::size_t end = 0; end < open.size(); ++end) open[end] += (*of)[end];
  }
  for (std::size_t index = 0; index < open.size(); ++index) {
    if ((*adding)[index] != 0 && open[index] > kMostAlikeFormatting) return true;
  }
  return false;
}

bool IsLinkRow(const Dialect& dialect, std::size_t row) {
  const TagBehaviour behaviour = dialect.Rows()[row].Behaviour;
  return behaviour == TagBehaviour::Link || behaviour == TagBehaviour::Mail;
}

// Whether a tag's markup opens a link. The HTML parser closes an open link
// at the next "<a", so that a link inside another would end it early and
// stand outside it: no tag that writes one opens inside another.
bool WritesALink(std::string_view markup) {
  return markup.find("<a ") != std::string_view::npos ||
         markup.find("<a>") != std::string_view::npos;
}

// A link of the dialect's own rows, or a tags file's tag that writes one
// (in a phrase or a block): its closing, which every open element keeps
// even when its opening was too long to keep, ends the link.
bool InsideLink(const ConversionState& state) {
  if (state.Elements.CountOf(Element::DialectPhrase) == 0 &&
      state.Elements.CountOf(Element::DialectBlock) == 0) {
    return false;
  }
  const Dialect& dialect = state.Reading.Reading();
  return CountOpen(state.Elements, [&](const Entry& entry) {
           return IsLinkRow(dialect, entry.Row) ||
                  (dialect.Rows()[entry.Row].Behaviour == TagBehaviour::Custom &&
                   state.Elements.ClosingOf(entry).find("</a>") != std::string_view::npos);
         }) != 0;
}

// Notes where the element a dialect's tag just opened stands (the tag is at
// the scan position, not yet consumed), for the repairs reported about it.
void NoteDialectOpening(ConversionState& state, std::size_t row) {
  if (state.Repairs != nullptr) [[unlikely]]
    NoteOpening(state, state.CurrentLine.substr(state.ScanPosition - 1),
                state.Reading.Reading().Rows()[row].Tag);
}

// An inline element: where phrasing may stand, within the bounds.
bool OpenPhrase(ConversionState& state, std::size_t row, const DialectRow& rule,
                std::string_view opening, std::string_view closing, std::size_t levels = 1) {
  OpenElements& elements = state.Elements;
  if (!elements.HasRoomForLevels(levels)) return Refuse(state);
  if (TooManyAlike(state, rule, closing)) return Refuse(state);
  if (elements.NeedsPlacing()) PlacePhrasing(state);
  WritePage(state, opening);
  elements.PushWithMarkup(Element::DialectPhrase, row, opening, closing, levels);
  NoteDialectOpening(state, row);
  return true;
}

// A block: where flow content may stand; the paragraph and inline elements
// around it are suspended. Only a heading, which holds phrasing content, is
// ever reopened, so only its opening is kept.
bool OpenBlock(ConversionState& state, Element kind, std::size_t row, std::string_view opening,
               std::string_view closing, std::size_t levels = 0) {
  if (levels == 0) levels = LevelsOf(kind);
  if (!state.Elements.HasRoomForLevels(levels) || !PlaceBlock(state)) return Refuse(state);
  WritePage(state, opening);
  state.Elements.PushWithMarkup(kind, row, kind == Element::DialectHeading ? opening : "", closing,
                                levels);
  NoteDialectOpening(state, row);
  return true;
}

// A closing tag with nothing of its kind open: text as written.
bool RefuseStray(ConversionState& state, std::string_view by) {
  if (state.Repairs != nullptr) [[unlikely]]
    ReportTag(state, RepairKind::StrayCloser, by);
  return Refuse(state);
}

// Closes the open elements down to the one at `index` (included) for the
// closing tag `by`, reporting those inside it that the article left open;
// an item ends with the next item or its list as written, which is no
// repair.
void CloseDownFor(ConversionState& state, std::size_t index, std::string_view by) {
  OpenElements& elements = state.Elements;
  const Entry& entry = elements.At(index);
  if (index + 1 == elements.Count() && entry.Kind == Element::DialectPhrase && entry.Written) {
    // Most closers end the innermost element, an inline one on the page,
    // whose closing changes nothing else: closed here.
    WritePage(state, elements.ClosingOf(entry));
    elements.Pop();
    return;
  }
  while (elements.Count() > index + 1) {
    const std::size_t top = elements.Count() - 1;
    if (state.Repairs != nullptr && elements.At(top).Kind != Element::Item) [[unlikely]]
      ReportClosing(state, RepairKind::ClosedOthersFirst, top, by);
    CloseDownTo(state, top);
  }
  CloseDownTo(state, index);
}

}  // namespace

std::optional<DialectCloser> FindDialectCloser(ConversionState& state, std::size_t row,
                                               std::size_t from) {
  ConversionState::CloserSearch& last = state.LastCloserSearch;
  const std::string_view line = state.CurrentLine;
  if (last.Line == state.LineCount && last.Row == row && last.From <= from &&
      (last.At == std::string_view::npos || last.At >= from)) {
    if (last.At == std::string_view::npos) return std::nullopt;
    return DialectCloser{last.At, last.Width};
  }
  const std::string& name = state.Reading.Reading().Rows()[row].Name;
  last = {state.LineCount, row, from, std::string_view::npos, 0};
  for (std::size_t at = line.find('[', from); at != std::string_view::npos;
       at = line.find('[', at + 1)) {
    const std::optional<ForumTagHead> head = ReadForumTagHead(line, at);
    if (!head || !head->Closing || !SameLetters(head->Name, name)) continue;
    // Its own: the tag being applied is in state.DialectTag.
    ForumTag closer;
    if (ReadForumTag(line, *head, closer)) {
      last.At = at;
      last.Width = closer.Width;
      return DialectCloser{at, last.Width};
    }
  }
  return std::nullopt;
}

namespace {

// Whether a byte of the text is a blank or a control byte (at most 0x20):
// its least byte is looked for, without an early exit, a block at a time
// (the last block ends at the text's end, overlapping the one before).
bool HoldsBlankOrControl(std::string_view text) {
#if ZEM_SIMD_SEARCH
  if (text.size() >= 16) {
    const auto blockAt = [&](std::size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    };
    __m128i least = blockAt(text.size() - 16);
    for (std::size_t at = 0; at + 16 < text.size(); at += 16) {
      least = _mm_min_epu8(least, blockAt(at));
    }
    const __m128i capped = _mm_min_epu8(least, _mm_set1_epi8(0x20));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(capped, least)) != 0;
  }
#endif
  unsigned char lowest = 0xff;
  for (const char byte : text) lowest = std::min(lowest, static_cast<unsigned char>(byte));
  return lowest <= 0x20;
}

}  // namespace

bool DialectAddressFits(std::string_view address, bool mail) {
  return !address.empty() && !HoldsBlankOrControl(address) && AddressIsAllowed(address, mail);
}

bool IsVideoId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char byte : id) {
    const bool fits = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '_';
    if (!fits) return false;
  }
  return true;
}

bool IsLanguage(std::string_view language) {
  if (language.empty() || language.size() > 32) return false;
  for (const char byte : language) {
    const bool fits = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '+' || byte == '#' || byte == '-' ||
                      byte == '_';
    if (!fits) return false;
  }
  return true;
}

bool ReadCustomTag(ConversionState& state, std::size_t row, const ForumTagHead& head,
                   CustomTagRead& read) {
  const std::string_view line = state.CurrentLine;
  const Dialect& dialect = state.Reading.Reading();
  std::size_t end = head.End;
  while (end < line.size() && line[end] != ']' && line[end] != '[') ++end;
  if (end >= line.size() || line[end] != ']') return false;
  const std::string_view argument = line.substr(head.End, end - head.End);
  read.Definition = nullptr;
  for (const std::uint32_t form : dialect.Rows()[row].Forms) {
    if (ReadCustomArgument(*dialect.CustomTags()[form], argument, read.Values)) {
      read.Definition = dialect.CustomTags()[form].get();
      break;
    }
  }
  if (read.Definition == nullptr) return false;
  read.End = end + 1;
  if (read.Definition->Body == BodyKind::Collected) {
    const std::optional<DialectCloser> closer = FindDialectCloser(state, row, end + 1);
    if (!closer) return false;
    read.Values[read.Definition->BodyToken] = line.substr(end + 1, closer->At - end - 1);
    read.End = closer->At + closer->Width;
  }
  return true;
}

namespace {

// The operator's rel and target of a link to another site, as the classic
// dialect's links get them (a mail link never leaves the site).
void AppendOtherSiteAttributes(const ConversionState& state, std::string_view address,
                               OpeningMarkup& markup) {
  const std::string& attributes = state.Addresses.OtherSiteAttributes;
  if (!attributes.empty() && LeavesTheSite(address)) markup.Add(attributes);
}

// The same for an address of a body, `prefix` and `body` (joined only when
// the operator gives attributes and there is a prefix).
void WriteOtherSiteAttributes(ConversionState& state, std::string_view prefix,
                              std::string_view body) {
  const std::string& attributes = state.Addresses.OtherSiteAttributes;
  if (attributes.empty()) return;
  std::string_view address = body;
  if (!prefix.empty()) address = state.DialectMarkup.assign(prefix).append(body);
  if (LeavesTheSite(address)) WritePage(state, attributes);
}

// Whether the bytes at `written` are `name` (lower case) in any letter
// case: compared here, for the closer of every body address.
bool IsNameAsWritten(const char* written, std::string_view name) {
  bool same = true;
  for (std::size_t index = 0; index < name.size(); ++index) {
    same &= LowerAscii(written[index]) == name[index];
  }
  return same;
}

// A tag whose body up to its closer is an address ("[url]", "[img]", the
// media): the markup it makes of the address, written where phrasing may
// stand; the tag, the body and the closer consumed. A body holding a "["
// is no address (the inner tag is read), so the first "[" after the tag
// is the closer or the tag stays text.
bool WriteBodyAddress(ConversionState& state, const DialectRow& rule, std::size_t offset,
                      const ForumTag& tag) {
  const std::string_view line = state.CurrentLine;
  const std::size_t bodyAt = offset + tag.Width;
  const std::size_t closerAt = FindByte(line, bodyAt, '[');
  if (closerAt == line.size()) return Refuse(state);
  // Most closers are "[/" and the name, in any letter case, and "]".
  const std::size_t nameEnd = closerAt + 2 + rule.Name.size();
  std::size_t closerWidth = rule.Name.size() + 3;
  if (nameEnd >= line.size() || line[closerAt + 1] != '/' || line[nameEnd] != ']' ||
      !IsNameAsWritten(line.data() + closerAt + 2, rule.Name)) {
    const std::optional<ForumTagHead> head = ReadForumTagHead(line, closerAt);
    ForumTag closer;
    if (!head || !head->Closing || !SameLetters(head->Name, rule.Name) ||
        !ReadForumTag(line, *head, closer)) {
      return Refuse(state);
    }
    closerWidth = closer.Width;
  }
  const std::string_view body(line.data() + bodyAt, closerAt - bodyAt);
  // What goes before the body in the address.
  std::string_view prefix;
  switch (rule.Behaviour) {
    case TagBehaviour::Picture:
      if (!DialectAddressFits(body, false)) return Refuse(state);
      break;
    case TagBehaviour::Mail:
      if (!DialectAddressFits(body, true)) return Refuse(state);
      prefix = "mailto:";
      break;
    case TagBehaviour::Media:
      if (!rule.Opening.empty()) {
        // A video's identity on the site the row names.
        if (!IsVideoId(body)) return Refuse(state);
        prefix = rule.Opening;
      } else if (!DialectAddressFits(body, false)) {
        return Refuse(state);
      }
      break;
    default:
      if (!DialectAddressFits(body, false)) return Refuse(state);
      break;
  }
  if (rule.Behaviour != TagBehaviour::Picture && InsideLink(state)) return Refuse(state);
  if (state.Elements.NeedsPlacing()) PlacePhrasing(state);
  if (rule.Behaviour == TagBehaviour::Picture) {
    WritePage(state, "<img src=\"");
    WriteEscapedAttribute(state, body);
    WritePage(state, "\" alt=\"\">");
  } else {
    WritePage(state, "<a href=\"");
    // A prefix is the dialect's own, with nothing to escape.
    WritePage(state, prefix);
    // A body with nothing to escape, as most are, is not searched again.
    const bool asWritten = WriteEscapedAttribute(state, body);
    WritePage(state, "\"");
    WriteOtherSiteAttributes(state, prefix, body);
    WritePage(state, ">");
    // A medium's link reads as its whole address, any other as its body.
    if (rule.Behaviour == TagBehaviour::Media) WritePage(state, prefix);
    if (asWritten) {
      WritePage(state, body);
    } else {
      WriteEscapedAttribute(state, body);
    }
    WritePage(state, "</a>");
  }
  return Consume(state, closerAt + closerWidth);
}

bool OpenTag(ConversionState& state, std::size_t row, const DialectRow& rule, std::size_t offset,
             const ForumTag& tag) {
  const bool plain = !tag.HasArgument && tag.AttributeCount == 0;
  const std::size_t end = offset + tag.Width;
  std::string& markup = state.DialectMarkup;
  markup.clear();
  switch (rule.Behaviour) {
    case TagBehaviour::Classic:
    case TagBehaviour::Custom:
      return Refuse(state);
    case TagBehaviour::Phrase:
      if (!plain) return Refuse(state);
      if (!OpenPhrase(state, row, rule, rule.Opening, rule.Closing)) return false;
      return Consume(state, end);
    case TagBehaviour::Styled: {
      if (!tag.HasArgument || tag.AttributeCount != 0) return Refuse(state);
      std::string_view value = tag.Argument;
      if (rule.Opening == "font-size") {
        const std::optional<std::string_view> size = ForumFontSize(value);
        if (!size) return Refuse(state);
        value = *size;
      } else if (!StyleValueIsValid(
                     rule.Opening == "color" ? ArgumentCheck::Color : ArgumentCheck::FontName,
                     value)) {
        return Refuse(state);
      }
      OpeningMarkup opening(markup);
      opening.Add("<span style=\"").Add(rule.Opening).Add(": ").AddEscaped(value).Add("\">");
      if (!OpenPhrase(state, row, rule, opening.View(), rule.Closing)) return false;
      return Consume(state, end);
    }
    case TagBehaviour::Link:
    case TagBehaviour::Mail: {
      if (tag.AttributeCount != 0) return Refuse(state);
      if (!tag.HasArgument) return WriteBodyAddress(state, rule, offset, tag);
      const bool mail = rule.Behaviour == TagBehaviour::Mail;
      if (!DialectAddressFits(tag.Argument, mail) || InsideLink(state)) return Refuse(state);
      OpeningMarkup opening(markup);
      opening.Add(mail && SameLetters(tag.Argument.substr(0, 7), "mailto:")
                      ? std::string_view("<a href=\"")
                      : std::string_view(rule.Opening));
      opening.AddEscaped(tag.Argument).Add('"');
      if (!mail) AppendOtherSiteAttributes(state, tag.Argument, opening);
      opening.Add('>');
      if (!OpenPhrase(state, row, rule, opening.View(), rule.Closing)) return false;
      return Consume(state, end);
    }
    case TagBehaviour::Picture:
      if (!plain) return Refuse(state);
      return WriteBodyAddress(state, rule, offset, tag);
    case TagBehaviour::Media: {
      // "[video=youtube]": the argument names the site, the body is the address.
      if (tag.AttributeCount != 0 || (tag.HasArgument && !IsVideoId(tag.Argument))) {
        return Refuse(state);
      }
      return WriteBodyAddress(state, rule, offset, tag);
    }
    case TagBehaviour::Block: {
      if (!plain) return Refuse(state);
      const Element kind =
          rule.Opening.starts_with("<h") ? Element::DialectHeading : Element::DialectBlock;
      if (!OpenBlock(state, kind, row, rule.Opening, rule.Closing)) return false;
      return Consume(state, end);
    }
    case TagBehaviour::Quote: {
      markup = rule.Opening;
      std::string heading;
      AppendQuoteHeading(ReadQuoteSource(tag), state.Reading.PostLink(), heading);
      if (!heading.empty()) markup += "<div class=\"quote-source\">" + heading + "</div>";
      if (!OpenBlock(state, Element::DialectBlock, row, markup, rule.Closing)) return false;
      return Consume(state, end);
    }
    case TagBehaviour::Spoiler: {
      if (tag.AttributeCount != 0) return Refuse(state);
      markup = rule.Opening;
      AppendEscaped(tag.HasArgument && !tag.Argument.empty() ? tag.Argument : "Spoiler", markup);
      markup += "</summary>";
      if (!OpenBlock(state, Element::DialectBlock, row, markup, rule.Closing)) return false;
      return Consume(state, end);
    }
    case TagBehaviour::Code: {
      if (tag.AttributeCount != 0 || (tag.HasArgument && !IsLanguage(tag.Argument))) {
        return Refuse(state);
      }
      if (state.BlockKindStack.Size() == BlockKindStack::kCapacity) return Refuse(state);
      markup = rule.Opening;
      if (tag.HasArgument) {
        markup += " class=\"language-";
        AppendEscaped(tag.Argument, markup);
        markup += '"';
      }
      markup += '>';
      if (!OpenBlock(state, Element::DialectCode, row, markup, rule.Closing)) return false;
      state.BlockKindStack.Push(BlockKind::Verbatim);
      return Consume(state, end);
    }
    case TagBehaviour::List: {
      const std::optional<std::string_view> opening =
          tag.AttributeCount == 0 ? ForumListOpening(tag.HasArgument, tag.Argument) : std::nullopt;
      const Element kind =
          opening && IsNumberedListOpening(*opening) ? Element::Numbered : Element::Bulleted;
      if (!opening || !state.Elements.HasRoomFor(kind) || !PlaceBlock(state)) {
        return Refuse(state);
      }
      WritePage(state, *opening);
      OpenElement(state, kind);
      return Consume(state, end);
    }
    case TagBehaviour::Item: {
      // The item before it in the same list ends here, with what is open
      // inside it.
      OpenElements& elements = state.Elements;
      const std::size_t part = elements.InnermostOf(kLists | SetOf(Element::Item));
      if (!plain || part == elements.Count()) return Refuse(state);
      if (elements.At(part).Kind == Element::Item) {
        CloseDownFor(state, part, state.CurrentLine.substr(offset, tag.Width));
      } else if (part + 1 != elements.Count()) {
        return Refuse(state);
      }
      if (!elements.HasRoomFor(Element::Item)) return Refuse(state);
      WritePage(state, rule.Opening);
      OpenElement(state, Element::Item);
      return Consume(state, end);
    }
    case TagBehaviour::Rule:
      if (!plain || !PlaceBlock(state)) return Refuse(state);
      WritePage(state, rule.Opening);
      return Consume(state, end);
  }
  return Refuse(state);
}

bool CloseTag(ConversionState& state, std::size_t row, const DialectRow& rule, std::size_t offset,
              const ForumTag& tag) {
  OpenElements& elements = state.Elements;
  const std::size_t end = offset + tag.Width;
  const std::string_view by(state.CurrentLine.data() + offset, tag.Width);
  switch (rule.Behaviour) {
    case TagBehaviour::List: {
      const std::size_t list = elements.InnermostOf(kLists);
      if (list == elements.Count()) return RefuseStray(state, by);
      CloseDownFor(state, list, by);
      return Consume(state, end);
    }
    case TagBehaviour::Item: {
      const std::size_t part = elements.InnermostOf(kLists | SetOf(Element::Item));
      if (part == elements.Count() || elements.At(part).Kind != Element::Item) {
        return RefuseStray(state, by);
      }
      CloseDownFor(state, part, by);
      return Consume(state, end);
    }
    default: {
      const std::size_t index = InnermostOfRow(elements, row);
      if (index == elements.Count()) return RefuseStray(state, by);
      CloseDownFor(state, index, by);
      return Consume(state, end);
    }
  }
}

// A tag of the classic table in a dialect built on it: its rows there;
// false when none matches.
bool ApplyClassicTagIfAny(ConversionState& state, std::size_t offset) {
  const TagTable& table = TagsOf(state);
  const std::size_t chainRow = MatchTagRow(table, state.CurrentLine, offset);
  if (chainRow == kNoTagRow) return false;
  // A classic link inside a tags file's link stays text, as inside its own.
  if (table.Row(chainRow).Role() == TagRole::Collects &&
      WritesALink(CollectingHandlers[table.Handler[chainRow]].Before) && InsideLink(state)) {
    return false;
  }
  const std::size_t size = table.Words[chainRow].Size;
  state.ScanPosition += size;
  ApplyTagRowSafely(state, chainRow, state.CurrentLine.substr(offset, size));
  return true;
}

bool ApplyClassicTag(ConversionState& state, std::size_t offset) {
  return ApplyClassicTagIfAny(state, offset) || Refuse(state);
}

// A tag of a tags file: the first of its definitions whose pattern reads
// the bytes after the name, rendered with the values checked; a flowing
// body opens an element with the rendered closing kept.
bool ApplyCustomTag(ConversionState& state, std::size_t row, const ForumTagHead& head) {
  CustomTagRead read;
  if (!ReadCustomTag(state, row, head, read)) return Refuse(state);
  const CustomTag* definition = read.Definition;
  const std::size_t consumed = read.End;
  RenderedTag rendered;
  if (!RenderCustomTag(*definition, read.Values, rendered)) return Refuse(state);
  if (WritesALink(rendered.Opening) &&
      (InsideLink(state) || state.Elements.CountOf(Element::Link) != 0)) {
    return Refuse(state);
  }
  if (definition->Body == BodyKind::Flows) {
    const std::size_t levels = std::max<std::size_t>(1, definition->OpenAroundBody.size());
    const bool opened = definition->WritesBlock || definition->BodyIn == BodyContext::Flow
                            ? OpenBlock(state, Element::DialectBlock, row, rendered.Opening,
                                        rendered.Closing, levels)
                            : OpenPhrase(state, row, state.Reading.Reading().Rows()[row],
                                         rendered.Opening, rendered.Closing, levels);
    if (!opened) return false;
    return Consume(state, consumed);
  }
  if (definition->WritesBlock) {
    if (!PlaceBlock(state)) return Refuse(state);
  } else if (state.Elements.NeedsPlacing()) {
    PlacePhrasing(state);
  }
  WritePage(state, rendered.Opening);
  return Consume(state, consumed);
}

}  // namespace

bool TryDialectTag(ConversionState& state) {
  const std::size_t offset = state.ScanPosition - 1;
  const std::string_view line = state.CurrentLine;
  // A dialect built on the classic one: its table holds exactly the classic
  // tags the dialect reads as the classic dialect does, so a row matched
  // there is applied without reading the tag's name.
  if (state.Reading.ReadsClassicTags() && state.BlockKindStack.Peek() != BlockKind::Verbatim &&
      ApplyClassicTagIfAny(state, offset)) {
    return true;
  }
  const std::optional<ForumTagHead> head = ReadForumTagHead(line, offset);
  if (!head) return Refuse(state);
  const DialectInUse& reading = state.Reading;
  const std::size_t row = reading.Reading().RowOf(head->Name, head->NameKey);
  if (state.BlockKindStack.Peek() == BlockKind::Verbatim) {
    // Inside a code block only its own closer is a tag.
    const std::size_t code = state.Elements.InnermostOf(SetOf(Element::DialectCode));
    ForumTag& tag = state.DialectTag;
    if (!head->Closing || !ReadForumTag(line, *head, tag) || code == state.Elements.Count() ||
        state.Elements.At(code).Row != row) {
      return false;
    }
    CloseDownTo(state, code);
    return Consume(state, offset + tag.Width);
  }
  if (row == Dialect::kNoRow) {
    // A tag the dialect does not have stays text as written: a repair to
    // report when the bracket holds a whole tag.
    ForumTag& unknown = state.DialectTag;
    if (state.Repairs != nullptr && ReadForumTag(line, *head, unknown)) [[unlikely]]
      ReportUnknownTag(state, line.substr(offset, unknown.Width));
    return Refuse(state);
  }
  if (!reading.Allows(row)) return Refuse(state);
  const DialectRow& rule = reading.Reading().Rows()[row];
  switch (rule.Behaviour) {
    case TagBehaviour::Classic:
      return ApplyClassicTag(state, offset);
    case TagBehaviour::Custom:
      if (!head->Closing) return ApplyCustomTag(state, row, *head);
      break;
    default:
      break;
  }
  ForumTag& tag = state.DialectTag;
  if (!ReadForumTag(line, *head, tag)) return Refuse(state);
  return tag.Closing ? CloseTag(state, row, rule, offset, tag)
                     : OpenTag(state, row, rule, offset, tag);
}

}  // namespace zem::converter
