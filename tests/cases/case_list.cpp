// Lists the cases of a folder of case files as the one reader of the format
// (tests/support/case_file.h) gives them, for the runners written in other
// languages (tests/e2e/casefile.py): one line of JSON a case, every text in
// it (names too) as its bytes in hexadecimal, so that no byte depends on how
// the reader decodes text or on the line ends of the standard output.
//
//   zem_case_list FOLDER
//
// A folder that breaks the format: its first fault on the standard error
// ("file:line: what"), nothing on the standard output, status 1.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/case_file.h"

namespace {

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text += kHex[value >> 4];
    text += kHex[value & 15];
  }
  return "\"" + text + "\"";
}

const char* Boolean(bool value) {
  return value ? "true" : "false";
}

// The allowed tags as the case file writes them, separated by commas.
std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zem_case_list FOLDER\n", stderr);
    return 2;
  }
  std::vector<zem::testing::ConversionCase> cases;
  try {
    cases = zem::testing::ReadCaseFiles(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  for (const zem::testing::ConversionCase& row : cases) {
    const std::string line =
        "{\"file\": " + Hex(row.File) + ", \"line\": " + std::to_string(row.Line) +
        ", \"name\": " + Hex(row.Name) + ", \"title\": " + Hex(row.Title) +
        ", \"author\": " + Hex(row.Author) + ", \"copyright\": " + Hex(row.Copyright) +
        ", \"emoticons\": " + Boolean(row.Emoticons) + ", \"page\": " + Boolean(row.Page) +
        ", \"safe\": " + Boolean(row.Safe) + ", \"dialect\": " + Hex(row.Dialect) +
        ", \"allow\": " + Hex(Joined(row.Allowed)) + ", \"post_link\": " + Hex(row.PostLink) +
        ", \"assets\": " + Hex(row.Assets) +
        ", \"link_rel\": " + (row.LinkRel ? Hex(*row.LinkRel) : std::string("null")) +
        ", \"link_target\": " + Hex(row.LinkTarget) + ", \"article\": " + Hex(row.Article) +
        ", \"expected\": " + Hex(row.Expected) +
        ", \"text\": " + (row.HasText ? Hex(row.Text) : std::string("null")) + "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
