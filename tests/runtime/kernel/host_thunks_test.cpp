#include "runtime/kernel/host_thunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/kernel/api_lock.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/fibres.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "service_test_support.h"

using namespace k7r;

#if defined(__arm__)
extern "C" void qvTestCallCapture(void* function, const uint32_t arguments[4], uint32_t registers[5]);
extern "C" void qvTestDirtyResult();
extern "C" void qvCacheFlushCall();
#endif

namespace {

constexpr int32_t kGameStackBytes = 0x8000;

std::vector<std::string> reports;

struct Settings {
  const char* stackSwitch = "1";
  const char* fastLockDisable = "0";
  const char* fastPathDisable = "0";
  const char* disableThunks = "0";
};

class HostThunks : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    reports.clear();
    // Reports are taken by a Debug callback, so none waits on the console.
    services_.set(&HostServices::dispatchDebugEvent, [](const char* text) {
      reports.emplace_back(text);
      return 0;
    });
    setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
    registerFibreSubsystem();
    services_.reset(service_test::withStackSwitch(services_.table()));
    ASSERT_EQ(initSubsystems(kSubsystemConfig | kSubsystemFibre), 0);
    createThreadState();
    resumeErrorRecording();
    ASSERT_EQ(createApiLock(), 0);
    createFibreTable();
    configure(Settings{});
    createStackSwitchRecord();
    ASSERT_NE(getStackSwitchRecord(), nullptr);
    space = allocCodeMemory(kDynamicThunkSpaceBytes);
    ASSERT_NE(space, nullptr);
    initDynamicThunkSpace(space);
  }

  void TearDown() override {
    freeCodeMemory(space);
    destroyStackSwitchRecord();
    destroyFibreTable();
    destroyApiLock();
    setApiLockMode(false, true);
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
  }

  static void configure(const Settings& settings) {
    setConfigValue("k7r", "SysStackSwitch", settings.stackSwitch, 1);
    setConfigValue("k7r", "SysFastLockDisable", settings.fastLockDisable, 1);
    setConfigValue("k7r", "SysStackSwitchFastDisable", settings.fastPathDisable, 1);
    setConfigValue("k7r", "DisableThunks", settings.disableThunks, 1);
    configureStackSwitch();
  }

  static std::string configValue(const char* key) {
    char buffer[256];
    return readSectionConfig("k7r", key, buffer) == 0 ? buffer : "<absent>";
  }

  void* space = nullptr;
};

TEST_F(HostThunks, ConfigurationKeepsTheEffectiveStackSwitch) {
  configure(Settings{});
  EXPECT_EQ(isStackSwitchEnabled(), isStackSwitchSupported());
  EXPECT_EQ(configValue("SysStackSwitch"), isStackSwitchSupported() ? "1" : "0");
  EXPECT_EQ(getStackSwitchMode(), isStackSwitchSupported() ? 0 : 1);

  Settings off;
  off.stackSwitch = "0";
  configure(off);
  EXPECT_FALSE(isStackSwitchEnabled());
  EXPECT_EQ(configValue("SysStackSwitch"), "0");
  EXPECT_EQ(getStackSwitchMode(), 1);
}

TEST_F(HostThunks, DirectCallbackFrameIsModeTwo) {
  int marker = 0;
  setDirectCallbackFrame(&marker);
  EXPECT_EQ(getStackSwitchMode(), 2);
  EXPECT_TRUE(hostServices().isInDirectCallbackFrame());
  setDirectCallbackFrame(nullptr);
  EXPECT_FALSE(hostServices().isInDirectCallbackFrame());
  EXPECT_NE(getStackSwitchMode(), 2);
}

uint64_t returnArgument(uintptr_t a1, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return a1; }

TEST_F(HostThunks, DisableThunksHandsOutTheFunctionAndTurnsTheLockOff) {
  Settings settings;
  settings.disableThunks = "1";
  configure(settings);
  auto* function = reinterpret_cast<void*>(returnArgument);
  EXPECT_EQ(makeDynamicThunk(function, 8, false, false), function);
  EXPECT_EQ(hostServices().makeDynamicThunk(function, 8, false, false), function);
  EXPECT_FALSE(areThunksEnabled());
  lockApi();
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  unlockApi();
}

TEST_F(HostThunks, NoThreadsAndNoStackSwitchNeedNoThunks) {
  services_.set(&HostServices::areThreadsAvailable, [] { return false; });
  Settings settings;
  settings.stackSwitch = "0";
  configure(settings);
  auto* function = reinterpret_cast<void*>(returnArgument);
  EXPECT_EQ(makeDynamicThunk(function, 8, false, false), function);
  EXPECT_FALSE(areThunksEnabled());
  lockApi();
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  unlockApi();

  services_.set(&HostServices::areThreadsAvailable, [] { return true; });
  configure(settings);
  EXPECT_TRUE(areThunksEnabled());
  lockApi();
  EXPECT_EQ(apiFastLockWord.load(), 1u);
  unlockApi();
}

TEST_F(HostThunks, NullFunctionStaysNull) { EXPECT_EQ(makeDynamicThunk(nullptr, 8, true, true), nullptr); }

// Distinct function addresses for the pool: the entries only store them.
uint8_t fakeFunctions[kDynamicThunkCount + 1];

void* fakeFunction(int32_t index) { return &fakeFunctions[index]; }

TEST_F(HostThunks, PoolHoldsFiveHundredTwelveFunctionsAndReportsTheNext) {
  std::vector<void*> entries;
  for (int32_t index = 0; index < kDynamicThunkCount; ++index) {
    void* entry = makeDynamicThunk(fakeFunction(index), 8, false, false);
    ASSERT_NE(entry, nullptr) << index;
    entries.push_back(entry);
  }
  std::vector<void*> sorted = entries;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_TRUE(reports.empty());

  EXPECT_EQ(makeDynamicThunk(fakeFunction(kDynamicThunkCount), 8, false, false), nullptr);
  EXPECT_EQ(reports, (std::vector<std::string>{"Out of dynamic callback space!"}));
  // Known functions are still found in a full space.
  EXPECT_EQ(makeDynamicThunk(fakeFunction(kDynamicThunkCount - 1), 8, false, false), entries.back());
}

TEST_F(HostThunks, SameFunctionGetsTheSameEntryWhateverItsFlags) {
  void* first = makeDynamicThunk(fakeFunction(0), 8, false, false);
  void* other = makeDynamicThunk(fakeFunction(1), 8, false, false);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, other);
  EXPECT_EQ(makeDynamicThunk(fakeFunction(0), 0, true, true), first);
  EXPECT_EQ(makeDynamicThunk(fakeFunction(0), 4, true, false), first);
}

TEST_F(HostThunks, WithoutASpaceEveryRequestReportsOutOfSpace) {
  initDynamicThunkSpace(nullptr);
  EXPECT_EQ(makeDynamicThunk(fakeFunction(0), 8, false, false), nullptr);
  EXPECT_EQ(reports, (std::vector<std::string>{"Out of dynamic callback space!"}));
  initDynamicThunkSpace(space);
}

#if defined(__arm__)
uint32_t wordAt(const void* base, uint32_t offset) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(base) + offset, sizeof word);
  return word;
}

TEST_F(HostThunks, EntriesLoadTheTargetIntoIpAndJumpToTheThunk) {
  for (uint32_t index : {0u, 511u}) {
    const uint32_t at = index * kDynamicThunkEntryBytes;
    EXPECT_EQ(wordAt(space, at), 0xE59FC000u);
    EXPECT_EQ(wordAt(space, at + 4), 0xE59FF000u);
    EXPECT_EQ(wordAt(space, at + 8), 0u);
    EXPECT_EQ(wordAt(space, at + 12), 0u);
  }
  void* entry = makeDynamicThunk(fakeFunction(3), 4, true, true);
  EXPECT_EQ(entry, space);
  EXPECT_EQ(wordAt(space, 8), reinterpret_cast<uintptr_t>(fakeFunction(3)));
  EXPECT_EQ(wordAt(space, 12), reinterpret_cast<uintptr_t>(selectHostThunk(true, 4, true, true)));
}
#endif

// ---------------------------------------------------------------------------
// The 24 thunks, run from game code through dynamic thunk entries.

// What the probe host function saw during its call.
struct ProbeView {
  uintptr_t words[6];
  uint32_t lockWord;
  bool apiFunctionRecorded;
  // Whether the thread itself holds the API lock inside the call: what a
  // crash there gives back.
  bool holdsLock;
  uintptr_t stackAddress;
};
ProbeView probeView;

constexpr uint64_t kProbeResult = 0x1111111122222222ull;

uint64_t probe(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6) {
  volatile int local = 0;
  probeView.words[0] = a1;
  probeView.words[1] = a2;
  probeView.words[2] = a3;
  probeView.words[3] = a4;
  probeView.words[4] = a5;
  probeView.words[5] = a6;
  probeView.lockWord = apiFastLockWord.load();
  probeView.apiFunctionRecorded = getThreadState()->currentApiFunction != 0;
  probeView.holdsLock = holdsApiLock();
  probeView.stackAddress = reinterpret_cast<uintptr_t>(&local);
  return kProbeResult;
}

constexpr uintptr_t kGameWords[6] = {0x5A5A0001, 0x5A5A0002, 0x5A5A0003, 0x5A5A0004, 0x5A5A0005, 0x5A5A0006};

// What the game code saw.
struct GameView {
  uint64_t result;
  uintptr_t stackAddress;
  uint32_t registers[5];
};
GameView gameView;

struct GameCalls {
  void* probeEntry;
  void* dirtyEntry;  // ARM only
};

int32_t gameCallsProbe(uintptr_t argument) {
  volatile int local = 0;
  const auto* calls = reinterpret_cast<const GameCalls*>(argument);
  gameView.stackAddress = reinterpret_cast<uintptr_t>(&local);
  auto* function = reinterpret_cast<GameFunction>(calls->probeEntry);
  gameView.result = function(kGameWords[0], kGameWords[1], kGameWords[2], kGameWords[3], kGameWords[4], kGameWords[5]);
#if defined(__arm__)
  const uint32_t arguments[4] = {1, 2, 3, 4};
  qvTestCallCapture(calls->dirtyEntry, arguments, gameView.registers);
#endif
  return 0;
}

// One row per (SysFastLockDisable, SysStackSwitchFastDisable, lock) with
// the thunk chosen for a fast-allowed function with the stack switch on and
// off; a function without the fast bit always gets the slow thunk.
struct ThunkRow {
  bool fastLockDisable;
  bool fastPathDisable;
  bool lockFree;
  ThunkBehaviour withSwitch;
  ThunkBehaviour withoutSwitch;
};

using B = ThunkBehaviour;
const ThunkRow kThunkRows[] = {
    {false, false, true, B::kFastNoLock, B::kDirectNoLock}, {false, false, false, B::kFastSpinLock, B::kDirectSpinLock},
    {true, false, true, B::kFastNoLock, B::kDirectNoLock},  {true, false, false, B::kFastMutex, B::kDirectMutex},
    {false, true, true, B::kSlowNoLock, B::kSlowNoLock},    {false, true, false, B::kSlowLocked, B::kSlowLocked},
    {true, true, true, B::kSlowNoLock, B::kSlowNoLock},     {true, true, false, B::kSlowLocked, B::kSlowLocked},
};

struct ResultKind {
  int32_t size;
  ThunkResult result;
};
const ResultKind kResultKinds[] = {{0, ThunkResult::kNone}, {4, ThunkResult::kOneWord}, {8, ThunkResult::kTwoWords}};

bool isSlow(ThunkBehaviour b) { return b == B::kSlowNoLock || b == B::kSlowLocked; }
bool isFast(ThunkBehaviour b) { return b == B::kFastNoLock || b == B::kFastSpinLock || b == B::kFastMutex; }

class ThunkVariants : public HostThunks,
                      public ::testing::WithParamInterface<std::tuple<ThunkRow, bool, ResultKind>> {};

TEST_P(ThunkVariants, SelectsAndRunsTheThunk) {
  const auto& [row, stackSwitch, kind] = GetParam();
  Settings settings;
  settings.stackSwitch = stackSwitch ? "1" : "0";
  settings.fastLockDisable = row.fastLockDisable ? "1" : "0";
  settings.fastPathDisable = row.fastPathDisable ? "1" : "0";
  configure(settings);

  const ThunkBehaviour expected = stackSwitch ? row.withSwitch : row.withoutSwitch;
  EXPECT_EQ(selectHostThunk(stackSwitch, kind.size, true, row.lockFree), hostThunkAddress(expected, kind.result));
  const ThunkBehaviour slow = row.lockFree ? B::kSlowNoLock : B::kSlowLocked;
  EXPECT_EQ(selectHostThunk(stackSwitch, kind.size, false, row.lockFree), hostThunkAddress(slow, kind.result));

  // Dynamic thunks get the thunk of the effective stack switch (off where
  // it is not supported).
  const bool effectiveSwitch = isStackSwitchEnabled();
  const ThunkBehaviour ran = effectiveSwitch ? row.withSwitch : row.withoutSwitch;
  GameCalls calls{makeDynamicThunk(reinterpret_cast<void*>(probe), kind.size, true, row.lockFree), nullptr};
  ASSERT_NE(calls.probeEntry, nullptr);
#if defined(__arm__)
  calls.dirtyEntry = makeDynamicThunk(reinterpret_cast<void*>(qvTestDirtyResult), kind.size, true, row.lockFree);
  ASSERT_NE(calls.dirtyEntry, nullptr);
#endif
  probeView = ProbeView{};
  gameView = GameView{};
  ASSERT_EQ(runOnGameStack(gameCallsProbe, reinterpret_cast<uintptr_t>(&calls), kGameStackBytes, nullptr), 0);

  // Arguments: the slow path copies the stack words; fast and direct thunks
  // pass r0 to r3 only on ARM. Off ARM the thunks are C++ calls that pass
  // all six.
  const bool allWords = isSlow(ran) || !isStackSwitchSupported();
  for (int word = 0; word < 4; ++word) EXPECT_EQ(probeView.words[word], kGameWords[word]) << word;
  if (allWords) {
    EXPECT_EQ(probeView.words[4], kGameWords[4]);
    EXPECT_EQ(probeView.words[5], kGameWords[5]);
  } else {
    EXPECT_FALSE(probeView.words[4] == kGameWords[4] && probeView.words[5] == kGameWords[5]);
  }

  // Locks: the fast lock word is held by spin-lock thunks and by the slow
  // locked path while the fast lock is in use; mutex and slow paths record
  // the function as the thread's current API function. Fast thunks take the
  // slow path where no game stack is published (off ARM).
  const bool spinLock = !row.fastLockDisable;
  const bool wordHeld = ran == B::kFastSpinLock || ran == B::kDirectSpinLock || (ran == B::kSlowLocked && spinLock);
  EXPECT_EQ(probeView.lockWord, wordHeld ? 1u : 0u);
  const bool recorded =
      isSlow(ran) || ran == B::kFastMutex || ran == B::kDirectMutex || (isFast(ran) && !isStackSwitchSupported());
  EXPECT_EQ(probeView.apiFunctionRecorded, recorded);
  // Every locked thunk leaves the lock known as the thread's own, the fast
  // ones that note no current function included.
  EXPECT_EQ(probeView.holdsLock, !row.lockFree);
  EXPECT_FALSE(holdsApiLock());
  EXPECT_EQ(apiFastLockWord.load(), 0u);
  EXPECT_EQ(getThreadState()->currentApiFunction, 0u);

  // Results: the words beyond the result size are cleared.
  const uint64_t expectedResult = kind.result == ThunkResult::kNone      ? 0
                                  : kind.result == ThunkResult::kOneWord ? (kProbeResult & 0xFFFFFFFFu)
                                                                         : kProbeResult;
  EXPECT_EQ(gameView.result, expectedResult);

#if defined(__arm__)
  // Stacks: with the stack switch on, the host function runs on the host
  // stack, below the point where the host waits for the game stack.
  const StackSwitchRecord* record = getStackSwitchRecord();
  (void)record;
  const bool onHostStack = effectiveSwitch;
  const uintptr_t gameLow = gameView.stackAddress - kGameStackBytes;
  const bool probeOnGameStack = probeView.stackAddress < gameView.stackAddress && probeView.stackAddress > gameLow;
  EXPECT_EQ(probeOnGameStack, !onHostStack);

  const uint32_t expectedRegisters[5] = {kind.result != ThunkResult::kNone ? 0x22222222u : 0u,
                                         kind.result == ThunkResult::kTwoWords ? 0x11111111u : 0u, 0, 0, 0};
  for (int reg = 0; reg < 5; ++reg) EXPECT_EQ(gameView.registers[reg], expectedRegisters[reg]) << "register " << reg;
#endif
}

std::string variantName(const ::testing::TestParamInfo<ThunkVariants::ParamType>& info) {
  const auto& [row, stackSwitch, kind] = info.param;
  std::string name = stackSwitch ? "Switch" : "NoSwitch";
  name += row.fastLockDisable ? "Mutex" : "Spin";
  name += row.fastPathDisable ? "SlowOnly" : "FastAllowed";
  name += row.lockFree ? "NoLock" : "Locked";
  name += "Result" + std::to_string(kind.size);
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllThunks, ThunkVariants,
                         ::testing::Combine(::testing::ValuesIn(kThunkRows), ::testing::Bool(),
                                            ::testing::ValuesIn(kResultKinds)),
                         variantName);

// Host code (a mixer thread's callback, or any caller off the game stack)
// calling a fast locked entry. With the stack switch the fast thunk finds no
// game stack and takes the slow path, which locks except in a direct
// callback frame; without it the direct spin-lock thunk takes the lock word
// in either case.
TEST_F(HostThunks, FastLockedEntryCalledFromHostCode) {
  auto* entry = reinterpret_cast<GameFunction>(makeDynamicThunk(reinterpret_cast<void*>(probe), 8, true, false));
  ASSERT_NE(entry, nullptr);
  const bool stackSwitch = isStackSwitchEnabled();
  probeView = ProbeView{};
  EXPECT_EQ(entry(1, 2, 3, 4, 5, 6), kProbeResult);
  EXPECT_EQ(probeView.lockWord, 1u);
  EXPECT_EQ(probeView.apiFunctionRecorded, stackSwitch);

  int marker = 0;
  setDirectCallbackFrame(&marker);
  probeView = ProbeView{};
  EXPECT_EQ(entry(1, 2, 3, 4, 5, 6), kProbeResult);
  setDirectCallbackFrame(nullptr);
  EXPECT_EQ(probeView.lockWord, stackSwitch ? 0u : 1u);
  EXPECT_FALSE(probeView.apiFunctionRecorded);
  EXPECT_EQ(apiFastLockWord.load(), 0u);
}

// ---------------------------------------------------------------------------
// Game stacks and calls from the host into game code.

struct StackSeen {
  uintptr_t local;
  uintptr_t base;
  uintptr_t top;
};
StackSeen stackSeen;

int32_t gameReportsItsStack(uintptr_t argument) {
  volatile int local = 0;
  stackSeen.local = reinterpret_cast<uintptr_t>(&local);
  stackSeen.base = getStackSwitchRecord()->gameStackBase;
  stackSeen.top = getStackSwitchRecord()->gameStackTop;
  return static_cast<int32_t>(argument) + 1;
}

TEST_F(HostThunks, RunOnGameStackRunsTheFunctionOnItsOwnStack) {
  std::vector<uint8_t> stack(kGameStackBytes);
  EXPECT_EQ(runOnGameStack(gameReportsItsStack, 41, kGameStackBytes, stack.data()), 42);
  EXPECT_EQ(stackSeen.base, reinterpret_cast<uintptr_t>(stack.data()));
  EXPECT_EQ(stackSeen.top, reinterpret_cast<uintptr_t>(stack.data()) + kGameStackBytes);
  EXPECT_GE(stackSeen.local, stackSeen.base);
  EXPECT_LT(stackSeen.local, stackSeen.top);
}

TEST_F(HostThunks, RunOnGameStackLeavesNoStaleGameStackBehind) {
  const StackSwitchRecord before = *getStackSwitchRecord();
  EXPECT_EQ(runOnGameStack(gameReportsItsStack, 0, kGameStackBytes, nullptr), 1);
  const StackSwitchRecord after = *getStackSwitchRecord();
  EXPECT_EQ(after.gameStackBase, before.gameStackBase);
  EXPECT_EQ(after.gameStackTop, before.gameStackTop);
  EXPECT_EQ(after.savedHostStackPointer, before.savedHostStackPointer);
  if (isStackSwitchEnabled()) {
    EXPECT_EQ(qvPublishedStackBounds.gameStackBase, before.gameStackBase);
    EXPECT_EQ(qvPublishedStackBounds.hostStackPointer, before.savedHostStackPointer);
  }
}

uintptr_t exitCallbackLocal = 0;

TEST_F(HostThunks, PendingExitCallbackRunsOnTheGameStackAfterTheBody) {
  exitCallbackLocal = 0;
  services_.set(&HostServices::runPendingExitCallback, [] {
    volatile int local = 0;
    exitCallbackLocal = reinterpret_cast<uintptr_t>(&local);
  });
  std::vector<uint8_t> stack(kGameStackBytes);
  EXPECT_EQ(runOnGameStack(gameReportsItsStack, 1, kGameStackBytes, stack.data()), 2);
  EXPECT_GE(exitCallbackLocal, reinterpret_cast<uintptr_t>(stack.data()));
  EXPECT_LT(exitCallbackLocal, reinterpret_cast<uintptr_t>(stack.data()) + kGameStackBytes);
}

uint64_t sumOfSix(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6) {
  return a1 + a2 + a3 + a4 + a5 + a6;
}

uint64_t sumOfSeven(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7) {
  return a1 + a2 + a3 + a4 + a5 + a6 + a7;
}

TEST_F(HostThunks, CallOnGameStackWithoutSwitchIsADirectCall) {
  Settings settings;
  settings.stackSwitch = "0";
  configure(settings);
  EXPECT_EQ(callOnGameStack(sumOfSeven, 1, 2, 3, 4, 5, 6, 7), 28u);
  // The service the callback registry calls through.
  EXPECT_EQ(hostServices().callOnGameStack(sumOfSix, 1, 2, 3, 4, 5, 6), 21u);
  EXPECT_TRUE(reports.empty());
}

#if defined(__arm__)
int sevenCalls = 0;

uint64_t countedSumOfSeven(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
                           uintptr_t a7) {
  ++sevenCalls;
  return a1 + a2 + a3 + a4 + a5 + a6 + a7;
}

int32_t gameCallsFastEntry(uintptr_t entry) {
  auto* function = reinterpret_cast<GameFunction>(entry);
  return static_cast<int32_t>(function(0, 0, 0, 0, 0, 0));
}

TEST_F(HostThunks, CallOnGameStackOutsideAHostCallIsSkippedAndReportedOnce) {
  ASSERT_TRUE(isStackSwitchEnabled());
  sevenCalls = 0;
  // A game run whose host call has ended leaves no frame to return below.
  void* slowEntry = makeDynamicThunk(reinterpret_cast<void*>(returnArgument), 4, false, false);
  ASSERT_EQ(runOnGameStack(gameCallsFastEntry, reinterpret_cast<uintptr_t>(slowEntry), kGameStackBytes, nullptr), 0);
  EXPECT_EQ(callOnGameStack(countedSumOfSeven, 1, 2, 3, 4, 5, 6, 7), 0u);
  EXPECT_EQ(callOnGameStack(countedSumOfSeven, 1, 2, 3, 4, 5, 6, 7), 0u);
  EXPECT_EQ(sevenCalls, 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"stack switch error"}));
}

// A fast entry leaves no host call in progress: a report it raises (heap
// out of memory) that reaches game code must not run it on a stale frame.
uint64_t fastHostCallsBack(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return callOnGameStack(countedSumOfSeven, 1, 1, 1, 1, 1, 1, 1) + 5;
}

TEST_F(HostThunks, CallOnGameStackFromAFastEntryIsSkipped) {
  sevenCalls = 0;
  void* entry = makeDynamicThunk(reinterpret_cast<void*>(fastHostCallsBack), 4, true, true);
  ASSERT_EQ(runOnGameStack(gameCallsFastEntry, reinterpret_cast<uintptr_t>(entry), kGameStackBytes, nullptr), 5);
  EXPECT_EQ(sevenCalls, 0);
  EXPECT_EQ(reports, (std::vector<std::string>{"stack switch error"}));
}

// host -> game -> host, each level checking where it runs and what the
// record says.
struct NestingView {
  uintptr_t outerGameFrame;  // saved game stack pointer during the outer host call
  uintptr_t outerHostStart;  // saved host stack pointer during the outer host call
  uintptr_t outerLocal;
  uintptr_t innerGameLocal;
  uint8_t innerGameInHostCall;
  uintptr_t innerGameHostStart;
  uintptr_t innerHostLocal;
  uint8_t innerHostInHostCall;
  uintptr_t innerHostGameFrame;
  uintptr_t afterHostStart;
  uintptr_t afterGameFrame;
  uint8_t afterInHostCall;
  uintptr_t afterPublishedHost;
  uintptr_t gameLocal;
  uint8_t gameAfterInHostCall;
};
NestingView nesting;
void* innerHostEntry = nullptr;

uint64_t innerHost(uintptr_t a1, uintptr_t a2, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  volatile int local = 0;
  const StackSwitchRecord* record = getStackSwitchRecord();
  nesting.innerHostLocal = reinterpret_cast<uintptr_t>(&local);
  nesting.innerHostInHostCall = record->inHostCall;
  nesting.innerHostGameFrame = record->savedGameStackPointer;
  return a1 * 10 + a2;
}

uint64_t innerGame(uintptr_t a1, uintptr_t a2, uintptr_t, uintptr_t, uintptr_t, uintptr_t a6, uintptr_t a7) {
  volatile int local = 0;
  const StackSwitchRecord* record = getStackSwitchRecord();
  nesting.innerGameLocal = reinterpret_cast<uintptr_t>(&local);
  nesting.innerGameInHostCall = record->inHostCall;
  nesting.innerGameHostStart = record->savedHostStackPointer;
  auto* function = reinterpret_cast<GameFunction>(innerHostEntry);
  return function(a1, a2, 0, 0, 0, 0) + a6 + a7;
}

uint64_t outerHost(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  volatile int local = 0;
  StackSwitchRecord* record = getStackSwitchRecord();
  nesting.outerLocal = reinterpret_cast<uintptr_t>(&local);
  nesting.outerGameFrame = record->savedGameStackPointer;
  nesting.outerHostStart = record->savedHostStackPointer;
  callbackEnter();
  const uint64_t result = callOnGameStack(innerGame, 4, 2, 0, 0, 0, 100, 1000);
  callbackLeave();
  nesting.afterHostStart = record->savedHostStackPointer;
  nesting.afterGameFrame = record->savedGameStackPointer;
  nesting.afterInHostCall = record->inHostCall;
  nesting.afterPublishedHost = qvPublishedStackBounds.hostStackPointer;
  return result;
}

int32_t gameCallsOuter(uintptr_t entry) {
  volatile int local = 0;
  nesting.gameLocal = reinterpret_cast<uintptr_t>(&local);
  auto* function = reinterpret_cast<GameFunction>(entry);
  const auto result = static_cast<int32_t>(function(0, 0, 0, 0, 0, 0));
  nesting.gameAfterInHostCall = getStackSwitchRecord()->inHostCall;
  return result;
}

TEST_F(HostThunks, NestedCallsRestoreBothStackPointersAndTheFlag) {
  ASSERT_TRUE(isStackSwitchEnabled());
  nesting = NestingView{};
  void* outerEntry = makeDynamicThunk(reinterpret_cast<void*>(outerHost), 4, false, false);
  innerHostEntry = makeDynamicThunk(reinterpret_cast<void*>(innerHost), 4, false, false);
  ASSERT_EQ(runOnGameStack(gameCallsOuter, reinterpret_cast<uintptr_t>(outerEntry), kGameStackBytes, nullptr), 1142);

  // The outer host call runs on the host stack, below its start.
  EXPECT_LT(nesting.outerLocal, nesting.outerHostStart);
  EXPECT_GT(nesting.outerLocal + kGameStackBytes, nesting.outerHostStart);
  // The game callback runs on the game stack below the waiting game frame,
  // with no host call in progress and host calls starting below the outer
  // host call's frame.
  EXPECT_LT(nesting.innerGameLocal, nesting.outerGameFrame);
  EXPECT_GT(nesting.innerGameLocal, nesting.gameLocal - kGameStackBytes);
  EXPECT_EQ(nesting.innerGameInHostCall, 0);
  EXPECT_LT(nesting.innerGameHostStart, nesting.outerLocal);
  // Its host call runs below that start, with the callback's frame saved.
  EXPECT_LT(nesting.innerHostLocal, nesting.innerGameHostStart);
  EXPECT_EQ(nesting.innerHostInHostCall, 1);
  EXPECT_LT(nesting.innerHostGameFrame, nesting.innerGameLocal);
  // Unwinding restores everything.
  EXPECT_EQ(nesting.afterHostStart, nesting.outerHostStart);
  EXPECT_EQ(nesting.afterGameFrame, nesting.outerGameFrame);
  EXPECT_EQ(nesting.afterInHostCall, 1);
  EXPECT_EQ(nesting.afterPublishedHost, nesting.outerHostStart);
  EXPECT_EQ(nesting.gameAfterInHostCall, 0);
  EXPECT_TRUE(reports.empty());
}

// The instruction cache of the page holding each new entry is flushed. The
// system call is invisible to the test itself (qemu does not even need it):
// check_cache_flush.cmake runs this test under qemu with its CPU log at the
// call instruction printed here and looks for the two pages.
TEST_F(HostThunks, FlushesThePageOfEachNewEntry) {
  std::printf("cache flush call 0x%08x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&qvCacheFlushCall)));
  for (int32_t index = 0; index <= 256; ++index) {
    void* entry = makeDynamicThunk(fakeFunction(index), 8, false, false);
    ASSERT_NE(entry, nullptr);
    if (index == 0 || index == 256) {
      const uintptr_t page = reinterpret_cast<uintptr_t>(entry) & ~uintptr_t{4095};
      std::printf("dynamic thunk page 0x%08x 0x%08x\n", static_cast<unsigned>(page),
                  static_cast<unsigned>(page + 4096));
    }
  }
  std::fflush(stdout);
}
#endif

}  // namespace
