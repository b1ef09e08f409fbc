#include "pool_AimAssist.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "pool_Balls.h"

namespace pool {

namespace {

constexpr float kStill = 1.1920929e-7f;
// A prediction that never settles (it cannot with friction) still ends:
// five minutes of simulated travel.
constexpr int64_t kSubstepLimit = 100000;

// The cue ball's first contact with a ball in one substep, watched through
// the integrator's first-touch report. It counts only while nothing had
// turned the cue ball earlier in that substep (its velocity still the one
// it started the substep with): then its run was straight up to there.
// The integrator resolves a contact anywhere within its 0.001 tolerance of
// touching, which on a thin cut lies farther than that along the path, so
// the place is carried along the run to where the two balls exactly touch.
// Without this watch the turn would show where the substep leaves the cue
// ball, up to a substep's run past the contact.
struct FirstContact {
  const BallList* balls = nullptr;
  glm::vec2 placeAtStart{0.0f, 0.0f};
  glm::vec2 velocityAtStart{0.0f, 0.0f};
  float radius = 0.0f;
  bool seen = false;
  glm::vec2 place{0.0f, 0.0f};
};

void noteFirstContact(void* userData, int32_t struck) {
  auto& contact = *static_cast<FirstContact*>(userData);
  const BallPhysical& cue = *(*contact.balls)[0];
  if (cue.velocity != contact.velocityAtStart) return;
  const BallPhysical& ball = *contact.balls->at(size_t(struck));
  // |w + vr t| = 2r for the relative place w and velocity vr; the earlier
  // root is the moment of touching (before now when they already overlap).
  const glm::dvec2 w = glm::dvec2(cue.position) - glm::dvec2(ball.position);
  const glm::dvec2 vr = glm::dvec2(cue.velocity) - glm::dvec2(ball.velocity);
  const double a = glm::dot(vr, vr);
  const double b = glm::dot(w, vr);
  const double diameter = 2.0 * double(contact.radius);
  const double disc = b * b - a * (glm::dot(w, w) - diameter * diameter);
  double t = 0.0;
  if (a > 0.0 && disc >= 0.0) t = (-b - std::sqrt(disc)) / a;
  // Not back past the substep's start: the run before it is not known to
  // be straight.
  const glm::dvec2 v(cue.velocity);
  const double elapsed = glm::dot(glm::dvec2(cue.position) - glm::dvec2(contact.placeAtStart), v) / glm::dot(v, v);
  t = std::max(t, -elapsed);
  contact.seen = true;
  contact.place = glm::vec2(glm::dvec2(cue.position) + t * v);
}

}  // namespace

glm::vec4 aimColour(int32_t colorIndex) {
  switch (colorIndex) {
    case 0: return {1.0f, 1.0f, 0.0f, 1.0f};
    case 1: return {0.0f, 0.0f, 1.0f, 1.0f};
    case 2: return {1.0f, 0.0f, 0.0f, 1.0f};
    case 3: return {0.5f, 0.0f, 0.5f, 1.0f};
    case 4: return {1.0f, 0.5f, 0.0f, 1.0f};
    case 5: return {0.0f, 1.0f, 0.0f, 1.0f};
    case 6: return {0.5f, 0.0f, 0.0f, 1.0f};
    case 7: return {0.0f, 0.0f, 0.0f, 1.0f};
    case 8: return {1.0f, 1.0f, 1.0f, 1.0f};
    default: return {1.0f, 0.0f, 1.0f, 1.0f};
  }
}

AimPrediction predictShot(const XXXPhysics& physics, const BallList& balls, BallList& scratch, SimulateContext& context,
                          glm::vec2 shotVelocity, int32_t substeps, float dotAspect) {
  AimPrediction out;
  if (balls.empty()) return out;
  const float r = physics.ballRadius;
  const float thickness = r * 0.15f * 1.5f;
  const float extension = 2.0f * r + 3.0f * (r * 0.75f * 1.5f);
  scratch.resize(balls.size());
  for (size_t i = 0; i < balls.size(); ++i) {
    if (!scratch[i]) scratch[i] = std::make_unique<BallPhysical>();
    *scratch[i] = *balls[i];
  }
  BallPhysical& cue = *scratch[0];
  const glm::vec2 start = cue.position;
  cue.velocity = shotVelocity;
  out.path.emplace_back(shotVelocity, start);
  const float dt = 0.033f / static_cast<float>(substeps > 0 ? substeps : 10);
  const auto& descriptions = getBallDescriptions();
  for (int64_t n = 0; n < kSubstepLimit; ++n) {
    if (glm::length(cue.velocity) <= kStill) {
      out.path.emplace_back(glm::vec2(0.0f), cue.position);
      break;
    }
    if (cue.pocketed || out.path.size() >= 2) break;
    // The callback only watches: reporting a touch changes nothing in the
    // integrator's physics.
    FirstContact contact{&scratch, cue.position, cue.velocity, r};
    const int32_t contacts =
        simulateSubstepNew(context, physics, scratch, dt, nullptr, true, noteFirstContact, &contact);
    if (contacts == 0) continue;
    const glm::vec2 turnedAt = contact.seen ? contact.place : cue.position;
    if (cue.pocketed) {
      out.path.emplace_back(glm::vec2(0.0f), cue.position);
      break;
    }
    if (!out.struck && scratch.size() > 1) {
      int32_t nearest = -1;
      float best = std::numeric_limits<float>::max();
      for (size_t i = 1; i < scratch.size(); ++i) {
        const BallPhysical& ball = *scratch.at(i);
        if (!ball.enabled || glm::length(ball.velocity) <= kStill) continue;
        const float distance = glm::length(ball.position - cue.position);
        if (distance < best) {
          best = distance;
          nearest = static_cast<int32_t>(i);
        }
      }
      if (nearest >= 0) {
        const BallPhysical& ball = *scratch.at(size_t(nearest));
        const glm::vec2 u = glm::normalize(ball.velocity);
        const float dot = thickness * dotAspect;
        out.struck = true;
        out.struckBall = nearest;
        out.struckLine.start = ball.position + r * u;
        out.struckLine.end = ball.position + (r + 3.0f * dot) * u;
        const int32_t colour = size_t(nearest) < descriptions.size() ? descriptions[size_t(nearest)].colorIndex : -1;
        out.struckLine.colour = aimColour(colour);
      }
    }
    const glm::vec2 v = cue.velocity;
    if (glm::length(v) < 0.01f * r) {
      out.path.emplace_back(v, turnedAt);
      break;
    }
    const glm::vec2 d = out.path.back().first;
    const float cosine = glm::dot(v, d) / (glm::length(v) * glm::length(d));
    if (std::fabs(cosine - 1.0f) < 1.1920929e-6f) continue;
    out.path.emplace_back(v, turnedAt);
  }
  for (size_t k = 0; k < out.path.size(); ++k) {
    const auto& [direction, point] = out.path[k];
    glm::vec2 target;
    if (k + 1 < out.path.size()) {
      target = out.path[k + 1].second;
    } else {
      if (glm::length(direction) < kStill) break;
      target = point + extension * glm::normalize(direction);
    }
    glm::vec2 along = target - point;
    // A cue ball frozen against the ball it strikes turns where it stands;
    // its ghost is still shown, laid along the shot.
    if (glm::length(along) <= 0.0f) along = direction;
    if (glm::length(along) <= 0.0f) continue;
    const glm::vec2 u = glm::normalize(along);
    if (k == 0) {
      out.ghost = true;
      out.ghostCentre = target;
      out.ghostAxis = u;
    }
    const glm::vec2 from = point + r * u;
    const glm::vec2 to = target - r * u;
    // A path shorter than a ball's width has no line to show (and a line's
    // ends must differ).
    if (glm::dot(to - from, u) > 0.0f) out.pathLines.push_back(AimLine{from, to, glm::vec4(1.0f)});
  }
  return out;
}

}  // namespace pool
