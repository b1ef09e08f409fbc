// Where the stand-in's media channels play: the desktop's sound device
// (ALSA, when the build found it and a device opens), a silent sink, or
// WAV files that record what each channel played (for tests). Every sink
// is paced in real time by the media engine, never by the device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MediaWav.h"

namespace zelb::media {

class MediaSink {
 public:
  virtual ~MediaSink() = default;
  // Called on the media thread only, with whole frames.
  virtual void play(int channel, const PcmFormat& format, const uint8_t* pcm, size_t size) = 0;
  // The channel's current sound ended or was stopped.
  virtual void endOfSound(int channel) { (void)channel; }
};

// Writes channel N's sound to "<dir>/<name><N>.wav" ("<dir>/<name>.wav"
// when unnumbered); a later sound of another format starts
// "<dir>/<name><N>-<k>.wav" (k = 2, 3, ...). The headers are correct after
// every write.
std::unique_ptr<MediaSink> makeCaptureSink(const std::string& directory, const std::string& name = "channel",
                                           bool numbered = true);
std::unique_ptr<MediaSink> makeSilentSink();
// Null when there is no sound device (or no ALSA in this build).
std::unique_ptr<MediaSink> makeDeviceSink();
// The sink the environment asks for: the capture folder of
// KWTV_MEDIA_CAPTURE (files named as makeCaptureSink says), else the sound
// device unless KWTV_MEDIA_OUTPUT=silent or the stand-in is headless
// (KWTV_MEDIA_OUTPUT=device insists), else the silent sink.
std::unique_ptr<MediaSink> makeSinkFromEnvironment(const std::string& captureName = "channel", bool numbered = true);

}  // namespace zelb::media
