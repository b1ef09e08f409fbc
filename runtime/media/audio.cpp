/*
 * Plays one compressed sound at a time by checking a request here and leaving the byte delivery to
 * the media stream. A play stops the current sound, recognises the format from the data, checks
 * that it is supported, stops a video and only then starts the stream. The shared audio block
 * holds the play state and the volumes, and the public calls test audioRunning before they act on
 * it. The end of a sound is noticed by platformAudioPoll, which takes the same stop path as an
 * explicit stop.
 */
#include "runtime/media/audio.h"

#include <cstring>

#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/media/media_file_reader.h"
#include "runtime/media/media_probe.h"
#include "runtime/media/media_stream.h"
#include "runtime/media/video.h"
#include "runtime/platform/tv_platform.h"
#include "runtime/storage/file_system.h"
#include "zelb.h"

namespace k7r {

namespace {

constexpr int32_t kAudioChannelSlots = 16;

// kAudioFailed is left by a play whose source or stream did not start. It still counts as not
// stopped, so the next platformAudioStop closes the source and sends the event.
enum AudioPlayState : int32_t { kAudioStopped = 0, kAudioPlaying = 1, kAudioPaused = 2, kAudioFailed = 3 };

// volume holds what the API sets and reports, 0 to 256; scaledVolume holds the value passed on to
// the TV. Both arrays are indexed by currentChannel, which must therefore stay below channelCount.
struct AudioSubsystemState {
  int32_t scaledVolume[kAudioChannelSlots];
  int32_t volume[kAudioChannelSlots];
  int32_t volumeDefault;
  int32_t volumeScale;
  int32_t channelCount;
  int32_t currentChannel;
  int32_t audioState;
  uint8_t started;
};

AudioSubsystemState audio;

bool audioRunning() { return isSubsystemInitialised(kSubsystemAudio); }

void audioError(int32_t code) { setSubsystemError(kErrorIndexAudio, code, 1); }

// The platform's support table, column "supported by default".
bool platformSupportsFormat(int32_t format) {
  return format == kAudioMp3 || format == kAudioAac || format == kAudioPcm;
}

// Indexed by format - 1, so the order must follow AudioFormat: kAudioMidi (1) reads entry 0 and
// kAudioAmr (8) entry 7.
constexpr const char* kSupportKeys[] = {
    "WinMobAudioSupportMIDI", "WinMobAudioSupportMP3", "WinMobAudioSupportAAC", "WinMobAudioSupportAACPLUS",
    "WinMobAudioSupportQCP",  "WinMobAudioSupportPCM", "WinMobAudioSupportSPF", "WinMobAudioSupportAMR",
};

void sendAudioStoppedEvent() {
  const int32_t channel = audio.currentChannel;
  sendMediaStoppedEvent(kErrorIndexAudio, &channel, sizeof channel);
}

int platformAudioInit() {
  if (!isMediaReady()) return 1;
  audio.audioState = kAudioStopped;
  int8_t percent = 0;
  if (ZELB_SYSTEM_GetVolume(2, &percent) == 0) setMutedVolume(soundVolumeFromPercent(percent));
  return 0;
}

// Turns the stream's bool into the API's 0 for success and 1 for failure, and records the outcome
// as the play state.
int platformAudioPlay(bool started) {
  if (!started) {
    audio.audioState = kAudioFailed;
    return 1;
  }
  audio.audioState = kAudioPlaying;
  return 0;
}

int platformAudioPlayFile(const char* hostPath, int32_t repeats) {
  return platformAudioPlay(setMediaFileSource(hostPath) && startMediaStream(repeats));
}

int platformAudioPlayBuffer(const void* buffer, uint32_t size, int32_t repeats) {
  if (size == 0) return 1;
  return platformAudioPlay(setMediaMemorySource(buffer, size) && startMediaStream(repeats));
}

// The format from the first bytes, else from an MP4 audio track.
int32_t formatOf(MediaReader& reader) {
  uint8_t head[kAudioSniffBytes];
  const int32_t got = reader.read(head, sizeof head);
  // A failed read counts as 0 bytes. With fewer than 32 the sniffer answers kAudioUnknown without
  // looking at head, whose tail would be uninitialised.
  int32_t format = detectAudioFormat(head, got < 0 ? 0 : static_cast<uint32_t>(got));
  if (format != kAudioUnknown) return format;
  // The sniff consumed the first bytes, and the probe expects to start at the beginning. An MP4
  // file comes this way because it opens with an atom size, such as 00 00 00 18, which matches no
  // audio signature.
  if (!reader.seek(0)) return kAudioUnknown;
  MediaKinds kinds{};
  // The result is ignored on purpose: it is false for a file without video, while kinds.audio is
  // set all the same.
  probeMediaFile(reader, kinds);
  if (kinds.audio == 6) format = kAudioAmr;
  if (kinds.audio == 7 || kinds.audio == 10) format = kAudioAac;
  return format;
}

bool startsWithStreamingScheme(const char* path) {
  return std::strncmp(path, "http://", 7) == 0 || std::strncmp(path, "https://", 8) == 0;
}

// Steps 3 to 6 of a play from a file, with the in-media-call flag and the
// busy flag set.
int playFileChecked(const char* path, int32_t repeats) {
  if (path == nullptr) {
    audioError(1);
    return 1;
  }
  if (startsWithStreamingScheme(path)) {
    audioError(7);
    return 1;
  }
  char hostPath[kWorkPathSize];
  enterInternalUse();
  // Two views of one file are needed: the host path for the stream, which opens the file itself,
  // and a runtime handle for recognising the format.
  const bool converted = toOSPath(hostPath, path, kModeRead, sizeof hostPath, kErrorIndexAudio) == 0;
  FileHandle file = openFile(path, "rb");
  leaveInternalUse();
  if (!converted) {
    // A path that names no file fails with the file's error, not with none.
    if (file == 0) {
      audioError(6);
      return 1;
    }
    // The file opened although its path did not convert, so the path is used as given. strncpy
    // writes no terminator when it fills the buffer, hence the next line.
    std::strncpy(hostPath, path, sizeof hostPath - 1);
    hostPath[sizeof hostPath - 1] = '\0';
  }
  if (file == 0) {
    audioError(6);
    return 1;
  }
  enterInternalUse();
  RuntimeFileReader reader(file);
  int32_t format = formatOf(reader);
  closeFile(file);
  leaveInternalUse();
  // The configured default applies only when the bytes gave no answer, and it must still pass the
  // support check below.
  if (format == kAudioUnknown) {
    int32_t fallback = 0;
    enterInternalUse();
    const bool present = readSectionConfigInt("K7R", "DefaultAudioFormat", &fallback) == 0;
    leaveInternalUse();
    if (present && fallback > 0) format = fallback;
  }
  if (format == kAudioUnknown || isAudioFormatSupported(format) == 0) {
    audioError(1000);
    return 1;
  }
  // Reached only after every check has passed, so a refused file does not stop a running video.
  stopVideo();
  return platformAudioPlayFile(hostPath, repeats);
}

int playBufferChecked(const void* buffer, int32_t size, int32_t repeats) {
  // The signed comparison also turns away negative sizes, which the cast to uint32_t further down
  // would make huge.
  if (buffer == nullptr || size < static_cast<int32_t>(kAudioSniffBytes)) {
    audioError(1);
    return 1;
  }
  // The game's buffer is read in place, within its size.
  MemoryMediaReader reader(static_cast<const uint8_t*>(buffer), size);
  const int32_t format = formatOf(reader);
  if (format == kAudioUnknown || isAudioFormatSupported(format) == 0) {
    audioError(1000);
    return 1;
  }
  stopVideo();
  // The stream takes its own copy of the bytes, so the caller's buffer is not needed once this
  // returns.
  return platformAudioPlayBuffer(buffer, static_cast<uint32_t>(size), repeats);
}

}  // namespace

void platformAudioStop() {
  if (audio.audioState == kAudioStopped) return;
  // Set before the event goes out: a handler that runs at once and stops audio again finds
  // kAudioStopped and returns, without a second event.
  audio.audioState = kAudioStopped;
  stopMediaStream();
  sendAudioStoppedEvent();
}

int initAudio() {
  claimStateBlock(kStateBlockAudio, &audio, sizeof audio);
  audio.volumeDefault = getOwnConfigInt("AudioVolDefault", 256);
  audio.volumeScale = getOwnConfigInt("AudioVolScale", 100);
  audio.channelCount = 1;
  audio.started = 1;
  const int result = platformAudioInit();
  // The volumes are filled in even when the platform part failed; its result is only passed on to
  // the caller.
  for (int32_t at = 0; at < kAudioChannelSlots; ++at) {
    audio.volume[at] = audio.volumeDefault;
    audio.scaledVolume[at] = audio.volumeDefault;
  }
  return result;
}

void terminateAudio() {
  // Must come before the release, since the stop reads the play state and channel from the block.
  platformAudioStop();
  releaseStateBlock(kStateBlockAudio, &audio, sizeof audio);
}

void platformAudioPoll() {
  // The media callback only raises a flag; the stop and its event happen here. Leaving
  // kAudioPlaying ensures that one ending is handled once.
  if (audioRunning() && audio.audioState == kAudioPlaying && hasMediaEnded()) platformAudioStop();
}

// A configured value overrides the platform's default in both directions: 0 turns MP3 off, 1 turns
// MIDI on. Without one, only MP3, AAC and PCM are supported. Codes outside 1 to 8 record an error,
// except kAudioUnknown, which quietly gives 0.
int32_t isAudioFormatSupported(int32_t format) {
  if (!audioRunning()) return 0;
  if (format == kAudioUnknown) return 0;
  if (format < kAudioMidi || format > kAudioAmr) {
    audioError(1);
    return 0;
  }
  int32_t value = 0;
  enterInternalUse();
  const bool present = readConfigInt(kSupportKeys[format - 1], &value) == 0;
  leaveInternalUse();
  if (present) return value & 0xFF;
  return platformSupportsFormat(format) ? 1 : 0;
}

int32_t isAudioPlaying() { return audioRunning() && audio.audioState == kAudioPlaying ? 1 : 0; }

int playAudioFile(const char* path, int32_t repeats) {
  return runMediaPlay(kErrorIndexAudio, audioRunning(), [&] {
    // Runs before the new source is checked, so a play that is then refused has already ended the
    // previous sound.
    platformAudioStop();
    return playFileChecked(path, repeats);
  });
}

int playAudioFromBuffer(const void* buffer, int32_t size, int32_t repeats) {
  return runMediaPlay(kErrorIndexAudio, audioRunning(), [&] {
    platformAudioStop();
    return playBufferChecked(buffer, size, repeats);
  });
}

int pauseAudio() {
  if (!audioRunning()) {
    audioError(5);
    return 1;
  }
  if (audio.audioState != kAudioPlaying) {
    audioError(1001);
    return 1;
  }
  // The state changes only once the player has accepted the pause, so after a refusal the sound
  // still counts as playing.
  if (!pauseMediaStream()) return 1;
  audio.audioState = kAudioPaused;
  return 0;
}

int unpauseAudio() {
  if (!audioRunning()) {
    audioError(5);
    return 1;
  }
  if (audio.audioState != kAudioPaused) {
    audioError(1001);
    return 1;
  }
  if (!resumeMediaStream()) return 1;
  audio.audioState = kAudioPlaying;
  return 0;
}

void stopAudio() {
  if (!audioRunning()) {
    audioError(5);
    return;
  }
  // Marks the thread as inside a media call, which makes the stop event reach its handler before
  // stopAudio returns instead of being posted.
  MediaCallScope scope;
  platformAudioStop();
}

int32_t getAudioProperty(int32_t property) {
  // Answered before the running check, so a game can ask whether audio is up without causing an
  // error.
  if (property == 6) return audioRunning() ? 1 : 0;
  if (!audioRunning()) {
    audioError(5);
    return 0;
  }
  switch (property) {
    case 0: return audio.volume[audio.currentChannel];
    case 1: return audio.audioState;
    case 2: return audio.audioState != kAudioStopped ? static_cast<int32_t>(getMediaPositionMs()) : 0;
    case 3: return audio.volumeDefault;
    case 4: return audio.currentChannel;
    case 5: return audio.channelCount;
    case 7:
    case 9: return 0;
    case 8: audioError(7); return -1;
    default: audioError(1); return -1;
  }
}

int setAudioProperty(int32_t property, int32_t value) {
  if (!audioRunning()) {
    audioError(5);
    return 1;
  }
  switch (property) {
    case 0: {
      const int32_t volume = value < 0 ? 0 : value > 256 ? 256 : value;
      audio.volume[audio.currentChannel] = volume;
      // Integer arithmetic that rounds down: a scale of 50 and a volume of 255 give 12750 / 100 =
      // 127. Property 0 keeps reporting 255.
      audio.scaledVolume[audio.currentChannel] = audio.volumeScale * volume / 100;
      return setTvVolume(audio.scaledVolume[audio.currentChannel]) ? 0 : 1;
    }
    case 4:
      // Keeps currentChannel a valid index into the volume arrays. With the channelCount of 1 set
      // at start, only 0 passes.
      if (value < 0 || value >= audio.channelCount) {
        audioError(1);
        return 1;
      }
      audio.currentChannel = value;
      return 0;
    case 2: audioError(7); return 1;
    default: audioError(1); return 1;
  }
}

int32_t getAudioMasterVolume() { return audio.started ? audio.volume[audio.currentChannel] : 0; }

void setAudioMasterVolume(int32_t volume) {
  if (audioRunning()) setAudioProperty(0, volume);
}

}  // namespace k7r
