/*
 * Holds the one active table of host functions and the defaults it starts with. Kernel code calls
 * through hostServices(), so the same call reaches a default below or the host's own function,
 * depending on what was installed. Compile-time checks tie the name list to the struct, and
 * installHostServices uses that list to refuse a table with a gap. Most defaults are stubs that
 * report nothing there, ignore their arguments or succeed at once; the rest do the job in the
 * simplest way, on the calling thread and its current stack.
 */
#include "runtime/kernel/service_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "runtime/kernel/config.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"
#include "runtime/kernel/timers.h"

namespace k7r {

namespace {

// The list names every member once, and nothing else: each name is a member
// (the check function above reads table.name), no name comes twice, and the
// counts agree.
#define K7R_COUNT_HOST_SERVICE(name) +1
// The list expands to 0 +1 +1 and so on, one for each name; three names with 8-byte pointers would
// need a 24-byte struct. This holds only while every member is a plain function pointer, so a
// member of another kind would upset the sum.
static_assert(sizeof(HostServices) == (0 K7R_HOST_SERVICES(K7R_COUNT_HOST_SERVICE)) * sizeof(void (*)()),
              "every member of HostServices is named in K7R_HOST_SERVICES");
#undef K7R_COUNT_HOST_SERVICE

// Turns each list entry into a string literal, so the names can be compared as text during
// compilation.
#define K7R_HOST_SERVICE_NAME(name) #name,
constexpr const char* kServiceNames[] = {K7R_HOST_SERVICES(K7R_HOST_SERVICE_NAME)};
#undef K7R_HOST_SERVICE_NAME

// Compares each pair once, as j starts just past i. The size check cannot replace this: naming one
// member twice and leaving another out keeps the count the same.
constexpr bool serviceNamesDistinct() {
  for (std::size_t i = 0; i < std::size(kServiceNames); ++i) {
    for (std::size_t j = i + 1; j < std::size(kServiceNames); ++j) {
      // One side is made a string_view so that the characters are compared; two bare pointers
      // would compare addresses.
      if (std::string_view(kServiceNames[i]) == kServiceNames[j]) return false;
    }
  }
  return true;
}
static_assert(serviceNamesDistinct(), "an entry is named twice in K7R_HOST_SERVICES");

// In member order: a designated initializer out of order does not compile.
constexpr HostServices kDefaultServices{
    .readConfigBool = readConfigStoreBool,
    .readConfigInt = readConfigStoreInt,
    .getElapsedMs = getElapsedMs,
    .reportRuntimeError = printLineToStandardOutput,
    .dispatchDebugEvent = noDebugCallbackRan,
    .platformPrintDebug = printToStandardError,
    .writeCrashLog = writeCrashLogInWorkingFolder,
    .leaveGameAfterCrash = nothingToDo,
    .platformExit = noPlatformExit,
    .isFileAtEnd = everyFileAtEnd,
    .readFileChar = noFileChar,
    .writeFileData = writeNothing,
    .versionMismatchFileExists = alwaysFalse,
    .callGameFunction = callGameFunctionDirectly,
    .getDeviceProperty = noDeviceProperty,
    .getDeviceStringProperty = noDeviceString,
    .platformProperty = noDeviceProperty,
    .platformStringProperty = noDeviceString,
    .getDisplaySize = fixedTvDisplaySize,
    .displayRotation = noDisplayRotation,
    .keyboardProperty = noKeyboardProperty,
    .initPlatformLocale = nothingToStart,
    .platformTerminateDevice = nothingToDo,
    .platformStopEventWatch = nothingToDo,
    .platformStartEventWatch = nothingToDo,
    .platformApplySysOverrides = ignoreSysOverrides,
    .platformPump = nothingToPump,
    .platformPollInput = noInputToPoll,
    .platformOnWake = nothingToDo,
    .getMasterVolume = noMasterVolume,
    .setMasterVolume = ignoreMasterVolume,
    .platformStub322 = sameValue,
    .createGLThreadState = nothingToDo,
    .destroyGLThreadState = nothingToDo,
    .isGlAvailable = alwaysFalse,
    .initPlatformSurface = fixedTvDisplay,
    .platformSurfaceSettings = nothingToStart,
    .platformSurfaceTerminate = nothingToDo,
    .platformSurfaceLock = nothingToDo,
    .platformSurfacePresent = nothingToStart,
    .platformSurfaceRotation = rotationUnchanged,
    .platformDisplayId = noDisplayId,
    .platformKeyCallback = ignorePlatformKey,
    .handleKeyEvent = ignoreKeyEvent,
    .handlePointerMotion = ignorePointerMotion,
    .handlePointerButton = ignorePointerButton,
    .isVolumeKeyForGame = alwaysFalse,
    .firstMappedKey = noMappedKey,
    .mediaEventCallback = ignoreMediaEvent,
    .soundPump = nothingToPump,
    .videoPump = nothingToDo,
    .audioPoll = nothingToDo,
    .architectureName = noDeviceString,
    .queueGameImage = refuseGameImage,
    .leaveGame = nothingToDo,
    .findExtensionErrorSlot = extensionErrorSlot,
    .registerBuiltInExtensions = nothingToDo,
    .platformCallOwner = noPlatformCallOwner,
    .currentGameThread = threadStateAsGameThread,
    .threadStateOf = gameThreadAsThreadState,
    .wakeThreads = wakeWokenWaiters,
    .liveGameThreadCount = oneGameThread,
    .canWaitInYield = alwaysTrue,
    .areThreadsAvailable = alwaysTrue,
    .carryOutPendingStop = nothingToDo,
    .leaveCurrentThread = nothingToDo,
    .runPendingExitCallback = nothingToDo,
    .platformRunGatedCall = runGatedPlatformCall,
    .callOnGameStack = callOnCurrentStack,
    .makeDynamicThunk = functionAsItsOwnThunk,
    .isInDirectCallbackFrame = alwaysFalse,
    .isStackSwitchEnabled = alwaysFalse,
    .runOnGameStack = runOnThreadStack,
    .exitGameStack = noGameStackToExit,
    .createThreadStackRecords = nothingToDo,
    .destroyThreadStackRecords = nothingToDo,
};
// Every entry has its default (TheDefaultTableIsComplete). Not a
// static_assert: under -fsanitize=undefined GCC does not fold the address
// of a function defined in another file as non-null.

HostServices installedServices = kDefaultServices;

}  // namespace

// Refers to the table in place, so a reference taken before an install shows the new entries
// afterwards, while a function pointer copied out of it stays the old one.
const HostServices& hostServices() { return installedServices; }

const HostServices& defaultHostServices() { return kDefaultServices; }

// Checks before it copies, so a refused table changes nothing. The entries are copied, so the
// caller's table may go away after the call. The copy takes no lock, hence the rule that no other
// thread may be using the table.
const char* installHostServices(const HostServices& table) {
  const char* missing = missingHostService(table);
  if (missing == nullptr) installedServices = table;
  return missing;
}

// getConfigBool works in integers: the default goes in as 1 or 0, and any nonzero answer counts as
// true.
bool readConfigStoreBool(const char* key, bool defaultValue) { return getConfigBool(key, defaultValue ? 1 : 0) != 0; }

int32_t readConfigStoreInt(const char* key, int32_t defaultValue) { return getConfigInt(key, defaultValue); }

// Adds the newline that fputs leaves out, then flushes so that the message is not left in the
// buffer if the process ends abruptly.
void printLineToStandardOutput(const char* message) {
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int noDebugCallbackRan(const char*) { return -1; }

// Unlike the report function above, this adds no newline; the text must bring its own.
void printToStandardError(const char* text) { std::fputs(text, stderr); }

// Mode "w" empties an existing log of the same name, so only the last report under a name is kept.
int writeCrashLogInWorkingFolder(const char* name, const char* text) {
  std::FILE* file = std::fopen(name, "w");
  if (file == nullptr) return 1;
  std::fputs(text, file);
  // Text may sit in the stream's buffer until the file is closed, so a failed close also counts as
  // failure.
  return std::fclose(file) == 0 ? 0 : 1;
}

void noPlatformExit(int) {}

int everyFileAtEnd(intptr_t) { return 1; }

// -1 lies outside the byte values 0 to 255, so it cannot be mistaken for a character.
int noFileChar(intptr_t) { return -1; }

int32_t writeNothing(intptr_t, const void*, uint32_t) { return 0; }

int32_t noDeviceProperty(int32_t) { return -1; }

const char* noDeviceString(int32_t) { return ""; }

void fixedTvDisplaySize(int32_t* width, int32_t* height) {
  *width = 1280;
  *height = 720;
}

int32_t noDisplayRotation() { return 0; }

// Leaves the value unwritten; a caller may read it only after a true result.
bool noKeyboardProperty(int32_t, int32_t*) { return false; }

// Stands in for several entries whose callers take 0 as success, so it must keep returning 0.
int nothingToStart() { return 0; }

void nothingToDo() {}

void ignoreSysOverrides(uint8_t) {}

void noInputToPoll(int32_t) {}

void nothingToPump(uint64_t) {}

// The pitch follows from the width and the pixel size: 1280 pixels of 2 bytes make 2560 bytes a
// row, so the two must change together.
int fixedTvDisplay(PlatformDisplay* display) {
  // The TV's display: 1280 x 720 pixels of RGB 5:6:5 (type 0x422).
  *display = PlatformDisplay{1280, 720, 2560, 0x422, true};
  return 0;
}

// Here and in noDisplayId, 1 means the request was not met, the reverse of nothingToStart; the
// stubs are not interchangeable although they all return int.
int rotationUnchanged(int32_t) { return 1; }

int noDisplayId(int32_t*) { return 1; }

int ignorePlatformKey(uint32_t, int32_t, const void*) { return 1; }

void ignoreKeyEvent(int32_t, int32_t) {}

void ignorePointerMotion(int32_t, int32_t, int32_t) {}

void ignorePointerButton(int32_t, int32_t, int32_t, int32_t) {}

int32_t noMappedKey(int32_t) { return 0; }

void ignoreMediaEvent(int32_t, int32_t) {}

int32_t noMasterVolume(int32_t) { return 0; }

void ignoreMasterVolume(int32_t, int32_t) {}

int32_t sameValue(int32_t value) { return value; }

bool alwaysFalse() { return false; }

bool alwaysTrue() { return true; }

int refuseGameImage(const char*, const char*, const char*, const char*) { return 1; }

GameThread* noPlatformCallOwner() { return nullptr; }

// Only the pointer's type changes, so null stays null for a thread without a ThreadState. This and
// gameThreadAsThreadState are a pair: a table that replaces just one of them would have a record
// of one kind read as the other.
GameThread* threadStateAsGameThread() { return reinterpret_cast<GameThread*>(getThreadState()); }

ThreadState* gameThreadAsThreadState(GameThread* thread) { return reinterpret_cast<ThreadState*>(thread); }

int32_t oneGameThread() { return 1; }

uint64_t callOnCurrentStack(GameFunction function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                            uintptr_t a6) {
  return function(a1, a2, a3, a4, a5, a6);
}

// The cast is unchecked: the function must really take two words and return a 32-bit integer, in
// the host's calling convention.
int32_t callGameFunctionDirectly(void* function, uintptr_t first, uintptr_t second) {
  using TwoWordFunction = int32_t (*)(uintptr_t, uintptr_t);
  return reinterpret_cast<TwoWordFunction>(function)(first, second);
}

// The result size and both flags go unused, as there is no stack or convention to bridge. The
// returned pointer is the function passed in, not a new object to free.
void* functionAsItsOwnThunk(void* function, int32_t, bool, bool) { return function; }

// Ignores the stack size and memory, since the body stays on the caller's stack. A GameFunction
// takes six words, so the argument goes first and the other five are 0.
int32_t runOnThreadStack(GameFunction function, uintptr_t argument, int32_t, void*) {
  // Keeps the low 32 bits of the two-word result: 0x100000005 comes back as 5.
  return static_cast<int32_t>(function(argument, 0, 0, 0, 0, 0));
}

// Simply returns, so the body carries on after the call. The result given here is dropped, and
// runOnThreadStack reports what the body itself returns.
void noGameStackToExit(int32_t) {}

}  // namespace k7r
