// Reading one bracket tag as the forum engines store them: a name in any
// letter case, an argument after "=" (unquoted, in double or in single
// quotes), named attributes after blanks, and the unique-id suffix that one
// engine writes into every tag it stores ("[b:1a2b3c4d]", "[/list:u:1a2b3c4d]").
// The reader only says what the bytes are; which names mean something is the
// dialect's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zem::converter {

struct TagAttribute {
  std::string_view Name;   // as written
  std::string_view Value;  // without its quotes
};

struct ForumTag {
  // The tag's bytes from "[" to its "]", both included.
  std::size_t Width = 0;
  bool Closing = false;
  // As written (letter case kept), without the unique-id suffix; "*" for a
  // list item.
  std::string_view Name;
  bool HasArgument = false;
  // The "=" argument, without its quotes and its unique-id suffix.
  std::string_view Argument;
  // A tag with more attributes than this is read as text: no forum form
  // writes more than three, and the bound keeps a tag a small fixed-size
  // value (read at every tag: its size is its cost).
  static constexpr std::size_t kMostAttributes = 4;
  std::array<TagAttribute, kMostAttributes> Attributes;
  std::size_t AttributeCount = 0;

  // The value of the attribute of that name, in any letter case; absent
  // when the tag has none.
  std::optional<std::string_view> Attribute(std::string_view name) const;
};

// The longest tag name read: longer bracket words are text.
inline constexpr std::size_t kMostTagNameBytes = 32;

// The head of a tag at `offset`: "[" or "[/", the name and its unique-id
// suffix. `End` is the 0-based place right after it (where "]", "=" or the
// attributes follow). None when no name stands there.
struct ForumTagHead {
  bool Closing = false;
  std::string_view Name;
  std::size_t End = 0;
  std::uint64_t NameKey = 0;  // TagNameKey(Name)
};
std::optional<ForumTagHead> ReadForumTagHead(std::string_view line, std::size_t offset);

// For a dialect's lookup of its tags by name, in any letter case: a name of
// at most kKeyedNameBytes has its lower-cased bytes packed into one word,
// the last in the lowest byte (no name byte is 0, so each such name has a
// key of its own, and comparing keys compares names); a longer name has the
// key 0, and the dialect hashes it (FNV-1a of its lower-cased bytes) and
// compares its bytes.
inline constexpr std::size_t kKeyedNameBytes = 8;
constexpr std::uint64_t TagNameKeyStep(std::uint64_t key, char lowerCaseByte) {
  return (key << 8) | static_cast<unsigned char>(lowerCaseByte);
}
std::uint64_t TagNameKey(std::string_view name);
std::uint32_t TagNameHash(std::string_view name);

// The tag that begins at the 0-based `offset` of `line` (where a "["
// stands), or none when the bytes there are not one: no "]" before the
// line's end, a "[" before the "]" (so that a run of unclosed tags costs
// each byte once), an empty or over-long name, a quote left open.
std::optional<ForumTag> ReadForumTag(std::string_view line, std::size_t offset);
// The same, from its head as ReadForumTagHead read it, into `tag`; false
// when the bytes are not a tag.
bool ReadForumTag(std::string_view line, const ForumTagHead& head, ForumTag& tag);

// True when the bytes are equal after lower-casing A to Z.
bool SameLetters(std::string_view written, std::string_view lowerCase);

}  // namespace zem::converter
