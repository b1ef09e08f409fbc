/*
 * Checks counting semaphores, mutexes and thread-local keys through their return values, using
 * real threads where blocking or ownership matters. The semaphore and mutex tests share a fixture
 * that brings up the subsystems and thread state and routes errors for k7rThread into a local
 * slot. A failed wait can then be checked twice: by its return value of 1 and by the recorded code
 * 1000. The key tests need none of this and run without the fixture.
 */
#include "runtime/kernel/thread_primitives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"
#include "service_test_support.h"

using namespace k7r;

namespace {

// At namespace scope because the lookup lambda in SetUp captures nothing and still has to return
// its address.
ErrorSlot threadExtensionSlot;

// The waits record their errors for the k7rThread extension; the test
// stands in for the extension registry.
class ThreadPrimitives : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    services_.set(&HostServices::findExtensionErrorSlot, [](uint32_t hash) -> ErrorSlot* {
      return hash == hashNameNoCase("k7rThread") ? &threadExtensionSlot : nullptr;
    });
    // The slot outlives each test, so a code left by an earlier one could satisfy a later check.
    threadExtensionSlot = {};
    ASSERT_EQ(initSubsystems(0), 0);
    createThreadState();
    resumeErrorRecording();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: thread state first, then the subsystems. services_ is a member, so
    // it is destroyed only after this returns.
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
  }
};

TEST_F(ThreadPrimitives, SemaphoreCountsPosts) {
  CoreSemaphore* semaphore = createCoreSemaphore(0);
  ASSERT_NE(semaphore, nullptr);
  postCoreSemaphore(semaphore);
  postCoreSemaphore(semaphore);
  EXPECT_EQ(getCoreSemaphoreCount(semaphore), 2u);
  // A unit is available, so even the unlimited wait (-1) returns: the count goes from 2 to 1, and
  // the zero-timeout wait takes the last one.
  EXPECT_EQ(waitCoreSemaphore(semaphore, -1), 0);
  EXPECT_EQ(waitCoreSemaphore(semaphore, 0), 0);
  EXPECT_EQ(getCoreSemaphoreCount(semaphore), 0u);
  destroyCoreSemaphore(semaphore);
}

// A post at the largest count keeps it there: wrapping to 0 would drop
// every unit and make the next wait fail or sleep.
TEST_F(ThreadPrimitives, SemaphoreCountStopsAtItsLargestValue) {
  constexpr uint32_t largest = std::numeric_limits<uint32_t>::max();
  // One below the limit, so the first post reaches 4294967295 and the second has no room left.
  CoreSemaphore* semaphore = createCoreSemaphore(largest - 1);
  ASSERT_NE(semaphore, nullptr);
  postCoreSemaphore(semaphore);
  EXPECT_EQ(getCoreSemaphoreCount(semaphore), largest);
  postCoreSemaphore(semaphore);
  EXPECT_EQ(getCoreSemaphoreCount(semaphore), largest);
  EXPECT_EQ(waitCoreSemaphore(semaphore, 0), 0);
  EXPECT_EQ(getCoreSemaphoreCount(semaphore), largest - 1);
  destroyCoreSemaphore(semaphore);
}

TEST_F(ThreadPrimitives, SemaphoreWaitWithoutTimeOutFailsAtOnceWithError1000) {
  CoreSemaphore* semaphore = createCoreSemaphore(0);
  EXPECT_EQ(waitCoreSemaphore(semaphore, 0), 1);
  EXPECT_EQ(takeSubsystemError(hashNameNoCase("k7rThread")), 1000);
  destroyCoreSemaphore(semaphore);
}

TEST_F(ThreadPrimitives, SemaphoreTimedWaitExpiresWithError1000) {
  CoreSemaphore* semaphore = createCoreSemaphore(0);
  EXPECT_EQ(waitCoreSemaphore(semaphore, 20), 1);
  // Read straight from the slot, which shows the severity as well as the code.
  EXPECT_EQ(threadExtensionSlot.code, 1000);
  EXPECT_EQ(threadExtensionSlot.severity, 0);
  destroyCoreSemaphore(semaphore);
}

TEST_F(ThreadPrimitives, SemaphoreWaiterWakesOnPost) {
  CoreSemaphore* semaphore = createCoreSemaphore(0);
  // -1 is neither success (0) nor failure (1), so an unwritten result cannot pass.
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = waitCoreSemaphore(semaphore, -1); });
  // Gives the waiter time to block. If it has not, the post is counted and the wait still
  // succeeds.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  postCoreSemaphore(semaphore);
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(getCoreSemaphoreCount(semaphore), 0u);
  destroyCoreSemaphore(semaphore);
}

TEST_F(ThreadPrimitives, MutexRelockByItsOwnerFailsInsteadOfBlocking) {
  CoreMutex* mutex = createMutexObject();
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(lockMutexObject(mutex, -1), 0);
  // Waiting here would never end, since the only thread able to unlock is the one asking. The
  // refused relock adds no level, so a single unlock releases the mutex.
  EXPECT_EQ(lockMutexObject(mutex, -1), 1);
  EXPECT_EQ(unlockMutexObject(mutex), 0);
#if !defined(__SANITIZE_THREAD__)  // the thread sanitizer reports the misuse this checks
  EXPECT_EQ(unlockMutexObject(mutex), 1);
#endif
  destroyMutexObject(mutex);
}

TEST_F(ThreadPrimitives, MutexHeldElsewhereFailsTryAndTimedLocksWithError1000) {
  CoreMutex* mutex = createMutexObject();
  std::atomic<bool> locked{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    lockMutexObject(mutex, -1);
    // Set only once the mutex is held, so the attempts below cannot win it by running first.
    locked = true;
    while (!release) std::this_thread::yield();
    unlockMutexObject(mutex);
  });
  while (!locked) std::this_thread::yield();
  EXPECT_EQ(lockMutexObject(mutex, 0), 1);
  EXPECT_EQ(takeSubsystemError(hashNameNoCase("k7rThread")), 1000);
  EXPECT_EQ(lockMutexObject(mutex, 20), 1);
  EXPECT_EQ(takeSubsystemError(hashNameNoCase("k7rThread")), 1000);
#if !defined(__SANITIZE_THREAD__)          // the thread sanitizer reports the misuse this checks
  EXPECT_EQ(unlockMutexObject(mutex), 1);  // not the owner
#endif
  release = true;
  holder.join();
  // The holder has unlocked and been joined, so this succeeds only if the failed attempts left the
  // mutex usable.
  EXPECT_EQ(lockMutexObject(mutex, 1000), 0);
  EXPECT_EQ(unlockMutexObject(mutex), 0);
  destroyMutexObject(mutex);
}

TEST(ThreadLocalKeys, KeyZeroReadsNullAndIgnoresWrites) {
  int value = 0;
  setThreadLocal(0, &value);
  EXPECT_EQ(getThreadLocal(0), nullptr);
}

TEST(ThreadLocalKeys, EachThreadSeesItsOwnValue) {
  uint32_t key = createThreadLocalKey();
  // Key 0 ignores writes, so a usable key must differ from it.
  ASSERT_NE(key, 0u);
  int mine = 1;
  setThreadLocal(key, &mine);
  std::thread other([key] {
    EXPECT_EQ(getThreadLocal(key), nullptr);
    int theirs = 2;
    setThreadLocal(key, &theirs);
    EXPECT_EQ(getThreadLocal(key), &theirs);
  });
  other.join();
  // The other thread's write under the same key must not replace this thread's pointer.
  EXPECT_EQ(getThreadLocal(key), &mine);
  deleteThreadLocalKey(key);
}

}  // namespace
