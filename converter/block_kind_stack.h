// The code and quote blocks that are open, innermost on top.
#pragma once

#include <array>
#include <cstdint>

namespace zem::converter {

enum class BlockKind : std::int32_t {
  Base = 0,  // outside any code or quote block; what an empty stack reports
  Code = 1,
  Quote = 2,
  // A dialect's code block: its text is not converted, and only its own
  // closing tag is read.
  Verbatim = 3,
};

// At most 100 entries. Without a bound a run of "[quote]" tags would grow
// memory with the input; with it, a push onto a full stack is ignored, and
// every caller sees a Base entry below all real ones.
class BlockKindStack {
 public:
  static constexpr std::uint32_t kCapacity = 100;

  // Ignored when all slots are in use.
  void Push(BlockKind kind);
  // Removes and gives the top entry; Base (and no change) when empty.
  BlockKind Pop();
  // The top entry, or Base when empty.
  BlockKind Peek() const {
    return topIndex_ == kCapacity ? BlockKind::Base : static_cast<BlockKind>(slots_[topIndex_]);
  }
  std::uint32_t Size() const { return kCapacity - topIndex_; }

 private:
  // Entries fill the slots from the last one down, so a push lowers the top
  // index; kCapacity means empty.
  std::array<std::int32_t, kCapacity> slots_{};
  std::uint32_t topIndex_ = kCapacity;
};

}  // namespace zem::converter
