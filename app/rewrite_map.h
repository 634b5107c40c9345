// The option mode's map of address prefixes (--rewrite=FILE): each line
// "OLD NEW" makes every link and picture address that begins with OLD begin
// with NEW instead (old post addresses mapped to new ones, pictures sent
// through a proxy). Empty lines and lines whose first byte other than blanks
// is "#" say nothing. The longest OLD that begins an address wins; an address
// that none begins is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zem::app {

class RewriteMap {
 public:
  // The map a file's text gives; on a line that is not "OLD NEW" (two words
  // separated by blanks or tabs) `error` is set to "LINE: what" and the map
  // is empty.
  static RewriteMap Parse(std::string_view text, std::string& error);

  bool IsEmpty() const { return pairs_.empty(); }
  // The address with its prefix replaced, into `result`; false when no OLD
  // begins it.
  bool Rewrite(std::string_view address, std::string& result) const;

 private:
  // Longest OLD first.
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// The library's rewrite hook over a map; `context` is a RewriteContext.
struct RewriteContext {
  const RewriteMap* Map = nullptr;
  std::string Replacement;  // the last address given, until the library copied it
};
int RewriteByMap(void* context, int kind, const char* address, std::size_t length,
                 const char** replacement, std::size_t* replacementLength);

}  // namespace zem::app
