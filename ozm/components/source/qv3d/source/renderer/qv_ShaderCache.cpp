/*
 * Holds program binaries in a list searched from the front by hash, and turns that list into a
 * blob and back. put copies the bytes to heap memory owned by the list; clear, which the
 * destructor and load also call, releases it. load rebuilds the entries through put, which raises
 * the updated flag, so load has to settle that flag itself afterwards. The blob's header words are
 * little-endian on every host because they are built and read byte by byte.
 */
#include "renderer/qv_ShaderCache.h"

#include <boost/crc.hpp>

#include <cstring>

#include "ozm_Log.h"
#include "ozm_Memory.h"

namespace qv {

namespace {

void putWord(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

uint32_t readWord(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

}  // namespace

ShaderCache::~ShaderCache() { clear(); }

bool ShaderCache::find(int32_t key, ShaderInfo* entry) const {
  for (const ShaderInfo& info : m_entries) {
    if (info.key == key) {
      if (entry != nullptr) *entry = info;
      return true;
    }
  }
  ozm_log_internal(2, "Shader cache: program not found for hash: %X\n", uint32_t(key));
  return false;
}

bool ShaderCache::put(int32_t key, int32_t binaryFormat, const void* bytes, int32_t length) {
  if (length < 0) return false;
  // An empty binary still gets one byte, so a null pointer here can only mean that the allocation
  // failed.
  uint8_t* copy = static_cast<uint8_t*>(ozm_alloc_impl(size_t(length > 0 ? length : 1)));
  if (copy == nullptr) return false;
  if (length > 0) std::memcpy(copy, bytes, size_t(length));
  ShaderInfo info;
  info.key = key;
  info.binaryFormat = binaryFormat;
  info.data = copy;
  info.length = length;
  m_entries.push_back(info);
  m_updated = true;
  return true;
}

void ShaderCache::clear() {
  for (ShaderInfo& info : m_entries) ozm_free_impl(info.data);
  m_entries.clear();
}

void ShaderCache::save(std::vector<uint8_t>& blob) const {
  blob.clear();
  // One entry of 5 bytes makes a blob of 4 + 12 + 5 + 4 = 25 bytes: count, entry header, data,
  // checksum.
  putWord(blob, uint32_t(m_entries.size()));
  for (const ShaderInfo& info : m_entries) {
    putWord(blob, uint32_t(info.key));
    putWord(blob, uint32_t(info.binaryFormat));
    putWord(blob, uint32_t(info.length));
    blob.insert(blob.end(), info.data, info.data + info.length);
  }
  // The checksum is computed before putWord appends it, so it covers the count and the entries but
  // not itself, the same range load checks.
  putWord(blob, calculateCrc32(blob.data(), int32_t(blob.size())));
}

void ShaderCache::load(const uint8_t* bytes, int32_t size) {
  clear();
  if (bytes == nullptr || size < 8) return;
  const int32_t body = size - 4;
  if (calculateCrc32(bytes, body) != readWord(bytes + body)) {
    ozm_log_internal(0, "Shader cache checksum failed!\n");
    return;
  }
  const uint32_t count = readWord(bytes);
  const bool wasUpdated = m_updated;
  int32_t offset = 4;
  for (uint32_t i = 0; i < count; ++i) {
    // A matching checksum does not make the counts trustworthy (a blob
    // written by a faulty build): an entry running into the checksum word
    // drops the whole cache, so that nothing half-read reaches the driver.
    if (body - offset < 12) {
      clear();
      // The put calls for earlier entries raised the flag, so its value from before the load is
      // restored.
      m_updated = wasUpdated;
      return;
    }
    ShaderInfo info;
    info.key = int32_t(readWord(bytes + offset));
    info.binaryFormat = int32_t(readWord(bytes + offset + 4));
    const uint32_t length = readWord(bytes + offset + 8);
    offset += 12;
    // The length is compared unsigned with the bytes left, so a value too large for int32_t is
    // refused before the cast.
    if (length > uint32_t(body - offset) || !put(info.key, info.binaryFormat, bytes + offset, int32_t(length))) {
      clear();
      m_updated = wasUpdated;
      return;
    }
    offset += int32_t(length);
  }
  m_updated = false;
  ozm_log_internal(1, "ShaderCache loaded. File size: %d, Num of shaders: %d\n", size, int32_t(count));
}

int32_t ShaderCache::calculateHash(const char* vertexSource, const char* fragmentSource) {
  // Both texts feed one running value: from 0, "a" gives 97, and a following "b" gives 97 ^ (98 +
  // 3104 + 24) = 3323.
  uint32_t h = 0;
  for (const char* text : {vertexSource, fragmentSource}) {
    if (text == nullptr) continue;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
      // h >> 2 is the arithmetic shift of the signed key.
      uint32_t shiftedRight = uint32_t(int32_t(h) >> 2);
      h ^= uint32_t(*p) + (h << 5) + shiftedRight;
    }
  }
  return int32_t(h);
}

uint32_t ShaderCache::calculateCrc32(const uint8_t* bytes, int32_t length) {
  // zlib's CRC-32 (reflected 0xEDB88320, initial and final xor all ones);
  // zlib itself is not part of the TV's sysroot.
  boost::crc_32_type crc;
  if (length > 0) crc.process_bytes(bytes, size_t(length));
  return uint32_t(crc.checksum());
}

}  // namespace qv
