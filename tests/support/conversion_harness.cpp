#include "tests/support/conversion_harness.h"

#include "converter/line_converter.h"
#include "tests/support/reference_scan.h"

namespace zem::testing {

ConversionHarness::ConversionHarness(bool emoticonsWanted, std::size_t bufferSize)
    : page_(sink_, bufferSize), state_(page_) {
  state_.BlockKindStack.Push(converter::BlockKind::Base);
  state_.EmoticonsWanted = emoticonsWanted;
}

std::string ConversionHarness::Convert(const std::vector<std::string>& lines, bool referenceScan) {
  for (const std::string& line : lines) {
    state_.CurrentLine = line;
    if (referenceScan) {
      ReferenceConvertLine(state_);
    } else {
      converter::ConvertLine(state_);
    }
  }
  state_.CurrentLine = {};
  page_.Flush();
  return sink_.TakeAll();
}

std::string Converted(const std::vector<std::string>& lines, bool emoticonsWanted) {
  ConversionHarness harness(emoticonsWanted);
  return harness.Convert(lines);
}

}  // namespace zem::testing
