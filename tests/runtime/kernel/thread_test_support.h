// Shared pieces of the game-thread tests: bodies given as std::function and
// run as a thread's game function, and the start and end of the running
// game whose application thread the test's own thread is.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"

using namespace k7r;

namespace thread_test {

// Game threads in these tests run gtest code; the runtime's 32 KB default
// is meant for game code, not for sanitizer-instrumented test bodies.
constexpr int32_t kTestStack = 256 * 1024;

using Body = std::function<int32_t()>;

// The game function of a thread whose argument is a Body.
inline uint64_t runBody(uintptr_t body, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return static_cast<uint32_t>((*reinterpret_cast<Body*>(body))());
}

// With the cores started: the thread extension answers, the game counts as
// running, and the API lock is released as while game code runs.
inline void enterRunningGame() {
  ASSERT_EQ(getExtension("k7rThread", nullptr, 0), 0);
  getDeviceState()->gameRunning = 1;
  resumeErrorRecording();
  unlockApi();
}

// The lock taken back, every game thread ended and every subsystem stopped.
inline void endRunningGame() {
  lockApi();
  finishGameThreads(0);
  getDeviceState()->gameRunning = 0;
  terminateSubsystems(kAllSubsystems);
}

}  // namespace thread_test
