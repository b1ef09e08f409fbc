/*
 * Keeps the state of a shot from aiming to the stroke: held keys or the pointer change cue_angle,
 * stepPower the strength, and a timed animation the cue's offset. The caller advances turning with
 * turnStep and the stroke with strokeStep, and getShotVelocity turns angle and power into a
 * velocity.
 */
#include "pool_ShotControl.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pool {

namespace {

constexpr float kTwoPi = 6.2831855f;

float smoothstep01(float k) { return k * k * (3.0f - 2.0f * k); }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

float aimSpeedForHoldTime(float seconds) {
  struct Point {
    float time, speed;
  };
  static constexpr Point kCurve[] = {{0.0f, 0.001f}, {0.1f, 0.001f}, {1.0f, 0.2f}, {3.0f, 0.2f}, {4.0f, 2.0f}};
  if (seconds <= kCurve[0].time) return kCurve[0].speed;
  for (size_t i = 1; i < std::size(kCurve); ++i) {
    if (seconds <= kCurve[i].time) {
      const Point& a = kCurve[i - 1];
      const Point& b = kCurve[i];
      const float k = smoothstep01((seconds - a.time) / (b.time - a.time));
      return a.speed + (b.speed - a.speed) * k;
    }
  }
  return 2.0f;
}

void ShotControl::startAiming() {
  aim_keys.releaseAll();
  cue_angle_change_speed = 0.0f;
  cue_mouse_control_done = false;
  cue_mouse_control_used = false;
}

void ShotControl::turnStep(float seconds) {
  aim_keys.grow(seconds);
  aim_hold_time += seconds;
  const bool left = aim_keys.isControllerState(ControllerState::Left);
  const bool right = aim_keys.isControllerState(ControllerState::Right);
  // Both keys together cancel out, and the cue coasts to rest as if none were held.
  const float direction = left && !right ? 1.0f : (right && !left ? -1.0f : 0.0f);
  if (direction != 0.0f) {
    cue_angle_change_speed = direction * aimSpeedForHoldTime(aim_hold_time);
  } else if (std::fabs(cue_angle_change_speed) < 0.001f) {
    cue_angle_change_speed = 0.0f;
  } else {
    float speed = cue_angle_change_speed * std::pow(0.8f, seconds);
    const float brake = seconds * (0.1f + 10.0f * speed * speed);
    // A brake larger than the remaining speed stops the cue; subtracting it would turn the cue
    // backwards.
    speed = brake > std::fabs(speed) ? 0.0f : speed - std::copysign(brake, speed);
    cue_angle_change_speed = speed;
  }
  const float angle = cue_angle + seconds * cue_angle_change_speed;
  // Rounding down wraps negative angles too: -0.1 becomes about 6.18.
  cue_angle = angle - std::floor(angle / kTwoPi) * kTwoPi;
}

void ShotControl::stepPower(bool up) {
  // The lower limit is one step, so power never reaches zero.
  shot_power = std::clamp(shot_power + (up ? kPowerStep : -kPowerStep), kPowerStep, 1.0f);
}

void ShotControl::holdTurnKey(ControllerState::Direction side) {
  // Only a fresh press restarts the time; repeated calls for a held key keep its acceleration.
  if (!aim_keys.isControllerState(side)) aim_hold_time = 0.0f;
  aim_keys.setControllerState(side);
}

void ShotControl::holdOnlyTurnKey(ControllerState::Direction side) {
  if (!aim_keys.isControllerState(side)) aim_hold_time = 0.0f;
  aim_keys.releaseAll();
  aim_keys.setControllerState(side);
}

void ShotControl::stopTurning() {
  aim_keys.releaseAll();
  cue_angle_change_speed = 0.0f;
}

// After pointer aiming the first OK only freezes the angle, which pointerAim then leaves alone,
// and the next one strikes.
bool ShotControl::okStrikes() {
  if (!cue_mouse_control_used || cue_mouse_control_done) return true;
  cue_mouse_control_done = true;
  return false;
}

void ShotControl::pointerAim(float angle) {
  cue_mouse_control_used = true;
  if (!cue_mouse_control_done) cue_angle = angle;
}

void ShotControl::beginStroke(glm::vec2 cueBallPosition) {
  cue_animating = true;
  cue_animation_time = 0.0f;
  cue_animation_ball_position = cueBallPosition;
}

bool ShotControl::strokeStep(float seconds, bool striking) {
  if (!cue_animating) {
    cue_offset = 0.0f;
    return false;
  }
  const float t = cue_animation_time;
  const float s = t > 0.5f ? 0.0f : smoothstep01(clamp01((0.5f - t) / 0.1f));
  // The offset rises to 1 at 0.4 s and is back at 0 by 0.5 s; at 0.45 s it is 0.5.
  cue_offset = smoothstep01(clamp01(t / 0.4f)) * s;
  cue_animation_time += seconds;
  // True on every step past 0.5 s while striking is passed, so the caller must drop it after the
  // first.
  const bool strikesNow = striking && cue_animation_time > 0.5f;
  if (cue_animation_time > 1.0f) {
    cue_animating = false;
    cue_offset = 0.0f;
  }
  return strikesNow;
}

glm::vec2 ShotControl::getShotVelocity() const {
  return shot_power * kShotSpeed * glm::vec2(std::cos(cue_angle), std::sin(cue_angle));
}

}  // namespace pool
