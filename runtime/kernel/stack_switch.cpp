#include "runtime/kernel/stack_switch.h"

#include <cstring>

#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/fibres.h"
#include "runtime/kernel/host_thunks.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

PublishedStackBounds qvPublishedStackBounds;

#if defined(__arm__)
static_assert(offsetof(StackSwitchRecord, savedGameStackPointer) == 0, "read by host_thunks_arm.S");
static_assert(offsetof(StackSwitchRecord, savedHostStackPointer) == 8, "read by host_thunks_arm.S");
static_assert(offsetof(PublishedStackBounds, gameStackBase) == 0, "read by host_thunks_arm.S");
static_assert(offsetof(PublishedStackBounds, gameStackTop) == 4, "read by host_thunks_arm.S");
static_assert(offsetof(PublishedStackBounds, hostStackPointer) == 8, "read by host_thunks_arm.S");

extern "C" uint64_t qvCallGameStack(StackSwitchRecord* record, GameFunction7 function, const uintptr_t* arguments)
    __attribute__((visibility("hidden")));
#endif

namespace {

// Chosen once per start-up by configureStackSwitch; the stack switch is
// cleared again when the Fibre subsystem ends.
struct StackSwitchSettings {
  uint8_t stackSwitch;
  uint8_t spinLock = 1;
  uint8_t fastPathDisabled;
  uint8_t thunksDisabled;
};

StackSwitchSettings settings;

// The kernel is linked into the executable, so its thread-locals can use
// the initial-exec model: a host call reads them without a call into the
// dynamic linker.
__attribute__((tls_model("initial-exec"))) thread_local StackSwitchRecord* threadRecord = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local void* directCallbackMarker = nullptr;
// The fibre of the runOnGameStack call in progress on this thread.
__attribute__((tls_model("initial-exec"))) thread_local Fibre* threadGameStack = nullptr;

StackSwitchRecord* recordOrCreate() {
  if (threadRecord == nullptr) createStackSwitchRecord();
  return threadRecord;
}

struct GameStackCall {
  GameEntryFunction function;
  uintptr_t argument;
};

// First code on a game stack: host calls made from here on start their
// frames below the point where the host side waits for this fibre.
int32_t gameStackEntry(void* pair) {
  const auto* call = static_cast<const GameStackCall*>(pair);
  if (StackSwitchRecord* record = threadRecord) {
    Fibre* self = getCurrentFibre();
    record->savedHostStackPointer = self->parent != nullptr ? self->parent->savedStackPointer : 0;
    qvPublishStackBounds(record);
  }
  const int32_t result = call->function(call->argument);
  hostServices().runPendingExitCallback();
  return result;
}

uint64_t callOnGameStackService(GameFunction function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                uintptr_t a5, uintptr_t a6) {
  if (settings.stackSwitch == 0) return function(a1, a2, a3, a4, a5, a6);
  // The game-stack call passes a seventh word on the stack, which a
  // six-word function never reads.
  return callOnGameStack(reinterpret_cast<GameFunction7>(reinterpret_cast<void*>(function)), a1, a2, a3, a4, a5, a6, 0);
}

struct ThreadBody {
  GameFunction function;
  uintptr_t argument;
};

int32_t runThreadBody(uintptr_t body) {
  const auto* call = reinterpret_cast<const ThreadBody*>(body);
  return static_cast<int32_t>(call->function(call->argument, 0, 0, 0, 0, 0));
}

int32_t runThreadOnGameStack(GameFunction function, uintptr_t argument, int32_t stackSize, void* stackMemory) {
  ThreadBody body{function, argument};
  if (stackMemory == nullptr) stackSize = static_cast<int32_t>((static_cast<uint32_t>(stackSize) + 4095u) & ~4095u);
  return runOnGameStack(runThreadBody, reinterpret_cast<uintptr_t>(&body), stackSize, stackMemory);
}

void exitGameStackService(int32_t result) {
  Fibre* gameStack = threadGameStack;
  Fibre* current = getCurrentFibre();
  if (gameStack == nullptr || !isValidFibre(gameStack) || current == nullptr || current->stackSize == -1) return;
  // Called on a fibre the game made from its game stack: both end, or the
  // join in runOnGameStack would resume the game stack's code.
  if (current != gameStack) {
    gameStack->exitValue = result;
    gameStack->finished = 1;
  }
  exitFibre(gameStack->parent, result);
}

void createThreadStackRecords() {
  createFibreTable();
  createStackSwitchRecord();
}

void destroyThreadStackRecords() {
  destroyStackSwitchRecord();
  destroyFibreTable();
}

}  // namespace

bool isStackSwitchSupported() {
#if defined(__arm__)
  return true;
#else
  return false;
#endif
}

void resetStackSwitchSetting() { settings.stackSwitch = 0; }

extern "C" void qvPublishStackBounds(const StackSwitchRecord* record) {
  auto* published = &qvPublishedStackBounds;
  // Every slow host call publishes; with one game thread the words rarely
  // change, and a store costs a barrier each.
  if (__atomic_load_n(&published->gameStackBase, __ATOMIC_RELAXED) == record->gameStackBase &&
      __atomic_load_n(&published->gameStackTop, __ATOMIC_RELAXED) == record->gameStackTop &&
      __atomic_load_n(&published->hostStackPointer, __ATOMIC_RELAXED) == record->savedHostStackPointer)
    return;
  __atomic_store_n(&published->gameStackBase, record->gameStackBase, __ATOMIC_RELEASE);
  __atomic_store_n(&published->gameStackTop, record->gameStackTop, __ATOMIC_RELEASE);
  __atomic_store_n(&published->hostStackPointer, record->savedHostStackPointer, __ATOMIC_RELEASE);
}

void createStackSwitchRecord() {
  if (threadRecord != nullptr) return;
  auto* record = static_cast<StackSwitchRecord*>(k7rMallocOS(sizeof(StackSwitchRecord), true));
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  threadRecord = record;
  if (settings.stackSwitch != 0) qvPublishStackBounds(record);
}

void destroyStackSwitchRecord() {
  freeOSMemory(threadRecord);
  threadRecord = nullptr;
}

StackSwitchRecord* getStackSwitchRecord() { return threadRecord; }

void configureStackSwitch() {
  settings.stackSwitch = hostServices().readConfigBool("SysStackSwitch", true) && isStackSwitchSupported() ? 1 : 0;
  setConfigValue("k7r", "SysStackSwitch", settings.stackSwitch != 0 ? "1" : "0", 1);
  settings.spinLock = hostServices().readConfigBool("SysFastLockDisable", false) ? 0 : 1;
  settings.fastPathDisabled = static_cast<uint8_t>(hostServices().readConfigInt("SysStackSwitchFastDisable", 0));
  settings.thunksDisabled = hostServices().readConfigBool("DisableThunks", false) ? 1 : 0;
  const bool threadsDisabled =
      settings.thunksDisabled != 0 || (!hostServices().areThreadsAvailable() && settings.stackSwitch == 0);
  setApiLockMode(threadsDisabled, settings.spinLock != 0);
}

bool isStackSwitchEnabled() { return settings.stackSwitch != 0; }
bool isSpinLockEnabled() { return settings.spinLock != 0; }
bool isFastPathDisabled() { return settings.fastPathDisabled != 0; }
bool areThunksDisabledByConfig() { return settings.thunksDisabled != 0; }

int32_t getStackSwitchMode() {
  if (directCallbackMarker != nullptr) return 2;
  return settings.stackSwitch == 0 ? 1 : 0;
}

void setDirectCallbackFrame(void* marker) { directCallbackMarker = marker; }

bool isInDirectCallbackFrame() { return directCallbackMarker != nullptr; }

int32_t runOnGameStack(GameEntryFunction function, uintptr_t argument, int32_t stackSize, void* stackMemory) {
  GameStackCall call{function, argument};
  Fibre* fibre = createFibre(gameStackEntry, stackSize, &call, stackMemory, false);
  if (fibre == nullptr) return -1;
  StackSwitchRecord* record = recordOrCreate();
  StackSwitchRecord outer{};
  if (record != nullptr) {
    outer = *record;
    record->gameStackTop = reinterpret_cast<uintptr_t>(fibre->stackMemory) + static_cast<uint32_t>(stackSize);
    record->gameStackBase = reinterpret_cast<uintptr_t>(fibre->stackMemory);
  }
  Fibre* const outerGameStack = threadGameStack;
  threadGameStack = fibre;
  const int32_t result = joinFibre(fibre);
  threadGameStack = outerGameStack;
  // The game stack is gone: a host call made later must not start its frame
  // where the host side waited for it, nor a fast thunk take it for a game
  // stack.
  if (record != nullptr) {
    *record = outer;
    if (settings.stackSwitch != 0) qvPublishStackBounds(record);
  }
  return result;
}

uint64_t callOnGameStack(GameFunction7 function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                         uintptr_t a6, uintptr_t a7) {
  if (settings.stackSwitch == 0) return function(a1, a2, a3, a4, a5, a6, a7);
  StackSwitchRecord* record = threadRecord;
  if (record == nullptr || record->inHostCall == 0) {
    // The saved game stack pointer belongs to a host call that has ended (or
    // there never was one): running the function there would overwrite live
    // game frames.
    FibreSubsystemState& state = fibreSubsystemState();
    if (state.stackSwitchErrorReported == 0) {
      state.stackSwitchErrorReported = 1;
      showRuntimeError("stack switch error");
      breakIfDebugRequested();
    }
    return 0;
  }
#if defined(__arm__)
  record->inHostCall = 0;
  const uintptr_t arguments[7] = {a1, a2, a3, a4, a5, a6, a7};
  const uint64_t result = qvCallGameStack(record, function, arguments);
  record->inHostCall = 1;
  return result;
#else
  return function(a1, a2, a3, a4, a5, a6, a7);
#endif
}

#if defined(__arm__)
// Bookkeeping of the slow host-call path (host_thunks_arm.S). Answers, in
// r0, the stack pointer the call runs on (0: the current one) and, in r1,
// the saved game stack pointer to restore after it.
extern "C" __attribute__((visibility("hidden"))) uint64_t qvHostCallBegin(uintptr_t gameStackPointer, uintptr_t target,
                                                                          int32_t lock) {
  if (directCallbackMarker != nullptr) {
    apiEnter(lock, static_cast<uint32_t>(target));
    return 0;
  }
  StackSwitchRecord* record = settings.stackSwitch != 0 ? threadRecord : nullptr;
  if (record == nullptr || record->savedHostStackPointer == 0) {
    apiEnterOutsideCallbackFrame(lock, static_cast<uint32_t>(target));
    return 0;
  }
  const uintptr_t hostStackPointer = record->savedHostStackPointer;
  record->inHostCall = 1;
  qvPublishStackBounds(record);
  const uintptr_t previous = record->savedGameStackPointer;
  record->savedGameStackPointer = gameStackPointer;
  apiEnterOutsideCallbackFrame(lock, static_cast<uint32_t>(target));
  return static_cast<uint64_t>(hostStackPointer) | (static_cast<uint64_t>(previous) << 32);
}

extern "C" __attribute__((visibility("hidden"))) void qvHostCallEnd(uintptr_t hostStackPointer,
                                                                    uintptr_t previousGameStackPointer, int32_t lock) {
  if (hostStackPointer != 0) {
    StackSwitchRecord* record = threadRecord;
    record->savedGameStackPointer = previousGameStackPointer;
    record->inHostCall = 0;
  }
  if (directCallbackMarker != nullptr) {
    apiLeave(lock);
  } else {
    apiLeaveOutsideCallbackFrame(lock);
  }
}
#endif

void registerFibreSubsystem() { setSubsystemOperations(kSubsystemFibre, {initFibres, terminateFibres}); }

void addStackSwitchServices(HostServices& table) {
  table.callOnGameStack = callOnGameStackService;
  table.makeDynamicThunk = makeDynamicThunk;
  table.isInDirectCallbackFrame = isInDirectCallbackFrame;
  table.isStackSwitchEnabled = isStackSwitchEnabled;
  table.runOnGameStack = runThreadOnGameStack;
  table.exitGameStack = exitGameStackService;
  table.createThreadStackRecords = createThreadStackRecords;
  table.destroyThreadStackRecords = destroyThreadStackRecords;
}

}  // namespace k7r
