// The tags of a dialect other than the classic one: read as the forum
// engines store them (forum_tag.h), looked up by name in the conversion's
// dialect, and applied with the balance of the safe mode's open elements,
// each element carrying the markup its row wrote.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "converter/conversion_state.h"
#include "converter/custom_tags.h"
#include "converter/forum_tag.h"

namespace zem::converter {

// Tries the conversion's dialect at the state's ScanPosition, where a "["
// stands. On a tag that the dialect has, allows and can apply there, the
// tag (and for a tag whose body is its address, the body and the closer)
// is consumed and its markup written; true. Otherwise nothing is consumed
// (the bytes stay text, as written); false.
bool TryDialectTag(ConversionState& state);

// What the page and the text output read alike.

// The closer of the dialect's `row` after the 0-based `from` on the
// state's line: where its "[" stands and its width; none when the line
// holds none. The last search is kept, so that a run of openers without
// closers costs the line once.
struct DialectCloser {
  std::size_t At = 0;
  std::size_t Width = 0;
};
std::optional<DialectCloser> FindDialectCloser(ConversionState& state, std::size_t row,
                                               std::size_t from);
// An address that the page may carry: not empty, no blank or control
// byte, and of an allowed scheme.
bool DialectAddressFits(std::string_view address, bool mail);
// A video's identity on its site: letters, digits, "-" and "_".
bool IsVideoId(std::string_view id);
// A language of a code block: letters, digits and "+", "#", "-", "_".
bool IsLanguage(std::string_view language);

// A tag of a tags file whose name `head` read on the state's line: the
// first of the row's definitions whose pattern reads the bytes after the
// name, its tokens' values (a collected body's up to its closer), and the
// 0-based place after the tag (after its closer, for a collected body).
// False when no definition reads them.
struct CustomTagRead {
  const CustomTag* Definition = nullptr;
  std::vector<std::string_view> Values;
  std::size_t End = 0;
};
bool ReadCustomTag(ConversionState& state, std::size_t row, const ForumTagHead& head,
                   CustomTagRead& read);

}  // namespace zem::converter
