/*
 * Answers device questions by index from fixed values, library calls and two kernel text files.
 * The file paths and the system and host name lookups go through one replaceable table; the
 * language, time zone and process id are asked directly. Texts built on request share one buffer,
 * so a caller must copy one before asking for the next. The CPU count is the only figure cached.
 * An unknown index records a device error and gives -1 or an empty text.
 */
#include "runtime/platform/platform_info.h"

#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/format_print.h"
#include "runtime/kernel/format_scan.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/sockets.h"
#include "zelb.h"

namespace k7r {

namespace {

int systemNames(struct utsname* names) { return uname(names); }
int systemHostName(char* name, size_t size) { return gethostname(name, size); }

const PlatformInfoSources kSystemSources{"/sys/devices/system/cpu/present", "/proc/meminfo", systemNames,
                                         systemHostName};
PlatformInfoSources sources = kSystemSources;

// Texts built on request live here until the next such request.
char resultBuffer[64];
// The locale the device start took ("en_US" when the system gave none).
char localeName[64] = "en_US";
// -1 until known; once found it stays for the process.
int32_t cachedCpuCount = -1;

// The abstract game key whose first mapping property 11 reports, and the
// runtime code of the red (LSK) key.
constexpr int32_t kKeyAbsBsk = 210;
constexpr int32_t kKeyRed = 73;

int32_t deviceError(int32_t code, int32_t result) {
  setSubsystemError(kErrorIndexDevice, code, 1);
  return result;
}

const char* deviceErrorText(int32_t code) {
  setSubsystemError(kErrorIndexDevice, code, 1);
  return "";
}

// The kernel file holds a range of processor numbers: "0-3" reads as two numbers and gives 4, a
// lone "0" reads as one and gives 1. A file that is missing or starts at another number gives -1,
// which is not cached, so the next request tries again.
int32_t cpuCount() {
  if (cachedCpuCount != -1) return cachedCpuCount;
  std::FILE* file = std::fopen(sources.cpuPresentPath, "r");
  if (file == nullptr) return cachedCpuCount;
  char text[64] = {};
  const size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[length] = '\0';
  int first = -1, last = -1;
  const int read = scanString(text, "%d-%d", &first, &last);
  int32_t count = -1;
  if (read == 1 && first == 0) count = 1;
  if (read == 2 && first == 0 && last >= 0) count = last + 1;
  if (count != -1) cachedCpuCount = count;
  return count;
}

// index 29: MemTotal, 30: MemFree, in KB (0 when absent).
int32_t memoryFigure(int32_t index) {
  std::FILE* file = std::fopen(sources.memInfoPath, "r");
  if (file == nullptr) return 0;
  int total = 0, free = 0;
  char line[512];
  // Reading stops once both figures are non-zero; a line that does not match leaves them as they
  // were.
  while ((total == 0 || free == 0) && std::fgets(line, sizeof line, file) != nullptr) {
    int value = 0;
    if (scanString(line, "MemTotal: %d", &value) == 1) total = value;
    if (scanString(line, "MemFree: %d", &value) == 1) free = value;
  }
  std::fclose(file);
  return index == 29 ? total : free;
}

// Null means the TV gave no language, and both callers turn it into an empty text. The array
// starts zeroed, so a code of up to three letters is terminated even if the call writes no end.
const char* languageText() {
  char language[4] = {};
  if (ZELB_SYSTEM_GetLanguage(language) != 0) return nullptr;
  copyStringTruncated(resultBuffer, language, sizeof resultBuffer);
  return resultBuffer;
}

const char* timeZoneName() {
  // tzset fills tzname, which localtime_r need not do. The second name is taken only when daylight
  // saving is known to be on: a negative tm_isdst (unknown) or a failed conversion gives the
  // standard name.
  tzset();
  const time_t now = std::time(nullptr);
  struct tm local {};
  const bool daylight = localtime_r(&now, &local) != nullptr && local.tm_isdst > 0;
  copyStringTruncated(resultBuffer, tzname[daylight ? 1 : 0], sizeof resultBuffer);
  return resultBuffer;
}

}  // namespace

int initPlatformLocale() {
  DeviceState* device = getDeviceState();
  device->architectureOverride = kDeviceArchitecture;
  device->floatingPointOverride = kDeviceFloatingPointUnit;
  std::signal(SIGTRAP, SIG_IGN);
  const char* locale = std::setlocale(LC_ALL, "");
  copyStringTruncated(localeName, locale != nullptr ? locale : "en_US", sizeof localeName);
  return 0;
}

int32_t osVersionFromRelease(const char* release) {
  int major = 0;
  int minor = 0;
  if (scanString(release, "%d.%d", &major, &minor) != 2) return -1;
  // Release "4.9.118" gives (4 << 16) | 9 = 262153. The mask keeps a large minor number out of the
  // major half.
  return static_cast<int32_t>((static_cast<uint32_t>(major) << 16) | (static_cast<uint32_t>(minor) & 0xFFFF));
}

// A -1 does not always come with an error: indexes 13 and 28 also return it when the release or
// the processor range cannot be read, and set none here.
int32_t platformGetDeviceInt(int32_t index) {
  switch (index) {
    case 0: return 5;
    case 1: return 5002;
    case 2: return kDeviceIdentifierNumber;
    case 4: {
      const char* language = languageText();
      return languageFromLocale(language != nullptr ? language : "");
    }
    case 10: return 100;
    case 11: return hostServices().firstMappedKey(kKeyAbsBsk) == kKeyRed ? 1 : 0;
    case 12: return 1;
    case 13: {
      struct utsname names {};
      if (sources.readSystemNames(&names) != 0) return -1;
      return osVersionFromRelease(names.release);
    }
    case 25: return deviceError(7, -1);
    case 28: return cpuCount();
    case 29:
    case 30: return memoryFigure(index);
    case 33: return static_cast<int32_t>(getpid());
    case 34: return 0;
    default: return deviceError(1, -1);
  }
}

const char* platformGetDeviceString(int32_t index) {
  switch (index) {
    case 0: return "KWTV_OB40";
    case 1: return "LINUX_EMBED";
    case 2: return "KW TV Ombrast 4.0 MTK";
    case 3:
    case 25:
    case 26: return deviceErrorText(7);
    case 4: {
      const char* language = languageText();
      return language != nullptr ? language : "";
    }
    case 13:
    case 14: {
      struct utsname names {};
      if (sources.readSystemNames(&names) != 0) return "";
      if (index == 14) {
        copyStringTruncated(resultBuffer, names.machine, sizeof resultBuffer);
      } else {
        formatIntoBufferBounded(resultBuffer, sizeof resultBuffer, "%s %s", names.sysname, names.release);
      }
      return resultBuffer;
    }
    case 20: return localeName;
    case 21:
      if (sources.readHostName(resultBuffer, sizeof resultBuffer) != 0) return "";
      // gethostname may cut a long name without terminating it, so the last byte is forced to
      // zero.
      resultBuffer[sizeof resultBuffer - 1] = '\0';
      return resultBuffer;
    case 31: return timeZoneName();
    default: return deviceErrorText(1);
  }
}

void platformPump(uint64_t nowMs) {
  pollSockets();
  hostServices().soundPump(nowMs);
  hostServices().videoPump();
  hostServices().audioPoll();
}

void platformExit(int status) { std::exit(status); }

// The table is copied but its path strings are not, so they must outlive its use.
void setPlatformInfoSources(const PlatformInfoSources& replacement) {
  sources = replacement;
  cachedCpuCount = -1;
}

const PlatformInfoSources& systemPlatformInfoSources() { return kSystemSources; }

}  // namespace k7r
