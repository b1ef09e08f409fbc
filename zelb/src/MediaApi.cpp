// Start and end of the TV's media service. Playback itself is not provided
// yet (PendingApi.cpp); a program can still start and end the service as on
// the TV, which needs the system started first and refuses a second start.

#include "Platform.h"
#include "zelb.h"

using zelb::platform;

extern "C" {

int ZELB_MEDIA_Initialize(ZELB_MEDIA_EVENT_CB_T callback, const ZELB_MEDIA_CONFIG_T* config) {
  auto& p = platform();
  void* callbackAddress = reinterpret_cast<void*>(callback);
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, callbackAddress, config);
  if (!config) return p.record(__func__, ZELB_ERR_INVALID_ARG, callbackAddress, config);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized || p.mediaInitialized) return p.record(__func__, ZELB_ERR_FAILED, callbackAddress, config);
    p.mediaInitialized = true;
    p.mediaCallback = callback;
    p.mediaConfig = *config;
  }
  return p.record(__func__, ZELB_OK, callbackAddress, config);
}

int ZELB_MEDIA_Finalize(void) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f);
  {
    std::lock_guard lock(p.mutex);
    if (!p.mediaInitialized) return p.record(__func__, ZELB_ERR_FAILED);
    p.mediaInitialized = false;
    p.mediaCallback = nullptr;
  }
  return p.record(__func__, ZELB_OK);
}

}  // extern "C"
