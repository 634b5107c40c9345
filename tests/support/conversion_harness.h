// Runs the line frame on lines in memory and hands back what it wrote.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/conversion_host.h"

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
  explicit ConversionHarness(bool emoticonsWanted = false, std::size_t bufferSize = 64,
                             converter::MarkupKind markup = converter::MarkupKind::Written);

  converter::ConversionState& State() { return host_.State(); }
  converter::ConversionHost& Host() { return host_; }
  // Converts each line with ConvertLine (or the reference scan) and returns
  // the bytes written for them, leaving the state as the last line left it.
  std::string Convert(const std::vector<std::string>& lines, bool referenceScan = false);

 private:
  StringSink sink_;
  converter::ConversionHost host_;
};

// The bytes written for `lines` from a fresh state, as one string.
std::string Converted(const std::vector<std::string>& lines, bool emoticonsWanted = false);

// The lines of an article's stored bytes by the reading rules, worked out
// directly: the data ends at the first Ctrl-Z; a line runs to the next LF and
// loses up to two CRs before it (the CR of a CR LF pair, then a CR before the
// pair); the last line, without an LF, loses one CR at its end.
std::vector<std::string> LinesByTheReadingRules(std::string_view stored);

struct ReferenceSettings {
  std::string_view Title;
  std::string_view Author;
  std::string_view Copyright;
  bool Emoticons = false;
  bool Page = true;  // false: the fragment, the page without its head and foot
  bool Safe = false;
  converter::AddressSettings Addresses{};
};

// The page or fragment for an article by the rules taken literally: its
// lines by the reading rules, each converted by the reference scan.
std::string ReferenceConversion(std::string_view article, const ReferenceSettings& settings);

}  // namespace zem::testing
