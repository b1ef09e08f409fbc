#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

#include "runtime/kernel/format_print.h"
#include "runtime/kernel/format_scan.h"
#include "runtime/platform/tv_platform.h"

namespace k7r {

namespace {

// Texts built on request live here until the next such request.
char resultBuffer[64];

int32_t readMemInfo(const char* key) {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (file == nullptr) return 0;
  char text[4096];
  const size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[length] = '\0';
  return memInfoFigure(text, key);
}

}  // namespace

int32_t osVersionFromRelease(const char* release) {
  int major = 0;
  int minor = 0;
  if (scanString(release, "%d.%d", &major, &minor) != 2) return -1;
  return static_cast<int32_t>((static_cast<uint32_t>(major) << 16) | (static_cast<uint32_t>(minor) & 0xFFFF));
}

int32_t memInfoFigure(const char* text, const char* key) {
  const size_t keyLength = std::strlen(key);
  for (const char* line = text; line != nullptr && *line != '\0';) {
    if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
      int value = 0;
      return scanString(line + keyLength + 1, "%d", &value) == 1 ? value : 0;
    }
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return 0;
}

int32_t platformGetDeviceInt(int32_t index) {
  switch (index) {
    case 0: return 5;
    case 1: return 5002;
    case 2: return 40;
    case 13: {
      utsname names{};
      if (uname(&names) != 0) return -1;
      return osVersionFromRelease(names.release);
    }
    case 29: return readMemInfo("MemTotal");
    case 30: return readMemInfo("MemFree");
    default: return -1;
  }
}

const char* platformGetDeviceString(int32_t index) {
  switch (index) {
    case 0: return "KWTV_OB40";
    case 1: return "LINUX_EMBED";
    case 2: return "KW TV Ombrast 4.0 MTK";
    case 13: {
      utsname names{};
      if (uname(&names) != 0) return "";
      formatIntoBufferBounded(resultBuffer, sizeof resultBuffer, "%s %s", names.sysname, names.release);
      return resultBuffer;
    }
    default: return "";
  }
}

}  // namespace k7r
