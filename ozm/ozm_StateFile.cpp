/*
 * Builds and checks the container around a saved state. The writer fills in version, length and
 * body before it computes the checksum over them. The reader goes through the same fields step by
 * step and reads each one only after the size has been found to reach that far.
 */
#include "ozm_StateFile.h"

#include <algorithm>

namespace {

void putWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  // Shifts fix the byte order in the file whatever that of the machine.
  for (int32_t i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

uint32_t wordAt(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

}  // namespace

uint32_t ozm_stateFileChecksum(const uint8_t* bytes, size_t size) {
  uint32_t h = 0;
  for (size_t i = 0; i < size; ++i) h ^= (h >> 2) + (h << 6) + 0x9E3779B9u + uint32_t(bytes[i]);
  return h;
}

std::vector<uint8_t> ozm_buildStateFile(const void* body, size_t size, uint32_t version) {
  std::vector<uint8_t> file(kOzmStateFileHeaderSize + size);
  putWord(file, 4, version);
  putWord(file, 8, uint32_t(size));
  if (size > 0) {
    const uint8_t* from = static_cast<const uint8_t*>(body);
    std::copy(from, from + size, file.begin() + kOzmStateFileHeaderSize);
  }
  // Has to come last, as it covers everything after its own four bytes.
  putWord(file, 0, ozm_stateFileChecksum(file.data() + 4, file.size() - 4));
  return file;
}

ozm_StateFileResult ozm_readStateFile(const uint8_t* bytes, size_t size, ozm_StateFileView* view) {
  *view = ozm_StateFileView();
  if (bytes == nullptr || size < 4) return OZM_STATE_FILE_TOO_SHORT;
  view->storedChecksum = wordAt(bytes);
  view->computedChecksum = ozm_stateFileChecksum(bytes + 4, size - 4);
  if (view->computedChecksum != view->storedChecksum) return OZM_STATE_FILE_CHECKSUM_MISMATCH;
  // Four zero bytes get this far: the checksum of no bytes is 0 and matches.
  if (size < 8) return OZM_STATE_FILE_TRUNCATED;
  view->version = wordAt(bytes + 4);
  if (view->version != kOzmStateFileVersion) return OZM_STATE_FILE_WRONG_VERSION;
  if (size < kOzmStateFileHeaderSize) return OZM_STATE_FILE_TRUNCATED;
  // With 20 bytes in all, 8 follow the header: a length of 9 is refused, while 5 passes and leaves
  // 3 bytes outside the body.
  const uint32_t length = wordAt(bytes + 8);
  // Compared without adding to the length: a length near 2^32 must not wrap
  // on a 32-bit size_t.
  if (length > size - kOzmStateFileHeaderSize) return OZM_STATE_FILE_TRUNCATED;
  view->body = bytes + kOzmStateFileHeaderSize;
  view->bodySize = length;
  return OZM_STATE_FILE_OK;
}
