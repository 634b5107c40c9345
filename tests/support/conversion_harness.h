// Runs the line frame on lines in memory and hands back what it wrote.
#pragma once

#include <string>
#include <vector>

#include "converter/conversion_state.h"
#include "services/text_file_channels.h"
#include "tests/support/memory_file_system.h"

namespace zem::testing {

class ConversionHarness {
 public:
  explicit ConversionHarness(bool emoticonsWanted = false);

  converter::ConversionState& State() { return state_; }
  // Converts each line with ConvertLine (or the plain scan) and returns the
  // bytes written for them, leaving the state as the last line left it.
  std::string Convert(const std::vector<std::string>& lines, bool plainScan = false);

 private:
  MemoryFileSystem files_;
  FakeConsole console_;
  services::TextFileChannels channels_;
  converter::ConversionState state_;
};

// The bytes written for `lines` from a fresh state, as one string.
std::string Converted(const std::vector<std::string>& lines, bool emoticonsWanted = false);

}  // namespace zem::testing
