// Conversion cases kept as data: the case files of tests/cases (their format
// is described in tests/cases/README.md). Each case holds the settings, the
// article's bytes and the bytes the conversion must give.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zem::testing {

struct ConversionCase {
  std::string File;  // the case file's name, for messages
  int Line = 0;      // the line of its "===" in that file
  std::string Name;  // what the case shows, or the fault it pins
  std::string Title;
  std::string Author;
  std::string Copyright;
  bool Emoticons = false;
  bool Page = false;                 // the expected bytes are the whole page, not the fragment
  bool Safe = false;                 // the safe mode ("mode: safe"); the written markup by default
  std::string Dialect = "classic";   // "dialect: forum"
  std::vector<std::string> Allowed;  // "allow: b,i,url": the tags allowed (empty: all)
  std::string PostLink;              // "post link: https://.../{POST}": where a quotation links
  // The operator's settings of the addresses, which only the library and the
  // option mode take (not the job file): the kit's address, and the rel and
  // target of links to other sites (no rel given: the mode's default).
  std::string Assets;
  std::optional<std::string> LinkRel;
  std::string LinkTarget;
  // Whether the job file can carry the case's settings.
  bool JobFileCarries() const { return Assets.empty() && !LinkRel && LinkTarget.empty(); }
  std::string Article;
  std::string Expected;
  // The text output of the same article and settings ("--- text", whose
  // lines end with LF), when the case gives it.
  bool HasText = false;
  std::string Text;
};

// A case file that breaks the format; the message names the file and line.
class CaseFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The cases of one file's text, in order. `fileName` is only for messages.
std::vector<ConversionCase> ParseCaseFile(std::string_view text, const std::string& fileName);

// The cases of every "*.txt" file under `directory` (recursively), files in
// the order of their paths.
std::vector<ConversionCase> ReadCaseFiles(const std::string& directory);

}  // namespace zem::testing
