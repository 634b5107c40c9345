// Table rows for the state the tags carry from line to line: input lines,
// the state the blocks and lists are in before, the bytes expected, and the
// state expected after (which the case files of tests/cases can only show
// through later output). Every row runs through the scan and through the
// reference scan that tries every rule at every position; both must write
// the expected bytes and leave the same state.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "converter/conversion_state.h"
#include "tests/support/conversion_harness.h"

namespace zem::converter {

// What the tags carry from line to line.
struct Frame {
  zem::converter::AlignState Align = AlignState::None;
  zem::converter::ListKind List = ListKind::None;
  std::vector<BlockKind> Blocks{BlockKind::Base};  // bottom entry first

  bool operator==(const Frame&) const = default;
};

inline void PrintTo(const Frame& frame, std::ostream* out) {
  *out << "{align " << static_cast<int>(frame.Align) << ", list " << static_cast<int>(frame.List)
       << ", blocks";
  for (const BlockKind kind : frame.Blocks) *out << ' ' << static_cast<int>(kind);
  *out << '}';
}

struct ScanCase {
  std::vector<std::string> Lines;
  std::string Expected;
  Frame Before{};
  std::optional<Frame> After{};
  bool Emoticons = false;
};

inline void SetFrame(ConversionState& state, const Frame& frame) {
  state.AlignState = frame.Align;
  state.ListKind = frame.List;
  while (state.BlockKindStack.Size() > 0) state.BlockKindStack.Pop();
  for (const BlockKind kind : frame.Blocks) state.BlockKindStack.Push(kind);
}

inline Frame FrameOf(const ConversionState& state) {
  Frame frame{state.AlignState, state.ListKind, {}};
  BlockKindStack stack = state.BlockKindStack;
  while (stack.Size() > 0) frame.Blocks.push_back(stack.Pop());
  std::reverse(frame.Blocks.begin(), frame.Blocks.end());
  return frame;
}

// The lines are converted as lines after an article's first one, so the
// paragraph step writes nothing before a line that is not empty.
inline std::string ConvertCase(const ScanCase& row, bool plainScan, Frame* after = nullptr) {
  testing::ConversionHarness harness(row.Emoticons);
  SetFrame(harness.State(), row.Before);
  harness.State().LineCount = 1;
  std::string written = harness.Convert(row.Lines, plainScan);
  EXPECT_TRUE(harness.State().CollectedText.empty());
  if (after != nullptr) *after = FrameOf(harness.State());
  return written;
}

inline void ExpectConverts(const ScanCase& row) {
  SCOPED_TRACE(::testing::PrintToString(row.Lines));
  Frame fastAfter;
  Frame plainAfter;
  const std::string fast = ConvertCase(row, false, &fastAfter);
  const std::string plain = ConvertCase(row, true, &plainAfter);
  EXPECT_EQ(fast, row.Expected);
  EXPECT_EQ(plain, fast) << "the reference scan differs";
  EXPECT_EQ(plainAfter, fastAfter) << "the reference scan leaves another state";
  if (row.After) {
    EXPECT_EQ(fastAfter, *row.After);
  }
}

inline void ExpectConvertsAll(const std::vector<ScanCase>& rows) {
  for (const ScanCase& row : rows) ExpectConverts(row);
}

}  // namespace zem::converter
