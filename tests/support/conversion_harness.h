// Runs the line frame on lines in memory and hands back what it wrote.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/conversion_state.h"
#include "converter/page_writer.h"

namespace zem::testing {

// A page kept in memory.
class StringSink final : public converter::PageSink {
 public:
  bool Take(std::string_view bytes) override {
    bytes_.append(bytes);
    return true;
  }
  std::string TakeAll() { return std::exchange(bytes_, {}); }

 private:
  std::string bytes_;
};

class ConversionHarness {
 public:
  // A small page buffer by default, so that the writer hands on many
  // buffers even for short lines.
  explicit ConversionHarness(bool emoticonsWanted = false, std::size_t bufferSize = 64);

  converter::ConversionState& State() { return state_; }
  // Converts each line with ConvertLine (or the reference scan) and returns
  // the bytes written for them, leaving the state as the last line left it.
  std::string Convert(const std::vector<std::string>& lines, bool referenceScan = false);

 private:
  StringSink sink_;
  converter::PageWriter page_;
  converter::ConversionState state_;
};

// The bytes written for `lines` from a fresh state, as one string.
std::string Converted(const std::vector<std::string>& lines, bool emoticonsWanted = false);

}  // namespace zem::testing
