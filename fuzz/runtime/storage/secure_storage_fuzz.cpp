// The secure-storage reader over any file content: the first two input
// bytes pick the length the game asks for, the rest is "appdata.q5k".
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/kernel/config.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/file_system.h"
#include "runtime/storage/secure_storage.h"

using namespace k7r;

namespace {

// The drive's folder, removed when the process exits (a crash keeps it,
// with the input that crashed).
struct RamRoot {
  std::string path;
  ~RamRoot() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
} ramRoot;

void startOnce() {
  if (!ramRoot.path.empty()) return;
  char pattern[] = "/tmp/kwtv-secure-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  ramRoot.path = pattern;
  registerStorageSubsystems();
  setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
  if (initSubsystems(kSubsystemFile | kSubsystemConfig) != 0) std::abort();
  setDriveRoot("ram://", ramRoot.path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 70000) return 0;
  startOnce();
  const uint32_t length = 1 + (static_cast<uint32_t>(data[0]) << 8 | data[1]);
  const uint8_t* file = data + 2;
  const size_t fileSize = size - 2;
  std::FILE* out = std::fopen((ramRoot.path + "/appdata.q5k").c_str(), "wb");
  if (out == nullptr) std::abort();
  if (fileSize > 0) std::fwrite(file, 1, fileSize, out);
  std::fclose(out);

  std::vector<uint8_t> buffer(length);
  if (getSecureData(buffer.data(), length) == 0) {
    // Success only for exactly the block asked for, with its checksum.
    if (fileSize != length + 4) __builtin_trap();
    if (std::memcmp(buffer.data(), file + 4, length) != 0) __builtin_trap();
    const uint32_t sum = static_cast<uint32_t>(adler32(1, buffer.data(), length));
    const uint32_t stored = file[0] | file[1] << 8 | file[2] << 16 | static_cast<uint32_t>(file[3]) << 24;
    if (sum != stored) __builtin_trap();
  }
  return 0;
}
