// The TV platform's answers to the runtime's device questions: the device
// part of the start (locale, signals, the processor the images are built
// for), the integer and string properties the portable device layer does
// not answer itself, the pump every yield runs, and the end of the process.
#pragma once

#include <sys/utsname.h>

#include <cstddef>
#include <cstdint>

namespace k7r {

// Device identity of this TV.
constexpr int32_t kDeviceIdentifierNumber = 40;
constexpr int32_t kDeviceArchitecture = 12;  // "ARM7"
constexpr int32_t kDeviceFloatingPointUnit = 3;

// The device start's platform part: ARM7 with floating-point unit 3 as the
// device's processor (the SysOverrideArch and SysOverrideVfp settings may
// replace them later), the trap signal ignored, the user's locale taken.
// Always 0.
int initPlatformLocale();

// Device integer and string properties (errors on the Device index: 1 for
// an unknown index, 7 for one this TV cannot answer). Texts built on
// request stay valid until the next such request from any thread.
int32_t platformGetDeviceInt(int32_t index);
const char* platformGetDeviceString(int32_t index);

// The OS version of a uname release ("%d.%d": major in the upper 16 bits),
// -1 when it does not read so.
int32_t osVersionFromRelease(const char* release);

// Each yield's pump, in this order: sockets, the sound mixer (with the
// time), video, compressed audio; the vibration and key pumps have no work
// on this TV.
void platformPump(uint64_t nowMs);

// Ends the process with the status.
[[noreturn]] void platformExit(int status);

// Where the properties come from; the system's own files and calls unless
// a test gives others. Setting them forgets the cached CPU count.
struct PlatformInfoSources {
  const char* cpuPresentPath;
  const char* memInfoPath;
  int (*readSystemNames)(struct utsname* names);
  int (*readHostName)(char* name, size_t size);
};
void setPlatformInfoSources(const PlatformInfoSources& sources);
const PlatformInfoSources& systemPlatformInfoSources();

}  // namespace k7r
