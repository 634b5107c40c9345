// Emoticon groups and the image markup that replaces them, tried in order at
// a scan position while emoticons are wanted outside code blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/ascii.h"
#include "converter/conversion_state.h"

namespace zem::converter {

struct EmoticonRule {
  std::string_view Match;   // its length is the width and the advance
  bool Folded = true;       // the window is lower-cased before the comparison
  std::string_view Markup;  // written in place of the group, no line end
};

// The rows whose match text holds a letter are not folded, so they match only
// in the case shown (":D" but not ":d", ":o" but not ":O").
// clang-format off
inline constexpr EmoticonRule EmoticonTable[] = {
    {":)",   true,  "<img src=\"emoticons/smiley.gif\" rel=\":)\" />"},
    {";)",   true,  "<img src=\"emoticons/wink.gif\" rel=\";)\" />"},
    {":D",   false, "<img src=\"emoticons/cheesy.gif\" rel=\":D\" />"},
    {";D",   false, "<img src=\"emoticons/grin.gif\" rel=\";D\" />"},
    {">:(",  true,  "<img src=\"emoticons/angry.gif\" rel=\">:(\" />"},
    {":(",   true,  "<img src=\"emoticons/sad.gif\" rel=\":(\" />"},
    {":o",   false, "<img src=\"emoticons/shocked.gif\" rel=\":o\" />"},
    {"8)",   true,  "<img src=\"emoticons/cool.gif\" rel=\"8)\" />"},
    {"???",  true,  "<img src=\"emoticons/huh.gif\" rel=\"???\" />"},
    {"::)",  true,  "<img src=\"emoticons/rolleyes.gif\" rel=\"::)\" />"},
    {":P",   false, "<img src=\"emoticons/tongue.gif\" rel=\":P\" />"},
    {":-[",  true,  "<img src=\"emoticons/embarassed.gif\" rel=\":-[\" />"},
    {":-X",  false, "<img src=\"emoticons/lipsrsealed.gif\" rel=\":-X\" />"},
    {":-\\", true,  "<img src=\"emoticons/undecided.gif\" rel=\":-\\\" />"},
    {":-*",  true,  "<img src=\"emoticons/kiss.gif\" rel=\":-*\" />"},
    {":'(",  true,  "<img src=\"emoticons/cry.gif\" rel=\":'(\" />"},
};
// clang-format on

constexpr bool HoldsLetter(std::string_view text) {
  for (const char byte : text) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) return true;
  }
  return false;
}

// Each markup is an image from the emoticons folder whose rel attribute
// repeats the group it replaces.
constexpr bool EveryMarkupCarriesItsMatch() {
  constexpr std::string_view picture = "<img src=\"emoticons/";
  constexpr std::string_view rel = ".gif\" rel=\"";
  for (const EmoticonRule& rule : EmoticonTable) {
    if (!rule.Markup.starts_with(picture)) return false;
    const std::size_t relAt = rule.Markup.find(rel);
    if (relAt == std::string_view::npos) return false;
    const std::string_view carried = rule.Markup.substr(relAt + rel.size());
    if (!carried.starts_with(rule.Match) || carried.substr(rule.Match.size()) != "\" />") {
      return false;
    }
  }
  return true;
}

constexpr bool OnlyLetterlessRowsAreFolded() {
  for (const EmoticonRule& rule : EmoticonTable) {
    if (rule.Folded == HoldsLetter(rule.Match)) return false;
    if (rule.Match.size() < 2 || rule.Match.size() > 3) return false;
  }
  return true;
}

static_assert(std::size(EmoticonTable) == 16);
static_assert(EveryMarkupCarriesItsMatch());
static_assert(OnlyLetterlessRowsAreFolded());
static_assert(NoMatchIsPrefixOfAnother(EmoticonTable,
                                       [](const EmoticonRule& rule) { return rule.Match; }));

// The rows of the table by their first two bytes (as the row compares them):
// a class for each byte that begins some row, and for each class and second
// byte a short list of rows in table order.
struct EmoticonRowList {
  static constexpr std::size_t kMost = 4;
  std::uint8_t Rows[kMost]{};
  std::uint8_t Count = 0;
};
struct EmoticonRowTable {
  static constexpr std::size_t kClasses = 8;  // class 0: no row begins with the byte
  std::uint8_t ClassOf[256]{};
  EmoticonRowList Rows[kClasses][256]{};
};

constexpr EmoticonRowTable BuildEmoticonRowTable() {
  EmoticonRowTable table{};
  std::size_t classes = 1;
  char firsts[EmoticonRowTable::kClasses]{};
  for (std::size_t row = 0; row < std::size(EmoticonTable); ++row) {
    const EmoticonRule& rule = EmoticonTable[row];
    std::size_t klass = 1;
    while (klass < classes && firsts[klass] != rule.Match[0]) ++klass;
    if (klass == classes) {
      if (classes == EmoticonRowTable::kClasses) throw "more first bytes than classes";
      firsts[classes++] = rule.Match[0];
    }
    for (int one = 0; one < 256; ++one) {
      const char first = static_cast<char>(one);
      if ((rule.Folded ? LowerAscii(first) : first) != rule.Match[0]) continue;
      table.ClassOf[one] = static_cast<std::uint8_t>(klass);
    }
    for (int two = 0; two < 256; ++two) {
      const char second = static_cast<char>(two);
      if ((rule.Folded ? LowerAscii(second) : second) != rule.Match[1]) continue;
      EmoticonRowList& list = table.Rows[klass][two];
      if (list.Count == EmoticonRowList::kMost) throw "more rows share two bytes than a list holds";
      list.Rows[list.Count++] = static_cast<std::uint8_t>(row);
    }
  }
  return table;
}
inline constexpr EmoticonRowTable kEmoticonRowsByPair = BuildEmoticonRowTable();

// Writes the markup of a row that matches at the state's ScanPosition and
// advances past its group.
inline void ApplyEmoticon(ConversionState& state, const EmoticonRule& rule) {
  const AddressMarkup& addresses = state.Addresses;
  const std::size_t row = static_cast<std::size_t>(&rule - EmoticonTable);
  if (!addresses.EmoticonMarkup.empty()) {
    Write(state, addresses.EmoticonMarkup[row]);
  } else {
    Write(state, addresses.EmoticonAltText ? AltTextEmoticonMarkup(row) : rule.Markup);
  }
  state.ScanPosition += rule.Match.size();
}

// Replaces at most one group at the state's ScanPosition: writes the first
// matching row's markup and advances past the group; writes and changes
// nothing when no row matches. The caller checks the gate (emoticons wanted,
// no code block on top). Only the rows whose first two bytes agree with the
// line's (see kEmoticonRowsByPair) are compared, in table order. Inline: the
// scan asks at every byte that can begin a group.
inline void TryEmoticons(ConversionState& state) {
  const std::string_view line = state.CurrentLine;
  const std::size_t offset = state.ScanPosition - 1;
  // Every group is at least two bytes long.
  if (line.size() - offset < 2) return;
  const std::size_t klass = kEmoticonRowsByPair.ClassOf[static_cast<unsigned char>(line[offset])];
  if (klass == 0) return;
  const EmoticonRowList& rows =
      kEmoticonRowsByPair.Rows[klass][static_cast<unsigned char>(line[offset + 1])];
  for (std::size_t index = 0; index < rows.Count; ++index) {
    const EmoticonRule& rule = EmoticonTable[rows.Rows[index]];
    if (!WindowMatches(line, offset, rule.Match, rule.Folded)) continue;
    ApplyEmoticon(state, rule);
    return;
  }
}

}  // namespace zem::converter
