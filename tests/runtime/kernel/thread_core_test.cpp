/*
 * Runs real threads against the thread core and checks creation, join, detach, stop and exit, then
 * game mutexes and semaphores, callbacks and timers at yields, and calls handed to the platform.
 * The fixture makes the test's own thread the application thread, handle 4000, of a running game
 * with the API lock free. Tests start threads through startGameThread and bracket calls that need
 * the lock with enterLocked and leaveLocked. Bodies use the test's locals by reference, so their
 * threads have to end before the test returns. A failed call leaves a process-wide error, which
 * takeThreadError reads and removes before the next check.
 */
#include "runtime/kernel/thread_core.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csetjmp>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exec_test_support.h"
#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/timers.h"
#include "service_test_support.h"
#include "thread_test_support.h"

using namespace k7r;

namespace {

using thread_test::Body;
using thread_test::kTestStack;
using thread_test::runBody;

// The hash ignores letter case, so it also stands for "K7RTHREAD". It serves as the key both for
// the extension record and for taking the thread error.
const uint32_t kThreadHash = hashNameNoCase("k7rThread");

// The brackets of a locked host call, as the thunks place them. Not RAII: a
// stopped thread ends inside apiEnter, and no destructor may run apiLeave
// on its way out.
void enterLocked() { apiEnter(1, 0); }
void leaveLocked() { apiLeave(1); }

// A thread body that waits in yields until the thread is stopped, counting
// each arrival in a yield.
Body yieldingUntilStopped(std::atomic<int>& inYield) {
  // A stop merely cuts the yield short; the thread then ends in the next enterLocked. The loop
  // therefore needs no exit, and the return after it just gives the lambda its result type. The
  // counter must outlive the thread.
  return [&inYield] {
    for (;;) {
      enterLocked();
      ++inYield;
      yieldUntilWoken(0);
      leaveLocked();
    }
    return int32_t{0};
  };
}

// Passes the address of the Body, not a copy, so the Body must stay alive until the thread has
// ended. The result is 0 when no thread could be made.
int32_t startGameThread(Body* body, GameFunction exitCallback = nullptr, int32_t stack = kTestStack) {
  enterLocked();
  const int32_t handle = createThread(runBody, reinterpret_cast<uintptr_t>(body), exitCallback, stack, nullptr);
  leaveLocked();
  return handle;
}

// The wait inside joinThread has to give up the API lock, because the thread waited for may need
// it to reach its end.
int joinLocked(int32_t handle, int32_t* result) {
  enterLocked();
  const int joined = joinThread(handle, result);
  leaveLocked();
  return joined;
}

// Makes one call under the API lock and hands back its result after the lock is released. The call
// must return a value, since auto cannot hold void.
template <typename F>
auto locked(F call) {
  enterLocked();
  auto result = call();
  leaveLocked();
  return result;
}

struct ThreadError {
  int32_t code;
  int32_t severity;
};

// The k7rThread error (process-wide), taken.
ThreadError takeThreadError() {
  // The severity is read first because takeSubsystemError returns just the code and takes the
  // error away. A severity of -1 means that the extension has no record.
  ExtensionRecord* record = findExtensionRecord(kThreadHash);
  const int32_t severity = record != nullptr ? record->error.severity : -1;
  return {takeSubsystemError(kThreadHash), severity};
}

// The calling thread is the application thread of a running game, with the
// API lock released as while game code runs.
class ThreadCore : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    setMonotonicClockSource(nullptr);
    registerExecSubsystems();
    registerThreadCoreSubsystem();
    services_.reset(service_test::withThreadCore(defaultHostServices()));
    // The thread extension is registered as the built-in one; its record is where takeThreadError
    // finds the severity.
    services_.set(&HostServices::registerBuiltInExtensions, registerThreadExtension);
    ASSERT_EQ(initLoaderHeap(), 0);
    // The empty request brings up the device part alone; the next call adds the thread core and
    // what the running game needs.
    ASSERT_EQ(initSubsystems(0), 0);
    ASSERT_EQ(initSubsystems(kSubsystemThreadCore | exec_test::kExecSubsystems), 0);
    ASSERT_NE(getThreadState(), nullptr);
    // A failed assertion inside the helper returns from the helper alone. This wrapper passes the
    // failure on, so that no test body runs without a game.
    ASSERT_NO_FATAL_FAILURE(thread_test::enterRunningGame());
  }

  void TearDown() override {
    // Taken down from the inside out: the running game first, then the loader heap, and the state
    // blocks' claims last.
    thread_test::endRunningGame();
    terminateLoaderHeap();
    resetStateBlocks();
  }
};

TEST_F(ThreadCore, TheApplicationThreadIsHandle4000AndCountsAsOneThread) {
  EXPECT_EQ(getCurrentThreadHandle(), 4000);
  EXPECT_EQ(getThreadCount(), 1);
  // -2 is not an expected answer, so the 0 checked below must have been written by the platform
  // thread, which has no game thread handle.
  int32_t fromPlatformThread = -2;
  std::thread platform([&] { fromPlatformThread = getCurrentThreadHandle(); });
  platform.join();
  EXPECT_EQ(fromPlatformThread, 0);
}

TEST_F(ThreadCore, AThreadsReturnValueAndItsHandleReachTheJoiner) {
  std::atomic<int32_t> ownHandle{0};
  Body body = [&] {
    ownHandle = getCurrentThreadHandle();
    return int32_t{9};
  };
  const int32_t handle = startGameThread(&body);
  // The application thread holds 4000, so the first created thread gets the next handle.
  ASSERT_EQ(handle, 4001);
  int32_t result = 0;
  EXPECT_EQ(joinLocked(handle, &result), 0);
  EXPECT_EQ(result, 9);
  EXPECT_EQ(ownHandle.load(), handle);
  EXPECT_EQ(getThreadCount(), 1);
}

TEST_F(ThreadCore, OtherThreadsCountOnlyWhileAGameThreadLives) {
  EXPECT_FALSE(hasOtherThreads());
  std::atomic<bool> seenFromInside{false};
  Body body = [&] {
    seenFromInside = hasOtherThreads();
    return int32_t{0};
  };
  const int32_t handle = startGameThread(&body);
  ASSERT_EQ(handle, 4001);
  int32_t result = -1;
  EXPECT_EQ(joinLocked(handle, &result), 0);
  EXPECT_TRUE(seenFromInside.load());
  EXPECT_FALSE(hasOtherThreads());
}

TEST_F(ThreadCore, ExitCurrentThreadWithSevenGivesTheJoinerSeven) {
  std::atomic<bool> afterExit{false};
  Body body = [&] {
    // There is no matching leaveLocked: exitCurrentThread is entered with the lock held and does
    // not come back. If it did, afterExit would be set and the joiner would get 1 instead of 7.
    enterLocked();
    exitCurrentThread(7);
    afterExit = true;
    return int32_t{1};
  };
  const int32_t handle = startGameThread(&body);
  ASSERT_NE(handle, 0);
  int32_t result = 0;
  EXPECT_EQ(joinLocked(handle, &result), 0);
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(afterExit.load());
}

// Where a runtime callback ran and how often. Callbacks are plain
// functions, so each use has a probe of its own, told apart by the tag.
template <int Tag>
struct CallbackProbe {
  static inline std::atomic<pthread_t> thread;
  static inline std::atomic<int> calls;
  static uint64_t record(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    thread = pthread_self();
    ++calls;
    return 0;
  }
};

using ExitCallback = CallbackProbe<0>;

TEST_F(ThreadCore, TheExitCallbackRunsOnceOnTheEndingThread) {
  // The counter is static and outlives the test, so a repeated run in the same process would
  // otherwise start from the old count.
  ExitCallback::calls = 0;
  std::atomic<pthread_t> bodyThread;
  Body body = [&] {
    bodyThread = pthread_self();
    return int32_t{0};
  };
  const int32_t handle = startGameThread(&body, ExitCallback::record);
  ASSERT_EQ(joinLocked(handle, nullptr), 0);
  // No wait is needed before this check: the callback belongs to the thread's end, and the join
  // returns after that.
  EXPECT_EQ(ExitCallback::calls.load(), 1);
  // pthread_t is opaque, so the comparison goes through pthread_equal rather than ==.
  EXPECT_TRUE(pthread_equal(ExitCallback::thread.load(), bodyThread.load()));
}

// The stack a thread got, as the platform reports it. Sanitizers enlarge
// requested stacks, so the test compares stacks with each other, not with
// the requested number (and above their minimum).
size_t stackOfThreadWithStack(int32_t requested) {
  std::atomic<size_t> stackSize{0};
  Body body = [&] {
    pthread_attr_t attributes;
    size_t size = 0;
    // A successful query fills in attributes that must be destroyed again. On failure the size
    // stays 0.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &size);
      pthread_attr_destroy(&attributes);
    }
    stackSize = size;
    return int32_t{0};
  };
  const int32_t handle = startGameThread(&body, nullptr, requested);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(joinLocked(handle, nullptr), 0);
  return stackSize.load();
}

TEST_F(ThreadCore, CreatingAThreadWithoutAFunctionFailsWithError1Severity1) {
  EXPECT_EQ(locked([] { return createThread(nullptr, 0, nullptr, kTestStack, nullptr); }), 0);
  const ThreadError error = takeThreadError();
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.severity, 1);
  EXPECT_EQ(getThreadCount(), 1);
}

TEST_F(ThreadCore, StackSizeZeroTakesSysStackSize) {
  services_.set(&HostServices::readConfigInt, [](const char* key, int32_t defaultValue) {
    return std::string(key) == "SysStackSize" ? int32_t{0x140000} : defaultValue;
  });
  // A request of 0 must give the same stack as asking for 0x140000 outright. The larger request
  // then shows that stack sizes do differ here, so the first match means something.
  const size_t configured = stackOfThreadWithStack(0);
  EXPECT_EQ(configured, stackOfThreadWithStack(0x140000));
  EXPECT_NE(configured, stackOfThreadWithStack(0x280000));
  EXPECT_NE(configured, stackOfThreadWithStack(0x8000));  // the default, not taken
}

TEST_F(ThreadCore, The127thCreatedThreadIsHandle4127AndThe128thFails) {
  // The gate starts at 0, so the threads block on it and stay alive together until the table is
  // full.
  const int32_t gate = locked([] { return createSemaphore(0); });
  ASSERT_NE(gate, 0);
  // Each thread returns its own handle, so the joins below can tell that a result belongs to the
  // thread asked for. -1 would mean that the wait failed.
  Body body = [gate] { return waitSemaphore(gate, -1) == 0 ? getCurrentThreadHandle() : int32_t{-1}; };
  std::vector<int32_t> handles;
  // Small stacks keep the cost of 127 live threads down. With the application thread they make
  // 128, the count at which the next creation fails.
  for (int i = 0; i < 127; ++i) handles.push_back(startGameThread(&body, nullptr, 64 * 1024));
  EXPECT_EQ(handles.front(), 4001);
  EXPECT_EQ(handles.back(), 4127);
  EXPECT_EQ(getThreadCount(), 128);
  EXPECT_EQ(startGameThread(&body, nullptr, 64 * 1024), 0);
  EXPECT_EQ(getThreadCount(), 128);
  // A post lets one waiter through, so as many posts are needed as there are threads; with one
  // fewer, a join below would wait for ever.
  for (size_t i = 0; i < handles.size(); ++i) postSemaphore(gate);
  for (int32_t handle : handles) {
    int32_t result = 0;
    EXPECT_EQ(joinLocked(handle, &result), 0);
    EXPECT_EQ(result, handle);
  }
  EXPECT_EQ(getThreadCount(), 1);
  // Freed slots are taken again, from the rotation counter on.
  Body quick = [] { return int32_t{0}; };
  // The handle's number is not checked, just that a slot could be had again after the table was
  // full.
  const int32_t again = startGameThread(&quick);
  EXPECT_NE(again, 0);
  EXPECT_EQ(joinLocked(again, nullptr), 0);
}

// The gate's handle arrives as the first argument word. The result 5 marks a normal end, which
// joiners check; a failed wait gives -1.
uint64_t waitForGate(uintptr_t gate, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return waitSemaphore(static_cast<int32_t>(gate), -1) == 0 ? 5 : static_cast<uint64_t>(-1);
}

// A thread that waits on a game semaphore until the test lets it end. Its
// body is a plain function: a detached thread may still run after the test
// that made it has returned.
class BlockedThread {
 public:
  BlockedThread() {
    // The semaphore is made before the thread because its handle is the thread's argument, passed
    // by value. The thread thus holds no reference to this object.
    gate_ = locked([] { return createSemaphore(0); });
    handle_ = locked(
        [this] { return createThread(waitForGate, static_cast<uintptr_t>(gate_), nullptr, kTestStack, nullptr); });
  }
  // Lets the thread end. Destroying the object does not do this, so a test that made one calls it
  // before it returns.
  void release() { postSemaphore(gate_); }
  int32_t handle() const { return handle_; }

 private:
  int32_t gate_ = 0;
  int32_t handle_ = 0;
};

struct HandleErrorCase {
  const char* name;
  std::function<int(int32_t)> call;
};

// Adds the parameter through WithParamInterface because ThreadCore already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class BadThreadHandles : public ThreadCore, public ::testing::WithParamInterface<int32_t> {};

TEST_P(BadThreadHandles, FailWithError1Severity2) {
  const int32_t handle = GetParam();
  const std::vector<HandleErrorCase> calls = {
      {"join", [](int32_t h) { return joinThread(h, nullptr); }},
      {"detach", [](int32_t h) { return detachThread(h); }},
      {"interrupt", [](int32_t h) { return interruptThread(h); }},
      {"queueThreadCallback", [](int32_t h) { return queueThreadCallback(h, runBody, nullptr); }},
  };
  for (const HandleErrorCase& c : calls) {
    // The four operations check the handle the same way. Each error is taken before the next call,
    // so one call's error cannot pass for another's.
    EXPECT_EQ(locked([&] { return c.call(handle); }), 1) << c.name;
    const ThreadError error = takeThreadError();
    EXPECT_EQ(error.code, 1) << c.name;
    EXPECT_EQ(error.severity, 2) << c.name;
  }
}

// Below the range, a slot never used, above the range, another kind's range.
INSTANTIATE_TEST_SUITE_P(Handles, BadThreadHandles, ::testing::Values(3999, 4050, 4128, 5000, 0, -1));

TEST_F(ThreadCore, JoiningADetachedThreadFailsWithError1Severity1) {
  BlockedThread thread;
  ASSERT_EQ(locked([&] { return detachThread(thread.handle()); }), 0);
  // The detached thread is still blocked on its gate and its handle still names it, hence severity
  // 1; a handle that names no thread gives severity 2.
  EXPECT_EQ(locked([&] { return joinThread(thread.handle(), nullptr); }), 1);
  ThreadError error = takeThreadError();
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.severity, 1);
  EXPECT_EQ(locked([&] { return detachThread(thread.handle()); }), 1);
  error = takeThreadError();
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.severity, 1);
  // The thread can no longer be joined, so the test lets it go and returns without waiting for its
  // end.
  thread.release();
}

TEST_F(ThreadCore, DetachingAFinishedThreadFreesItsSlotAtOnce) {
  // The body publishes its context so that the test can watch the thread's end from outside,
  // without a join, which would free the slot itself.
  std::atomic<GameThread*> thread{nullptr};
  Body body = [&] {
    thread = getCurrentThreadContext();
    return int32_t{3};
  };
  const int32_t handle = startGameThread(&body);
  ASSERT_NE(handle, 0);
  // The thread's end takes its ThreadState away after marking it finished:
  // wait for that event.
  while (thread.load() == nullptr || threadStateOf(thread.load()) != nullptr) std::this_thread::yield();
  EXPECT_EQ(getThreadCount(), 2);  // joinable: it counts until joined
  EXPECT_EQ(locked([&] { return detachThread(handle); }), 0);
  EXPECT_EQ(getThreadCount(), 1);
  EXPECT_EQ(locked([&] { return joinThread(handle, nullptr); }), 1);
  EXPECT_EQ(takeThreadError().severity, 2);  // the handle no longer names a thread
}

TEST_F(ThreadCore, InterruptErrors) {
  BlockedThread thread;
  EXPECT_EQ(locked([] { return interruptThread(4000); }), 1);  // the caller's own handle
  ThreadError error = takeThreadError();
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.severity, 1);
  // The stop does not break a wait on a game semaphore: the thread stays blocked until the release
  // and then still returns 5.
  EXPECT_EQ(locked([&] { return interruptThread(thread.handle()); }), 0);
  // A second stop of the same thread is an error with a code of its own, 3, while a bad handle or
  // the caller's own handle gives 1.
  EXPECT_EQ(locked([&] { return interruptThread(thread.handle()); }), 1);
  error = takeThreadError();
  EXPECT_EQ(error.code, 3);
  EXPECT_EQ(error.severity, 1);
  thread.release();
  // The stopped thread has made no locked call since: it ends normally.
  int32_t result = 0;
  EXPECT_EQ(joinLocked(thread.handle(), &result), 0);
  EXPECT_EQ(result, 5);
}

TEST_F(ThreadCore, AStoppedThreadEndsAtItsNextLockedCall) {
  const int32_t gate = locked([] { return createSemaphore(0); });
  std::atomic<int> lockFreeCallsAfterRelease{0};
  std::atomic<bool> passedLockedCall{false};
  Body body = [&] {
    waitSemaphore(gate, -1);
    if (getCurrentThreadHandle() > 0) ++lockFreeCallsAfterRelease;  // lock-free: runs
    enterLocked();                                                  // locked: the thread ends here
    passedLockedCall = true;
    leaveLocked();
    return int32_t{8};
  };
  const int32_t handle = startGameThread(&body);
  // The stop is requested before the gate opens, so it is already pending when the thread leaves
  // its wait and goes on to its next calls.
  ASSERT_EQ(locked([&] { return interruptThread(handle); }), 0);
  postSemaphore(gate);
  int32_t result = -1;
  EXPECT_EQ(joinLocked(handle, &result), 0);
  // A stopped thread gives 0, not the 8 of its return statement; result started at -1, so the join
  // did write it.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lockFreeCallsAfterRelease.load(), 1);
  EXPECT_FALSE(passedLockedCall.load());
}

TEST_F(ThreadCore, InterruptCutsShortAYieldUntilWokenAndTheThreadEndsAfterIt) {
  std::atomic<ThreadState*> waiterState{nullptr};
  std::atomic<bool> yieldReturned{false};
  std::atomic<bool> passedNextCall{false};
  Body body = [&] {
    enterLocked();
    waiterState = getThreadState();
    // The stop makes this call return as usual, so yieldReturned is set and the lock is released.
    // The thread then ends in the enterLocked that follows, before passedNextCall.
    yieldUntilWoken(0);
    yieldReturned = true;
    leaveLocked();
    enterLocked();
    passedNextCall = true;
    leaveLocked();
    return int32_t{4};
  };
  const int32_t handle = startGameThread(&body);
  // Waits until the thread is really inside yieldUntilWoken, so that the stop has a sleeping
  // thread to wake. The state pointer is checked first because the depth cannot be read before it
  // is published. The depth is not a std::atomic, hence the builtin load.
  while (waiterState.load() == nullptr || __atomic_load_n(&waiterState.load()->wokenWaitDepth, __ATOMIC_ACQUIRE) == 0) {
    std::this_thread::yield();
  }
  ASSERT_EQ(locked([&] { return interruptThread(handle); }), 0);
  int32_t result = -1;
  EXPECT_EQ(joinLocked(handle, &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(yieldReturned.load());
  EXPECT_FALSE(passedNextCall.load());
}

TEST_F(ThreadCore, OfTwoJoinersOfOneThreadOnlyOneJoinsAndTheOtherGetsError1) {
  BlockedThread target;
  std::atomic<int> finishedJoiners{0};
  std::atomic<int> failures{0};
  std::atomic<int32_t> joinedValue{0};
  // Both joiners run this one Body; value is local to each run, and what they share is atomic.
  Body joiner = [&] {
    int32_t value = 0;
    const int result = joinLocked(target.handle(), &value);
    if (result == 0) {
      joinedValue = value;
    } else {
      ++failures;
      EXPECT_EQ(takeThreadError().code, 1);
    }
    // Counted last, so that when the test sees a finished joiner, that joiner's failure has
    // already been counted.
    ++finishedJoiners;
    return int32_t{0};
  };
  const int32_t first = startGameThread(&joiner);
  const int32_t second = startGameThread(&joiner);
  // The target cannot end before it is released, so one joiner is still
  // waiting for it; the other one has been turned away.
  while (finishedJoiners.load() == 0) std::this_thread::yield();
  EXPECT_EQ(failures.load(), 1);
  target.release();
  EXPECT_EQ(joinLocked(first, nullptr), 0);
  EXPECT_EQ(joinLocked(second, nullptr), 0);
  EXPECT_EQ(failures.load(), 1);
  // 5 is what waitForGate returns, so the successful joiner got the target's own result.
  EXPECT_EQ(joinedValue.load(), 5);
}

TEST_F(ThreadCore, ExitOnTheApplicationThreadLeavesTheGame) {
  // Static, because the replaced leaveGame captures nothing and can reach just objects of static
  // storage.
  static std::jmp_buf leaveTarget;
  static int leaves;
  // Set here and not in the definition, since a static keeps its value when the test runs again in
  // one process.
  leaves = 0;
  services_.set(&HostServices::leaveGame, [] {
    ++leaves;
    // leaveGame must not return to its caller. The jump goes back to the setjmp below, which then
    // yields 1 and skips the block that called exitCurrentThread.
    std::longjmp(leaveTarget, 1);
  });
  if (setjmp(leaveTarget) == 0) {
    lockApi();  // inside a locked host call
    exitCurrentThread(3);
    ADD_FAILURE() << "exitCurrentThread returned on the application thread";
  }
  EXPECT_EQ(leaves, 1);
  // The exit released the API lock: a game thread can make a locked call.
  Body body = [] {
    enterLocked();
    leaveLocked();
    return int32_t{2};
  };
  const int32_t handle =
      locked([&] { return createThread(runBody, reinterpret_cast<uintptr_t>(&body), nullptr, kTestStack, nullptr); });
  int32_t result = 0;
  EXPECT_EQ(joinLocked(handle, &result), 0);
  EXPECT_EQ(result, 2);
}

TEST_F(ThreadCore, FinishGameThreadsStopsAndWaitsForThreadsInTheirYield) {
  std::atomic<int> inYield{0};
  Body body = yieldingUntilStopped(inYield);
  const int32_t first = startGameThread(&body);
  const int32_t second = startGameThread(&body);
  // Checked before the wait: with a thread missing, inYield would stay below 2 and the loop would
  // not end.
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  while (inYield.load() < 2) std::this_thread::yield();
  lockApi();
  // Called with the API lock held, yet the stopped threads need that lock to get out of their
  // yields. The wait must therefore let it go meanwhile and take it back before returning.
  finishGameThreads(0);
  EXPECT_EQ(getThreadCount(), 1);
  unlockApi();
  EXPECT_EQ(locked([&] { return joinThread(first, nullptr); }), 1);  // gone
  takeThreadError();
}

TEST_F(ThreadCore, GameThreadsGetASignalStackForCrashReports) {
  // Stays -1 if the query fails, so a failed query is not mistaken for an enabled signal stack.
  std::atomic<int> flags{-1};
  Body body = [&] {
    // A null first argument makes sigaltstack report the calling thread's signal stack without
    // changing it. A handler needs such a stack to run at all once the thread's own stack has
    // overflowed.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0) flags = current.ss_flags;
    return int32_t{0};
  };
  const int32_t handle = startGameThread(&body);
  ASSERT_EQ(joinLocked(handle, nullptr), 0);
  ASSERT_NE(flags.load(), -1);
  EXPECT_EQ(flags.load() & SS_DISABLE, 0);
}

TEST_F(ThreadCore, ExitWithCodeOnAGameThreadEndsOnlyThatThread) {
  Body body = [] {
    enterLocked();
    exitWithCode(3);
    leaveLocked();
    return int32_t{6};
  };
  const int32_t handle = startGameThread(&body);
  int32_t result = -1;
  EXPECT_EQ(joinLocked(handle, &result), 0);
  // The thread ended before its return of 6, and the exit code did not become its result: the
  // joiner gets 0, while the 3 is kept in the device state.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(getDeviceState()->exitCode, 3);
  EXPECT_EQ(getCurrentThreadHandle(), 4000);
}

TEST_F(ThreadCore, ExitGameAndThreadsStopsTheOtherThreadsAndLeavesTheGame) {
  static std::jmp_buf leaveTarget;
  // The jump stands for leaving the game, so exitGameAndThreads does not return here and the else
  // branch below records that the leave took place.
  services_.set(&HostServices::leaveGame, [] { std::longjmp(leaveTarget, 1); });
  std::atomic<int> inYield{0};
  Body body = yieldingUntilStopped(inYield);
  // Both threads must exist before the wait for two arrivals, and reaching their yields first
  // makes the exit stop threads that are asleep.
  ASSERT_NE(startGameThread(&body), 0);
  ASSERT_NE(startGameThread(&body), 0);
  while (inYield.load() < 2) std::this_thread::yield();
  bool left = false;
  if (setjmp(leaveTarget) == 0) {
    lockApi();
    exitGameAndThreads(1, 0);
  } else {
    left = true;
  }
  EXPECT_TRUE(left);
  // The run loop's wait: the stopped threads end at their next locked call.
  lockApi();
  // The exit asks the threads to stop but does not wait for them; their Body is a local of this
  // test, so they have to be gone before it returns.
  finishGameThreads(0);
  EXPECT_EQ(getThreadCount(), 1);
  unlockApi();
}

TEST_F(ThreadCore, ACrashOnAGameThreadEndsTheRun) {
  static std::jmp_buf leaveTarget;
  services_.set(&HostServices::leaveGame, [] { std::longjmp(leaveTarget, 1); });
  std::atomic<int> inYield{0};
  Body yielding = yieldingUntilStopped(inYield);
  std::atomic<bool> crashed{false};
  // Waits for the other thread to reach its yield, so that the crash has to end a sleeping thread
  // as well as the application thread.
  Body crashing = [&] {
    while (inYield.load() == 0) std::this_thread::yield();
    crashed = true;
    // What the crash report does after writing the log, in game code.
    hostServices().leaveGameAfterCrash();
    return int32_t{1};
  };
  ASSERT_NE(startGameThread(&yielding), 0);
  ASSERT_NE(startGameThread(&crashing), 0);
  bool left = false;
  if (setjmp(leaveTarget) == 0) {
    // The game's main thread goes on making locked calls until the stop
    // reaches it.
    for (;;) {
      // The crash happens on another thread, so leaveGame cannot be called from there for this
      // one. The stop takes effect in this call, on the application thread, and the jump out of
      // leaveGame is the way out of the endless loop.
      enterLocked();
      leaveLocked();
      std::this_thread::yield();
    }
  } else {
    left = true;
  }
  EXPECT_TRUE(left);
  EXPECT_TRUE(crashed.load());
  lockApi();
  finishGameThreads(0);
  EXPECT_EQ(getThreadCount(), 1);
  unlockApi();
}

// Game mutexes.

TEST_F(ThreadCore, LockingAMutexTwiceFromOneThreadFailsWith1001) {
  const int32_t mutex = locked([] { return createMutex(); });
  // Mutex handles run from 5000 to 9095, a range of 4096.
  ASSERT_GE(mutex, 5000);
  ASSERT_LE(mutex, 9095);
  EXPECT_EQ(lockMutex(mutex, -1), 0);
  // -1 waits without limit, but a second lock by the owner is refused at once instead of blocking
  // the thread on itself.
  EXPECT_EQ(lockMutex(mutex, -1), 1);
  ThreadError error = takeThreadError();
  EXPECT_EQ(error.code, 1001);
  EXPECT_EQ(error.severity, 1);
  EXPECT_EQ(unlockMutex(mutex), 0);
  EXPECT_EQ(unlockMutex(mutex), 1);  // no longer the owner
  EXPECT_EQ(takeThreadError().code, 1001);
  EXPECT_EQ(locked([&] { return destroyMutex(mutex); }), 0);
}

TEST_F(ThreadCore, OnlyTheOwnerUnlocksAndABusyMutexTimesOutWith1000) {
  const int32_t mutex = locked([] { return createMutex(); });
  // Held until after the join, so the other thread finds the mutex taken in each of its three
  // attempts.
  ASSERT_EQ(lockMutex(mutex, -1), 0);
  std::atomic<int> unlockResult{-1}, tryResult{-1}, timedResult{-1};
  std::atomic<int32_t> unlockError{0}, tryError{0}, timedError{0}, tryErrorSeverity{-1};
  Body body = [&] {
    unlockResult = unlockMutex(mutex);
    // Taken straight after the failed call: the record is shared by the whole process, and the
    // lock attempt below would leave its own error in it.
    unlockError = takeThreadError().code;
    // A timeout of 0 tries once without waiting, and 20 waits for a limited time. Both end in code
    // 1000 with the mutex still held; the severity of 0 sets a timeout apart from misuse, which
    // has 1.
    tryResult = lockMutex(mutex, 0);
    const ThreadError error = takeThreadError();
    tryError = error.code;
    tryErrorSeverity = error.severity;
    timedResult = lockMutex(mutex, 20);
    timedError = takeThreadError().code;
    return int32_t{0};
  };
  const int32_t handle = startGameThread(&body);
  ASSERT_EQ(joinLocked(handle, nullptr), 0);
  EXPECT_EQ(unlockResult.load(), 1);
  EXPECT_EQ(unlockError.load(), 1001);
  EXPECT_EQ(tryResult.load(), 1);
  EXPECT_EQ(tryError.load(), 1000);
  EXPECT_EQ(tryErrorSeverity.load(), 0);
  EXPECT_EQ(timedResult.load(), 1);
  EXPECT_EQ(timedError.load(), 1000);
  EXPECT_EQ(unlockMutex(mutex), 0);
}

TEST_F(ThreadCore, APlatformThreadWithoutAGameThreadLocksAndUnlocksAGameMutex) {
  const int32_t mutex = locked([] { return createMutex(); });
  std::atomic<int> locks{0};
  std::atomic<int> unlocks{0};
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  // A mixer-like thread: no GameThread, no ThreadState.
  std::thread mixer([&] {
    if (lockMutex(mutex, -1) == 0) ++locks;
    // Set even if the lock failed, so that the main thread's wait ends and the test fails on the
    // counts instead of hanging.
    holding = true;
    while (!release.load()) std::this_thread::yield();
    if (unlockMutex(mutex) == 0) ++unlocks;
  });
  while (!holding.load()) std::this_thread::yield();
  EXPECT_EQ(lockMutex(mutex, 0), 1);  // held by the mixer
  EXPECT_EQ(takeThreadError().code, 1000);
  EXPECT_EQ(unlockMutex(mutex), 1);  // not the owner
  release = true;
  mixer.join();
  EXPECT_EQ(locks.load(), 1);
  EXPECT_EQ(unlocks.load(), 1);
  // The mixer has unlocked and ended by now, so a single try must succeed, although the unlock was
  // made by a thread without a game thread record.
  EXPECT_EQ(lockMutex(mutex, 0), 0);
  EXPECT_EQ(unlockMutex(mutex), 0);
}

TEST_F(ThreadCore, ContendedGameMutexKeepsACounterExact) {
  const int32_t mutex = locked([] { return createMutex(); });
  // Plain and not atomic on purpose: the game mutex alone protects it, and a lost update would
  // leave the sum below 4 * 20000 = 80000.
  static int64_t counter;
  counter = 0;
  Body body = [mutex] {
    for (int i = 0; i < 20000; ++i) {
      // A failure ends the thread with 1, which its joiner sees, rather than letting it count on
      // without the mutex.
      if (lockMutex(mutex, -1) != 0) return int32_t{1};
      counter = counter + 1;
      if (unlockMutex(mutex) != 0) return int32_t{1};
    }
    return int32_t{0};
  };
  std::vector<int32_t> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(startGameThread(&body));
  for (int32_t handle : handles) {
    int32_t result = -1;
    EXPECT_EQ(joinLocked(handle, &result), 0);
    EXPECT_EQ(result, 0);
  }
  EXPECT_EQ(counter, 80000);
}

TEST_F(ThreadCore, BadMutexAndSemaphoreHandlesFailWithError1Severity2) {
  // 4999 and 9096 lie just outside the mutex range, 5999 and 10096 just outside the semaphore
  // range. 5001, 6001 and 6002 are within range, but no object has been made for them.
  const std::vector<std::function<int()>> calls = {
      [] { return lockMutex(4999, 0); },
      [] { return unlockMutex(9096); },
      [] { return destroyMutex(5001); },
      [] { return waitSemaphore(5999, 0); },
      [] { return postSemaphore(10096); },
      [] { return destroySemaphore(6001); },
      [] { return getSemaphoreValue(6002, nullptr); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(locked(calls[i]), 1) << i;
    const ThreadError error = takeThreadError();
    EXPECT_EQ(error.code, 1) << i;
    EXPECT_EQ(error.severity, 2) << i;
  }
}

// Game semaphores.

TEST_F(ThreadCore, SemaphoreCountsPostsAndAnEmptyOneTimesOutWith1000) {
  const int32_t semaphore = locked([] { return createSemaphore(0); });
  // Semaphore handles run from 6000 to 10095 and overlap the mutex range, so the number alone does
  // not tell which kind a handle in the overlap belongs to.
  ASSERT_GE(semaphore, 6000);
  ASSERT_LE(semaphore, 10095);
  EXPECT_EQ(waitSemaphore(semaphore, 0), 1);
  const ThreadError error = takeThreadError();
  EXPECT_EQ(error.code, 1000);
  EXPECT_EQ(error.severity, 0);
  EXPECT_EQ(postSemaphore(semaphore), 0);
  EXPECT_EQ(postSemaphore(semaphore), 0);
  int32_t count = -1;
  EXPECT_EQ(getSemaphoreValue(semaphore, &count), 0);
  EXPECT_EQ(count, 2);
  // The two posts pay for this wait and the next, with or without a timeout. The third finds the
  // count at 0 and times out.
  EXPECT_EQ(waitSemaphore(semaphore, 0), 0);
  EXPECT_EQ(waitSemaphore(semaphore, 10), 0);
  EXPECT_EQ(waitSemaphore(semaphore, 10), 1);
  EXPECT_EQ(takeThreadError().code, 1000);
  EXPECT_EQ(locked([&] { return destroySemaphore(semaphore); }), 0);
  EXPECT_EQ(postSemaphore(semaphore), 1);
}

TEST_F(ThreadCore, HandlesOfFreedObjectsAreNotReusedAtOnce) {
  // The freed handle is not handed out again by the next creation, so a caller still holding it
  // gets an error rather than someone else's mutex.
  const int32_t first = locked([] { return createMutex(); });
  ASSERT_EQ(locked([&] { return destroyMutex(first); }), 0);
  const int32_t second = locked([] { return createMutex(); });
  EXPECT_EQ(second, first + 1);  // the rotation moves on
}

// Queued thread callbacks.

std::atomic<pthread_t> queuedCallbackThread;
std::atomic<int> queuedCallbackCalls;

uint64_t queuedCallback(uintptr_t, uintptr_t, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t) {
  queuedCallbackThread = pthread_self();
  // Adds the user data, which is 1, instead of counting up by itself. A sum of 1 thus proves both
  // a single call and that the pointer arrived as the third word.
  queuedCallbackCalls += static_cast<int>(userData);
  return 0;
}

TEST_F(ThreadCore, AQueuedCallbackRunsOnceOnTheTargetThreadAtItsYield) {
  queuedCallbackCalls = 0;
  std::atomic<pthread_t> targetThread;
  std::atomic<ThreadState*> targetState{nullptr};
  Body body = [&] {
    targetThread = pthread_self();
    enterLocked();
    // Published with the API lock held. The test's queueing calls need that lock, so they get in
    // once this thread has given it up in its yield.
    targetState = getThreadState();
    while (queuedCallbackCalls.load() == 0) yieldUntilWoken(0);
    leaveLocked();
    return int32_t{0};
  };
  const int32_t handle = startGameThread(&body);
  while (targetState.load() == nullptr) std::this_thread::yield();
  // A null function is refused although the handle is good, with severity 1, and must leave
  // nothing queued for the target.
  EXPECT_EQ(locked([&] { return queueThreadCallback(handle, nullptr, nullptr); }), 1);
  const ThreadError error = takeThreadError();
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.severity, 1);
  EXPECT_EQ(locked([&] { return queueThreadCallback(handle, queuedCallback, reinterpret_cast<void*>(1)); }), 0);
  EXPECT_EQ(joinLocked(handle, nullptr), 0);
  EXPECT_EQ(queuedCallbackCalls.load(), 1);
  EXPECT_TRUE(pthread_equal(queuedCallbackThread.load(), targetThread.load()));
  // One-shot: nothing of it is left registered or queued.
  EXPECT_EQ(countQueuedEvents(nullptr), 0u);
}

// Yield and callbacks across real game threads.

TEST_F(ThreadCore, YieldUntilWokenReturnsOnInterruptYieldFromAnotherGameThread) {
  std::atomic<ThreadState*> waiterState{nullptr};
  std::atomic<bool> returned{false};
  Body waiter = [&] {
    enterLocked();
    waiterState = getThreadState();
    yieldUntilWoken(0);
    returned = true;
    leaveLocked();
    return int32_t{0};
  };
  Body interrupter = [&] {
    // An interrupt sent before the waiter sleeps would not show that it can be woken, so this
    // waits for a non-zero depth first.
    while (waiterState.load() == nullptr ||
           __atomic_load_n(&waiterState.load()->wokenWaitDepth, __ATOMIC_ACQUIRE) == 0) {
      std::this_thread::yield();
    }
    // Interrupting takes the API lock, which this thread can get because the waiter gives it up
    // while it sleeps in its yield.
    enterLocked();
    interruptYield();
    leaveLocked();
    return int32_t{0};
  };
  const int32_t first = startGameThread(&waiter);
  const int32_t second = startGameThread(&interrupter);
  EXPECT_EQ(joinLocked(first, nullptr), 0);
  EXPECT_EQ(joinLocked(second, nullptr), 0);
  EXPECT_TRUE(returned.load());
}

struct Delivery {
  pthread_t thread;
  uintptr_t userData;
};
std::mutex deliveriesMutex;
std::vector<Delivery> deliveries;

// Event callbacks get the user data as the second word, unlike queued thread callbacks, where it
// is the third.
uint64_t recordDelivery(uintptr_t, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  std::lock_guard<std::mutex> guard(deliveriesMutex);
  deliveries.push_back({pthread_self(), userData});
  return 0;
}

TEST_F(ThreadCore, AnEventFromAPlatformThreadReachesEachOwningGameThreadOnceAtItsYield) {
  deliveries.clear();
  std::atomic<int> registered{0};
  std::atomic<bool> posted{false};
  std::atomic<pthread_t> threads[2];
  auto makeBody = [&](int index) {
    // index is captured by value because makeBody's parameter is gone by the time the thread runs;
    // the rest are locals of the test and outlive the threads.
    return Body([&, index] {
      threads[index] = pthread_self();
      enterLocked();
      // The user data is 1 for the first thread and 2 for the second, so a delivery tells whose
      // registration it belongs to.
      addCallback(kErrorIndexAudio, 3, 1, reinterpret_cast<void*>(recordDelivery),
                  reinterpret_cast<void*>(static_cast<uintptr_t>(index + 1)), false);
      ++registered;
      // The lock is released before the wait for the post; held through it, the lock would keep
      // the other thread from registering.
      leaveLocked();
      while (!posted.load()) std::this_thread::yield();
      enterLocked();
      for (;;) {
        {
          // The guard's scope ends before the yield. recordDelivery runs on this same thread
          // inside the yield and locks the same mutex, so holding it there would deadlock.
          std::lock_guard<std::mutex> guard(deliveriesMutex);
          bool mine = false;
          for (const Delivery& d : deliveries) mine = mine || d.userData == static_cast<uintptr_t>(index + 1);
          if (mine) break;
        }
        yieldUntilWoken(0);
      }
      // A second full yield delivers nothing more.
      yieldToRuntime(0);
      leaveLocked();
      return int32_t{0};
    });
  };
  Body first = makeBody(0);
  Body second = makeBody(1);
  const int32_t a = startGameThread(&first);
  const int32_t b = startGameThread(&second);
  while (registered.load() < 2) std::this_thread::yield();
  // Posted from a thread that owns no callback, so both deliveries must have been passed on to the
  // threads that registered.
  std::thread platform(
      [] { EXPECT_EQ(postCallbackEvent(kErrorIndexAudio, 1, nullptr, 0, 0, false, nullptr, nullptr), 0); });
  platform.join();
  posted = true;
  EXPECT_EQ(joinLocked(a, nullptr), 0);
  EXPECT_EQ(joinLocked(b, nullptr), 0);
  std::lock_guard<std::mutex> guard(deliveriesMutex);
  ASSERT_EQ(deliveries.size(), 2u);
  for (const Delivery& d : deliveries) {
    // The user data less 1 is the index again: 2 leads to threads[1], the thread that must have
    // run that delivery.
    EXPECT_TRUE(pthread_equal(d.thread, threads[d.userData - 1].load())) << d.userData;
  }
}

TEST_F(ThreadCore, CopiesQueuedForAThreadThatEndsAreDiscarded) {
  std::atomic<bool> registered{false};
  std::atomic<bool> posted{false};
  std::atomic<GameThread*> self{nullptr};
  Body body = [&] {
    enterLocked();
    addCallback(kErrorIndexAudio, 3, 1, reinterpret_cast<void*>(recordDelivery), nullptr, false);
    // Kept so that the test can count the events queued for this thread alone.
    self = getCurrentThreadContext();
    leaveLocked();
    registered = true;
    while (!posted.load()) std::this_thread::yield();
    return int32_t{0};  // ends without yielding
  };
  const int32_t handle = startGameThread(&body);
  while (!registered.load()) std::this_thread::yield();
  std::thread platform([] { postCallbackEvent(kErrorIndexAudio, 1, nullptr, 0, 0, false, nullptr, nullptr); });
  platform.join();
  // The thread is still spinning outside any yield, so its copy is waiting undelivered and the
  // pointer to it is still valid.
  EXPECT_EQ(countQueuedEvents(self.load()), 1u);
  posted = true;
  EXPECT_EQ(joinLocked(handle, nullptr), 0);
  EXPECT_EQ(countQueuedEvents(nullptr), 0u);
}

using TimerCallback = CallbackProbe<1>;

TEST_F(ThreadCore, AGameThreadsTimerFiresOnItAtItsYield) {
  TimerCallback::calls = 0;
  std::atomic<pthread_t> bodyThread;
  Body body = [&] {
    bodyThread = pthread_self();
    enterLocked();
    // If the timer cannot be set, the loop is skipped and the code becomes the thread's result, so
    // the test fails instead of yielding for ever.
    const int set = setTimer(1, reinterpret_cast<void*>(TimerCallback::record), nullptr);
    while (set == 0 && TimerCallback::calls.load() == 0) yieldToRuntime(20);
    leaveLocked();
    return int32_t{set};
  };
  const int32_t handle = startGameThread(&body);
  int32_t result = -1;
  EXPECT_EQ(joinLocked(handle, &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(TimerCallback::calls.load(), 1);
  EXPECT_TRUE(pthread_equal(TimerCallback::thread.load(), bodyThread.load()));
}

// Platform-call gate.

uint64_t sumOfWords(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f, uintptr_t g,
                    uintptr_t h, uintptr_t i, uintptr_t j, uintptr_t k, uintptr_t l) {
  // The sum sits in the low 32 bits and 0xAB in the high ones, so a call path that dropped the
  // upper half of the result would be noticed.
  return (a + b + c + d + e + f + g + h + i + j + k + l) | (uint64_t{0xAB} << 32);
}

uint64_t recordFileError(uintptr_t code, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                         uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  setSubsystemError(kErrorIndexFile, static_cast<int32_t>(code), 1);
  return 0;
}

TEST_F(ThreadCore, APlatformCallPassesTwelveWordsAndBothResultWords) {
  // 1 + 2 + ... + 12 = 78. A word that was lost or passed twice would change the sum.
  const uint64_t direct = callPlatformFunctionV(sumOfWords, 12, uintptr_t{1}, uintptr_t{2}, uintptr_t{3}, uintptr_t{4},
                                                uintptr_t{5}, uintptr_t{6}, uintptr_t{7}, uintptr_t{8}, uintptr_t{9},
                                                uintptr_t{10}, uintptr_t{11}, uintptr_t{12});
  EXPECT_EQ(direct, (uint64_t{0xAB} << 32) | 78u);
  // Words past the count are 0.
  EXPECT_EQ(callPlatformFunctionV(sumOfWords, 2, uintptr_t{40}, uintptr_t{2}), (uint64_t{0xAB} << 32) | 42u);
  std::atomic<uint64_t> fromPlatform{0};
  // The same call must also work from a thread that is not a game thread.
  std::thread platform([&] { fromPlatform = callPlatformFunctionV(sumOfWords, 1, uintptr_t{5}); });
  platform.join();
  EXPECT_EQ(fromPlatform.load(), (uint64_t{0xAB} << 32) | 5u);
}

TEST_F(ThreadCore, AnErrorRecordedOnThePlatformsThreadReachesTheCallingGameThread) {
  // The platform runs gated calls on a thread of its own, without ThreadState.
  services_.set(&HostServices::platformRunGatedCall, [] {
    int ran = 0;
    // The join makes the service finish the call before it returns, and ran passes on whether
    // there was a call to run.
    std::thread platform([&] { ran = runGatedPlatformCall(); });
    platform.join();
    return ran;
  });
  // Clears any file error left from before, so the 17 below can come only from the gated call.
  takeSubsystemError(kErrorIndexFile);
  callPlatformFunctionV(recordFileError, 1, uintptr_t{17});
  EXPECT_EQ(takeSubsystemError(kErrorIndexFile), 17);
  // The error was raised on a thread without a ThreadState; it must be handed to the caller and
  // not stay behind as an orphan.
  EXPECT_EQ(getDeviceState()->orphanError[0], 0);
}

TEST_F(ThreadCore, APostedPlatformCallRunsBeforeTheNextGatedCall) {
  static std::vector<int> order;
  order.clear();
  static std::vector<PlatformFunction> heldCalls;
  // The platform runs a posted call later; the gate holds the next caller
  // until it has.
  services_.set(&HostServices::platformRunGatedCall, [] { return 0; });
  // The replaced service runs nothing and answers 0, so this returns with its call still pending;
  // order is empty until another thread calls runGatedPlatformCall.
  postPlatformFunctionV(
      [](uintptr_t v, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
         uintptr_t, uintptr_t) -> uint64_t {
        order.push_back(static_cast<int>(v));
        return 0;
      },
      1, uintptr_t{1});
  EXPECT_TRUE(order.empty());
  std::atomic<bool> done{false};
  // Started before the gated call below, which blocks this thread until someone has run both
  // calls. Each loop repeats until one call has been run.
  std::thread platform([&] {
    while (runGatedPlatformCall() == 0) std::this_thread::yield();  // the posted one
    while (runGatedPlatformCall() == 0) std::this_thread::yield();  // the waiting one
    done = true;
  });
  // Waits behind the posted call and then for its own, so the values arrive as 1, then 2. The join
  // after it makes it safe to read order here.
  callPlatformFunctionV(
      [](uintptr_t v, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
         uintptr_t, uintptr_t) -> uint64_t {
        order.push_back(static_cast<int>(v));
        return 0;
      },
      1, uintptr_t{2});
  platform.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(ThreadCore, ExtCallPlatformFunctionUsesTheGateOnlyFromAGameThread) {
  // Static because the service lambda captures nothing; set to 0 separately so that a repeated run
  // starts afresh.
  static std::atomic<int> gatedRuns;
  gatedRuns = 0;
  services_.set(&HostServices::platformRunGatedCall, [] {
    ++gatedRuns;
    return runGatedPlatformCall();
  });
  void* function = reinterpret_cast<void*>(sumOfWords);
  EXPECT_EQ(extCallPlatformFunction(function, 3, uintptr_t{1}, uintptr_t{2}, uintptr_t{3}),
            (uint64_t{0xAB} << 32) | 6u);
  // The test's thread is a game thread, so its call went through the gate once. The platform
  // thread's call below returns its result too, but leaves this count at 1.
  EXPECT_EQ(gatedRuns.load(), 1);
  std::atomic<uint64_t> fromPlatform{0};
  std::thread platform([&] { fromPlatform = extCallPlatformFunction(function, 1, uintptr_t{9}); });
  platform.join();
  EXPECT_EQ(fromPlatform.load(), (uint64_t{0xAB} << 32) | 9u);
  EXPECT_EQ(gatedRuns.load(), 1);
}

// The extension.

TEST_F(ThreadCore, TheThreadExtensionFailsItsInitWhenThreadsAreDisabled) {
  EXPECT_EQ(initThreadExtension(), 0);
  // Replaced after a first successful init, so the config key is the one thing that differs
  // between the two calls.
  services_.set(&HostServices::readConfigBool, [](const char* key, bool defaultValue) {
    return std::string(key) == "DisableThreads" ? true : defaultValue;
  });
  EXPECT_EQ(initThreadExtension(), 1);
}

TEST_F(ThreadCore, TheExtensionTableHoldsTheOperationsInTheirSlots) {
  // 19 entries give the slots 0 to 18, so the last one checked below is also the last that fits.
  void* table[19] = {};
  // The size is passed in bytes, not entries, and the name in capitals finds the extension
  // registered as k7rThread.
  ASSERT_EQ(getExtension("K7RTHREAD", table, sizeof table), 0);
  EXPECT_EQ(table[3], reinterpret_cast<void*>(createThread));
  EXPECT_EQ(table[11], reinterpret_cast<void*>(lockMutex));
  EXPECT_EQ(table[18], reinterpret_cast<void*>(queueThreadCallback));
  const ExtensionRecord* record = findExtensionRecord(kThreadHash);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->flags[4], 0x50u);
  EXPECT_EQ(record->flags[15], 0x40u);
  EXPECT_EQ(record->flags[5], 0u);
}

}  // namespace
