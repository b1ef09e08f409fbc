// Thread core (ThreadCore subsystem, bit 0x8): every thread that runs game
// code, and the game's threads, mutexes and semaphores.
//
// The application thread (the game's main thread) and up to 127 threads the
// game starts have a GameThread slot; each such thread runs the per-thread
// start and end of the other subsystems here. Handles are plain integers:
// threads 4000..4127, mutexes 5000..9095, semaphores 6000..10095, 0 none.
// The platform-call gate serialises calls into the TV platform.
//
// Lock order: the API lock before the thread-table mutex; the gate mutex may
// be taken with the API lock held.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/kernel/service_table.h"

namespace k7r {

struct CoreMutex;
struct CoreSemaphore;

constexpr int32_t kMaxGameThreads = 128;  // the application thread included
constexpr int32_t kMaxGameMutexes = 4096;
constexpr int32_t kMaxGameSemaphores = 4096;
constexpr int32_t kFirstThreadHandle = 4000;
constexpr int32_t kFirstMutexHandle = 5000;
constexpr int32_t kFirstSemaphoreHandle = 6000;
constexpr int32_t kMaxPlatformCallWords = 12;
// Event id under which queueThreadCallback posts to the k7rThread extension.
constexpr int32_t kQueuedThreadCallbackEvent = 0x7FFFFFFF;

// Error codes recorded for the k7rThread extension (besides the waits').
enum ThreadCoreCallError : int32_t {
  kThreadErrorBadArgument = 1,        // severity 2 for a bad handle, 1 otherwise
  kThreadErrorStopRequested = 3,      // severity 1
  kThreadErrorMutexOwnership = 1001,  // severity 1
};

struct ThreadLink;

// A game thread's slot. The flags that other threads read or set while the
// thread runs are atomic; the rest is written under the thread-table mutex
// or by the thread itself before it is marked finished.
struct GameThread {
  uintptr_t platformThread;       // pthread_t
  std::atomic<uint8_t> detached;  // freed when it ends instead of when joined
  std::atomic<uint8_t> stopRequested;
  std::atomic<uint8_t> stopCarriedOut;
  std::atomic<uint8_t> finished;
  int32_t exitValue;
  GameFunction exitCallback;  // game code; null when none
  ThreadLink* link;
};

// The thread's link between its slot, its ThreadState and the fibre core's
// stack-switch record, in the core's thread-local key.
struct ThreadLink {
  GameThread* thread;  // null for a runtime thread without a slot
  ThreadState* state;
  void* stackSwitchRecord;
  // The alternate signal stack the core gave the thread for crash reports;
  // null when the thread already had one (a sanitizer's) or none could be
  // made.
  void* signalStack;
};

// Platform functions run through the gate: twelve argument words, two
// result words.
using PlatformFunction = uint64_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                      uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// Init and terminate of ThreadCore, on the application thread. Init makes
// the calling thread the application thread, creates the API lock and
// takes it.
int initThreadCore();
void terminateThreadCore();

// Fills the thread core's entries of a host-services table, and registers
// ThreadCore's init and terminate.
void addThreadCoreServices(HostServices& table);
void registerThreadCoreSubsystem();

// Per-thread start and end (the core calls them for the threads it makes).
void runThreadStartHooks();
void endThread(int32_t result, bool apiLockHeld);

ThreadLink* getThreadLink();
GameThread* getCurrentThreadContext();
uintptr_t getApplicationThread();
void recordMainThread();
// True while a game thread other than the calling one is alive.
bool hasOtherThreads();
bool areThreadsAvailable();

// The k7rThread extension's operations.
int32_t getThreadCount();
int32_t createThread(GameFunction function, uintptr_t argument, GameFunction exitCallback, int32_t stackSize,
                     void* stackMemory);
int32_t getCurrentThreadHandle();
// Does not return on a game thread; on the application thread it leaves the
// game (the leaveGame service, whose default returns).
void exitCurrentThread(int32_t result);
int detachThread(int32_t handle);
int joinThread(int32_t handle, int32_t* result);
int interruptThread(int32_t handle);
int32_t createMutex();
int destroyMutex(int32_t handle);
int lockMutex(int32_t handle, int32_t timeoutMs);
int unlockMutex(int32_t handle);
int32_t createSemaphore(int32_t initialCount);
int destroySemaphore(int32_t handle);
int waitSemaphore(int32_t handle, int32_t timeoutMs);
int postSemaphore(int32_t handle);
int getSemaphoreValue(int32_t handle, int32_t* count);
int queueThreadCallback(int32_t handle, GameFunction function, void* userData);

// Init callback of the k7rThread extension: 1 when threads are off.
int initThreadExtension();
// Registers k7rThread with the extension registry (its table and flags).
void registerThreadExtension();

// Ends the run (application thread) or the calling thread; stop others
// first when asked. Used by exitWithCode and the crash report.
void exitGameAndThreads(int stopOthers, int32_t result);
// The run loop's wait, after the game's entry returned, until every other
// game thread has ended. Called with the API lock held.
void finishGameThreads(int32_t result);
void stopAllThreads();
// Wakes the target (null: the calling thread) and interrupts and wakes
// every thread inside a yieldUntilWoken wait.
void wakeGameThreads(GameThread* target);

// Platform-call gate.
uint64_t callPlatformFunction(PlatformFunction function, bool asynchronous, int32_t count, const uintptr_t* words);
uint64_t callPlatformFunctionV(PlatformFunction function, int32_t count, ...);
uint64_t postPlatformFunctionV(PlatformFunction function, int32_t count, ...);
uint64_t gatePlatformCall(PlatformFunction function, bool asynchronous, int32_t count, const uintptr_t* words);
// Runs the held call, if any, on the calling thread: 1 when one ran.
int runGatedPlatformCall();
// The game thread whose gated platform call is in progress.
GameThread* getPlatformCallCaller();
// True while the calling thread runs a held call for another thread (the
// platform's own thread does), false on a caller that runs its own.
bool isRunningAnotherThreadsPlatformCall();

// Starts a platform thread; stack memory, when given, is its stack, else a
// stack of the given size (0: the platform's default). 0 on success.
int startPlatformThread(void* (*entry)(void*), void* argument, uint32_t stackSize, void* stackMemory,
                        uintptr_t* thread);

}  // namespace k7r
