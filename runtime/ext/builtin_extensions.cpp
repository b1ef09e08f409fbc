/*
 * Supplies the functions of the built-in extensions and registers them as slot tables in two
 * batches. A stereo call that needs the platform enters a slot function, which sends one word
 * through extCallPlatformFunction to a gated function; that one calls the platform and brings back
 * 0 or 1. The error code behind a 1 is kept under a hash of the extension's name, and the table's
 * take-error slot reads it from there. The test functions send known values along the same call
 * and callback routes and compare what returns.
 */
#include "runtime/ext/builtin_extensions.h"

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "runtime/display/dynamic_libraries.h"
#include "runtime/ext/gamepads.h"
#include "runtime/ext/motion_remote.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/thread_core.h"
#include "runtime/kernel/timers.h"
#include "runtime/media/sound_record.h"
#include "runtime/storage/file_system.h"
#include "zelb.h"

namespace k7r {

namespace {

// Function tables hold untyped pointers, so the signature is lost here: each slot's caller must
// use exactly the parameters of the function stored at that index.
template <typename Function>
void* slot(Function* function) {
  return reinterpret_cast<void*>(function);
}

// The hash is worked out at the first call and kept. The name must stay spelled as in the
// registerExtension call below, because errors are set and taken under this hash. The same holds
// for the two functions that follow.
uint32_t vfsHash() {
  static const uint32_t hash = hashNameNoCase("k7rVFS");
  return hash;
}
uint32_t stereoHash() {
  static const uint32_t hash = hashNameNoCase("k7r3DDisplays");
  return hash;
}
uint32_t testHash() {
  static const uint32_t hash = hashNameNoCase("k7rTest");
  return hash;
}

int32_t takeVfsError() { return extTakeError(vfsHash()); }
int32_t takeStereoError() { return extTakeError(stereoHash()); }
int32_t takeTestError() { return extTakeError(testHash()); }
int initNothing() { return 0; }
void terminateNothing() {}

// Stereo ------------------------------------------------------------------

int stereoResult(int platformResult) {
  if (platformResult == 0) return 0;
  // The caller sees 1 for every failure; only the recorded code tells a bad argument from an
  // unavailable display or anything else.
  const int32_t code = platformResult == ZELB_ERR_INVALID_ARG ? 1 : platformResult == ZELB_ERR_NOT_AVAILABLE ? 5 : 6;
  extSetError(stereoHash(), code, 1);
  return 1;
}

// The gated forms: one argument word each, run where platform calls run.
uint64_t gatedAllMode(uintptr_t mode, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                      uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Going through uint32_t keeps a negative int from being sign-extended over the 64-bit result;
  // the slot function cuts it back to int.
  return static_cast<uint32_t>(setStereoAllMode(static_cast<int32_t>(mode)));
}
uint64_t gatedMode(uintptr_t mode, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                   uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return static_cast<uint32_t>(setStereoMode(static_cast<int32_t>(mode)));
}
uint64_t gatedUnavailable(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                          uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Makes no platform call: whatever the argument, the error is recorded as 5 and the result is 1.
  extSetError(stereoHash(), 5, 1);
  return 1;
}
uint64_t gatedVideoMode(uintptr_t type, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                        uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return static_cast<uint32_t>(setStereoVideoMode(static_cast<int32_t>(type)));
}
uint64_t gatedGetVideoMode(uintptr_t out, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                           uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // The out pointer travels as the argument word and must stay valid until the gated call has
  // returned.
  return static_cast<uint32_t>(getStereoVideoMode(reinterpret_cast<int32_t*>(out)));
}

int stereoSlotAllMode(int32_t mode) {
  // A negative mode survives the trip: -1 widens to a word with all bits set, and gatedAllMode
  // narrows it to int32_t -1 again.
  return static_cast<int>(extCallPlatformFunction(slot(gatedAllMode), 1, static_cast<uintptr_t>(mode)));
}
int stereoSlotMode(int32_t mode) {
  return static_cast<int>(extCallPlatformFunction(slot(gatedMode), 1, static_cast<uintptr_t>(mode)));
}
int stereoSlotUnavailable(int32_t word) {
  return static_cast<int>(extCallPlatformFunction(slot(gatedUnavailable), 1, static_cast<uintptr_t>(word)));
}
int stereoSlotZero() { return 0; }
int stereoSlotOne() { return 1; }
int stereoSlotVideoMode(int32_t type) {
  return static_cast<int>(extCallPlatformFunction(slot(gatedVideoMode), 1, static_cast<uintptr_t>(type)));
}
int stereoSlotGetVideoMode(int32_t* out) {
  return static_cast<int>(extCallPlatformFunction(slot(gatedGetVideoMode), 1, reinterpret_cast<uintptr_t>(out)));
}

// Test extension -----------------------------------------------------------

int testProtectPages(void* address, uint32_t length, int protection) {
  // A null address or an empty range is refused with 1 before protectPages is reached.
  if (address == nullptr || length == 0) return 1;
  return protectPages(address, length, protection);
}
int testRegister(int32_t id, void* function, void* userData) {
  return extAddCallback(testHash(), 1, id, function, userData, false);
}
int testUnregister(int32_t id, void* function) { return extRemoveCallback(testHash(), 1, id, function, 0); }
int testReturnZero() { return 0; }
int testReturnOne() { return 1; }
uintptr_t testReturnFirst(uintptr_t first) { return first; }

uint64_t platformReturnsZero(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                             uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return 0;
}
uint64_t platformReturnsOne(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                            uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return 1;
}
int testGatedZero() { return static_cast<int>(extCallPlatformFunction(slot(platformReturnsZero), 0)); }
int testGatedOne() { return static_cast<int>(extCallPlatformFunction(slot(platformReturnsOne), 1, uintptr_t{1})); }

// The direct-callback round trip.
constexpr uint32_t kRoundTripSubsystem = 200;
constexpr int32_t kRoundTripIds = 108;
constexpr int32_t kRoundTripId = 100;
// Serves as both the callback's user data and the event's data. The test passes only if this exact
// value comes back, so it must differ from 0 and from the all-ones failure result.
constexpr uintptr_t kRoundTripData = 0x1234567;
// Atomic because the callback sets it in a call made through the platform route while the game
// thread polls it.
std::atomic<int> roundTripDone{0};

uint64_t roundTripCallback(uintptr_t, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  roundTripDone.store(1);
  // Returns the user data only when no game thread is current, which proves the callback ran on
  // the platform's side; on a game thread the 0 makes the test fail.
  return currentGameThread() == nullptr ? userData : 0;
}

uint64_t roundTripOnPlatform(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                             uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Registration comes before the dispatch below, which needs the callback in place to obtain a
  // result from it.
  extAddDirectCallback(kRoundTripSubsystem, kRoundTripIds, kRoundTripId, slot(roundTripCallback),
                       reinterpret_cast<void*>(kRoundTripData), false);
  CallbackEvent event;
  initCallbackEvent(&event, kRoundTripSubsystem, kRoundTripId);
  event.data = reinterpret_cast<void*>(kRoundTripData);
  uintptr_t result = 0;
  // A failed dispatch gives all ones, which cannot equal kRoundTripData.
  if (dispatchCallbackEvent(&event, &result) != 0) return static_cast<uint64_t>(-1);
  return result;
}

// Takes the callback out with the same subsystem, ids and function it was added with, again by way
// of the platform route.
uint64_t roundTripRemove(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                         uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return static_cast<uint32_t>(
      removeCallback(kRoundTripSubsystem, kRoundTripIds, kRoundTripId, slot(roundTripCallback), 0));
}

}  // namespace

const char* noExtensionErrorText() { return nullptr; }

int setStereoAllMode(int32_t mode) { return stereoResult(ZELB_S3D_SetAllMode(mode, 0)); }

int setStereoMode(int32_t mode) {
  // Mode 0 switches stereo off through the platform. Modes 2 and 3 are accepted without any
  // platform call, and the rest, 1 included, fail with error 6.
  if (mode == 0) return stereoResult(ZELB_S3D_SetAllMode(0, 0));
  if (mode == 2 || mode == 3) return 0;
  extSetError(stereoHash(), 6, 1);
  return 1;
}

// Types 1 and 2 both turn the video mode on and differ in the second argument, 1 or 0;
// getStereoVideoMode maps the pair back to the same numbers.
int setStereoVideoMode(int32_t type) {
  switch (type) {
    case 0: return stereoResult(ZELB_S3D_SetVideoModeOnly(0, 0));
    case 1: return stereoResult(ZELB_S3D_SetVideoModeOnly(1, 1));
    case 2: return stereoResult(ZELB_S3D_SetVideoModeOnly(1, 0));
    default: extSetError(stereoHash(), 1, 1); return 1;
  }
}

int getStereoVideoMode(int32_t* mode) {
  int32_t on = 0;
  int32_t format = 0;
  const int result = ZELB_S3D_GetVideoMode(&on, &format);
  if (result != 0) {
    // Called only to record the error code; the result is always 1 on this path.
    stereoResult(result);
    if (mode != nullptr) *mode = 3;
    return 1;
  }
  // 3 means the mode is not known. It stays when stereo is on with a format other than 0 or 1, and
  // then the function returns 1. For example, on = 1 and format = 1 give mode 1 and result 0.
  int32_t value = 3;
  if (on == 0) {
    value = 0;
  } else if (format == 0) {
    value = 2;
  } else if (format == 1) {
    value = 1;
  }
  if (mode != nullptr) *mode = value;
  return value == 3 ? 1 : 0;
}

void* getDebugHeap() {
  // The slot outlives the call, so later calls return the same block without allocating.
  void** heap = extensionDebugHeapSlot();
  if (*heap != nullptr) return *heap;
  const int32_t size = getDebugHeapSize();
  *heap = size > 0 ? k7rMallocOSGuarded(static_cast<uint32_t>(size), "debugheap", true) : nullptr;
  // A configured size of zero or less also ends here, with no allocation tried. The slot stays
  // null, so the next call tries again and reports again.
  if (*heap == nullptr) {
    showRuntimeError("Out of memory allocating %d bytes for debug heap. Debug heap is not available.", size);
  }
  return *heap;
}

// Reads the setting at each call, so it gives the configured size even when the heap could not be
// allocated.
int32_t getDebugHeapSize() { return getOwnConfigInt("MemSizeDebugDevice", 0x100000); }

int osExec(const char* path, int32_t endGame) {
  if (path == nullptr || path[0] == '\0') return 1;
  char command[256];
  // At most 254 characters of the command, as the TV's launcher takes.
  std::snprintf(command, 255, "xdg-open %s", path);
  const int status = std::system(command);
  // std::system returns a wait status, not an exit code, so it has to be unpacked: a command that
  // exits with 3 gives WEXITSTATUS 3 and result 1. A command ended by a signal counts as failed
  // too.
  const int result = status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ? 1 : 0;
  // Leaves the game even when the command failed.
  if (endGame != 0) exitWithCode(0);
  return result;
}

// Calls the platform directly on the calling thread, unlike the stereo slots, and records no error
// code.
int pushRegisterApp(const char* applicationId) { return ZELB_PUSH_RegisterApp(applicationId) == 0 ? 0 : 1; }

int pushGetToken(char* token, uint32_t size) { return ZELB_PUSH_GetToken(token, size) == 0 ? 0 : 1; }

int32_t testGameCall(void* function, uintptr_t w0, uintptr_t w1, uintptr_t w2, uintptr_t w3, uintptr_t w4, uintptr_t w5,
                     uintptr_t w6) {
  if (function == nullptr) return -2;
  const uintptr_t words[] = {w0, w1, w2, w3, w4, w5, w6};
  for (uintptr_t i = 1; i < 7; ++i) {
    // Each word must be w0 plus its position, compared in the low 32 bits: w0 = 5 needs 6 to 11
    // after it, and w0 = 0xFFFFFFFF needs w1 = 0. A lost or swapped argument gives -3.
    if (static_cast<uint32_t>(words[i]) != static_cast<uint32_t>(w0 + i)) return -3;
  }
  // Only the first four words go on to the game function, whose result is cut to 32 bits.
  return static_cast<int32_t>(callGameFunction(reinterpret_cast<GameFunction>(function), w0, w1, w2, w3, 0));
}

int testPostEvent() {
  CallbackEvent event;
  initCallbackEvent(&event, testHash(), 0);
  // Only queues the event, so the result tells whether queueing worked, not what a callback
  // returned.
  return queueCallbackEvent(&event);
}

// Flag 0 makes the call and returns the function's result. Any other flag posts it, and the 0
// returned then says nothing about the outcome.
uint64_t testPlatformCall(void* function, int32_t flag, uintptr_t a, uintptr_t b) {
  auto platformFunction = reinterpret_cast<PlatformFunction>(function);
  if (flag == 0) return callPlatformFunctionV(platformFunction, 2, a, b);
  postPlatformFunctionV(platformFunction, 2, a, b);
  return 0;
}

int testDirectCallbackRoundTrip() {
  // Cleared first, or the flag left by an earlier run would end the wait at once.
  roundTripDone.store(0);
  const auto result = static_cast<uintptr_t>(extCallPlatformFunction(slot(roundTripOnPlatform), 0));
  // Waits up to about a second in steps of 10 for the callback, or until a quit is requested.
  // Running out of time does not itself fail the test; the returned value decides.
  const uint64_t start = getTimerMs();
  while (roundTripDone.load() == 0 && isQuitRequested() == 0 && getTimerMs() - start < 1000) yieldToRuntime(10);
  // Runs on failure as well, so no registration is left behind for the next run.
  extCallPlatformFunction(slot(roundTripRemove), 0);
  // Here 1 means success, the reverse of most functions in this file.
  return result == kRoundTripData ? 1 : 0;
}

void registerExtensionsBeforeThreads() {
  // The position in an array is the slot number callers use, so entries must not be moved. Slots 4
  // to 7 repeat 0 to 3.
  void* const library[] = {slot(openLibrary), slot(closeLibrary), slot(getLibraryError), slot(getLibrarySymbol),
                           slot(openLibrary), slot(closeLibrary), slot(getLibraryError), slot(getLibrarySymbol)};
  // Both names share one table. The second name's spelling is what gets registered, so changing it
  // would change the extension's name.
  for (const char* name : {"k7rLibrary", "k7rExtLoadLibaray"}) {
    registerExtension(name, library, sizeof library, nullptr, nullptr, nullptr, 0);
  }
  void* const vfs[] = {slot(noExtensionErrorText), slot(takeVfsError), slot(addExtraDrive), slot(removeExtraDrive)};
  registerExtension("k7rVFS", vfs, sizeof vfs, nullptr, initNothing, terminateNothing, 0);
  registerSoundRecordExtension();
  // Platform work is reached through the stereoSlot wrappers; putting setStereoMode and its like
  // here directly would skip the gate.
  void* const stereo[] = {slot(noExtensionErrorText), slot(takeStereoError),       slot(stereoSlotAllMode),
                          slot(stereoSlotMode),       slot(stereoSlotUnavailable), slot(stereoSlotZero),
                          slot(stereoSlotOne),        slot(stereoSlotVideoMode),   slot(stereoSlotGetVideoMode)};
  registerExtension("k7r3DDisplays", stereo, sizeof stereo, nullptr, initNothing, terminateNothing, 0);
  void* const debugHeap[] = {slot(getDebugHeap), slot(getDebugHeapSize)};
  for (const char* name : {"k7rDebugHeap", "k7rExtDebugHeap"}) {
    registerExtension(name, debugHeap, sizeof debugHeap, nullptr, nullptr, nullptr, 0);
  }
  void* const exec[] = {slot(osExec)};
  for (const char* name : {"k7rOSExec", "k7rExtOSExec"}) {
    registerExtension(name, exec, sizeof exec, nullptr, nullptr, nullptr, 0);
  }
  registerMotionRemoteExtension();
  void* const push[] = {slot(pushRegisterApp), slot(pushGetToken)};
  registerExtension("k7rKWPushNotifications", push, sizeof push, nullptr, nullptr, nullptr, 0);
  registerGamepadExtension();
}

void registerExtensionsAfterSockets() {
  void* const test[] = {slot(testRegister),          slot(testUnregister),
                        slot(noExtensionErrorText),  slot(takeTestError),
                        slot(setConfigValue),        slot(queueCallbackEvent),
                        slot(dispatchCallbackEvent), slot(testProtectPages),
                        slot(readIcfStream),         slot(deliverQueuedEvents),
                        slot(addCallback),           slot(removeCallback),
                        slot(addInstanceCallback),   slot(testGameCall),
                        slot(testPostEvent),         slot(testReturnZero),
                        slot(testReturnZero),        slot(testReturnZero),
                        slot(testPlatformCall),      slot(testReturnZero),
                        slot(testReturnFirst),       slot(testDirectCallbackRoundTrip),
                        slot(testGatedZero),         slot(testGatedOne),
                        slot(testReturnFirst),       slot(testReturnFirst),
                        slot(testReturnZero),        slot(testReturnZero),
                        slot(testReturnOne),         slot(testReturnOne),
                        slot(testReturnOne),         slot(testReturnOne)};
  // The flags below are set by index in an array of the same length, so adding or dropping a slot
  // must stop the build.
  static_assert(sizeof test / sizeof test[0] == 32);
  uint32_t flags[32] = {};
  // Slot 18 is testPlatformCall. Slots 24 and 25 hold the same function, but only 25 carries the
  // flag, so the pair covers both ways of calling.
  flags[18] = kExtensionSlotNoLock;
  flags[25] = kExtensionSlotNoLock;
  registerExtension("k7rTest", test, sizeof test, flags, initNothing, terminateNothing, 0);
}

}  // namespace k7r
