// How a run of the driver reports what the services found: failed reads and
// writes end it with the file's name and exit status 1, after the wait for a
// key.
#include "converter/conversion_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/console_dialogue.h"
#include "tests/support/memory_file_system.h"

namespace zem::converter {
namespace {

using services::ConsoleDialogue;
using services::TextFileChannels;
using testing::FakeConsole;
using testing::MemoryFileSystem;

// Both lines come first in every run of RunFailures, even when the job file is missing, so the
// rows leave them out and the check puts them in front.
const std::string kWelcome =
    "Welcome to zem forum code converter.\r\nAttempting to convert the specified file...\r\n";
// Expected once the files are open. The two rows that fail on opening a file lack it, which tells
// a failure before the conversion from one during it.
const std::string kConverting = "Very good then, converting now.\r\n";
// Only the success row expects this line; a failed write at the closing of the output must
// suppress it.
const std::string kFinished = "Very well, I have finished successfully.\r\n";

// Stands in for the process and records what the driver asks of it, so no test changes the real
// working directory or writes to the real standard error.
class FakeProcess final : public ProcessContext {
 public:
  // The directory part, "/site", is what the driver must change to.
  std::string ProgramFilePath() override { return "/site/zem"; }
  void ChangeWorkingDirectory(const std::string& directory) override {
    Directories.push_back(directory);
  }
  // The line is copied because the view may not outlive the call.
  void WriteErrorLine(std::string_view line) override { ErrorLines.emplace_back(line); }
  std::vector<std::string> Directories;
  std::vector<std::string> ErrorLines;
};

// Each row changes a working set of files through Prepare, runs the driver once and compares the
// whole console text and the status. The default job.txt names in.txt and out.html; only one row
// asks for another job file.
TEST(RunFailures, ReportedWithTheFileName) {
  // Twice the output buffer, so the page cannot wait in the buffer until the close and the write
  // fails while converting. The eight bytes of the default article fit, so there the same failure
  // shows up only at the close.
  const std::string large(TextFileChannels::kOutputBufferSize * 2, 'x');
  const struct {
    const char* Title;
    std::function<void(MemoryFileSystem&)> Prepare;
    std::string Console;
    int Status;
    std::string JobFile = "job.txt";
  } cases[] = {
      {"success", [](MemoryFileSystem&) {}, kConverting + kFinished, 0},
      {"read error on the input",
       [](MemoryFileSystem& files) { files.FailReadsAfter("in.txt", 5); },
       kConverting + "Error attempting to read the specified file \"in.txt\", quitting.\r\n", 1},
      {"write error when the output is closed",
       [](MemoryFileSystem& files) { files.FailWritesAfter("out.html", 10); },
       kConverting + "Error attempting to write the specified file \"out.html\", quitting.\r\n", 1},
      {"write error during the conversion",
       [&](MemoryFileSystem& files) {
         // Replaces the short article put there before Prepare ran; the order of these calls in
         // the loop matters.
         files.Put("in.txt", large);
         files.FailWritesAfter("out.html", 10);
       },
       kConverting + "Error attempting to write the specified file \"out.html\", quitting.\r\n", 1},
      {"missing job file", [](MemoryFileSystem&) {},
       "Error attempting to open the specified file \"nojob.txt\", quitting.\r\n", 1, "nojob.txt"},
      {"output naming the input",
       [](MemoryFileSystem& files) { files.Put("job.txt", "in.txt\nin.txt\n"); },
       "Error attempting to open the specified file \"in.txt\", quitting.\r\n", 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Title);
    MemoryFileSystem files;
    files.Put("job.txt", "in.txt\nout.html\n");
    files.Put("in.txt", "abc\ndef\n");
    files.Put("out.html", "old page");
    row.Prepare(files);
    FakeConsole console;
    // With an interactive console and one key queued, the driver's final wait can be counted
    // below.
    console.Interactive = true;
    console.Keys = {testing::Typed("k")};
    TextFileChannels channels(files, console);
    ConsoleDialogue dialogue(channels, console);
    FakeProcess process;
    ConversionDriver driver(channels, dialogue, process);
    EXPECT_EQ(driver.Run({row.JobFile}), row.Status);
    EXPECT_EQ(console.Written, kWelcome + row.Console);
    EXPECT_EQ(console.KeysRead, 1) << "the wait for a key comes before the end";
    // The row with the missing job file is left out, so nothing is claimed about the directory
    // there.
    if (row.JobFile == "job.txt") {
      EXPECT_EQ(process.Directories, std::vector<std::string>{"/site"});
    }
    EXPECT_EQ(channels.NextFreeFileNumber(), 1) << "every channel is closed";
    // Holds even when writing had begun: the old page may be replaced only by a run that succeeds.
    if (row.Status != 0) {
      EXPECT_EQ(files.Contents("out.html"), "old page") << "a failed run keeps it";
    }
  }
}

// "zem post.txt": the article read as a job file. The hint goes to the
// standard error only when the first line names no file that opens and the
// file reads like an article; the job file is closed on every way out.
TEST(ArticleTakenForAJobFile, HintedOnTheStandardError) {
  // The whole line is compared, so the suggested output name, post.html, must be derived from
  // post.txt.
  const std::string kHint = "zem: to convert an article, use: zem -o post.html post.txt";
  const struct {
    const char* Title;
    std::string JobFile;
    std::vector<std::string> ErrorLines;
  } cases[] = {
      {"a tag on the first line", "[url=x]y[/url]\n", {kHint}},
      {"a tag in upper case on the last line read", "no.txt\nout.html\n\n\n\n[/CODE]", {kHint}},
      {"a seventh line", "no.txt\n\n\n\n\n\nmore", {kHint}},
      {"six lines without a tag", "no.txt\nout.html\nT\nC\ny\nA\n", {}},
      {"brackets that are no tag", "no[1].txt\n[x] [ b]\n", {}},
      {"an article whose first line opens", "in.txt\nout.html\n[b]T\n\n\n\nmore\n", {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Title);
    MemoryFileSystem files;
    files.Put("post.txt", row.JobFile);
    files.Put("in.txt", "abc\n");
    FakeConsole console;
    TextFileChannels channels(files, console);
    ConsoleDialogue dialogue(channels, console);
    FakeProcess process;
    ConversionDriver driver(channels, dialogue, process);
    // The status is not checked here; only the hint and the closed channels matter to this test.
    driver.Run({"post.txt"});
    EXPECT_EQ(process.ErrorLines, row.ErrorLines);
    EXPECT_EQ(channels.NextFreeFileNumber(), 1) << "every channel is closed";
  }
}

}  // namespace
}  // namespace zem::converter
