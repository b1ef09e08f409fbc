// One core of its own for each thread of a multi-threaded benchmark.
// scripts/bench.sh gives a benchmark of N threads a mask of N cores, but a
// mask alone lets the scheduler put two of the threads on one core while
// another process holds a third: the run then times threads taking turns
// as much as threads running at once, in a mix that changes from run to
// run. Each thread is pinned to the core of its index among the cores the
// process started with, and a run given fewer cores than threads is
// reported as an error rather than timed.
#pragma once

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

namespace bench_support {

// The cores the process was started on, read at static initialisation,
// before any benchmark thread narrows its own mask (the first thread of a
// run is the main thread, whose mask would otherwise carry over into the
// benchmarks after it).
inline cpu_set_t startCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) CPU_ZERO(&cores);
  return cores;
}
inline const cpu_set_t processCores = startCores();

// Pins the calling benchmark thread for the life of the object and gives
// the thread its mask back after. Made before the timed loop: the library
// starts the clock when every thread has reached it. A single-threaded run
// is left as it is.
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

}  // namespace bench_support
