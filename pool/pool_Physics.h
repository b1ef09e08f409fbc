// Table physics: sixteen balls of one radius on a plane bounded by six
// straight cushions with six pockets. Coordinates are table ("ball") units
// centred on the table, x along its length; velocities in units per second.
// Single precision throughout: results must match on x86-64 and ARM.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>

namespace pool {

// The physical state of one ball. The frame's ball list owns them; index 0
// is the cue ball.
struct BallPhysical {
  glm::vec2 position{0.0f, 0.0f};
  glm::vec2 velocity{0.0f, 0.0f};
  // Drawing only; glm keeps (w, x, y, z), the identity is (1, 0, 0, 0).
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  // Set on the object balls while the cue ball is placed with keys; saved
  // with the match. The integrator does not read it.
  uint8_t immovable = 0;
  // On the table: takes part in ball-ball contacts and cushion tests.
  uint8_t enabled = 0;
  // Fell into a pocket: keeps moving only inside that pocket's circle.
  uint8_t pocketed = 0;
};

using BallList = std::vector<std::unique_ptr<BallPhysical>>;

// A cushion line; the normal is a unit vector pointing into the table.
struct Cushion {
  glm::vec2 start;
  glm::vec2 end;
  glm::vec2 normal;
};

// A pocket as the computer opponent aims at it; direction points from the
// pocket towards the table.
struct Pocket {
  glm::vec2 centre;
  glm::vec2 direction;
  float radius;
};

// The capsule of all points within radius of the segment p0-p1.
struct SweptSegment {
  glm::vec2 p0;
  glm::vec2 p1;
  float radius;
};

// A path test's hit: distance is the path length from the start of the
// tested path to point.
struct IntersectResult {
  glm::vec2 point{0.0f, 0.0f};
  glm::vec2 normal{0.0f, 0.0f};
  float distance = 0.0f;
};

// Table parameters and the geometry derived from them. The scalars are set
// once at start-up; updateParams rebuilds the vectors.
struct XXXPhysics {
  float ballRadius = 0.8f;
  float right = 33.07f;
  float top = 16.57f;
  float left = -33.07f;
  float bottom = -16.57f;
  float middlePocketHalfWidth = 1.6f;
  // The length of rail each corner pocket takes from each of its two rails.
  float cornerPocketWidth = 2.225f;
  // Factor on a ball's velocity when it bounces off a pocket jaw.
  float pocketRestitution = 0.5f;
  std::vector<Cushion> cushions;
  std::vector<Pocket> pockets;
  float footSpotX = 16.535f;
  float headStringX = -16.535f;
  // The three flags change only around the cue-ball placement substeps.
  uint8_t ballCollisions = 1;
  uint8_t headStringBarrier = 0;
  uint8_t pocketsActive = 1;
  // Bottom middle, top middle, bottom right, top right, bottom left, top left.
  glm::vec2 pocketAnchors[6]{};

  void updateParams();
};

// The contact list of the event-driven substep, reused from substep to
// substep so that it is not reallocated. The frame owns one.
struct SimulateContext {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  // The iteration cap of simulateSubstepNew is logged the first time only.
  bool iterationCapLogged = false;
  // How often the cap was reached (for tests and diagnostics).
  uint32_t iterationCapHits = 0;
};

// Result bits of simulateSubstepNew.
enum : int32_t {
  kBallBallContact = 1,
  kTableContact = 2,  // cushion, barrier, pocket jaw or capture
};

// Called with the index of the ball that the cue ball touched.
using FirstTouchCallback = void (*)(void* userData, int32_t ballIndex);

// The loops of one substep are capped; on reaching the cap the substep ends
// with one plain move of the remaining time.
constexpr int32_t kSubstepIterationCap = 128;

float length2(glm::vec2 v);
bool isPointInCircle(glm::vec2 point, glm::vec2 centre, float radius);
bool swept_segment_contains(const SweptSegment& segment, glm::vec2 point, float* distance);
bool circle_segment_intersect(glm::vec2 centre, float radius, glm::vec2 from, glm::vec2 to, IntersectResult* result);
bool segment_segment_intersect(glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec2 d, IntersectResult* result);
bool swept_segment_intersect(const SweptSegment& segment, glm::vec2 from, glm::vec2 to, IntersectResult* result);
// Bounces the ball off the capsule when its path from-to meets it: the
// velocity is mirrored about the hit normal without loss and the ball stays
// at from for this step. Returns 1 on a hit.
int32_t collideSweptSegment(const SweptSegment& segment, BallPhysical& ball, glm::vec2 from, glm::vec2 to);
void ball_apply_velocity_damping_and_friction(BallPhysical& ball, float dt);
// Moves one ball by dt and resolves rolling, cushions, the head-string
// barrier, pocket jaws and capture. Returns 1 when the ball hit something.
int32_t _moveBall(const XXXPhysics& physics, float dt, BallPhysical& ball);
// Advances all balls by dt (at most 16 balls). Returns the contact bits; when
// they are not 0 and impactOut is given, the largest velocity change of the
// substep is stored there. With report set the callback is called at most
// once, for the first contact pair that has the cue ball.
int32_t simulateSubstepNew(SimulateContext& context, const XXXPhysics& physics, BallList& balls, float dt,
                           float* impactOut, bool report, FirstTouchCallback callback, void* userData);

}  // namespace pool
