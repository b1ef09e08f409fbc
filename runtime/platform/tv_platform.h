// Start and end of the TV platform around the runtime host's whole run, and
// the device facts (integer and string properties) the platform answers.
#pragma once

#include <cstdint>

namespace k7r {

// System start with the platform callbacks, resolution WinWidth x WinHeight
// (read before any configuration exists, so 1280 x 720) and the media
// service. 1 on success, 0 when the system start or the resolution fails; a
// failed media start only leaves the media service off.
int initPlatform(int argc, char** argv);
void finalizePlatform();

// Device properties the portable device layer does not answer itself:
// 0 -> 5, 1 -> 5002, 2 -> 40, 13 the OS version from uname ("%d.%d", major
// in the upper 16 bits), 29 and 30 MemTotal and MemFree of /proc/meminfo in
// KB; -1 for the others.
int32_t platformGetDeviceInt(int32_t index);
// 0 "KWTV_OB40", 1 "LINUX_EMBED", 2 "KW TV Ombrast 4.0 MTK", 13 uname's
// system name and release; "" for the others.
const char* platformGetDeviceString(int32_t index);
// The OS version of a uname release text, -1 when it does not read as
// "%d.%d".
int32_t osVersionFromRelease(const char* release);
// A /proc/meminfo figure (KB) from its text; 0 when absent.
int32_t memInfoFigure(const char* text, const char* key);
// The platform's debug log.
void platformPrintDebug(const char* text);

}  // namespace k7r
