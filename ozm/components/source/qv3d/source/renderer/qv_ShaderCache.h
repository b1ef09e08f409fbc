// The program-binary cache: linked program binaries keyed by their two
// source texts, carried across runs as one byte blob (count, entries,
// CRC-32 trailer). One per renderer; used on the GL thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

class ShaderCache {
 public:
  struct ShaderInfo {
    int32_t key = 0;
    int32_t binaryFormat = 0;
    // Owned by the cache (a heap copy of the driver's bytes).
    uint8_t* data = nullptr;
    int32_t length = 0;
  };

  ShaderCache() = default;
  ~ShaderCache();
  ShaderCache(const ShaderCache&) = delete;
  ShaderCache& operator=(const ShaderCache&) = delete;

  // The first entry with the key is copied into `entry` (its data pointer,
  // not the bytes). Logs the miss at level 2.
  bool find(int32_t key, ShaderInfo* entry) const;
  // Appends a copy of the bytes and marks the cache updated; an existing
  // entry with the same key is not looked for. Returns false when the copy
  // cannot be allocated (nothing is added then).
  bool put(int32_t key, int32_t binaryFormat, const void* bytes, int32_t length);
  // Frees every entry; the updated flag stays as it is.
  void clear();
  bool isUpdated() const { return m_updated; }
  int32_t size() const { return int32_t(m_entries.size()); }

  // Replaces `blob` with the cache's blob; the updated flag stays.
  void save(std::vector<uint8_t>& blob) const;
  // Replaces the entries with those of a blob. A blob shorter than 8 bytes
  // is ignored silently; a checksum mismatch is logged and leaves the cache
  // empty; so does an entry that would run into the checksum word.
  void load(const uint8_t* bytes, int32_t size);

  static int32_t calculateHash(const char* vertexSource, const char* fragmentSource);
  static uint32_t calculateCrc32(const uint8_t* bytes, int32_t length);

 private:
  std::vector<ShaderInfo> m_entries;
  bool m_updated = false;
};

}  // namespace qv
