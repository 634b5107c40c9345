// zem: converts an article written in forum code into a standalone HTML page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/conversion_driver.h"
#include "services/console_dialogue.h"
#include "services/platform/platform.h"
#include "services/text_file_channels.h"

#ifndef ZEM_VERSION
#error "the build defines ZEM_VERSION, the project's version"
#endif

namespace {

class NativeProcess final : public zem::converter::ProcessContext {
 public:
  std::string ProgramFilePath() override { return zem::platform::ProgramFilePath(); }
  void ChangeWorkingDirectory(const std::string& directory) override {
    zem::platform::ChangeWorkingDirectory(directory);
  }
};

constexpr std::string_view kUsage =
    "Usage: zem [JOBFILE]\n"
    "       zem --help | -h | --version\n"
    "\n"
    "Converts an article written in forum code ([b], [url=...], [quote], [code],\n"
    "[list], emoticons such as :) ...) into a standalone HTML page.\n"
    "\n"
    "With no argument, zem asks six questions at the console: the article's file\n"
    "name, the title, the author, a copyright line, whether emoticons become\n"
    "pictures (answer y), and the name of the page to write.\n"
    "\n"
    "With JOBFILE, zem reads the same six settings from that file, one a line,\n"
    "in this order:\n"
    "  1. input file name\n"
    "  2. output file name\n"
    "  3. title\n"
    "  4. copyright message\n"
    "  5. emoticon answer (a line starting with y or Y turns emoticons on)\n"
    "  6. author\n"
    "\n"
    "The job file is looked up in the directory zem is started from. Relative\n"
    "input and output names are looked up in the directory that holds the zem\n"
    "program, so give absolute names to a zem installed in a system directory.\n"
    "The page refers to zem.css, images/favicon.ico and emoticons/*.gif beside it.\n"
    "HTML in the article is copied through unescaped.\n"
    "\n"
    "--help, -h and --version are options only as the sole argument; a job file\n"
    "of such a name is reached as ./--help.\n"
    "\n"
    "Exit status: 0 when the page was written, 1 when a file could not be\n"
    "opened, read or written.\n";

constexpr std::string_view kVersion = "zem " ZEM_VERSION "\n";

// The requests that are answered without a conversion, recognised only when
// they are the whole command line: anything else names a job file.
std::optional<std::string_view> InformationRequested(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  const std::string& argument = arguments.front();
  if (argument == "--help" || argument == "-h") return kUsage;
  if (argument == "--version") return kVersion;
  return std::nullopt;
}

// Writes the text to the console as every console line is written: bytes
// unchanged, each line ended by CR LF, on every system.
int Print(zem::services::ConsoleDevice& console, std::string_view text) {
  std::string lines;
  for (const char byte : text) {
    if (byte == '\n') lines += '\r';
    lines += byte;
  }
  return console.WriteConsole(lines) ? zem::converter::kExitSuccess : zem::converter::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  zem::platform::PrepareProcess();
  const std::vector<std::string> arguments = zem::platform::ProgramArguments(argc, argv);
  zem::services::ConsoleDevice& console = zem::platform::NativeConsole();
  if (const auto text = InformationRequested(arguments)) return Print(console, *text);
  if (console.InputIsInteractive()) console.HoldKeys();
  zem::services::TextFileChannels channels(zem::platform::NativeFileSystem(), console);
  zem::services::ConsoleDialogue dialogue(channels, console);
  NativeProcess process;
  zem::converter::ConversionDriver driver(channels, dialogue, process);
  return driver.Run(arguments);
}
