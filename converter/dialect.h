// Dialects: which tags and emoticons a conversion reads and what it writes
// for them. "classic" is the fixed table every conversion has read so far
// (the job file, the dialogue and the option mode's default); others are
// built in or come from a tags file. A dialect is built once and never
// changed afterwards, so that any number of conversions on any threads can
// share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zem::converter {

struct TagTable;
struct CustomTag;

// What a tag of a dialect does once read. The classic rows keep their own
// table (tag_rule_chain.h); the others say it here.
enum class TagBehaviour : std::uint8_t {
  Classic = 0,  // a name of the classic table; its rows there say the rest
  Phrase = 1,   // an inline element of fixed markup: Opening ... Closing
  Styled = 2,   // an inline span whose style property (Opening) takes the checked argument
  Link = 3,     // "[url=ADDRESS]text[/url]", or "[url]ADDRESS[/url]"
  Mail = 4,     // the same for a mail address
  Picture = 5,  // "[img]ADDRESS[/img]"
  Media = 6,    // "[youtube]ID[/youtube]", "[media]ADDRESS[/media]": a plain link
  Block = 7,    // a block of fixed markup (a division, a heading)
  Quote = 8,    // a quotation, with the heading its argument or attributes name
  Spoiler = 9,  // a block folded away, with its title
  Code = 10,    // a block whose text is not converted, up to its own closer
  List = 11,    // a list of the kind its argument names
  Item = 12,    // an item of a list, closed by the next item or the list's end
  Rule = 13,    // a void element: "<hr>"
  Custom = 14,  // a tag of a tags file: its definitions say the rest
};

// The end tags of the HTML parser's formatting elements among those a
// dialect's tags write: past kMostAlikeFormatting of one name open it drops
// the earliest from its list, and an end tag then closes another element
// than the converter's. Elements are counted by these, whichever tags wrote
// them ([s] and [strike] both write <s>).
inline constexpr std::string_view kFormattingEnds[] = {
    "</a>", "</b>", "</code>", "</em>", "</i>", "</s>", "</small>", "</strong>", "</u>"};
using FormattingCounts = std::array<std::size_t, std::size(kFormattingEnds)>;
// Adds the end tags of kFormattingEnds in `markup` to `counts`: gives
// whether there was one.
bool CountFormattingEnds(std::string_view markup, FormattingCounts& counts);

// One tag of a dialect: its name in lower case, as the dialect spells it
// ("b", "*", "h1"), what it does, and its markup.
struct DialectRow {
  std::string Name;
  TagBehaviour Behaviour = TagBehaviour::Classic;
  std::string Opening;
  std::string Closing;
  // A tag of a tags file: its definitions (one for each form of the tag),
  // as indexes into the dialect's CustomTags().
  std::vector<std::uint32_t> Forms = {};
  // The tag as a repair report names it: "[" + Name + "]" (set by the
  // dialect).
  std::string Tag = {};
  // The formatting end tags of Closing, counted once by the dialect (a
  // tags file's tag counts those of the closing it renders), and whether
  // there is one.
  FormattingCounts ClosingFormatting = {};
  bool ClosesFormatting = false;
};

class Dialect {
 public:
  // `classic`: the rows name the classic table's tags, which it converts.
  Dialect(std::string name, std::vector<DialectRow> rows, bool classic);
  // With the definitions of a tags file that the Custom rows name.
  Dialect(std::string name, std::vector<DialectRow> rows,
          std::vector<std::shared_ptr<const CustomTag>> custom);
  ~Dialect();
  Dialect(const Dialect&) = delete;
  Dialect& operator=(const Dialect&) = delete;

  const std::string& Name() const { return name_; }
  bool IsClassic() const { return classic_; }
  const std::vector<DialectRow>& Rows() const { return rows_; }
  // Shared with the dialects built on this one: a definition is never copied.
  const std::vector<std::shared_ptr<const CustomTag>>& CustomTags() const { return custom_; }
  // The row of the tag of that name in any letter case, or kNoRow.
  static constexpr std::size_t kNoRow = ~std::size_t{0};
  std::size_t RowOf(std::string_view name) const;
  // The same, with the name's TagNameKey already known (asked at every tag
  // the scan reads: inline, with a long name's comparison out of line).
  std::size_t RowOf(std::string_view name, std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = SlotOf(name, key); slots_[slot].Row != 0; slot = (slot + 1) & mask) {
      const NameSlot& at = slots_[slot];
      if (at.Key == key && (key != 0 || IsRowOf(name, at.Row - 1))) return at.Row - 1;
    }
    return kNoRow;
  }
  // For a dialect built on the classic one (a tags file's): the classic
  // table with the rows of the names its own rows override left out, which
  // the scan tries at each "[" before reading the tag's name; null when the
  // dialect has no classic rows or is the classic one.
  const TagTable* ClassicTags() const { return classicTags_.get(); }

 private:
  std::string name_;
  std::vector<DialectRow> rows_;
  std::vector<std::shared_ptr<const CustomTag>> custom_;
  bool classic_ = false;
  // Open addressing on the lower-cased name: each slot holds the name's
  // key and its row + 1, or 0 when empty; a short name is found by its key
  // alone, a longer one (key 0) by its bytes. The table is at least four
  // times the rows, a power of two.
  struct NameSlot {
    std::uint64_t Key = 0;
    std::uint32_t Row = 0;
  };
  std::vector<NameSlot> slots_;
  std::size_t SlotOf(std::string_view name, std::uint64_t key) const {
    // A key's high bits of its product with 2^64 / golden ratio spread the
    // names of a few letters over the table.
    const std::size_t hash =
        key != 0 ? static_cast<std::size_t>((key * 0x9e3779b97f4a7c15u) >> 32) : LongNameHash(name);
    return hash & (slots_.size() - 1);
  }
  static std::size_t LongNameHash(std::string_view name);
  bool IsRowOf(std::string_view name, std::size_t row) const;
  std::unique_ptr<TagTable> classicTags_;
};

// Why a dialect could not be built: the 1-based line of the definitions the
// reason is about (0 when it is about none), and the reason in plain words.
struct DialectError {
  std::size_t Line = 0;
  std::string Reason;
};

// The built-in dialect of that name ("classic", "forum"; letter case as
// written), or null when there is none.
std::shared_ptr<const Dialect> BuiltInDialect(std::string_view name);

// `base` with the tags of a tags file's text added or overriding its own
// (one definition a line; "#" lines and empty lines ignored). Null, with
// `error` filled in, when a line is refused: nothing of the file is used.
std::shared_ptr<const Dialect> DialectWithTags(std::shared_ptr<const Dialect> base,
                                               std::string_view definitions, DialectError& error);

// Whether the dialect has a tag of that name, as the dialect spells it, in
// any letter case (for a list of allowed tags).
bool DialectHasTag(const Dialect& dialect, std::string_view name);

// What one conversion reads with: a dialect (null: classic) and the names
// of the tags it allows (empty: all of the dialect's); the others stay text
// as written.
struct DialectChoice {
  std::shared_ptr<const Dialect> Reading = nullptr;
  std::vector<std::string> Allowed = {};
  // The address of a quoted post, its number written as "{POST}" (empty:
  // a quotation links nowhere).
  std::string PostLink = {};
};

// A choice made ready for one conversion: the dialect held, and for an
// allowed list, which of its rows are allowed. For the classic dialect that
// is the table of row lists the scan looks its tags up in, with the rows of
// the tags left out removed, so that a conversion that allows fewer tags
// compares fewer rows and never more.
class DialectInUse {
 public:
  DialectInUse();
  ~DialectInUse();
  DialectInUse(const DialectInUse&) = delete;
  DialectInUse& operator=(const DialectInUse&) = delete;

  // Takes the choice; false, with `unknownName` set to the first allowed
  // name the dialect lacks, when there is one (the choice is not taken).
  bool Choose(const DialectChoice& choice, std::string& unknownName);

  // The dialect read in (built only when asked for: a conversion of the
  // classic dialect never asks).
  const Dialect& Reading() const { return reading_ ? *reading_ : ClassicDialect(); }
  bool IsClassic() const { return classic_; }
  // The classic table to look tags up in.
  const TagTable& ClassicTable() const { return *classicTable_; }
  // A dialect built on the classic one: its classic tags are looked up in
  // ClassicTable() first.
  bool ReadsClassicTags() const { return readsClassicTags_; }
  // Whether a row of the dialect is allowed.
  bool Allows(std::size_t row) const { return allowed_.empty() || allowed_[row] != 0; }
  const std::string& PostLink() const { return postLink_; }

 private:
  static const Dialect& ClassicDialect();
  std::shared_ptr<const Dialect> reading_;  // null: classic
  bool classic_ = true;
  bool readsClassicTags_ = false;
  const TagTable* classicTable_;
  std::unique_ptr<TagTable> ownClassicTable_;
  std::vector<std::uint8_t> allowed_;
  std::string postLink_;
};

}  // namespace zem::converter
