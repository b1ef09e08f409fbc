// The API fast lock against pthread_mutex, each guarding the same counter
// increment: uncontended on one thread (processor time: the machine may be
// shared), and the throughput of four threads contending (wall time; they
// run on four cores, as scripts/bench.sh gives a benchmark of N threads N
// cores: on one core they would take turns, and measure the scheduler).
// A mask of four cores alone lets the scheduler put two of the threads on
// one core while another process holds a third, so each thread is pinned
// to a core of its own, and a run given fewer cores than threads is
// reported as an error rather than timed.
//
// The runtime always has threads besides the game's (the platform's
// callback threads), so an idle thread is kept alive for the whole run: in
// a process that never started a second thread glibc's mutex leaves out its
// atomic operations, which no program using the lock would see.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <mutex>

#include "IdleThread.h"
#include "runtime/kernel/api_lock.h"

using namespace k7r;

namespace {

[[maybe_unused]] const bool idleThreadStarted = bench_support::startIdleThread();

uint64_t fastCounter = 0;
uint64_t mutexCounter = 0;
pthread_mutex_t peerMutex = PTHREAD_MUTEX_INITIALIZER;

// The cores the process was started on, read before any benchmark thread
// narrows its own mask (the first thread of a run is the main thread, whose
// mask would otherwise carry over into the benchmarks after it).
cpu_set_t startCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) CPU_ZERO(&cores);
  return cores;
}
const cpu_set_t processCores = startCores();

// Pins the calling benchmark thread to the core of its index among the
// process's cores for the life of the object, and gives the thread its
// mask back after. Before the timed loop: the library starts the clock
// when every thread has reached it.
class OwnCore {
 public:
  explicit OwnCore(benchmark::State& state) {
    if (state.threads() == 1) return;
    if (CPU_COUNT(&processCores) < state.threads()) {
      state.SkipWithError("fewer cores than threads: they would take turns");
      return;
    }
    int index = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &processCores) && ++index == state.thread_index()) {
        core_ = cpu;
        break;
      }
    }
    cpu_set_t own;
    CPU_ZERO(&own);
    CPU_SET(core_, &own);
    if (pthread_getaffinity_np(pthread_self(), sizeof previous_, &previous_) != 0 ||
        pthread_setaffinity_np(pthread_self(), sizeof own, &own) != 0) {
      core_ = -1;
      state.SkipWithError("could not pin a thread to a core of its own");
    }
  }
  ~OwnCore() {
    if (core_ >= 0) pthread_setaffinity_np(pthread_self(), sizeof previous_, &previous_);
  }
  OwnCore(const OwnCore&) = delete;
  OwnCore& operator=(const OwnCore&) = delete;

 private:
  int core_ = -1;
  cpu_set_t previous_;
};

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
