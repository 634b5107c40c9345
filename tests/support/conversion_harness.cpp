#include "tests/support/conversion_harness.h"

#include "converter/line_converter.h"

namespace zem::testing {

namespace {
constexpr const char* kPage = "page.html";
}

ConversionHarness::ConversionHarness(bool emoticonsWanted)
    : channels_(files_, console_), state_(channels_) {
  state_.BlockKindStack.Push(converter::BlockKind::Base);
  state_.EmoticonsWanted = emoticonsWanted;
  state_.OutputChannel = channels_.NextFreeFileNumber();
  channels_.OpenChannel(kPage, services::ChannelMode::Output, state_.OutputChannel);
}

std::string ConversionHarness::Convert(const std::vector<std::string>& lines, bool plainScan) {
  for (const std::string& line : lines) {
    state_.CurrentLine = line;
    if (plainScan) {
      converter::ConvertLineTryingEveryRow(state_);
    } else {
      converter::ConvertLine(state_);
    }
  }
  // Write out what the channel holds and open it anew for the next call.
  channels_.CloseChannel(state_.OutputChannel);
  std::string written = files_.Contents(kPage);
  files_.Put(kPage, "");
  channels_.OpenChannel(kPage, services::ChannelMode::Output, state_.OutputChannel);
  return written;
}

std::string Converted(const std::vector<std::string>& lines, bool emoticonsWanted) {
  ConversionHarness harness(emoticonsWanted);
  return harness.Convert(lines);
}

}  // namespace zem::testing
