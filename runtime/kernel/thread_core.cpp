/*
 * Runs game threads, mutexes and semaphores as integer handles over fixed tables, and passes the
 * platform calls of game threads through a gate to the thread the platform picks. createThread
 * takes a slot and starts threadStart, which attaches a link, runs the game function and finishes
 * in endThread; the slot stays taken until joinThreadSlot has joined the platform thread. Stopping
 * is a request that the target carries out itself. The API lock is taken before the table mutex
 * where both are needed, and is released around joins and long waits, since an ending thread needs
 * it.
 */
#include "runtime/kernel/thread_core.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <climits>
#include <cstdarg>
#include <cstring>

#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_primitives.h"
#include "runtime/kernel/timers.h"

namespace k7r {

namespace {

// A game mutex. The owner is the platform identity of the thread that holds
// it (0 when free), not its GameThread: the mixer and the recording reader
// have no GameThread and still lock and unlock game mutexes.
struct MutexRecord {
  CoreMutex* mutex;
  std::atomic<uintptr_t> owner;
};

// A handle is a slot index plus the first handle of its kind, and the in-use arrays decide whether
// the rest of a slot means anything. initThreadCore claims the block and terminateThreadCore
// releases it.
struct ThreadCoreState {
  uint8_t threadInUse[kMaxGameThreads];  // changed under the table mutex
  GameThread threads[kMaxGameThreads];
  // Set while a thread joins the slot's platform thread with the API lock
  // released, so that no second join (or reap) of it starts meanwhile.
  uint8_t threadJoining[kMaxGameThreads];
  uint32_t threadRotation;
  // The mutex and semaphore tables change under the API lock; their lock,
  // wait and post entries run without it and read the flag first.
  std::atomic<uint8_t> mutexInUse[kMaxGameMutexes];
  MutexRecord mutexes[kMaxGameMutexes];
  uint32_t mutexRotation;
  std::atomic<uint8_t> semaphoreInUse[kMaxGameSemaphores];
  CoreSemaphore* semaphores[kMaxGameSemaphores];
  uint32_t semaphoreRotation;
  // An application thread that ends only itself clears this, and finishGameThreads then lets the
  // other threads run to their own end instead of stopping them.
  std::atomic<uint8_t> running;
  CoreMutex* tableMutex;
  uintptr_t applicationThread;
  // Posted once by each endThread; finishGameThreads waits on it.
  CoreSemaphore* threadEnded;
  // Starts at 1 for the application thread. A detached thread leaves the count in endThread, a
  // joinable one when it is joined.
  std::atomic<int32_t> liveCount;
  uint32_t linkKey;
  CoreMutex* gateMutex;
  CoreSemaphore* gateDone;
  // 1 from the posting of an asynchronous call until someone has taken its gateDone post. That
  // post has to be consumed before the gate is used again.
  uint8_t asyncPending;
  // Set last, after the words, by the gate; taken by whichever thread the
  // platform runs the call on.
  std::atomic<PlatformFunction> heldFunction;
  uintptr_t heldWords[kMaxPlatformCallWords];
  uint64_t heldResult;
  GameThread* gateCaller;
  uint32_t queuedCallbackId;
};

ThreadCoreState core;
// The process's main thread, recorded by the host before it starts the
// application thread; nothing reads it yet.
uintptr_t mainThread;

// Every locked host call looks up its thread's link (a pending stop is
// checked there): a thread-local copy spares the platform's key lookup. The
// key stays the link's home; the generation, changed with the key, retires
// the copies.
std::atomic<uint32_t> linkKeyGeneration{1};
__attribute__((tls_model("initial-exec"))) thread_local ThreadLink* cachedLink = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local uint32_t cachedLinkGeneration = 0;
__attribute__((tls_model("initial-exec"))) thread_local uint32_t cachedLinkKey = 0;

// Set on the thread that runs a held platform call for another thread.
thread_local bool runningAnotherThreadsCall = false;

void setLinkKey(uint32_t key) {
  core.linkKey = key;
  linkKeyGeneration.fetch_add(1, std::memory_order_relaxed);
}

void storeThreadLink(ThreadLink* link) {
  setThreadLocal(core.linkKey, link);
  cachedLink = link;
  cachedLinkGeneration = linkKeyGeneration.load(std::memory_order_relaxed);
  cachedLinkKey = core.linkKey;
}

// What a new platform thread needs to start game code; freed by it.
struct StartRecord {
  int32_t slot;
  GameFunction function;
  uintptr_t argument;
  uint32_t stackSize;
  void* stackMemory;
};

// Errors and queued callbacks of the thread extension are filed under this hash. The name is the
// one registerThreadExtension passes on.
uint32_t threadExtensionHash() {
  static const uint32_t hash = hashNameNoCase("k7rThread");
  return hash;
}

void recordError(int32_t code, int32_t severity) { setSubsystemError(threadExtensionHash(), code, severity); }

uintptr_t selfPlatformThread() { return static_cast<uintptr_t>(pthread_self()); }

// False throughout initThreadCore, because the subsystem bit is set after init returns. Code that
// runs during init has to work on core directly.
bool coreRuns() { return isSubsystemInitialised(kSubsystemThreadCore) && core.tableMutex != nullptr; }

void lockTable() { lockMutexObject(core.tableMutex, -1); }
void unlockTable() { unlockMutexObject(core.tableMutex); }

// First free slot from the rotation counter on; -1 when the table is full.
template <typename Flag>
int32_t takeSlot(Flag* inUse, int32_t size, uint32_t* rotation) {
  // With size 4 and rotation 6 the search tries 2, 3, 0, 1; if 2 is taken it returns 3 and
  // rotation becomes 7. Moving the start on keeps a freed handle from being handed out again at
  // once when other slots are free. The unsigned sum keeps the index in range even when the
  // counter wraps.
  for (int32_t step = 0; step < size; ++step) {
    const int32_t index = static_cast<int32_t>((*rotation + static_cast<uint32_t>(step)) % static_cast<uint32_t>(size));
    if (inUse[index] == 0) {
      inUse[index] = 1;
      ++*rotation;
      return index;
    }
  }
  return -1;
}

// Gives -1 for null, for a pointer outside the table and for one that points inside an element: an
// offset of twice the element size gives 2, one byte more gives -1. The addresses are compared as
// integers because the pointer may not belong to the array at all.
int32_t slotIndex(const GameThread* thread) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(thread);
  const uintptr_t first = reinterpret_cast<uintptr_t>(&core.threads[0]);
  if (address < first) return -1;
  const uintptr_t offset = address - first;
  if (offset % sizeof(GameThread) != 0 || offset / sizeof(GameThread) >= kMaxGameThreads) return -1;
  return static_cast<int32_t>(offset / sizeof(GameThread));
}

// The in-use slot of a thread handle, null when the handle is bad.
GameThread* threadOfHandle(int32_t handle) {
  if (!coreRuns() || handle < kFirstThreadHandle || handle >= kFirstThreadHandle + kMaxGameThreads) return nullptr;
  const int32_t index = handle - kFirstThreadHandle;
  // The mutex covers just the read of the flag. joinThreadSlot frees a slot with the API lock
  // held, so a caller that holds that lock can go on using the returned pointer until it lets go.
  lockTable();
  const bool inUse = core.threadInUse[index] != 0;
  unlockTable();
  return inUse ? &core.threads[index] : nullptr;
}

// The range test comes before the table is indexed: kFirstMutexHandle is slot 0, and
// kFirstMutexHandle + kMaxGameMutexes is the first value refused above it. The lookup takes no
// lock.
MutexRecord* mutexOfHandle(int32_t handle) {
  if (!coreRuns() || handle < kFirstMutexHandle || handle >= kFirstMutexHandle + kMaxGameMutexes) return nullptr;
  const int32_t index = handle - kFirstMutexHandle;
  return core.mutexInUse[index].load(std::memory_order_acquire) != 0 ? &core.mutexes[index] : nullptr;
}

CoreSemaphore* semaphoreOfHandle(int32_t handle) {
  if (!coreRuns() || handle < kFirstSemaphoreHandle || handle >= kFirstSemaphoreHandle + kMaxGameSemaphores) {
    return nullptr;
  }
  const int32_t index = handle - kFirstSemaphoreHandle;
  return core.semaphoreInUse[index].load(std::memory_order_acquire) != 0 ? core.semaphores[index] : nullptr;
}

// Goes by the platform identity stored at init, not by a slot number. A null pointer, or one that
// is not a slot, simply counts as not the application thread.
bool isApplicationThread(const GameThread* thread) {
  return thread != nullptr && slotIndex(thread) >= 0 &&
         pthread_equal(static_cast<pthread_t>(thread->platformThread),
                       static_cast<pthread_t>(core.applicationThread)) != 0;
}

bool stackSwitchEnabled() { return hostServices().isStackSwitchEnabled(); }

// Runs and clears the calling thread's exit callback; the API lock is held.
void runExitCallback(GameThread* self) {
  if (self == nullptr || self->exitCallback == nullptr) return;
  const GameFunction callback = self->exitCallback;
  // Cleared before the call, so a callback that ends the thread itself does not get started a
  // second time by endThread.
  self->exitCallback = nullptr;
  callGameFunction(callback, 0, 0, 0, 0, 0);
}

// Joins a finished (or finishing) slot's platform thread and frees the slot.
// Called with the API lock held; it is released for the join.
int joinThreadSlot(GameThread* thread, int32_t* out) {
  const int32_t index = slotIndex(thread);
  lockTable();
  core.threadJoining[index] = 1;
  unlockTable();
  // The thread being joined takes the API lock in endThread. Holding it across pthread_join would
  // leave the two waiting for each other.
  unlockApi();
  const int joined = pthread_join(static_cast<pthread_t>(thread->platformThread), nullptr);
  lockApi();
  // The slot stays in use when the join fails; dropping the joining mark lets a later join try
  // again.
  if (joined != 0) {
    lockTable();
    core.threadJoining[index] = 0;
    unlockTable();
    recordError(kThreadErrorWaitFailed, 1);
    return 1;
  }
  if (out != nullptr) *out = thread->exitValue;
  if (thread->detached.load() == 0) core.liveCount.fetch_sub(1);
  lockTable();
  // The link outlives the thread's own endThread because other threads reach it through the slot;
  // it is freed here, once the thread is gone. If it is the caller's own link, the thread-local
  // copy has to go first.
  if (thread->link != nullptr) {
    if (thread->link == getThreadLink()) storeThreadLink(nullptr);
    freeOSMemory(thread->link);
  }
  // createThread writes just the exit callback and the platform thread into a slot, so all other
  // fields must be back at zero before the in-use flag is cleared.
  thread->platformThread = 0;
  thread->detached = 0;
  thread->stopRequested = 0;
  thread->stopCarriedOut = 0;
  thread->finished = 0;
  thread->exitValue = 0;
  thread->exitCallback = nullptr;
  thread->link = nullptr;
  core.threadJoining[index] = 0;
  core.threadInUse[index] = 0;
  unlockTable();
  return 0;
}

// Frees every other slot whose thread is detached and has finished.
void reapDetachedThreads() {
  for (;;) {
    GameThread* found = nullptr;
    GameThread* self = getCurrentThreadContext();
    lockTable();
    for (int32_t i = 0; i < kMaxGameThreads && found == nullptr; ++i) {
      GameThread* thread = &core.threads[i];
      if (core.threadInUse[i] && !core.threadJoining[i] && thread != self && thread->detached.load() &&
          thread->finished.load()) {
        found = thread;
      }
    }
    unlockTable();
    // The search starts again from slot 0 after each join, because the join let go of the API lock
    // and the table may have changed. A failed join ends the loop, or the same slot would be found
    // again without end.
    if (found == nullptr || joinThreadSlot(found, nullptr) != 0) return;
  }
}

// As large as the main thread's: the crash report runs on it.
constexpr uint32_t kSignalStackBytes = 204800;

// Signal stacks are per thread: without one a game thread that overflows
// its stack dies without a crash report.
void installThreadSignalStack(ThreadLink* link) {
  if (link == nullptr) return;
  stack_t current{};
  // The thread already has a signal stack. link->signalStack stays null, so
  // removeThreadSignalStack leaves that stack alone too.
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  void* memory = k7rMallocOS(kSignalStackBytes, true);
  if (memory == nullptr) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kSignalStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    freeOSMemory(memory);
    return;
  }
  link->signalStack = memory;
}

void removeThreadSignalStack(ThreadLink* link) {
  if (link == nullptr || link->signalStack == nullptr) return;
  // The stack is switched off before its memory is freed, or a later signal would run on freed
  // memory.
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  freeOSMemory(link->signalStack);
  link->signalStack = nullptr;
}

void* threadStart(void* argument) {
  auto* record = static_cast<StartRecord*>(argument);
  lockApi();
  runThreadStartHooks();
  resumeErrorRecording();
  installThreadSignalStack(getThreadLink());
  const GameFunction function = record->function;
  const uintptr_t functionArgument = record->argument;
  const auto stackSize = static_cast<int32_t>(record->stackSize);
  void* const stackMemory = record->stackMemory;
  // The record is copied to locals and freed before the game function runs, because that function
  // may end the thread without coming back here.
  freeOSMemory(record);
  unlockApi();
  int32_t result;
  if (stackSwitchEnabled()) {
    // The body's stack is the one the game asked for; this platform thread
    // only hosts it.
    result = hostServices().runOnGameStack(function, functionArgument, stackSize, stackMemory);
  } else {
    result = static_cast<int32_t>(function(functionArgument, 0, 0, 0, 0, 0));
  }
  endThread(result, false);
  return nullptr;
}

// 5000 becomes 8192, while 4096 stays as it is. createThread passes a positive int32_t, so the
// addition cannot overflow.
uint32_t roundUpToPage(uint32_t size) { return (size + 4095u) & ~4095u; }

void leaveGameOnApplicationThread() { hostServices().leaveGame(); }

// Ends a game thread other than the application thread; does not return.
[[noreturn]] void endGameThread(GameThread* self, int32_t result) {
  if (stackSwitchEnabled()) {
    lockApi();
    runExitCallback(self);
    unlockApi();
    hostServices().exitGameStack(result);
  }
  endThread(result, false);
  pthread_exit(nullptr);
}

// Call it with the API lock held, since exitGameAndThreads releases it. Other game threads are not
// asked to stop.
void leaveCurrentGameThread() { exitGameAndThreads(0, 0); }

// At the end of a game thread's body, still on its game stack and without
// the API lock, as game code runs: the exit callback is game code too.
void runPendingExitCallback() {
  GameThread* self = getCurrentThreadContext();
  if (self == nullptr || isApplicationThread(self) || self->exitCallback == nullptr) return;
  const GameFunction callback = self->exitCallback;
  self->exitCallback = nullptr;
  callback(0, 0, 0, 0, 0, 0);
}

// A crash ends the run: every other thread is stopped and the crashing one
// ends. A crash in game code comes without the API lock, one inside a host
// call with it (whichever thunk took it).
void endRunAfterCrash() {
  if (!holdsApiLock()) lockApi();
  exitGameAndThreads(1, getDeviceState()->exitCode);
}

bool canWaitInYield() {
  GameThread* self = getCurrentThreadContext();
  // A thread asked to stop must get to its next locked call, not sleep.
  return self == nullptr || self->stopRequested.load() == 0;
}

void carryOutPendingStop() {
  GameThread* self = getCurrentThreadContext();
  if (self == nullptr || self->stopRequested.load() == 0 || self->stopCarriedOut.load() != 0) return;
  // The exit callback runs on the way out and can make host calls that arrive here again. With the
  // mark set first they pass, so the callback can finish instead of being cut off by the same
  // stop.
  self->stopCarriedOut = 1;
  exitCurrentThread(0);
}

// The mutex keeps endThread from clearing the link's state between the test and the read. Null
// means no slot, no link yet or a thread that has already ended.
ThreadState* threadStateOfGameThread(GameThread* thread) {
  if (thread == nullptr || slotIndex(thread) < 0) return nullptr;
  lockTable();
  ThreadState* state = thread->link != nullptr ? thread->link->state : nullptr;
  unlockTable();
  return state;
}

// Reads twelve words whatever the call's real count, so both callers hand it a full array with the
// unused words zeroed.
uint64_t callWithWords(PlatformFunction function, const uintptr_t* words) {
  return function(words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7], words[8], words[9],
                  words[10], words[11]);
}

// The count is clamped to 0 through kMaxPlatformCallWords, and words beyond that are dropped. Each
// argument is read as a uintptr_t, so the variadic callers must pass pointer-sized values and cast
// anything narrower.
uint64_t callPlatformFunctionList(PlatformFunction function, bool asynchronous, int32_t count, va_list list) {
  uintptr_t words[kMaxPlatformCallWords] = {};
  if (count < 0) count = 0;
  if (count > kMaxPlatformCallWords) count = kMaxPlatformCallWords;
  for (int32_t i = 0; i < count; ++i) words[i] = va_arg(list, uintptr_t);
  return callPlatformFunction(function, asynchronous, count, words);
}

int32_t threadErrorCode() { return takeSubsystemError(threadExtensionHash()); }
const char* threadErrorText() { return ""; }
void terminateThreadExtension() {}

}  // namespace

int initThreadCore() {
  claimStateBlock(kStateBlockThreadCore, &core, sizeof core);
  core.tableMutex = createMutexObject();
  if (core.tableMutex == nullptr) return 1;
  core.running = 1;
  core.liveCount = 1;
  core.threadEnded = createCoreSemaphore(0);
  setLinkKey(createThreadLocalKey());
  core.gateMutex = createMutexObject();
  core.gateDone = createCoreSemaphore(0);
  // One test covers all the parts created above. terminateThreadCore doubles as the cleanup for a
  // half-built core, so some of what it is given to destroy may be null here.
  if (core.threadEnded == nullptr || core.linkKey == 0 || core.gateMutex == nullptr || core.gateDone == nullptr) {
    terminateThreadCore();
    return 1;
  }
  lockTable();
  // The table is empty at this point and the application thread gets a slot like any other. Being
  // detached, it is refused by joinThread, and terminateThreadCore clears the slot by hand.
  const int32_t slot = takeSlot(core.threadInUse, kMaxGameThreads, &core.threadRotation);
  core.threads[slot].detached = 1;
  core.threads[slot].platformThread = selfPlatformThread();
  unlockTable();
  core.applicationThread = selfPlatformThread();
  // The hooks look for the slot by platform thread, so this must follow the assignment above.
  runThreadStartHooks();
  installThreadSignalStack(getThreadLink());
  if (createApiLock() != 0) {
    terminateThreadCore();
    return 1;
  }
  // Init returns with the API lock held by the application thread. terminateThreadCore counts on
  // that when it passes true to endThread.
  lockApi();
  return 0;
}

void terminateThreadCore() {
  if (core.tableMutex != nullptr && getCurrentThreadContext() != nullptr) endThread(0, true);
  // endThread left the API lock free; nothing below takes it.
  if (core.tableMutex != nullptr) {
    lockTable();
    for (int32_t i = 0; i < kMaxGameThreads; ++i) {
      GameThread& thread = core.threads[i];
      // Skips free slots and other threads' slots. The application thread's slot is the one that
      // cannot go through joinThreadSlot, since no one joins that thread.
      if (!core.threadInUse[i] || pthread_equal(static_cast<pthread_t>(thread.platformThread),
                                                static_cast<pthread_t>(core.applicationThread)) == 0) {
        continue;
      }
      // The calling thread's copy is cleared before the memory goes, or getThreadLink would go on
      // returning the freed link.
      if (thread.link != nullptr && thread.link == getThreadLink()) storeThreadLink(nullptr);
      freeOSMemory(thread.link);
      thread.link = nullptr;
      core.threadInUse[i] = 0;
    }
    unlockTable();
  }
  for (int32_t i = 0; i < kMaxGameMutexes; ++i) {
    if (core.mutexInUse[i].load() != 0) destroyMutexObject(core.mutexes[i].mutex);
  }
  for (int32_t i = 0; i < kMaxGameSemaphores; ++i) {
    if (core.semaphoreInUse[i].load() != 0) destroyCoreSemaphore(core.semaphores[i]);
  }
  // A posted call may still be waiting for the platform's thread, which
  // would post the semaphore destroyed below: wait for it first.
  if (core.gateMutex != nullptr && core.asyncPending != 0) {
    waitCoreSemaphore(core.gateDone, -1);
    core.asyncPending = 0;
  }
  destroyMutexObject(core.gateMutex);
  destroyCoreSemaphore(core.gateDone);
  destroyMutexObject(core.tableMutex);
  destroyCoreSemaphore(core.threadEnded);
  destroyApiLock();
  // Deleted late because getThreadLink and getCurrentThreadContext, used above, find the link
  // through this key.
  deleteThreadLocalKey(core.linkKey);
  setLinkKey(0);
  releaseStateBlock(kStateBlockThreadCore, &core, sizeof core);
}

// The entries differ in what they expect of the API lock: leaveCurrentThread and
// carryOutPendingStop need it held, because they release it on the way out, while
// runPendingExitCallback runs game code and is called without it.
void addThreadCoreServices(HostServices& table) {
  table.currentGameThread = getCurrentThreadContext;
  table.threadStateOf = threadStateOfGameThread;
  table.wakeThreads = wakeGameThreads;
  table.liveGameThreadCount = getThreadCount;
  table.canWaitInYield = canWaitInYield;
  table.leaveCurrentThread = leaveCurrentGameThread;
  table.areThreadsAvailable = areThreadsAvailable;
  table.runPendingExitCallback = runPendingExitCallback;
  table.carryOutPendingStop = carryOutPendingStop;
  table.leaveGameAfterCrash = endRunAfterCrash;
  table.platformCallOwner = getPlatformCallCaller;
}

void registerThreadCoreSubsystem() {
  setSubsystemOperations(kSubsystemThreadCore, {initThreadCore, terminateThreadCore});
}

// Attaches the calling platform thread to the core; the link key must exist by then. A thread with
// no slot still gets a link, but its thread pointer stays null, so getCurrentThreadContext returns
// null for it. When the link cannot be allocated, none of the other per-thread parts are made.
void runThreadStartHooks() {
  auto* link = static_cast<ThreadLink*>(k7rMallocOS(sizeof(ThreadLink), true));
  if (link == nullptr) return;
  std::memset(link, 0, sizeof *link);
  storeThreadLink(link);
  const uintptr_t self = selfPlatformThread();
  // createThread holds this mutex from before it takes the slot until it has stored the platform
  // thread. A new thread that gets here early waits, and then finds its slot.
  lockTable();
  for (int32_t i = 0; i < kMaxGameThreads; ++i) {
    GameThread& thread = core.threads[i];
    if (core.threadInUse[i] && thread.link == nullptr &&
        pthread_equal(static_cast<pthread_t>(thread.platformThread), static_cast<pthread_t>(self)) != 0) {
      thread.link = link;
      link->thread = &thread;
      break;
    }
  }
  unlockTable();
  hostServices().createThreadStackRecords();
  createThreadState();
  // Read back because createThreadState may have failed, in which case the link keeps null. It is
  // stored under the table mutex since wakeGameThreads follows this pointer from other threads.
  ThreadState* state = getThreadState();
  lockTable();
  link->state = state;
  unlockTable();
  // Parts of subsystems that do not run yet are left out. In a full start the application thread
  // passes here before Memory, Timer and GL have started, so it gets none of the three from these
  // lines.
  if (isSubsystemInitialised(kSubsystemTimer)) createTimerList();
  if (isSubsystemInitialised(kSubsystemMemory)) createAllocatorTable();
  if (isSubsystemInitialised(kSubsystemGL)) hostServices().createGLThreadState();
}

// Ends the calling thread's life as a game thread, but not the platform thread. Pass true if the
// caller already holds the API lock; it is free on return either way.
void endThread(int32_t result, bool apiLockHeld) {
  if (!apiLockHeld) lockApi();
  GameThread* self = getCurrentThreadContext();
  runExitCallback(self);
  if (self != nullptr) {
    self->exitValue = result;
    // finished means the game side is over while the platform thread still runs the lines below.
    // The slot therefore cannot be reused until joinThreadSlot has waited for the thread with
    // pthread_join.
    self->finished = 1;
  }
  ThreadLink* link = getThreadLink();
  // Held over the whole teardown, so wakeGameThreads finds either a complete thread record or a
  // null pointer.
  lockTable();
  removeThreadCallbacks(self);
  if (isSubsystemInitialised(kSubsystemMemory)) destroyAllocatorTable();
  if (isSubsystemInitialised(kSubsystemGL)) hostServices().destroyGLThreadState();
  if (isSubsystemInitialised(kSubsystemTimer)) destroyTimerList();
  hostServices().destroyThreadStackRecords();
  destroyThreadState();
  if (link != nullptr) link->state = nullptr;
  unlockTable();
  // Kept until here, so a fault during the teardown above still has a signal stack to run on.
  removeThreadSignalStack(link);
  if (self != nullptr && self->detached.load() != 0) core.liveCount.fetch_sub(1);
  // Posted while the API lock is held. finishGameThreads takes that lock again after its wait, so
  // it looks at the table after this thread has let go.
  postCoreSemaphore(core.threadEnded);
  unlockApi();
}

ThreadLink* getThreadLink() {
  const uint32_t key = core.linkKey;
  const uint32_t generation = linkKeyGeneration.load(std::memory_order_relaxed);
  if (cachedLinkGeneration == generation && cachedLinkKey == key) return cachedLink;
  // Key 0 stands for no core, before init or after terminate, and gives null without asking the
  // platform. The result is cached even when null, so a thread without a link does not repeat the
  // lookup on each call.
  cachedLink = key != 0 ? static_cast<ThreadLink*>(getThreadLocal(key)) : nullptr;
  cachedLinkGeneration = generation;
  cachedLinkKey = key;
  return cachedLink;
}

GameThread* getCurrentThreadContext() {
  ThreadLink* link = getThreadLink();
  return link != nullptr ? link->thread : nullptr;
}

uintptr_t getApplicationThread() { return core.applicationThread; }
void recordMainThread() { mainThread = selfPlatformThread(); }
bool hasOtherThreads() { return core.liveCount.load() > 1; }

bool areThreadsAvailable() {
  return coreRuns() && !isApiLockThreadsDisabled() && !hostServices().readConfigBool("DisableThreads", false);
}

int32_t getThreadCount() { return core.liveCount.load(); }

// Returns a handle, or 0 on failure. The new thread can run before this returns, so what it needs
// must be in the slot or the start record before the table mutex is released.
int32_t createThread(GameFunction function, uintptr_t argument, GameFunction exitCallback, int32_t stackSize,
                     void* stackMemory) {
  if (!coreRuns() || function == nullptr) {
    recordError(kThreadErrorBadArgument, 1);
    return 0;
  }
  // Gives back the slots of finished detached threads before one is looked for. It comes before
  // the table is locked because joining takes the table mutex itself and releases the API lock for
  // a while.
  reapDetachedThreads();
  lockTable();
  core.liveCount.fetch_add(1);
  // A size of 0 or less means the configured stack size, or 0x8000 (32768) bytes if nothing is
  // configured.
  if (stackSize <= 0) stackSize = hostServices().readConfigInt("SysStackSize", 0x8000);
  const int32_t index = takeSlot(core.threadInUse, kMaxGameThreads, &core.threadRotation);
  if (index < 0) {
    core.liveCount.fetch_sub(1);
    unlockTable();
    return 0;
  }
  GameThread& thread = core.threads[index];
  thread.exitCallback = exitCallback;
  auto* record = static_cast<StartRecord*>(k7rMallocOS(sizeof(StartRecord), true));
  uintptr_t platformThread = 0;
  bool started = false;
  if (record != nullptr) {
    *record = StartRecord{index, function, argument, static_cast<uint32_t>(stackSize), stackMemory};
    // With stack switching the game function gets a stack of its own, so
    // the platform thread keeps the platform's default one.
    if (stackSwitchEnabled()) {
      started = startPlatformThread(threadStart, record, 0, nullptr, &platformThread) == 0;
    } else {
      started = startPlatformThread(threadStart, record, roundUpToPage(static_cast<uint32_t>(stackSize)), stackMemory,
                                    &platformThread) == 0;
    }
  }
  // Also reached when the start record could not be allocated. The thread did not run, so the
  // record is still this function's to free; after a successful start it belongs to threadStart.
  // Slot, callback and live count all go back to what they were.
  if (!started) {
    thread.exitCallback = nullptr;
    core.threadInUse[index] = 0;
    freeOSMemory(record);
    core.liveCount.fetch_sub(1);
    unlockTable();
    return 0;
  }
  thread.platformThread = platformThread;
  unlockTable();
  return kFirstThreadHandle + index;
}

// 0 means the core is down or the caller has no thread context; -1 means the context is not an
// in-use slot.
int32_t getCurrentThreadHandle() {
  if (!coreRuns()) return 0;
  GameThread* self = getCurrentThreadContext();
  if (self == nullptr) return 0;
  const int32_t index = slotIndex(self);
  if (index < 0) return -1;
  lockTable();
  const bool inUse = core.threadInUse[index] != 0;
  unlockTable();
  return inUse ? kFirstThreadHandle + index : -1;
}

// When there is nothing to leave (a thread without a slot, or no run loop
// to go back to) these return, with the API lock taken again, since their
// caller's host call releases it on its way out.
void exitCurrentThread(int32_t result) {
  // endGameThread takes the API lock itself through endThread or for the exit callback, so it must
  // be free here. It does not return; just the application thread and threads without a slot get
  // past the next lines.
  unlockApi();
  GameThread* self = getCurrentThreadContext();
  if (self != nullptr && !isApplicationThread(self)) endGameThread(self, result);
  if (self != nullptr) {
    core.running = 0;
    leaveGameOnApplicationThread();
  }
  lockApi();
}

void exitGameAndThreads(int stopOthers, int32_t result) {
  // Done before the unlock, because stopAllThreads may join finished threads and joinThreadSlot
  // expects the API lock.
  if (stopOthers != 0) stopAllThreads();
  unlockApi();
  GameThread* self = getCurrentThreadContext();
  if (self != nullptr && !isApplicationThread(self)) endGameThread(self, result);
  if (self != nullptr) {
    // When the others were told to stop, running stays 1 and finishGameThreads sends the stop
    // again, which also reaches threads created in the meantime.
    if (stopOthers == 0) core.running = 0;
    leaveGameOnApplicationThread();
  }
  lockApi();
}

int joinThread(int32_t handle, int32_t* result) {
  GameThread* thread = threadOfHandle(handle);
  if (thread == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  lockTable();
  // A detached thread is left for reapDetachedThreads, and one being joined belongs to another
  // caller already. A second pthread_join on the same thread has undefined results.
  const bool joinable = thread->detached.load() == 0 && core.threadJoining[slotIndex(thread)] == 0;
  unlockTable();
  if (!joinable) {
    recordError(kThreadErrorBadArgument, 1);
    return 1;
  }
  return joinThreadSlot(thread, result);
}

int detachThread(int32_t handle) {
  GameThread* thread = threadOfHandle(handle);
  if (thread == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  lockTable();
  const bool detachable = thread->detached.load() == 0 && core.threadJoining[slotIndex(thread)] == 0;
  unlockTable();
  if (!detachable) {
    recordError(kThreadErrorBadArgument, 1);
    return 1;
  }
  // An already finished thread will not pass through endThread again, so it is joined here.
  // detached is still 0 at this point, which makes joinThreadSlot lower the live count; for a
  // running thread endThread does that later.
  if (thread->finished.load() != 0) return joinThreadSlot(thread, nullptr);
  thread->detached = 1;
  return 0;
}

// Asks another thread to stop and returns without waiting for it. The target ends itself the next
// time carryOutPendingStop runs on it. A second request for the same thread and a request for the
// caller's own thread are both errors.
int interruptThread(int32_t handle) {
  GameThread* thread = threadOfHandle(handle);
  if (thread == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  if (thread->stopRequested.load() != 0) {
    recordError(kThreadErrorStopRequested, 1);
    return 1;
  }
  if (thread == getCurrentThreadContext()) {
    recordError(kThreadErrorBadArgument, 1);
    return 1;
  }
  // Set before the wake, so the woken thread finds the request and canWaitInYield keeps it from
  // going back to sleep.
  thread->stopRequested = 1;
  wakeFromCallback(thread);
  return 0;
}

// Asks all threads but the caller to stop, without waiting for those still running. The table
// mutex is taken anew for each slot, because joinThreadSlot locks it too.
void stopAllThreads() {
  GameThread* self = getCurrentThreadContext();
  for (int32_t i = 0; i < kMaxGameThreads; ++i) {
    GameThread* thread = &core.threads[i];
    if (thread == self) continue;
    lockTable();
    const bool candidate = core.threadInUse[i] != 0 && core.threadJoining[i] == 0;
    unlockTable();
    if (!candidate) continue;
    if (thread->finished.load() != 0) {
      // A finished joinable thread is joined at once. A finished detached one is left for
      // reapDetachedThreads.
      if (thread->detached.load() == 0) joinThreadSlot(thread, nullptr);
      continue;
    }
    // From here on no one has to join the thread: endThread lowers the live count and the reaper
    // frees the slot. exchange returns the old value, so a thread that was asked before is not
    // woken again.
    thread->detached = 1;
    if (thread->stopRequested.exchange(1) == 0) wakeFromCallback(thread);
  }
}

// Waits until the caller's is the last thread left. It is called with the API lock held, and gives
// it up while it sleeps.
void finishGameThreads(int32_t result) {
  (void)result;
  if (core.running.load() != 0) stopAllThreads();
  GameThread* self = getCurrentThreadContext();
  for (;;) {
    int32_t pending = 0;
    int32_t unfinishedOthers = 0;
    lockTable();
    for (int32_t i = 0; i < kMaxGameThreads; ++i) {
      if (!core.threadInUse[i]) continue;
      const GameThread& thread = core.threads[i];
      const bool finished = thread.finished.load() != 0;
      // Counts threads that still run and finished ones no one has joined. Take the caller, a
      // finished joinable thread and a finished detached one: pending is 2 and no other is
      // unfinished, so stopAllThreads joins the second. The next round counts 1 and leaves the
      // loop, and reapDetachedThreads frees the third.
      if (!finished || thread.detached.load() == 0) ++pending;
      if (!finished && &thread != self) ++unfinishedOthers;
    }
    unlockTable();
    if (pending <= 1) break;
    // Only this thread waits on the semaphore: a count read here is taken.
    while (getCoreSemaphoreCount(core.threadEnded) > 0) waitCoreSemaphore(core.threadEnded, -1);
    lockTable();
    // Counted again after the posts were drained. A thread whose post was just taken will not post
    // a second time, so waiting on the older count could last forever.
    unfinishedOthers = 0;
    for (int32_t i = 0; i < kMaxGameThreads; ++i) {
      if (core.threadInUse[i] && &core.threads[i] != self && core.threads[i].finished.load() == 0) ++unfinishedOthers;
    }
    unlockTable();
    if (unfinishedOthers == 0) {
      stopAllThreads();
      continue;
    }
    // Ending threads need the API lock in endThread, and could not get as far as the post this
    // waits for while it is held.
    unlockApi();
    waitCoreSemaphore(core.threadEnded, -1);
    lockApi();
  }
  reapDetachedThreads();
}

// A null target means the calling thread. Besides the target, every thread inside a woken wait is
// woken. The table mutex is held to the end, so endThread cannot free a record while it is being
// used here.
void wakeGameThreads(GameThread* target) {
  if (!coreRuns()) return;
  if (target == nullptr) target = getCurrentThreadContext();
  lockTable();
  for (int32_t i = 0; i < kMaxGameThreads; ++i) {
    GameThread& thread = core.threads[i];
    if (!core.threadInUse[i] || thread.finished.load() != 0 || thread.link == nullptr) continue;
    ThreadState* state = thread.link->state;
    if (state == nullptr) continue;
    // Both fields are plain bytes shared between threads, hence the atomic builtins. The interrupt
    // flag is set before the post, so a thread the post wakes can see why.
    const bool inYield = __atomic_load_n(&state->wokenWaitDepth, __ATOMIC_ACQUIRE) != 0;
    if (inYield) __atomic_store_n(&state->yieldInterrupt, 1, __ATOMIC_RELEASE);
    // Posts just when the count is 0, so repeated wakes do not pile up. A target that is not
    // waiting gets the post as well, and its next wait on the event ends at once.
    if ((&thread == target || inYield) && state->wakeEvent != nullptr && getCoreSemaphoreCount(state->wakeEvent) == 0) {
      postCoreSemaphore(state->wakeEvent);
    }
  }
  unlockTable();
}

int32_t createMutex() {
  if (!coreRuns()) return 0;
  CoreMutex* object = createMutexObject();
  if (object == nullptr) return 0;
  const int32_t index = takeSlot(core.mutexInUse, kMaxGameMutexes, &core.mutexRotation);
  // Table full: the object was made before the slot was looked for, so it has to be destroyed
  // again.
  if (index < 0) {
    destroyMutexObject(object);
    return 0;
  }
  core.mutexes[index].mutex = object;
  core.mutexes[index].owner.store(0);
  // The lock entries read the record once they see the flag.
  core.mutexInUse[index].store(1, std::memory_order_release);
  return kFirstMutexHandle + index;
}

int destroyMutex(int32_t handle) {
  MutexRecord* record = mutexOfHandle(handle);
  if (record == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  const int32_t index = handle - kFirstMutexHandle;
  // The flag goes first, so later lock calls refuse the handle before the object is destroyed.
  core.mutexInUse[index].store(0, std::memory_order_release);
  destroyMutexObject(record->mutex);
  record->mutex = nullptr;
  record->owner.store(0);
  return 0;
}

int lockMutex(int32_t handle, int32_t timeoutMs) {
  MutexRecord* record = mutexOfHandle(handle);
  if (record == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  const uintptr_t self = selfPlatformThread();
  // A second lock by the holder is an error and does not block. Relaxed order is enough here,
  // because a thread can find its own identity only if it stored it itself.
  if (record->owner.load(std::memory_order_relaxed) == self) {
    recordError(kThreadErrorMutexOwnership, 1);
    return 1;
  }
  const int result = lockMutexObject(record->mutex, timeoutMs);
  // A lock that failed or timed out leaves the owner alone, since the mutex may belong to another
  // thread.
  if (result == 0) record->owner.store(self, std::memory_order_relaxed);
  return result;
}

int unlockMutex(int32_t handle) {
  MutexRecord* record = mutexOfHandle(handle);
  if (record == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  const uintptr_t self = selfPlatformThread();
  if (record->owner.load(std::memory_order_relaxed) != self) {
    recordError(kThreadErrorMutexOwnership, 1);
    return 1;
  }
  // Cleared while the mutex is still held. After the unlock another thread may already have stored
  // its identity, and a late 0 would wipe it out. If the unlock fails, the caller is put back as
  // owner.
  record->owner.store(0, std::memory_order_relaxed);
  if (unlockMutexObject(record->mutex) != 0) {
    record->owner.store(self, std::memory_order_relaxed);
    return 1;
  }
  return 0;
}

int32_t createSemaphore(int32_t initialCount) {
  if (!coreRuns()) return 0;
  // A negative start count is taken as 0; cast directly, -1 would become 4294967295.
  CoreSemaphore* semaphore = createCoreSemaphore(static_cast<uint32_t>(initialCount < 0 ? 0 : initialCount));
  if (semaphore == nullptr) return 0;
  const int32_t index = takeSlot(core.semaphoreInUse, kMaxGameSemaphores, &core.semaphoreRotation);
  if (index < 0) {
    destroyCoreSemaphore(semaphore);
    return 0;
  }
  core.semaphores[index] = semaphore;
  // Pairs with the acquire load in semaphoreOfHandle, so a thread that sees this store also sees
  // the pointer written above.
  core.semaphoreInUse[index].store(1, std::memory_order_release);
  return kFirstSemaphoreHandle + index;
}

int destroySemaphore(int32_t handle) {
  CoreSemaphore* semaphore = semaphoreOfHandle(handle);
  if (semaphore == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  const int32_t index = handle - kFirstSemaphoreHandle;
  // As with mutexes, the handle is refused before the object goes away. The pointer was copied
  // first, because the table entry is cleared next.
  core.semaphoreInUse[index].store(0, std::memory_order_release);
  core.semaphores[index] = nullptr;
  destroyCoreSemaphore(semaphore);
  return 0;
}

int waitSemaphore(int32_t handle, int32_t timeoutMs) {
  CoreSemaphore* semaphore = semaphoreOfHandle(handle);
  if (semaphore == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  return waitCoreSemaphore(semaphore, timeoutMs);
}

int postSemaphore(int32_t handle) {
  CoreSemaphore* semaphore = semaphoreOfHandle(handle);
  if (semaphore == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  postCoreSemaphore(semaphore);
  return 0;
}

int getSemaphoreValue(int32_t handle, int32_t* count) {
  CoreSemaphore* semaphore = semaphoreOfHandle(handle);
  if (semaphore == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  const uint32_t value = getCoreSemaphoreCount(semaphore);
  // The count is unsigned: 0x80000000 would turn negative in an int32_t, so it is reported as
  // INT32_MAX.
  if (count != nullptr) *count = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
  return 0;
}

// Registers the function as a callback bound to the target thread, then posts the one event that
// matches it. If the registration fails, nothing is posted.
int queueThreadCallback(int32_t handle, GameFunction function, void* userData) {
  GameThread* thread = threadOfHandle(handle);
  if (thread == nullptr) {
    recordError(kThreadErrorBadArgument, 2);
    return 1;
  }
  if (function == nullptr) {
    recordError(kThreadErrorBadArgument, 1);
    return 1;
  }
  // The id is the registration's instance, so that the one post reaches only
  // it; instance 0 would match every registration of the event.
  core.queuedCallbackId = (core.queuedCallbackId + 1) % 0x1000000u;
  // The counter runs from 1 to 0xFFFFFF. The step after 0xFFFFFF gives 0 from the modulo, and that
  // becomes 1.
  if (core.queuedCallbackId == 0) core.queuedCallbackId = 1;
  const uint32_t instance = core.queuedCallbackId;
  if (addCallbackEntry(threadExtensionHash(), kCallbackIdsUnbounded, kQueuedThreadCallbackEvent,
                       reinterpret_cast<void*>(function), userData, false, instance, false, thread) != 0) {
    return 1;
  }
  postCallbackEvent(threadExtensionHash(), kQueuedThreadCallbackEvent, nullptr, 0, instance, true, nullptr, nullptr);
  return 0;
}

int initThreadExtension() { return areThreadsAvailable() ? 0 : 1; }

void registerThreadExtension() {
  static void* const functions[] = {
      reinterpret_cast<void*>(threadErrorText),
      reinterpret_cast<void*>(threadErrorCode),
      reinterpret_cast<void*>(getThreadCount),
      reinterpret_cast<void*>(createThread),
      reinterpret_cast<void*>(getCurrentThreadHandle),
      reinterpret_cast<void*>(exitCurrentThread),
      reinterpret_cast<void*>(detachThread),
      reinterpret_cast<void*>(joinThread),
      reinterpret_cast<void*>(interruptThread),
      reinterpret_cast<void*>(createMutex),
      reinterpret_cast<void*>(destroyMutex),
      reinterpret_cast<void*>(lockMutex),
      reinterpret_cast<void*>(unlockMutex),
      reinterpret_cast<void*>(createSemaphore),
      reinterpret_cast<void*>(destroySemaphore),
      reinterpret_cast<void*>(waitSemaphore),
      reinterpret_cast<void*>(postSemaphore),
      reinterpret_cast<void*>(getSemaphoreValue),
      reinterpret_cast<void*>(queueThreadCallback),
  };
  // Matched to the functions by position: the third value, 0x40, belongs to getThreadCount. The
  // assertion catches a different length but not a changed order, so a function moved above needs
  // its flag moved along with it.
  static const uint32_t flags[] = {0, 0, 0x40, 0, 0x50, 0, 0, 0, 0, 0, 0, 0x50, 0x50, 0, 0, 0x40, 0x40, 0x40, 0};
  static_assert(sizeof flags / sizeof flags[0] == sizeof functions / sizeof functions[0]);
  registerExtension("k7rThread", functions, sizeof functions, flags, initThreadExtension, terminateThreadExtension, 0);
}

// A game thread goes through the gate. A thread without a context, or any thread while the core is
// down, calls the function right here on its own stack, with unused words set to 0.
uint64_t callPlatformFunction(PlatformFunction function, bool asynchronous, int32_t count, const uintptr_t* words) {
  if (count < 0) count = 0;
  if (count > kMaxPlatformCallWords) count = kMaxPlatformCallWords;
  if (coreRuns() && getCurrentThreadContext() != nullptr) return gatePlatformCall(function, asynchronous, count, words);
  uintptr_t all[kMaxPlatformCallWords] = {};
  for (int32_t i = 0; i < count; ++i) all[i] = words[i];
  return callWithWords(function, all);
}

uint64_t callPlatformFunctionV(PlatformFunction function, int32_t count, ...) {
  va_list list;
  va_start(list, count);
  const uint64_t result = callPlatformFunctionList(function, false, count, list);
  va_end(list);
  return result;
}

// A game thread gets 0, since the call may not have run yet. Where callPlatformFunction calls
// directly, the function has finished on return and its real result comes back.
uint64_t postPlatformFunctionV(PlatformFunction function, int32_t count, ...) {
  va_list list;
  va_start(list, count);
  const uint64_t result = callPlatformFunctionList(function, true, count, list);
  va_end(list);
  return result;
}

uint64_t gatePlatformCall(PlatformFunction function, bool asynchronous, int32_t count, const uintptr_t* words) {
  // Held until a waiting call is done, because there is one set of held words and one result.
  // Other game threads queue here.
  lockMutexObject(core.gateMutex, -1);
  // The earlier posted call may not have read its words yet, and they are about to be overwritten.
  // Its post must be taken as well, or the next waiting caller would mistake it for its own and
  // read the result too early.
  if (core.asyncPending) {
    waitCoreSemaphore(core.gateDone, -1);
    core.asyncPending = 0;
  }
  std::memset(core.heldWords, 0, sizeof core.heldWords);
  for (int32_t i = 0; i < count && i < kMaxPlatformCallWords; ++i) core.heldWords[i] = words[i];
  core.asyncPending = asynchronous ? 1 : 0;
  core.gateCaller = getCurrentThreadContext();
  // Storing the function publishes the words and the caller: the release pairs with the acquire in
  // runGatedPlatformCall.
  core.heldFunction.store(function, std::memory_order_release);
  hostServices().platformRunGatedCall();
  // A posted call may not have run yet: its result and error are the
  // platform thread's until the next call through the gate has waited for
  // it (whose caller then gets that error). Its caller gets 0.
  uint64_t result = 0;
  if (!asynchronous) {
    waitCoreSemaphore(core.gateDone, -1);
    // An error the platform's thread recorded for this call belongs to the
    // game thread that made it.
    DeviceState* device = getDeviceState();
    // Index 0 means no error is held. The slot is emptied before the error is recorded again, now
    // from the calling game thread.
    if (device->orphanError[0] != 0) {
      const int32_t index = device->orphanError[0];
      device->orphanError[0] = 0;
      setSubsystemError(static_cast<uint32_t>(index), device->orphanError[1], device->orphanError[2]);
    }
    result = core.heldResult;
  }
  unlockMutexObject(core.gateMutex);
  return result;
}

int runGatedPlatformCall() {
  // The exchange claims the call. If several threads arrive, one gets the function and the others
  // find null and return 0, so it runs once.
  const PlatformFunction function = core.heldFunction.exchange(nullptr, std::memory_order_acquire);
  if (function == nullptr) return 0;
  runningAnotherThreadsCall = getCurrentThreadContext() != core.gateCaller;
  // Stored before the post below, which is what lets the waiting caller read it.
  core.heldResult = callWithWords(function, core.heldWords);
  runningAnotherThreadsCall = false;
  postCoreSemaphore(core.gateDone);
  return 1;
}

// Still names the last caller after its call has ended, as nothing here clears it when the gate is
// released.
GameThread* getPlatformCallCaller() { return core.gateCaller; }

bool isRunningAnotherThreadsPlatformCall() { return runningAnotherThreadsCall; }

// Returns 0 on success and 1 on any failure, and writes the thread identity on success alone. That
// write can come after the new thread has begun, so a caller whose thread looks for its own
// identity needs a lock around both, as createThread has.
int startPlatformThread(void* (*entry)(void*), void* argument, uint32_t stackSize, void* stackMemory,
                        uintptr_t* thread) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 1;
  int result = 0;
  // Both memory and size are needed to use the caller's stack. With size 0 the memory is ignored
  // and the platform's default stack is used.
  if (stackMemory != nullptr && stackSize != 0) {
    result = pthread_attr_setstack(&attributes, stackMemory, stackSize);
  } else if (stackSize != 0) {
    // The platform refuses stacks below its minimum; a smaller request gets
    // the minimum rather than no thread.
    const auto minimum = static_cast<uint32_t>(PTHREAD_STACK_MIN);
    if (stackSize < minimum) stackSize = minimum;
    result = pthread_attr_setstacksize(&attributes, stackSize);
  }
  pthread_t created;
  // Skipped when the stack attributes were refused. The attributes are destroyed in both cases.
  if (result == 0) result = pthread_create(&created, &attributes, entry, argument);
  pthread_attr_destroy(&attributes);
  if (result != 0) return 1;
  *thread = static_cast<uintptr_t>(created);
  return 0;
}

}  // namespace k7r
