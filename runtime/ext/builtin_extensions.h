// The built-in extensions of the runtime host that are not tables over
// another layer's operations: library loading, extra drives, stereo 3D
// display modes, the debug heap, opening documents with the system, push
// notifications and the test extension. The motion remote is in
// motion_remote.h, the gamepads in gamepads.h.
#pragma once

#include <cstdint>

namespace k7r {

// Registers the extensions in the registry's fixed order, those before the
// thread extension (library, drives, sound recording, stereo, debug heap, document opening,
// motion remote, push notifications, gamepads) and those after the socket
// options (the test extension).
void registerExtensionsBeforeThreads();
void registerExtensionsAfterSockets();

// The error-text slot of every built-in extension: no text.
const char* noExtensionErrorText();

// Stereo 3D: platform results 0 give 0; -3 error 1, -6 error 5, others
// error 6, each with result 1. Run on the platform's side of the gate.
int setStereoAllMode(int32_t mode);
int setStereoMode(int32_t mode);
int setStereoVideoMode(int32_t type);
int getStereoVideoMode(int32_t* mode);

// The debug heap: one guarded block of MemSizeDebugDevice bytes (default
// 0x100000), made at the first call and kept until the Ext subsystem ends.
void* getDebugHeap();
int32_t getDebugHeapSize();

// Runs "xdg-open <path>" with the shell: 0 when it exited with status 0,
// else 1 (also for a null or empty path); a non-zero endGame then leaves
// the running game.
int osExec(const char* path, int32_t endGame);

// Push notifications: 0 when the platform accepted the call, else 1.
int pushRegisterApp(const char* applicationId);
int pushGetToken(char* token, uint32_t size);

// The test extension's checks of the call paths.
int32_t testGameCall(void* function, uintptr_t w0, uintptr_t w1, uintptr_t w2, uintptr_t w3, uintptr_t w4, uintptr_t w5,
                     uintptr_t w6);
int testPostEvent();
uint64_t testPlatformCall(void* function, int32_t flag, uintptr_t a, uintptr_t b);
int testDirectCallbackRoundTrip();

}  // namespace k7r
