// Checks that the fuzzing dictionary holds every match text of the rule
// tables (and the closing tags of the collecting rows), so that the fuzzer
// finds every rule however the tables change. Run: dictionary_check zem.dict
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "converter/collecting_handlers.h"
#include "converter/emoticon_table.h"
#include "converter/tag_rule_chain.h"

namespace {

// A dictionary entry: "text" with \\, \" and \xHH escapes; comments and
// names before the quotes are ignored.
std::set<std::string> Entries(std::istream& in) {
  std::set<std::string> entries;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t open = line.find('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos) continue;
    std::string text;
    for (std::size_t index = open + 1; index < line.size() && line[index] != '"'; ++index) {
      if (line[index] != '\\' || index + 1 >= line.size()) {
        text.push_back(line[index]);
      } else if (line[index + 1] == 'x' && index + 3 < line.size()) {
        text.push_back(static_cast<char>(std::stoi(line.substr(index + 2, 2), nullptr, 16)));
        index += 3;
      } else {
        text.push_back(line[++index]);
      }
    }
    entries.insert(text);
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dictionary_check DICTIONARY\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::set<std::string> entries = Entries(in);
  int missing = 0;
  auto need = [&](std::string_view text) {
    if (entries.count(std::string(text)) == 0) {
      std::cerr << "missing from the dictionary: " << text << "\n";
      ++missing;
    }
  };
  for (const auto& rule : zem::converter::TagRuleChain) need(rule.Match);
  for (const auto& rule : zem::converter::CollectingHandlers) need(rule.Terminator);
  for (const auto& rule : zem::converter::EmoticonTable) need(rule.Match);
  return missing == 0 ? 0 : 1;
}
