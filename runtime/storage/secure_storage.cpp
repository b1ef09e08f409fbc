#include "runtime/storage/secure_storage.h"

#include <zlib.h>

#include <cstring>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_system.h"

namespace k7r {

namespace {

constexpr const char* kSecureFileName = "appdata.q5k";
// A store is written here first and renamed over the block only once it is
// complete, so that a failed or interrupted store keeps the previous block.
constexpr const char* kSecureFileStaging = "appdata.q5k.new";
constexpr uint32_t kChecksumBytes = 4;

void secureError(int32_t code) { setSubsystemError(kErrorIndexSecureStorage, code, 1); }

uint32_t checksumOf(const void* data, uint32_t length) {
  return static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0), static_cast<const Bytef*>(data), length));
}

// Renames the staged file over the block on the drive a store writes to.
// The file layer's rename refuses an existing target; the drive's own rename
// replaces it in one step.
int32_t replaceSecureFile() {
  char from[kWorkPathSize];
  char to[kWorkPathSize];
  if (preparePath(kSecureFileStaging, from, kErrorIndexSecureStorage) != 0 ||
      preparePath(kSecureFileName, to, kErrorIndexSecureStorage) != 0) {
    return 1;
  }
  DriveRecord* drive =
      findDrive(kSecureFileName, kFindWriteIntent | kFindParentExists | kFindNoCopyOnWrite, kErrorIndexSecureStorage);
  if (drive == nullptr || drive->ops->rename == nullptr) return 1;
  return drive->ops->rename(drive, from, to) == 0 ? 0 : 1;
}

int32_t writeSecureFile(const uint8_t* record, uint32_t length) {
  FileHandle file = openFile(kSecureFileStaging, "wb");
  if (file == 0) {
    secureError(6);
    return 1;
  }
  bool written = writeFileData(record, length, 1, file) == 1;
  // Buffered bytes reach the file at close: its failure is a failed write.
  written = closeFile(file) == 0 && written;
  if (!written || replaceSecureFile() != 0) {
    deleteFile(kSecureFileStaging);
    secureError(6);
    return 1;
  }
  return 0;
}

}  // namespace

int initSecureStorage() { return 0; }
void terminateSecureStorage() {}

int32_t putSecureData(const void* data, uint32_t length) {
  if (data != nullptr && (length == 0 || length > kMaxSecureDataLength)) {
    secureError(1);
    return 1;
  }
  if (data == nullptr) {
    if (fileExists(kSecureFileName) != 1) return 0;
    if (deleteFile(kSecureFileName) != 0) {
      secureError(6);
      return 1;
    }
    return 0;
  }
  const uint32_t recordLength = length + kChecksumBytes;
  auto* record = static_cast<uint8_t*>(k7rMallocOS(recordLength, true));
  if (record == nullptr) {
    secureError(6);
    return 1;
  }
  const uint32_t checksum = checksumOf(data, length);
  for (uint32_t i = 0; i < kChecksumBytes; ++i) record[i] = static_cast<uint8_t>(checksum >> (8 * i));
  std::memcpy(record + kChecksumBytes, data, length);
  const int32_t result = writeSecureFile(record, recordLength);
  freeOSMemory(record);
  return result;
}

int32_t getSecureData(void* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) {
    secureError(1);
    return 1;
  }
  if (fileExists(kSecureFileName) != 1) {
    secureError(4);
    return 1;
  }
  const int64_t size = queryPathDrive(kSecureFileName, 4);
  if (size < 0) {
    secureError(6);
    return 1;
  }
  if (size > static_cast<int64_t>(length) + kChecksumBytes) {
    secureError(1000);
    return 1;
  }
  // Never more than length + 4 bytes, and at least the checksum's room.
  const uint32_t recordLength =
      static_cast<uint32_t>(size) < kChecksumBytes ? kChecksumBytes : static_cast<uint32_t>(size);
  auto* record = static_cast<uint8_t*>(k7rMallocOS(recordLength, true));
  if (record == nullptr) {
    secureError(6);
    return 1;
  }
  std::memset(record, 0, recordLength);
  int32_t result = 1;
  FileHandle file = openFile(kSecureFileName, "rb");
  if (file == 0) {
    secureError(6);
  } else {
    const int32_t got = readFileData(record, 1, recordLength, file);
    closeFile(file);
    if (got != size) {
      secureError(6);
    } else {
      const uint32_t stored = static_cast<uint32_t>(record[0]) | static_cast<uint32_t>(record[1]) << 8 |
                              static_cast<uint32_t>(record[2]) << 16 | static_cast<uint32_t>(record[3]) << 24;
      // A block shorter than asked (or a file too short to hold the checksum)
      // cannot be what was stored: its bytes are handed over, the rest of
      // the buffer is cleared, and the read fails as a mismatch.
      const uint32_t storedLength = recordLength - kChecksumBytes;
      auto* out = static_cast<uint8_t*>(buffer);
      std::memcpy(out, record + kChecksumBytes, storedLength);
      std::memset(out + storedLength, 0, length - storedLength);
      if (size < static_cast<int64_t>(kChecksumBytes) || storedLength != length || checksumOf(out, length) != stored) {
        secureError(1001);
      } else {
        result = 0;
      }
    }
  }
  freeOSMemory(record);
  return result;
}

}  // namespace k7r
