/*
 * Loads an Ogg Vorbis stream into memory and decodes it on demand. The constructor copies the
 * bytes and opens them with libvorbisfile, which reads them back through the read, seek and tell
 * callbacks; these share one cursor, m_position. If opening fails, m_file stays null, and decode()
 * and rewind() do nothing.
 */
#include "kwtv_VorbisDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/com_Heap.h"
#include "common/com_LogStream.h"
#include "io/io_FileStream.h"

namespace {
// A stream that keeps failing to decode is taken as ended after this many
// failures in a row: the refill runs on the platform's media thread and
// must come back.
constexpr int32_t MaxFailuresInARow = 8;
}  // namespace

kwtv_VorbisDecoder::kwtv_VorbisDecoder(io_FileStream* stream) {
  // Counted from the stream's current position, so bytes already read are left out.
  const int32_t length = stream != nullptr ? stream->length() - stream->tell() : 0;
  if (length > 0 && m_bytes.resize(length)) {
    int32_t got = 0;
    while (got < length) {
      const int32_t n = stream->read(m_bytes.data() + got, length - got);
      // A short read is not an error here: m_length becomes what arrived, and the open below
      // decides whether that is usable.
      if (n <= 0) break;
      got += n;
    }
    m_length = got;
  }
  // There is no close callback because m_bytes owns the data. libvorbisfile keeps `this` as its
  // data source, so the object must stay at one address while the file is open.
  const ov_callbacks callbacks = {&kwtv_VorbisDecoder::readBytes, &kwtv_VorbisDecoder::seekBytes, nullptr,
                                  &kwtv_VorbisDecoder::tellBytes};
  void* block = com_Heap::alloc(sizeof(OggVorbis_File), "", 0);
  auto* file = block != nullptr ? new (block) OggVorbis_File() : nullptr;
  if (file == nullptr || ov_open_callbacks(this, file, nullptr, 0, callbacks) != 0) {
    if (file != nullptr) com_Heap::free(file, "", 0);
    com_LogStream::get(com_LogStream::Error)
        .write("kwtv_VorbisDecoder::kwtv_VorbisDecoder(): ")
        .write("file is not a valid ogg container\n");
    return;
  }
  m_file = file;
  if (const vorbis_info* info = ov_info(m_file, -1)) {
    m_channels = info->channels;
    m_rate = static_cast<int32_t>(info->rate);
  }
  com_LogStream::get(com_LogStream::Information)
      .write("Loaded ogg file. ")
      .write("Channels: ")
      .write(m_channels)
      .write(", rate: ")
      .write(m_rate)
      .write("\n");
}

kwtv_VorbisDecoder::~kwtv_VorbisDecoder() {
  if (m_file != nullptr) {
    // Must come before the free, as it releases the buffers that libvorbisfile hangs on the
    // struct.
    ov_clear(m_file);
    com_Heap::free(m_file, "", 0);
  }
}

std::size_t kwtv_VorbisDecoder::readBytes(void* target, std::size_t size, std::size_t count, void* self) {
  auto* decoder = static_cast<kwtv_VorbisDecoder*>(self);
  // A zero size would divide by zero below.
  if (size == 0 || count == 0) return 0;
  const std::size_t left = static_cast<std::size_t>(decoder->m_length - decoder->m_position);
  // count * size is only formed when it fits in what is left.
  const std::size_t bytes = count > left / size ? left : count * size;
  if (bytes == 0) return 0;
  std::memcpy(target, decoder->m_bytes.data() + decoder->m_position, bytes);
  decoder->m_position += static_cast<int32_t>(bytes);
  // Whole items are reported: with size 4, count 10 and 30 bytes left, all 30 are copied and 7 is
  // returned.
  return bytes / size;
}

int kwtv_VorbisDecoder::seekBytes(void* self, int64_t offset, int whence) {
  auto* decoder = static_cast<kwtv_VorbisDecoder*>(self);
  int64_t base = 0;
  if (whence == SEEK_CUR)
    base = decoder->m_position;
  else if (whence == SEEK_END)
    base = decoder->m_length;
  // Clamped in 64 bits: an offset near the limits must not wrap.
  const int64_t target = std::clamp<int64_t>(offset, -(int64_t{1} << 40), int64_t{1} << 40) + base;
  // A seek past either end stops at that end: from 450 in 500 bytes, moving on by 100 gives 500.
  decoder->m_position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, decoder->m_length));
  // Success tells libvorbisfile that the stream is seekable, which rewind() depends on.
  return 0;
}

long kwtv_VorbisDecoder::tellBytes(void* self) { return static_cast<kwtv_VorbisDecoder*>(self)->m_position; }

int32_t kwtv_VorbisDecoder::decode(int16_t* buffer, int32_t count) {
  if (count < 1 || m_file == nullptr) return 0;
  char* out = reinterpret_cast<char*>(buffer);
  // Two bytes per sample, so count must stay below 2^30 for this to fit.
  const int32_t wanted = count * 2;
  int32_t got = 0;
  int32_t failures = 0;
  while (got < wanted) {
    int section = 0;
    // Asks for little-endian, signed 16-bit output. One call may return far less than requested,
    // hence the loop.
    const long n = ov_read(m_file, out + got, wanted - got, 0, 2, 1, &section);
    if (n == 0) break;
    if (n < 0) {
      com_LogStream::get(com_LogStream::Error)
          .write("kwtv_VorbisDecoder::decode(): ov_read failed (ret=")
          .write(static_cast<int32_t>(n))
          .write(")\n");
      if (++failures >= MaxFailuresInARow) break;
      continue;
    }
    // Only failures in a row count, so scattered damage does not end the sound.
    failures = 0;
    got += static_cast<int32_t>(n);
  }
  // Bytes back to samples: a stream ending after 600 bytes returns 300. Stereo counts both
  // channels' values.
  return got / 2;
}

void kwtv_VorbisDecoder::rewind() {
  if (m_file != nullptr) ov_pcm_seek(m_file, 0);
}
