#include "converter/text_output.h"

#include <algorithm>
#include <array>

#include "converter/character_references.h"
#include "converter/collecting_handlers.h"
#include "converter/conversion_state.h"
#include "converter/rule_start_search.h"
#include "converter/safe_markup.h"
#include "converter/tag_rule_chain.h"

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
  if (!marker_.empty()) {
    page_.Append(marker_);
    marker_.clear();
  }
  lineOpen_ = true;
  wroteAny_ = true;
}

void TextOutput::EndOutputLine() {
  plainRun_ = false;
  DropBlanks();
  lineHasText_ = false;
  if (!lineOpen_) return;
  page_.Append("\n");
  lineOpen_ = false;
}

void TextOutput::BreakLine() {
  FinishLink();
  EndOutputLine();
  marker_.clear();
}

// The empty line between two paragraphs, in the quotes that hold both.
void TextOutput::WritePendingBlankLine() {
  if (!blankPending_) return;
  blankPending_ = false;
  WriteQuotePrefix(std::min(blankDepth_, quoteDepth_), true);
  page_.Append("\n");
}

[[gnu::always_inline]] inline void TextOutput::Write(std::string_view text, bool linkText) {
  if (!lineOpen_) BeginOutputLine();
  if (linkOpen_ && linkText) {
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

[[gnu::always_inline]] inline void TextOutput::Emit(std::string_view text) {
  if (text.empty()) return;
  // The common case: words on a line that has words already, outside code,
  // with no link or hidden content open; only spaces held back.
  if (plainRun_) {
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
      page_.Append(std::string_view(text.data(), end));
      heldSpaces_ = text.size() - end;
      return;
    }
  }
  // And a line of words outside any quote, list item or link.
  if (!lineOpen_ && !blankPending_ && quoteDepth_ == 0 && marker_.empty() && !linkOpen_ &&
      hidden_ == 0 && !KeepsBlanks() && !IsBlank(text.front()) && !IsBlank(text.back())) {
    page_.Append(text);
    lineOpen_ = lineHasText_ = wroteAny_ = plainRun_ = true;
    return;
  }
  EmitSlowly(text);
}

void TextOutput::EmitSlowly(std::string_view text) {
  EmitWithBlanks(text);
  plainRun_ =
      lineOpen_ && lineHasText_ && !mixedBlanks_ && !linkOpen_ && hidden_ == 0 && !KeepsBlanks();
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

void TextOutput::StartLine(bool empty, bool firstLine) {
  codeLine_ = InCode();
  if (codeLine_ || !empty || firstLine) return;
  // A paragraph break: one empty line before the next text, however many
  // breaks come before it.
  BreakLine();
  if (wroteAny_ && !blankPending_) {
    blankPending_ = true;
    blankDepth_ = quoteDepth_;
  }
}

void TextOutput::EndLine() {
  // A table's row is one line of text, whatever lines its cells stand on.
  if (rowOpen_) return;
  // A link's address follows its text on the text's line; a link whose
  // text is still to come waits for it.
  if (linkOpen_ && linkTextSize_ != 0) FinishLink();
  if (codeLine_ && InCode() && !lineOpen_ && hidden_ == 0) {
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
  // Most runs of text hold no reference and no markup of their own: they are
  // written as they stand.
  if (!stops && markup_ == Markup::None) {
    Emit(text);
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
        Emit(character.View());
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
  if (safe_) {
    Emit(address);
  } else {
    DecodeInto(decoded_, address);
    Emit(decoded_);
  }
}

// ---- Structure ----

void TextOutput::PushBlock(Element kind) {
  plainRun_ = false;  // code keeps its blanks
  if (blockCount_ == kMostBlocks) {
    ++blocksPastBound_;
    return;
  }
  Block& block = blocks_[blockCount_];
  block.Kind = kind;
  block.Items = 0;
  const bool list = (SetOf(kind) & kLists) != 0;
  block.List = list ? blockCount_ : (blockCount_ == 0 ? kNoList : blocks_[blockCount_ - 1].List);
  ++blockCount_;
  if (kind == Element::Quote) ++quoteDepth_;
  if (list) ++listDepth_;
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
  if (index == 0) return;
  BreakLine();
  plainRun_ = false;
  while (blockCount_ >= index) {
    const Element kind = blocks_[--blockCount_].Kind;
    if (kind == Element::Quote) --quoteDepth_;
    if ((SetOf(kind) & kLists) != 0) --listDepth_;
    if (kind == Element::Table) rowOpen_ = false;
  }
}

void TextOutput::Open(Element element) {
  switch (element) {
    case Element::Quote:
      OpenQuote({});
      return;
    case Element::Item: {
      BreakLine();
      marker_.assign(2 * (listDepth_ > 0 ? std::min(listDepth_, kMostShownLevels) - 1 : 0), ' ');
      const std::size_t list = blockCount_ == 0 ? kNoList : blocks_[blockCount_ - 1].List;
      if (list != kNoList && blocks_[list].Kind == Element::Numbered) {
        marker_ += std::to_string(++blocks_[list].Items);
        marker_ += ". ";
      } else {
        marker_ += "- ";
      }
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

void TextOutput::OpenQuote(std::string_view name) {
  BreakLine();
  if (!name.empty()) {
    Text(name);
    Emit(kWrote);
    BreakLine();
  }
  PushBlock(Element::Quote);
}

void TextOutput::Link(std::string_view address) {
  Text(address);
}

void TextOutput::OpenLink(std::string_view address) {
  FinishLink();
  if (safe_) {
    linkAddress_.assign(address);
  } else {
    DecodeInto(linkAddress_, address);
  }
  linkOpen_ = !linkAddress_.empty();
  plainRun_ = false;
  linkTextSize_ = 0;
  linkTextIsAddress_ = true;
}

// A link without text shows its address, apart from the words before it.
void TextOutput::FinishLink() {
  if (!linkOpen_) return;
  linkOpen_ = false;
  const bool textIsAddress = linkTextIsAddress_ && linkTextSize_ == linkAddress_.size();
  if (textIsAddress) return;
  DropBlanks();
  if (linkTextSize_ == 0) {
    Emit(" ");
    Emit(linkAddress_);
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

void TextOutput::OpenHidden(std::string_view notice) {
  Emit(notice);
  ++hidden_;
  plainRun_ = false;
}

void TextOutput::CloseHidden() {
  if (hidden_ != 0) --hidden_;
}

// ---- The scan ----

namespace {

void CollectForText(ConversionState& state, TextOutput& text, std::size_t row,
                    std::size_t tagStart) {
  const std::size_t handler = TagsOf(state).Handler[row];
  const CollectingRule& rule = CollectingHandlers[handler];
  const std::string_view argument = TakeArgument(state, handler);
  const bool mail = rule.Check == ArgumentCheck::MailAddress;
  const bool address = mail || rule.Check == ArgumentCheck::Address;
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

void ApplyTextRow(ConversionState& state, TextOutput& text, std::size_t row, std::size_t tagStart) {
  const TagRule& rule = TagsOf(state).Row(row);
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
      CollectForText(state, text, row, tagStart);
      return;
  }
}

}  // namespace

void ConvertTextLine(ConversionState& state) {
  TextOutput& text = *state.Text;
  if (text.Safe()) UseCleanLine(state);
  const std::string_view line = state.CurrentLine;
  text.StartLine(line.empty(), state.LineCount == 0);
  std::size_t copied = 0;  // the first byte not yet handed to the text
  bool runHasStops = false;
  state.ScanPosition = 1;
  while (state.ScanPosition <= line.size()) {
    // One search finds the tags and the bytes that the text must look at
    // (which only mark the run they are in).
    const std::size_t at =
        text.Safe() ? FindMemberOf<kSafeScanStops>(line, state.ScanPosition - 1, line.size())
                    : FindMemberOf<kUnsafeScanStops>(line, state.ScanPosition - 1, line.size());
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
    const std::size_t row = emoticonEnd ? kNoTagRow : MatchTagRow(TagsOf(state), line, at);
    if (row == kNoTagRow) {
      ++state.ScanPosition;
      continue;
    }
    text.Text(std::string_view(line.data() + copied, at - copied), runHasStops);
    runHasStops = false;
    state.ScanPosition += TagsOf(state).Words[row].Size;
    const TagStructure& structure = TagsOf(state).Row(row).Structure;
    // Most tags only style their words: nothing of them shows in the text.
    if (structure.Role == TagRole::Collects || (structure.Elements & kShownElements) != 0 ||
        structure.Role == TagRole::Writes) {
      ApplyTextRow(state, text, row, at);
    }
    copied = state.ScanPosition - 1;
  }
  if (copied < line.size()) {
    text.Text(std::string_view(line.data() + copied, line.size() - copied), runHasStops);
  }
  text.EndLine();
  state.ScanPosition = line.size() + 1;
  ++state.LineCount;
}

}  // namespace zem::converter
