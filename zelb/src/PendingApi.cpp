// Platform services the stand-in does not provide yet: the application
// launcher.
// Each call is journaled and answers ZELB_ERR_NOT_AVAILABLE, the TV's own
// answer for a service it cannot give, so the programs take their existing
// failure paths instead of misbehaving.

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

int QEV_APP_ExecuteAppEx(int32_t applicationId, int32_t flags, const char* commandLine, int32_t mode,
                         int32_t reserved) {
  return notAvailable(__func__, applicationId, flags, commandLine, mode, reserved);
}

}  // extern "C"
