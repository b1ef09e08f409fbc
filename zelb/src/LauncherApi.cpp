// The TV's application launcher, QEV_APP_ExecuteAppEx. The stand-in knows
// one application, the browser (70006): starting it succeeds and leaves
// the program running, as the TV's browser opens over it. Nothing is
// opened on the desktop: the call and its command line are journaled and
// kept for tests (launchedApplications), so no traffic leaves the machine.

#include "Launcher.h"

#include <mutex>

#include "Platform.h"
#include "zelb.h"

using zelb::platform;

namespace zelb {

namespace {

std::mutex launchesMutex;
std::vector<Launch> launches;

}  // namespace

std::vector<Launch> launchedApplications() {
  std::lock_guard lock(launchesMutex);
  return launches;
}

void clearLaunchedApplications() {
  std::lock_guard lock(launchesMutex);
  launches.clear();
}

}  // namespace zelb

extern "C" {

int QEV_APP_ExecuteAppEx(int32_t applicationId, int32_t flags, const char* commandLine, int32_t mode,
                         int32_t reserved) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, applicationId, flags, commandLine, mode, reserved);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(__func__, ZELB_ERR_FAILED, applicationId, flags, commandLine, mode, reserved);
  }
  // An application the TV does not have, or no command line to give it.
  if (applicationId != zelb::kBrowserApplication || !commandLine)
    return p.record(__func__, ZELB_ERR_INVALID_ARG, applicationId, flags, commandLine, mode, reserved);
  {
    std::lock_guard lock(zelb::launchesMutex);
    zelb::launches.push_back({applicationId, flags, commandLine, mode});
  }
  return p.record(__func__, ZELB_OK, applicationId, flags, commandLine, mode, reserved);
}

}  // extern "C"
