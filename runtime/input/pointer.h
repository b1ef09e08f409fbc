// The pointer subsystem (bit 0x10, error index 6): the motion remote's
// pointer as a position and five button states (0 the OK button, 3 and 4
// the wheel) that the game polls once per update, button and motion
// events, a single-touch view of the same, and the TV's cursor.
#pragma once

#include <cstdint>

namespace k7r {

constexpr int32_t kPointerButtons = 5;

int initPointer();
void terminatePointer();

// Function-table entries.
int32_t getPointerProperty(int32_t property);
int32_t getPointerButtonState(int32_t button);
int32_t getTouchState(int32_t id);
int32_t getTouchX(int32_t id);
int32_t getTouchY(int32_t id);
int32_t getPointerX();
int32_t getPointerY();
int addPointerCallback(int32_t id, void* function, void* userData);
int setPointerProperty(int32_t property, int32_t value);
int removePointerCallback(int32_t id, void* function);
int updatePointerState();

// The platform's reports: a position (onlyIfMoved -1: nothing when it is
// the live one), and a button with its position ((-1, -1): none).
void handlePointerMotion(int32_t x, int32_t y, int32_t onlyIfMoved);
void handlePointerButton(int32_t button, int32_t pressed, int32_t x, int32_t y);

}  // namespace k7r
