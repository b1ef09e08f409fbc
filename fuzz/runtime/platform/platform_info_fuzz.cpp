// The device properties over files and system names the input gives: the
// first byte chooses what the rest stands for (0: the present-CPU list, 1:
// /proc/meminfo, else uname's release and machine name).
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/platform/platform_info.h"

using namespace k7r;

namespace {

// The callback below gets no context pointer, so the input reaches it through this global, which
// must be set before the names are queried.
std::string names;

int fuzzedNames(struct utsname* out) {
  // Zeroing first, with each copy capped one byte short of its field, keeps the strings
  // terminated. Seven input bytes split as three for release and four for machine.
  std::memset(out, 0, sizeof *out);
  const size_t half = names.size() / 2;
  std::memcpy(out->release, names.data(), std::min(half, sizeof out->release - 1));
  std::memcpy(out->machine, names.data() + half, std::min(names.size() - half, sizeof out->machine - 1));
  std::memcpy(out->sysname, "Linux", 5);
  return 0;
}

int fixedHostName(char* name, size_t size) {
  std::snprintf(name, size, "tv");
  return 0;
}

const std::string& scratchFile() {
  // The process id keeps fuzzers running side by side from overwriting each other's file.
  static const std::string path = "/tmp/runtime_platform_info_fuzz." + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t kind = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string& path = scratchFile();
  if (kind <= 1) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(rest.data(), 1, rest.size(), file);
    std::fclose(file);
  }
  names = rest;
  // Starting from the system's sources leaves every member not replaced below at its usual value.
  PlatformInfoSources sources = systemPlatformInfoSources();
  sources.cpuPresentPath = path.c_str();
  sources.memInfoPath = path.c_str();
  sources.readSystemNames = fuzzedNames;
  sources.readHostName = fixedHostName;
  setPlatformInfoSources(sources);
  if (kind == 0) {
    const int32_t count = platformGetDeviceInt(28);
    // A count of -1 is accepted as an answer; 0 or anything lower traps.
    if (count == 0 || count < -1) __builtin_trap();
  } else if (kind == 1) {
    // A figure the file does not name is 0.
    if (rest.find("MemTotal:") == std::string::npos && platformGetDeviceInt(29) != 0) __builtin_trap();
    // Only a missing label is checked, since a present one may carry any figure.
    if (rest.find("MemFree:") == std::string::npos && platformGetDeviceInt(30) != 0) __builtin_trap();
  } else {
    platformGetDeviceInt(13);
    const char* joined = platformGetDeviceString(13);
    if (std::strlen(joined) > 63) __builtin_trap();
    platformGetDeviceString(14);
    // Going through c_str() cuts the text at its first NUL, and unlike fuzzedNames this passes
    // both halves, without a field's length cap.
    const std::string release = rest.c_str();
    osVersionFromRelease(release.c_str());
  }
  std::remove(path.c_str());
  return 0;
}
