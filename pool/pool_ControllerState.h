// Held directions of the remote. Keys have no key-up: a direction counts as
// held while the remote's repeats arrive less than 0.2 s apart, so each
// direction keeps the seconds since its last key-down.
#pragma once

#include <cstdint>

namespace pool {

struct ControllerState {
  enum Direction : int32_t { Up = 0, Down = 1, Left = 2, Right = 3 };
  static constexpr float kHeldFor = 0.2f;
  float timers[4]{10.0f, 10.0f, 10.0f, 10.0f};
  // The timers grow up to here and no further.
  float cap = 10.0f;

  void setControllerState(Direction direction) { timers[direction] = 0.0f; }
  bool isControllerState(Direction direction) const { return timers[direction] < kHeldFor; }
  void releaseAll() {
    for (float& timer : timers) timer = cap;
  }
  // Grows every timer that is below the cap.
  void grow(float seconds) {
    for (float& timer : timers) {
      if (timer < cap) timer += seconds;
    }
  }
};

}  // namespace pool
