#include "app/site_kit.h"

#include <memory>
#include <string_view>
#include <unordered_map>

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

// Why the entry of a kit file's name, or of a folder on its way, is left as
// it is; empty when it may be written to (or made).
std::string_view Unusable(platform::EntryKind kind, bool folder) {
  switch (kind) {
    case platform::EntryKind::Link:
      return "it is a symbolic link";
    case platform::EntryKind::Directory:
      return folder ? "" : "it is a folder";
    case platform::EntryKind::RegularFile:
      return folder ? "it is not a folder" : "";
    case platform::EntryKind::Other:
      return folder ? "it is not a folder" : "it is not a regular file";
    case platform::EntryKind::Missing:
      return "";
  }
  return "";
}

}  // namespace

KitReport WriteKit(const std::string& directory, std::span<const KitFile> kit,
                   services::FileSystem& files, bool replaceChanged) {
  KitReport report;
  // The directory itself is the user's choice, a link to it too.
  if (!directory.empty() && !MakeDirectories(directory, files)) {
    report.Failures.push_back(directory + ": cannot make the folder: " + files.LastFailure().Text);
    return report;
  }
  // Folders inside it, made or found usable (true) or left (false), so that
  // a folder left is reported once, not once for each of its files.
  std::unordered_map<std::string, bool> folders;
  auto usableFolder = [&](const std::string& folder) {
    const auto known = folders.find(folder);
    if (known != folders.end()) return known->second;
    const platform::EntryKind kind = platform::EntryKindOf(folder);
    bool usable = true;
    if (const std::string_view why = Unusable(kind, true); !why.empty()) {
      report.Failures.push_back(folder + ": not written into: " + std::string(why));
      usable = false;
    } else if (kind == platform::EntryKind::Missing && !files.MakeDirectory(folder)) {
      report.Failures.push_back(folder + ": cannot make the folder: " + files.LastFailure().Text);
      usable = false;
    }
    folders.emplace(folder, usable);
    return usable;
  };
  for (const KitFile& file : kit) {
    bool reachable = true;
    for (std::size_t slash = file.Name.find('/'); reachable && slash != std::string_view::npos;
         slash = file.Name.find('/', slash + 1)) {
      reachable = usableFolder(JoinPath(directory, file.Name.substr(0, slash)));
    }
    if (!reachable) continue;
    const std::string name = JoinPath(directory, file.Name);
    const platform::EntryKind kind = platform::EntryKindOf(name);
    if (const std::string_view why = Unusable(kind, false); !why.empty()) {
      report.Failures.push_back(name + ": not replaced: " + std::string(why));
      continue;
    }
    if (kind == platform::EntryKind::RegularFile) {
      if (Holds(files, name, file.Bytes)) continue;
      if (!replaceChanged) {
        report.Failures.push_back(
            name + ": not replaced: it differs from the kit's (--force replaces it)");
        continue;
      }
    }
    std::unique_ptr<services::OutputFile> output = files.OpenOutput(name);
    if (output == nullptr || !output->Write(file.Bytes.data(), file.Bytes.size()) ||
        !output->Close()) {
      report.Failures.push_back(name + ": cannot write: " + files.LastFailure().Text);
      continue;
    }
    report.WrittenFiles.push_back({name, file.Bytes.size()});
  }
  return report;
}

}  // namespace zem::app
