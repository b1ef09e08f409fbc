// How the desktop's keyboard and mouse stand in for the TV remote. Written
// without X headers (the keysym values are the X protocol's own numbers) so
// the table is checked in every build, the ARM one included.
#pragma once

#include <cstdint>
#include <optional>

namespace zelb {

// Linux input key code for a key of the X keyboard: the keysym decides the
// remote keys (Return is OK, Escape and BackSpace are back, F1..F4 the
// colour keys, ...); any other key sends its evdev code, which X reports as
// the key code minus 8.
uint32_t remoteKeyForX(uint32_t keysym, uint32_t xKeycode);

struct MouseButtonAction {
  enum class Kind { Button, Wheel };
  Kind kind = Kind::Button;
  uint32_t code = 0;  // Button: the key code the mouse callback carries
  int32_t delta = 0;  // Wheel: +1 away from the user, -1 towards
};

// X pointer button 1..5: left = pointer OK (272), right = back (412),
// 4 and 5 = the wheel. Others (middle, extra buttons) send nothing.
std::optional<MouseButtonAction> remoteActionForXButton(unsigned button);

}  // namespace zelb
