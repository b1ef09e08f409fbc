// Game threads with the fibre core joined to the thread core: bodies run on
// game stacks of their own where the stack switch is on (32-bit ARM) and
// reach the runtime through host-call thunks, as game code does.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/extensions.h"
#include "runtime/kernel/fibres.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/host_thunks.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"
#include "runtime/kernel/timers.h"
#include "service_test_support.h"
#include "thread_test_support.h"

using namespace k7r;

namespace {

using thread_test::Body;
using thread_test::kTestStack;
using thread_test::runBody;

// Host functions the bodies call through dynamic thunks, in the signature
// the thunks call them in.
uint64_t hostExitCurrentThread(uintptr_t result, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  exitCurrentThread(static_cast<int32_t>(result));
  return 0;
}
uint64_t hostWaitSemaphore(uintptr_t handle, uintptr_t timeout, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return static_cast<uint32_t>(waitSemaphore(static_cast<int32_t>(handle), static_cast<int32_t>(timeout)));
}
uint64_t hostGetCurrentThreadHandle(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return static_cast<uint32_t>(getCurrentThreadHandle());
}
std::atomic<int> lockedCalls{0};
uint64_t hostLockedCall(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  ++lockedCalls;
  return 0;
}

// Under the API lock: a plain counter stays exact only when the lock
// excludes the other thread. Words a..d must arrive as the caller passed
// them, including on calls that waited for the lock.
uint32_t contendedCounter = 0;
std::atomic<int> wrongWords{0};
std::atomic<int> waitersSeen{0};
uint64_t hostContended(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t, uintptr_t) {
  if (b != a + 1 || c != a + 2 || d != a + 3) ++wrongWords;
  const uint32_t before = contendedCounter;
  // Hold the lock a moment so the other thread finds it taken.
  for (int i = 0; i < 50; ++i) sched_yield();
  if (apiFastLockWord.load() == 2) ++waitersSeen;
  contendedCounter = before + 1;
  return a;
}

// The same behind a slow locked entry (a function gets one entry).
uint64_t hostContendedSlow(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f) {
  return hostContended(a, b, c, d, e, f);
}

std::atomic<int> exitCallbackCalls{0};
std::atomic<uintptr_t> exitCallbackLocal{0};
uint64_t recordExitCallback(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  volatile int local = 0;
  exitCallbackLocal = reinterpret_cast<uintptr_t>(&local);
  ++exitCallbackCalls;
  return 0;
}

struct Entries {
  GameFunction exitThread;     // flags 0: slow path, locked
  GameFunction waitSemaphore;  // 0x40: slow path, no lock
  GameFunction threadHandle;   // 0x50: fast path, no lock
  GameFunction lockedCall;     // 0: slow path, locked
  GameFunction contended;      // 0x10: fast path, locked
  GameFunction contendedSlow;  // 0: slow path, locked
};
Entries entries;

GameFunction entryFor(GameFunction function, int32_t resultSize, bool fast, bool lockFree) {
  return reinterpret_cast<GameFunction>(
      makeDynamicThunk(reinterpret_cast<void*>(function), resultSize, fast, lockFree));
}

struct GameStackView {
  uintptr_t local;
  uintptr_t base;
  uintptr_t top;
};

GameStackView viewGameStack() {
  volatile int local = 0;
  const StackSwitchRecord* record = getStackSwitchRecord();
  return {reinterpret_cast<uintptr_t>(&local), record != nullptr ? record->gameStackBase : 0,
          record != nullptr ? record->gameStackTop : 0};
}

bool onGameStack(const GameStackView& view) { return view.local >= view.base && view.local < view.top; }

size_t platformStackSize() {
  size_t size = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  return size;
}

// The stack a platform thread started with this size (0: the default) ends
// up with; sanitizers enlarge the stacks they are given.
size_t platformStackSizeFor(size_t requested) {
  size_t size = 0;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (requested != 0) pthread_attr_setstacksize(&attributes, requested);
  pthread_t thread;
  pthread_create(
      &thread, &attributes,
      [](void* out) -> void* {
        *static_cast<size_t*>(out) = platformStackSize();
        return nullptr;
      },
      &size);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return size;
}

struct SwitchRow {
  bool stackSwitch;
  bool fastLockDisable;
};

std::string rowName(const ::testing::TestParamInfo<SwitchRow>& info) {
  return std::string(info.param.stackSwitch ? "Switch" : "NoSwitch") +
         (info.param.fastLockDisable ? "Mutex" : "FastLock");
}

// The calling thread is the application thread of a running game, set up
// as the host does it: one call installs both cores, then the
// configuration picks the stack switch and the lock.
class ThreadsWithStackSwitch : public ::testing::TestWithParam<SwitchRow> {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    setMonotonicClockSource(nullptr);
    registerExecSubsystems();
    registerThreadCoreSubsystem();
    registerFibreSubsystem();
    services_.reset(service_test::withStackSwitch(service_test::withThreadCore(defaultHostServices())));
    setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
    services_.set(&HostServices::registerBuiltInExtensions, registerThreadExtension);
    ASSERT_EQ(initLoaderHeap(), 0);
    ASSERT_EQ(initSubsystems(0), 0);
    ASSERT_EQ(initSubsystems(kSubsystemFibre | kSubsystemThreadCore | kSubsystemConfig | kSubsystemTimer |
                             kSubsystemCallbacks | kSubsystemExt),
              0);
    setConfigValue("k7r", "SysStackSwitch", GetParam().stackSwitch ? "1" : "0", 1);
    setConfigValue("k7r", "SysFastLockDisable", GetParam().fastLockDisable ? "1" : "0", 1);
    configureStackSwitch();
    space = allocCodeMemory(kDynamicThunkSpaceBytes);
    ASSERT_NE(space, nullptr);
    initDynamicThunkSpace(space);
    entries.exitThread = entryFor(hostExitCurrentThread, 0, false, false);
    entries.waitSemaphore = entryFor(hostWaitSemaphore, 4, false, true);
    entries.threadHandle = entryFor(hostGetCurrentThreadHandle, 4, true, true);
    entries.lockedCall = entryFor(hostLockedCall, 0, false, false);
    entries.contended = entryFor(hostContended, 4, true, false);
    entries.contendedSlow = entryFor(hostContendedSlow, 4, false, false);
    ASSERT_NO_FATAL_FAILURE(thread_test::enterRunningGame());
  }

  void TearDown() override {
    thread_test::endRunningGame();
    freeCodeMemory(space);
    terminateLoaderHeap();
    resetStateBlocks();
    setApiLockMode(false, true);
  }

  // Effective where the register-level switch exists; natively the
  // runtime runs as with SysStackSwitch 0.
  bool switched() const { return GetParam().stackSwitch && isStackSwitchSupported(); }

  static int32_t start(Body* body, GameFunction exitCallback = nullptr, int32_t stack = kTestStack) {
    lockApi();
    const int32_t handle = createThread(runBody, reinterpret_cast<uintptr_t>(body), exitCallback, stack, nullptr);
    unlockApi();
    return handle;
  }

  static int join(int32_t handle, int32_t* result) {
    lockApi();
    const int joined = joinThread(handle, result);
    unlockApi();
    return joined;
  }

  void* space = nullptr;
};

TEST_P(ThreadsWithStackSwitch, TheConfigurationKeepsTheEffectiveSwitchAndLock) {
  EXPECT_EQ(isStackSwitchEnabled(), switched());
  EXPECT_TRUE(hostServices().isStackSwitchEnabled != nullptr && hostServices().isStackSwitchEnabled() == switched());
  char value[16];
  ASSERT_EQ(readSectionConfig("k7r", "SysStackSwitch", value), 0);
  EXPECT_STREQ(value, switched() ? "1" : "0");
  EXPECT_EQ(isSpinLockEnabled(), !GetParam().fastLockDisable);
  EXPECT_TRUE(areThreadsAvailable());
}

TEST_P(ThreadsWithStackSwitch, ExitCurrentThreadWithSevenGivesTheJoinerSeven) {
  exitCallbackCalls = 0;
  std::atomic<bool> afterExit{false};
  GameStackView seen{};
  Body body = [&] {
    seen = viewGameStack();
    entries.exitThread(7, 0, 0, 0, 0, 0);
    afterExit = true;
    return int32_t{1};
  };
  const int32_t handle = start(&body, recordExitCallback);
  ASSERT_NE(handle, 0);
  int32_t result = 0;
  EXPECT_EQ(join(handle, &result), 0);
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(afterExit.load());
  EXPECT_EQ(onGameStack(seen), switched());
  // Run once, before the game stack is left (and on it), not again at the
  // thread's end.
  EXPECT_EQ(exitCallbackCalls.load(), 1);
  if (switched()) {
    EXPECT_TRUE(exitCallbackLocal.load() >= seen.base && exitCallbackLocal.load() < seen.top);
  }
}

TEST_P(ThreadsWithStackSwitch, AReturningBodyGivesItsResultAndRunsTheExitCallbackOnItsGameStack) {
  exitCallbackCalls = 0;
  GameStackView seen{};
  Body body = [&] {
    seen = viewGameStack();
    return int32_t{5};
  };
  const int32_t handle = start(&body, recordExitCallback);
  ASSERT_NE(handle, 0);
  int32_t result = 0;
  EXPECT_EQ(join(handle, &result), 0);
  EXPECT_EQ(result, 5);
  EXPECT_EQ(onGameStack(seen), switched());
  EXPECT_EQ(exitCallbackCalls.load(), 1);
  if (switched()) {
    EXPECT_TRUE(exitCallbackLocal.load() >= seen.base && exitCallbackLocal.load() < seen.top);
  }
}

TEST_P(ThreadsWithStackSwitch, TheBodysStackHasTheRequestedSize) {
  // Not a multiple of the page: a stack the runtime allocates is rounded up.
  constexpr int32_t kRequested = kTestStack + 100;
  constexpr uint32_t kRounded = (kRequested + 4095u) & ~4095u;
  GameStackView seen{};
  size_t platformStack = 0;
  Body body = [&] {
    seen = viewGameStack();
    platformStack = platformStackSize();
    return int32_t{0};
  };
  const int32_t handle = start(&body, nullptr, kRequested);
  ASSERT_NE(handle, 0);
  ASSERT_EQ(join(handle, nullptr), 0);
  if (switched()) {
    ASSERT_TRUE(onGameStack(seen));
    EXPECT_EQ(seen.top - seen.base, kRounded);
    // The platform thread only hosts the game stack.
    EXPECT_EQ(platformStack, platformStackSizeFor(0));
  } else {
    EXPECT_FALSE(onGameStack(seen));
    EXPECT_EQ(platformStack, platformStackSizeFor(kRounded));
  }
}

TEST_P(ThreadsWithStackSwitch, AStoppedThreadEndsAtItsNextLockedCall) {
  lockApi();
  const int32_t gate = createSemaphore(0);
  unlockApi();
  ASSERT_NE(gate, 0);
  lockedCalls = 0;
  std::atomic<int> lockFreeCallsAfterRelease{0};
  std::atomic<bool> passedLockedCall{false};
  Body body = [&] {
    entries.waitSemaphore(static_cast<uintptr_t>(gate), static_cast<uintptr_t>(-1), 0, 0, 0, 0);
    if (static_cast<int32_t>(entries.threadHandle(0, 0, 0, 0, 0, 0)) > 0) ++lockFreeCallsAfterRelease;
    entries.lockedCall(0, 0, 0, 0, 0, 0);  // the thread ends in here
    passedLockedCall = true;
    return int32_t{8};
  };
  const int32_t handle = start(&body);
  ASSERT_NE(handle, 0);
  lockApi();
  ASSERT_EQ(interruptThread(handle), 0);
  unlockApi();
  postSemaphore(gate);
  int32_t result = -1;
  EXPECT_EQ(join(handle, &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lockFreeCallsAfterRelease.load(), 1);
  EXPECT_EQ(lockedCalls.load(), 0);
  EXPECT_FALSE(passedLockedCall.load());
  EXPECT_EQ(apiFastLockWord.load(), 0u);  // the abandoned call left the lock free
}

TEST_P(ThreadsWithStackSwitch, TwoThreadsContendingForLockedEntriesKeepTheirWordsAndExclusion) {
  constexpr int kCalls = 200;
  contendedCounter = 0;
  wrongWords = 0;
  waitersSeen = 0;
  std::atomic<int> started{0};
  auto caller = [&](uintptr_t seed) {
    return [&, seed] {
      ++started;
      while (started.load() < 2) sched_yield();
      int wrongResults = 0;
      for (int i = 0; i < kCalls; ++i) {
        const uintptr_t a = seed + static_cast<uintptr_t>(i) * 8;
        const GameFunction entry = i % 2 == 0 ? entries.contended : entries.contendedSlow;
        if (static_cast<uint32_t>(entry(a, a + 1, a + 2, a + 3, 0, 0)) != a) ++wrongResults;
      }
      return int32_t{wrongResults};
    };
  };
  Body first = caller(0x10000000);
  Body second = caller(0x20000000);
  const int32_t a = start(&first);
  const int32_t b = start(&second);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  int32_t wrongA = -1;
  int32_t wrongB = -1;
  EXPECT_EQ(join(a, &wrongA), 0);
  EXPECT_EQ(join(b, &wrongB), 0);
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
  EXPECT_EQ(wrongWords.load(), 0);
  EXPECT_EQ(contendedCounter, 2u * kCalls);
  // With the fast lock a waiter marks the word: its slow half ran.
  if (!GetParam().fastLockDisable) {
    EXPECT_GT(waitersSeen.load(), 0);
  }
  EXPECT_EQ(apiFastLockWord.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Settings, ThreadsWithStackSwitch,
                         ::testing::Values(SwitchRow{false, false}, SwitchRow{false, true}, SwitchRow{true, false},
                                           SwitchRow{true, true}),
                         rowName);

}  // namespace
