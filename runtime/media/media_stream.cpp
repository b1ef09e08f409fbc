/*
 * Feeds one sound or video source to the TV's player chunk by chunk. A source is set first, then
 * startMediaStream sends the first chunk, and each request for data from the player's callback
 * sends another until the repeats are used up. The mutex guards the source and the play clock,
 * while the ended flag is atomic so that it can be set and polled without the lock. The rest of
 * the code maps volume to the TV and delivers stop events, directly or posted.
 */
#include "runtime/media/media_stream.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/timers.h"
#include "runtime/platform/tv_platform.h"
#include "zelb.h"

namespace k7r {

namespace {

struct MediaStream {
  std::FILE* file;
  uint8_t* memory;  // owned copy, from malloc
  uint32_t memorySize;
  uint32_t readOffset;
  int32_t playsDone;
  int32_t repeats;   // 0: for ever
  uint64_t startMs;  // 0 while paused
  uint64_t playedMs;
  std::atomic<bool> ended;
};

MediaStream stream;
std::mutex streamMutex;

constexpr int32_t kVolumeTarget = 2;

// Called with the mutex held. The pointers are reset after release, so closing twice does no harm.
void closeSource() {
  if (stream.file != nullptr) std::fclose(stream.file);
  stream.file = nullptr;
  std::free(stream.memory);
  stream.memory = nullptr;
  stream.memorySize = 0;
  stream.readOffset = 0;
}

// Returns 0 at the end of the source. A memory copy of two and a half chunks gives two full ones,
// then the half, then 0.
uint32_t takeBytes(uint8_t* chunk) {
  if (stream.file != nullptr) return static_cast<uint32_t>(std::fread(chunk, 1, kMediaChunkBytes, stream.file));
  if (stream.memory == nullptr) return 0;
  const uint32_t left = stream.memorySize - stream.readOffset;
  const uint32_t length = left < kMediaChunkBytes ? left : kMediaChunkBytes;
  std::memcpy(chunk, stream.memory + stream.readOffset, length);
  stream.readOffset += length;
  return length;
}

// With the stream's mutex held.
bool feedLocked() {
  if (stream.file == nullptr && stream.memory == nullptr) return false;
  uint8_t chunk[kMediaChunkBytes];
  uint32_t length = takeBytes(chunk);
  // An empty read marks the end of one pass. With repeats at 2, the first one makes playsDone 1
  // and rewinds; the second makes it 2 and sends nothing more. With 0 the source always starts
  // over.
  if (length == 0) {
    ++stream.playsDone;
    if (stream.repeats != 0 && stream.playsDone >= stream.repeats) return true;
    // The clock restarts with each pass, so the position is counted within the current pass.
    stream.startMs = getTimerMs();
    stream.playedMs = 0;
    if (stream.file != nullptr) std::rewind(stream.file);
    stream.readOffset = 0;
    length = takeBytes(chunk);
    // An empty source has no pass to play again.
    if (length == 0) return true;
  }
  if (ZELB_MEDIA_PlayBuffer(0, chunk, length) != 0) {
    // A refused chunk counts as the end of the stream, so the next audio poll can clean up.
    stream.ended.store(true);
    return false;
  }
  return true;
}

}  // namespace

bool setMediaFileSource(const char* hostPath) {
  std::lock_guard<std::mutex> lock(streamMutex);
  closeSource();
  stream.file = std::fopen(hostPath, "rb");
  return stream.file != nullptr;
}

bool setMediaMemorySource(const void* buffer, uint32_t size) {
  std::lock_guard<std::mutex> lock(streamMutex);
  closeSource();
  stream.memory = static_cast<uint8_t*>(std::malloc(size));
  if (stream.memory == nullptr) return false;
  std::memcpy(stream.memory, buffer, size);
  stream.memorySize = size;
  return true;
}

bool startMediaStream(int32_t repeats) {
  std::lock_guard<std::mutex> lock(streamMutex);
  stream.playsDone = 0;
  stream.repeats = repeats;
  stream.startMs = getTimerMs();
  stream.playedMs = 0;
  stream.ended.store(false);
  return feedLocked();
}

bool feedMediaChunk() {
  std::lock_guard<std::mutex> lock(streamMutex);
  return feedLocked();
}

bool pauseMediaStream() {
  {
    std::lock_guard<std::mutex> lock(streamMutex);
    // Banks the running time before the clock stops: started at 2000 and paused at 5000, playedMs
    // grows by 3000.
    if (stream.startMs != 0) stream.playedMs += getTimerMs() - stream.startMs;
    stream.startMs = 0;
  }
  return ZELB_MEDIA_Pause(0) == 0;
}

bool resumeMediaStream() {
  // The player goes first, so the clock stays stopped when it refuses to resume.
  if (ZELB_MEDIA_Resume(0) != 0) return false;
  std::lock_guard<std::mutex> lock(streamMutex);
  stream.startMs = getTimerMs();
  return true;
}

void stopMediaStream() {
  {
    std::lock_guard<std::mutex> lock(streamMutex);
    stream.ended.store(false);
    stream.playedMs = 0;
    stream.startMs = 0;
    closeSource();
  }
  // Outside the mutex: the player may be delivering an event that waits
  // for it.
  ZELB_MEDIA_Stop(0);
}

uint64_t getMediaPositionMs() {
  std::lock_guard<std::mutex> lock(streamMutex);
  if (stream.startMs != 0) {
    const uint64_t now = getTimerMs();
    // Moves the elapsed time into playedMs and restarts from now, so no interval counts twice.
    // With a start at 1000, a call at 1500 gives 500 and one at 1800 gives 800.
    stream.playedMs += now - stream.startMs;
    stream.startMs = now;
  }
  return stream.playedMs;
}

bool hasMediaEnded() { return stream.ended.load(); }

// Only raises the flag on completion; closing the source and sending the event are left to whoever
// polls hasMediaEnded.
void mediaEventCallback(int32_t channel, int32_t message) {
  if (channel != 0) return;
  if (message == ZELB_MEDIA_MSG_DONE) {
    stream.ended.store(true);
  } else if (message == ZELB_MEDIA_MSG_NEED_DATA) {
    feedMediaChunk();
  }
}

int32_t getTvVolume() {
  uint8_t muted = 0;
  ZELB_SYSTEM_GetMute(&muted);
  int8_t percent = 0;
  if (ZELB_SYSTEM_GetVolume(kVolumeTarget, &percent) != 0) return 0;
  const int32_t volume = soundVolumeFromPercent(percent);
  // While the TV is muted, the volume read is also remembered through setMutedVolume.
  if (muted != 0) setMutedVolume(volume);
  return volume;
}

bool setTvVolume(int32_t volume) {
  uint8_t muted = 0;
  if (ZELB_SYSTEM_GetMute(&muted) != 0) return false;
  // A muted TV is not touched: the new volume is only remembered, and the call counts as a
  // success.
  if (muted != 0) {
    setMutedVolume(volume);
    return true;
  }
  if (isVolumeFromTv()) return true;
  uint8_t result = 0;
  return ZELB_SYSTEM_SetVolume(0, kVolumeTarget, 0, static_cast<int8_t>(percentFromSoundVolume(volume)), &result) == 0;
}

}  // namespace k7r

namespace k7r {

std::atomic<bool> mediaPlayBusy{false};

void recordMediaError(uint32_t errorIndex, int32_t code) { setSubsystemError(errorIndex, code, 1); }

void sendMediaStoppedEvent(uint32_t subsystem, const void* data, uint32_t dataSize) {
  constexpr int32_t kStoppedEvent = 2;
  const ThreadState* thread = getThreadState();
  // Inside a media call the handler runs before this returns, with the caller's data passed by
  // pointer. Otherwise the event is posted.
  if (thread != nullptr && thread->inMediaCall != 0) {
    CallbackEvent event;
    initCallbackEvent(&event, subsystem, kStoppedEvent);
    event.data = const_cast<void*>(data);
    event.dataSize = dataSize;
    event.size = kCallbackEventBaseSize + dataSize;
    dispatchCallbackEvent(&event, nullptr);
    return;
  }
  postCallbackEvent(subsystem, kStoppedEvent, data, dataSize, 0, false, nullptr, nullptr);
}

MediaCallScope::MediaCallScope() {
  ThreadState* thread = getThreadState();
  // The earlier value is kept so that scopes can nest: an inner one puts back 1, and only the
  // outermost puts back 0.
  before_ = thread != nullptr ? thread->inMediaCall : 0;
  if (thread != nullptr) thread->inMediaCall = 1;
}

MediaCallScope::~MediaCallScope() {
  ThreadState* thread = getThreadState();
  if (thread != nullptr) thread->inMediaCall = before_;
}

}  // namespace k7r
