// zem: converts an article written in forum code into a standalone HTML page.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/option_mode.h"
#include "converter/conversion_driver.h"
#include "services/console_dialogue.h"
#include "services/platform/platform.h"
#include "services/text_file_channels.h"

#ifndef ZEM_VERSION
#error "the build defines ZEM_VERSION, the project's version"
#endif

namespace {

// Adapter through which the conversion driver reaches the process: it holds no state and each
// method forwards to the platform layer. Only the job file and the dialogue go through it; the
// option mode calls the platform functions itself.
class NativeProcess final : public zem::converter::ProcessContext {
 public:
  std::string ProgramFilePath() override { return zem::platform::ProgramFilePath(); }
  // The working directory belongs to the whole process, not to this object: after the call,
  // relative names opened anywhere resolve against the new directory. The option mode creates no
  // NativeProcess, so this call cannot shift the names it takes from the directory zem was started
  // from.
  void ChangeWorkingDirectory(const std::string& directory) override {
    zem::platform::ChangeWorkingDirectory(directory);
  }
  // The line goes out as given. The verbosity of -q and -v is applied by the option mode's
  // Reporter, which is not involved here.
  void WriteErrorLine(std::string_view line) override { zem::platform::WriteErrorLine(line); }
};

// One literal joined from adjacent pieces, so each piece needs its own \n or two lines run
// together. Line ends are written as a bare \n because Print turns them into the system's. The
// text repeats facts kept elsewhere, such as the default dialect "classic" in OptionSettings and
// the exit statuses 0, 1 and 2 in option_mode.h; a change there has to be made here too.
constexpr std::string_view kUsage =
    "Usage: zem [OPTIONS] [--] [ARTICLE ...]\n"
    "       zem JOBFILE\n"
    "       zem\n"
    "       zem --help | -h | --version\n"
    "\n"
    "Converts an article written in forum code ([b], [url=...], [quote], [code],\n"
    "[list], emoticons such as :) ...) into a standalone HTML page.\n"
    "\n"
    "With options (the first argument begins with '-'), zem works as any console\n"
    "tool does: names are taken from the current directory, pages go to files or\n"
    "to the standard output, messages to the standard error, and nothing is asked.\n"
    "  zem -o post.html post.txt       post.txt into post.html\n"
    "  zem - < post.txt > post.html    the standard input to the standard output\n"
    "  zem -o pages posts/*.txt        one page in pages/ for each article\n"
    "  zem --kit=pages                 the stylesheet and pictures the pages use\n"
    "\n"
    "ARTICLE is a file, or - for the standard input (also when none is given).\n"
    "  -o, --output=PAGE   the page (- or no -o: the standard output); a folder,\n"
    "                      made if missing, that receives NAME.html for NAME.txt,\n"
    "                      when PAGE ends with / or is a folder, and always with\n"
    "                      several ARTICLEs; with several ARTICLEs and no -o,\n"
    "                      each page is written beside its article\n"
    "      --title=TEXT    the title (default: the article's file name without its\n"
    "                      folder and last extension; the standard input's page has\n"
    "                      no title and no heading)\n"
    "      --author=TEXT   the author line (default: none)\n"
    "      --copyright=TEXT  the copyright line at the foot (default: none)\n"
    "      --emoticons     emoticons such as :) become pictures\n"
    "      --fragment      the article's markup only, without the page's head and foot\n"
    "      --text          the article's words as plain text, without markup (pages\n"
    "                      written beside or into a folder are NAME.text.txt)\n"
    "      --unsafe        let the article's own HTML through, as the job file does\n"
    "                      (the option mode is safe by default: the article's text is\n"
    "                      escaped, links and styles are checked, tags are balanced)\n"
    "      --input-escaped the articles were stored HTML-escaped: &lt; &gt; &quot;\n"
    "                      &amp; &#39; (and &#039;) are decoded once before the\n"
    "                      conversion, every other byte stays as it is\n"
    "      --dialect=NAME  the tags the articles are written in: classic (the\n"
    "                      default, the job file's) or forum\n"
    "      --allow=LIST    only these tags, such as b,i,url,quote (any letter case);\n"
    "                      the others stay text as written\n"
    "      --tags=FILE     your own tags, one a line: the usage pattern, a tab, the\n"
    "                      HTML (such as [h]{TEXT}[/h] <TAB> <strong>{TEXT}</strong>);\n"
    "                      they add to the dialect's tags or replace those of a name\n"
    "      --check         write no page: report each repair the conversion would\n"
    "                      make, as FILE:LINE:COLUMN: what (status 1 when any)\n"
    "  -W, --warnings      report each repair while the pages are written\n"
    "      --assets=URL    where the kit lives: the pages' stylesheet, icon and\n"
    "                      emoticons are taken from URL (default: beside the page)\n"
    "      --link-rel=TEXT the rel of links to other sites (default: \"nofollow ugc\"\n"
    "                      in the safe mode, none with --unsafe; empty: none)\n"
    "      --link-target=TEXT  the target of links to other sites (default: none;\n"
    "                      _blank adds noopener to their rel)\n"
    "      --rewrite=FILE  rewrite link and picture addresses by the prefixes of\n"
    "                      FILE, one \"OLD NEW\" a line\n"
    "      --kit=DIR       write the site kit (zem.css, images/, emoticons/) into DIR;\n"
    "                      a file that already holds the same bytes is left untouched,\n"
    "                      one that holds other bytes is left and named\n"
    "      --force         with --kit, replace the kit's files that hold other bytes\n"
    "  -j, --jobs=N        convert on N threads (default: one per processor)\n"
    "  -q, --quiet         no messages but usage errors (the exit status tells)\n"
    "  -v, --verbose       one line per page written, with its size\n"
    "Messages read \"zem: NAME: what failed: reason\". With --unsafe a page is the\n"
    "same bytes the job file gives for the same article and settings.\n"
    "\n"
    "With JOBFILE, zem reads the six settings from that file, one a line, in this\n"
    "order:\n"
    "  1. input file name\n"
    "  2. output file name\n"
    "  3. title\n"
    "  4. copyright message\n"
    "  5. emoticon answer (a line starting with y or Y turns emoticons on)\n"
    "  6. author\n"
    "The job file is looked up in the directory zem is started from. Relative\n"
    "input and output names are looked up in the directory that holds the zem\n"
    "program, so give absolute names to a zem installed in a system directory.\n"
    "A job file whose name begins with '-' is reached as ./-name.\n"
    "\n"
    "With no argument, zem asks the same six settings at the console: the\n"
    "article's file name, the title, the author, a copyright line, whether\n"
    "emoticons become pictures (answer y), and the name of the page to write.\n"
    "\n"
    "The page refers to zem.css, images/favicon.ico and emoticons/*.gif beside it.\n"
    "HTML in the article is copied through unescaped.\n"
    "\n"
    "Exit status: 0 when every page was written, 1 when a file could not be\n"
    "opened, read or written (with options, the other articles are still\n"
    "converted), 2 for a wrong option.\n";

// Joined at compile time, so ZEM_VERSION must be defined as a quoted string literal; a bare number
// would not compile.
constexpr std::string_view kVersion = "zem " ZEM_VERSION "\n";

// The requests that are answered without a conversion whatever the mode,
// when they are the whole command line.
std::optional<std::string_view> InformationRequested(const std::vector<std::string>& arguments) {
  // Also covers the empty command line, for which front() below would be undefined. With two
  // arguments, as in "zem --help -q", nothing is answered here: the first begins with '-', so the
  // option mode parses them and prints the help through the same Print.
  if (arguments.size() != 1) return std::nullopt;
  const std::string& argument = arguments.front();
  // Whole-string comparison: "--help=x" does not match and goes on to the choice of mode.
  if (argument == "--help" || argument == "-h") return kUsage;
  if (argument == "--version") return kVersion;
  return std::nullopt;
}

// Writes the help or the version on the standard output as a console tool
// of the system writes its text: each line ended as the system ends lines.
// (The job file's and the dialogue's console lines keep CR LF everywhere.)
int Print(std::string_view text) {
  // The whole text is built first so that it goes out in a single Write. Where a line ends with CR
  // LF, the 4 bytes "a\nb\n" become the 6 bytes "a\r\nb\r\n".
  std::string lines;
  for (const char byte : text) {
    if (byte == '\n') {
      lines += zem::platform::LineEnd();
    } else {
      lines += byte;
    }
  }
  const std::unique_ptr<zem::services::OutputFile> output = zem::platform::StandardOutput();
  // A null stream and a failed write take the same path to the message and the failure status
  // below.
  if (output != nullptr && output->Write(lines.data(), lines.size())) {
    return zem::converter::kExitSuccess;
  }
  // Called before the message is written: if it ends the process, the error line below is never
  // printed.
  zem::platform::EndIfReaderIsGone();
  zem::platform::WriteErrorLine("zem: standard output: cannot write: " +
                                zem::platform::LastErrorText());
  return zem::converter::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, before the arguments are read or any stream is used, so all three modes start
  // from the same prepared process.
  zem::platform::PrepareProcess();
  // The list leaves out the program's name: InformationRequested counts on "zem --help" giving
  // exactly one element. From here on argv is not used again.
  const std::vector<std::string> arguments = zem::platform::ProgramArguments(argc, argv);
  // Has to precede the choice of mode: "--help" also begins with '-' and would otherwise go
  // through the option parser.
  if (const auto text = InformationRequested(arguments)) return Print(*text);
  if (zem::app::SelectsOptionMode(arguments)) {
    // Holds views, not copies; kUsage and kVersion have static storage, so they outlive the run.
    // Passing Print along gives help asked for among other options the same line ends and exit
    // status as help asked for alone.
    const zem::app::InformationTexts information{kUsage, kVersion, Print};
    return zem::app::RunOptionMode(arguments, information);
  }
  // Reached with no argument, or with a first one that does not begin with '-', such as a job
  // file's name or "./-name".
  zem::services::ConsoleDevice& console = zem::platform::NativeConsole();
  // Skipped when the input is redirected from a file or a pipe.
  if (console.InputIsInteractive()) console.HoldKeys();
  // The order of these objects matters: the dialogue is built on the channels, and the driver on
  // channels, dialogue and process. Locals are destroyed in reverse, so the driver goes before
  // anything it was given.
  zem::services::TextFileChannels channels(zem::platform::NativeFileSystem(), console);
  zem::services::ConsoleDialogue dialogue(channels, console);
  NativeProcess process;
  zem::converter::ConversionDriver driver(channels, dialogue, process);
  // The same call serves the job file and the dialogue: the driver receives the arguments,
  // possibly none, and its result becomes the exit status.
  return driver.Run(arguments);
}
