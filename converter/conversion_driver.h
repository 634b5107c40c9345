// One run of the converter from start to exit: the settings (job file or
// dialogue), the working directory, the two files, the page, the report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/console_dialogue.h"
#include "services/text_file_channels.h"

namespace zem::converter {

// Exit statuses of a run.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a file could not be opened, read or written

// What the driver needs of the process besides files and console.
class ProcessContext {
 public:
  virtual ~ProcessContext() = default;
  // The full path of the program file.
  virtual std::string ProgramFilePath() = 0;
  // Makes `directory` the working directory; a failure is ignored.
  virtual void ChangeWorkingDirectory(const std::string& directory) = 0;
  // Writes one line on the standard error, beside the console's lines; a
  // failure is ignored.
  virtual void WriteErrorLine(std::string_view line) = 0;
};

class ConversionDriver {
 public:
  ConversionDriver(services::TextFileChannels& channels, services::ConsoleDialogue& dialogue,
                   ProcessContext& process);

  // Runs the conversion for the command-line arguments after the program
  // name, and gives the exit status: kExitSuccess, or kExitFailure after a
  // failed open, read or write (reported on the console first).
  int Run(const std::vector<std::string>& arguments);

 private:
  services::TextFileChannels& channels_;
  services::ConsoleDialogue& dialogue_;
  ProcessContext& process_;
};

}  // namespace zem::converter
