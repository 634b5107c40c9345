// Writes the fuzzing dictionary from the rule tables themselves, so that it
// holds every tag, closing tag, terminator and emoticon group however the
// tables change: each match text as it stands and in capitals (the tags are
// compared lower-cased), then the bytes that the line reading and the item
// rules of the dialogue treat specially. Run by the build:
// make_dictionary OUTPUT
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/collecting_handlers.h"
#include "converter/emoticon_table.h"
#include "converter/tag_rule_chain.h"
#include "tests/support/shown_bytes.h"

namespace {

// An entry in libFuzzer's notation, between double quotes.
std::string Quoted(std::string_view text) {
  return "\"" + zem::testing::ShownBytes(text, zem::testing::Notation::FuzzDictionary) + "\"";
}

std::string Capitals(std::string_view text) {
  std::string upper(text);
  for (char& byte : upper) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  }
  return upper;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_dictionary OUTPUT\n");
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> entries;  // name, text
  std::set<std::string> seen;
  const auto add = [&](const std::string& name, std::string_view text) {
    if (seen.insert(std::string(text)).second) entries.emplace_back(name, std::string(text));
  };
  int row = 0;
  for (const auto& rule : zem::converter::TagRuleChain)
    add("tag_" + std::to_string(++row), rule.Match);
  row = 0;
  for (const auto& rule : zem::converter::CollectingHandlers) {
    add("terminator_" + std::to_string(++row), rule.Terminator);
  }
  row = 0;
  for (const auto& rule : zem::converter::TagRuleChain) {
    add("tag_capitals_" + std::to_string(++row), Capitals(rule.Match));
  }
  row = 0;
  for (const auto& rule : zem::converter::CollectingHandlers) {
    add("terminator_capitals_" + std::to_string(++row), Capitals(rule.Terminator));
  }
  row = 0;
  for (const auto& rule : zem::converter::EmoticonTable) {
    add("emoticon_" + std::to_string(++row), rule.Match);
  }
  // The line reading: line ends, Ctrl-Z, NUL; the comment marking: tab and
  // apostrophe; the dialogue's items: double quote and comma.
  const std::pair<const char*, std::string_view> special[] = {
      {"crlf", "\r\n"},    {"cr", "\r"},           {"lf", "\n"},
      {"ctrl_z", "\x1a"},  {"tab", "\t"},          {"nul", {"\0", 1}},
      {"apostrophe", "'"}, {"double_quote", "\""}, {"comma", ","},
  };
  for (const auto& [name, text] : special) add(name, text);

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "# Made by make_dictionary from the rule tables; not to be edited.\n");
  for (const auto& [name, text] : entries) {
    std::fprintf(out, "%s=%s\n", name.c_str(), Quoted(text).c_str());
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
