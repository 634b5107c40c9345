#include "converter/forum_tag.h"

#include <array>

#include "converter/ascii.h"
#include "converter/rule_start_bytes.h"
#include "converter/rule_start_search.h"

namespace zem::converter {

namespace {

constexpr bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}
constexpr bool IsAttributeNameByte(char byte) {
  return IsLetter(byte) || IsDigit(byte) || byte == '_' || byte == '-';
}

// The stored unique id: 8 to 10 lower-case letters and digits (the engine
// that writes it uses 8; its older version 10 hexadecimal digits). A run of
// another length is not one, so that a port or a time in an argument is
// not cut.
constexpr std::size_t kShortestUniqueId = 8;
constexpr std::size_t kLongestUniqueId = 10;
constexpr bool IsUniqueIdByte(char byte) {
  return (byte >= 'a' && byte <= 'z') || IsDigit(byte);
}

// The length of ":" and a unique id at `at`, or 0.
std::size_t UniqueIdAt(std::string_view line, std::size_t at) {
  if (at >= line.size() || line[at] != ':') return 0;
  std::size_t end = at + 1;
  while (end < line.size() && end - at - 1 <= kLongestUniqueId && IsUniqueIdByte(line[end])) ++end;
  const std::size_t length = end - at - 1;
  return length >= kShortestUniqueId && length <= kLongestUniqueId ? end - at : 0;
}

// The bytes of a text with a unique-id suffix at its end taken off.
std::string_view WithoutUniqueId(std::string_view text) {
  for (std::size_t length = kShortestUniqueId; length <= kLongestUniqueId; ++length) {
    if (text.size() <= length) break;
    const std::size_t colon = text.size() - length - 1;
    if (UniqueIdAt(text, colon) == length + 1) return text.substr(0, colon);
  }
  return text;
}

// Reads a value at `at`: in double or single quotes (no "[" or line end
// inside), or unquoted up to a blank or "]" (and then not empty). On
// success `at` is past the value and `value` holds it.
bool ReadValue(std::string_view line, std::size_t& at, std::string_view& value) {
  if (at >= line.size()) return false;
  const char quote = line[at];
  if (quote == '"' || quote == '\'') {
    const std::size_t from = at + 1;
    for (std::size_t end = from; end < line.size(); ++end) {
      if (line[end] == '[') return false;
      if (line[end] == quote) {
        value = line.substr(from, end - from);
        at = end + 1;
        return true;
      }
    }
    return false;
  }
  const std::size_t from = at;
  while (at < line.size() && line[at] != ']' && line[at] != '[' && !IsBlank(line[at])) {
    ++at;
  }
  value = line.substr(from, at - from);
  return at > from && at < line.size() && line[at] != '[';
}

// True when blanks and then an attribute name with its "=" follow `at`.
bool AttributeFollows(std::string_view line, std::size_t at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  const std::size_t from = at;
  while (at < line.size() && IsAttributeNameByte(line[at])) ++at;
  return at > from && IsLetter(line[from]) && at < line.size() && line[at] == '=';
}

// The unquoted "=" argument: up to "]", or up to the blanks before the
// first named attribute ("[quote=Ann Smith post_id=3]" names "Ann Smith").
// The bytes where an unquoted argument may end.
consteval ByteSet ArgumentEndBytes() {
  ByteSet set{};
  for (const char byte : {']', '[', ' ', '\t'}) set[static_cast<unsigned char>(byte)] = true;
  return set;
}
constexpr ByteSet kArgumentEndBytes = ArgumentEndBytes();

bool ReadUnquotedArgument(std::string_view line, std::size_t& at, std::string_view& value) {
  // Found by the block search: most arguments (addresses, names) hold
  // none of them before their "]".
  const std::size_t from = at;
  for (; (at = FindMemberOf<kArgumentEndBytes>(line, at, line.size())) < line.size(); ++at) {
    const char byte = line[at];
    if (byte == ']' || byte == '[' || AttributeFollows(line, at)) break;
  }
  if (at >= line.size() || line[at] == '[') return false;
  value = WithoutUniqueId(line.substr(from, at - from));
  return true;
}

}  // namespace

bool SameLetters(std::string_view written, std::string_view lowerCase) {
  if (written.size() != lowerCase.size()) return false;
  for (std::size_t index = 0; index < written.size(); ++index) {
    if (LowerAscii(written[index]) != lowerCase[index]) return false;
  }
  return true;
}

std::optional<std::string_view> ForumTag::Attribute(std::string_view name) const {
  for (std::size_t index = 0; index < AttributeCount; ++index) {
    if (SameLetters(Attributes[index].Name, name)) return Attributes[index].Value;
  }
  return std::nullopt;
}

namespace forum_tag_detail {

std::size_t SuffixWidth(std::string_view line, std::size_t at, bool closing) {
  std::size_t width = 0;
  // A stored closer of a list or an item names its kind ("[/list:u:…]",
  // "[/list:o:…]", "[/*:m:…]") before the unique id.
  if (closing && at + 2 < line.size() &&
      (line[at + 1] == 'u' || line[at + 1] == 'o' || line[at + 1] == 'm') &&
      (line[at + 2] == ':' || line[at + 2] == ']')) {
    width = 2;
  }
  return width + UniqueIdAt(line, at + width);
}

}  // namespace forum_tag_detail

std::uint64_t TagNameKey(std::string_view name) {
  if (name.size() > kKeyedNameBytes) return 0;
  std::uint64_t key = 0;
  for (const char byte : name) key = TagNameKeyStep(key, LowerAscii(byte));
  return key;
}

std::uint32_t TagNameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char byte : name)
    hash = (hash ^ static_cast<unsigned char>(LowerAscii(byte))) * 16777619u;
  return hash;
}

std::optional<ForumTag> ReadForumTag(std::string_view line, std::size_t offset) {
  const std::optional<ForumTagHead> head = ReadForumTagHead(line, offset);
  if (!head) return std::nullopt;
  std::optional<ForumTag> tag{std::in_place};
  if (!ReadForumTag(line, *head, *tag)) return std::nullopt;
  return tag;
}

namespace forum_tag_detail {

bool ReadTagRest(std::string_view line, std::size_t offset, std::size_t at, ForumTag& tag) {
  if (at < line.size() && line[at] == '=') {
    if (tag.Closing) return false;
    ++at;
    tag.HasArgument = true;
    if (at < line.size() && (line[at] == '"' || line[at] == '\'')) {
      if (!ReadValue(line, at, tag.Argument)) return false;
      at += UniqueIdAt(line, at);
    } else if (!ReadUnquotedArgument(line, at, tag.Argument)) {
      return false;
    }
  }
  while (true) {
    const std::size_t blanksAt = at;
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) return false;
    if (line[at] == ']') break;
    // An attribute needs a blank before it.
    if (at == blanksAt || tag.Closing || tag.AttributeCount == ForumTag::kMostAttributes) {
      return false;
    }
    const std::size_t attributeAt = at;
    while (at < line.size() && IsAttributeNameByte(line[at])) ++at;
    if (at == attributeAt || !IsLetter(line[attributeAt]) || at >= line.size() || line[at] != '=') {
      return false;
    }
    TagAttribute& attribute = tag.Attributes[tag.AttributeCount++];
    attribute.Name = line.substr(attributeAt, at - attributeAt);
    ++at;
    if (!ReadValue(line, at, attribute.Value)) return false;
  }
  tag.Width = at + 1 - offset;
  return true;
}

}  // namespace forum_tag_detail

}  // namespace zem::converter
