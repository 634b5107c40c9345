#include "app/site_kit.h"

#include <memory>

#include "app/paths.h"
#include "services/platform/platform.h"

namespace zem::app {

namespace {

// True when the file exists and holds exactly `bytes`. Reading stops at the
// first byte that differs or as soon as the file is longer.
bool Holds(services::FileSystem& files, const std::string& name, std::string_view bytes) {
  const std::unique_ptr<services::InputFile> file = files.OpenInput(name);
  if (file == nullptr) return false;
  if (file->Size() >= 0 && static_cast<std::uint64_t>(file->Size()) != bytes.size()) return false;
  char buffer[16 * 1024];
  std::size_t compared = 0;
  for (;;) {
    const std::ptrdiff_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return compared == bytes.size();
    const auto count = static_cast<std::size_t>(got);
    if (count > bytes.size() - compared ||
        bytes.substr(compared, count) != std::string_view(buffer, count))
      return false;
    compared += count;
  }
}

}  // namespace

KitReport WriteKit(const std::string& directory, std::span<const KitFile> kit,
                   services::FileSystem& files) {
  KitReport report;
  for (const KitFile& file : kit) {
    const std::string name = JoinPath(directory, file.Name);
    if (Holds(files, name, file.Bytes)) continue;
    const std::string folder = platform::DirectoryOf(name);
    if (!folder.empty() && !MakeDirectories(folder)) {
      report.Failures.push_back(folder + ": cannot make the folder: " + platform::LastErrorText());
      continue;
    }
    std::unique_ptr<services::OutputFile> output = files.OpenOutput(name);
    if (output == nullptr || !output->Write(file.Bytes.data(), file.Bytes.size()) ||
        !output->Close()) {
      report.Failures.push_back(name + ": cannot write: " + platform::LastErrorText());
      continue;
    }
    report.WrittenFiles.push_back({name, file.Bytes.size()});
  }
  return report;
}

}  // namespace zem::app
