/*
 * Plays one video at a time, from a file or from memory, through the shared media stream. A play
 * call checks its arguments, probes the media kinds, stops the audio and the previous video, then
 * starts the stream and the overlay. The rectangle only decides whether anything plays; it is not
 * handed to the stream. The state in the shared block moves between stopped, playing, paused and
 * failed, and videoPoll must be called regularly to notice that a video has ended.
 */
#include "runtime/media/video.h"

#include <cstring>

#include "runtime/display/gl_presentation.h"
#include "runtime/display/surface.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/media/audio.h"
#include "runtime/media/media_file_reader.h"
#include "runtime/media/media_probe.h"
#include "runtime/media/media_stream.h"
#include "runtime/platform/tv_platform.h"
#include "runtime/storage/file_system.h"

namespace k7r {

namespace {

// Games see these numbers through property 1, so they must not change. Failed counts as not
// stopped: the next stop still sends the event and ends the stream.
enum VideoState : int32_t { kVideoStopped = 0, kVideoPlaying = 1, kVideoPaused = 2, kVideoFailed = 3 };

constexpr int32_t kJpegFormat = 3;

struct VideoSubsystemState {
  int32_t scaledVolume;
  int32_t volumeScale;
  int32_t volume;
  int32_t volumeDefault;
  int32_t videoState;
  uint8_t started;
};

VideoSubsystemState video;

bool videoRunning() { return isSubsystemInitialised(kSubsystemVideo); }

void videoError(int32_t code) { setSubsystemError(kErrorIndexVideo, code, 1); }

// The state is already stopped when the event goes out.
void sendVideoStoppedEvent() {
  video.videoState = kVideoStopped;
  sendMediaStoppedEvent(kErrorIndexVideo, nullptr, 0);
}

// Returning early when stopped keeps it to one event per playback. Paused and failed videos take
// the full path as well.
void platformVideoStop() {
  if (video.videoState == kVideoStopped) return;
  sendVideoStoppedEvent();
  stopMediaStream();
  endVideoOverlay();
}

// A rectangle off the surface plays nothing: a running video stops (with
// its event), and the game hears "stopped" either way.
void stopOrReportStopped() {
  if (video.videoState != kVideoStopped) {
    platformVideoStop();
  } else {
    sendVideoStoppedEvent();
  }
}

int platformVideoStarted(bool started) {
  if (!started) return 1;
  video.videoState = kVideoPlaying;
  beginVideoOverlay();
  return 0;
}

int platformVideoPlayFile(const char* hostPath, int32_t repeats) {
  if (!setMediaFileSource(hostPath) || !startMediaStream(repeats)) {
    // A failed file start is marked as failed, so the next stop or play sends a stopped event. A
    // failed memory start leaves the state at stopped, as its caller has just stopped the old
    // video.
    video.videoState = kVideoFailed;
    return 1;
  }
  return platformVideoStarted(true);
}

int platformVideoPlayBuffer(const void* buffer, uint32_t size, int32_t repeats) {
  if (size == 0) return 1;
  return platformVideoStarted(setMediaMemorySource(buffer, size) && startMediaStream(repeats));
}

bool isVideoFormatPlayable(const MediaKinds& kinds) {
  if (!videoRunning()) {
    videoError(5);
    return false;
  }
  // The container and the video codec must both be supported. An audio kind of 0 means there is
  // none to check, so a silent video passes.
  if (platformVideoCodecSupported(kinds.brand) && platformVideoCodecSupported(kinds.video) &&
      (kinds.audio == 0 || platformVideoCodecSupported(kinds.audio))) {
    return true;
  }
  videoError(1000);
  return false;
}

// The rectangle misses the surface entirely.
bool outsideSurface(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t surfaceWidth = getSurfaceProperty(0);
  const int32_t surfaceHeight = getSurfaceProperty(1);
  // Touching an edge still counts as on the surface. With a width of 1280, x = 1280 passes and
  // 1281 is outside; x = -100 with width 100 passes and -101 does not. The 64-bit sums keep a huge
  // width or height from overflowing.
  return x > surfaceWidth || y > surfaceHeight || static_cast<int64_t>(x) + width < 0 ||
         static_cast<int64_t>(y) + height < 0;
}

// Probes an open runtime file and closes it; the kinds found.
bool probeAndClose(FileHandle file, MediaKinds& kinds) {
  RuntimeFileReader reader(file);
  const bool found = probeMediaFile(reader, kinds);
  closeFile(file);
  return found;
}

// Replaces a zero size by the surface's own, in the caller's variables, so it must run before
// outsideSurface. With x = -50 and width 0 on a 1280 surface the right edge becomes 1230, on the
// surface; left at 0 it would be -50, outside.
bool checkRectangle(int32_t& width, int32_t& height) {
  if (width < 0 || height < 0) {
    videoError(1);
    return false;
  }
  if (width == 0) width = getSurfaceProperty(0);
  if (height == 0) height = getSurfaceProperty(1);
  return true;
}

int playFileChecked(const char* path, int32_t repeats, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (path == nullptr || !checkRectangle(width, height)) {
    // checkRectangle has recorded its own error, so only the null path is reported here.
    if (path == nullptr) videoError(1);
    return 1;
  }
  char hostPath[kWorkPathSize];
  enterInternalUse();
  // The result is kept in a local and tested after leaveInternalUse, so no return can skip the
  // leave. The later pairs follow the same pattern.
  const bool converted = toOSPath(hostPath, path, kModeRead, sizeof hostPath, kErrorIndexVideo) == 0;
  leaveInternalUse();
  if (!converted) {
    // A path that does not convert may still be one the runtime can open; it is then used
    // unchanged as the host path.
    enterInternalUse();
    const FileHandle file = openFile(path, "rb");
    if (file != 0) closeFile(file);
    leaveInternalUse();
    // A path that names no file fails with the file's error, not with none.
    if (file == 0) {
      videoError(6);
      return 1;
    }
    std::strncpy(hostPath, path, sizeof hostPath - 1);
    // strncpy writes no terminator when the path fills the space it is given.
    hostPath[sizeof hostPath - 1] = '\0';
  }
  if (outsideSurface(x, y, width, height)) {
    stopOrReportStopped();
    return 0;
  }
  int32_t format = 0;
  enterInternalUse();
  const FileHandle file = openFile(path, "rb");
  MediaKinds kinds{};
  // The handle is closed once probed; after this it is only compared with 0.
  const bool probed = file != 0 && probeAndClose(file, kinds);
  leaveInternalUse();
  if (probed && isVideoFormatPlayable(kinds)) {
    format = kinds.brand;
  } else {
    // Unplayable kinds had their error recorded by isVideoFormatPlayable. In all three cases the
    // error is recorded even if the default format below lets the video play.
    if (file == 0) {
      videoError(6);
    } else if (!probed) {
      videoError(1000);
    }
    int32_t fallback = 0;
    enterInternalUse();
    const bool present = readSectionConfigInt("K7R", "DefaultVideoFormat", &fallback) == 0;
    leaveInternalUse();
    // Without a positive default format the call fails here, and a video or sound already running
    // goes on undisturbed.
    if (!present || fallback <= 0) return 1;
    format = fallback;
  }
  // The format's only use is this choice: format 3 leaves the audio running. A configured default
  // of 3 therefore does so too, whatever the file holds.
  if (format != kJpegFormat) stopAudio();
  platformVideoStop();
  return platformVideoPlayFile(hostPath, repeats);
}

// Stricter than the file form: there is no default format to fall back on, so kinds that are
// unknown or unsupported end the call.
int playBufferChecked(const void* buffer, int32_t size, int32_t repeats, int32_t x, int32_t y, int32_t width,
                      int32_t height) {
  if (buffer == nullptr || size <= 0) {
    videoError(1);
    return 1;
  }
  if (!checkRectangle(width, height)) return 1;
  if (outsideSurface(x, y, width, height)) {
    stopOrReportStopped();
    return 0;
  }
  // The probe reads the buffer itself, within its size.
  MemoryMediaReader reader(static_cast<const uint8_t*>(buffer), size);
  MediaKinds kinds{};
  if (!probeMediaFile(reader, kinds)) {
    videoError(1000);
    return 1;
  }
  if (!isVideoFormatPlayable(kinds)) return 1;
  if (kinds.brand != kJpegFormat) platformAudioStop();
  platformVideoStop();
  return platformVideoPlayBuffer(buffer, static_cast<uint32_t>(size), repeats);
}

}  // namespace

// Only fills in the state; the TV volume is not touched until setVideoProperty. The state is
// complete even when 1 is returned because the media side is not ready.
int initVideo() {
  claimStateBlock(kStateBlockVideo, &video, sizeof video);
  video.volumeDefault = getOwnConfigInt("VideoVolDefault", 256);
  video.volume = video.volumeDefault;
  video.volumeScale = getOwnConfigInt("VideoVolScale", 100);
  video.scaledVolume = video.volumeDefault;
  video.videoState = kVideoStopped;
  video.started = 1;
  return isMediaReady() ? 0 : 1;
}

void terminateVideo() {
  // Stopping reads and writes the state, so it comes before the block is released.
  platformVideoStop();
  releaseStateBlock(kStateBlockVideo, &video, sizeof video);
}

// Gives a video that ran to its end its stopped event. A paused video is left alone.
void videoPoll() {
  if (videoRunning() && video.videoState == kVideoPlaying && hasMediaEnded()) platformVideoStop();
}

int32_t getVideoProperty(int32_t property) {
  // Answered before the running check, so a game can ask whether video is available without
  // causing an error.
  if (property == 5) return videoRunning() ? 1 : 0;
  if (!videoRunning()) {
    videoError(5);
    return 0;
  }
  switch (property) {
    case 0: return video.volume;
    case 1: return video.videoState;
    case 2: return video.videoState != kVideoStopped ? static_cast<int32_t>(getMediaPositionMs()) : 0;
    case 3: return video.volumeDefault;
    default: videoError(1); return -1;
  }
}

int setVideoProperty(int32_t property, int32_t value) {
  if (!videoRunning()) {
    videoError(5);
    return 1;
  }
  if (property != 0) {
    videoError(1);
    return 1;
  }
  video.volume = value < 0 ? 0 : value > 256 ? 256 : value;
  // Multiplying first keeps the precision: scale 50 and a requested 300, limited to 256, give
  // 12800 / 100 = 128. The new volume stays stored even if the TV refuses it.
  video.scaledVolume = video.volumeScale * video.volume / 100;
  return setTvVolume(video.scaledVolume) ? 0 : 1;
}

int32_t isVideoCodecSupported(int32_t kind) {
  if (!videoRunning()) {
    videoError(5);
    return 0;
  }
  return platformVideoCodecSupported(kind) ? 1 : 0;
}

int32_t isVideoPlaying() {
  if (!videoRunning()) {
    videoError(5);
    return 0;
  }
  return video.videoState == kVideoPlaying ? 1 : 0;
}

int playVideoFile(const char* path, int32_t repeats, int32_t x, int32_t y, int32_t width, int32_t height) {
  return runMediaPlay(kErrorIndexVideo, videoRunning(),
                      [&] { return playFileChecked(path, repeats, x, y, width, height); });
}

int playVideoFromMemory(const void* buffer, int32_t size, int32_t repeats, int32_t x, int32_t y, int32_t width,
                        int32_t height) {
  return runMediaPlay(kErrorIndexVideo, videoRunning(),
                      [&] { return playBufferChecked(buffer, size, repeats, x, y, width, height); });
}

// Pausing twice succeeds without touching the stream; a stopped or failed video gives 1001. When
// video is not running, 5 is recorded first and 1001 after it.
int pauseVideo() {
  if (!videoRunning()) {
    videoError(5);
    videoError(1001);
    return 1;
  }
  if (video.videoState == kVideoPaused) return 0;
  if (video.videoState != kVideoPlaying) {
    videoError(1001);
    return 1;
  }
  // Lives until the return, so it also covers the change of state.
  MediaCallScope scope;
  if (!pauseMediaStream()) {
    // From failed, neither pausing nor resuming is accepted; a stop or a new play leads out of it.
    video.videoState = kVideoFailed;
    return 1;
  }
  video.videoState = kVideoPaused;
  return 0;
}

int unpauseVideo() {
  if (!videoRunning()) {
    videoError(5);
    videoError(1001);
    return 1;
  }
  if (video.videoState == kVideoPlaying) return 0;
  if (video.videoState != kVideoPaused) {
    videoError(1001);
    return 1;
  }
  MediaCallScope scope;
  if (!resumeMediaStream()) {
    video.videoState = kVideoFailed;
    return 1;
  }
  video.videoState = kVideoPlaying;
  return 0;
}

void stopVideo() {
  // Stopping without the subsystem is no error, unlike pausing.
  if (!videoRunning()) return;
  MediaCallScope scope;
  platformVideoStop();
}

int32_t getVideoMasterVolume() { return video.started ? video.volume : 0; }

void setVideoMasterVolume(int32_t volume) {
  // The test comes first so that a call without the subsystem does nothing, where setVideoProperty
  // would record error 5.
  if (videoRunning()) setVideoProperty(0, volume);
}

}  // namespace k7r
