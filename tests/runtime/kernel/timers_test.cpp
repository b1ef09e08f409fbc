/*
 * Checks the runtime's timers and clocks against a clock stepped by hand, so that due times are
 * exact and no test has to sleep. A test sets timers, moves the clock with stepClock and makes a
 * pass with runDue; the callbacks append to the shared vector fired, which is then compared in
 * order. SetUp empties that vector, so within one test it keeps growing from pass to pass. The
 * time zone tests build on the same fixture and put the process's TZ back afterwards.
 */
#include "runtime/kernel/timers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "exec_test_support.h"

using namespace k7r;

namespace {

using exec_test::stepClock;

std::vector<uintptr_t> fired;

uint64_t recordFiring(uintptr_t first, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  EXPECT_EQ(first, 0u);  // timers are called as callback(null, user data)
  fired.push_back(userData);
  return 0;
}

// The 1000 added shows which callback ran: data 4 is recorded as 1004.
uint64_t otherCallback(uintptr_t, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  fired.push_back(userData + 1000);
  return 0;
}

// Sets a zero-delay timer of its own the first time, which is due at once.
uint64_t chainCallback(uintptr_t, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  fired.push_back(userData);
  // Only data 1 sets a follow-up, and that one carries 2, so the chain ends after two firings.
  // Without the condition each firing would set another timer that is due at once.
  if (userData == 1) setTimer(0, reinterpret_cast<void*>(chainCallback), reinterpret_cast<void*>(2));
  return 0;
}

void* callbackOf(GameFunction function) { return reinterpret_cast<void*>(function); }
void* data(uintptr_t value) { return reinterpret_cast<void*>(value); }

class Timers : public exec_test::ExecServices {
 protected:
  void SetUp() override {
    ExecServices::SetUp();
    fired.clear();
  }
  // The clock is read once, before the pass starts.
  void runDue() { runDueTimers(getElapsedMs()); }
};

TEST_F(Timers, EqualDueTimesFireInTheOrderTheyWereSet) {
  ASSERT_EQ(setTimer(10, callbackOf(recordFiring), data(1)), 0);
  ASSERT_EQ(setTimer(10, callbackOf(recordFiring), data(2)), 0);
  ASSERT_EQ(setTimer(5, callbackOf(recordFiring), data(3)), 0);
  ASSERT_EQ(setTimer(10, callbackOf(otherCallback), data(4)), 0);
  // At 9 ms only the 5 ms timer is due. One more step makes the other three due together, and they
  // run as set: 1, 2, then 4 through the other callback.
  stepClock(9);
  runDue();
  EXPECT_EQ(fired, (std::vector<uintptr_t>{3}));
  stepClock(1);
  runDue();
  EXPECT_EQ(fired, (std::vector<uintptr_t>{3, 1, 2, 1004}));
}

TEST_F(Timers, SettingTheSameCallbackAndDataAgainReplacesTheTimer) {
  ASSERT_EQ(setTimer(10, callbackOf(recordFiring), data(1)), 0);
  ASSERT_EQ(setTimer(30, callbackOf(recordFiring), data(1)), 0);
  // The first due time, 10 ms, passes without a firing; only the replacement's 30 ms counts, and
  // it fires once.
  stepClock(10);
  runDue();
  EXPECT_TRUE(fired.empty());
  stepClock(20);
  runDue();
  EXPECT_EQ(fired, (std::vector<uintptr_t>{1}));
  EXPECT_EQ(takeTimerError(), 0);  // the silent cancel of the replacement recorded nothing
}

TEST_F(Timers, TheThirtyThirdPendingTimerFailsWithError2AndOtherThreadsCountApart) {
  // Different user data makes each call a new timer. With equal data a call would replace the
  // timer before it and the limit would not be reached; 99 is new for the same reason.
  for (uintptr_t i = 0; i < kMaxTimersPerThread; ++i) ASSERT_EQ(setTimer(100, callbackOf(recordFiring), data(i)), 0);
  EXPECT_EQ(setTimer(100, callbackOf(recordFiring), data(99)), 1);
  EXPECT_EQ(takeTimerError(), 2);
  // Starts at -1 so that a body that never ran can't pass for success. It is read only after the
  // join.
  int otherResult = -1;
  std::thread other([&] {
    exec_test::GameThreadScope scope;
    otherResult = setTimer(100, callbackOf(recordFiring), data(99));
  });
  other.join();
  EXPECT_EQ(otherResult, 0);
}

TEST_F(Timers, AZeroDelayTimerRunsAtTheNextPass) {
  ASSERT_EQ(setTimer(0, callbackOf(recordFiring), data(7)), 0);
  runDue();
  EXPECT_EQ(fired, (std::vector<uintptr_t>{7}));
}

TEST_F(Timers, ATimerSetByACallbackAndAlreadyDueRunsInTheSamePass) {
  ASSERT_EQ(setTimer(0, callbackOf(chainCallback), data(1)), 0);
  runDue();
  EXPECT_EQ(fired, (std::vector<uintptr_t>{1, 2}));
}

TEST_F(Timers, CancelRemovesOnlyTheMatchingTimerAndMissesGiveError4) {
  ASSERT_EQ(setTimer(5, callbackOf(recordFiring), data(1)), 0);
  ASSERT_EQ(setTimer(5, callbackOf(recordFiring), data(2)), 0);
  EXPECT_EQ(cancelTimer(callbackOf(recordFiring), data(1)), 0);
  // Both timers share callback and due time, so user data alone decides which one the cancel took.
  stepClock(5);
  runDue();
  EXPECT_EQ(fired, (std::vector<uintptr_t>{2}));
  EXPECT_EQ(cancelTimer(callbackOf(recordFiring), data(2)), 1);  // it ran already
  EXPECT_EQ(takeTimerError(), 4);
}

TEST_F(Timers, BadArgumentsAndAStoppedSubsystemAreErrors) {
  EXPECT_EQ(setTimer(5, nullptr, data(1)), 1);
  EXPECT_EQ(takeTimerError(), 1);
  EXPECT_EQ(cancelTimer(nullptr, data(1)), 1);
  EXPECT_EQ(takeTimerError(), 1);
  EXPECT_EQ(getTimerProperty(0), 1);
  EXPECT_EQ(getTimerProperty(1), -1);
  EXPECT_EQ(takeTimerError(), 1);
  terminateSubsystems(kSubsystemTimer);
  EXPECT_EQ(setTimer(5, callbackOf(recordFiring), data(1)), 1);
  EXPECT_EQ(takeTimerError(), 5);
  EXPECT_EQ(msUntilNextTimer(getElapsedMs()), -1);
  EXPECT_EQ(takeTimerError(), 5);
}

TEST_F(Timers, WaitUntilNextTimerIsClampedAtZeroAndUnboundedWhenEmpty) {
  EXPECT_EQ(msUntilNextTimer(getElapsedMs()), kNoTimerPending);
  ASSERT_EQ(setTimer(25, callbackOf(recordFiring), data(1)), 0);
  EXPECT_EQ(msUntilNextTimer(getElapsedMs()), 25);
  // The timer is now 15 ms overdue, and the answer is 0, not -15.
  stepClock(40);
  EXPECT_EQ(msUntilNextTimer(getElapsedMs()), 0);
}

TEST_F(Timers, WaitUntilNextTimerStaysRightAcrossAWrapOfTheLowWord) {
  const uint64_t now = getElapsedMs();
  // The next multiple of 2^32 ms, less 50. A timer of 100 ms set there is due with a low word of
  // 50; 60 ms later the clock's low word is 10, which leaves 40.
  const uint64_t justBeforeWrap = ((now >> 32) + 1) * 0x100000000ull - 50;
  stepClock(justBeforeWrap - now);
  ASSERT_EQ(getElapsedMs(), justBeforeWrap);
  ASSERT_EQ(setTimer(100, callbackOf(recordFiring), data(1)), 0);
  EXPECT_EQ(msUntilNextTimer(getElapsedMs()), 100);
  stepClock(60);  // the low word of now has wrapped, the due time's too
  EXPECT_EQ(msUntilNextTimer(getElapsedMs()), 40);
}

TEST_F(Timers, ElapsedTimeFollowsTheClockAndKeepsItsBaseAcrossRestarts) {
  const uint64_t before = getElapsedMs();
  stepClock(123);
  EXPECT_EQ(getTimerMs(), before + 123);
  EXPECT_EQ(getUptimeMs(), before + 123);
  // Stopping and starting the subsystem must not set elapsed time back to zero.
  terminateSubsystems(kSubsystemTimer);
  ASSERT_EQ(initSubsystems(kSubsystemTimer), 0);
  EXPECT_EQ(getElapsedMs(), before + 123);
}

TEST_F(Timers, AFailingMonotonicClockFallsBackToTheWallClockForGood) {
  // Static so that the lambda can count without a capture; set to zero separately because a static
  // keeps its value when the test is repeated in one process.
  static int reads = 0;
  reads = 0;
  // Writes 0 as well as failing, so a caller that ignored the result would return a reading below
  // wallBefore.
  setMonotonicClockSource([](uint64_t* ms) {
    ++reads;
    *ms = 0;
    return false;
  });
  const int64_t wallBefore = readWallClockMs();
  const uint64_t reading = readMonotonicMs();
  const int64_t wallAfter = readWallClockMs();
  EXPECT_GE(static_cast<int64_t>(reading), wallBefore);
  EXPECT_LE(static_cast<int64_t>(reading), wallAfter);
  readMonotonicMs();
  EXPECT_EQ(reads, 1);  // not asked again after its failure
  setMonotonicClockSource(exec_test::readSteppedClock);
}

class UtcOffset : public Timers {
 protected:
  void SetUp() override {
    Timers::SetUp();
    // The value is copied because a later setenv may invalidate getenv's pointer. hadTz_ tells an
    // unset variable from an empty one, which the copy alone can't.
    const char* saved = std::getenv("TZ");
    savedTz_ = saved != nullptr ? saved : "";
    hadTz_ = saved != nullptr;
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    Timers::TearDown();
  }
  static void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(UtcOffset, IsCachedForASecondWhenNoTimeIsGiven) {
  useZone("UTC0");
  stepClock(2000);  // past any offset cached by an earlier test
  EXPECT_EQ(getUtcOffsetMs(nullptr), 0);
  useZone("EST5");
  // The cached offset still holds at exactly 1000 ms and is worked out anew at 1001. In a POSIX
  // zone string a positive number lies west of UTC, so EST5 gives -18000000 ms.
  stepClock(1000);
  EXPECT_EQ(getUtcOffsetMs(nullptr), 0);
  stepClock(1);
  EXPECT_EQ(getUtcOffsetMs(nullptr), -5 * 3600 * 1000);
}

TEST_F(UtcOffset, AGivenTimeCountsOnlyForImagesOf4Point33AndLater) {
  // One hour ahead of UTC, two from the last Sunday of March to the last of October. The rule is
  // spelled out, so no zone database is needed.
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  const int64_t july = 1720000000000;     // 2024-07-03, summer time
  const int64_t january = 1704800000000;  // 2024-01-09
  EXPECT_EQ(utcOffsetAt(&july), 7200000);
  EXPECT_EQ(utcOffsetAt(&january), 3600000);
  getDeviceState()->imageMajor = 4;
  getDeviceState()->imageMinor = 33;
  EXPECT_EQ(getUtcOffsetMs(&july), 7200000);
  EXPECT_EQ(getUtcOffsetMs(&january), 3600000);
  getDeviceState()->imageMinor = 32;
  // Gets past the cached offset. For 4.32 the July time is ignored, so the expected value is
  // computed for the present, which may fall in either season.
  stepClock(2000);
  EXPECT_EQ(getUtcOffsetMs(&july), utcOffsetAt(nullptr));
}

}  // namespace
