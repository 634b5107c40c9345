// The program's own directory, from the full path of the program file.
#include <gtest/gtest.h>

#include <string>

#include "services/platform/platform.h"

namespace zem::platform {
namespace {

TEST(ProgramDirectory, EverythingBeforeTheLastSeparator) {
  const struct {
    std::string Path;
    std::string Directory;
  } cases[] = {
      {"/usr/local/bin/zem", "/usr/local/bin"},
      {"/zem", "/"},
      {"zem", ""},
      {"", ""},
      {"site/zem", "site"},
      {"C:\\site\\zem.exe", "C:\\site"},
      {"/mixed\\dir/zem", "/mixed\\dir"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(DirectoryOf(row.Path), row.Directory) << row.Path;
  }
}

}  // namespace
}  // namespace zem::platform
