#pragma once

#include <cstdint>

#include "common/com_Vector.h"

class io_FileStream;
struct OggVorbis_File;

// An Ogg Vorbis file held whole in memory and decoded by libvorbisfile to
// 16-bit samples (interleaved when the file has several channels). Used by
// one thread at a time: the sound-effect player's fill function runs under
// its channel's mutex.
class kwtv_VorbisDecoder {
 public:
  // Reads the rest of `stream` and opens it; isOpen() tells whether it was
  // a Vorbis stream.
  explicit kwtv_VorbisDecoder(io_FileStream* stream);
  ~kwtv_VorbisDecoder();
  kwtv_VorbisDecoder(const kwtv_VorbisDecoder&) = delete;
  kwtv_VorbisDecoder& operator=(const kwtv_VorbisDecoder&) = delete;

  bool isOpen() const { return m_file != nullptr; }
  int32_t getChannels() const { return m_channels; }
  int32_t getRate() const { return m_rate; }

  // Writes up to `count` samples; fewer at the end of the stream. 0 for a
  // count below 1 or a decoder that did not open.
  int32_t decode(int16_t* buffer, int32_t count);
  // Back to the first sample.
  void rewind();

  // libvorbisfile's memory callbacks, over the bytes held here.
  static std::size_t readBytes(void* target, std::size_t size, std::size_t count, void* self);
  static int seekBytes(void* self, int64_t offset, int whence);
  static long tellBytes(void* self);

 private:
  com_Vector<uint8_t> m_bytes;
  int32_t m_position = 0;
  int32_t m_length = 0;
  int32_t m_channels = 0;
  int32_t m_rate = 0;
  // Allocated only when the stream opened.
  OggVorbis_File* m_file = nullptr;
};
