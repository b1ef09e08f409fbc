#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "midp/mid_MMAPI.h"

// Fills `count` 16-bit values of a channel's next piece (platform thread,
// under the channel's mutex).
using kwtvFillFunction = void (*)(int16_t* buffer, int32_t count, void* argument);

// One PCM output channel of the platform's media interface. Once started
// it is refilled on every request of the platform until shutdown, with
// silence while no player owns it.
struct kwtvPcmChannel {
  static constexpr int32_t SampleCount = 4096;

  int32_t id = -1;
  // Changed only under `mutex`; the fill function runs under it too.
  kwtvFillFunction fill = nullptr;
  void* argument = nullptr;
  int16_t* samples = nullptr;
  std::mutex mutex;
  kwtvPcmChannel* next = nullptr;
  // Written by the main thread, read by the media thread to decide whether
  // to refill.
  std::atomic<bool> started{false};
  std::atomic<bool> failed{false};
};

// The platform's media manager: seven PCM channels handed to sound-effect
// players, and music played by the platform from a file. Created and
// deleted by the application (main thread); the platform's media thread
// refills the channels.
class kwtvMediaManager : public mid_MediaManager {
 public:
  static constexpr int32_t ChannelCount = 7;

  kwtvMediaManager();
  ~kwtvMediaManager() override;
  kwtvMediaManager(const kwtvMediaManager&) = delete;
  kwtvMediaManager& operator=(const kwtvMediaManager&) = delete;

  // "audio/X-wav" gives a sound-effect player, "audio/midi" a music player.
  void createPlayer(mid_MMAPIPlayer** out, const mid_String* locator, const mid_String* contentType) override;
  int32_t getChannelCount() override { return ChannelCount; }
  // Nothing to swap on this platform.
  void setChannelSwap(bool /*swap*/) override {}

  // A free channel that now calls `fill` with `argument`, or null when
  // none is free or every free one fails to start.
  kwtvPcmChannel* retainBuffer(kwtvFillFunction fill, void* argument);
  void releaseBuffer(kwtvPcmChannel* channel);

  // The media thread's request for channel `id`'s next piece.
  void onNeedData(int32_t id);

 private:
  bool refill(kwtvPcmChannel& channel);

  kwtvPcmChannel m_channels[ChannelCount];
  kwtvPcmChannel* m_free = nullptr;
  std::mutex m_mutex;
};

// The platform's media-event callback: event 3 for channels 1 to 7 refills
// that channel of the running manager; everything else is ignored.
void kwtv_onMediaEvent(int32_t channel, int32_t event);
