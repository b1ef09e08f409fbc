// ZELB_GAMEPAD_ functions: pads come and go and send input only from the
// script ("pads" and "pad" lines); these calls decide who hears of them.

#include <algorithm>

#include "Platform.h"
#include "zelb.h"

using zelb::platform;

namespace {

// The TV rumbles only a connected pad, and only for a program that has
// registered its callbacks.
template <class... Args>
int rumble(const char* call, int32_t eventDevice, const Args&... args) {
  auto& p = platform();
  if (auto f = p.forced(call)) return p.record(call, *f, eventDevice, args...);
  std::lock_guard lock(p.mutex);
  if (!p.initialized || !p.gamepadConnection) return p.record(call, ZELB_ERR_FAILED, eventDevice, args...);
  if (std::find(p.padDevices.begin(), p.padDevices.end(), eventDevice) == p.padDevices.end())
    return p.record(call, ZELB_ERR_INVALID_ARG, eventDevice, args...);
  return p.record(call, ZELB_OK, eventDevice, args...);
}

}  // namespace

extern "C" {

int ZELB_GAMEPAD_RegisterCallback(ZELB_GAMEPAD_INPUT_CB_T input, ZELB_GAMEPAD_CONNECTION_CB_T connection) {
  auto& p = platform();
  const char* call = __func__;
  void* in = reinterpret_cast<void*>(input);
  void* con = reinterpret_cast<void*>(connection);
  if (auto f = p.forced(call)) return p.record(call, *f, in, con);
  if (!input || !connection) return p.record(call, ZELB_ERR_INVALID_ARG, in, con);
  bool padsConnected = false;
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(call, ZELB_ERR_FAILED, in, con);
    p.gamepadInput = input;
    p.gamepadConnection = connection;
    padsConnected = !p.padDevices.empty();
  }
  int result = p.record(call, ZELB_OK, in, con);
  // A newly registered program hears of the pads already plugged in.
  if (padsConnected) {
    zelb::Event event;
    event.kind = zelb::Event::Kind::Pads;
    std::lock_guard lock(p.mutex);
    event.padDevices = p.padDevices;
    p.deliverSoon(std::move(event));
  }
  return result;
}

int ZELB_GAMEPAD_UnregisterCallback(void) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized || !p.gamepadConnection) return p.record(__func__, ZELB_ERR_FAILED);
    p.gamepadInput = nullptr;
    p.gamepadConnection = nullptr;
  }
  p.waitForRunningCallback();
  return p.record(__func__, ZELB_OK);
}

int ZELB_GAMEPAD_StartVibration(int32_t eventDevice, int32_t param0, int32_t param1, int32_t param2) {
  return rumble(__func__, eventDevice, param0, param1, param2);
}

int ZELB_GAMEPAD_StopVibration(int32_t eventDevice, int32_t param) { return rumble(__func__, eventDevice, param); }

}  // extern "C"
