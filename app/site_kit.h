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
// second run changes nothing and a web server's caches stay valid.
KitReport WriteKit(const std::string& directory, std::span<const KitFile> kit,
                   services::FileSystem& files);

}  // namespace zem::app
