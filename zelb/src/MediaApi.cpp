// The TV's media service: start and end with the system's rules (only
// after the system start, once at a time, ended by its own finalize or with
// the system), playback on the stand-in's media engine. Every call is
// journaled and can be forced.

#include "MediaChunkLog.h"
#include "MediaEngine.h"
#include "Platform.h"
#include "zelb.h"

using zelb::platform;
using zelb::media::MediaEngine;

extern "C" {

// A forced result returns before any state changes. The flag and callback are set under the
// platform's lock, but the engine starts after its release, since start may wait for an old media
// thread to end.
int ZELB_MEDIA_Initialize(ZELB_MEDIA_EVENT_CB_T callback, const ZELB_MEDIA_CONFIG_T* config) {
  auto& p = platform();
  void* callbackAddress = reinterpret_cast<void*>(callback);
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, callbackAddress, config);
  if (!config) return p.record(__func__, ZELB_ERR_INVALID_ARG, callbackAddress, config);
  {
    std::lock_guard lock(p.mutex);
    // Needs the system started and the media service not yet started; a second start without a
    // finalize fails and keeps the first callback and config.
    if (!p.initialized || p.mediaInitialized) return p.record(__func__, ZELB_ERR_FAILED, callbackAddress, config);
    p.mediaInitialized = true;
    p.mediaCallback = callback;
    p.mediaConfig = *config;
  }
  MediaEngine::instance().start(callback, *config);
  return p.record(__func__, ZELB_OK, callbackAddress, config);
}

// The flag falls first, so a second finalize fails here and does not reach the engine. The lock is
// dropped before the engine stops: stop waits for a running callback, and a callback that itself
// called ZELB_MEDIA_Finalize would wait on this lock.
int ZELB_MEDIA_Finalize(void) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f);
  {
    std::lock_guard lock(p.mutex);
    if (!p.mediaInitialized) return p.record(__func__, ZELB_ERR_FAILED);
    p.mediaInitialized = false;
    p.mediaCallback = nullptr;
  }
  // Returns once no media callback runs any more.
  MediaEngine::instance().stop();
  return p.record(__func__, ZELB_OK);
}

// flags goes only to the journal. Whether the service runs is checked by the engine. The chunk log
// comes after the engine because it stores only the bytes of a piece that was taken.
int ZELB_MEDIA_PlayBuffer(ZELB_CHANNEL channel, const void* data, uint32_t size, int32_t flags) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, channel, data, size, flags);
  const int result = MediaEngine::instance().playBuffer(channel, data, size);
  zelb::media::logMediaPiece(channel, data, size, result);
  return p.record(__func__, result, channel, data, size, flags);
}

// loop is the number of plays: 3 plays the file three times, 0 or less repeats it until something
// stops or replaces it.
int ZELB_MEDIA_PlayFile(ZELB_CHANNEL channel, const char* path, int32_t loop) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, channel, path, loop);
  return p.record(__func__, MediaEngine::instance().playFile(channel, path, loop), channel, path, loop);
}

int ZELB_MEDIA_Stop(ZELB_CHANNEL channel) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, channel);
  const int result = MediaEngine::instance().stopChannel(channel);
  zelb::media::logMediaCall("stop", channel, result);
  return p.record(__func__, result, channel);
}

int ZELB_MEDIA_Pause(ZELB_CHANNEL channel) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, channel);
  const int result = MediaEngine::instance().pause(channel);
  zelb::media::logMediaCall("pause", channel, result);
  return p.record(__func__, result, channel);
}

int ZELB_MEDIA_Resume(ZELB_CHANNEL channel) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, channel);
  const int result = MediaEngine::instance().resume(channel);
  zelb::media::logMediaCall("resume", channel, result);
  return p.record(__func__, result, channel);
}

}  // extern "C"
