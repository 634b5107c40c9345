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

#include "converter/ascii.h"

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
inline std::optional<ForumTagHead> ReadForumTagHead(std::string_view line, std::size_t offset);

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
inline bool ReadForumTag(std::string_view line, const ForumTagHead& head, ForumTag& tag);

// True when the bytes are equal after lower-casing A to Z.
bool SameLetters(std::string_view written, std::string_view lowerCase);

// The head and the tag are read at every "[" of an article: inline here, with
// what most tags never need out of line.
namespace forum_tag_detail {
// Each byte a name may hold (letters and digits) lower-cased; 0 for others.
inline constexpr auto kNameBytes = [] {
  std::array<char, 256> lower{};
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<char>(value);
    if (IsLetter(byte) || IsDigit(byte)) lower[static_cast<std::size_t>(value)] = LowerAscii(byte);
  }
  return lower;
}();
// The width of what follows a name's ":" in its head: a stored closer's
// kind, and the unique id (0 when neither stands there).
std::size_t SuffixWidth(std::string_view line, std::size_t at, bool closing);
// The tag's argument and attributes from `at` (after its head) to its "]".
bool ReadTagRest(std::string_view line, std::size_t offset, std::size_t at, ForumTag& tag);
}  // namespace forum_tag_detail

inline std::optional<ForumTagHead> ReadForumTagHead(std::string_view line, std::size_t offset) {
  using forum_tag_detail::kNameBytes;
  const char* const bytes = line.data();
  const std::size_t size = line.size();
  if (offset >= size || bytes[offset] != '[') return std::nullopt;
  ForumTagHead head;
  std::size_t at = offset + 1;
  if (at < size && bytes[at] == '/') {
    head.Closing = true;
    ++at;
  }
  const std::size_t nameAt = at;
  std::uint64_t key = 0;
  if (at < size && bytes[at] == '*') {
    key = TagNameKeyStep(key, '*');
    ++at;
  } else if (at < size && IsLetter(bytes[at])) {
    for (char lower = 0; at < size && (lower = kNameBytes[static_cast<unsigned char>(bytes[at])]);
         ++at) {
      key = TagNameKeyStep(key, lower);
    }
  }
  if (at == nameAt || at - nameAt > kMostTagNameBytes) return std::nullopt;
  head.Name = std::string_view(bytes + nameAt, at - nameAt);
  head.NameKey = at - nameAt <= kKeyedNameBytes ? key : 0;
  if (at < size && bytes[at] == ':') at += forum_tag_detail::SuffixWidth(line, at, head.Closing);
  head.End = at;
  return head;
}

inline bool ReadForumTag(std::string_view line, const ForumTagHead& head, ForumTag& tag) {
  tag.AttributeCount = 0;
  tag.HasArgument = false;
  tag.Argument = {};
  tag.Closing = head.Closing;
  tag.Name = head.Name;
  const std::size_t offset =
      static_cast<std::size_t>(head.Name.data() - line.data()) - (head.Closing ? 2 : 1);
  // Most tags end right after their name.
  if (head.End < line.size() && line[head.End] == ']') {
    tag.Width = head.End + 1 - offset;
    return true;
  }
  return forum_tag_detail::ReadTagRest(line, offset, head.End, tag);
}

}  // namespace zem::converter
