/*
 * Pairs subsystem numbers with their start and end functions; the functions are passed on here,
 * not called. registerKernelSubsystems ends by calling registerExecSubsystems, so one call to it
 * covers both sets.
 */
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"
#include "runtime/kernel/timers.h"

namespace k7r {

void registerExecSubsystems() {
  setSubsystemOperations(kSubsystemTimer, {initTimers, terminateTimers});
  setSubsystemOperations(kSubsystemCallbacks, {initCallbacks, terminateCallbacks});
  setSubsystemOperations(kSubsystemExt, {initExtensions, terminateExtensions});
}

void registerKernelSubsystems() {
  setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
  setSubsystemOperations(kSubsystemDebug, {initDebug, terminateDebug});
  setSubsystemOperations(kSubsystemMemory, {initMemory, terminateMemory});
  // The thread and fibre parts set their own operations inside these two calls, which is why no
  // init/terminate pair for them appears here.
  registerThreadCoreSubsystem();
  registerFibreSubsystem();
  registerExecSubsystems();
}

}  // namespace k7r
