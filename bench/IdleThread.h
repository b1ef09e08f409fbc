// One idle thread for the whole run of a benchmark program. The programs
// always have threads besides the one measured (the platform's callback
// threads, the loaders), and in a process that never started a second
// thread glibc leaves the atomic operations out of its mutexes and the
// locking out of its allocator, which no program would see.
#pragma once

#include <unistd.h>

#include <thread>

namespace bench_support {

// Starts a thread parked until the process ends; call it from a static
// initialiser, before the first benchmark.
inline bool startIdleThread() {
  std::thread([] {
    for (;;) pause();
  }).detach();
  return true;
}

}  // namespace bench_support
