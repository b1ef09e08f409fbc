/*
 * Pulls the sample bytes out of a WAV stream with a state machine that can pause at any byte.
 * feed() gathers fixed-size records in collected_ until they are complete, while skipped bytes and
 * samples are only counted down in left_. A "fmt " chunk must pass endFmt() before a data chunk is
 * accepted, and endChunk() leads from a finished chunk, over its pad byte if it has one, to the
 * next header. A failure is final: the state stays Failed and later calls take nothing.
 */
#include "MediaWav.h"

#include <algorithm>
#include <cstring>

namespace zelb::media {

namespace {

// Each byte is widened before its shift, as a plain int shifted by 24 would reach the sign bit.
// The bytes 44 AC 00 00 give 0xAC44 = 44100.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Only the fields up to the extensible record's sub-format are read; the
// rest of a longer "fmt " chunk is skipped.
constexpr size_t kFmtBytesRead = 26;

}  // namespace

// An accepted format has a frame of 1 byte (8-bit mono) to 32 bytes (8 channels of 32 bits), so
// bytesPerFrame() is never 0 for it.
bool playableFormat(const PcmFormat& format) {
  const bool bitsOk = format.bitsPerSample == 8 || format.bitsPerSample == 16 || format.bitsPerSample == 24 ||
                      format.bitsPerSample == 32;
  return bitsOk && format.channels >= 1 && format.channels <= 8 && format.rate >= 1000 && format.rate <= 384000;
}

// After an odd-sized chunk this detours through Skip for one byte. Skip then calls back here with
// padded_ already cleared, and that second call moves on: 5 data bytes go Data, Skip, ChunkHeader.
void WavStreamParser::endChunk(State next) {
  collected_.clear();
  if (padded_) {
    // The pad byte is skipped before the next chunk header.
    padded_ = false;
    left_ = 1;
    state_ = State::Skip;
    return;
  }
  state_ = next;
}

bool WavStreamParser::endFmt() {
  // collected_ holds min(chunk size, kFmtBytesRead) bytes, at least 16.
  const uint8_t* f = collected_.data();
  uint16_t tag = le16(f);
  PcmFormat format;
  format.channels = le16(f + 2);
  format.rate = le32(f + 4);
  uint16_t blockAlign = le16(f + 12);
  format.bitsPerSample = le16(f + 14);
  if (tag == kFormatExtensible) {
    // The sub-format's first two bytes are the format tag proper.
    if (collected_.size() < kFmtBytesRead) return fail();
    tag = le16(f + 24);
  }
  // The block size must equal the packed frame, 4 bytes for 16-bit stereo. format_ is written only
  // after this check, so a refused record leaves it as it was.
  if (tag != kFormatPcm || !playableFormat(format) || blockAlign != format.bytesPerFrame()) return fail();
  format_ = format;
  hasFormat_ = true;
  return true;
}

bool WavStreamParser::feed(const uint8_t* data, size_t size, std::vector<uint8_t>& pcm) {
  size_t at = 0;
  // Tops collected_ up to `want` bytes and tells whether it is full. False means the input ran
  // out, so the loop ends and the next feed() goes on from there: an 8-byte header cut into 3 and
  // 5 is complete on the second call. Each state must start with collected_ empty.
  auto collect = [&](size_t want) {
    size_t take = std::min(want - collected_.size(), size - at);
    collected_.insert(collected_.end(), data + at, data + at + take);
    at += take;
    return collected_.size() == want;
  };
  while (state_ != State::Failed && at < size) {
    switch (state_) {
      case State::RiffHeader:
        if (!collect(12)) break;
        if (std::memcmp(collected_.data(), "RIFF", 4) != 0 || std::memcmp(collected_.data() + 8, "WAVE", 4) != 0)
          return fail();
        hasFormat_ = false;
        collected_.clear();
        state_ = State::ChunkHeader;
        break;
      case State::WaveTag:
        // "RIFF" and its size were read as a chunk header after the data:
        // the file starts again (a looping sound).
        if (!collect(4)) break;
        if (std::memcmp(collected_.data(), "WAVE", 4) != 0) return fail();
        // The repeated file has to bring its own "fmt " chunk before its data.
        hasFormat_ = false;
        collected_.clear();
        state_ = State::ChunkHeader;
        break;
      case State::ChunkHeader: {
        if (!collect(8)) break;
        const uint8_t* h = collected_.data();
        uint32_t chunkSize = le32(h + 4);
        // Tested before padded_ is set, because this size spans the whole file and an odd one must
        // not cause a pad byte to be skipped.
        if (std::memcmp(h, "RIFF", 4) == 0) {
          collected_.clear();
          state_ = State::WaveTag;
          break;
        }
        padded_ = (chunkSize & 1u) != 0;
        if (std::memcmp(h, "fmt ", 4) == 0) {
          if (chunkSize < 16) return fail();
          // Of a 40-byte chunk 26 bytes are collected and 14 skipped; a 16-byte chunk is collected
          // whole.
          fmtWant_ = std::min<uint32_t>(chunkSize, kFmtBytesRead);
          left_ = chunkSize - fmtWant_;
          collected_.clear();
          state_ = State::FmtBody;
        } else if (std::memcmp(h, "data", 4) == 0) {
          if (!hasFormat_) return fail();
          left_ = chunkSize;
          collected_.clear();
          state_ = State::Data;
          if (left_ == 0) endChunk(State::ChunkHeader);
        } else {
          left_ = chunkSize;
          collected_.clear();
          state_ = State::Skip;
          if (left_ == 0) endChunk(State::ChunkHeader);
        }
        break;
      }
      case State::FmtBody: {
        if (!collect(fmtWant_)) break;
        if (!endFmt()) return false;
        collected_.clear();
        if (left_ > 0) {
          state_ = State::Skip;  // the rest of a long "fmt " chunk, then its pad
        } else {
          endChunk(State::ChunkHeader);
        }
        break;
      }
      case State::Skip: {
        size_t take = std::min<size_t>(left_, size - at);
        at += take;
        left_ -= static_cast<uint32_t>(take);
        if (left_ == 0) endChunk(State::ChunkHeader);
        break;
      }
      case State::Data: {
        size_t take = std::min<size_t>(left_, size - at);
        // Bytes pass through as they come, so pcm may end inside a frame, and it keeps what was
        // appended even if a later chunk in the same call fails.
        pcm.insert(pcm.end(), data + at, data + at + take);
        at += take;
        left_ -= static_cast<uint32_t>(take);
        if (left_ == 0) endChunk(State::ChunkHeader);
        break;
      }
      case State::Failed: break;
    }
  }
  return state_ != State::Failed;
}

}  // namespace zelb::media
