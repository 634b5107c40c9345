#include "app/paths.h"

#include "services/platform/platform.h"

namespace zem::app {

using platform::IsNativeSeparator;

std::string_view BaseName(std::string_view name) {
  for (std::size_t index = name.size(); index > 0; --index) {
    if (IsNativeSeparator(name[index - 1])) return name.substr(index);
  }
  return name;
}

std::string_view WithoutExtension(std::string_view name) {
  const std::string_view base = BaseName(name);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, name.size() - (base.size() - dot));
}

std::string PageNameFor(std::string_view article, bool text) {
  std::string page(WithoutExtension(article));
  page += text ? ".text.txt" : ".html";
  return page;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string joined;
  joined.reserve(directory.size() + 1 + name.size());
  joined = directory;
  if (!joined.empty() && !IsNativeSeparator(joined.back())) joined += '/';
  joined += name;
  return joined;
}

bool MakeDirectories(const std::string& directory, services::FileSystem& files) {
  // Every folder above it first; one that cannot be made (a drive's root, a
  // folder that exists but cannot be read) is left to the last step to report.
  for (std::size_t index = 1; index < directory.size(); ++index) {
    if (IsNativeSeparator(directory[index]) && !IsNativeSeparator(directory[index - 1]))
      files.MakeDirectory(directory.substr(0, index));
  }
  return files.MakeDirectory(directory);
}

}  // namespace zem::app
