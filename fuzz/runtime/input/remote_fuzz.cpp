// The keyboard and pointer over platform reports the input gives, with
// both subsystems running: 8-byte records of a platform key code (u16), a
// condition (u8), the callback (u8: even the key callback, odd the mouse
// callback) and a position (two s16). The game's updates run after every
// fourth record; the states it reads stay within their bits.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/input/input_subsystems.h"
#include "runtime/input/keyboard.h"
#include "runtime/input/pointer.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/platform/tv_platform.h"

using namespace k7r;

namespace {

bool startInput() {
  HostServices table = defaultHostServices();
  addInputServices(table);
  if (installHostServices(table) != nullptr) return false;
  registerKernelSubsystems();
  registerInputSubsystems();
  if (initLoaderHeap() != 0 || initSubsystems(0) != 0) return false;
  createThreadState();
  if (initSubsystems(kSubsystemConfig | kSubsystemCallbacks) != 0) return false;
  setConfigValue("k7r", "KeyCharDisable", "0", 1);
  setConfigValue("k7r", "KeyDpadRotWithSur", "1", 1);
  if (initSubsystems(kSubsystemKeyboard | kSubsystemPointer) != 0) return false;
  getDeviceState()->gameRunning = 1;
  return true;
}

void checkStates() {
  updateKeyboardState();
  updatePointerState();
  for (int32_t key = 0; key <= kLastAbstractKey; ++key) {
    if ((getKeyState(key) & ~7) != 0) __builtin_trap();
  }
  for (int32_t button = 0; button < kPointerButtons; ++button) {
    if ((getPointerButtonState(button) & ~7) != 0) __builtin_trap();
  }
  if (getPointerX() < 0 || getPointerY() < 0) __builtin_trap();
  while (takeKeyChar() != kNoKeyChar) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = startInput();
  if (!started) __builtin_trap();
  clearKeyboardState();
  for (size_t at = 0, record = 0; at + 8 <= size; at += 8, ++record) {
    uint16_t key = 0;
    int16_t x = 0;
    int16_t y = 0;
    std::memcpy(&key, data + at, 2);
    const int32_t condition = data[at + 2];
    const bool mouse = (data[at + 3] & 1) != 0;
    std::memcpy(&x, data + at + 4, 2);
    std::memcpy(&y, data + at + 6, 2);
    if (mouse) {
      platformMouseCallback(x, y, key, condition, nullptr);
    } else {
      platformKeyCallback(key, condition, nullptr);
    }
    if (record % 4 == 3) checkStates();
  }
  checkStates();
  return 0;
}
