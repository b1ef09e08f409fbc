// Shared set-up of the execution-service tests: a stepped clock in place of
// the monotonic clock, and the calling thread made a game thread of a
// running game with the Timer, Callbacks and Ext subsystems started.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/timers.h"
#include "service_test_support.h"

using namespace k7r;

namespace exec_test {

// Only ever moves forward: the time base is set once per process, so every
// test of a binary shares one time line.
inline std::atomic<uint64_t> steppedClockMs{1000000};

inline bool readSteppedClock(uint64_t* ms) {
  *ms = steppedClockMs.load();
  return true;
}

inline void stepClock(uint64_t ms) { steppedClockMs += ms; }

constexpr uint32_t kExecSubsystems = kSubsystemTimer | kSubsystemCallbacks | kSubsystemExt;

// The calling thread made a game thread of a running game with these
// subsystems (registered by the caller) started.
inline void startRunningGame(uint32_t subsystems) {
  ASSERT_EQ(initLoaderHeap(), 0);
  ASSERT_EQ(initSubsystems(0), 0);
  createThreadState();
  ASSERT_NE(getThreadState(), nullptr);
  ASSERT_EQ(initSubsystems(subsystems), 0);
  getDeviceState()->gameRunning = 1;
}

// The reverse of startRunningGame.
inline void stopRunningGame(uint32_t subsystems) {
  getDeviceState()->gameRunning = 0;
  terminateSubsystems(subsystems);
  destroyThreadState();
  terminateSubsystems(kAllSubsystems);
  terminateLoaderHeap();
  resetStateBlocks();
}

class ExecServices : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    setMonotonicClockSource(readSteppedClock);
    registerExecSubsystems();
    ASSERT_NO_FATAL_FAILURE(startRunningGame(kExecSubsystems));
    resumeErrorRecording();
  }

  void TearDown() override {
    armQuitDeadline(0);
    stopRunningGame(kExecSubsystems);
  }
};

// A game thread for the duration of a scope, on a thread the test started:
// the thread state and timer list the thread core would give it.
struct GameThreadScope {
  GameThreadScope() {
    createThreadState();
    createTimerList();
    resumeErrorRecording();
  }
  ~GameThreadScope() {
    destroyTimerList();
    destroyThreadState();
  }
};

// A value handed from one thread to another once; get() waits for set().
// (std::promise needs futex support that the ARM C++ library lacks.)
template <typename T>
class Handoff {
 public:
  void set(T value) {
    std::lock_guard<std::mutex> guard(mutex_);
    value_ = value;
    ready_ = true;
    condition_.notify_all();
  }
  T get() {
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return ready_; });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  T value_{};
  bool ready_ = false;
};

}  // namespace exec_test
