#include "runtime/kernel/state_blocks.h"

#include <cstring>

namespace k7r {

namespace {
// Bit n is set while state block n is claimed.
uint32_t claimedStateBlocks = 0;
}  // namespace

void claimStateBlock(uint32_t index, void* block, uint32_t size) {
  const uint32_t bit = 1u << (index & 31);
  if (claimedStateBlocks & bit) return;
  std::memset(block, 0, size);
  claimedStateBlocks |= bit;
}

void releaseStateBlock(uint32_t index, void* block, uint32_t size) {
  claimedStateBlocks &= ~(1u << (index & 31));
  std::memset(block, 0, size);
}

void resetStateBlocks() { claimedStateBlocks = 0; }

bool isStateBlockClaimed(uint32_t index) { return (claimedStateBlocks >> (index & 31)) & 1u; }

}  // namespace k7r
