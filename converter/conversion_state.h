// The state of one conversion run, shared by the line frame and the rule
// families. One object per run, passed by reference; nothing global.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/block_kind_stack.h"
#include "services/text_file_channels.h"

namespace zem::converter {

enum class AlignState : std::int32_t { Left = 0, Right = 1, Center = 2, None = 4 };

enum class ListKind : std::int32_t { None = 0, Bulleted = 1, Numbered = 2 };

// The six settings of a run, used as they arrive: never trimmed or escaped.
struct ArticleSettings {
  std::string InputFileName;
  std::string OutputFileName;
  std::string Title;
  std::string Author;
  std::string CopyrightMessage;
  std::string EmoticonAnswer;
};

struct ConversionState {
  explicit ConversionState(services::TextFileChannels& channels) : Channels(channels) {}

  // The services through which every piece of the page is written.
  services::TextFileChannels& Channels;

  ArticleSettings Settings;
  services::FileNumber InputChannel = 0;
  services::FileNumber OutputChannel = 0;
  // Input lines whose conversion has ended. 64 bits, so that an article of
  // more than four billion lines does not wrap round to "first line".
  std::uint64_t LineCount = 0;
  // The line being converted, without its line end.
  std::string CurrentLine;
  // 1-based index of the first byte of CurrentLine not yet consumed; as wide
  // as the line's length, so that no line is too long to scan to its end.
  std::size_t ScanPosition = 0;
  bool CommentSpanOpen = false;
  zem::converter::AlignState AlignState = zem::converter::AlignState::None;
  zem::converter::ListKind ListKind = zem::converter::ListKind::None;
  bool EmoticonsWanted = false;
  // The argument of a collecting tag while its handler runs; empty otherwise.
  std::string CollectedText;
  zem::converter::BlockKindStack BlockKindStack;

  bool ScanIsPastLine() const { return ScanPosition > CurrentLine.size(); }
};

// Writes page markup to the output channel, with or without a CR LF after it.
inline void Write(ConversionState& state, std::string_view text) {
  state.Channels.WriteText(state.OutputChannel, text, false);
}
inline void WriteLine(ConversionState& state, std::string_view text) {
  state.Channels.WriteText(state.OutputChannel, text, true);
}

}  // namespace zem::converter
