// The stand-in's reader of WAV bytes as the programs hand them over: piece
// by piece, in pieces cut anywhere (inside the header too), and for a
// looping sound the whole file again after its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelb::media {

// Linear PCM, interleaved, little-endian; 8-bit samples are unsigned.
struct PcmFormat {
  uint32_t rate = 44100;
  uint16_t channels = 2;
  uint16_t bitsPerSample = 16;

  uint32_t bytesPerFrame() const { return static_cast<uint32_t>(channels) * (bitsPerSample / 8u); }
  bool operator==(const PcmFormat& other) const {
    return rate == other.rate && channels == other.channels && bitsPerSample == other.bitsPerSample;
  }
  bool operator!=(const PcmFormat& other) const { return !(*this == other); }
};

// True for a format the stand-in plays: 1..8 channels of 8, 16, 24 or 32
// bit samples at 1000..384000 frames a second.
bool playableFormat(const PcmFormat& format);

class WavStreamParser {
 public:
  // Appends the sample bytes found in `data` to `pcm`. Returns false once
  // the bytes are no WAV stream the stand-in can play (not RIFF/WAVE, a
  // data chunk before its format, a compressed or absurd format); the
  // parser then stays failed and takes no more bytes.
  bool feed(const uint8_t* data, size_t size, std::vector<uint8_t>& pcm);

  // The format of the data chunk being read (valid once a "fmt " chunk
  // was read).
  const PcmFormat& format() const { return format_; }
  bool hasFormat() const { return hasFormat_; }
  bool failed() const { return state_ == State::Failed; }

 private:
  enum class State { RiffHeader, WaveTag, ChunkHeader, FmtBody, Skip, Data, Failed };

  bool fail() {
    state_ = State::Failed;
    return false;
  }
  bool endFmt();
  void endChunk(State next);

  State state_ = State::RiffHeader;
  // Bytes of the header or record being collected.
  std::vector<uint8_t> collected_;
  // Bytes left in the chunk being skipped or passed on.
  uint32_t left_ = 0;
  // Bytes of a "fmt " chunk that are read (the rest is skipped).
  uint32_t fmtWant_ = 0;
  // The chunk being read has an odd size: one pad byte follows it.
  bool padded_ = false;
  PcmFormat format_;
  bool hasFormat_ = false;
};

}  // namespace zelb::media
