// zem: converts an article written in forum code into a standalone HTML page.
#include <string>
#include <vector>

#include "converter/conversion_driver.h"
#include "services/console_dialogue.h"
#include "services/platform/platform.h"
#include "services/text_file_channels.h"

namespace {

class NativeProcess final : public zem::converter::ProcessContext {
 public:
  std::string ProgramFilePath() override { return zem::platform::ProgramFilePath(); }
  void ChangeWorkingDirectory(const std::string& directory) override {
    zem::platform::ChangeWorkingDirectory(directory);
  }
};

}  // namespace

int main(int argc, char** argv) {
  zem::platform::PrepareProcess();
  const std::vector<std::string> arguments = zem::platform::ProgramArguments(argc, argv);

  zem::services::ConsoleDevice& console = zem::platform::NativeConsole();
  if (console.InputIsInteractive()) console.HoldKeys();
  zem::services::TextFileChannels channels(zem::platform::NativeFileSystem(), console);
  zem::services::ConsoleDialogue dialogue(channels, console);
  NativeProcess process;
  zem::converter::ConversionDriver driver(channels, dialogue, process);
  return driver.Run(arguments);
}
