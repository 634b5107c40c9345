/*
 * Push and pop only move one index through a fixed array, so neither allocates.
 */
#include "converter/block_kind_stack.h"

namespace zem::converter {

void BlockKindStack::Push(BlockKind kind) {
  // Decrementing 0 would wrap the unsigned index and write far outside the slots.
  if (topIndex_ == 0) return;
  --topIndex_;
  slots_[topIndex_] = static_cast<std::int32_t>(kind);
}

BlockKind BlockKindStack::Pop() {
  if (topIndex_ == kCapacity) return BlockKind::Base;
  const auto kind = static_cast<BlockKind>(slots_[topIndex_]);
  ++topIndex_;
  return kind;
}

}  // namespace zem::converter
