// What the runtime reads of media bytes before it hands them to the TV's
// player: the compressed-audio format from the first 32 bytes, and the
// container brand and the video and audio codecs of an MP4/3GPP file
// (JPEG and SWF recognised by their first bytes). Both read only what
// they are given: the sniffer a buffer and its size, the probe through a
// reader that refuses reads past the data's end.
#pragma once

#include <cstdint>

namespace k7r {

// Audio format codes of the API.
enum AudioFormat : int32_t {
  kAudioUnknown = 0,
  kAudioMidi = 1,
  kAudioMp3 = 2,
  kAudioAac = 3,
  kAudioAacPlus = 4,
  kAudioQcp = 5,
  kAudioPcm = 6,
  kAudioSpf = 7,
  kAudioAmr = 8,
};

// Bytes the sniffer needs; fewer (or none) give kAudioUnknown.
constexpr uint32_t kAudioSniffBytes = 32;
int32_t detectAudioFormat(const uint8_t* data, uint32_t size);

// Kinds of the probe, numbered like the entries of the platform's codec
// table: brand 1 MP4 family, 2 3GPP; 3 JPEG (all three kinds); video 4
// H.263, 5 H.264 outside and 9 inside the MP4 family, 8 MPEG-4 video;
// audio 6 AMR, 7 AAC outside and 10 inside the MP4 family; 11 SWF (all
// three).
struct MediaKinds {
  int32_t brand;
  int32_t video;
  int32_t audio;
};

class MediaReader {
 public:
  virtual ~MediaReader() = default;
  // Bytes read, fewer at the end.
  virtual int32_t read(void* buffer, int32_t size) = 0;
  virtual bool seek(int64_t position) = 0;
  virtual int64_t tell() = 0;
  virtual int64_t size() = 0;
};

// A reader over bytes in memory.
class MemoryMediaReader : public MediaReader {
 public:
  MemoryMediaReader(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
  int32_t read(void* buffer, int32_t size) override;
  bool seek(int64_t position) override;
  int64_t tell() override { return position_; }
  int64_t size() override { return size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
};

// Sets the kinds; true when a video kind and a brand kind were found (the
// audio kind stays set either way, for compressed audio).
bool probeMediaFile(MediaReader& reader, MediaKinds& kinds);

// The platform's codec table: kinds 1, 8, 9 and 10.
bool platformVideoCodecSupported(int32_t kind);

}  // namespace k7r
