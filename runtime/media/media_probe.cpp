/*
 * Recognises media from its bytes, in two independent ways. detectAudioFormat compares signatures
 * at the start of a buffer. probeMediaFile checks for SWF and JPEG first, then walks the atoms of
 * an MP4 file recursively through a MediaReader, collecting brand and codecs in one MediaKinds.
 * The brand has to be met before the codecs, because it decides which number some of them get.
 */
#include "runtime/media/media_probe.h"

#include <cstring>

namespace k7r {

namespace {

bool startsWith(const uint8_t* data, uint32_t size, uint32_t at, const char* text) {
  const size_t length = std::strlen(text);
  return at + length <= size && std::memcmp(data + at, text, length) == 0;
}

uint32_t bigEndian32(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

bool isType(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Nested atoms deeper than this are no media file worth playing, and a
// chain of them must not run the stack out.
constexpr int32_t kDeepestAtom = 16;

// kFail ends the whole walk, kDone leaves the reader at the atom's end for the next sibling, and
// kBothKnown unwinds early with the reader still inside the atom.
enum class AtomResult { kFail, kDone, kBothKnown };

void setSampleEntryKinds(const uint8_t* format, MediaKinds& kinds) {
  // Reads the brand found so far: avc1 becomes 9 after an MP4 brand but 5 after a 3GPP brand or
  // none.
  const bool mp4Family = kinds.brand == 1;
  if (isType(format, "s263") || isType(format, "encv")) {
    kinds.video = 4;
  } else if (isType(format, "avc1")) {
    kinds.video = mp4Family ? 9 : 5;
  } else if (isType(format, "samr") || isType(format, "sawb")) {
    kinds.audio = 6;
  } else if (isType(format, "mp4a") || isType(format, "enca")) {
    kinds.audio = mp4Family ? 10 : 7;
  } else if (isType(format, "mp4v")) {
    kinds.video = 8;
  }
}

AtomResult probeMp4Atom(MediaReader& reader, MediaKinds& kinds, int32_t depth) {
  uint8_t header[8];
  if (reader.read(header, 8) != 8) return AtomResult::kFail;
  const uint32_t size = bigEndian32(header);
  // A 64-bit size (1) or one that does not cover its own header ends the
  // walk: nothing after it can be found reliably.
  if (size < 8) return AtomResult::kFail;
  // The size includes the 8 header bytes already read. For an atom of size 24 at offset 0, tell()
  // is 8 and the end is 8 + 24 - 8 = 24.
  const int64_t end = reader.tell() + static_cast<int64_t>(size) - 8;
  const uint8_t* type = header + 4;
  if (isType(type, "ftyp")) {
    // Skips the major brand and minor version; only the compatible brands behind them are
    // compared. The last recognised one wins, so isom followed by 3gp4 gives 2.
    if (!reader.seek(reader.tell() + 8)) return AtomResult::kFail;
    uint8_t brand[4];
    while (reader.tell() + 4 <= end && reader.read(brand, 4) == 4) {
      if (isType(brand, "mp42") || isType(brand, "mp41") || isType(brand, "isom") || isType(brand, "iso2") ||
          (brand[0] == 'q' && brand[1] == 't')) {
        kinds.brand = 1;
      } else if (brand[0] == '3' && brand[1] == 'g') {
        kinds.brand = 2;
      }
    }
    if (kinds.brand == 0) return AtomResult::kFail;
  } else if (isType(type, "moov") || isType(type, "trak") || isType(type, "mdia") || isType(type, "minf") ||
             isType(type, "stbl")) {
    // Containers are accepted at depths 0 to 15, with the top level being 0.
    if (depth >= kDeepestAtom) return AtomResult::kFail;
    while (reader.tell() < end) {
      const AtomResult child = probeMp4Atom(reader, kinds, depth + 1);
      if (child == AtomResult::kFail) return AtomResult::kFail;
      if (child == AtomResult::kBothKnown || (kinds.video != 0 && kinds.audio != 0)) return AtomResult::kBothKnown;
    }
  } else if (isType(type, "stsd")) {
    // Skips version, flags and entry count. Of the first entry, the next 8 bytes are its size and
    // its four-character format; further entries are not read.
    if (!reader.seek(reader.tell() + 8)) return AtomResult::kFail;
    uint8_t entry[8];
    if (reader.read(entry, 8) != 8) return AtomResult::kFail;
    setSampleEntryKinds(entry + 4, kinds);
  }
  // Jumping to the computed end passes over unknown atoms and whatever a known one left unread.
  return reader.seek(end) ? AtomResult::kDone : AtomResult::kFail;
}

}  // namespace

int32_t MemoryMediaReader::read(void* buffer, int32_t size) {
  if (size <= 0 || position_ >= size_) return 0;
  const int64_t left = size_ - position_;
  // Cut to what is left: at position 90 of 100 bytes, a request for 32 gives 10.
  const int32_t length = left < size ? static_cast<int32_t>(left) : size;
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(length));
  position_ += length;
  return length;
}

bool MemoryMediaReader::seek(int64_t position) {
  // As a file: past the end is allowed (reads then give nothing), before
  // the start is not.
  if (position < 0) return false;
  position_ = position;
  return true;
}

int32_t detectAudioFormat(const uint8_t* data, uint32_t size) {
  if (data == nullptr || size < kAudioSniffBytes) return kAudioUnknown;
  switch (data[0]) {
    case '#': return startsWith(data, size, 0, "#!AMR\n") ? kAudioAmr : kAudioUnknown;
    case 'A': return startsWith(data, size, 0, "ADIF") ? kAudioAac : kAudioUnknown;
    case 'I': return startsWith(data, size, 0, "ID3") ? kAudioMp3 : kAudioUnknown;
    case 'M':
      if (startsWith(data, size, 0, "MThd")) return kAudioMidi;
      return startsWith(data, size, 0, "MMMD") ? kAudioSpf : kAudioUnknown;
    case 'R':
      if (!startsWith(data, size, 0, "RIFF")) return kAudioUnknown;
      // Offset 8 lies behind the RIFF tag and its 4-byte length, which is not checked.
      if (startsWith(data, size, 8, "WAVEfmt ")) return kAudioPcm;
      return startsWith(data, size, 8, "QLCMfmt ") ? kAudioQcp : kAudioUnknown;
    case 0xFF: {
      const uint8_t second = data[1];
      if (second == 0xF2 || second == 0xF3 || second == 0xFA || second == 0xFB) return kAudioMp3;
      const uint8_t third = data[2];
      // Accepts second bytes F0, F1, F8 and F9, which cannot clash with the MP3 values above. FF
      // F1 50 passes: F1 & F6 is F0, 50 & C0 is 40 and 50 & 3C is 10.
      if ((second & 0xF6) == 0xF0 && (third & 0xC0) != 0xC0 && (third & 0x3C) != 0) return kAudioAac;
      return kAudioUnknown;
    }
    default: return kAudioUnknown;
  }
}

bool probeMediaFile(MediaReader& reader, MediaKinds& kinds) {
  uint8_t first[12];
  // Cleared before the first read, so data shorter than 12 bytes leaves all kinds at 0.
  kinds = {0, 0, 0};
  if (reader.read(first, 12) != 12) return false;
  if ((startsWith(first, 12, 0, "CWS") || startsWith(first, 12, 0, "FWS"))) {
    kinds = {11, 11, 11};
    return true;
  }
  if (first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF && first[10] == 0 &&
      ((first[3] == 0xE0 && std::memcmp(first + 6, "JFIF", 4) == 0) ||
       (first[3] == 0xE1 && std::memcmp(first + 6, "Exif", 4) == 0))) {
    kinds = {3, 3, 3};
    return true;
  }
  const int64_t size = reader.size();
  // Back to the start, because the 12 bytes just examined also contain the first atom's header.
  if (!reader.seek(0)) return false;
  while (reader.tell() < size) {
    const AtomResult atom = probeMp4Atom(reader, kinds, 0);
    if (atom == AtomResult::kFail) return false;
    // The walk stops inside the atom that completed the pair.
    if (atom == AtomResult::kBothKnown) break;
  }
  return kinds.video != 0 && kinds.brand != 0;
}

bool platformVideoCodecSupported(int32_t kind) { return kind == 1 || kind == 8 || kind == 9 || kind == 10; }

}  // namespace k7r
