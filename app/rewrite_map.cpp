/*
 * Parses a prefix map into pairs ordered by falling length of the old prefix, so that a lookup can
 * stop at the first match. The lookup compares bytes exactly and replaces once, never trying its
 * own result again. The callback lends the library that result from a buffer in its context.
 */
#include "app/rewrite_map.h"

#include <algorithm>

#include "zem/zem.h"

namespace zem::app {

namespace {

constexpr bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

RewriteMap RewriteMap::Parse(std::string_view text, std::string& error) {
  RewriteMap map;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trimmed(text.substr(0, end));
    // On a last line without a newline `end` is text.size(), and `end + 1` would pass the end.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.front() == '#') continue;
    std::size_t split = 0;
    while (split < line.size() && !IsBlank(line[split])) ++split;
    const std::string_view old = line.substr(0, split);
    const std::string_view replacement = Trimmed(line.substr(split));
    // Empty means a single word; a blank still inside means a third: "a b c" leaves "b c".
    if (replacement.empty() ||
        std::find_if(replacement.begin(), replacement.end(), IsBlank) != replacement.end()) {
      error = std::to_string(number) + ": expected OLD NEW, two addresses separated by blanks";
      return {};
    }
    map.pairs_.emplace_back(old, replacement);
  }
  // stable: of two equal OLDs the first line wins.
  std::stable_sort(map.pairs_.begin(), map.pairs_.end(), [](const auto& one, const auto& other) {
    // For "/a/b/c", "/a/b" must be met before "/a".
    return one.first.size() > other.first.size();
  });
  return map;
}

bool RewriteMap::Rewrite(std::string_view address, std::string& result) const {
  for (const auto& [old, replacement] : pairs_) {
    if (!address.starts_with(old)) continue;
    result.assign(replacement);
    result.append(address.substr(old.size()));
    return true;
  }
  return false;
}

int RewriteByMap(void* context, int, const char* address, std::size_t length,
                 const char** replacement, std::size_t* replacementLength) {
  // The next match overwrites the buffer, so conversions running at once need a context each.
  auto& rewrite = *static_cast<RewriteContext*>(context);
  if (!rewrite.Map->Rewrite(std::string_view(address, length), rewrite.Replacement))
    return ZEM_REWRITE_KEEP;
  *replacement = rewrite.Replacement.data();
  *replacementLength = rewrite.Replacement.size();
  return ZEM_REWRITE_REPLACE;
}

}  // namespace zem::app
