// Media bytes for the probe and sniffer tests and the fuzz seeds, built
// from their parts: MP4/3GPP atoms, JPEG and SWF heads, audio headers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace media_fixtures {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void appendText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
inline void append32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// An atom of this type around the payload, its size counting the header.
inline Bytes atom(const std::string& type, const Bytes& payload) {
  Bytes out;
  append32(out, static_cast<uint32_t>(payload.size() + 8));
  appendText(out, type);
  append(out, payload);
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) append(out, part);
  return out;
}

// "ftyp" with major brand, minor version and the compatible brands.
inline Bytes ftyp(std::initializer_list<std::string> brands) {
  Bytes payload;
  appendText(payload, "isom");
  append32(payload, 0x200);
  for (const std::string& brand : brands) appendText(payload, brand);
  return atom("ftyp", payload);
}

// A track whose sample description's first entry has this format.
inline Bytes track(const std::string& format) {
  Bytes stsd;
  append32(stsd, 0);  // version and flags
  append32(stsd, 1);  // entry count
  Bytes entry(8, 0);
  append(stsd, atom(format, entry));
  return atom("trak", atom("mdia", atom("minf", atom("stbl", concat({atom("stsd", stsd)})))));
}

inline Bytes movie(std::initializer_list<std::string> brands, std::initializer_list<std::string> formats) {
  Bytes tracks;
  for (const std::string& format : formats) append(tracks, track(format));
  return concat({ftyp(brands), atom("free", Bytes(16, 0)), atom("moov", tracks), atom("mdat", Bytes(64, 0x55))});
}

inline Bytes jpeg(bool exif) {
  Bytes out = {0xFF, 0xD8, 0xFF, static_cast<uint8_t>(exif ? 0xE1 : 0xE0), 0x00, 0x10};
  appendText(out, exif ? "Exif" : "JFIF");
  out.push_back(0);
  out.resize(64, 0);
  return out;
}

inline Bytes swf(bool compressed) {
  Bytes out;
  appendText(out, compressed ? "CWS" : "FWS");
  out.resize(48, 9);
  return out;
}

// A head of the given bytes padded to 64 bytes.
inline Bytes head(const Bytes& first) {
  Bytes out = first;
  out.resize(64, 0);
  return out;
}

inline Bytes textHead(const std::string& first) {
  Bytes out;
  appendText(out, first);
  out.resize(64, 0);
  return out;
}

// A RIFF file of this form type with a first chunk "fmt ".
inline Bytes riff(const std::string& form) {
  Bytes out;
  appendText(out, "RIFF");
  out.insert(out.end(), {0x40, 0, 0, 0});
  appendText(out, form);
  appendText(out, "fmt ");
  out.resize(64, 0);
  return out;
}

}  // namespace media_fixtures
