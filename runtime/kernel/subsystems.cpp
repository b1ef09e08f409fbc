/*
 * Starts and stops the runtime's subsystems, each one bit of a mask, and gives every managed
 * thread a record of its own. Init and terminate functions are registered per bit; initSubsystems
 * then walks one fixed table and terminateSubsystems another, so the caller's mask picks what runs
 * but not the order. The device part comes up before the start table is walked, because it creates
 * the thread-local key that the thread records hang on, and it goes down after the stop table.
 * Both paths share one state block, whose initialisedSet says what runs now.
 */
#include "runtime/kernel/subsystems.h"

#include <atomic>
#include <cstring>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/thread_primitives.h"

namespace k7r {

namespace {

// With fatal true, a failed init makes initSubsystems return 1 at once; with false the bit stays
// clear and the next row follows. A row switched off by its key is skipped before that test, so
// disabling a fatal subsystem is no failure.
struct SubsystemInfo {
  uint32_t bit;
  const char* disableKey;
  bool fatal;
};

// Start order. Device is not in it: the first start adds it itself.
const SubsystemInfo kStartOrder[] = {
    {kSubsystemCallbacks, "DisableCallbacks", true},
    {kSubsystemFile, "DisableFile", true},
    {kSubsystemDebug, "DisableDebug", true},
    {kSubsystemFibre, "DisableFibre", true},
    {kSubsystemThreadCore, "DisableThreadCore", true},
    {kSubsystemSurface, "DisableSurface", true},
    {kSubsystemExt, "DisableExt", true},
    {kSubsystemConfig, "DisableConfig", true},
    {kSubsystemCrypto, "DisableCrypto", true},
    {kSubsystemError, "DisableError", true},
    {kSubsystemMemory, "DisableMemory", true},
    {kSubsystemTimer, "DisableTimer", true},
    {kSubsystemSocket, "DisableSocket", false},
    {kSubsystemSecureStorage, "DisableSecureStorage", false},
    {kSubsystemVibra, "DisableVibra", false},
    {kSubsystemKeyboard, "DisableKeyboard", false},
    {kSubsystemPointer, "DisablePointer", false},
    {kSubsystemAccelerometer, "DisableAccelerometer", false},
    {kSubsystemSound, "DisableSound", false},
    {kSubsystemAudio, "DisableAudio", false},
    {kSubsystemVideo, "DisableVideo", false},
    {kSubsystemGL, "DisableGL", false},
    {kSubsystemCompression, "DisableCompression", false},
};

// This is not kStartOrder reversed: Keyboard starts before Pointer but stops long after it. A bit
// left out here would not be stopped or cleared by terminateSubsystems, so a new row in the start
// table needs an entry here too.
const uint32_t kStopOrder[] = {
    kSubsystemVideo,     kSubsystemAudio,      kSubsystemSound,  kSubsystemPointer,       kSubsystemAccelerometer,
    kSubsystemGL,        kSubsystemVibra,      kSubsystemTimer,  kSubsystemSecureStorage, kSubsystemSocket,
    kSubsystemConfig,    kSubsystemError,      kSubsystemMemory, kSubsystemCrypto,        kSubsystemExt,
    kSubsystemSurface,   kSubsystemKeyboard,   kSubsystemDebug,  kSubsystemFile,          kSubsystemCompression,
    kSubsystemCallbacks, kSubsystemThreadCore, kSubsystemFibre,
};

int bitIndex(uint32_t bit) { return __builtin_ctz(bit); }

SubsystemOperations& operationsFor(uint32_t bit) {
  static SubsystemOperations table[32] = {};
  static bool errorRegistered = false;
  // Filled in before the first lookup returns, so a later registration for the Error bit replaces
  // this pair and not the other way round. Other entries hold null pointers until they are
  // registered.
  if (!errorRegistered) {
    errorRegistered = true;
    table[bitIndex(kSubsystemError)] = {initErrorSubsystem, terminateErrorSubsystem};
  }
  return table[bitIndex(bit)];
}

DeviceState deviceState;

}  // namespace

void setSubsystemOperations(uint32_t bit, SubsystemOperations operations) {
  // Ignores anything but a single bit. 0x100 & 0xFF is 0 and passes; 0x300 & 0x2FF leaves 0x200
  // and is refused.
  if (bit == 0 || (bit & (bit - 1)) != 0) return;
  operationsFor(bit) = operations;
}

DeviceState* getDeviceState() { return &deviceState; }

namespace {

// Every host call reads its thread's record (apiEnter, apiLeave): a
// thread-local copy spares the platform's key lookup, which costs far more
// than the call itself under emulation. The key stays the record's home, so
// a deleted key still hides every record; the generation, changed with the
// key, retires the copies.
std::atomic<uint32_t> keyGeneration{1};
__attribute__((tls_model("initial-exec"))) thread_local ThreadState* cachedState = nullptr;
// A new thread starts at 0 while keyGeneration starts at 1, so its first getThreadState goes to
// the platform's slot.
__attribute__((tls_model("initial-exec"))) thread_local uint32_t cachedKeyGeneration = 0;
__attribute__((tls_model("initial-exec"))) thread_local uint32_t cachedKey = 0;

// The generation is read before the slot: if the key changes in between, the copy carries the old
// number and the next call looks again. A null record is cached as well.
ThreadState* refreshCachedState() {
  const uint32_t generation = keyGeneration.load(std::memory_order_relaxed);
  auto* state = static_cast<ThreadState*>(getThreadLocal(deviceState.threadStateKey));
  cachedState = state;
  cachedKeyGeneration = generation;
  cachedKey = deviceState.threadStateKey;
  return state;
}

// The platform may give a deleted key's number out again. Comparing keys alone would then accept a
// pointer from the earlier key; the counter tells the two apart.
void setThreadStateKey(uint32_t key) {
  deviceState.threadStateKey = key;
  keyGeneration.fetch_add(1, std::memory_order_relaxed);
}

void storeThreadState(ThreadState* state) {
  setThreadLocal(deviceState.threadStateKey, state);
  cachedState = state;
  cachedKeyGeneration = keyGeneration.load(std::memory_order_relaxed);
  cachedKey = deviceState.threadStateKey;
}

}  // namespace

int initSubsystems(uint32_t requested) {
  claimStateBlock(kStateBlockDevice, &deviceState, sizeof deviceState);
  // Nothing runs yet. The Device bit set at the end of this block keeps later calls from resetting
  // the overrides and creating a second key.
  if (deviceState.initialisedSet == 0) {
    deviceState.architectureOverride = -1;
    deviceState.floatingPointOverride = -1;
    deviceState.keyPropertyOverrides[0] = -1;
    deviceState.keyPropertyOverrides[1] = -1;
    deviceState.deviceState = kDeviceRunning;
    deviceState.handleCpuExceptions = 1;
    setThreadStateKey(createThreadLocalKey());
    if (hostServices().initPlatformLocale() != 0) {
      // The Device part did not start; nothing will delete the key later.
      deleteThreadLocalKey(deviceState.threadStateKey);
      setThreadStateKey(0);
      return 1;
    }
    deviceState.initialisedSet |= kSubsystemDevice;
  }
  deviceState.lastYieldMs = hostServices().getElapsedMs();

  requested &= ~deviceState.initialisedSet;
  if (requested == 0) return 0;
  for (const SubsystemInfo& info : kStartOrder) {
    if (!(requested & info.bit)) continue;
    if (hostServices().readConfigBool(info.disableKey, false)) continue;
    const SubsystemOperations& operations = operationsFor(info.bit);
    const bool started = operations.init != nullptr && operations.init() == 0;
    if (started) {
      // Set after init has returned, so code called from init still sees its own subsystem as not
      // running.
      deviceState.initialisedSet |= info.bit;
    } else if (info.fatal) {
      return 1;
    }
  }
  return 0;
}

void terminateSubsystems(uint32_t requested) {
  requested &= deviceState.initialisedSet;
  for (uint32_t bit : kStopOrder) {
    if (!(requested & bit)) continue;
    if (auto* terminate = operationsFor(bit).terminate) terminate();
    deviceState.initialisedSet &= ~bit;
  }
  // Comes after the loop because ThreadCore's terminate still finds its thread record through the
  // key deleted here.
  if (requested & kSubsystemDevice) {
    hostServices().platformTerminateDevice();
    hostServices().platformStopEventWatch();
    deleteThreadLocalKey(deviceState.threadStateKey);
    setThreadStateKey(0);
    deviceState.initialisedSet &= ~kSubsystemDevice;
    releaseStateBlock(kStateBlockDevice, &deviceState, sizeof deviceState);
  }
}

bool isSubsystemInitialised(uint32_t bits) { return (deviceState.initialisedSet & bits) != 0; }

bool isGameRunning() { return std::atomic_ref<uint8_t>(deviceState.gameRunning).load(std::memory_order_acquire) != 0; }

void setGameRunning(bool running) {
  std::atomic_ref<uint8_t>(deviceState.gameRunning).store(running ? 1 : 0, std::memory_order_release);
}

void applyCpuSettings() {
  // An absent key reads as -1 and leaves the earlier override in place.
  int32_t architecture = hostServices().readConfigInt("SysOverrideArch", -1);
  if (architecture != -1) deviceState.architectureOverride = architecture;
  int32_t floatingPoint = hostServices().readConfigInt("SysOverrideVfp", -1);
  if (floatingPoint != -1) deviceState.floatingPointOverride = floatingPoint;
  deviceState.handleCpuExceptions =
      hostServices().readConfigBool("SysHandleCpuExceptions", deviceState.handleCpuExceptions != 0) ? 1 : 0;
  hostServices().platformApplySysOverrides(deviceState.handleCpuExceptions);
}

void createThreadState() {
  // Without the device part there is no slot to hold the record.
  if (deviceState.threadStateKey == 0) return;
  void* memory = k7rMallocOS(sizeof(ThreadState), true);
  if (memory == nullptr) return;  // the thread's errors go to the orphan error
  std::memset(memory, 0, sizeof(ThreadState));
  ThreadState* state = static_cast<ThreadState*>(memory);
  storeThreadState(state);
  state->wakeEvent = createCoreSemaphore(0);
}

// The thread's link in the thread core holds a second pointer to this record. endThread therefore
// calls this under the table mutex and clears that pointer before unlocking, or wakeGameThreads
// could write to freed memory.
void destroyThreadState() {
  ThreadState* state = getThreadState();
  if (state == nullptr) return;
  destroyCoreSemaphore(state->wakeEvent);
  freeOSMemory(state);
  storeThreadState(nullptr);
}

ThreadState* getThreadState() {
  if (cachedKeyGeneration == keyGeneration.load(std::memory_order_relaxed) && cachedKey == deviceState.threadStateKey) {
    return cachedState;
  }
  return refreshCachedState();
}

}  // namespace k7r
