// The callback queue against a std::mutex + std::deque hand-off, and the
// short yield against one clock read. Both queues carry the same events
// from a platform thread to a game thread that delivers them at its yields,
// with the same bound on events in flight (the runtime's loader heap holds
// about a hundred queued copies).
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/timers.h"

using namespace k7r;

namespace {

constexpr int kEvents = 100000;
// The producer waits while i - delivered is 64 or more, so event 64 is held back until the first
// delivery has been counted.
constexpr int kInFlight = 64;

std::atomic<int> delivered{0};
// Plain rather than atomic because the delivering thread alone adds to it; summing the payloads
// forces each one to be read.
uint64_t checksum = 0;

// Shared by both benchmarks, so the two sides do equal work per event. The first argument is the
// address of the payload, not its value.
uint64_t countEvent(uintptr_t data, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  checksum += *reinterpret_cast<const uint32_t*>(data);
  // A separate load and store suffices in place of an atomic add because one thread does the
  // counting. The release store pairs with the acquire loads in the waiting loops.
  delivered.store(delivered.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  return 0;
}

// The runtime as a game's main thread sees it: Timer and Callbacks running,
// a ThreadState, a game running.
struct RuntimeScope {
  RuntimeScope() {
    // The Timer and Callbacks operations must be set before the initSubsystems call below that
    // names those two.
    setSubsystemOperations(kSubsystemTimer, {initTimers, terminateTimers});
    setSubsystemOperations(kSubsystemCallbacks, {initCallbacks, terminateCallbacks});
    initLoaderHeap();
    initSubsystems(0);
    createThreadState();
    initSubsystems(kSubsystemTimer | kSubsystemCallbacks);
    getDeviceState()->gameRunning = 1;
  }
  ~RuntimeScope() {
    getDeviceState()->gameRunning = 0;
    terminateSubsystems(kSubsystemTimer | kSubsystemCallbacks);
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    terminateLoaderHeap();
    resetStateBlocks();
  }
};

void BM_Engine_CallbackQueue(benchmark::State& state) {
  RuntimeScope runtime;
  addCallback(kErrorIndexAudio, 3, 1, reinterpret_cast<void*>(countEvent), nullptr, false);
  for (auto _ : state) {
    // Must be reset before the thread starts: a leftover 100000 would end the delivery loop at
    // once and make the in-flight difference negative, lifting the bound.
    delivered = 0;
    std::thread platform([] {
      for (uint32_t i = 0; i < kEvents; ++i) {
        while (static_cast<int>(i) - delivered.load(std::memory_order_acquire) >= kInFlight) std::this_thread::yield();
        postCallbackEvent(kErrorIndexAudio, 1, &i, sizeof i, 0, false, nullptr, nullptr);
      }
    });
    while (delivered.load(std::memory_order_acquire) < kEvents) yieldToRuntime(0);
    platform.join();
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kEvents);
}
// Real time is reported because the work is split over two threads, while the default CPU time
// covers the main thread only.
BENCHMARK(BM_Engine_CallbackQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

struct PeerEvent {
  GameFunction function;
  uint32_t data;
};

void BM_Peer_CallbackQueue(benchmark::State& state) {
  std::mutex mutex;
  std::deque<PeerEvent> queue;
  for (auto _ : state) {
    delivered = 0;
    std::thread platform([&] {
      for (uint32_t i = 0; i < kEvents; ++i) {
        while (static_cast<int>(i) - delivered.load(std::memory_order_acquire) >= kInFlight) std::this_thread::yield();
        // Locked only after the wait above; spinning with the mutex held would keep the consumer
        // from taking events, and the count would never advance.
        std::lock_guard<std::mutex> guard(mutex);
        queue.push_back({countEvent, i});
      }
    });
    std::deque<PeerEvent> taken;
    while (delivered.load(std::memory_order_acquire) < kEvents) {
      {
        std::lock_guard<std::mutex> guard(mutex);
        // Swapping keeps the lock short, and events then run without it while the producer goes on
        // pushing.
        taken.swap(queue);
      }
      for (const PeerEvent& event : taken) event.function(reinterpret_cast<uintptr_t>(&event.data), 0, 0, 0, 0, 0);
      // Has to happen before the next swap, which would otherwise put delivered events back into
      // the queue to run again.
      taken.clear();
    }
    platform.join();
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_Peer_CallbackQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShortYield(benchmark::State& state) {
  RuntimeScope runtime;
  // No event is posted here, so this times a yield with nothing to deliver.
  for (auto _ : state) benchmark::DoNotOptimize(yieldToRuntime(0));
}
BENCHMARK(BM_ShortYield);

void BM_ClockRead(benchmark::State& state) {
  for (auto _ : state) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_ClockRead);

}  // namespace
