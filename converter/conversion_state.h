// The state of one conversion run, shared by the line frame and the rule
// families. One object per run, passed by reference; nothing global.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/addresses.h"
#include "converter/block_kind_stack.h"
#include "converter/dialect.h"
#include "converter/element.h"
#include "converter/forum_tag.h"
#include "converter/page_writer.h"
#include "converter/repair_report.h"

namespace zem::converter {

class TextOutput;

enum class AlignState : std::int32_t { Left = 0, Right = 1, Center = 2, None = 4 };

enum class ListKind : std::int32_t { None = 0, Bulleted = 1, Numbered = 2 };

// The six settings of a run, used as they arrive: never trimmed or escaped.
struct ArticleSettings {
  std::string InputFileName;
  std::string OutputFileName;
  std::string Title;
  std::string Author;
  std::string CopyrightMessage;
  std::string EmoticonAnswer;
  // Neither the page's <title> line nor its main heading's line is written,
  // so that a page without a name shows none, rather than empty ones. The
  // job file's pages always have both.
  bool NoTitle = false;
};

struct ConversionState {
  explicit ConversionState(PageWriter& page) : Page(page) {}

  // Where every piece of the page is written; the driver hands its buffers
  // to the output channel.
  PageWriter& Page;

  ArticleSettings Settings;
  // The dialect the tags are read in, and which of its tags are allowed.
  DialectInUse Reading;
  // The numbers of the article's and the page's text file channels (the
  // program's; 0 where the page goes elsewhere).
  std::int32_t InputChannel = 0;
  std::int32_t OutputChannel = 0;
  // Input lines whose conversion has ended. 64 bits, so that an article of
  // more than four billion lines does not wrap round to "first line".
  std::uint64_t LineCount = 0;
  // The line being converted, without its line end: a view of the reader's
  // bytes, valid while the line is converted.
  std::string_view CurrentLine;
  // 1-based index of the first byte of CurrentLine not yet consumed; as wide
  // as the line's length, so that no line is too long to scan to its end.
  std::size_t ScanPosition = 0;
  bool CommentSpanOpen = false;
  zem::converter::AlignState AlignState = zem::converter::AlignState::None;
  zem::converter::ListKind ListKind = zem::converter::ListKind::None;
  bool EmoticonsWanted = false;
  // The argument of a collecting tag while its handler runs, a view of the
  // line (it is written straight from there); empty otherwise.
  std::string_view CollectedText;
  zem::converter::BlockKindStack BlockKindStack;
  // The safe markup's: the elements the article has opened, and the line
  // being converted with its control bytes and ill-formed UTF-8 replaced,
  // when it had any (see CleanText).
  OpenElements Elements;
  // A dialect's last search of the line for a closing tag (whose bytes up
  // to it are an address): the line searched, the row whose closer was
  // looked for, from where, and the place found (npos: none). Asked again
  // from further on, the answer stands, so that a run of tags without their
  // closer searches the rest of the line once.
  struct CloserSearch {
    std::uint64_t Line = ~std::uint64_t{0};
    std::size_t Row = 0;
    std::size_t From = 0;
    std::size_t At = 0;
    std::size_t Width = 0;
  } LastCloserSearch;
  // Where a dialect's tag is read, and where it builds its markup before
  // writing it.
  ForumTag DialectTag;
  std::string DialectMarkup;
  std::string CleanLine;
  // The text output, when the conversion writes the article's words
  // instead of markup (see text_output.h); null otherwise.
  TextOutput* Text = nullptr;
  // Where repairs are reported; null when nobody listens (the usual case),
  // and every repair point tests that first.
  RepairSink* Repairs = nullptr;
  // While repairs are reported, for a line whose bytes were replaced (see
  // CleanText): where each replacement ends in the clean line and how many
  // bytes the original had more (or fewer: U+FFFD is three bytes) up to
  // there, so that columns count the article's own bytes.
  struct CleanShift {
    std::size_t CleanEnd = 0;
    std::ptrdiff_t Extra = 0;
  };
  std::vector<CleanShift> CleanShifts;
  // While a piece of the article is split into lines, its first bytes that
  // need no cleaning (see PlainPiece in safe_markup.h): a line that lies
  // in them is not searched again. Empty otherwise.
  std::string_view PlainBytes;
  // The kit's address, the attributes of links to other sites and the
  // rewrite hook (see addresses.h); set before the head is written.
  AddressMarkup Addresses;
};

// Writes page markup, with or without a CR LF after it.
[[gnu::always_inline]] inline void Write(ConversionState& state, std::string_view text) {
  state.Page.Append(text);
}
[[gnu::always_inline]] inline void WriteLine(ConversionState& state, std::string_view text) {
  state.Page.AppendLine(text);
}

}  // namespace zem::converter
