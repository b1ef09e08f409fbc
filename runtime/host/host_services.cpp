#include "runtime/host/host_services.h"

#include <cstring>

#include "runtime/display/display_subsystems.h"
#include "runtime/display/gl_subsystem.h"
#include "runtime/display/surface.h"
#include "runtime/ext/builtin_extensions.h"
#include "runtime/host/api_functions.h"
#include "runtime/host/loader.h"
#include "runtime/input/input_subsystems.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/game_image.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"
#include "runtime/kernel/timers.h"
#include "runtime/media/media_subsystems.h"
#include "runtime/platform/platform_calls.h"
#include "runtime/platform/platform_info.h"
#include "runtime/platform/tv_platform.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_system.h"
#include "runtime/storage/sockets.h"

namespace k7r {

namespace {

void reportThroughErrorDialog(const char* message) { showRuntimeError("%s", message); }

int isFileHandleAtEnd(intptr_t handle) { return static_cast<int>(isFileAtEnd(static_cast<FileHandle>(handle))); }

int readFileHandleChar(intptr_t handle) { return static_cast<int>(readFileChar(static_cast<FileHandle>(handle))); }

int32_t writeFileHandleData(intptr_t handle, const void* data, uint32_t size) {
  return writeFileData(data, 1, size, static_cast<FileHandle>(handle));
}

bool versionMismatchMarkerExists() { return fileExists("ignore_version_mismatch") != 0; }

int writeCrashLogFile(const char* name, const char* text) {
  const FileHandle file = openFile(name, "wU");
  if (file == 0) return 1;
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  const int32_t written = writeFileData(text, 1, length, file);
  closeFile(file);
  return written == static_cast<int32_t>(length) ? 0 : 1;
}

// The built-in extensions the host has, in the registry's fixed order.
void registerBuiltInExtensions() {
  registerExtensionsBeforeThreads();
  registerThreadExtension();
  registerSocketOptionExtension();
  registerExtensionsAfterSockets();
}

}  // namespace

HostServices quendaryServices() {
  HostServices table{};

  // The thread core and the fibre core, joined to each other.
  addThreadCoreServices(table);
  addStackSwitchServices(table);

  // The kernel's own configuration store and clock.
  table.readConfigBool = readConfigStoreBool;
  table.readConfigInt = readConfigStoreInt;
  table.getElapsedMs = getElapsedMs;
  table.findExtensionErrorSlot = extensionErrorSlot;
  table.registerBuiltInExtensions = registerBuiltInExtensions;

  // Reports: the error dialog, the platform's debug log, crash logs in the
  // data folder. Debug callbacks are not offered reports yet.
  table.reportRuntimeError = reportThroughErrorDialog;
  table.dispatchDebugEvent = noDebugCallbackRan;
  table.platformPrintDebug = platformPrintDebug;
  table.writeCrashLog = writeCrashLogFile;
  table.platformExit = platformExit;
  // The thread core ends game threads itself and hands the application
  // thread's exit to the loader, which unwinds to its run loop; a crash
  // ends the run the same way.
  table.leaveGame = leaveGame;
  table.leaveGameAfterCrash = leaveGame;

  // The file layer.
  table.isFileAtEnd = isFileHandleAtEnd;
  table.readFileChar = readFileHandleChar;
  table.writeFileData = writeFileHandleData;
  table.versionMismatchFileExists = versionMismatchMarkerExists;
  // A game's stream read function is called directly: on the host's stack,
  // with the API lock held.
  table.callGameFunction = callGameFunctionDirectly;

  // The loader.
  table.architectureName = architectureName;
  table.queueGameImage = queueGameImage;

  // The platform layer: the device facts for the game's property queries,
  // the kernel's reports and the loader alike; the device start's locale
  // and processor. Its other device hooks have no work on this TV.
  table.getDeviceProperty = platformGetDeviceInt;
  table.getDeviceStringProperty = platformGetDeviceString;
  table.platformProperty = platformGetDeviceInt;
  table.platformStringProperty = platformGetDeviceString;
  table.initPlatformLocale = initPlatformLocale;
  table.platformTerminateDevice = nothingToDo;
  table.platformStartEventWatch = nothingToDo;
  table.platformStopEventWatch = nothingToDo;
  table.platformApplySysOverrides = ignoreSysOverrides;
  table.platformStub322 = sameValue;
  // Gated calls run on the platform's own thread, as on the TV, while the
  // calling game thread waits.
  table.platformRunGatedCall = platformRunGatedCall;
  // Every yield's pump: sockets, then the sound, video and audio pumps.
  table.platformPump = platformPump;
  table.platformOnWake = nothingToDo;

  // The surface and GL, with the platform's parts of them.
  table.getDisplaySize = getSurfaceDisplaySize;
  table.displayRotation = getSurfaceDisplayRotation;
  table.createGLThreadState = createGLThreadState;
  table.destroyGLThreadState = destroyGLThreadState;
  table.isGlAvailable = isGLAvailable;
  table.initPlatformSurface = initPlatformSurface;
  table.platformSurfaceSettings = nothingToStart;
  table.platformSurfaceTerminate = nothingToDo;
  table.platformSurfaceLock = nothingToDo;
  table.platformSurfacePresent = nothingToStart;
  table.platformSurfaceRotation = platformSurfaceRotation;
  table.platformDisplayId = platformDisplayId;

  // Input: the keyboard and pointer take the platform's reports; the
  // platform has nothing to poll.
  addInputServices(table);
  table.platformPollInput = noInputToPoll;
  // Sound, compressed audio and video: the media events, the pump's parts
  // and the players' volumes.
  addMediaServices(table);
  return table;
}

int startHostServices(const HostServices& table, std::FILE* errors) {
  if (const char* missing = installHostServices(table)) {
    std::fprintf(errors, "quendary: host service %s is missing\n", missing);
    return 1;
  }
  registerStorageSubsystems();
  registerKernelSubsystems();
  registerDisplaySubsystems();
  registerInputSubsystems();
  registerMediaSubsystems();
  installApiFunctions();
  installInputApiFunctions();
  installMediaApiFunctions();
  return 0;
}

}  // namespace k7r
