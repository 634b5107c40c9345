// Emoticon groups and the image markup that replaces them, tried in order at
// a scan position while emoticons are wanted outside code blocks.
#pragma once

#include <cstddef>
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

// Replaces at most one group at the state's ScanPosition, comparing every
// row's window in table order: writes the first matching row's markup and
// advances past the group; writes and changes nothing when no row matches.
// The caller checks the gate (emoticons wanted, no code block on top). The
// plain scan runs it, to prove that the program's fast scan writes the same
// bytes; that one finds the row through MatchingEmoticon (rule_lookup.h).
void TryEmoticons(ConversionState& state);

// Writes the markup of a row that matches at the state's ScanPosition and
// advances past its group.
void ApplyEmoticon(ConversionState& state, const EmoticonRule& rule);

}  // namespace zem::converter
