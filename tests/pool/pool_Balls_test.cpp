/*
 * Checks the fixed facts about the sixteen balls and the random parts of setting up a rack. The
 * description and row tests compare tables with the numbering rules. The rack test seeds the C
 * generator, draws a layout, and draws it again from the same seed to show that the seed alone
 * decides it. It also gathers which balls reach which slot, to show that the free slots vary.
 */
#include "pool_Balls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include <glm/gtc/quaternion.hpp>

namespace pool {
namespace {

TEST(BallDescriptions, KindsAndColoursFollowTheBallNumbers) {
  const auto& d = getBallDescriptions();
  EXPECT_EQ(d[0].kind, kCueBall);
  EXPECT_EQ(d[0].colorIndex, 8);
  EXPECT_EQ(d[8].kind, kBlack);
  EXPECT_EQ(d[8].colorIndex, 7);
  for (int ball = 1; ball <= 7; ++ball) {
    EXPECT_EQ(d[ball].kind, kSolid) << ball;
    EXPECT_EQ(d[ball + 8].kind, kStripe) << ball + 8;
    // A stripe shares its colour with the solid eight numbers below it.
    EXPECT_EQ(d[ball].colorIndex, ball - 1);
    EXPECT_EQ(d[ball + 8].colorIndex, ball - 1);
  }
}

TEST(RackRows, SlotsFillTheTriangleRowByRow) {
  // Entry 0 only fills the cue ball's slot, which is outside the triangle, and the loop skips it.
  const int rows[16] = {0, 1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5};
  for (int slot = 1; slot < 16; ++slot) EXPECT_EQ(rackRow(slot), rows[slot]) << slot;
}

// Ball 1 is left out because it is fixed at the apex, and the stripe test below leaves out 15,
// which never lands in a corner.
bool isSolid(int ball) { return ball >= 2 && ball <= 7; }
bool isCornerStripe(int ball) { return ball >= 9 && ball <= 14; }

TEST(RackLayout, TenThousandSeedsKeepTheFixedSlotsAndRepeatPerSeed) {
  std::array<std::set<int>, 16> ballsSeenInSlot;
  int stripeFirstCorner = 0;
  for (unsigned seed = 0; seed < 10000; ++seed) {
    std::srand(seed);
    const auto slots = getBallsInitialLocations();
    std::srand(seed);
    ASSERT_EQ(getBallsInitialLocations(), slots) << "seed " << seed;

    // Turns the ball-to-slot table around. The -1 marks a free slot, so a second ball in the same
    // slot is caught, and sixteen balls without a clash fill every slot.
    std::array<int, 16> ballInSlot;
    ballInSlot.fill(-1);
    for (int ball = 0; ball < 16; ++ball) {
      ASSERT_GE(slots[ball], 0);
      ASSERT_LT(slots[ball], 16);
      ASSERT_EQ(ballInSlot[slots[ball]], -1) << "two balls in slot " << slots[ball] << ", seed " << seed;
      ballInSlot[slots[ball]] = ball;
    }
    ASSERT_EQ(slots[0], 0);
    ASSERT_EQ(slots[1], kApexSlot);
    ASSERT_EQ(slots[kBlackBall], kBlackSlot);
    const int cornerA = ballInSlot[11];
    const int cornerB = ballInSlot[15];
    ASSERT_TRUE((isSolid(cornerA) && isCornerStripe(cornerB)) || (isCornerStripe(cornerA) && isSolid(cornerB)))
        << "corners " << cornerA << ", " << cornerB << ", seed " << seed;
    stripeFirstCorner += isCornerStripe(cornerA) ? 1 : 0;
    for (int slot = 0; slot < 16; ++slot) ballsSeenInSlot[slot].insert(ballInSlot[slot]);
  }
  // Both corner orders occur, and the eleven open slots really vary.
  EXPECT_GT(stripeFirstCorner, 4000);
  EXPECT_LT(stripeFirstCorner, 6000);
  for (int slot : {2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14}) {
    // Thirteen is all sixteen balls less the cue ball, the 1 and the 8, which have fixed slots.
    EXPECT_EQ(ballsSeenInSlot[slot].size(), 13u) << "slot " << slot;
    EXPECT_FALSE(ballsSeenInSlot[slot].count(1) || ballsSeenInSlot[slot].count(8)) << slot;
  }
  EXPECT_EQ(ballsSeenInSlot[11].count(15), 0u);
  EXPECT_EQ(ballsSeenInSlot[15].count(15), 0u);
}

TEST(RandomOrientation, IsAUnitQuaternion) {
  std::srand(7);
  for (int i = 0; i < 1000; ++i) {
    glm::quat q = randomBallOrientation();
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-3f);
  }
}

}  // namespace
}  // namespace pool
