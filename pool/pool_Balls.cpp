/*
 * Defines the ball set, deals the balls onto the rack slots and makes random orientations. The
 * random functions draw from std::rand in a fixed order, so adding, dropping or moving a draw
 * changes what a given seed yields. The layout settles the fixed places and the corners first,
 * then fills the rest from a shuffled list of free slots.
 */
#include "pool_Balls.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

namespace pool {

const std::array<BallDescription, kBallCount>& getBallDescriptions() {
  static const std::array<BallDescription, kBallCount> descriptions = {{
      {kCueBall, 8},
      {kSolid, 0},
      {kSolid, 1},
      {kSolid, 2},
      {kSolid, 3},
      {kSolid, 4},
      {kSolid, 5},
      {kSolid, 6},
      {kBlack, 7},
      {kStripe, 0},
      {kStripe, 1},
      {kStripe, 2},
      {kStripe, 3},
      {kStripe, 4},
      {kStripe, 5},
      {kStripe, 6},
  }};
  return descriptions;
}

std::array<int32_t, kBallCount> getBallsInitialLocations() {
  constexpr int32_t kUnset = -1;
  std::array<int32_t, kBallCount> slots;
  slots.fill(kUnset);
  slots[0] = 0;
  slots[1] = kApexSlot;
  slots[kBlackBall] = kBlackSlot;

  // Separate statements fix the order of the draws: e picks the solid, b the stripe, a their
  // corners.
  const int32_t e = std::rand();
  const int32_t b = std::rand();
  const int32_t a = std::rand();
  // The stripe comes from 9 to 14 only: ball 15 never sits in a corner.
  const int32_t stripe = b % 6 + 9;
  // Solids 2 to 7, since ball 1 already holds the apex; e = 10 gives 4 + 2 = 6.
  const int32_t solid = e % 6 + 2;
  if (a % 2 != 0) {
    slots[stripe] = kBackCornerSlots[0];
    slots[solid] = kBackCornerSlots[1];
  } else {
    slots[solid] = kBackCornerSlots[0];
    slots[stripe] = kBackCornerSlots[1];
  }

  std::vector<int32_t> free;
  for (int32_t slot = 0; slot < kBallCount; ++slot) {
    bool taken = false;
    for (int32_t given : slots) taken = taken || given == slot;
    if (!taken) free.push_back(slot);
  }
  // Fisher-Yates shuffle: entry k swaps with one of entries 0 to k, so eleven free slots take ten
  // draws.
  for (size_t k = 1; k < free.size(); ++k) {
    std::swap(free[k], free[static_cast<size_t>(std::rand()) % (k + 1)]);
  }
  size_t next = free.size();
  for (int32_t ball = 0; ball < kBallCount; ++ball) {
    // As many slots are free as balls are unset, so next ends at exactly 0.
    if (slots[ball] == kUnset) slots[ball] = free[--next];
  }
  return slots;
}

int32_t rackRow(int32_t slot) {
  // The last slot of row r has the root r + 0.5, and adding 0.4 stays below r + 1: slot 3 gives
  // 2.9, row 2, while slot 4 gives about 3.27, row 3.
  return static_cast<int32_t>(std::floor(std::sqrt(2.0f * static_cast<float>(slot) + 0.25f) + 0.4f));
}

glm::quat randomBallOrientation() {
  constexpr float kScale = 1.0f / 2147483648.0f;
  constexpr float kTwoPi = 6.2831855f;
  const float b = static_cast<float>(std::rand()) * kScale;
  const float c = static_cast<float>(std::rand()) * kScale;
  const float d = static_cast<float>(std::rand()) * kScale;
  // A uniform height with a uniform azimuth spreads the axes evenly over the sphere; a uniform
  // polar angle would crowd them at the poles.
  const float z = 2.0f * c - 1.0f;
  const float ring = std::sqrt(1.0f - z * z);
  glm::vec3 axis(ring * std::cos(kTwoPi * d), ring * std::sin(kTwoPi * d), z);
  const float len = glm::length(axis);
  if (std::fabs(len - 1.0f) > 0.001f) axis /= len;
  const float angle = kTwoPi * b;
  const float s = std::sin(angle / 2.0f);
  return glm::quat(std::cos(angle / 2.0f), s * axis.x, s * axis.y, s * axis.z);
}

}  // namespace pool
