/*
 * Drives a ConversionHost over lines in memory and collects its output from a StringSink, either
 * through the host's own ConvertLine or through the reference scan. Convert flushes the host
 * before it empties the sink, so each call returns just what was written since the last one, while
 * the conversion state carries over between calls.
 */
#include "tests/support/conversion_harness.h"

#include "tests/support/reference_scan.h"

namespace zem::testing {

ConversionHarness::ConversionHarness(bool emoticonsWanted, std::size_t bufferSize,
                                     converter::MarkupKind markup)
    : host_(sink_, markup, bufferSize) {
  host_.State().EmoticonsWanted = emoticonsWanted;
}

std::string ConversionHarness::Convert(const std::vector<std::string>& lines, bool referenceScan) {
  converter::ConversionState& state = host_.State();
  for (const std::string& line : lines) {
    if (referenceScan) {
      state.CurrentLine = line;
      ReferenceConvertLine(state, host_.Markup());
      state.CurrentLine = {};
    } else {
      host_.ConvertLine(line);
    }
  }
  host_.Flush();
  return sink_.TakeAll();
}

std::string Converted(const std::vector<std::string>& lines, bool emoticonsWanted) {
  ConversionHarness harness(emoticonsWanted);
  return harness.Convert(lines);
}

std::vector<std::string> LinesByTheReadingRules(std::string_view stored) {
  const std::size_t stop = stored.find('\x1a');
  if (stop != std::string_view::npos) stored = stored.substr(0, stop);
  std::vector<std::string> lines;
  while (!stored.empty()) {
    const std::size_t lineFeed = stored.find('\n');
    std::string_view line = stored.substr(0, lineFeed);
    // With an LF, "a\r\r\r\n" loses two CRs and keeps one; without it, a final "a\r\r" loses just
    // one.
    const int droppable = lineFeed == std::string_view::npos ? 1 : 2;
    for (int dropped = 0; dropped < droppable && !line.empty() && line.back() == '\r'; ++dropped) {
      line.remove_suffix(1);
    }
    lines.emplace_back(line);
    stored = lineFeed == std::string_view::npos ? std::string_view() : stored.substr(lineFeed + 1);
  }
  return lines;
}

std::string ReferenceConversion(std::string_view article, const ReferenceSettings& settings) {
  ConversionHarness harness(
      settings.Emoticons, 64,
      settings.Safe ? converter::MarkupKind::Safe : converter::MarkupKind::Written);
  converter::ConversionState& state = harness.State();
  // Settings and addresses go in before WriteHead, the first call that can write.
  state.Settings.Title = settings.Title;
  state.Settings.Author = settings.Author;
  state.Settings.CopyrightMessage = settings.Copyright;
  harness.Host().UseAddresses(settings.Addresses);
  if (settings.Page) harness.Host().WriteHead();
  std::string written = harness.Convert(LinesByTheReadingRules(article), true);
  harness.Host().Finish(!settings.Page);
  // No lines are left to convert: this call only flushes and collects what Finish wrote, which the
  // first Convert could not return.
  written += harness.Convert({});
  return written;
}

}  // namespace zem::testing
