// The host-services table: every function the kernel and the storage layer
// reach through a pointer, because what serves it sits above them (the file
// layer, the platform layer, the loader) or beside them (the thread core and
// the fibre core, which a kernel test may leave out). The host fills all of
// it and installs it once at start-up, on the main thread, before any other
// thread exists; a table with an empty entry is refused, so nothing falls
// back silently.
//
// Every entry has a named default: what the kernel does on its own, with one
// game thread that shares the host's stack and no platform. The defaults
// are the active table until the host installs its own, and a test of the
// kernel installs the defaults plus what it needs.
//
// Adding an entry, in four places:
//   1. the member below, with a comment that says what it serves and names
//      its default;
//   2. its name in K7R_HOST_SERVICES, in member order;
//   3. its default in kDefaultServices (service_table.cpp);
//   4. its value in the host's table (quendaryServices,
//      runtime/host/host_services.cpp).
// The compiler checks 1 to 3 against each other (a member missing from the
// list, or a list name that is not a member, fails the build; so does a
// default table with a gap). A host table without the entry is a start-up
// error naming it, which the host-services test shows.
#pragma once

#include <cstdint>

namespace k7r {

struct ErrorSlot;
struct ThreadState;

// The display the platform offers the surface at its start: its size, row
// pitch and pixel type, and whether presents may skip the GL presentation
// set-up (kept only when GL does not start).
struct PlatformDisplay {
  int32_t width;
  int32_t height;
  int32_t pitch;
  uint32_t pixelType;
  bool presentationReady;
};

// A game thread's record as the thread core keeps it. Opaque here: the
// callback registry only compares these and hands them back to the core.
struct GameThread;

// Signature in which the runtime calls game functions: up to six argument
// words, two result words.
using GameFunction = uint64_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

struct HostServices {
  // Configuration, clock and reports.

  // Boolean and integer keys of section [k7r]. Default: the kernel's
  // configuration store (readConfigStoreBool, readConfigStoreInt), where
  // every key has its default while Config does not run.
  bool (*readConfigBool)(const char* key, bool defaultValue);
  int32_t (*readConfigInt)(const char* key, int32_t defaultValue);
  // Milliseconds since the runtime's time base. Default: the timers' clock
  // (getElapsedMs), which counts from the process's first Timer start.
  uint64_t (*getElapsedMs)();
  // The runtime's one report function for messages. Default: a line on
  // standard output (printLineToStandardOutput).
  void (*reportRuntimeError)(const char* message);
  // Offers a report to the calling thread's Debug callbacks: -1 when none
  // ran, else the last one's result. Default: none ran (noDebugCallbackRan).
  int (*dispatchDebugEvent)(const char* text);
  // The platform's debug log. Default: standard error (printToStandardError).
  void (*platformPrintDebug)(const char* text);
  // Creates the crash log of this name (relative to the data folder) with
  // this text; 0 on success. Default: created in the working folder
  // (writeCrashLogInWorkingFolder).
  int (*writeCrashLog)(const char* name, const char* text);
  // Ends the game's run after a crash on a game thread; does not return
  // when there is a run to end. Default: nothing to end (nothingToDo), and
  // the process ends with the crash kind as status.
  void (*leaveGameAfterCrash)();
  // The platform's part of ending the process, before exit runs. Default:
  // none (noPlatformExit).
  void (*platformExit)(int status);

  // Files: the file layer's reads and writes of an open handle, for the
  // configuration reader and printToFile.

  // Default: every handle is at its end (everyFileAtEnd, noFileChar), and
  // nothing is written (writeNothing, 0 bytes).
  int (*isFileAtEnd)(intptr_t handle);
  int (*readFileChar)(intptr_t handle);
  int32_t (*writeFileData)(intptr_t handle, const void* data, uint32_t size);
  // Whether the data folder holds "ignore_version_mismatch" (the image
  // reader's version warning). Default: it does not (alwaysFalse).
  bool (*versionMismatchFileExists)();
  // Calls a game-supplied read function of a compressed stream with its two
  // word arguments, on the game's terms. Default: a direct call
  // (callGameFunctionDirectly).
  int32_t (*callGameFunction)(void* function, uintptr_t first, uintptr_t second);

  // Device: the platform's facts and its parts of the Device subsystem.

  // Device integer and string properties as the configuration reader, the
  // crash log and the loader see them; a string is never null. Default: -1
  // and "" (noDeviceProperty, noDeviceString).
  int32_t (*getDeviceProperty)(int32_t index);
  const char* (*getDeviceStringProperty)(int32_t index);
  // The platform's integer and string answers to the game's device
  // property queries. Default: -1 and "" (noDeviceProperty,
  // noDeviceString).
  int32_t (*platformProperty)(int32_t number);
  const char* (*platformStringProperty)(int32_t number);
  // The display size in pixels. Default: the TV's fixed 1280 x 720
  // (fixedTvDisplaySize).
  void (*getDisplaySize)(int32_t* width, int32_t* height);
  // Rotation between surface and display, 0..3. Default: 0
  // (noDisplayRotation).
  int32_t (*displayRotation)();
  // The keyboard subsystem's value for device property 17 or 18; false
  // when it has none. Default: none (noKeyboardProperty).
  bool (*keyboardProperty)(int32_t number, int32_t* value);
  // Platform start of the Device part (0 = success), its end, and the end
  // and start of the platform's event watch. Default: nothing to do
  // (nothingToStart, nothingToDo).
  int (*initPlatformLocale)();
  void (*platformTerminateDevice)();
  void (*platformStopEventWatch)();
  void (*platformStartEventWatch)();
  // Hands the SysHandleCpuExceptions setting to the platform. Default:
  // ignored (ignoreSysOverrides).
  void (*platformApplySysOverrides)(uint8_t handleCpuExceptions);
  // A yield's platform pump (sockets, sound, video, keys) with the time of
  // the yield, its input poll with the longest wait, and the wake of a
  // waiting yield. Default: nothing to do (nothingToPump, noInputToPoll,
  // nothingToDo).
  void (*platformPump)(uint64_t nowMs);
  void (*platformPollInput)(int32_t maxWaitMs);
  void (*platformOnWake)();
  // Master volume (property 0) of the sound mixer, audio and video
  // players. Default: no player has a volume to step (noMasterVolume reads
  // 0, ignoreMasterVolume drops the new value).
  int32_t (*getMasterVolume)(int32_t player);
  void (*setMasterVolume)(int32_t player, int32_t volume);
  // Platform answer of entry 322. Default: the value itself (sameValue).
  int32_t (*platformStub322)(int32_t value);
  // The GL subsystem's per-thread state, and whether GL is available to
  // the function table (GL subsystem running, both libraries loaded).
  // Default: no GL (nothingToDo, alwaysFalse).
  void (*createGLThreadState)();
  void (*destroyGLThreadState)();
  bool (*isGlAvailable)();

  // The platform's parts of the surface and of GL.

  // The display the platform offers at the surface's start; 0 on success.
  // Default: the TV's 1280 x 720 RGB 5:6:5 display without pixels, its
  // presentation marked ready (fixedTvDisplay).
  int (*initPlatformSurface)(PlatformDisplay* display);
  // Hooks of the surface: its settings (0 goes on), its end, the first use
  // of its pixels in a frame, a present without GL (0). Default: nothing to
  // do (nothingToStart, nothingToDo).
  int (*platformSurfaceSettings)();
  void (*platformSurfaceTerminate)();
  void (*platformSurfaceLock)();
  int (*platformSurfacePresent)();
  // The answer to a game's fixed-rotation request 0..4. Default: the
  // rotation cannot change, 1 (rotationUnchanged).
  int (*platformSurfaceRotation)(int32_t rotation);
  // The native window for EGL, the TV's display id; 0 on success. Default:
  // none (noDisplayId).
  int (*platformDisplayId)(int32_t* id);

  // Input from the platform's callback threads, for the keyboard and
  // pointer subsystems.

  // The platform's key callback (key code, key condition, the raw input
  // event), and the key, pointer motion and pointer button reports the
  // mouse callback turns its reports into. Default: dropped
  // (ignorePlatformKey, ignoreKeyEvent, ignorePointerMotion,
  // ignorePointerButton).
  int (*platformKeyCallback)(uint32_t key, int32_t condition, const void* info);
  void (*handleKeyEvent)(int32_t key, int32_t pressed);
  void (*handlePointerMotion)(int32_t x, int32_t y, int32_t onlyIfMoved);
  void (*handlePointerButton)(int32_t button, int32_t pressed, int32_t x, int32_t y);
  // Whether the volume keys go to the game as keys (KWTVHandleVol) rather
  // than to the sound volume. Default: they do not (alwaysFalse).
  bool (*isVolumeKeyForGame)();
  // The key code an abstract game key is mapped to first, 0 when none.
  // Default: none (noMappedKey).
  int32_t (*firstMappedKey)(int32_t abstractKey);

  // Media from the platform, for the sound, audio and video subsystems.

  // The platform's media events (channel, message). Default: dropped
  // (ignoreMediaEvent).
  void (*mediaEventCallback)(int32_t channel, int32_t message);
  // The pump's parts of the sound mixer (the time of the yield), the video
  // and the compressed audio. Default: nothing to do (nothingToPump,
  // nothingToDo).
  void (*soundPump)(uint64_t nowMs);
  void (*videoPump)();
  void (*audioPoll)();

  // The loader.

  // Name of a processor architecture number of game images. Default: ""
  // (noDeviceString).
  const char* (*architectureName)(int32_t architecture);
  // Queues an image to run after the current one (0, or 1 when the queue
  // is full or the path too long). Default: no queue, every request fails
  // (refuseGameImage).
  int (*queueGameImage)(const char* name, const char* subfolder, const char* appendText, const char* prependText);
  // Leaves the game's code on the application thread (back to the run
  // loop); does not return when there is a run loop. Default: nothing to
  // leave, the caller returns (nothingToDo).
  void (*leaveGame)();

  // Extensions.

  // The error slot of the registered extension with this name hash, null
  // when none. Default: the kernel's registry (extensionErrorSlot), empty
  // while Ext does not run.
  ErrorSlot* (*findExtensionErrorSlot)(uint32_t nameHash);
  // Registers the built-in extensions, in their fixed order, when the
  // registry starts empty. Default: none (nothingToDo).
  void (*registerBuiltInExtensions)();
  // The game thread that made the platform call in progress, owner of the
  // callbacks an extension adds from the platform's thread. Default: none
  // (noPlatformCallOwner).
  GameThread* (*platformCallOwner)();

  // The thread core: game threads. The defaults are a host with one game
  // thread, the calling one.

  // The calling thread's game-thread record, null on threads the thread
  // core does not manage. Default: the calling thread's ThreadState stands
  // for it (threadStateAsGameThread): a thread has one exactly when the
  // core manages it.
  GameThread* (*currentGameThread)();
  // The ThreadState of a game thread. Default: the record is the
  // ThreadState itself (gameThreadAsThreadState).
  ThreadState* (*threadStateOf)(GameThread* thread);
  // Wakes the thread (null: the calling one) and every thread waiting in
  // yieldUntilWoken. Default: the given thread and the waiters the device
  // services know (wakeWokenWaiters).
  void (*wakeThreads)(GameThread* thread);
  // Number of live game threads. Default: 1 (oneGameThread).
  int32_t (*liveGameThreadCount)();
  // False for a thread that cannot sleep in a yield. Default: every thread
  // with a ThreadState can (alwaysTrue).
  bool (*canWaitInYield)();
  // True when the platform can run game threads. Default: alwaysTrue.
  bool (*areThreadsAvailable)();
  // Called by apiEnter with the API lock held: ends the calling game thread
  // when another thread asked it to stop (does not return then). Default:
  // no stop is ever asked (nothingToDo).
  void (*carryOutPendingStop)();
  // Ends the calling game thread, or the run on the game's main thread;
  // does not return. Default: no thread core, the caller returns
  // (nothingToDo).
  void (*leaveCurrentThread)();
  // Runs the calling game thread's pending exit callback, if one is set, at
  // the end of its body on its game stack. Default: none is ever set
  // (nothingToDo).
  void (*runPendingExitCallback)();
  // Has the platform's thread run the held gated call. Default: the calling
  // thread runs it at once (runGatedPlatformCall).
  int (*platformRunGatedCall)();

  // The fibre core: game stacks and host-call thunks. The defaults are a
  // host whose game code shares the host's stack.

  // Runs a game function on the game stack. Default: a direct call on the
  // current stack (callOnCurrentStack).
  uint64_t (*callOnGameStack)(GameFunction function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                              uintptr_t a5, uintptr_t a6);
  // A dynamic host-call thunk for a host function. Default: the function
  // itself (functionAsItsOwnThunk): host and game share one stack and
  // calling convention.
  void* (*makeDynamicThunk)(void* function, int32_t resultSize, bool fastAllowed, bool lockFree);
  // True while the calling thread runs a direct callback frame (stack-switch
  // mode 2), where host calls take no lock. Default: never (alwaysFalse).
  bool (*isInDirectCallbackFrame)();
  // True when game threads run on stacks of their own. Default: false
  // (alwaysFalse).
  bool (*isStackSwitchEnabled)();
  // Runs a game thread's body, function(argument), on a game stack of its
  // own: the given memory of the given size, or (memory null) a stack of
  // that size rounded up to 4096 that is freed again. Returns the body's
  // result, or the one given to exitGameStack. Used only while
  // isStackSwitchEnabled says so. Default: the body runs on the thread's
  // stack (runOnThreadStack).
  int32_t (*runOnGameStack)(GameFunction function, uintptr_t argument, int32_t stackSize, void* stackMemory);
  // Ends the calling thread's game-stack fibre so that runOnGameStack
  // returns the result; returns only when the thread is not on one.
  // Default: there is no such fibre (noGameStackToExit).
  void (*exitGameStack)(int32_t result);
  // The fibre core's per-thread records (fibre table, stack-switch record),
  // made before the thread's ThreadState and destroyed after it. Default:
  // none (nothingToDo).
  void (*createThreadStackRecords)();
  void (*destroyThreadStackRecords)();
};

// Every entry's name, in member order.
#define K7R_HOST_SERVICES(X)   \
  X(readConfigBool)            \
  X(readConfigInt)             \
  X(getElapsedMs)              \
  X(reportRuntimeError)        \
  X(dispatchDebugEvent)        \
  X(platformPrintDebug)        \
  X(writeCrashLog)             \
  X(leaveGameAfterCrash)       \
  X(platformExit)              \
  X(isFileAtEnd)               \
  X(readFileChar)              \
  X(writeFileData)             \
  X(versionMismatchFileExists) \
  X(callGameFunction)          \
  X(getDeviceProperty)         \
  X(getDeviceStringProperty)   \
  X(platformProperty)          \
  X(platformStringProperty)    \
  X(getDisplaySize)            \
  X(displayRotation)           \
  X(keyboardProperty)          \
  X(initPlatformLocale)        \
  X(platformTerminateDevice)   \
  X(platformStopEventWatch)    \
  X(platformStartEventWatch)   \
  X(platformApplySysOverrides) \
  X(platformPump)              \
  X(platformPollInput)         \
  X(platformOnWake)            \
  X(getMasterVolume)           \
  X(setMasterVolume)           \
  X(platformStub322)           \
  X(createGLThreadState)       \
  X(destroyGLThreadState)      \
  X(isGlAvailable)             \
  X(initPlatformSurface)       \
  X(platformSurfaceSettings)   \
  X(platformSurfaceTerminate)  \
  X(platformSurfaceLock)       \
  X(platformSurfacePresent)    \
  X(platformSurfaceRotation)   \
  X(platformDisplayId)         \
  X(platformKeyCallback)       \
  X(handleKeyEvent)            \
  X(handlePointerMotion)       \
  X(handlePointerButton)       \
  X(isVolumeKeyForGame)        \
  X(firstMappedKey)            \
  X(mediaEventCallback)        \
  X(soundPump)                 \
  X(videoPump)                 \
  X(audioPoll)                 \
  X(architectureName)          \
  X(queueGameImage)            \
  X(leaveGame)                 \
  X(findExtensionErrorSlot)    \
  X(registerBuiltInExtensions) \
  X(platformCallOwner)         \
  X(currentGameThread)         \
  X(threadStateOf)             \
  X(wakeThreads)               \
  X(liveGameThreadCount)       \
  X(canWaitInYield)            \
  X(areThreadsAvailable)       \
  X(carryOutPendingStop)       \
  X(leaveCurrentThread)        \
  X(runPendingExitCallback)    \
  X(platformRunGatedCall)      \
  X(callOnGameStack)           \
  X(makeDynamicThunk)          \
  X(isInDirectCallbackFrame)   \
  X(isStackSwitchEnabled)      \
  X(runOnGameStack)            \
  X(exitGameStack)             \
  X(createThreadStackRecords)  \
  X(destroyThreadStackRecords)

// The name of the first empty entry of the table, null when it is complete.
constexpr const char* missingHostService(const HostServices& table) {
#define K7R_CHECK_HOST_SERVICE(name) \
  if (table.name == nullptr) return #name;
  K7R_HOST_SERVICES(K7R_CHECK_HOST_SERVICE)
#undef K7R_CHECK_HOST_SERVICE
  return nullptr;
}

// The installed table; the defaults until the host installs its own.
const HostServices& hostServices();

// The two entries most of the kernel reads, by their own names.
inline GameThread* currentGameThread() { return hostServices().currentGameThread(); }
inline ThreadState* threadStateOf(GameThread* thread) { return hostServices().threadStateOf(thread); }

// Every entry's default.
const HostServices& defaultHostServices();

// Copies a complete table into place and returns null; a table with an
// empty entry is refused (the installed one stays) and the entry's name is
// returned. Only while no other thread uses the table: at start-up, or in a
// test between its runs.
const char* installHostServices(const HostServices& table);

// The named defaults, for tables that keep one of them.
bool readConfigStoreBool(const char* key, bool defaultValue);
int32_t readConfigStoreInt(const char* key, int32_t defaultValue);
void printLineToStandardOutput(const char* message);
int noDebugCallbackRan(const char* text);
void printToStandardError(const char* text);
int writeCrashLogInWorkingFolder(const char* name, const char* text);
void noPlatformExit(int status);
int everyFileAtEnd(intptr_t handle);
int noFileChar(intptr_t handle);
int32_t writeNothing(intptr_t handle, const void* data, uint32_t size);
int32_t noDeviceProperty(int32_t number);
const char* noDeviceString(int32_t number);
void fixedTvDisplaySize(int32_t* width, int32_t* height);
int32_t noDisplayRotation();
bool noKeyboardProperty(int32_t number, int32_t* value);
int nothingToStart();
void nothingToDo();
void ignoreSysOverrides(uint8_t handleCpuExceptions);
void noInputToPoll(int32_t maxWaitMs);
void nothingToPump(uint64_t nowMs);
int fixedTvDisplay(PlatformDisplay* display);
int rotationUnchanged(int32_t rotation);
int noDisplayId(int32_t* id);
int ignorePlatformKey(uint32_t key, int32_t condition, const void* info);
void ignoreKeyEvent(int32_t key, int32_t pressed);
void ignorePointerMotion(int32_t x, int32_t y, int32_t onlyIfMoved);
void ignorePointerButton(int32_t button, int32_t pressed, int32_t x, int32_t y);
int32_t noMappedKey(int32_t abstractKey);
void ignoreMediaEvent(int32_t channel, int32_t message);
int32_t noMasterVolume(int32_t player);
void ignoreMasterVolume(int32_t player, int32_t volume);
int32_t sameValue(int32_t value);
bool alwaysFalse();
bool alwaysTrue();
int refuseGameImage(const char* name, const char* subfolder, const char* appendText, const char* prependText);
GameThread* noPlatformCallOwner();
GameThread* threadStateAsGameThread();
ThreadState* gameThreadAsThreadState(GameThread* thread);
int32_t oneGameThread();
uint64_t callOnCurrentStack(GameFunction function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                            uintptr_t a6);
int32_t callGameFunctionDirectly(void* function, uintptr_t first, uintptr_t second);
void* functionAsItsOwnThunk(void* function, int32_t resultSize, bool fastAllowed, bool lockFree);
int32_t runOnThreadStack(GameFunction function, uintptr_t argument, int32_t stackSize, void* stackMemory);
void noGameStackToExit(int32_t result);

}  // namespace k7r
