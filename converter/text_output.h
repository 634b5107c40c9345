// The text output: the article's words as a reader sees them on the page,
// without the markup, for notification mails, search indexes, excerpts and
// feeds. Lines end with LF.
//
// - The article's lines stay lines; an empty line (a paragraph break) gives
//   one empty line between paragraphs, however many there were, and none
//   before the first text or after the last. Outside code, blanks at the
//   start and the end of a line are dropped (the page shows none there),
//   and a line of blanks alone is no line.
// - Blocks (quotes, code, lists, tables, alignment, preformatted text, a
//   rule) begin and end their own lines.
// - A quote's lines begin with "> " for each quote they are in (an empty
//   line there with ">" alone, "> >" two deep); a quote with a name is
//   introduced by "NAME wrote:" on the line before it.
// - List items begin "- ", in a numbered list "1. ", "2. "..., indented by
//   two blanks for each list around the item's own.
// - Code keeps its lines as they are, empty ones included; preformatted
//   text its blanks.
// - A link is its text and then its address in parentheses, unless the
//   text is the address; a picture is its address on a line of its own;
//   a rule is "----".
// - Character references are decoded; emoticons are their own text.
// - A dialect's tags are read as the page reads them, from its rows; a
//   spoiler is "[spoiler]" on a line of its own, its content left out.
// - In the unsafe mode the article's own HTML is markup: its tags and
//   comments are dropped. In the safe mode it is text, as the safe page
//   shows it, and a tag whose address the safe mode refuses stays text.
//
// The structure is the text output's own, from the elements the tags open
// and close: a closer closes the innermost open element of its kind and
// what was opened inside it, or nothing. Memory is bounded: blocks nested
// deeper than kMostBlocks are read as text without their structure, and
// the quote prefix and the indentation of list items show at most
// kMostShownLevels levels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/element.h"
#include "converter/page_writer.h"

namespace zem::converter {

struct ConversionState;

class TextOutput {
 public:
  // Deeper blocks count as opened and closed, but their text goes on at the
  // depth of the deepest kept: the quote prefix and the list indentation
  // stay within a few hundred bytes.
  static constexpr std::size_t kMostBlocks = 256;
  // The quote prefix and a list item's indentation show at most this many
  // levels: deeper ones look like the deepest shown, so that a few bytes of
  // nested tags cannot make every later line hundreds of bytes long.
  static constexpr std::size_t kMostShownLevels = 8;

  TextOutput(PageWriter& page, bool safe) : page_(page), safe_(safe) {}

  bool Safe() const { return safe_; }
  // Whether the innermost block is code (its lines are kept as they are).
  bool InCode() const { return blockCount_ != 0 && blocks_[blockCount_ - 1].Kind == Element::Code; }

  // The line frame: the start of an input line (the paragraph step outside
  // code), and its end.
  void StartLine(bool empty, bool firstLine);
  void EndLine();
  // After the last line.
  void Finish();

  // The article's text: character references decoded and, in the unsafe
  // mode, the article's own HTML tags dropped.
  // `stops`: the text may hold the start of a reference or, unsafe, of
  // markup; without, it is written as it stands (unless markup goes on).
  void Text(std::string_view text, bool stops = true);
  // The same, inline, for the scan's runs of text: `readable` bytes can be
  // read from the run's start on.
  void WriteRun(std::string_view text, bool stops, std::size_t readable);

  // What the tags do. Elements that only style their text write nothing.
  void Open(Element element);
  void Close(ElementSet elements);
  void Rule();
  // A dialect's tag that opened a block says which of the dialect's rows it
  // is: its closer closes the innermost block of that row.
  static constexpr std::size_t kNoRow = ~std::size_t{0};
  void OpenQuote(std::string_view name, std::size_t row = kNoRow);
  // A link whose text is its address ("[url]", "[email]").
  void Link(std::string_view address);
  // A link whose text follows ("[url=ADDRESS]"): the address is written
  // after its text, when the link closes, its paragraph or block ends, or
  // the article does.
  void OpenLink(std::string_view address);
  void Picture(std::string_view address);
  // A block of a dialect's row: code, a list, a division or a heading.
  void OpenRowBlock(Element kind, std::size_t row);
  // A block whose content the text leaves out (a spoiler): `notice` on a
  // line of its own in its place, and nothing until the block closes.
  void OpenHiddenBlock(std::string_view notice, std::size_t row);
  // Closes the innermost block of the row, with what was opened inside it;
  // nothing when none is open.
  void CloseRowBlock(std::size_t row);
  // The row of the innermost block (kNoRow: none, or a block of the classic
  // tags).
  std::size_t InnermostRow() const {
    return blockCount_ == 0 || blocksPastBound_ != 0 ? kNoRow : blocks_[blockCount_ - 1].Row;
  }
  bool InList() const { return listDepth_ != 0; }
  bool InLink() const { return Has(kLinkOpen); }

  // What the scan does with each row of the tag table it reads, worked out
  // once for the table's rows (see ConvertTextLine).
  struct RowSteps {
    const void* Rows = nullptr;
    std::size_t Count = 0;
    std::array<std::uint8_t, 128> Steps{};
  };
  RowSteps& Steps() { return steps_; }
  // The step of a line for the conversion's mode and dialect (see
  // ConvertTextLine), once chosen.
  void (*LineStep)(ConversionState&) = nullptr;

 private:
  static constexpr std::size_t kNoList = kMostBlocks;
  struct Block {
    Element Kind = Element::Quote;
    std::uint32_t Items = 0;  // the items of a list so far
    // The innermost list at or below this block (kNoList: none), for the
    // marker of an item.
    std::size_t List = kNoList;
    std::size_t Row = kNoRow;  // the dialect's row that opened it
    bool Hidden = false;       // its content is left out
  };
  enum class Markup : std::uint8_t { None, Tag, Quoted, Comment };

  // Writes text of the output line, beginning the line first when nothing
  // stands on it yet; outside code, without the line's leading and trailing
  // blanks.
  // `readable`: how many bytes can be read from the text's start on, when
  // more than the text's own.
  void Emit(std::string_view text, std::size_t readable = 0);
  void Put(const char* from, std::size_t size, std::size_t readable);
  // `linkText`: the bytes are the text of the link open, if one is.
  void Write(std::string_view text, bool linkText = true);
  void EmitFirst(std::string_view text, std::size_t readable);
  [[gnu::noinline]] void EmitSlowly(std::string_view text);
  // For a few bytes of a short array: the compiler, seeing the array, would
  // take the copy of longer texts for a read past it.
  [[gnu::noinline]] void EmitOutOfLine(std::string_view text);
  void EmitWithBlanks(std::string_view text);
  [[gnu::noinline]] void TextWithStops(std::string_view text);
  void WritePendingBlankLine();
  void HoldBlanks(std::string_view blanks);
  void DropBlanks();
  void WriteHeldBlanks(bool linkText);
  // Code and preformatted text keep every blank where it stands.
  bool KeepsBlanks() const {
    return blockCount_ != 0 && (blocks_[blockCount_ - 1].Kind == Element::Code ||
                                blocks_[blockCount_ - 1].Kind == Element::Preformatted);
  }
  void BeginOutputLine();
  void EndOutputLine();
  // Ends the line when anything stands on it, and the link open.
  void BreakLine();
  void WriteQuotePrefix(std::size_t depth, bool trimmed);
  void FinishLink();
  void PushBlock(Element kind, std::size_t row = kNoRow, bool hidden = false);
  void CloseBlock(ElementSet kinds);
  // Closes the blocks from the one at `index` on (0-based), innermost first.
  void PopBlocksFrom(std::size_t index);
  std::size_t SkipMarkup(std::string_view text, std::size_t at);
  void Address(std::string_view address);

  PageWriter& page_;
  bool safe_;

  // What stands between a line's first words and the page, one bit each:
  // with none, they go out as they stand.
  static constexpr std::uint8_t kLineBegun = 1;      // the output line has begun
  static constexpr std::uint8_t kBlankPending = 2;   // an empty line comes first
  static constexpr std::uint8_t kMarkerPending = 4;  // a list item's marker too
  static constexpr std::uint8_t kLinkOpen = 8;       // the words are a link's text
  static constexpr std::uint8_t kQuoted = 16;        // a quote's prefix
  // Hidden content is open, or the innermost block keeps its blanks.
  static constexpr std::uint8_t kBlockShapes = 32;
  std::uint8_t shape_ = 0;
  bool Has(std::uint8_t bits) const { return (shape_ & bits) != 0; }
  void Clear(std::uint8_t bits) { shape_ = static_cast<std::uint8_t>(shape_ & ~bits); }
  void UpdateBlockShape() {
    Clear(kQuoted | kBlockShapes);
    if (quoteDepth_ != 0) shape_ |= kQuoted;
    if (hidden_ != 0 || KeepsBlanks()) shape_ |= kBlockShapes;
  }

  // Text may go straight to the page: the line has words, it is no code, no
  // link or hidden content is open, and only spaces are held back. Cleared
  // by every change that ends that, and worked out again after the next
  // text.
  bool plainRun_ = false;
  bool lineHasText_ = false;  // more than blanks stand on it
  // Blanks written only when text follows them on the line: a count while
  // they are spaces, the blanks themselves once a tab is among them.
  std::size_t heldSpaces_ = 0;
  bool mixedBlanks_ = false;
  std::string heldBlanks_;
  std::string decoded_;         // an address with its references decoded
  bool wroteAny_ = false;       // a line has been written
  std::size_t blankDepth_ = 0;  // the quotes the paragraph break was in
  bool codeLine_ = false;       // the input line began inside code
  // The list item's marker, until its first text: the indentation of the
  // deepest shown level, a number of up to ten digits, ". ".
  std::array<char, 2 * kMostShownLevels + 12> marker_{};
  std::uint8_t markerSize_ = 0;
  bool rowOpen_ = false;     // a table row: its cells share one line
  std::uint32_t cells_ = 0;  // the cells of the table row so far

  std::array<Block, kMostBlocks> blocks_{};
  std::size_t blockCount_ = 0;
  std::size_t blocksPastBound_ = 0;
  std::size_t quoteDepth_ = 0;
  std::size_t listDepth_ = 0;

  std::string linkAddress_;
  std::size_t linkTextSize_ = 0;
  bool linkTextIsAddress_ = true;

  std::size_t hidden_ = 0;  // the hidden blocks open

  RowSteps steps_;

  Markup markup_ = Markup::None;
  bool afterEquals_ = false;  // inside a tag, right after "=" and blanks
  char quote_ = '\0';         // the quote that ends the attribute value
  std::uint8_t dashes_ = 0;   // the "-" just before, inside a comment
};

// Converts the state's CurrentLine into the text output (state.Text).
void ConvertTextLine(ConversionState& state);

}  // namespace zem::converter
