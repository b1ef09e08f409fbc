// The aim assistance of a match: the table physics run on a copy of the
// balls from the shot the player is aiming, until the cue ball first
// changes direction, stops or falls. What it answers is drawn as chalk: the
// cue ball's path with a ghost ball where the direction changes, a short
// line in the new direction, and a line in the struck ball's colour.
//
// Threads: a pure function of its arguments (the scratch list and context
// are the caller's).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "pool_Physics.h"

namespace pool {

struct AimLine {
  glm::vec2 start{0.0f, 0.0f};
  glm::vec2 end{0.0f, 0.0f};
  glm::vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
};

struct AimPrediction {
  // (direction, point) pairs: the shot from the cue ball's place, then
  // where it turned (the point of contact when a ball turned it), stopped
  // or fell.
  std::vector<std::pair<glm::vec2, glm::vec2>> path;
  // The struck ball's line, when a ball was set moving.
  bool struck = false;
  int32_t struckBall = -1;
  AimLine struckLine;
  // The ghost ball's centre and the direction its square is laid along.
  bool ghost = false;
  glm::vec2 ghostCentre{0.0f, 0.0f};
  glm::vec2 ghostAxis{1.0f, 0.0f};
  // The white chalk segments of the cue ball's path.
  std::vector<AimLine> pathLines;
};

// The colour of a ball description's colour number (magenta for an
// unknown one).
glm::vec4 aimColour(int32_t colorIndex);

// Runs the prediction. `dotAspect` is the first dot picture's width over
// its height (the struck ball's line is three dot lengths long); the
// substep is 0.033 s / `substeps`.
AimPrediction predictShot(const XXXPhysics& physics, const BallList& balls, BallList& scratch, SimulateContext& context,
                          glm::vec2 shotVelocity, int32_t substeps, float dotAspect);

}  // namespace pool
