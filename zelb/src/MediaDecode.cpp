/*
 * Recognises audio by its first bytes and turns it into PCM appended to the caller's vector. sniff
 * picks a kind; makeStreamDecoder maps it to a decoder that keeps its state from piece to piece,
 * while decodeWholeFile takes a complete file and can therefore also handle Ogg Vorbis, which is
 * read here with seeking. The switches ZELB_WITH_MPG123 and ZELB_WITH_VORBIS decide what is
 * decoded; without them a stream is only timed as opaque and a file is refused with a reason.
 */
#include "MediaDecode.h"

#include <cstring>

#if ZELB_WITH_MPG123
#include <mpg123.h>
#endif
#if ZELB_WITH_VORBIS
#include <vorbis/vorbisfile.h>
#endif

namespace zelb::media {

namespace {

bool startsWith(const uint8_t* data, size_t size, const char* tag) {
  size_t n = std::strlen(tag);
  return size >= n && std::memcmp(data, tag, n) == 0;
}

// An MPEG audio frame header: sync, a layer, a bit rate and a sample rate
// that exist.
bool mpegFrameHeader(const uint8_t* d, size_t size) {
  // The bytes FF FB 90 00 pass: version 3, layer 1, bit rate index 9, sample rate index 0. FF F1
  // has layer 0 and fails, which lets sniff go on to its ADTS test.
  if (size < 4 || d[0] != 0xFF || (d[1] & 0xE0) != 0xE0) return false;
  const int version = (d[1] >> 3) & 3;
  const int layer = (d[1] >> 1) & 3;
  const int bitrate = d[2] >> 4;
  const int rate = (d[2] >> 2) & 3;
  return version != 1 && layer != 0 && bitrate != 0 && bitrate != 15 && rate != 3;
}

class RawDecoder : public StreamDecoder {
 public:
  explicit RawDecoder(const PcmFormat& format) : format_(format) {}
  void feed(const uint8_t* data, size_t size, std::vector<uint8_t>& pcm) override {
    // The samples may end in the middle of a frame; the engine's step holds the rest back for the
    // next piece.
    pcm.insert(pcm.end(), data, data + size);
  }
  PcmFormat format() const override { return format_; }
  bool playable() const override { return true; }

 private:
  PcmFormat format_;
};

class WavDecoder : public StreamDecoder {
 public:
  void feed(const uint8_t* data, size_t size, std::vector<uint8_t>& pcm) override { parser_.feed(data, size, pcm); }
  PcmFormat format() const override { return parser_.format(); }
  bool playable() const override { return !parser_.failed(); }

 private:
  WavStreamParser parser_;
};

// Bytes taken and timed, never heard.
class OpaqueDecoder : public StreamDecoder {
 public:
  void feed(const uint8_t*, size_t, std::vector<uint8_t>&) override {}
  PcmFormat format() const override { return {}; }
  bool playable() const override { return false; }
};

#if ZELB_WITH_MPG123
// Signed 16-bit output at whatever rate and channel count the stream has.
mpg123_handle* openMp3Feed() {
  // The static initialiser runs mpg123_init once for all handles, even when several threads ask at
  // the same time.
  static const int initialised = mpg123_init();
  if (initialised != MPG123_OK) return nullptr;
  int error = 0;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (!handle) return nullptr;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // Clears the library's default formats, so that only the 16-bit ones added below can be chosen;
  // Mp3Decoder relies on this when it sets bitsPerSample to 16.
  mpg123_format_none(handle);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(handle) != MPG123_OK) {
    mpg123_delete(handle);
    return nullptr;
  }
  return handle;
}

class Mp3Decoder : public StreamDecoder {
 public:
  Mp3Decoder() : handle_(openMp3Feed()) {}
  ~Mp3Decoder() override {
    if (handle_) mpg123_delete(handle_);
  }
  // The destructor frees the handle, so a copy would free it twice.
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  void feed(const uint8_t* data, size_t size, std::vector<uint8_t>& pcm) override {
    if (!handle_ || failed_) return;
    unsigned char out[16384];
    const unsigned char* in = data;
    size_t inSize = size;
    // The first round hands over the input. Later rounds pass null and 0 to fetch what the library
    // still holds, as one piece can decode to more than the 16384 bytes of out. The loop ends when
    // the library wants more input, is done or fails.
    for (;;) {
      size_t done = 0;
      int result = mpg123_decode(handle_, in, inSize, out, sizeof out, &done);
      in = nullptr;
      inSize = 0;
      if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(handle_, &rate, &channels, &encoding);
        format_.rate = static_cast<uint32_t>(rate);
        format_.channels = static_cast<uint16_t>(channels);
        format_.bitsPerSample = 16;
      }
      pcm.insert(pcm.end(), out, out + done);
      if (result == MPG123_NEED_MORE || result == MPG123_DONE) return;
      if (result == MPG123_ERR) {
        failed_ = true;
        return;
      }
    }
  }
  PcmFormat format() const override { return format_; }
  bool playable() const override { return handle_ && !failed_; }

 private:
  mpg123_handle* handle_;
  PcmFormat format_;
  bool failed_ = false;
};
#endif

#if ZELB_WITH_VORBIS
// Borrows the bytes, which must outlive the decoding. position stays within 0..size, because reads
// stop at the end and memorySeek refuses to go past it, so the subtraction in memoryRead cannot
// wrap.
struct MemoryFile {
  const std::vector<uint8_t>* bytes;
  size_t position;
};

size_t memoryRead(void* out, size_t size, size_t count, void* source) {
  auto* file = static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  size_t want = size * count;
  size_t left = file->bytes->size() - file->position;
  size_t take = want < left ? want : left;
  std::memcpy(out, file->bytes->data() + file->position, take);
  file->position += take;
  // Answers in items, as fread does: with size 1 and 3000 bytes left, a request for 8500 gives
  // 3000, and the next gives 0.
  return take / size;
}

int memorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(source);
  const auto length = static_cast<ogg_int64_t>(file->bytes->size());
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(file->position) : length;
  ogg_int64_t target = base + offset;
  // The end itself is a valid target; the library seeks there to learn the length.
  if (target < 0 || target > length) return -1;
  file->position = static_cast<size_t>(target);
  return 0;
}

long memoryTell(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->position); }

bool decodeOgg(const std::vector<uint8_t>& bytes, PcmFormat& format, std::vector<uint8_t>& pcm, std::string& reason) {
  MemoryFile file{&bytes, 0};
  OggVorbis_File vorbis;
  // There is no close callback, since the bytes belong to the caller. Seek and tell make the
  // stream seekable.
  ov_callbacks callbacks{memoryRead, memorySeek, nullptr, memoryTell};
  if (ov_open_callbacks(&file, &vorbis, nullptr, 0, callbacks) != 0) {
    reason = "not an Ogg Vorbis file";
    return false;
  }
  const vorbis_info* info = ov_info(&vorbis, -1);
  format.rate = static_cast<uint32_t>(info->rate);
  format.channels = static_cast<uint16_t>(info->channels);
  format.bitsPerSample = 16;
  char out[16384];
  int section = 0;
  for (;;) {
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, matching bitsPerSample
    // above.
    long got = ov_read(&vorbis, out, sizeof out, 0, 2, 1, &section);
    // A hole is a gap in the data, and decoding goes on behind it. Other errors end the loop and
    // keep what was decoded so far.
    if (got == OV_HOLE) continue;
    if (got <= 0) break;
    pcm.insert(pcm.end(), out, out + got);
  }
  ov_clear(&vorbis);
  if (!playableFormat(format)) {
    reason = "unplayable Ogg Vorbis format";
    return false;
  }
  return true;
}
#endif

}  // namespace

StreamKind sniff(const uint8_t* data, size_t size) {
  if (startsWith(data, size, "RIFF")) return StreamKind::Wav;
  if (startsWith(data, size, "OggS")) return StreamKind::Ogg;
  if (startsWith(data, size, "ID3") || mpegFrameHeader(data, size)) return StreamKind::Mp3;
  // An MP4 file starts with a four-byte box length, so its tag sits at offset 4 and needs 8 bytes
  // to be seen.
  if (startsWith(data, size, "MThd") || startsWith(data, size, "ADIF") || startsWith(data, size, "#!AMR") ||
      (size >= 8 && std::memcmp(data + 4, "ftyp", 4) == 0))
    return StreamKind::Opaque;
  // An ADTS (AAC) header: sync and layer 0.
  if (size >= 2 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0) return StreamKind::Opaque;
  return StreamKind::Raw;
}

// Decides once, from the first piece, and never returns null. The bytes are only looked at, so the
// caller must still feed that same piece.
std::unique_ptr<StreamDecoder> makeStreamDecoder(const uint8_t* first, size_t size, const PcmFormat& rawFormat) {
  switch (sniff(first, size)) {
    case StreamKind::Wav: return std::make_unique<WavDecoder>();
    case StreamKind::Mp3:
#if ZELB_WITH_MPG123
      return std::make_unique<Mp3Decoder>();
#else
      return std::make_unique<OpaqueDecoder>();
#endif
    case StreamKind::Raw: return std::make_unique<RawDecoder>(rawFormat);
    case StreamKind::Ogg:  // pieces of Ogg are no format a program streams
    case StreamKind::Opaque: break;
  }
  return std::make_unique<OpaqueDecoder>();
}

bool decodeWholeFile(const std::vector<uint8_t>& bytes, const PcmFormat& rawFormat, PcmFormat& format,
                     std::vector<uint8_t>& pcm, std::string& reason) {
  // An empty file counts as Raw and succeeds with no samples; the engine then reports its end
  // without playing anything.
  const StreamKind kind = sniff(bytes.data(), bytes.size());
  if (kind == StreamKind::Ogg) {
#if ZELB_WITH_VORBIS
    return decodeOgg(bytes, format, pcm, reason);
#else
    reason = "built without Ogg Vorbis";
    return false;
#endif
  }
  if (kind == StreamKind::Opaque) {
    reason = "a compressed format the stand-in does not decode";
    return false;
  }
#if !ZELB_WITH_MPG123
  // Without this test an OpaqueDecoder would be picked below, and the reason would blame the file
  // instead of the build.
  if (kind == StreamKind::Mp3) {
    reason = "built without MP3";
    return false;
  }
#endif
  if (kind == StreamKind::Wav) {
    // A whole file must reach its samples: a header cut short is no sound.
    WavStreamParser parser;
    if (!parser.feed(bytes.data(), bytes.size(), pcm) || !parser.hasFormat()) {
      reason = "not a playable WAV file";
      return false;
    }
    format = parser.format();
    return true;
  }
  // Only Raw and MP3 get here, and RawDecoder is always playable, so the failure below can name
  // MP3.
  auto decoder = makeStreamDecoder(bytes.data(), bytes.size(), rawFormat);
  decoder->feed(bytes.data(), bytes.size(), pcm);
  format = decoder->format();
  if (!decoder->playable()) {
    reason = "not a playable MP3 file";
    return false;
  }
  return true;
}

}  // namespace zelb::media
