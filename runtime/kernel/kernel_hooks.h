// Services that the kernel primitives need from layers above them (the
// configuration reader, the clock, the platform layer, the extension
// registry, the fibre and thread cores). The kernel is the lowest layer, so
// those layers install their functions here during start-up, on the
// application thread, before game code runs; a hook left null falls back to
// the behaviour noted beside it.
#pragma once

#include <cstdint>

struct ErrorSlot;

struct KernelHooks {
  // Boolean and integer keys of section [k7r]; null: the kernel's own
  // configuration store (every key has its default while it does not run).
  bool (*readConfigBool)(const char* key, bool defaultValue);
  int32_t (*readConfigInt)(const char* key, int32_t defaultValue);
  // Milliseconds since the runtime's time base; null: a monotonic clock.
  uint64_t (*getElapsedMs)();
  // Platform hooks of the device part; null: nothing to do (0 = success).
  int (*initPlatformLocale)();
  void (*platformTerminateDevice)();
  void (*platformStopEventWatch)();
  void (*platformApplySysOverrides)(uint8_t handleCpuExceptions);
  // The error slot of the registered extension with this name hash, null
  // when none; null hook: no extensions, their errors are dropped.
  ErrorSlot* (*findExtensionErrorSlot)(uint32_t nameHash);
  // True while the calling thread runs a direct callback frame (stack-switch
  // mode 2), where host calls take no lock; null: never.
  bool (*isInDirectCallbackFrame)();
  // Called by apiEnter with the API lock held: ends the calling game thread
  // when another thread asked it to stop (does not return then); null: none.
  void (*carryOutPendingStop)();
  // The runtime's one report function for messages; null: standard output.
  void (*reportRuntimeError)(const char* message);
  // File-layer reads of an open handle, for the configuration reader; null:
  // every handle is at its end.
  int (*isFileAtEnd)(intptr_t handle);
  int (*readFileChar)(intptr_t handle);
  // File-layer write of size bytes to an open handle, for printToFile;
  // returns the bytes written. Null: nothing is written (0).
  int32_t (*writeFileData)(intptr_t handle, const void* data, uint32_t size);
  // Device integer and string properties; null: -1 and "".
  int32_t (*getDeviceProperty)(int32_t index);
  const char* (*getDeviceStringProperty)(int32_t index);
  // The display size in pixels; null: the TV's fixed 1280 x 720.
  void (*getDisplaySize)(int32_t* width, int32_t* height);
  // Offers a report to the calling thread's Debug callbacks (event 1):
  // returns -1 when none ran, else the last one's result; null: none ran.
  int (*dispatchDebugEvent)(const char* text);
  // Ends the process (fatal reports, crashes); null: exit.
  void (*platformExit)(int status);
  // The platform's debug log; null: standard error.
  void (*platformPrintDebug)(const char* text);
  // Creates the crash log of this name (relative to the data folder) with
  // this text; 0 on success. Null: created in the working folder.
  int (*writeCrashLog)(const char* name, const char* text);
  // Ends the game's run after a crash on a game thread (does not return);
  // null: the process ends with the crash kind as status.
  void (*leaveGameAfterCrash)();
};

// The process-wide hook table; filled in by the layers above.
KernelHooks& kernelHooks();

// Convenience wrappers that apply the fallbacks.
bool readKernelConfigBool(const char* key, bool defaultValue);
int32_t readKernelConfigInt(const char* key, int32_t defaultValue);
uint64_t kernelElapsedMs();
void reportKernelError(const char* message);
int32_t kernelDeviceProperty(int32_t index);
const char* kernelDeviceString(int32_t index);
void kernelDisplaySize(int32_t* width, int32_t* height);

// Name hash of the runtime (djb2 over signed bytes, modulo 2^32) with the
// letters A-Z folded to lower case, as extension names are hashed.
uint32_t hashNameNoCase(const char* name);
