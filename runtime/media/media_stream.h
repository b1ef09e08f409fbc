// The one media stream of the process, shared by compressed audio and
// video: the bytes of a host file or of a copy of a game's buffer go to the
// TV's media player in chunks of 2048 bytes, each on the player's demand
// (its media event 3), for a number of passes; the player reports the end
// (event 1). The player decodes; the runtime only feeds.
//
// Game threads start, pause and stop the stream; the platform's media
// thread feeds it. A mutex keeps a chunk being fed from overlapping the
// stop that closes its source.
#pragma once

#include <atomic>
#include <cstdint>

namespace k7r {

constexpr uint32_t kMediaChunkBytes = 2048;

// True when the host file opened.
bool setMediaFileSource(const char* hostPath);
// True when the copy was made.
bool setMediaMemorySource(const void* buffer, uint32_t size);
// Starts the passes (repeats 0: for ever) with the first chunk; true when
// the player took it.
bool startMediaStream(int32_t repeats);
// The next chunk; false when the player refused it (the stream counts as
// ended) or the last pass is done.
bool feedMediaChunk();
bool pauseMediaStream();
bool resumeMediaStream();
void stopMediaStream();
// Milliseconds played of the current pass.
uint64_t getMediaPositionMs();
bool hasMediaEnded();

// The platform's media events (the TV's channel 0 only).
void mediaEventCallback(int32_t channel, int32_t message);

// The TV volume as the players' volume 0..256 (kept aside while muted),
// and its setting; setTvVolume is true when the TV took it or it was kept.
int32_t getTvVolume();
bool setTvVolume(int32_t volume);

}  // namespace k7r

namespace k7r {

// Sends a player's stopped event (id 2) to the game's callbacks of the
// subsystem: at once on the calling thread while it is inside a media
// call, else queued for the threads that registered.
void sendMediaStoppedEvent(uint32_t subsystem, const void* data, uint32_t dataSize);

// Records (code, 1) for the player's error index.
void recordMediaError(uint32_t errorIndex, int32_t code);

// Marks the calling thread as inside a media call for the object's life.
class MediaCallScope {
 public:
  MediaCallScope();
  ~MediaCallScope();
  MediaCallScope(const MediaCallScope&) = delete;
  MediaCallScope& operator=(const MediaCallScope&) = delete;

 private:
  uint8_t before_;
};

// Set while a play call of audio or video runs, so that a second one (for
// instance from a stopped callback dispatched during the play) fails.
extern std::atomic<bool> mediaPlayBusy;

// Runs a play call of a player: error 5 when its subsystem does not run,
// 1001 while another play call runs; else the play, inside a media call.
template <typename Play>
int runMediaPlay(uint32_t errorIndex, bool running, Play play) {
  if (!running) {
    recordMediaError(errorIndex, 5);
    return 1;
  }
  bool expected = false;
  if (!mediaPlayBusy.compare_exchange_strong(expected, true)) {
    recordMediaError(errorIndex, 1001);
    return 1;
  }
  int result;
  {
    MediaCallScope scope;
    result = play();
  }
  mediaPlayBusy.store(false);
  return result;
}

}  // namespace k7r
