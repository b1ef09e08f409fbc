// Platform services the stand-in does not provide yet: gamepads, push
// notifications and the application launcher.
// Each call is journaled and answers ZELB_ERR_NOT_AVAILABLE, the TV's own
// answer for a service it cannot give, so the programs take their existing
// failure paths (no sound, no pads) instead of misbehaving.

#include "Platform.h"
#include "zelb.h"

using zelb::platform;

namespace {

template <class... Args>
int notAvailable(const char* call, const Args&... args) {
  auto& p = platform();
  if (auto f = p.forced(call)) return p.record(call, *f, args...);
  return p.record(call, ZELB_ERR_NOT_AVAILABLE, args...);
}

}  // namespace

extern "C" {

int ZELB_GAMEPAD_RegisterCallback(ZELB_GAMEPAD_INPUT_CB_T input, ZELB_GAMEPAD_CONNECTION_CB_T connection) {
  return notAvailable(__func__, reinterpret_cast<void*>(input), reinterpret_cast<void*>(connection));
}
int ZELB_GAMEPAD_UnregisterCallback(void) { return notAvailable(__func__); }
int ZELB_GAMEPAD_StartVibration(int32_t eventDevice, int32_t param0, int32_t param1, int32_t param2) {
  return notAvailable(__func__, eventDevice, param0, param1, param2);
}
int ZELB_GAMEPAD_StopVibration(int32_t eventDevice, int32_t param) {
  return notAvailable(__func__, eventDevice, param);
}

int ZELB_PUSH_RegisterApp(const char* applicationId) { return notAvailable(__func__, applicationId); }
int ZELB_PUSH_GetToken(char* token, uint32_t size) { return notAvailable(__func__, static_cast<void*>(token), size); }

int QEV_APP_ExecuteAppEx(int32_t applicationId, int32_t flags, const char* commandLine, int32_t mode,
                         int32_t reserved) {
  return notAvailable(__func__, applicationId, flags, commandLine, mode, reserved);
}

}  // extern "C"
