#include "runtime/host/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "runtime/display/surface.h"
#include "runtime/host/splash.h"
#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/api_table.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/fibres.h"
#include "runtime/kernel/format_print.h"
#include "runtime/kernel/game_image.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"
#include "runtime/media/sound_mixer.h"
#include "runtime/media/sound_record.h"
#include "runtime/platform/tv_platform.h"
#include "runtime/storage/compressed_streams.h"
#include "runtime/storage/file_api.h"
#include "runtime/storage/file_system.h"

namespace k7r {

namespace {

constexpr uint32_t kHeaderBytes = 64;
constexpr uint32_t kImageSignature = 0x55334558;  // "XE3U"
// An embedded configuration larger than this is no ICF text a TV image
// would carry; the limit keeps a corrupt header from asking for gigabytes.
constexpr uint32_t kEmbeddedConfigMax = 1u << 20;
constexpr uint32_t kHostPathBytes = 128;

struct LoaderState {
  GameImage* currentImage;
  int32_t queueCount;
  QueuedImage queue[kImageQueueSize];
  GameImage* imageBeingRead;
  uint8_t quitDuringLoad;
  uint8_t started;
  uint8_t startupSplashShown;
  int32_t applicationSize;
  // Where leaveGame returns to when the game runs on this thread's own
  // stack; the signal mask is saved too, since a crash leaves from inside
  // its signal handler.
  sigjmp_buf jumpBuffer;
  // The loader's fibre while the game runs on a game stack.
  Fibre* savedFibre;
};

LoaderState loaderState;

// Subsystems the runtime starts before it reads any configuration.
constexpr uint32_t kEarlySubsystems = kSubsystemFibre | kSubsystemExt | kSubsystemCompression | kSubsystemConfig |
                                      kSubsystemFile | kSubsystemDebug | kSubsystemTimer | kSubsystemSurface |
                                      kSubsystemThreadCore;

uint32_t readLittle32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The device facts the ICF conditions test, copied as the reader wants them.
struct DeviceFacts {
  char osName[32];
  char className[32];
  int32_t identifier;
};

DeviceFacts readDeviceFacts() {
  DeviceFacts facts{};
  copyStringTruncated(facts.osName, hostServices().getDeviceStringProperty(0), sizeof facts.osName);
  copyStringTruncated(facts.className, hostServices().getDeviceStringProperty(1), sizeof facts.className);
  facts.identifier = hostServices().getDeviceProperty(2);
  return facts;
}

int parseIcfText(const char* text, uint32_t length, const char* label) {
  const DeviceFacts facts = readDeviceFacts();
  const IcfDevice device{facts.osName, facts.className, facts.identifier};
  return readIcfText(text, length, device, label);
}

// 0 when the file was found and read, 1 when it is missing.
int parseIcfFile(const char* name, const char* label) {
  const FileHandle handle = openFile(name, "rb");
  if (handle == 0) return 1;
  const DeviceFacts facts = readDeviceFacts();
  readIcfStream(handle, facts.osName, facts.className, facts.identifier, label);
  closeFile(handle);
  return 0;
}

bool isDirectory(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

void freeQueuedTexts(QueuedImage& entry) {
  freeLoaderMemory(entry.appendText);
  freeLoaderMemory(entry.prependText);
  entry.appendText = nullptr;
  entry.prependText = nullptr;
}

char* copyToLoaderHeap(const char* text) {
  if (text == nullptr) return nullptr;
  const uint32_t bytes = stringLength(text) + 1;
  char* copy = static_cast<char*>(allocLoaderMemory(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

void dequeueFirst() {
  if (loaderState.queueCount <= 0) return;
  freeQueuedTexts(loaderState.queue[0]);
  for (int32_t i = 1; i < loaderState.queueCount; ++i) loaderState.queue[i - 1] = loaderState.queue[i];
  --loaderState.queueCount;
  std::memset(&loaderState.queue[loaderState.queueCount], 0, sizeof(QueuedImage));
}

// A replacement text from the configuration is used as a format only when
// its conversions are the three integers the message passes; anything else
// (a %s would read an integer as a text pointer) is shown as it stands.
bool isSafeIntegerFormat(const char* text) {
  int integers = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
    } else if (p[1] == 'd') {
      if (++integers > 3) return false;
      ++p;
    } else {
      return false;
    }
  }
  return true;
}

struct ImageReadContext {
  FileHandle file;
  int32_t stream;
};

int32_t readImageFromFile(StreamReadRequest* request, void* userData) {
  auto* context = static_cast<ImageReadContext*>(userData);
  const int32_t got = readFileData(request->destination, 1, request->count, context->file);
  return got < 0 ? 0 : got;
}

int32_t readImageBytes(void* buffer, int32_t size, void* userData) {
  auto* context = static_cast<ImageReadContext*>(userData);
  // Between the read's chunks a splash screen that has had its time gives
  // way to the next.
  advanceSplashList();
  if (size <= 0) return 0;
  if (context->stream != 0) {
    uint32_t length = static_cast<uint32_t>(size);
    if (readDecompressionStream(context->stream, buffer, &length) != 0) return 0;
    return static_cast<int32_t>(length);
  }
  // A negative drive result counts as nothing read.
  const int32_t got = readFileData(buffer, 1, static_cast<uint32_t>(size), context->file);
  return got < 0 ? 0 : got;
}

}  // namespace

void prepareLoader() {
  claimStateBlock(kStateBlockLoader, &loaderState, sizeof loaderState);
  initLoaderHeap();
}

void shutDownLoader() {
  if (loaderState.started) platformOnShutdown(0);
  releaseStateBlock(kStateBlockLoader, &loaderState, sizeof loaderState);
  terminateLoaderHeap();
  resetStateBlocks();
}

int runApplicationThread(int32_t* result) {
  if (startApplication() != 0) {
    stopRuntime();
    platformOnShutdown(0);
    terminateLoaderHeap();
    platformOnStartFailure(1);
    return 1;
  }
  char path[kHostPathBytes];
  if (findGameExecutable(path) != 0 || queueGameImage(path, nullptr, nullptr, nullptr) != 0) {
    // Nothing will run: end the runtime the start set up, as the run loop
    // would have done, so the host ends with every subsystem stopped.
    stopRuntime();
    *result = 1;
    return 0;
  }
  *result = loadAndRunLoop();
  return 0;
}

int startApplication() {
  claimStateBlock(kStateBlockLoader, &loaderState, sizeof loaderState);
  if (!loaderState.started) {
    loaderState.started = 1;
    if (platformStartupHook() != 0) return 1;
  }
  const int failed = startRuntime(nullptr);
  if (failed != 0 && isOutOfMemoryFlagSet()) {
    reportMemoryTooSmall(loaderState.applicationSize);
    clearOutOfMemoryFlag();
  }
  buildApiTable(&loaderApiTable());
  getDeviceState()->deviceState = kDeviceRunning;
  return failed;
}

int startRuntime(const char* subfolder) {
  if (initLoaderHeap() != 0) return 1;
  if (initSubsystems(kEarlySubsystems) != 0) return 1;
  // The application thread's record for its error codes; the device start
  // above made the slot it lives in.
  if (getThreadState() == nullptr) createThreadState();
  if (setUpDriveRoots() != 0) return 1;
  if (subfolder != nullptr && subfolder[0] != '\0') setDataSubfolder(subfolder);
  if (extStartupHook(discoverConfig()) == 2) return 1;

  const int32_t freeKb = hostServices().getDeviceProperty(30);
  if (freeKb != -1) {
    const int32_t requiredKb = getConfigInt("MemRequiredToRunApp", 65536) / 1024;
    if (getConfigBool("MemTooSmallSkipCheck", 0) == 0 && freeKb < requiredKb) {
      reportMemoryTooSmall(loaderState.applicationSize);
      return 1;
    }
  }
  applyCpuSettings();
  configureStopModes();
  readExtraDriveSettings();
  extSettingsHook(0);
  if (applySurfaceSettings() != 0) return 1;
  configureStackSwitch();
  if (initSubsystems(kAllSubsystems & ~kSubsystemMemory) != 0) return 1;
  startupSplashHook();
  return 0;
}

void stopRuntime() {
  getDeviceState()->deviceState = kDeviceStopping;
  if (isSubsystemInitialised(kSubsystemFile)) clearGameDrives();
  // The extensions' platform callbacks reach the game thread's record until
  // the extensions have ended and given up their registrations. The record
  // lives in the device's thread-local slot, which the device stop deletes.
  terminateSubsystems(kSubsystemExt);
  destroyThreadState();
  terminateSubsystems(kAllSubsystems);
  freeApiTable(&loaderApiTable());
}

namespace {
char executableOverride[PATH_MAX];
}  // namespace

void overrideExecutablePath(const char* path) {
  copyStringTruncated(executableOverride, path != nullptr ? path : "", sizeof executableOverride);
}

int setUpDriveRoots() {
  if (executableOverride[0] != '\0') return setUpDriveRootsFor(executableOverride);
  char executable[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length <= 0) return setUpDriveRootsFor(nullptr);
  executable[length] = '\0';
  return setUpDriveRootsFor(executable);
}

int setUpDriveRootsFor(const char* executablePath) {
  char dataFolder[4096];
  if (getcwd(dataFolder, sizeof dataFolder) == nullptr) return 1;
  if (executablePath != nullptr) {
    char folder[4096];
    copyStringTruncated(folder, executablePath, sizeof folder);
    if (char* slash = std::strrchr(folder, '/')) {
      *slash = '\0';
      if (std::strchr(folder, '/') != nullptr && isDirectory(folder)) copyString(dataFolder, folder);
    }
  }
  if (access(dataFolder, W_OK) != 0) {
    setDriveRoot("rom://", dataFolder);
    const char* home = std::getenv("HOME");
    // The ram:// root holds at most 127 characters; a longer one would be
    // cut and name some other folder.
    if (home == nullptr || home[0] == '\0') {
      showRuntimeError("The data folder is read-only and HOME is not set: no place for ram://");
      return 1;
    }
    char ramRoot[4096];
    copyStringTruncated(ramRoot, home, sizeof ramRoot);
    joinPath(ramRoot, ".quendary", sizeof ramRoot);
    if (stringLength(ramRoot) >= kHostPathBytes) {
      showRuntimeError("The ram:// folder %s is too long (%d characters, at most %d)", ramRoot,
                       static_cast<int>(stringLength(ramRoot)), static_cast<int>(kHostPathBytes - 1));
      return 1;
    }
    if (!isDirectory(ramRoot)) {
      if (mkdir(ramRoot, 0770) != 0 && errno != EEXIST) {
        showRuntimeError("Can't create the ram:// folder %s", ramRoot);
        return 1;
      }
      chmod(ramRoot, 0770);  // whatever the process's umask took away
    }
    setDriveRoot("ram://", ramRoot);
  } else {
    setDriveRoot("ram://", dataFolder);
  }
  return 0;
}

int discoverConfig() {
  if (isOutOfMemoryFlagSet()) return 2;
  if (loaderState.queueCount > 0 && loaderState.queue[0].prependText != nullptr) {
    const char* text = loaderState.queue[0].prependText;
    parseIcfText(text, stringLength(text), "prepend");
  }
  int result = 0;
  const int embedded = findEmbeddedConfig();
  if (embedded == 2) return 2;
  if (embedded != 0) {
    if (parseIcfFile("k7r.icf", "k7r.icf") != 0) {
      showRuntimeError("could not find k7r.icf, either embedded or as an external file");
      result = 1;
    }
    if (fileExists("app.icf")) {
      if (fileExists("game.icf")) showRuntimeError("app.icf and game.icf both found on device.");
      parseIcfFile("app.icf", "app.icf");
    } else if (parseIcfFile("game.icf", "game.icf") != 0) {
      result = 1;
    }
  }
  if (loaderState.queueCount > 0 && loaderState.queue[0].appendText != nullptr) {
    const char* text = loaderState.queue[0].appendText;
    parseIcfText(text, stringLength(text), "append");
  }
  return result;
}

int findEmbeddedConfig() {
  FileList* listing = openFileList(".");
  int found = 0;
  if (listing != nullptr) {
    char name[kHostPathBytes + 1];
    while (nextFileListEntry(listing, name, sizeof name) == 0) {
      for (char* c = name; *c != '\0'; ++c) *c = static_cast<char>(toLowerAscii(*c));
      if (findSubstring(name, ".k7r") == nullptr || readEmbeddedConfig(name) != 0) continue;
      if (++found == 2) {
        showRuntimeError(
            "Multiple config settings found - embedded in multiple k7r files\nRemove config settings from one or "
            "more k7r files");
        closeFileList(listing);
        return 2;
      }
    }
    closeFileList(listing);
  }
  if (found == 0) return 1;
  if (fileExists("app.icf") || fileExists("game.icf") || fileExists("k7r.icf")) {
    showRuntimeError(
        "Multiple config settings found - embedded in k7r file and in ICF file(s)\nDelete ICF files or remove "
        "config settings from k7r file");
    return 2;
  }
  return 0;
}

namespace {

int32_t readFromFile(StreamReadRequest* request, void* userData) {
  const int32_t got = readFileData(request->destination, 1, request->count, *static_cast<FileHandle*>(userData));
  return got < 0 ? 0 : got;
}

struct MemoryBytes {
  const uint8_t* bytes;
  uint32_t remaining;
};

int32_t readFromMemory(StreamReadRequest* request, void* userData) {
  auto* memory = static_cast<MemoryBytes*>(userData);
  const uint32_t count = request->count < memory->remaining ? request->count : memory->remaining;
  std::memcpy(request->destination, memory->bytes, count);
  memory->bytes += count;
  memory->remaining -= count;
  return static_cast<int32_t>(count);
}

// Reads exactly length decoded bytes (destination null: skips them).
bool readDecoded(int32_t stream, uint8_t* destination, uint32_t length) {
  uint8_t scratch[512];
  while (length > 0) {
    uint32_t chunk = destination != nullptr ? length : (length < sizeof scratch ? length : sizeof scratch);
    const uint32_t asked = chunk;
    if (readDecompressionStream(stream, destination != nullptr ? destination : scratch, &chunk) != 0 ||
        chunk != asked) {
      return false;
    }
    if (destination != nullptr) destination += chunk;
    length -= chunk;
  }
  return true;
}

// The configuration sits in the decoded image right after the header area
// (header offsets 44 and 48). It is read from the decoded stream, so it is
// found whatever the header area's size and however well the image packs.
int readEmbeddedConfigFrom(StreamReadFunction read, void* context) {
  const int32_t stream = openDecompressionStream(kCompressionAny, read, context);
  if (stream == 0) return 1;
  int result = 1;
  uint8_t header[kHeaderBytes];
  if (readDecoded(stream, header, sizeof header) && readLittle32(header) == kImageSignature) {
    const uint32_t headerArea = readLittle32(header + 44);
    const uint32_t icfSize = readLittle32(header + 48);
    if (icfSize != 0 && icfSize <= kEmbeddedConfigMax && headerArea >= kHeaderBytes &&
        headerArea <= kEmbeddedConfigMax && readDecoded(stream, nullptr, headerArea - kHeaderBytes)) {
      auto* text = static_cast<uint8_t*>(std::malloc(icfSize));
      if (text != nullptr && readDecoded(stream, text, icfSize)) {
        parseIcfText(reinterpret_cast<const char*>(text), icfSize, "embedded icf file");
        result = 0;
      }
      std::free(text);
    }
  }
  closeDecompressionStream(stream);
  return result;
}

}  // namespace

int readEmbeddedConfig(const char* fileName) {
  FileHandle file = openFile(fileName, "rb");
  if (file == 0) return 1;
  const int result = readEmbeddedConfigFrom(readFromFile, &file);
  closeFile(file);
  return result;
}

int readEmbeddedConfigBytes(const uint8_t* bytes, uint32_t length) {
  MemoryBytes memory{bytes, length};
  return readEmbeddedConfigFrom(readFromMemory, &memory);
}

int findGameExecutable(char* path) {
  char configured[256];
  if (readConfig("gameExecutable", configured) == 0) {
    char extension[kWorkPathSize];
    getPathExtension(configured, extension);
    if (extension[0] == '\0') appendStringTruncated(configured, ".k7r", sizeof configured);
    if (stringLength(configured) < kHostPathBytes && fileExists(configured)) {
      copyString(path, configured);
      return 0;
    }
    showRuntimeError(
        "The executable specified in the ICF (%s) could not be found.  Searching data folder for executable.",
        configured);
  }
  FileList* listing = openFileList(".");
  if (listing == nullptr) {
    showRuntimeError(
        "No executable to load. Place an executable (%s) file in your data directory or use the ICF file setting "
        "[K7R] GameExecutable=x",
        ".k7r");
    return 1;
  }
  bool found = false;
  char name[kHostPathBytes];
  while (nextFileListEntry(listing, name, sizeof name) == 0) {
    const uint32_t length = stringLength(name);
    if (length <= 4 || length > kHostPathBytes - 1 || compareString(name + length - 4, ".k7r") != 0) continue;
    if (found) {
      showRuntimeError(
          "Multiple executable files found.\nPlease use ICF file setting [K7R] GameExecutable=x in app.icf to "
          "specify which to load");
      break;
    }
    copyString(path, name);
    found = true;
  }
  closeFileList(listing);
  if (!found) {
    showRuntimeError(
        "No executable to load. Place an executable (%s) file in your data directory or use the ICF file setting "
        "[K7R] GameExecutable=x",
        ".k7r");
    return 1;
  }
  return 0;
}

namespace {

// The path buffers of a queue request. They live on the loader heap: a game
// calls the queue entry on its own stack when host calls do not switch
// stacks, and three work paths there would take a third of a 32 KB stack.
struct QueueRequestPaths {
  char path[kWorkPathSize];
  char hostPath[kWorkPathSize];
  char folder[kWorkPathSize];
};

int queueGameImageWith(QueueRequestPaths& paths, const char* name, const char* subfolder, const char* appendText,
                       const char* prependText) {
  char* path = paths.path;
  const uint32_t pathSize = sizeof paths.path;
  if (name != nullptr) {
    copyStringTruncated(path, name, pathSize);
    const char* last = std::strrchr(path, '/');
    if (last == nullptr) last = std::strrchr(path, '\\');
    last = last != nullptr ? last + 1 : path;
    if (std::strchr(last, '.') == nullptr && stringLength(path) + 4 <= kHostPathBytes - 1) {
      appendString(path, ".k7r");
    }
  } else {
    // The running image again, read through the raw drive.
    if (loaderState.currentImage == nullptr) return 1;
    const char* current = loaderState.currentImage->hostPath;
    if (compareStringNoCaseBounded(current, "raw://", 6) == 0) {
      copyStringTruncated(path, current, pathSize);
    } else {
      copyString(path, "raw://");
      appendStringTruncated(path, current, pathSize);
    }
  }
  char* hostPath = paths.hostPath;
  enterInternalUse();
  const int32_t failed = toOSPath(hostPath, path, kModeRead, sizeof paths.hostPath, kErrorIndexDevice);
  leaveInternalUse();
  if (failed != 0) return 1;

  char* folder = paths.folder;
  folder[0] = '\0';
  if ((subfolder == nullptr || subfolder[0] == '\0') && compareStringNoCaseBounded(path, "raw://", 6) != 0) {
    getPathDirectory(path, folder);
  } else if (subfolder != nullptr) {
    copyStringTruncated(folder, subfolder, sizeof paths.folder);
  }
  if (stringLength(hostPath) >= kHostPathBytes || loaderState.queueCount >= kImageQueueSize) {
    setSubsystemError(kErrorIndexDevice, 2, 1);
    return 1;
  }
  for (int32_t i = loaderState.queueCount; i > 0; --i) loaderState.queue[i] = loaderState.queue[i - 1];
  QueuedImage& entry = loaderState.queue[0];
  std::memset(&entry, 0, sizeof entry);
  copyStringTruncated(entry.hostPath, hostPath, sizeof entry.hostPath);
  copyStringTruncated(entry.subfolder, folder, sizeof entry.subfolder);
  entry.appendText = copyToLoaderHeap(appendText);
  entry.prependText = copyToLoaderHeap(prependText);
  ++loaderState.queueCount;
  return 0;
}

}  // namespace

int queueGameImage(const char* name, const char* subfolder, const char* appendText, const char* prependText) {
  auto* paths = static_cast<QueueRequestPaths*>(allocLoaderMemory(sizeof(QueueRequestPaths)));
  if (paths == nullptr) {
    setSubsystemError(kErrorIndexDevice, 2, 1);
    return 1;
  }
  const int result = queueGameImageWith(*paths, name, subfolder, appendText, prependText);
  freeLoaderMemory(paths);
  return result;
}

int32_t getQueuedImageCount() { return loaderState.queueCount; }

const QueuedImage* getQueuedImage(int32_t index) {
  return index >= 0 && index < loaderState.queueCount ? &loaderState.queue[index] : nullptr;
}

namespace {

// Runs the current image's entry point to its end (or until it leaves) with
// the game's error recording on and the API lock given up.
void runCurrentImage(GameImage* image) {
  DeviceState* device = getDeviceState();
  void* entry = getImageEntry(image);
  device->entryAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry));
  clearSurface(0);
  yieldToRuntime(1);
  int32_t stackSize = getConfigInt("SysStackSize", 32768);
  if (stackSize < 4096) stackSize = 4096;
  stackSize = static_cast<int32_t>((static_cast<uint32_t>(stackSize) + 4095u) & ~4095u);
  armQuitDeadlineFromConfig();
  resumeErrorRecording();
  setGameRunning(true);
  unlockApi();
  runGameEntry(entry, stackSize);
  lockApi();
  setGameRunning(false);
  suspendErrorRecording();
}

}  // namespace

int32_t loadAndRunLoop() {
  if (loaderState.queueCount == 0) {
    stopRuntime();
    return 0;
  }
  // What the last run left for the next image (device properties 15, 23):
  // the device's state is released with the runtime between images.
  int32_t exitCode = 0;
  uint8_t crashed = 0;
  bool first = true;
  while (loaderState.queueCount > 0) {
    if (!first) {
      if (startRuntime(loaderState.queue[0].subfolder) != 0) {
        if (isOutOfMemoryFlagSet()) {
          reportMemoryTooSmall(loaderState.applicationSize);
          clearOutOfMemoryFlag();
        }
        buildApiTable(&loaderApiTable());
        getDeviceState()->deviceState = kDeviceRunning;
        break;
      }
      buildApiTable(&loaderApiTable());
      getDeviceState()->deviceState = kDeviceRunning;
    }
    first = false;
    char hostPath[kHostPathBytes];
    copyString(hostPath, loaderState.queue[0].hostPath);
    GameImage* image = openGameImage(hostPath);
    if (image == nullptr) {
      stopRuntime();
      dequeueFirst();
      continue;
    }
    // Every game starts on an RGB 5:6:5 surface of the display's own
    // orientation.
    configureSurface(kPixelRgb565, 0, nullptr, 0);
    dequeueFirst();
    if (initSubsystems(kSubsystemMemory) != 0) {
      if (isOutOfMemoryFlagSet()) {
        reportMemoryTooSmall(loaderState.applicationSize);
        clearOutOfMemoryFlag();
      }
      unloadGameImage(image);
      stopRuntime();
      continue;
    }
    loaderState.currentImage = image;
    DeviceState* device = getDeviceState();
    device->previousExitCode = static_cast<uint8_t>(exitCode);
    device->previousCrashed = crashed;
    device->exitCode = 0;
    device->crashed = 0;
    // The splash screens hold the game back until they have had their time.
    runSplashList();
    // The quit time counts from the game's start, not from the runtime's.
    armQuitDeadlineFromConfig();
    runCurrentImage(image);
    // The image stays loaded until every game thread it started has ended.
    if (isSubsystemInitialised(kSubsystemThreadCore)) finishGameThreads(0);
    // Nothing of the game may sound or record on after it.
    stopSoundOutputThread();
    if (isExtensionInitialised(hashNameNoCase("k7rSoundRecord")) != 0 && isSoundRecording()) stopSoundRecording();
    armQuitDeadline(0);
    device = getDeviceState();
    exitCode = static_cast<int8_t>(device->exitCode);
    crashed = device->crashed;
    unloadGameImage(image);
    loaderState.currentImage = nullptr;
    stopRuntime();
  }
  platformOnShutdown(0);
  loaderState.started = 0;
  return exitCode;
}

int runGameEntry(void* entry, int32_t stackSize) {
  using Entry = int32_t (*)(int32_t);
  if (isStackSwitchEnabled()) {
    loaderState.savedFibre = getCurrentFibre();
    runOnGameStack(reinterpret_cast<GameEntryFunction>(entry), 0, stackSize, nullptr);
    loaderState.savedFibre = nullptr;
    return 0;
  }
  if (sigsetjmp(loaderState.jumpBuffer, 1) == 0) reinterpret_cast<Entry>(entry)(0);
  return 0;
}

void leaveGame() {
  // A game leaves from inside a host call (the exit entry, or a crash in a
  // runtime function): the API lock that call took is given back, since the
  // loader takes it again once the game is gone. The fast thunks take the
  // lock without noting a current function, so the lock itself is asked.
  if (holdsApiLock()) unlockApi();
  if (ThreadState* state = getThreadState()) state->currentApiFunction = 0;
  if (isStackSwitchEnabled() && loaderState.savedFibre != nullptr) {
    // A crash leaves from its signal handler: the signals it blocked must
    // not stay blocked for the next image.
    sigset_t crashSignals;
    sigemptyset(&crashSignals);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaddset(&crashSignals, signal);
    pthread_sigmask(SIG_UNBLOCK, &crashSignals, nullptr);
    exitFibre(loaderState.savedFibre, 0);
    // exitFibre returns only when it could not switch: nothing to go back to.
    showRuntimeError("stack switch error");
    std::_Exit(1);
  }
  siglongjmp(loaderState.jumpBuffer, 1);
}

GameImage* openGameImage(const char* hostPath) {
  ImageReadContext context{};
  context.file = openFileEx(hostPath, "rb", true);
  if (context.file == 0) {
    showRuntimeError("Can't open k7r file %s", hostPath);
    return nullptr;
  }
  context.stream = openDecompressionStream(kCompressionAny, readImageFromFile, &context);
  if (context.stream == 0) {
    showRuntimeError("Error reading k7r file %s", hostPath);
    closeFile(context.file);
    return nullptr;
  }
  loaderState.imageBeingRead = nullptr;
  // The game's own splash shows while the rest of the image is read.
  addSplash(createAppSplash());
  GameImage* image = readGameImage(hostPath, readImageBytes, &context);
  loaderState.quitDuringLoad = wasImageReadStoppedByQuit() ? 1 : 0;
  loaderState.applicationSize = getImageApplicationSize();
  if (isOutOfMemoryFlagSet()) {
    reportMemoryTooSmall(loaderState.applicationSize);
    clearOutOfMemoryFlag();
  }
  closeDecompressionStream(context.stream);
  closeFile(context.file);
  return image;
}

void reportMemoryTooSmall(int32_t applicationSize) {
  char replacement[256];
  if (applicationSize != 0) {
    const int32_t heaps = getHeapBytesTotal() / 1024;
    const int32_t application = applicationSize / 1024;
    const int32_t freeKb = hostServices().getDeviceProperty(30);
    if (readConfig("MemTooSmallToRunApp", replacement) == 0) {
      if (isSafeIntegerFormat(replacement)) {
        // The text was checked to hold nothing but up to three %d.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        showRuntimeError(replacement, heaps, application, freeKb);
#pragma GCC diagnostic pop
      } else {
        showRuntimeError("%s", replacement);
      }
      return;
    }
    showRuntimeError(
        "Insufficient memory to start application. Memory for heaps = %dk, Application size = %dk, OS reports free "
        "ram = %dk",
        heaps, application, freeKb);
    return;
  }
  if (readConfig("MemTooSmallToLoadApp", replacement) == 0) {
    showRuntimeError("%s", replacement);
    return;
  }
  showRuntimeError("%s", "Insufficient memory to start application. Not enough memory to begin loading k7r file.");
}

}  // namespace k7r
