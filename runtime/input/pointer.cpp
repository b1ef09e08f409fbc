/*
 * Keeps two copies of the pointer's state: a live one that motion and button reports change at
 * once, and a latched one that the game's queries read. An update copies live to latched, so query
 * results stay the same from one update to the next. Reports are rotated to the display's
 * orientation before they are stored, then posted as events that carry live rather than latched
 * values. Reports, updates and position or state queries have no effect on this state while the
 * subsystem is not initialised.
 */
#include "runtime/input/pointer.h"

#include <atomic>

#include "runtime/display/surface.h"
#include "runtime/input/keyboard.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/platform/tv_platform.h"

namespace k7r {

namespace {

constexpr int32_t kPointerEventIds = 4;

struct PointerState {
  uint8_t latched[kPointerButtons];
  // Written by the platform's mouse callback, read and cleared by the
  // game's updates: atomic bytes and words, so neither loses the other's.
  std::atomic<uint8_t> live[kPointerButtons];
  int32_t latchedX;
  int32_t latchedY;
  // Both coordinates in one word, so that an update never pairs an old x
  // with a new y.
  std::atomic<uint32_t> livePosition;
  uint8_t capTouchArea;
  uint8_t nonZeroTouchIds;
  // Until the first update sets this, motion writes the latched position directly, so early
  // queries already see where the pointer is.
  std::atomic<uint8_t> latchedOnce;
};

PointerState pointer;

bool pointerRuns() { return isSubsystemInitialised(kSubsystemPointer); }

uint32_t packPosition(int32_t x, int32_t y) {
  // The uint16_t casts stop a negative x from spilling its sign bits into y's half. For example,
  // (300, 200) packs to 0x00C8012C. Coordinates must fit in 16 signed bits to survive the round
  // trip.
  return static_cast<uint32_t>(static_cast<uint16_t>(x)) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}
int32_t liveX() { return static_cast<int16_t>(pointer.livePosition.load() & 0xFFFF); }
int32_t liveY() { return static_cast<int16_t>(pointer.livePosition.load() >> 16); }

bool pixelDoubled() { return surfaceState().pixelDouble; }

int32_t halvedQuery(int32_t value) { return pixelDoubled() ? value >> 1 : value; }

}  // namespace

int initPointer() {
  claimStateBlock(kStateBlockPointer, &pointer, sizeof pointer);
  pointer.capTouchArea = getOwnConfigBool("PointCapTouchArea", false) ? 1 : 0;
  pointer.nonZeroTouchIds = getOwnConfigBool("PointNonZeroTouchIds", false) ? 1 : 0;
  return initPlatformCursor();
}

void terminatePointer() {
  finalizePlatformCursor(0);
  removeInstanceCallbacks(kErrorIndexPointer, 0);  // every instance
  releaseStateBlock(kStateBlockPointer, &pointer, sizeof pointer);
}

void handlePointerMotion(int32_t x, int32_t y, int32_t onlyIfMoved) {
  if (!pointerRuns()) return;
  int32_t width = 0;
  int32_t height = 0;
  getSurfaceDisplaySize(&width, &height);
  // The clamp uses the unrotated width and height, so it has to come before the rotation.
  if (pointer.capTouchArea != 0) {
    if (x > width - 1) x = width - 1;
    if (y > height - 1) y = height - 1;
  }
  const int32_t turns = getDisplayRotation();
  const int32_t inX = x;
  const int32_t inY = y;
  // Quarter turns map the report into the rotated picture: at 1920 by 1080 with turns 1, (100, 50)
  // becomes (50, 1819).
  switch (turns) {
    case 1:
      x = inY;
      y = width - 1 - inX;
      break;
    case 2:
      x = width - 1 - inX;
      y = height - 1 - inY;
      break;
    case 3:
      x = height - 1 - inY;
      y = inX;
      break;
    default: break;
  }
  // A coordinate that is -1 at this point keeps its live value; other negatives become 0.
  if (x == -1) x = liveX();
  if (y == -1) y = liveY();
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (onlyIfMoved == -1 && x == liveX() && y == liveY()) return;
  if (pointer.latchedOnce.load() == 0) {
    pointer.latchedX = x;
    pointer.latchedY = y;
  }
  pointer.livePosition.store(packPosition(x, y));
  const bool doubled = pixelDoubled();
  const int32_t data[] = {doubled ? liveX() >> 1 : liveX(), doubled ? liveY() >> 1 : liveY()};
  postCallbackEvent(kErrorIndexPointer, 1, data, sizeof data, 0, false, nullptr, nullptr);
}

void handlePointerButton(int32_t button, int32_t pressed, int32_t x, int32_t y) {
  if (!pointerRuns()) return;
  // Reports for buttons the state has no byte for are dropped.
  if (button < 0 || button >= kPointerButtons) return;
  // The position goes in first, so the button event below carries the place of the press.
  if (x != -1 && y != -1) handlePointerMotion(x, y, -1);
  std::atomic<uint8_t>& live = pointer.live[button];
  if (pressed != 0) {
    // A repeated press of a held button is dropped, but buttons 3 and 4 count every press report,
    // even without a release between them.
    if ((live.load() & kKeyStateDown) != 0 && button != 3 && button != 4) return;
    live.fetch_or(kKeyStateDown | kKeyStateWentDown);
  } else {
    uint8_t before = live.load();
    // Clearing down and setting went-up must be one atomic step, or an update could latch a
    // half-made release. A failed exchange reloads before and tries again. A press and release
    // between two updates goes 0, 3, 6, so the game still sees the click.
    while (!live.compare_exchange_weak(before, static_cast<uint8_t>((before & ~kKeyStateDown) | kKeyStateWentUp))) {
    }
  }
  const bool doubled = pixelDoubled();
  const int32_t data[] = {button, pressed != 0 ? 1 : 0, doubled ? liveX() / 2 : liveX(),
                          doubled ? liveY() / 2 : liveY()};
  postCallbackEvent(kErrorIndexPointer, 0, data, sizeof data, 0, false, nullptr, nullptr);
}

int updatePointerState() {
  if (!pointerRuns()) return 1;
  for (int32_t button = 0; button < kPointerButtons; ++button) {
    // fetch_and returns the value from before the clearing, so each edge bit is latched by one
    // update only, while the down bit stays for as long as the button is held.
    pointer.latched[button] =
        pointer.live[button].fetch_and(static_cast<uint8_t>(~(kKeyStateWentDown | kKeyStateWentUp)));
  }
  pointer.latchedOnce.store(1);
  const uint32_t position = pointer.livePosition.load();
  pointer.latchedX = static_cast<int16_t>(position & 0xFFFF);
  pointer.latchedY = static_cast<int16_t>(position >> 16);
  return 0;
}

int32_t getPointerX() {
  if (!pointerRuns()) {
    setSubsystemError(kErrorIndexPointer, 5, 1);
    return 0;
  }
  // Latched coordinates are stored at full size and halved only here, so a change of pixel
  // doubling takes effect without a new report.
  return halvedQuery(pointer.latchedX);
}

int32_t getPointerY() {
  if (!pointerRuns()) {
    setSubsystemError(kErrorIndexPointer, 5, 1);
    return 0;
  }
  return halvedQuery(pointer.latchedY);
}

int32_t getTouchX(int32_t id) {
  if (!pointerRuns()) {
    setSubsystemError(kErrorIndexPointer, 5, 1);
    return 0;
  }
  return id == 0 ? halvedQuery(pointer.latchedX) : 0;
}

int32_t getTouchY(int32_t id) {
  if (!pointerRuns()) {
    setSubsystemError(kErrorIndexPointer, 5, 1);
    return 0;
  }
  return id == 0 ? halvedQuery(pointer.latchedY) : 0;
}

int32_t getPointerButtonState(int32_t button) {
  if (!pointerRuns()) return 0;
  if (button < 0 || button >= kPointerButtons) return 5;
  return pointer.latched[button];
}

int32_t getTouchState(int32_t id) {
  if (!pointerRuns()) return 0;
  return id == 0 ? pointer.latched[0] : 5;
}

int32_t getPointerProperty(int32_t property) {
  // Only property 0 depends on the subsystem running; other properties reach the platform either
  // way.
  if (!pointerRuns() && property == 0) return 0;
  return getPlatformPointerProperty(property);
}

int setPointerProperty(int32_t property, int32_t value) {
  if (property != 1) {
    setSubsystemError(kErrorIndexPointer, 1, 1);
    return 1;
  }
  return setSystemCursorHidden(1, value);
}

int addPointerCallback(int32_t id, void* function, void* userData) {
  return addCallback(kErrorIndexPointer, kPointerEventIds, id, function, userData, false);
}

int removePointerCallback(int32_t id, void* function) {
  return removeCallback(kErrorIndexPointer, kPointerEventIds, id, function, 0);
}

}  // namespace k7r
