/*
 * Turns case files written as plain text into ConversionCase records and refuses text that breaks
 * the format. ReadCaseFiles gathers the files and hands each one's text to ParseCaseFile, which
 * builds a Parser for that one call. The Parser first splits the text into lines, then walks them
 * with a single cursor, next_, shared by Cases, Case and Block: each goes on where the one before
 * it stopped. Markers are looked for in a line's raw text, and escapes are decoded only after
 * that. A broken rule throws CaseFileError, so a half-read list does not reach the caller.
 */
#include "tests/support/case_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zem::testing {

namespace {

// One line of a case file, without its LF.
struct SourceLine {
  // A view into the text given to Parser, so that text must outlive the parser; a finished case
  // holds its own strings.
  std::string_view Text;
  int Number = 0;
};

class Parser {
 public:
  Parser(std::string_view text, const std::string& fileName) : fileName_(fileName) {
    int number = 1;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      lines_.push_back({text.substr(0, end), number++});
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
  }

  // Lines between cases that are no markers are skipped as free text, but they must still pass
  // CheckCharacters.
  std::vector<ConversionCase> Cases() {
    std::vector<ConversionCase> cases;
    while (next_ < lines_.size()) {
      const SourceLine& line = lines_[next_++];
      CheckCharacters(line);
      if (line.Text.starts_with("===")) {
        cases.push_back(Case(line));
        // The new case is already the last element, so the bound leaves it out of the comparison
        // with itself. Names need to be unique within one file only, since each file gets its own
        // parser.
        for (std::size_t earlier = 0; earlier + 1 < cases.size(); ++earlier) {
          if (cases[earlier].Name == cases.back().Name) {
            Fail(line, "a case of this name stands at line " + std::to_string(cases[earlier].Line));
          }
        }
      } else if (line.Text.starts_with("---") || line.Text == "...") {
        Fail(line, "a section marker outside a case");
      }
    }
    return cases;
  }

 private:
  [[noreturn]] void Fail(const SourceLine& line, const std::string& what) const {
    throw CaseFileError(fileName_ + ":" + std::to_string(line.Number) + ": " + what);
  }

  // Raw bytes are printable ASCII only, and a line does not end in a blank
  // (an editor that strips trailing blanks would change the case silently);
  // everything else is written as an escape.
  void CheckCharacters(const SourceLine& line) const {
    for (const char byte : line.Text) {
      const auto value = static_cast<unsigned char>(byte);
      if (value < 0x20 || value > 0x7E) {
        Fail(line, "a byte that must be written as an escape (a CR line end in the file?)");
      }
    }
    if (line.Text.ends_with(' ')) Fail(line, "a line that ends in a blank: write it as \\x20");
  }

  // Gives -1 for a character that is no hexadecimal digit; Decode uses the same -1 where the line
  // is too short to hold the digit.
  static int HexDigit(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
  }

  // The bytes a line spells; `joined` tells whether it ended in a lone
  // backslash (no line end after it).
  std::string Decode(const SourceLine& line, std::string_view text, bool* joined) const {
    std::string bytes;
    if (joined != nullptr) *joined = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] != '\\') {
        bytes.push_back(text[at]);
        continue;
      }
      if (at + 1 == text.size()) {
        // Settings pass a null `joined`: they have no line end to suppress, so a lone backslash
        // there is an error.
        if (joined == nullptr) Fail(line, "a backslash at the end of a setting");
        *joined = true;
        break;
      }
      const char escape = text[++at];
      switch (escape) {
        case '\\':
          bytes.push_back('\\');
          break;
        case 'r':
          bytes.push_back('\r');
          break;
        case 'n':
          bytes.push_back('\n');
          break;
        case 't':
          bytes.push_back('\t');
          break;
        case '0':
          bytes.push_back('\0');
          break;
        case 'x': {
          const int high = at + 1 < text.size() ? HexDigit(text[at + 1]) : -1;
          const int low = at + 2 < text.size() ? HexDigit(text[at + 2]) : -1;
          if (high < 0 || low < 0) Fail(line, "\\x needs two hexadecimal digits");
          bytes.push_back(static_cast<char>(high * 16 + low));
          // Leaves `at` on the second digit; the loop's own step then moves past it. "\x41" has
          // high 4 and low 1, which gives 65, the letter A.
          at += 2;
          break;
        }
        default:
          Fail(line, std::string("unknown escape \\").append(1, escape));
      }
    }
    return bytes;
  }

  // The lines up to the next one that is `end` (or `otherEnd`, when given;
  // *endedBy tells which): each its bytes and `lineEnd` (CR LF, or LF in
  // the text output's section), or its bytes alone where it ends in a lone
  // backslash.
  std::string Block(const SourceLine& opening, std::string_view end,
                    std::string_view lineEnd = "\r\n", std::string_view otherEnd = {},
                    std::string_view* endedBy = nullptr) {
    std::string bytes;
    while (true) {
      // Reported at the line that opened the section, because the end of the file does not show
      // which section was left open.
      if (next_ == lines_.size()) Fail(opening, "the section has no end");
      const SourceLine& line = lines_[next_++];
      CheckCharacters(line);
      // The raw line is compared, so an article that needs a line of three dots can spell it
      // "\x2e..", which matches no marker and decodes to "...".
      if (line.Text == end || (!otherEnd.empty() && line.Text == otherEnd)) {
        if (endedBy != nullptr) *endedBy = line.Text == end ? end : otherEnd;
        return bytes;
      }
      if (line.Text.starts_with("===") || line.Text.starts_with("---") || line.Text == "...") {
        Fail(line, "expected \"" + std::string(end) + "\" first");
      }
      bool joined = false;
      bytes += Decode(line, line.Text, &joined);
      // The lines "a\" and "b" give "ab" and one line end; ending the last line of a section in a
      // backslash gives bytes without a final line end.
      if (!joined) bytes += lineEnd;
    }
  }

  // A setting's text: the job file holds it as a line, so it cannot hold a
  // line end or a Ctrl-Z.
  std::string SettingText(const SourceLine& line, std::string_view value) const {
    std::string text = Decode(line, value, nullptr);
    // Checked after decoding: CheckCharacters has already refused these bytes in raw form, so only
    // an escape can bring them here.
    if (text.find_first_of("\r\n\x1a") != std::string::npos) {
      Fail(line, "a setting cannot hold CR, LF or Ctrl-Z");
    }
    return text;
  }

  ConversionCase Case(const SourceLine& heading) {
    ConversionCase result;
    result.File = fileName_;
    result.Line = heading.Number;
    // The name is kept as written, with its escapes undecoded; only the blanks before it are
    // dropped.
    std::string_view name = heading.Text.substr(3);
    while (name.starts_with(' ')) name.remove_prefix(1);
    if (name.empty()) Fail(heading, "a case without a name");
    result.Name = std::string(name);
    while (true) {
      if (next_ == lines_.size()) Fail(heading, "a case without \"--- article\"");
      const SourceLine& line = lines_[next_++];
      CheckCharacters(line);
      if (line.Text == "--- article") break;
      if (line.Text.empty()) continue;
      const std::size_t colon = line.Text.find(':');
      if (colon == std::string_view::npos)
        Fail(line, "expected \"name: value\" or \"--- article\"");
      const std::string_view key = line.Text.substr(0, colon);
      std::string_view value = line.Text.substr(colon + 1);
      // Only one blank belongs to the separator. Any further ones are part of the value, so
      // "title:  x" sets " x".
      if (value.starts_with(' ')) value.remove_prefix(1);
      // A key whose value fails its condition falls through to the last branch, so "emoticons:
      // yes" is refused like an unknown key. A setting given twice keeps the later value, except
      // "allow", which adds to the list.
      if (key == "title") {
        result.Title = SettingText(line, value);
      } else if (key == "author") {
        result.Author = SettingText(line, value);
      } else if (key == "copyright") {
        result.Copyright = SettingText(line, value);
      } else if (key == "assets") {
        result.Assets = SettingText(line, value);
      } else if (key == "link-rel") {
        // An empty value still sets the optional, which keeps "link-rel:" distinct from a case
        // that does not name the setting.
        result.LinkRel = SettingText(line, value);
      } else if (key == "link-target") {
        result.LinkTarget = SettingText(line, value);
      } else if (key == "emoticons" && (value == "on" || value == "off")) {
        result.Emoticons = value == "on";
      } else if (key == "output" && (value == "page" || value == "fragment")) {
        result.Page = value == "page";
      } else if (key == "mode" && (value == "safe" || value == "unsafe")) {
        result.Safe = value == "safe";
      } else if (key == "dialect" && (value == "classic" || value == "forum")) {
        result.Dialect = std::string(value);
      } else if (key == "post link" && !value.empty()) {
        result.PostLink = SettingText(line, value);
      } else if (key == "allow" && !value.empty()) {
        // For "b,i" the commas are found at 1 and, by the min, at the size 3: "b" and "i" are
        // added, then from is 4 and the loop ends. The <= lets a trailing comma add an empty last
        // name.
        for (std::size_t from = 0; from <= value.size();) {
          const std::size_t comma = std::min(value.find(',', from), value.size());
          result.Allowed.emplace_back(value.substr(from, comma - from));
          from = comma + 1;
        }
      } else {
        Fail(line, "unknown setting or value");
      }
    }
    // next_ - 1 is the marker line just read, which Block names if the section never ends.
    result.Article = Block(lines_[next_ - 1], "--- expected");
    std::string_view endedBy;
    result.Expected = Block(lines_[next_ - 1], "...", "\r\n", "--- text", &endedBy);
    if (endedBy == "--- text") {
      // Kept apart from Text, so that an empty text section differs from none.
      result.HasText = true;
      result.Text = Block(lines_[next_ - 1], "...", "\n");
    }
    return result;
  }

  std::string fileName_;
  // Not changed after the constructor, so references to its elements stay valid while the cursor
  // moves.
  std::vector<SourceLine> lines_;
  std::size_t next_ = 0;
};

}  // namespace

std::vector<ConversionCase> ParseCaseFile(std::string_view text, const std::string& fileName) {
  return Parser(text, fileName).Cases();
}

std::vector<ConversionCase> ReadCaseFiles(const std::string& directory) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (entry.is_regular_file() && entry.path().extension() == ".txt") {
      paths.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order; sorting makes the order of the cases repeatable.
  std::sort(paths.begin(), paths.end());
  std::vector<ConversionCase> cases;
  for (const fs::path& path : paths) {
    // Binary mode keeps CR bytes from being translated away before CheckCharacters can refuse
    // them.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CaseFileError("cannot read " + path.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Relative and with forward slashes, so messages name a file alike on each platform.
    const std::string name = fs::relative(path, directory).generic_string();
    for (ConversionCase& found : ParseCaseFile(text, name)) cases.push_back(std::move(found));
  }
  return cases;
}

}  // namespace zem::testing
