/*
 * Tests the one lock that guards the runtime's API, in its fast form built on an atomic word and
 * in its mutex form, and then the brackets that take and release it around API functions and
 * callbacks. setApiLockMode() takes two flags: the first turns locking off, the second chooses the
 * fast form. Many tests read apiFastLockWord directly, where 0 is free, 1 is held and 2 is held
 * with waiters marked. The lock, its mode and the word are global, so the fixtures create the lock
 * before a test, and afterwards destroy it and restore the mode.
 */
#include "runtime/kernel/api_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "service_test_support.h"

using namespace k7r;

namespace {

enum class LockForm { Fast, Mutex };

class ApiLock : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    setApiLockMode(false, true);
    ASSERT_EQ(createApiLock(), 0);
  }
  void TearDown() override {
    destroyApiLock();
    setApiLockMode(false, true);
  }
};

// Each TEST_P of this suite runs once per form, with GetParam() giving the form under test.
class ApiLockForms : public ApiLock, public ::testing::WithParamInterface<LockForm> {};

// Only the thread that took the lock holds it, in either form; another
// thread sees the lock taken but not as its own.
TEST_P(ApiLockForms, OnlyTheHolderHoldsTheLock) {
  setApiLockMode(false, GetParam() == LockForm::Fast);
  EXPECT_FALSE(holdsApiLock());
  lockApi();
  EXPECT_TRUE(holdsApiLock());
  // Starts as true, so the check below fails unless the other thread really stored its answer.
  bool otherHolds = true;
  std::thread([&otherHolds] { otherHolds = holdsApiLock(); }).join();
  EXPECT_FALSE(otherHolds);
  unlockApi();
  EXPECT_FALSE(holdsApiLock());
}

// Ownership must survive a change of form in both directions; otherwise the later unlockApi()
// would release a lock it does not hold. With the first flag true, lockApi() takes nothing, so
// nobody counts as the holder.
TEST_F(ApiLock, HoldMovesWithTheFormAndNothingIsHeldWhileTheLockIsOff) {
  setApiLockMode(false, false);
  lockApi();
  setApiLockMode(false, true);
  EXPECT_TRUE(holdsApiLock());
  setApiLockMode(false, false);
  EXPECT_TRUE(holdsApiLock());
  unlockApi();
  setApiLockMode(true, true);
  lockApi();
  EXPECT_FALSE(holdsApiLock());
  unlockApi();
}

TEST_P(ApiLockForms, EightThreadsOfAMillionLockedIncrementsGiveTheExactTotal) {
  setApiLockMode(false, GetParam() == LockForm::Fast);
  constexpr int kThreads = 8;
  constexpr int kIncrements = 1000000;
  // Plain counter: only the lock keeps the increments from being lost.
  static uint64_t counter;
  // The counter is static so that the captureless thread functions can reach it, and must be reset
  // because this test runs once per form in the same process.
  counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kIncrements; ++i) {
        lockApi();
        // A separate read and write: two threads inside at once would lose an increment, and the
        // total would fall short of 8,000,000.
        counter = counter + 1;
        unlockApi();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, uint64_t{kThreads} * kIncrements);
  // After all the contention the last release must leave no waiter mark behind. In the mutex form
  // the word was not used at all.
  EXPECT_EQ(apiFastLockWord.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothForms, ApiLockForms, ::testing::Values(LockForm::Fast, LockForm::Mutex),
                         [](const auto& info) { return info.param == LockForm::Fast ? "FastLock" : "Mutex"; });

// Without contention the word goes from 0 to 1 and back, and the waiter mark 2 does not appear.
TEST_F(ApiLock, FreeFastLockCostsOneSwapAndMarksTheWordHeld) {
  lockApi();
  EXPECT_EQ(apiFastLockWord.load(), 1u);
  unlockApi();
  EXPECT_EQ(apiFastLockWord.load(), 0u);
}

TEST_F(ApiLock, ContenderMarksWaitersAndRunsAfterTheRelease) {
  lockApi();
  std::atomic<int> stage{0};
  std::thread second([&] {
    stage = 1;
    lockApi();
    stage = 2;
    unlockApi();
  });
  // Wait until the contender has marked the word as having waiters.
  while (apiFastLockWord.load() != 2) std::this_thread::yield();
  // This cannot fail by bad timing: the word becomes 2 only inside the contender's lockApi(),
  // after it stored stage 1, and stage 2 needs the lock that is still held here.
  EXPECT_EQ(stage.load(), 1);
  unlockApi();
  second.join();
  EXPECT_EQ(stage.load(), 2);
  EXPECT_EQ(apiFastLockWord.load(), 0u);
}

// Two threads may sleep on the lock at once. The first release lets one of them in, and that
// thread's own release must wake the other, or the join would wait forever.
TEST_F(ApiLock, ThirdContenderIsWokenByTheSecondsRelease) {
  lockApi();
  std::atomic<int> inside{0};
  std::atomic<int> done{0};
  auto contender = [&] {
    lockApi();
    ++inside;
    // Hold briefly so the other contender has to wait for this release.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    unlockApi();
    ++done;
  };
  std::thread second(contender);
  std::thread third(contender);
  while (apiFastLockWord.load() != 2) std::this_thread::yield();
  unlockApi();
  second.join();
  third.join();
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(apiFastLockWord.load(), 0u);
}

TEST_F(ApiLock, DoesNothingWithThreadsDisabledOrBeforeCreation) {
  setApiLockMode(true, true);
  lockApi();
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  unlockApi();
  // Locking is on again, but the lock is gone: lockApi() must still do nothing, as happens for
  // calls made before creation.
  setApiLockMode(false, true);
  destroyApiLock();
  lockApi();
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  unlockApi();
  // Creates the lock again, so that TearDown() has one to destroy.
  ASSERT_EQ(createApiLock(), 0);
}

TEST_F(ApiLock, CreationClearsTheLockWord) {
  // Leaves the word as if a holder and waiters still existed. If creation kept this value, the
  // first lockApi() would wait for a release that no thread makes.
  apiFastLockWord.store(2);
  destroyApiLock();
  ASSERT_EQ(createApiLock(), 0);
  EXPECT_EQ(apiFastLockWord.load(), 0u);
}

// The application thread takes the lock when the thread core starts and
// picks its form afterwards, still holding it.
TEST_P(ApiLockForms, AHoldMovesToTheFormChosenWhileItIsHeld) {
  // The lock is taken in the other form first, so the two parameters cover both directions of the
  // change.
  const bool fastAfter = GetParam() == LockForm::Fast;
  setApiLockMode(false, !fastAfter);
  lockApi();
  setApiLockMode(false, fastAfter);
  // Moving to the fast form must mark the word held, and moving away must clear it.
  EXPECT_EQ(apiFastLockWord.load(), fastAfter ? 1u : 0u);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    lockApi();
    entered = true;
    unlockApi();
  });
  // Still held in the new form: the other thread waits for the release.
  for (int i = 0; i < 100; ++i) std::this_thread::yield();
  // The yields give the other thread a chance to slip in. If it is merely slow the check still
  // passes, so this can miss an error but does not fail by chance.
  EXPECT_FALSE(entered.load());
  unlockApi();
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(apiFastLockWord.load(), 0u);
}

TEST_P(ApiLockForms, AFreeLockStaysFreeWhenItsFormChanges) {
  const bool fastAfter = GetParam() == LockForm::Fast;
  setApiLockMode(false, !fastAfter);
  setApiLockMode(false, fastAfter);
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  // A lock left taken by the change of form would block this thread, and the join would not
  // return.
  std::thread other([] {
    lockApi();
    unlockApi();
  });
  other.join();
  lockApi();
  unlockApi();
  EXPECT_EQ(apiFastLockWord.load(), 0u);
}

TEST_F(ApiLock, MutexFormLeavesTheWordAlone) {
  setApiLockMode(false, false);
  lockApi();
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    lockApi();
    entered = true;
    unlockApi();
  });
  // The mutex form leaves no mark to watch in the word, so the test can only give the other thread
  // time to get in.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());
  unlockApi();
  other.join();
  EXPECT_TRUE(entered.load());
}

// The brackets record the running function in the thread's state, so subsystems and thread state
// must exist first. They are taken down in reverse order, before the base fixture destroys the
// lock.
class ApiBrackets : public ApiLock {
 protected:
  void SetUp() override {
    ApiLock::SetUp();
    ASSERT_EQ(initSubsystems(0), 0);
    createThreadState();
  }
  void TearDown() override {
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
    ApiLock::TearDown();
  }
};

TEST_F(ApiBrackets, LockedEntryTakesTheLockAndRecordsTheFunction) {
  // The first argument says whether this function takes the lock, and apiLeave() must get the same
  // value. The second is the function's number, with 0 recorded when none is running.
  apiEnter(1, 413);
  EXPECT_EQ(apiFastLockWord.load(), 1u);
  EXPECT_EQ(getThreadState()->currentApiFunction, 413u);
  apiLeave(1);
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  EXPECT_EQ(getThreadState()->currentApiFunction, 0u);
}

TEST_F(ApiBrackets, LockFreeEntryRecordsTheFunctionOnly) {
  apiEnter(0, 11);
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  EXPECT_EQ(getThreadState()->currentApiFunction, 11u);
  apiLeave(0);
  EXPECT_EQ(getThreadState()->currentApiFunction, 0u);
}

// Inside such a frame both brackets do nothing. apiLeave(1) in particular must not release a lock
// that apiEnter(1) did not take.
TEST_F(ApiBrackets, DirectCallbackFrameBypassesTheBrackets) {
  services_.set(&HostServices::isInDirectCallbackFrame, [] { return true; });
  apiEnter(1, 300);
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  EXPECT_EQ(getThreadState()->currentApiFunction, 0u);
  apiLeave(1);
  EXPECT_EQ(apiFastLockWord.load(), 0u);
}

TEST_F(ApiBrackets, PendingStopIsCarriedOutWithTheLockHeld) {
  // Static because a host service is a plain function pointer, so the lambda cannot capture a
  // local variable.
  static bool heldDuringStop;
  heldDuringStop = false;
  services_.set(&HostServices::carryOutPendingStop, [] { heldDuringStop = apiFastLockWord.load() == 1; });
  apiEnter(1, 5);
  apiLeave(1);
  EXPECT_TRUE(heldDuringStop);
}

// The lock is free while a callback runs, so API calls made in the callback can take it, and it is
// held again before the interrupted API function continues.
TEST_F(ApiBrackets, CallbackBracketsReleaseAndRetakeTheLock) {
  lockApi();
  callbackEnter();
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  callbackLeave();
  EXPECT_EQ(apiFastLockWord.load(), 1u);
  unlockApi();
}

#if defined(__arm__)
// Assembly callers of the fast lock's slow halves, as the host-call thunks
// are: r0..r3 hold four known words across the call, and are stored to the
// buffer whose address came in r0 (kept in r4, which the callee saves).
extern "C" void callFastLockWaitKeepingArguments(uint32_t* out);
extern "C" void callFastLockWakeKeepingArguments(uint32_t* out);
// Defines a function around one call. It saves r4 and lr, which also keeps the stack 8-byte
// aligned, moves the buffer's address to r4, and builds each word from halves: movw 0x1111 and
// movt 0xA0A0 give 0xA0A01111. After the call, stm stores r0 to r3 as the callee left them.
#define QV_KEEPING_CALLER(name, callee) \
  ".pushsection .text\n"                \
  ".align 2\n"                          \
  ".global " name                       \
  "\n"                                  \
  ".type " name ", %function\n" name    \
  ":\n"                                 \
  "push {r4, lr}\n"                     \
  "mov r4, r0\n"                        \
  "movw r0, #0x1111\n"                  \
  "movt r0, #0xA0A0\n"                  \
  "movw r1, #0x2222\n"                  \
  "movt r1, #0xB1B1\n"                  \
  "movw r2, #0x3333\n"                  \
  "movt r2, #0xC2C2\n"                  \
  "movw r3, #0x4444\n"                  \
  "movt r3, #0xD3D3\n"                  \
  "bl " callee                          \
  "\n"                                  \
  "stm r4, {r0-r3}\n"                   \
  "pop {r4, pc}\n"                      \
  ".size " name ", . - " name           \
  "\n"                                  \
  ".popsection\n"
asm(QV_KEEPING_CALLER("callFastLockWaitKeepingArguments", "qvFastLockWait")
        QV_KEEPING_CALLER("callFastLockWakeKeepingArguments", "qvFastLockWake"));
#undef QV_KEEPING_CALLER

// Must match the halves loaded in the assembly above, in register order.
const uint32_t kArgumentWords[4] = {0xA0A01111u, 0xB1B12222u, 0xC2C23333u, 0xD3D34444u};

// The ARM calling convention lets a function overwrite r0 to r3, so C++ callers would not notice a
// change here. Assembly callers that keep arguments in them across the call depend on this
// stronger promise.
TEST_F(ApiLock, SlowHalvesKeepR0ToR3ForAssemblyCallers) {
  // The waiter really sleeps: another thread holds the lock until the word
  // shows the waiter's mark.
  fastLock();
  uint32_t waited[4] = {};
  std::thread waiter([&] { callFastLockWaitKeepingArguments(waited); });
  while (apiFastLockWord.load() != 2) std::this_thread::yield();
  fastUnlock();  // posts the semaphore: the waiter takes the lock
  waiter.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(waited[i], kArgumentWords[i]) << "r" << i;
  // The woken waiter takes the lock with the waiter mark set, as it cannot know whether others
  // still sleep.
  EXPECT_EQ(apiFastLockWord.load(), 2u);

  uint32_t woke[4] = {};
  // The waiter ended without releasing the lock; this frees it before the wake half is called.
  apiFastLockWord.store(0);
  callFastLockWakeKeepingArguments(woke);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(woke[i], kArgumentWords[i]) << "r" << i;
}
#endif

}  // namespace
