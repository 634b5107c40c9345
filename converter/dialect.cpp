#include "converter/dialect.h"

#include <algorithm>
#include <bit>

#include "converter/ascii.h"
#include "converter/custom_tags.h"
#include "converter/forum_tag.h"
#include "converter/tag_rule_chain.h"

namespace zem::converter {

namespace {

// The name of a classic row's tag: its match text without "[", "/" and the
// "]" or "=" after the name ("[/quote]", "[quote=" and "[list=]" name
// "quote" and "list").
constexpr std::string_view ClassicNameOf(std::string_view match) {
  std::string_view name = match.substr(match[1] == '/' ? 2 : 1);
  return name.substr(0, name.find_first_of("=]"));
}
static_assert(ClassicNameOf("[/quote]") == "quote" && ClassicNameOf("[list=]") == "list" &&
              ClassicNameOf("[quote=") == "quote" && ClassicNameOf("[b]") == "b");

std::vector<DialectRow> ClassicRows() {
  std::vector<DialectRow> rows;
  for (const TagRule& rule : TagRuleChain) {
    const std::string_view name = ClassicNameOf(rule.Match);
    const bool known = std::any_of(rows.begin(), rows.end(),
                                   [&](const DialectRow& row) { return row.Name == name; });
    if (!known) rows.push_back({std::string(name), TagBehaviour::Classic, {}, {}});
  }
  return rows;
}

struct ForumRow {
  std::string_view Name;
  TagBehaviour Behaviour;
  std::string_view Opening{};
  std::string_view Closing{};
};

// The common dialect of the big forum engines, in HTML5: no presentational
// elements, styles only with values from a fixed set or checked, classes
// where the page's stylesheet decides the look. Headings stand one level
// below the page's own title.
// clang-format off
constexpr ForumRow kForumRows[] = {
    {"b",       TagBehaviour::Phrase,  "<strong>", "</strong>"},
    {"i",       TagBehaviour::Phrase,  "<em>", "</em>"},
    {"u",       TagBehaviour::Phrase,  "<u>", "</u>"},
    {"s",       TagBehaviour::Phrase,  "<s>", "</s>"},
    {"strike",  TagBehaviour::Phrase,  "<s>", "</s>"},
    {"sup",     TagBehaviour::Phrase,  "<sup>", "</sup>"},
    {"sub",     TagBehaviour::Phrase,  "<sub>", "</sub>"},
    {"color",   TagBehaviour::Styled,  "color", "</span>"},
    {"size",    TagBehaviour::Styled,  "font-size", "</span>"},
    {"font",    TagBehaviour::Styled,  "font-family", "</span>"},
    {"url",     TagBehaviour::Link,    "<a href=\"", "</a>"},
    {"email",   TagBehaviour::Mail,    "<a href=\"mailto:", "</a>"},
    {"img",     TagBehaviour::Picture, "<img src=\"", "\" alt=\"\">"},
    {"youtube", TagBehaviour::Media,   "https://www.youtube.com/watch?v="},
    {"video",   TagBehaviour::Media},
    {"media",   TagBehaviour::Media},
    {"left",    TagBehaviour::Block,   "<div class=\"left\">", "</div>"},
    {"center",  TagBehaviour::Block,   "<div class=\"center\">", "</div>"},
    {"right",   TagBehaviour::Block,   "<div class=\"right\">", "</div>"},
    {"justify", TagBehaviour::Block,   "<div class=\"justify\">", "</div>"},
    {"indent",  TagBehaviour::Block,   "<div class=\"indent\">", "</div>"},
    {"h",       TagBehaviour::Block,   "<h3>", "</h3>"},
    {"h1",      TagBehaviour::Block,   "<h2>", "</h2>"},
    {"h2",      TagBehaviour::Block,   "<h3>", "</h3>"},
    {"h3",      TagBehaviour::Block,   "<h4>", "</h4>"},
    {"quote",   TagBehaviour::Quote,   "<blockquote>", "</blockquote>"},
    {"spoiler", TagBehaviour::Spoiler, "<details class=\"spoiler\"><summary>", "</details>"},
    {"code",    TagBehaviour::Code,    "<pre><code", "</code></pre>"},
    {"list",    TagBehaviour::List},
    {"*",       TagBehaviour::Item,    "<li>", "</li>"},
    {"hr",      TagBehaviour::Rule,    "<hr>"},
};
// clang-format on

constexpr bool ForumNamesAreLowerCaseAndShort() {
  for (const ForumRow& row : kForumRows) {
    if (row.Name.empty() || row.Name.size() > kMostTagNameBytes || !IsLowerCase(row.Name)) {
      return false;
    }
  }
  return true;
}
static_assert(ForumNamesAreLowerCaseAndShort());

// A medium's address prefix goes into an attribute and the page as it is.
constexpr bool ForumMediaPrefixesNeedNoEscaping() {
  for (const ForumRow& row : kForumRows) {
    if (row.Behaviour == TagBehaviour::Media &&
        row.Opening.find_first_of("&<>\"") != row.Opening.npos) {
      return false;
    }
  }
  return true;
}
static_assert(ForumMediaPrefixesNeedNoEscaping());

std::vector<DialectRow> ForumRows() {
  std::vector<DialectRow> rows;
  for (const ForumRow& row : kForumRows) {
    rows.push_back(
        {std::string(row.Name), row.Behaviour, std::string(row.Opening), std::string(row.Closing)});
  }
  return rows;
}

// The classic lists of `table` keeping only the rows whose tag names a row
// of `dialect` that `keep` accepts, in the table's order.
template <typename Keep>
std::unique_ptr<TagTable> ClassicTableOf(const TagTable& table, const Dialect& dialect, Keep keep) {
  auto own = std::make_unique<TagTable>(table);
  for (TagRowList* lists : {own->Opening, own->Closing}) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      TagRowList& list = lists[byte];
      std::size_t kept = 0;
      for (std::size_t index = 0; index < list.Count; ++index) {
        const std::size_t row = dialect.RowOf(ClassicNameOf(TagRuleChain[list.Rows[index]].Match));
        if (row != Dialect::kNoRow && keep(row)) list.Rows[kept++] = list.Rows[index];
      }
      list.Count = static_cast<std::uint8_t>(kept);
    }
  }
  return own;
}

// Which of kFormattingEnds begins at `at` (just after a "<" and "/" there),
// or none (the table's size).
std::size_t FormattingEndAt(std::string_view markup, std::size_t at) {
  const std::string_view rest = markup.substr(at);
  const auto is = [&](std::size_t index) { return rest.starts_with(kFormattingEnds[index]); };
  if (rest.size() < 4) return std::size(kFormattingEnds);
  switch (rest[2]) {
    case 'a':
      return is(0) ? 0 : std::size(kFormattingEnds);
    case 'b':
      return is(1) ? 1 : std::size(kFormattingEnds);
    case 'c':
      return is(2) ? 2 : std::size(kFormattingEnds);
    case 'e':
      return is(3) ? 3 : std::size(kFormattingEnds);
    case 'i':
      return is(4) ? 4 : std::size(kFormattingEnds);
    case 's':
      return is(5) ? 5 : is(6) ? 6 : is(7) ? 7 : std::size(kFormattingEnds);
    case 'u':
      return is(8) ? 8 : std::size(kFormattingEnds);
    default:
      return std::size(kFormattingEnds);
  }
}

}  // namespace

// Every end tag begins with "</", and no two of them can begin at the same
// place.
bool CountFormattingEnds(std::string_view markup, FormattingCounts& counts) {
  bool found = false;
  for (std::size_t at = markup.find("</"); at != std::string_view::npos;
       at = markup.find("</", at + 2)) {
    const std::size_t index = FormattingEndAt(markup, at);
    if (index < counts.size()) {
      ++counts[index];
      found = true;
    }
  }
  return found;
}

Dialect::Dialect(std::string name, std::vector<DialectRow> rows,
                 std::vector<std::shared_ptr<const CustomTag>> custom)
    : Dialect(std::move(name), std::move(rows), false) {
  custom_ = std::move(custom);
}

Dialect::~Dialect() = default;

Dialect::Dialect(std::string name, std::vector<DialectRow> rows, bool classic)
    : name_(std::move(name)), rows_(std::move(rows)), classic_(classic) {
  for (DialectRow& row : rows_) {
    row.Tag = "[" + row.Name + "]";
    row.ClosingFormatting = {};
    row.ClosesFormatting = CountFormattingEnds(row.Closing, row.ClosingFormatting);
  }
  slots_.assign(std::bit_ceil(4 * rows_.size() + 4), NameSlot{});
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const std::uint64_t key = TagNameKey(rows_[row].Name);
    std::size_t slot = SlotOf(rows_[row].Name, key);
    while (slots_[slot].Row != 0 && rows_[slots_[slot].Row - 1].Name != rows_[row].Name) {
      slot = (slot + 1) & mask;
    }
    // A later row of the same name replaces the earlier (a tags file
    // overriding a built-in tag).
    slots_[slot] = {key, static_cast<std::uint32_t>(row + 1)};
  }
  const bool hasClassicRows = std::any_of(rows_.begin(), rows_.end(), [](const DialectRow& row) {
    return row.Behaviour == TagBehaviour::Classic;
  });
  if (!classic_ && hasClassicRows) {
    classicTags_ = ClassicTableOf(kChainTable, *this, [&](std::size_t row) {
      return rows_[row].Behaviour == TagBehaviour::Classic;
    });
  }
}

std::size_t Dialect::LongNameHash(std::string_view name) {
  return TagNameHash(name);
}

bool Dialect::IsRowOf(std::string_view name, std::size_t row) const {
  return SameLetters(name, rows_[row].Name);
}

std::size_t Dialect::RowOf(std::string_view name) const {
  return RowOf(name, TagNameKey(name));
}

std::shared_ptr<const Dialect> BuiltInDialect(std::string_view name) {
  if (name == "classic") {
    static const auto classic = std::make_shared<const Dialect>("classic", ClassicRows(), true);
    return classic;
  }
  if (name == "forum") {
    static const auto forum = std::make_shared<const Dialect>("forum", ForumRows(), false);
    return forum;
  }
  return nullptr;
}

std::shared_ptr<const Dialect> DialectWithTags(std::shared_ptr<const Dialect> base,
                                               std::string_view definitions, DialectError& error) {
  if (!base) base = BuiltInDialect("classic");
  std::vector<CustomTag> tags;
  if (!LoadCustomTags(definitions, tags, error)) return nullptr;
  // The base's rows, its own tags of a file before this one too, then one
  // row for each name the file defines, after them: the later row of a
  // name is the one found.
  std::vector<DialectRow> rows = base->Rows();
  std::vector<std::shared_ptr<const CustomTag>> custom = base->CustomTags();
  const std::size_t firstOwn = rows.size();
  for (CustomTag& tag : tags) {
    std::size_t row = firstOwn;
    while (row < rows.size() && rows[row].Name != tag.Name) ++row;
    if (row == rows.size()) rows.push_back({tag.Name, TagBehaviour::Custom, {}, {}});
    rows[row].Forms.push_back(static_cast<std::uint32_t>(custom.size()));
    custom.push_back(std::make_shared<const CustomTag>(std::move(tag)));
  }
  return std::make_shared<const Dialect>(base->Name() + "+tags", std::move(rows),
                                         std::move(custom));
}

bool DialectHasTag(const Dialect& dialect, std::string_view name) {
  return dialect.RowOf(name) != Dialect::kNoRow;
}

DialectInUse::DialectInUse() : classicTable_(&kChainTable) {}
DialectInUse::~DialectInUse() = default;

const Dialect& DialectInUse::ClassicDialect() {
  return *BuiltInDialect("classic");
}

bool DialectInUse::Choose(const DialectChoice& choice, std::string& unknownName) {
  // The default choice asks for nothing to be built (the classic dialect's
  // rows are made the first time they are asked for, once for the program).
  if (!choice.Reading && choice.Allowed.empty()) {
    reading_ = nullptr;
    classic_ = true;
    readsClassicTags_ = false;
    classicTable_ = &kChainTable;
    ownClassicTable_.reset();
    allowed_.clear();
    postLink_ = choice.PostLink;
    return true;
  }
  std::shared_ptr<const Dialect> reading =
      choice.Reading ? choice.Reading : BuiltInDialect("classic");
  std::vector<std::uint8_t> allowed;
  if (!choice.Allowed.empty()) {
    allowed.assign(reading->Rows().size(), 0);
    for (const std::string& name : choice.Allowed) {
      const std::size_t row = reading->RowOf(name);
      if (row == Dialect::kNoRow) {
        unknownName = name;
        return false;
      }
      allowed[row] = 1;
    }
  }
  // The classic tags read: the classic table, or the one of a dialect
  // built on it; with an allowed list, without the rows of the tags left
  // out.
  const TagTable* classicTags = reading->IsClassic() ? &kChainTable : reading->ClassicTags();
  ownClassicTable_.reset();
  if (classicTags != nullptr && !allowed.empty()) {
    ownClassicTable_ =
        ClassicTableOf(*classicTags, *reading, [&](std::size_t row) { return allowed[row] != 0; });
  }
  classicTable_ = ownClassicTable_ ? ownClassicTable_.get()
                                   : (classicTags != nullptr ? classicTags : &kChainTable);
  readsClassicTags_ = !reading->IsClassic() && classicTags != nullptr;
  classic_ = reading->IsClassic();
  reading_ = choice.Reading ? std::move(reading) : nullptr;
  allowed_ = std::move(allowed);
  postLink_ = choice.PostLink;
  return true;
}

}  // namespace zem::converter
