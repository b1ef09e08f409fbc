// Seams between the kernel's execution services (callbacks, timers, yield,
// extensions) and the thread and fibre cores and the platform layer, which
// install their functions here during start-up. Every hook left null falls
// back to what a host with one game thread and no separate game stack does,
// noted beside it.
#pragma once

#include <cstdint>

struct ThreadState;

// A game thread's record as the thread core keeps it. Opaque here: the
// callback registry only compares these and hands them back to the core.
struct GameThread;

// Signature in which the runtime calls game functions: up to six argument
// words, two result words.
using GameFunction = uint64_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

struct ExecHooks {
  // The calling thread's game-thread record, null on threads the thread core
  // does not manage; null hook: the calling thread's ThreadState stands for
  // it (a thread has one exactly when the core manages it).
  GameThread* (*currentGameThread)();
  // The ThreadState of a game thread; null hook: the record is the
  // ThreadState itself (see above).
  ThreadState* (*threadStateOf)(GameThread* thread);
  // Runs a game function on the game stack; null hook: a direct call on the
  // current stack.
  uint64_t (*callOnGameStack)(GameFunction function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                              uintptr_t a5, uintptr_t a6);
  // Wakes the thread (null: the calling one) and every thread waiting in
  // yieldUntilWoken; null hook: only the given thread is woken.
  void (*wakeThreads)(GameThread* thread);
  // Number of live game threads; null hook: 1.
  int32_t (*liveGameThreadCount)();
  // False for a thread that cannot sleep in a yield; null hook: every
  // thread with a ThreadState can.
  bool (*canWaitInYield)();
  // Platform pump (sockets, sound, video, keys), the input poll with its
  // longest wait, and the wake hook; null: nothing to do.
  void (*platformPump)();
  void (*platformPollInput)(int32_t maxWaitMs);
  void (*platformOnWake)();
  void (*platformStartEventWatch)();
  // Master volume (property 0) of the sound mixer, audio and video players;
  // null: that player has no volume to step.
  int32_t (*getMasterVolume)(int32_t player);
  void (*setMasterVolume)(int32_t player, int32_t volume);
  // A dynamic host-call thunk for a host function; null hook: the function
  // itself (host and game share one stack and calling convention).
  void* (*makeDynamicThunk)(void* function, int32_t resultSize, bool fastAllowed, bool lockFree);
  // The platform's integer and string device properties; null: -1 and "".
  int32_t (*platformProperty)(int32_t number);
  const char* (*platformStringProperty)(int32_t number);
  // Name of a processor architecture number of game images; null: "".
  const char* (*architectureName)(int32_t architecture);
  // The keyboard subsystem's value for device property 17 or 18; false when
  // it has none. Null: none.
  bool (*keyboardProperty)(int32_t number, int32_t* value);
  // Rotation between surface and display, 0..3; null: 0.
  int32_t (*displayRotation)();
  // Queues an image to run after the current one (0, or 1 when the queue is
  // full or the path too long); null: no queue, every request fails.
  int (*queueGameImage)(const char* name, const char* subfolder, const char* appendText, const char* prependText);
  // Ends the calling game thread, or the run on the game's main thread;
  // does not return. Null: no thread core, the caller returns.
  void (*leaveCurrentThread)();
  // Platform answer of entry 322; null: the value itself.
  int32_t (*platformStub322)(int32_t value);
  // Leaves the game's code on the application thread (back to the run
  // loop); does not return. Null: nothing to leave, the caller returns.
  void (*leaveGame)();
  // True when game threads run on stacks of their own; null: false.
  bool (*isStackSwitchEnabled)();
  // Runs a game thread's body, function(argument), on a game stack of its
  // own: the given memory of the given size, or (memory null) a stack of
  // that size rounded up to 4096 that is freed again. Returns the body's
  // result, or the one given to exitGameStack. Used only while
  // isStackSwitchEnabled says so; null: the body runs on the thread's stack.
  int32_t (*runOnGameStack)(GameFunction function, uintptr_t argument, int32_t stackSize, void* stackMemory);
  // Ends the calling thread's game-stack fibre so that runOnGameStack
  // returns the result; returns only when the thread is not on one. Null:
  // there is no such fibre.
  void (*exitGameStack)(int32_t result);
  // The fibre core's per-thread records (fibre table, stack-switch record),
  // made before the thread's ThreadState and destroyed after it; null: none.
  void (*createThreadStackRecords)();
  void (*destroyThreadStackRecords)();
  // The GL subsystem's per-thread state; null: none.
  void (*createGLThreadState)();
  void (*destroyGLThreadState)();
  // Has the platform's thread run the held gated call; null: the calling
  // thread runs it at once (runGatedPlatformCall).
  int (*platformRunGatedCall)();
  // True when the platform can run game threads; null: true.
  bool (*areThreadsAvailable)();
  // Runs the calling game thread's pending exit callback, if one is set, at
  // the end of its body on its game stack; null: none is ever set.
  void (*runPendingExitCallback)();
};

ExecHooks& execHooks();

// Wrappers that apply the fallbacks.
GameThread* currentGameThread();
ThreadState* threadStateOf(GameThread* thread);
// Whether the platform can run game threads (true without the hook).
bool threadsAvailable();
uint64_t runOnGameStack(GameFunction function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                        uintptr_t a6);

// Registers the init and terminate operations of the Timer, Callbacks and
// Ext subsystems with the subsystem registry.
void registerExecSubsystems();

// The host's one call for game threads and game stacks: installs the thread
// core and the fibre core (stack switch, host-call thunks) in the hook
// tables, joined to each other, and registers their subsystems.
void installThreadAndStackSwitchCores();
