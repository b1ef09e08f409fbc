// What the stand-in makes of the bytes a program hands to a media channel:
// it recognises the container by its first bytes and turns it into PCM,
// as the TV's own decoder does. MP3 and Ogg Vorbis decoding are there only
// when the build found their Debian libraries (not in the ARM build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MediaWav.h"

namespace zelb::media {

enum class StreamKind {
  Wav,     // RIFF/WAVE
  Mp3,     // an ID3 tag or an MPEG audio frame header
  Ogg,     // an Ogg page ("OggS")
  Opaque,  // another compressed format the TV knows (MIDI, AAC, AMR, MP4)
  Raw,     // none of these: PCM in the format the service was started with
};

// Decides from the first bytes of a stream (at least 4 make it certain;
// fewer give Raw unless they already show a container).
StreamKind sniff(const uint8_t* data, size_t size);

// Turns a stream's bytes into PCM piece by piece. Bytes it cannot play are
// still taken; `pcm` then stays empty, `playable` turns false, and the
// channel paces them at kOpaqueByteRate, so its pace and its events go on.
class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // Appends the samples decoded from `data` (possibly none yet).
  virtual void feed(const uint8_t* data, size_t size, std::vector<uint8_t>& pcm) = 0;
  // The format of what feed appended last; valid after PCM came out.
  virtual PcmFormat format() const = 0;
  // False once the bytes turned out unplayable.
  virtual bool playable() const = 0;
};

// The decoder for a stream whose first bytes are `first` (the first piece).
// `rawFormat` is the format of streams without a container.
std::unique_ptr<StreamDecoder> makeStreamDecoder(const uint8_t* first, size_t size, const PcmFormat& rawFormat);

// Decodes a whole file (ZELB_MEDIA_PlayFile). False with a reason when the
// file is not playable.
bool decodeWholeFile(const std::vector<uint8_t>& bytes, const PcmFormat& rawFormat, PcmFormat& format,
                     std::vector<uint8_t>& pcm, std::string& reason);

// Bytes a second assumed for streams the stand-in cannot decode (128 kbit/s).
constexpr uint32_t kOpaqueByteRate = 16000;

}  // namespace zelb::media
