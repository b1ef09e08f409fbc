/*
 * Checks how blocks of runtime state are claimed, released and reset, with the fixture resetting
 * the claims around each test so that none carries over. A claim zeroes the caller's memory unless
 * the block is already claimed, and a release zeroes it at once and makes the block claimable
 * again. A reset takes no memory, so it is the next claim that clears a block afterwards.
 */
#include "runtime/kernel/state_blocks.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace k7r;

namespace {

struct Block {
  int32_t values[8];
};

bool isZero(const Block& block) {
  for (int32_t value : block.values) {
    if (value != 0) return false;
  }
  return true;
}

class StateBlocks : public ::testing::Test {
 protected:
  void SetUp() override { resetStateBlocks(); }
  void TearDown() override { resetStateBlocks(); }
};

TEST_F(StateBlocks, FirstClaimZeroesTheBlock) {
  Block block;
  // A non-zero fill: if the stack memory happened to be zero, the test would pass even for a claim
  // that wrote nothing.
  std::memset(&block, 0x5A, sizeof block);
  claimStateBlock(kStateBlockTimers, &block, sizeof block);
  EXPECT_TRUE(isZero(block));
  EXPECT_TRUE(isStateBlockClaimed(kStateBlockTimers));
}

TEST_F(StateBlocks, ClaimingAClaimedBlockLeavesItsContents) {
  Block block;
  claimStateBlock(kStateBlockConfig, &block, sizeof block);
  block.values[3] = 42;
  claimStateBlock(kStateBlockConfig, &block, sizeof block);
  EXPECT_EQ(block.values[3], 42);
}

TEST_F(StateBlocks, ReleaseZeroesAndTheNextClaimStartsFromZeros) {
  Block block;
  claimStateBlock(kStateBlockThreadCore, &block, sizeof block);
  block.values[0] = 7;
  releaseStateBlock(kStateBlockThreadCore, &block, sizeof block);
  EXPECT_TRUE(isZero(block));
  EXPECT_FALSE(isStateBlockClaimed(kStateBlockThreadCore));
  block.values[5] = 9;  // written while unclaimed
  claimStateBlock(kStateBlockThreadCore, &block, sizeof block);
  EXPECT_TRUE(isZero(block));
}

TEST_F(StateBlocks, BlocksAreIndependentAndResetForgetsEveryClaim) {
  Block first;
  Block second;
  claimStateBlock(kStateBlockSound, &first, sizeof first);
  claimStateBlock(kStateBlockVideo, &second, sizeof second);
  releaseStateBlock(kStateBlockSound, &first, sizeof first);
  EXPECT_FALSE(isStateBlockClaimed(kStateBlockSound));
  EXPECT_TRUE(isStateBlockClaimed(kStateBlockVideo));
  resetStateBlocks();
  EXPECT_FALSE(isStateBlockClaimed(kStateBlockVideo));
  // Dirties the memory after the reset, so the zeros found below must come from the new claim.
  second.values[1] = 3;
  claimStateBlock(kStateBlockVideo, &second, sizeof second);
  EXPECT_TRUE(isZero(second));
}

}  // namespace
