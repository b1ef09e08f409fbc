/*
 * Drives the start and stop of subsystems with fakes and checks the order, the failure rules and
 * the device state kept meanwhile. SetUp registers a fake init and terminate for the bits 0 to 29;
 * those with a name log to eventLog, and initResults decides what an init answers. Config values,
 * clock and locale result come from globals read by replaced host services, so SetUp resets them
 * before each test. The first start also brings up the device part, even for an empty request.
 * Thread state, CPU settings and the game-running flag depend on that part, so their tests begin
 * with initSubsystems(0).
 */
#include "runtime/kernel/subsystems.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/thread_primitives.h"
#include "service_test_support.h"

using namespace k7r;

namespace {

// Fake subsystems: each init and terminate logs its bit; init answers what
// the test asks for.
std::vector<std::string> eventLog;
// Keyed by subsystem bit; a bit without an entry answers 0, success, so a test lists just its
// failures.
std::map<uint32_t, int> initResults;
std::map<std::string, bool> configBools;
std::map<std::string, int32_t> configInts;
uint64_t clockMs = 0;
int localeResult = 0;
// 0xFF is neither 0 nor 1, so a test can tell that the platform was really given a value.
uint8_t appliedCpuExceptions = 0xFF;

// Names for the log. The device bit has no entry, so its fake would leave no trace in eventLog.
const std::pair<uint32_t, const char*> kNames[] = {
    {kSubsystemVideo, "Video"},
    {kSubsystemSound, "Sound"},
    {kSubsystemAudio, "Audio"},
    {kSubsystemThreadCore, "ThreadCore"},
    {kSubsystemPointer, "Pointer"},
    {kSubsystemKeyboard, "Keyboard"},
    {kSubsystemSurface, "Surface"},
    {kSubsystemVibra, "Vibra"},
    {kSubsystemTimer, "Timer"},
    {kSubsystemSecureStorage, "SecureStorage"},
    {kSubsystemDebug, "Debug"},
    {kSubsystemFile, "File"},
    {kSubsystemConfig, "Config"},
    {kSubsystemMemory, "Memory"},
    {kSubsystemSocket, "Socket"},
    {kSubsystemGL, "GL"},
    {kSubsystemError, "Error"},
    {kSubsystemCompression, "Compression"},
    {kSubsystemCallbacks, "Callbacks"},
    {kSubsystemFibre, "Fibre"},
    {kSubsystemCrypto, "Crypto"},
    {kSubsystemExt, "Ext"},
    {kSubsystemAccelerometer, "Accelerometer"},
};

// An init gets no argument that says which subsystem it serves, so the bit is a template parameter
// and each bit has a function of its own.
template <uint32_t Bit>
int fakeInit() {
  for (const auto& [bit, name] : kNames) {
    if (bit == Bit) eventLog.push_back(std::string("init ") + name);
  }
  auto found = initResults.find(Bit);
  return found != initResults.end() ? found->second : 0;
}

template <uint32_t Bit>
void fakeTerminate() {
  for (const auto& [bit, name] : kNames) {
    if (bit == Bit) eventLog.push_back(std::string("stop ") + name);
  }
}

// Index 3, for example, registers fakeInit<8> and fakeTerminate<8> for bit 8; the comma fold makes
// the calls in index order.
template <uint32_t... Bits>
void registerFakes(std::integer_sequence<uint32_t, Bits...>) {
  (setSubsystemOperations(1u << Bits, {fakeInit<(1u << Bits)>, fakeTerminate<(1u << Bits)>}), ...);
}

std::vector<std::string> namesWithPrefix(const char* prefix, std::initializer_list<const char*> names) {
  std::vector<std::string> out;
  for (const char* name : names) out.push_back(std::string(prefix) + name);
  return out;
}

class SubsystemRegistry : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    eventLog.clear();
    initResults.clear();
    configBools.clear();
    configInts.clear();
    clockMs = 1000;
    localeResult = 0;
    appliedCpuExceptions = 0xFF;
    // The lookup happens at the call, not here, so a test may change a config value after SetUp
    // and the next read sees it.
    services_.set(&HostServices::readConfigBool, [](const char* key, bool fallback) {
      auto found = configBools.find(key);
      return found != configBools.end() ? found->second : fallback;
    });
    services_.set(&HostServices::readConfigInt, [](const char* key, int32_t fallback) {
      auto found = configInts.find(key);
      return found != configInts.end() ? found->second : fallback;
    });
    services_.set(&HostServices::getElapsedMs, [] { return clockMs; });
    services_.set(&HostServices::initPlatformLocale, [] {
      eventLog.push_back("platform locale");
      return localeResult;
    });
    services_.set(&HostServices::platformTerminateDevice, [] { eventLog.push_back("platform terminate device"); });
    services_.set(&HostServices::platformStopEventWatch, [] { eventLog.push_back("platform stop event watch"); });
    services_.set(&HostServices::platformApplySysOverrides, [](uint8_t handle) { appliedCpuExceptions = handle; });
    // Registering afresh for each test also puts back the fakes that a test replaced with null
    // operations.
    registerFakes(std::make_integer_sequence<uint32_t, 30>{});
  }

  void TearDown() override {
    // The set of running subsystems lives in the device state, which is itself a claimed block, so
    // the stop comes before the claims are dropped.
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
  }
};

TEST_F(SubsystemRegistry, StartsRequestedSubsystemsInTheFixedOrder) {
  EXPECT_EQ(initSubsystems(kAllSubsystems), 0);
  // The locale is set up before any subsystem starts, so its entry leads the log.
  std::vector<std::string> expected = {"platform locale"};
  for (auto& name :
       namesWithPrefix("init ", {"Callbacks", "File",          "Debug",  "Fibre",    "ThreadCore", "Surface",
                                 "Ext",       "Config",        "Crypto", "Error",    "Memory",     "Timer",
                                 "Socket",    "SecureStorage", "Vibra",  "Keyboard", "Pointer",    "Accelerometer",
                                 "Sound",     "Audio",         "Video",  "GL",       "Compression"})) {
    expected.push_back(name);
  }
  EXPECT_EQ(eventLog, expected);
  // The full set includes the device bit, which is set although no fake logged it.
  EXPECT_EQ(getDeviceState()->initialisedSet, static_cast<uint32_t>(kAllSubsystems));
}

TEST_F(SubsystemRegistry, StopsInTheFixedOrderAndEndsTheDevicePartLast) {
  ASSERT_EQ(initSubsystems(kAllSubsystems), 0);
  eventLog.clear();
  terminateSubsystems(kAllSubsystems);
  // This order is a list of its own, not the start order reversed: Callbacks starts first but
  // stops third from last, and Compression starts last but stops twentieth.
  std::vector<std::string> expected = namesWithPrefix(
      "stop ", {"Video",         "Audio",  "Sound",  "Pointer",     "Accelerometer", "GL",         "Vibra", "Timer",
                "SecureStorage", "Socket", "Config", "Error",       "Memory",        "Crypto",     "Ext",   "Surface",
                "Keyboard",      "Debug",  "File",   "Compression", "Callbacks",     "ThreadCore", "Fibre"});
  expected.push_back("platform terminate device");
  expected.push_back("platform stop event watch");
  EXPECT_EQ(eventLog, expected);
  EXPECT_EQ(getDeviceState()->initialisedSet, 0u);
  EXPECT_FALSE(isStateBlockClaimed(kStateBlockDevice));
}

TEST_F(SubsystemRegistry, StopsOnlyRequestedSubsystemsThatRun) {
  ASSERT_EQ(initSubsystems(kSubsystemFile | kSubsystemTimer), 0);
  eventLog.clear();
  // Sound is requested but not running, and File is running but not requested, so Timer alone
  // stops. The device bit is not in the request either, so the device part stays up.
  terminateSubsystems(kSubsystemTimer | kSubsystemSound);
  EXPECT_EQ(eventLog, std::vector<std::string>{"stop Timer"});
  EXPECT_TRUE(isSubsystemInitialised(kSubsystemFile));
  EXPECT_TRUE(isSubsystemInitialised(kSubsystemDevice));
}

TEST_F(SubsystemRegistry, DisableKeySkipsASubsystemWithoutFailingTheStart) {
  configBools["DisableSound"] = true;
  configBools["DisableCallbacks"] = true;  // fatal when it fails, but switched off is no failure
  // A disabled subsystem's init is not called at all, so its bit stays clear and the log goes
  // straight from the locale to Audio.
  EXPECT_EQ(initSubsystems(kSubsystemSound | kSubsystemCallbacks | kSubsystemAudio), 0);
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemSound));
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemCallbacks));
  EXPECT_TRUE(isSubsystemInitialised(kSubsystemAudio));
  EXPECT_EQ(eventLog, (std::vector<std::string>{"platform locale", "init Audio"}));
}

TEST_F(SubsystemRegistry, OptionalFailureLeavesItsBitClearAndGoesOn) {
  // Socket starts after Timer but before Vibra, so it is Vibra's bit that shows the start going on
  // past the failure.
  initResults[kSubsystemSocket] = 1;
  EXPECT_EQ(initSubsystems(kSubsystemSocket | kSubsystemVibra | kSubsystemTimer), 0);
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemSocket));
  EXPECT_TRUE(isSubsystemInitialised(kSubsystemVibra));
  EXPECT_TRUE(isSubsystemInitialised(kSubsystemTimer));
}

TEST_F(SubsystemRegistry, FatalFailureStopsTheWaveAndKeepsWhatStarted) {
  // The start order here is File, Crypto, Memory, Sound. Crypto's init is called and logged, the
  // two after it are not reached, and File is not rolled back.
  initResults[kSubsystemCrypto] = 1;
  EXPECT_EQ(initSubsystems(kSubsystemFile | kSubsystemCrypto | kSubsystemMemory | kSubsystemSound), 1);
  EXPECT_TRUE(isSubsystemInitialised(kSubsystemFile));
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemCrypto));
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemMemory));
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemSound));
  EXPECT_EQ(eventLog, (std::vector<std::string>{"platform locale", "init File", "init Crypto"}));
}

TEST_F(SubsystemRegistry, SubsystemWithoutOperationsCountsAsFailed) {
  setSubsystemOperations(kSubsystemTimer, {nullptr, nullptr});
  setSubsystemOperations(kSubsystemVibra, {nullptr, nullptr});
  // The same lack of operations has two outcomes: Vibra is optional, so the start still returns 0,
  // while Timer is fatal and makes it return 1.
  EXPECT_EQ(initSubsystems(kSubsystemVibra), 0);
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemVibra));
  EXPECT_EQ(initSubsystems(kSubsystemTimer), 1);
}

TEST_F(SubsystemRegistry, RequestingRunningBitsOnlyUpdatesTheLastYieldTime) {
  ASSERT_EQ(initSubsystems(kSubsystemFile), 0);
  eventLog.clear();
  // The clock read 1000 at the first start, so 5000 in lastYieldMs can come only from the second
  // call.
  clockMs = 5000;
  EXPECT_EQ(initSubsystems(kSubsystemFile), 0);
  EXPECT_TRUE(eventLog.empty());
  EXPECT_EQ(getDeviceState()->lastYieldMs, 5000u);
}

TEST_F(SubsystemRegistry, AnyOfSeveralBitsCountsAsInitialised) {
  ASSERT_EQ(initSubsystems(kSubsystemFile), 0);
  // One running bit of the mask is enough. A caller that needs both subsystems must ask for each
  // on its own.
  EXPECT_TRUE(isSubsystemInitialised(kSubsystemFile | kSubsystemSound));
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemSound | kSubsystemVideo));
}

TEST_F(SubsystemRegistry, FirstStartSetsUpAFreshDeviceState) {
  ASSERT_EQ(initSubsystems(0), 0);
  DeviceState* device = getDeviceState();
  EXPECT_EQ(device->deviceState, kDeviceRunning);
  EXPECT_EQ(device->architectureOverride, -1);
  EXPECT_EQ(device->floatingPointOverride, -1);
  EXPECT_EQ(device->handleCpuExceptions, 1);
  EXPECT_NE(device->threadStateKey, 0u);
  EXPECT_EQ(device->initialisedSet, static_cast<uint32_t>(kSubsystemDevice));
  // Marks the state, so that the 0 read after the stop shows the block was cleared. The pointer is
  // used again after the stop and the next start because the block stays where it is.
  device->exitCode = 3;
  terminateSubsystems(kAllSubsystems);
  // The next image starts from a zeroed block.
  EXPECT_EQ(device->exitCode, 0);
  // The new start must set the -1 defaults again; a merely zeroed block would hold 0.
  ASSERT_EQ(initSubsystems(0), 0);
  EXPECT_EQ(device->architectureOverride, -1);
}

TEST_F(SubsystemRegistry, LocaleFailureFailsTheFirstStart) {
  localeResult = 1;
  EXPECT_EQ(initSubsystems(kSubsystemFile), 1);
  // As one set bit would be enough for true, false here means that neither File nor the device
  // part is up.
  EXPECT_FALSE(isSubsystemInitialised(kSubsystemFile | kSubsystemDevice));
}

TEST_F(SubsystemRegistry, GameRunningFlagIsReadFromTheDeviceState) {
  ASSERT_EQ(initSubsystems(0), 0);
  EXPECT_FALSE(isGameRunning());
  setGameRunning(true);
  EXPECT_TRUE(isGameRunning());
  EXPECT_EQ(getDeviceState()->gameRunning, 1);
  setGameRunning(false);
  EXPECT_FALSE(isGameRunning());
}

// Callback threads ask while the game thread starts and ends the game; the
// thread sanitizer build reports a plain byte shared this way.
TEST_F(SubsystemRegistry, GameRunningFlagIsSharedSafelyWithACallbackThread) {
  ASSERT_EQ(initSubsystems(0), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> seenRunning{0};
  std::thread reader([&] {
    while (!stop.load()) seenRunning += isGameRunning() ? 1 : 0;
  });
  for (int i = 0; i < 2000; ++i) setGameRunning(i % 2 == 0);
  // The loop ends at i = 1999 with the flag off. Turning it on for good lets the wait below end
  // even if the reader missed each short start before.
  setGameRunning(true);
  // The reader sees the last start before it is told to stop.
  while (seenRunning.load() == 0) std::this_thread::yield();
  stop = true;
  // The reader uses stop and seenRunning by reference, so it must end before they go out of scope.
  reader.join();
  EXPECT_TRUE(isGameRunning());
}

TEST_F(SubsystemRegistry, CpuSettingsOverrideOnlyWhenGiven) {
  ASSERT_EQ(initSubsystems(0), 0);
  // The architecture override has no entry, so it keeps its -1, while the two keys given here
  // replace their defaults.
  configInts["SysOverrideVfp"] = 1;
  configBools["SysHandleCpuExceptions"] = false;
  applyCpuSettings();
  EXPECT_EQ(getDeviceState()->architectureOverride, -1);
  EXPECT_EQ(getDeviceState()->floatingPointOverride, 1);
  EXPECT_EQ(getDeviceState()->handleCpuExceptions, 0);
  EXPECT_EQ(appliedCpuExceptions, 0);
}

TEST_F(SubsystemRegistry, ThreadStateIsZeroedAndHasAWakeEvent) {
  ASSERT_EQ(initSubsystems(0), 0);
  // Starting the device part makes no record for the calling thread; that takes createThreadState.
  EXPECT_EQ(getThreadState(), nullptr);
  createThreadState();
  ThreadState* state = getThreadState();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->errorRecordingCounter, 0);
  EXPECT_EQ(state->currentApiFunction, 0u);
  for (const ErrorSlot& slot : state->errorSlots) EXPECT_EQ(slot.code, 0);
  ASSERT_NE(state->wakeEvent, nullptr);
  // No post is pending on a new wake event, so a first wait would not return at once.
  EXPECT_EQ(getCoreSemaphoreCount(state->wakeEvent), 0u);
  destroyThreadState();
  EXPECT_EQ(getThreadState(), nullptr);
}

// Each thread sees its own record, and none once the device part has ended
// and its thread-local slot is gone, even when the next start gets the same
// slot back.
TEST_F(SubsystemRegistry, ThreadStateIsPerThreadAndEndsWithTheDevicePart) {
  ASSERT_EQ(initSubsystems(0), 0);
  createThreadState();
  ThreadState* mine = getThreadState();
  ASSERT_NE(mine, nullptr);
  ThreadState* before = nullptr;
  ThreadState* made = nullptr;
  std::thread other([&] {
    // Looked up before this thread creates its record, to show that the main thread's record is
    // not visible here.
    before = getThreadState();
    createThreadState();
    made = getThreadState();
    destroyThreadState();
  });
  other.join();
  EXPECT_EQ(before, nullptr);
  EXPECT_NE(made, nullptr);
  EXPECT_NE(made, mine);
  EXPECT_EQ(getThreadState(), mine);

  // The stop removes the slot but does not free the record, which is why mine is still valid at
  // the end of the test.
  terminateSubsystems(kAllSubsystems);
  EXPECT_EQ(getThreadState(), nullptr);
  ASSERT_EQ(initSubsystems(0), 0);
  EXPECT_EQ(getThreadState(), nullptr);
  // The record outlived its slot; free it as destroyThreadState would.
  destroyCoreSemaphore(mine->wakeEvent);
  freeOSMemory(mine);
}

}  // namespace
