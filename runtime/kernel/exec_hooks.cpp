/*
 * Keeps the single process-wide hook table and wraps some of its entries. Each wrapper reads its
 * hook anew on every call, so a core installed later takes effect from the next call.
 */
#include "runtime/kernel/exec_hooks.h"

#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"
#include "runtime/kernel/timers.h"

ExecHooks& execHooks() {
  // The empty braces zero the table, so the wrappers' null tests hold before anything is
  // installed.
  static ExecHooks hooks{};
  return hooks;
}

GameThread* currentGameThread() {
  if (auto* current = execHooks().currentGameThread) return current();
  // threadStateOf undoes this cast, so both hooks must be set together; with only one, a pointer
  // would be read as the wrong type.
  return reinterpret_cast<GameThread*>(getThreadState());
}

bool threadsAvailable() {
  if (auto* available = execHooks().areThreadsAvailable) return available();
  return true;
}

ThreadState* threadStateOf(GameThread* thread) {
  if (auto* stateOf = execHooks().threadStateOf) return stateOf(thread);
  return reinterpret_cast<ThreadState*>(thread);
}

uint64_t runOnGameStack(GameFunction function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                        uintptr_t a6) {
  if (auto* call = execHooks().callOnGameStack) return call(function, a1, a2, a3, a4, a5, a6);
  return function(a1, a2, a3, a4, a5, a6);
}

void registerExecSubsystems() {
  setSubsystemOperations(kSubsystemTimer, {initTimers, terminateTimers});
  setSubsystemOperations(kSubsystemCallbacks, {initCallbacks, terminateCallbacks});
  setSubsystemOperations(kSubsystemExt, {initExtensions, terminateExtensions});
}

void installThreadAndStackSwitchCores() {
  installThreadCoreHooks();
  registerFibreSubsystem();
}
