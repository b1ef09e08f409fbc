// Zip packs for the archery tests and fuzz seeds, written here with zlib so
// that no archive from elsewhere enters the tree. Entries are stored or raw
// deflated; the central directory and the end record follow the entries.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace archery_test {

struct ZipEntry {
  std::string name;
  std::string data;
  bool deflated = false;
};

inline void zipPut16(std::string& b, uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void zipPut32(std::string& b, uint32_t v) {
  zipPut16(b, v & 0xFFFF);
  zipPut16(b, v >> 16);
}

inline std::string rawDeflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// The whole archive; `comment` goes after the end record (it moves the
// record away from the end of the file).
inline std::string makeZip(const std::vector<ZipEntry>& entries, const std::string& comment = std::string()) {
  std::string archive;
  std::string directory;
  for (const ZipEntry& e : entries) {
    const std::string body = e.deflated ? rawDeflate(e.data) : e.data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    const uint32_t method = e.deflated ? 8 : 0;
    const uint32_t offset = static_cast<uint32_t>(archive.size());

    zipPut32(archive, 0x04034B50);
    zipPut16(archive, 20);  // version needed
    zipPut16(archive, 0);   // flags
    zipPut16(archive, method);
    zipPut16(archive, 0);  // time
    zipPut16(archive, 0);  // date
    zipPut32(archive, crc);
    zipPut32(archive, static_cast<uint32_t>(body.size()));
    zipPut32(archive, static_cast<uint32_t>(e.data.size()));
    zipPut16(archive, static_cast<uint32_t>(e.name.size()));
    zipPut16(archive, 0);  // extra
    archive += e.name;
    archive += body;

    zipPut32(directory, 0x02014B50);
    zipPut16(directory, 20);  // made by
    zipPut16(directory, 20);  // needed
    zipPut16(directory, 0);
    zipPut16(directory, method);
    zipPut16(directory, 0);
    zipPut16(directory, 0);
    zipPut32(directory, crc);
    zipPut32(directory, static_cast<uint32_t>(body.size()));
    zipPut32(directory, static_cast<uint32_t>(e.data.size()));
    zipPut16(directory, static_cast<uint32_t>(e.name.size()));
    zipPut16(directory, 0);  // extra
    zipPut16(directory, 0);  // comment
    zipPut16(directory, 0);  // disk
    zipPut16(directory, 0);  // internal attributes
    zipPut32(directory, 0);  // external attributes
    zipPut32(directory, offset);
    directory += e.name;
  }
  const uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
  archive += directory;
  zipPut32(archive, 0x06054B50);
  zipPut16(archive, 0);
  zipPut16(archive, 0);
  zipPut16(archive, static_cast<uint32_t>(entries.size()));
  zipPut16(archive, static_cast<uint32_t>(entries.size()));
  zipPut32(archive, static_cast<uint32_t>(directory.size()));
  zipPut32(archive, directoryOffset);
  zipPut16(archive, static_cast<uint32_t>(comment.size()));
  archive += comment;
  return archive;
}

}  // namespace archery_test
