// The option mode: zem as a console tool for pipelines and for many
// articles. No dialogue and no wait; pages to files or to the standard
// output, messages to the standard error, names relative to the directory
// zem is started from. The conversion is the library's (zem.h), so each page
// is the very bytes the job-file mode writes for the same article and
// settings.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zem::app {

// Exit statuses of the option mode.
inline constexpr int kOptionsSucceeded = 0;
inline constexpr int kSomeArticleFailed = 1;  // the others were still converted
inline constexpr int kUsageError = 2;

struct InformationTexts {
  std::string_view Help;     // what --help prints
  std::string_view Version;  // what --version prints
  // Prints one of them on the standard output; gives the exit status.
  std::function<int(std::string_view)> Print;
};

// Runs the option mode for the arguments after the program name.
int RunOptionMode(const std::vector<std::string>& arguments, const InformationTexts& information);

}  // namespace zem::app
