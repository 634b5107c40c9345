// Lines of an article that was stored HTML-escaped, as several forum engines
// store their posts: the text the author typed, with < > " & ' written as
// entities. Decoding them once before the conversion gives back the typed
// text, which the conversion then treats as any other: "&amp;lt;" was a
// typed "&lt;" and stays that text.
//
// Only the entities such engines write are decoded; every other "&" (a
// named or numbered entity the author typed, a lone "&", an entity without
// its ";") is left as it is. An entity never spans a line end, so whole
// lines are decoded, whatever pieces they arrived in. Header-only, for the
// library and the WebAssembly build alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace zem::services {

// An entity and the byte it stands for.
struct EscapedEntity {
  std::string_view Text;
  char Byte;
};

// The five entities forum engines write, and "&#039;", the form PHP's
// htmlspecialchars gives the apostrophe (with ENT_QUOTES, its default
// since PHP 8.1), which engines written in PHP store. The named "&apos;"
// and the hexadecimal "&#x27;" come from other escapers and stay text.
inline constexpr std::array<EscapedEntity, 6> kEscapedEntities = {{
    {"&lt;", '<'},
    {"&gt;", '>'},
    {"&quot;", '"'},
    {"&amp;", '&'},
    {"&#39;", '\''},
    {"&#039;", '\''},
}};

consteval bool EscapedEntitiesAreWellFormed() {
  for (const EscapedEntity& entity : kEscapedEntities) {
    if (entity.Text.size() < 3 || entity.Text.front() != '&' || entity.Text.back() != ';')
      return false;
    // An entity that began another would make the first match depend on
    // the rows' order.
    for (const EscapedEntity& other : kEscapedEntities) {
      if (&other != &entity && other.Text.starts_with(entity.Text)) return false;
    }
  }
  return true;
}
static_assert(EscapedEntitiesAreWellFormed(), "each entity is '&' ... ';' and begins no other");

class EscapedLines {
 public:
  // The line with every entity above decoded once: a view of `line` itself
  // when it holds no "&", else of a buffer of this object, valid until the
  // next call. The buffer grows to the longest line decoded, no further.
  std::string_view Decoded(std::string_view line) {
    const char* ampersand = Find(line);
    if (ampersand == nullptr) return line;
    decoded_.clear();
    while (ampersand != nullptr) {
      const auto before = static_cast<std::size_t>(ampersand - line.data());
      decoded_.append(line.substr(0, before));
      line.remove_prefix(before);
      const EscapedEntity* entity = EntityAtStart(line);
      if (entity == nullptr) {
        decoded_ += '&';
        line.remove_prefix(1);
      } else {
        decoded_ += entity->Byte;
        line.remove_prefix(entity->Text.size());
      }
      ampersand = Find(line);
    }
    decoded_.append(line);
    return decoded_;
  }

 private:
  static const char* Find(std::string_view text) {
    if (text.empty()) return nullptr;
    return static_cast<const char*>(std::memchr(text.data(), '&', text.size()));
  }

  static const EscapedEntity* EntityAtStart(std::string_view text) {
    for (const EscapedEntity& entity : kEscapedEntities) {
      if (text.starts_with(entity.Text)) return &entity;
    }
    return nullptr;
  }

  std::string decoded_;
};

}  // namespace zem::services
