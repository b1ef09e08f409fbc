#include "runtime/platform/tv_platform.h"

#include "runtime/kernel/config.h"
#include "runtime/kernel/subsystems.h"
#include "zelb.h"

namespace k7r {

namespace {

bool mediaReady = false;

// Message 3: the TV is about to end the application. The quit request is
// picked up by the run loop and by the game through its quit query.
// Runs on the platform's callback thread, hence the atomic store.
int platformMessageCallback(ZELB_MSG_TYPE_T message, uint32_t, const uint8_t*, uint16_t) {
  if (message == ZELB_MSG_TERMINATE) __atomic_store_n(&getDeviceState()->quitRequested, 1, __ATOMIC_RELEASE);
  return 0;
}

// Media events feed audio and video playback, which are not part of the
// host yet; the service is started so that they find it ready.
void mediaEventCallback(ZELB_CHANNEL, ZELB_CB_MSG) {}

}  // namespace

int initPlatform(int argc, char** argv) {
  // Keys and pointer events reach the runtime through its input layer; until
  // it exists the record carries only the message callback.
  ZELB_CALLBACKS_T callbacks{};
  callbacks.message = platformMessageCallback;
  if (ZELB_SYSTEM_Initialize(argc, argv, &callbacks) != 0) return 0;
  const int32_t width = getConfigInt("WinWidth", 1280);
  const int32_t height = getConfigInt("WinHeight", 720);
  if (ZELB_SYSTEM_SetResolution(static_cast<uint16_t>(width), static_cast<uint16_t>(height)) != 0) return 0;
  const ZELB_MEDIA_CONFIG_T mediaConfig{{1, 2, 2, 6}};
  mediaReady = ZELB_MEDIA_Initialize(mediaEventCallback, &mediaConfig) == 0;
  return 1;
}

void finalizePlatform() {
  if (mediaReady) {
    ZELB_MEDIA_Finalize();
    mediaReady = false;
  }
  ZELB_SYSTEM_Finalize();
}

void platformPrintDebug(const char* text) { ZELB_LOG_DBGPrint("%s", text); }

}  // namespace k7r
