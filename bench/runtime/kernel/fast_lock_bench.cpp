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

uint64_t fastCounter = 0;
uint64_t mutexCounter = 0;
pthread_mutex_t peerMutex = PTHREAD_MUTEX_INITIALIZER;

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
    fastCounter = fastCounter + 1;
    fastUnlock();
  }
  benchmark::DoNotOptimize(fastCounter);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Engine_FastLock);
BENCHMARK(BM_Engine_FastLock)->Threads(4)->UseRealTime();

void BM_Peer_FastLock(benchmark::State& state) {
  OwnCore core(state);
  for (auto _ : state) {
    pthread_mutex_lock(&peerMutex);
    mutexCounter = mutexCounter + 1;
    pthread_mutex_unlock(&peerMutex);
  }
  benchmark::DoNotOptimize(mutexCounter);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Peer_FastLock);
BENCHMARK(BM_Peer_FastLock)->Threads(4)->UseRealTime();

}  // namespace
