// Dialects: which tags and emoticons a conversion reads and what it writes
// for them. "classic" is the fixed table every conversion has read so far
// (the job file, the dialogue and the option mode's default); others are
// built in or come from a tags file. A dialect is built once and never
// changed afterwards, so that any number of conversions on any threads can
// share it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zem::converter {

class Dialect;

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
  std::shared_ptr<const Dialect> Reading;
  std::vector<std::string> Allowed;
};

}  // namespace zem::converter
