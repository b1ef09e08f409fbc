// The API fast lock against pthread_mutex, each guarding the same counter
// increment: uncontended on one thread (processor time: the machine may be
// shared), and the throughput of four threads contending (wall time; they
// run on four cores, as scripts/bench.sh gives a benchmark of N threads N
// cores: on one core they would take turns, and measure the scheduler).
// Each thread is pinned to a core of its own (OwnCore.h).
//
// The runtime always has threads besides the game's (the platform's
// callback threads), so an idle thread is kept alive for the whole run: in
// a process that never started a second thread glibc's mutex leaves out its
// atomic operations, which no program using the lock would see.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdint>
#include <mutex>

#include "IdleThread.h"
#include "OwnCore.h"
#include "runtime/kernel/api_lock.h"

using namespace k7r;
using bench_support::OwnCore;

namespace {

[[maybe_unused]] const bool idleThreadStarted = bench_support::startIdleThread();

// Each side's lock and counter fill cache lines of their own, in every
// build: which of them share a line moves the contended figure (glibc's
// side took 31-33 ns with its counter apart from its mutex and 36-38 ns
// with both on one line), and without this the link decides it. The fast
// lock's word lives in the runtime, so its counter is apart from it too.
struct alignas(64) OwnLineCounter {
  uint64_t value = 0;
};
struct alignas(64) OwnLineMutex {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};
OwnLineCounter fastCounter;
OwnLineCounter mutexCounter;
OwnLineMutex peerMutex;

// The fast lock's waiters sleep on a semaphore that the lock's creation
// makes; made once for the whole run.
void makeFastLock() {
  static std::once_flag once;
  std::call_once(once, [] {
    setApiLockMode(false, true);
    createApiLock();
  });
}

void BM_Engine_FastLock(benchmark::State& state) {
  makeFastLock();
  OwnCore core(state);
  for (auto _ : state) {
    fastLock();
    fastCounter.value = fastCounter.value + 1;
    fastUnlock();
  }
  benchmark::DoNotOptimize(fastCounter.value);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Engine_FastLock);
BENCHMARK(BM_Engine_FastLock)->Threads(4)->UseRealTime();

void BM_Peer_FastLock(benchmark::State& state) {
  OwnCore core(state);
  for (auto _ : state) {
    pthread_mutex_lock(&peerMutex.mutex);
    mutexCounter.value = mutexCounter.value + 1;
    pthread_mutex_unlock(&peerMutex.mutex);
  }
  benchmark::DoNotOptimize(mutexCounter.value);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Peer_FastLock);
BENCHMARK(BM_Peer_FastLock)->Threads(4)->UseRealTime();

}  // namespace
