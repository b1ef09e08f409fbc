#include "pool_AimAssist.h"

#include <cmath>
#include <limits>
#include <memory>

#include <glm/geometric.hpp>

#include "pool_Balls.h"

namespace pool {

namespace {

constexpr float kStill = 1.1920929e-7f;
// A prediction that never settles (it cannot with friction) still ends:
// five minutes of simulated travel.
constexpr int64_t kSubstepLimit = 100000;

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
    const int32_t contacts = simulateSubstepNew(context, physics, scratch, dt, nullptr, false, nullptr, nullptr);
    if (contacts == 0) continue;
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
      out.path.emplace_back(v, cue.position);
      break;
    }
    const glm::vec2 d = out.path.back().first;
    const float cosine = glm::dot(v, d) / (glm::length(v) * glm::length(d));
    if (std::fabs(cosine - 1.0f) < 1.1920929e-6f) continue;
    out.path.emplace_back(v, cue.position);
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
    const glm::vec2 along = target - point;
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
