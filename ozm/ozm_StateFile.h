// The container of the programs' saved-state files (`state` in the save
// directory): a checksum, a version, the body's length and the body, all
// integers unsigned 32-bit little-endian:
//   offset 0   checksum of every byte from offset 4 to the end
//   offset 4   version
//   offset 8   length of the body
//   offset 12  the body (its content is each program's own)
// A file written here is exactly 12 + length bytes long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The version every writer puts into the container.
constexpr uint32_t kOzmStateFileVersion = 2;
constexpr size_t kOzmStateFileHeaderSize = 12;

// The hash-combine step byte by byte: h = h ^ ((h >> 2) + (h << 6) +
// 0x9E3779B9 + b), from h = 0, unsigned 32-bit with logical shifts. "abc"
// gives 0xFB515711, no bytes 0.
uint32_t ozm_stateFileChecksum(const uint8_t* bytes, size_t size);

// The whole file around `body`, with the given version (the shipped
// writers use kOzmStateFileVersion; other versions exist for tests of the
// readers).
std::vector<uint8_t> ozm_buildStateFile(const void* body, size_t size, uint32_t version = kOzmStateFileVersion);

enum ozm_StateFileResult : int32_t {
  OZM_STATE_FILE_OK = 0,
  // Fewer than the 4 bytes of the checksum.
  OZM_STATE_FILE_TOO_SHORT = 1,
  OZM_STATE_FILE_CHECKSUM_MISMATCH = 2,
  // Checked after the checksum: a whole, intact file of another version.
  OZM_STATE_FILE_WRONG_VERSION = 3,
  // The header is cut short, or names more body bytes than follow it.
  OZM_STATE_FILE_TRUNCATED = 4,
};

struct ozm_StateFileView {
  uint32_t storedChecksum = 0;
  uint32_t computedChecksum = 0;
  uint32_t version = 0;
  // Points into the bytes given to ozm_readStateFile; `bodySize` bytes.
  const uint8_t* body = nullptr;
  size_t bodySize = 0;
};

// Checks the file's bytes in the order the readers rely on (length of the
// checksum, checksum, version, body length) and, when all hold, points
// `view` at the body. `view` gets the checksums whenever there were four
// bytes to compare, so that a caller can report both. Bytes after the body
// are covered by the checksum but not part of the body.
ozm_StateFileResult ozm_readStateFile(const uint8_t* bytes, size_t size, ozm_StateFileView* view);
