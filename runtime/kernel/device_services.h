// Device services: the yield that is every game's heartbeat (platform pump,
// timers, queued callbacks, sleeping), the quit request and its deadline,
// device callbacks, the exit code and image chaining, device properties,
// the volume keys and the locale-to-language mapping.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/kernel/service_table.h"

namespace k7r {

// Device event ids (subsystem Device, 32 ids).
enum DeviceEventId : int32_t {
  kDeviceEventQuit = 2,
  kDeviceEventVolumeUp = 17,
  kDeviceEventVolumeDown = 18,
  kDeviceEventWatchFirst = 24,
  kDeviceEventWatchSecond = 25,
};
constexpr int32_t kDeviceEventCount = 32;

// 4.36.0 and 7.1.0, major in bits 16-23, minor in bits 8-15.
constexpr int32_t kRuntimeVersionProperty = 0x042400;
constexpr int32_t kPlatformVersionProperty = 0x070100;

// A yield of this many ms waits until interrupted.
constexpr int32_t kYieldForever = 0x7FFFFFFF;

uint64_t yieldToRuntime(int32_t ms);
void yieldUntilWoken(int32_t ms);
void interruptYield();
// Ends a yieldUntilWoken wait of the calling thread and wakes the given
// thread (null: every thread in such a wait).
void wakeFromCallback(GameThread* thread);
// The wake of a host without a thread core (the wakeThreads default): wakes
// the given thread (null: the calling one) and every thread waiting in
// yieldUntilWoken.
void wakeWokenWaiters(GameThread* thread);
// Sleeps at most 5 ms, less what passed since startMs, on the calling
// thread's wake event, with the API lock released.
void waitInYield(int32_t ms, uint64_t startMs);

void postQuitRequest();
int isQuitRequested();
int takeSuspendedFlag();
// The run loop arms the quit deadline (elapsed ms; 0 disarms); the first
// full yield at or after it posts the quit request.
void armQuitDeadline(uint64_t deadlineMs);
// Arms it from SysQuitAfterTime or AutoStop (the later of the two), counted
// from now; nothing when neither is set.
void armQuitDeadlineFromConfig();

int32_t apiStub322(int32_t value);
int apiStub333();
int apiStub334();
int runImageNext(const char* name, const char* appendText, const char* prependText);
void exitWithCode(int32_t code);
int32_t getDeviceProperty(int32_t number);
const char* getDeviceStringProperty(int32_t number);
int setDeviceProperty(int32_t number, int32_t value);
int addDeviceCallback(int32_t id, void* function, void* userData);
int removeDeviceCallback(int32_t id, void* function);

// Formats with the runtime's formatter into a buffer of kPrintToFileBytes
// (longer text is cut) and writes the text to an open file of the file
// layer. Returns the bytes written.
constexpr uint32_t kPrintToFileBytes = 127;
int32_t printToFile(intptr_t file, const char* format, ...);
int32_t printToFileV(intptr_t file, const char* format, va_list args);

// Volume key from the keyboard subsystem: non-zero value up, zero down.
void onVolumeKey(int32_t value);
int32_t getDisplayRotation();
bool isImageVersionAtLeast(int32_t major, int32_t minor);
int32_t languageFromLocale(const char* locale);

}  // namespace k7r
