// The platform's thread for gated calls: a game thread's gated calls run
// there, one thread for all, where no game thread is; errors recorded there
// come back to the caller; posted calls run later but before the next call;
// the thread core ends only after a posted call has run.
#include "runtime/platform/platform_calls.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "../kernel/service_test_support.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"

namespace {

// Where the last call ran, and what it saw of the runtime's threads there.
struct Seen {
  pthread_t thread;
  bool gameThread;
  bool threadState;
};
Seen seen;

uint64_t noteWhereItRuns(uintptr_t a, uintptr_t b, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                         uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  seen = {pthread_self(), getCurrentThreadContext() != nullptr, getThreadState() != nullptr};
  return (uint64_t{b} << 32) | a;
}

uint64_t recordFileError(uintptr_t code, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                         uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  setSubsystemError(kErrorIndexFile, static_cast<int32_t>(code), 1);
  return 1;
}

// The test's word to go on, which a posted call waits for.
class GoOn {
 public:
  void reset() {
    const std::lock_guard<std::mutex> lock(mutex_);
    given_ = false;
  }
  void give() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      given_ = true;
    }
    givenChanged_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    givenChanged_.wait(lock, [this] { return given_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable givenChanged_;
  bool given_ = false;
};
GoOn goOn;

// Posted calls wait for the test's word to go on, then note their number.
std::vector<int> order;
uint64_t waitThenNote(uintptr_t number, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                      uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  goOn.wait();
  order.push_back(static_cast<int>(number));
  return 0;
}
uint64_t note(uintptr_t number, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
              uintptr_t, uintptr_t, uintptr_t) {
  order.push_back(static_cast<int>(number));
  return 0;
}

// The calling thread is the application thread of a running game, with
// the platform's thread started and the host's gate hook.
class PlatformCalls : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;
  bool gameEnded_ = false;

  void SetUp() override {
    seen = {};
    order.clear();
    goOn.reset();
    services_.reset(service_test::withThreadCore(defaultHostServices()));
    services_.set(&HostServices::platformRunGatedCall, platformRunGatedCall);
    ASSERT_EQ(startPlatformCallThread(), 0);
    registerKernelSubsystems();
    ASSERT_EQ(initLoaderHeap(), 0);
    ASSERT_EQ(initSubsystems(0), 0);
    ASSERT_EQ(initSubsystems(kSubsystemThreadCore), 0);
    ASSERT_NE(getCurrentThreadContext(), nullptr);
    resumeErrorRecording();
  }

  void TearDown() override {
    endGame();
    terminateLoaderHeap();
    resetStateBlocks();
    stopPlatformCallThread();
  }

  void endGame() {
    if (gameEnded_) return;
    gameEnded_ = true;
    suspendErrorRecording();
    terminateSubsystems(kAllSubsystems | kSubsystemDevice);
  }
};

TEST_F(PlatformCalls, AGameThreadsCallsRunOnOnePlatformThreadWhereNoGameThreadIs) {
  std::vector<pthread_t> threads;
  for (uintptr_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(callPlatformFunctionV(noteWhereItRuns, 2, i, i + 10), (uint64_t{i + 10} << 32) | i);
    EXPECT_FALSE(seen.gameThread) << i;
    EXPECT_FALSE(seen.threadState) << i;
    threads.push_back(seen.thread);
  }
  EXPECT_EQ(pthread_equal(threads[0], pthread_self()), 0);
  EXPECT_NE(pthread_equal(threads[0], threads[1]), 0);
  EXPECT_NE(pthread_equal(threads[0], threads[2]), 0);
}

TEST_F(PlatformCalls, AnErrorRecordedOnThePlatformsThreadReachesTheCaller) {
  takeSubsystemError(kErrorIndexFile);
  EXPECT_EQ(callPlatformFunctionV(recordFileError, 1, uintptr_t{17}), 1u);
  EXPECT_EQ(takeSubsystemError(kErrorIndexFile), 17);
  EXPECT_EQ(getDeviceState()->orphanError[0], 0);
}

TEST_F(PlatformCalls, APostedCallRunsAfterThePostReturnsAndBeforeTheNextCall) {
  EXPECT_EQ(postPlatformFunctionV(waitThenNote, 1, uintptr_t{1}), 0u);
  // The post returned while its call still waits for this word.
  goOn.give();
  callPlatformFunctionV(note, 1, uintptr_t{2});
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(PlatformCalls, APostedCallGivesZeroAndItsErrorReachesTheNextCaller) {
  takeSubsystemError(kErrorIndexFile);
  EXPECT_EQ(postPlatformFunctionV(recordFileError, 1, uintptr_t{23}), 0u);
  EXPECT_EQ(callPlatformFunctionV(noteWhereItRuns, 2, uintptr_t{4}, uintptr_t{5}), (uint64_t{5} << 32) | 4u);
  EXPECT_EQ(takeSubsystemError(kErrorIndexFile), 23);
  EXPECT_EQ(getDeviceState()->orphanError[0], 0);
}

// The thread core's end lets the posted call go on from its own steps
// (the calling thread's stack records go), before the gate's objects go.
void (*endStackRecords)() = nullptr;
void letThePostedCallGoOn() {
  goOn.give();
  endStackRecords();
}

TEST_F(PlatformCalls, TheThreadCoreEndsOnlyAfterAPostedCallHasRun) {
  endStackRecords = services_.table().destroyThreadStackRecords;
  services_.set(&HostServices::destroyThreadStackRecords, letThePostedCallGoOn);
  postPlatformFunctionV(waitThenNote, 1, uintptr_t{1});
  endGame();
  EXPECT_EQ(order, (std::vector<int>{1}));
}

TEST_F(PlatformCalls, WithoutTheThreadTheCallerRunsTheCallAndAStartGivesItBack) {
  EXPECT_TRUE(isPlatformCallThreadRunning());
  stopPlatformCallThread();
  EXPECT_FALSE(isPlatformCallThreadRunning());
  callPlatformFunctionV(noteWhereItRuns, 0);
  EXPECT_NE(pthread_equal(seen.thread, pthread_self()), 0);
  EXPECT_TRUE(seen.gameThread);
  ASSERT_EQ(startPlatformCallThread(), 0);
  EXPECT_EQ(startPlatformCallThread(), 0);  // already running
  callPlatformFunctionV(noteWhereItRuns, 0);
  EXPECT_EQ(pthread_equal(seen.thread, pthread_self()), 0);
  EXPECT_FALSE(seen.gameThread);
}

TEST_F(PlatformCalls, CallsFromAThreadThatIsNoGameThreadRunOnItAtOnce) {
  pthread_t caller{};
  std::thread other([&] {
    caller = pthread_self();
    callPlatformFunctionV(noteWhereItRuns, 0);
  });
  other.join();
  EXPECT_NE(pthread_equal(seen.thread, caller), 0);
}

}  // namespace
