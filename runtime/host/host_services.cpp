#include "runtime/host/host_services.h"

#include <cstring>

#include "runtime/host/api_functions.h"
#include "runtime/host/loader.h"
#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/exec_hooks.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/game_image.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/kernel_hooks.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"
#include "runtime/platform/tv_platform.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_system.h"
#include "runtime/storage/sockets.h"

namespace {

// The surface subsystem has no parts of its own yet. The start treats it as
// required, so it is registered as running with nothing to set up until
// its real operations are built.
int nothingToStart() { return 0; }
void nothingToStop() {}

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
  registerThreadExtension();
  registerSocketOptionExtension();
}

}  // namespace

void installHostServices() {
  KernelHooks& hooks = kernelHooks();
  hooks.reportRuntimeError = [](const char* message) { showRuntimeError("%s", message); };
  hooks.isFileAtEnd = [](intptr_t handle) { return static_cast<int>(isFileAtEnd(static_cast<FileHandle>(handle))); };
  hooks.readFileChar = [](intptr_t handle) { return static_cast<int>(readFileChar(static_cast<FileHandle>(handle))); };
  hooks.writeFileData = [](intptr_t handle, const void* data, uint32_t size) {
    return writeFileData(data, 1, size, static_cast<FileHandle>(handle));
  };
  hooks.getDeviceProperty = platformGetDeviceInt;
  hooks.getDeviceStringProperty = platformGetDeviceString;
  hooks.platformPrintDebug = platformPrintDebug;
  hooks.writeCrashLog = writeCrashLogFile;

  registerStorageSubsystems();
  setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
  setSubsystemOperations(kSubsystemDebug, {initDebug, terminateDebug});
  setSubsystemOperations(kSubsystemMemory, {initMemory, terminateMemory});
  installThreadAndStackSwitchCores();
  registerExecSubsystems();
  setSubsystemOperations(kSubsystemSurface, {nothingToStart, nothingToStop});
  setBuiltInExtensionRegistrar(registerBuiltInExtensions);
  // Socket events reach their games only through this poll, run at every
  // pump of a yield. The sound, video and audio pumps follow it here once
  // their layers exist.
  execHooks().platformPump = pollSockets;

  installApiFunctions();
  // The thread core ends game threads itself and hands the application
  // thread's exit to the loader, which unwinds to its run loop.
  execHooks().leaveGame = leaveGame;
  execHooks().queueGameImage = queueGameImage;
  execHooks().architectureName = architectureName;
  hooks.leaveGameAfterCrash = leaveGame;
  setVersionMismatchFileQuery([] { return fileExists("ignore_version_mismatch") != 0; });
}
