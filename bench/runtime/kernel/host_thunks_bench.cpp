// The cost of a host call through a dynamic thunk against the game's own
// form of a call into the host: a direct call through a pointer import.
// Both run as game code on a game stack, calling the same small host
// function with four argument words. On ARM (under qemu-arm) the thunks are
// the register-level ones with the stack switch; elsewhere they are the C++
// stand-ins without it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/fibres.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/host_thunks.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"

using namespace k7r;

namespace {

constexpr int32_t kGameStackBytes = 0x8000;

// Distinct host functions, so that each gets its own dynamic thunk.
template <int Kind>
__attribute__((noinline)) uint64_t hostSum(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t,
                                           uintptr_t) {
  return a1 + a2 + a3 + a4 + Kind;
}

// The runtime as game code on the application thread sees it: the thread
// and fibre cores installed as the host installs them, the configuration
// read (stack switch on where supported, fast lock), a thunk space, and the
// API lock released as while game code runs.
struct Runtime {
  Runtime() {
    setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
    registerThreadCoreSubsystem();
    registerFibreSubsystem();
    HostServices services = defaultHostServices();
    addThreadCoreServices(services);
    addStackSwitchServices(services);
    installHostServices(services);
    initLoaderHeap();
    initSubsystems(kSubsystemConfig | kSubsystemFibre | kSubsystemThreadCore);
    configureStackSwitch();
    initDynamicThunkSpace(allocCodeMemory(kDynamicThunkSpaceBytes));
    unlockApi();
  }
};

void ensureRuntime() { static Runtime runtime; }

struct GameLoop {
  benchmark::State* state;
  GameFunction function;  // a thunk entry or the host function itself
};

// The benchmark loop, as game code on the game stack.
int32_t gameLoop(uintptr_t argument) {
  auto* loop = reinterpret_cast<GameLoop*>(argument);
  uint64_t sum = 0;
  for (auto _ : *loop->state) {
    GameFunction function = loop->function;
    benchmark::DoNotOptimize(function);  // an import read from the import table
    sum += function(1, 2, 3, sum & 0xFF, 0, 0);
  }
  benchmark::DoNotOptimize(sum);
  return 0;
}

void runOnGame(benchmark::State& state, GameFunction function) {
  GameLoop loop{&state, function};
  if (function == nullptr ||
      runOnGameStack(gameLoop, reinterpret_cast<uintptr_t>(&loop), kGameStackBytes, nullptr) != 0)
    state.SkipWithError("could not run on a game stack");
}

GameFunction thunkFor(void* function, bool fast, bool lockFree) {
  return reinterpret_cast<GameFunction>(makeDynamicThunk(function, 4, fast, lockFree));
}

void BM_DirectPointerImport(benchmark::State& state) {
  ensureRuntime();
  runOnGame(state, hostSum<0>);
}
BENCHMARK(BM_DirectPointerImport);

void BM_ThunkFastNoLock(benchmark::State& state) {
  ensureRuntime();
  runOnGame(state, thunkFor(reinterpret_cast<void*>(hostSum<1>), true, true));
}
BENCHMARK(BM_ThunkFastNoLock);

void BM_ThunkFastLocked(benchmark::State& state) {
  ensureRuntime();
  runOnGame(state, thunkFor(reinterpret_cast<void*>(hostSum<2>), true, false));
}
BENCHMARK(BM_ThunkFastLocked);

void BM_ThunkSlowLocked(benchmark::State& state) {
  ensureRuntime();
  runOnGame(state, thunkFor(reinterpret_cast<void*>(hostSum<3>), false, false));
}
BENCHMARK(BM_ThunkSlowLocked);

}  // namespace
