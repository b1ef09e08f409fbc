// The fixed ball set and the rack layout.
#pragma once

#include <array>
#include <cstdint>

#include <glm/gtc/quaternion.hpp>

namespace pool {

// Ball kinds, also the index of the per-kind arrays of the match.
enum BallKind : int32_t {
  kCueBall = 0,
  kBlack = 1,
  kSolid = 2,
  kStripe = 3,
};

struct BallDescription {
  int32_t kind;
  // Colour of the ball's predicted path in the aim assistance; 8 is white.
  int32_t colorIndex;
};

constexpr int32_t kBallCount = 16;
constexpr int32_t kBlackBall = 8;

// Rack slots: 0 is the cue ball's spot; 1 to 15 fill the triangle row by row
// from the apex, each row from the lowest y to the highest.
constexpr int32_t kApexSlot = 1;
constexpr int32_t kBlackSlot = 5;
constexpr int32_t kBackCornerSlots[2] = {11, 15};

const std::array<BallDescription, kBallCount>& getBallDescriptions();

// Entry i is the slot of ball i. Draws from the C library's rand, so that a
// layout follows from the seed alone: ball 1 at the apex, the black in the
// middle of the third row, a solid and a stripe in the back corners, the
// other eleven shuffled.
std::array<int32_t, kBallCount> getBallsInitialLocations();

// Row (1 to 5) of a triangle slot.
int32_t rackRow(int32_t slot);

// A uniformly random orientation from three rand values (angle, axis
// height, axis azimuth, in that order).
glm::quat randomBallOrientation();

}  // namespace pool
