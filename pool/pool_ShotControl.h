// Shot control: where the cue points, how hard it will strike, and the
// stroke that carries the cue to the ball. The keys, the pointer and the
// computer player aim through it; the drawing layers and the aim assistance
// read it.
//
// The members keep the names the saved match stores them under.
#pragma once

#include <cstdint>

#include <glm/vec2.hpp>

#include "pool_ControllerState.h"

namespace pool {

class ShotControl {
 public:
  // Full power sends the cue ball at 66 units per second.
  static constexpr float kShotSpeed = 66.0f;
  // One key press changes the power by this much; it is also the least.
  static constexpr float kPowerStep = 0.02f;
  // The power of the first shot of every rack.
  static constexpr float kRackPower = 0.5f;

  // Aiming begins: no turning key held, the cue still, the pointer not yet
  // steering it.
  void startAiming();
  // One simulation step of aiming: held turning keys speed the cue up the
  // longer they are held; released, it slows to a stop. The angle stays in
  // [0, 2 pi).
  void turnStep(float seconds);

  // Up or down in aiming.
  void stepPower(bool up);
  // Left or right in aiming: held, the cue turns (counter-clockwise for
  // left); a fresh press starts the hold time again.
  void holdTurnKey(ControllerState::Direction side);
  // The computer player "holds" only one turning key at a time.
  void holdOnlyTurnKey(ControllerState::Direction side);
  // Every turning key released and the cue stopped at once.
  void stopTurning();
  // OK in aiming: true when it strikes; after the pointer has turned the
  // cue, the first OK only locks the aim.
  bool okStrikes();
  // The pointer turned the cue since aiming began; it turns it towards
  // `angle` unless the aim is locked.
  void pointerAim(float angle);
  bool pointerAimLocked() const { return cue_mouse_control_done; }

  // The stroke starts from the cue ball's position.
  void beginStroke(glm::vec2 cueBallPosition);
  // One simulation step of the stroke animation. `striking` is whether the
  // match waits for the cue to reach the ball; the answer is true once it
  // has (0.5 s into the stroke), and the match then strikes and stops
  // waiting. The animation itself ends after 1 s.
  bool strokeStep(float seconds, bool striking);

  // The cue ball's velocity when struck now.
  glm::vec2 getShotVelocity() const;

  float cue_angle = 0.0f;
  // Radians per second; positive turns counter-clockwise.
  float cue_angle_change_speed = 0.0f;
  float shot_power = kRackPower;
  ControllerState aim_keys;
  // Seconds the turning key has been held.
  float aim_hold_time = 0.0f;
  // The pointer has turned the cue since aiming began; the first OK then
  // locks its aim.
  bool cue_mouse_control_used = false;
  bool cue_mouse_control_done = false;

  bool cue_animating = false;
  float cue_animation_time = 0.0f;
  // How far the cue is drawn back, 0 to 1.
  float cue_offset = 0.0f;
  glm::vec2 cue_animation_ball_position{0.0f, 0.0f};
};

// The cue's turning speed in radians per second after a turning key has
// been held for the given seconds.
float aimSpeedForHoldTime(float seconds);

}  // namespace pool
