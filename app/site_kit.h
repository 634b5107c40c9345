// The site kit inside the program: the stylesheet, the icon, the logo and
// the emoticon pictures that every page refers to by relative name, and
// writing them out into the folder where the pages go.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/file_system.h"

namespace zem::app {

struct KitFile {
  std::string_view Name;  // relative to the kit's folder, '/' between folders
  std::string_view Bytes;
};

// Every file of the kit, generated at build time from the kit the build lays
// out (site/embed_kit.py).
std::span<const KitFile> BuiltInKit();

struct KitReport {
  struct Written {
    std::string Name;
    std::size_t Size = 0;
  };
  std::vector<Written> WrittenFiles;  // files made or changed
  std::vector<std::string> Failures;  // "NAME: what failed: reason"
};

// Writes the kit into `directory`, making folders as needed. A file that
// already holds the same bytes is left untouched (its time stamps too), so a
// second run changes nothing and a web server's caches stay valid. A file
// that holds other bytes may be the user's own work: it is left as it is
// unless `replaceChanged`, and then replaced whole or not at all. Inside the
// directory nothing but folders and regular files is written to: a symbolic
// link (to a file or a folder) is never followed, since it may lead out of
// the directory, and a device or a pipe of a kit file's name is left alone.
// Each file or folder left is one failure.
KitReport WriteKit(const std::string& directory, std::span<const KitFile> kit,
                   services::FileSystem& files, bool replaceChanged);

}  // namespace zem::app
