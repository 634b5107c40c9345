// Character references ("&amp;", "&#169;", "&#xA9;") as a browser shows
// them: the text output writes the character instead of the reference.
#pragma once

#include <cstddef>
#include <string_view>

namespace zem::converter {

// The UTF-8 bytes of a character, at most four.
struct CharacterBytes {
  char Bytes[4]{};
  std::size_t Size = 0;
  // Never past the array, as the compiler can see where the view is copied.
  std::string_view View() const { return {Bytes, Size < sizeof Bytes ? Size : sizeof Bytes}; }
};

// The character a whole reference stands for ("&" ... ";", as
// CharacterReferenceAt finds them). A numeric one as the HTML parser reads
// it: 0, a surrogate or a value past U+10FFFF is U+FFFD, and 128 to 159
// the Windows-1252 characters of those bytes. A named one from the names of
// HTML 4 and "apos"; another name is no character (Size 0), and the
// reference stays as it is written, as a browser shows an unknown name.
CharacterBytes CharacterOf(std::string_view reference);

}  // namespace zem::converter
