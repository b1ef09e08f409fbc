#include "runtime/kernel/device_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "exec_test_support.h"
#include "runtime/kernel/game_image.h"

using namespace k7r;

namespace {

using exec_test::stepClock;

int pumps = 0;
int deviceEvents = 0;
int32_t volumes[3];
int32_t quitAfterTime = -1;
int32_t volumeSteps = 8;

// Keys other than these two get the caller's default. The variables are read at each call, so a
// test can change a setting halfway through, as the volume test does with volumeSteps.
int32_t configInt(const char* key, int32_t defaultValue) {
  if (std::strcmp(key, "SysQuitAfterTime") == 0) return quitAfterTime;
  if (std::strcmp(key, "DevVolNumSteps") == 0) return volumeSteps;
  return defaultValue;
}

uint64_t countDeviceEvent(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  ++deviceEvents;
  return 0;
}

// A game callback for the volume keys that handles the key itself.
uint64_t handleVolumeKey(uintptr_t data, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Byte 1 of the callback data is the "handled" flag. With it set, the volume step that would
  // otherwise follow the callback is skipped.
  reinterpret_cast<uint8_t*>(data)[1] = 1;
  return 0;
}

// The base SetUp must run first, because it starts the game whose services are then replaced.
// configInt is thus not yet in place during start-up, which is why the quit test sets
// quitAfterTime and then arms the deadline itself.
class DeviceServices : public exec_test::ExecServices {
 protected:
  void SetUp() override {
    ExecServices::SetUp();
    pumps = deviceEvents = 0;
    quitAfterTime = -1;
    volumeSteps = 8;
    services_.set(&HostServices::platformPump, [](uint64_t) { ++pumps; });
    services_.set(&HostServices::readConfigInt, configInt);
  }
};

// A yield is full, and pumps the platform, once 10 ms have passed since the last full one. Short
// yields do not restart that interval: the yield at 9 ms does not pump, and 1 ms later the total
// of 10 is reached.
TEST_F(DeviceServices, AZeroMsYieldRightAfterAFullOneDoesNotPumpAndOneTenMsLaterDoes) {
  stepClock(20);
  yieldToRuntime(0);
  ASSERT_EQ(pumps, 1);
  yieldToRuntime(0);
  EXPECT_EQ(pumps, 1);
  stepClock(9);
  yieldToRuntime(0);
  EXPECT_EQ(pumps, 1);
  stepClock(1);
  yieldToRuntime(0);
  EXPECT_EQ(pumps, 2);
}

TEST_F(DeviceServices, AShortYieldStillRunsDueTimersAndQueuedEvents) {
  // Static because the timer callback captures nothing, and cleared by hand because a static keeps
  // its value if the test is repeated in one process.
  static int timerRuns;
  timerRuns = 0;
  ASSERT_EQ(
      setTimer(
          0, reinterpret_cast<void*>(+[](uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) -> uint64_t {
            ++timerRuns;
            return 0;
          }),
          nullptr),
      0);
  ASSERT_EQ(addDeviceCallback(5, reinterpret_cast<void*>(countDeviceEvent), nullptr), 0);
  std::thread platform([] { postCallbackEvent(kErrorIndexDevice, 5, nullptr, 0, 0, false, nullptr, nullptr); });
  // Joining first guarantees that the event is already queued when the yield starts.
  platform.join();
  // One millisecond is enough to make the 0 ms timer due but too little for a full yield, hence no
  // pump.
  stepClock(1);
  yieldToRuntime(0);
  EXPECT_EQ(pumps, 0);
  EXPECT_EQ(timerRuns, 1);
  EXPECT_EQ(deviceEvents, 1);
}

TEST_F(DeviceServices, AYieldOfMinusOneNeitherPumpsNorMovesTheLastYieldTime) {
  // 50 ms would be enough for a full yield, so the missing pump can only come from the -1
  // argument.
  stepClock(50);
  const uint64_t lastYield = getDeviceState()->lastYieldMs;
  EXPECT_EQ(yieldToRuntime(-1), getElapsedMs());
  EXPECT_EQ(pumps, 0);
  EXPECT_EQ(getDeviceState()->lastYieldMs, lastYield);
}

// The yield at 4995 ms is full and restarts the 10 ms interval. At 5001 the deadline has passed,
// but only 6 ms of the interval have; at 5005 the interval is complete and the quit is posted.
TEST_F(DeviceServices, TheQuitDeadlinePostsQuitAndDeviceEvent2AtTheFirstFullYieldAfterIt) {
  quitAfterTime = 5000;
  armQuitDeadlineFromConfig();
  ASSERT_EQ(addDeviceCallback(kDeviceEventQuit, reinterpret_cast<void*>(countDeviceEvent), nullptr), 0);
  stepClock(4995);
  yieldToRuntime(0);
  EXPECT_EQ(isQuitRequested(), 0);
  stepClock(6);
  yieldToRuntime(0);  // past the deadline, but short: it waits for a full yield
  EXPECT_EQ(isQuitRequested(), 0);
  stepClock(4);
  yieldToRuntime(0);
  EXPECT_EQ(isQuitRequested(), 1);
  EXPECT_EQ(deviceEvents, 1);
  EXPECT_EQ(getDeviceProperty(5), kDeviceStopping);
  stepClock(20);
  yieldToRuntime(0);
  EXPECT_EQ(deviceEvents, 1);  // the deadline fires once
}

// The other thread wakes the waiter only after wokenWaitDepth shows that it is waiting. Nothing
// moves the stepped clock meanwhile, so elapsed time cannot end the wait, and a missed wake would
// show as a hang.
TEST_F(DeviceServices, YieldUntilWokenReturnsWhenAnotherGameThreadInterruptsYield) {
  services_.set(&HostServices::liveGameThreadCount, [] { return int32_t{2}; });
  ThreadState* self = getThreadState();
  std::atomic<bool> returned{false};
  std::thread other([&] {
    exec_test::GameThreadScope scope;
    // Wait for the event "the main thread is in the wait", not for a time.
    while (__atomic_load_n(&self->wokenWaitDepth, __ATOMIC_ACQUIRE) == 0) std::this_thread::yield();
    interruptYield();
  });
  stepClock(20);
  yieldUntilWoken(0);
  returned = true;
  other.join();
  EXPECT_TRUE(returned);
  // The announcement must be withdrawn on return, or later wakers would take this thread for one
  // still waiting.
  EXPECT_EQ(self->wokenWaitDepth, 0);
}

// The wake lands after the thread announced its wait and before its yield
// got going: the clock read at the yield's start is where it is injected.
TEST_F(DeviceServices, AWakeBetweenTheAnnouncedWaitAndTheYieldIsNotLost) {
  services_.set(&HostServices::liveGameThreadCount, [] { return int32_t{2}; });
  static ThreadState* waiter;
  static bool woke;
  waiter = getThreadState();
  woke = false;
  setMonotonicClockSource([](uint64_t* ms) {
    // The depth is zero until yieldUntilWoken announces the wait, so the getElapsedMs call that
    // sets the start time does not trigger the wake.
    if (!woke && __atomic_load_n(&waiter->wokenWaitDepth, __ATOMIC_ACQUIRE) != 0) {
      // Set before the thread starts, so that a clock read made on that thread cannot start
      // another one.
      woke = true;
      std::thread other([] {
        exec_test::GameThreadScope scope;
        interruptYield();
      });
      // The wake is complete before the clock value is returned, which puts it ahead of everything
      // the yield does after this read.
      other.join();
    }
    return exec_test::readSteppedClock(ms);
  });
  // Each wait slice moves the clock on, so a lost wake ends the yield only
  // when its 100 ms have passed.
  services_.set(&HostServices::platformPollInput, [](int32_t maxWaitMs) { stepClock(maxWaitMs > 0 ? 5 : 0); });
  stepClock(20);
  const uint64_t start = getElapsedMs();
  yieldUntilWoken(100);
  const uint64_t waited = getElapsedMs() - start;
  setMonotonicClockSource(exec_test::readSteppedClock);
  EXPECT_TRUE(woke);
  EXPECT_LT(waited, 100u);
}

// A queued event ends the wait as well as an interrupt does, and its callback has already run on
// the waiting thread when yieldUntilWoken returns. The posting thread needs no thread state of its
// own.
TEST_F(DeviceServices, YieldUntilWokenReturnsWhenAnEventIsQueuedForTheThread) {
  ASSERT_EQ(addDeviceCallback(6, reinterpret_cast<void*>(countDeviceEvent), nullptr), 0);
  ThreadState* self = getThreadState();
  std::thread platform([&] {
    while (__atomic_load_n(&self->wokenWaitDepth, __ATOMIC_ACQUIRE) == 0) std::this_thread::yield();
    postCallbackEvent(kErrorIndexDevice, 6, nullptr, 0, 0, false, nullptr, nullptr);
  });
  stepClock(20);
  yieldUntilWoken(0);
  platform.join();
  EXPECT_EQ(deviceEvents, 1);
}

// The quit is requested before the wait begins and no other thread is there to wake it, so the
// wait has to look at the request itself.
TEST_F(DeviceServices, YieldUntilWokenReturnsAtOnceAfterAQuitRequest) {
  postQuitRequest();
  yieldUntilWoken(0);
  EXPECT_EQ(isQuitRequested(), 1);
}

TEST_F(DeviceServices, AFiniteYieldEndsWhenItsTimeHasPassed) {
  // Every wait slice moves the stepped clock on, as real time would.
  services_.set(&HostServices::platformPollInput, [](int32_t maxWaitMs) { stepClock(maxWaitMs > 0 ? 3 : 0); });
  stepClock(20);
  const uint64_t start = getElapsedMs();
  // With 3 ms a slice, the 12 ms are over after four slices.
  yieldToRuntime(12);
  EXPECT_GE(getElapsedMs() - start, 12u);
  EXPECT_GE(pumps, 4);  // once before the wait, then after each slice
}

struct IntProperty {
  int32_t number;
  int32_t expected;
};

class DeviceIntProperties : public DeviceServices, public ::testing::WithParamInterface<IntProperty> {};

TEST_P(DeviceIntProperties, AnswerTheirValues) {
  services_.set(&HostServices::platformProperty, [](int32_t number) -> int32_t {
    switch (number) {
      case 28: return -1;
      case 29: return 2048;
      case 30: return 1024;
      case 17: return 3;
      default: return 1000 + number;
    }
  });
  services_.set(&HostServices::displayRotation, [] { return int32_t{2}; });
  EXPECT_EQ(getDeviceProperty(GetParam().number), GetParam().expected);
}

// The two version numbers pack their parts by bytes: 271360 is 4 * 65536 + 36 * 256, the 4.36.0 of
// string property 9, and 459008 is 7 * 65536 + 1 * 256, the 7.1.0 of string property 19.
INSTANTIATE_TEST_SUITE_P(Table, DeviceIntProperties,
                         ::testing::Values(IntProperty{9, 271360}, IntProperty{19, 459008}, IntProperty{5, 5},
                                           IntProperty{6, 1024 * 1024}, IntProperty{7, 2048 * 1024},
                                           IntProperty{8, 1008}, IntProperty{16, 1016}, IntProperty{17, 1},
                                           IntProperty{22, 1}, IntProperty{27, 0}, IntProperty{28, 1},
                                           IntProperty{15, 0}, IntProperty{40, 1040}));

TEST_F(DeviceServices, StringPropertiesNameTheVersions) {
  EXPECT_STREQ(getDeviceStringProperty(9), "4.36.0");
  EXPECT_STREQ(getDeviceStringProperty(19), "7.1.0 [358387]");
  // A number without a text gives an empty string, not null.
  EXPECT_STREQ(getDeviceStringProperty(3), "");
}

struct ArchitectureCase {
  int32_t override;  // -1: none configured
  int32_t platform;  // the platform's property 8
  const char* expected;
};

class DeviceArchitectureName : public DeviceServices, public ::testing::WithParamInterface<ArchitectureCase> {};

// A running image of another architecture must not change the answer: the
// name is of the device's architecture, as property 8 gives it.
TEST_P(DeviceArchitectureName, NamesTheOverrideElseThePlatformArchitecture) {
  static int32_t platform;
  platform = GetParam().platform;
  services_.set(&HostServices::platformProperty, [](int32_t number) { return number == 8 ? platform : int32_t{-1}; });
  services_.set(&HostServices::architectureName, architectureName);
  // 0 is itself a valid architecture, named ARM4T in the table below, so an answer taken from the
  // image would show up in the other rows.
  getDeviceState()->imageArchitecture = 0;
  getDeviceState()->architectureOverride = GetParam().override;
  EXPECT_EQ(getDeviceProperty(8), GetParam().override != -1 ? GetParam().override : GetParam().platform);
  EXPECT_STREQ(getDeviceStringProperty(8), GetParam().expected);
}

// An override wins even when it has no name: {14, 12} gives an empty text and does not fall back
// to ARM7. Values beyond the names, such as 1000, and the platform's -1 also give an empty text.
INSTANTIATE_TEST_SUITE_P(Table, DeviceArchitectureName,
                         ::testing::Values(ArchitectureCase{-1, 12, "ARM7"}, ArchitectureCase{-1, 0, "ARM4T"},
                                           ArchitectureCase{-1, 13, "MIPS"}, ArchitectureCase{9, 12, "X86"},
                                           ArchitectureCase{3, -1, "ARM5TE"}, ArchitectureCase{-1, 14, ""},
                                           ArchitectureCase{14, 12, ""}, ArchitectureCase{-1, -1, ""},
                                           ArchitectureCase{-1, 1000, ""}));

// The platform still answers 12, which the real table names ARM7; with the default service in its
// place the text is empty rather than null.
TEST_F(DeviceServices, ArchitectureNameIsEmptyWithoutTheNameTable) {
  services_.set(&HostServices::platformProperty, [](int32_t) { return int32_t{12}; });
  services_.set(&HostServices::architectureName, defaultHostServices().architectureName);
  EXPECT_STREQ(getDeviceStringProperty(8), "");
}

TEST_F(DeviceServices, PrintToFileCutsTheTextAt127BytesWithItsTerminator) {
  static std::string written;
  static intptr_t handle;
  written.clear();
  handle = 0;
  services_.set(&HostServices::writeFileData, [](intptr_t file, const void* data, uint32_t size) {
    handle = file;
    written.append(static_cast<const char*>(data), size);
    return static_cast<int32_t>(size);
  });
  EXPECT_EQ(printToFile(1004, "%s (%d)\n", "Linux", 7), 10);
  EXPECT_EQ(handle, 1004);
  EXPECT_EQ(written, "Linux (7)\n");

  written.clear();
  const std::string longText(300, 'q');
  // The whole text would be 302 characters. The result is the number of bytes written, 126, and
  // the closing bracket is lost with the rest of the tail.
  EXPECT_EQ(printToFile(1005, "<%s>", longText.c_str()), 126);
  EXPECT_EQ(written, "<" + std::string(125, 'q'));

  // Exactly 126 characters fit whole.
  written.clear();
  EXPECT_EQ(printToFile(1005, "%s", std::string(126, 'r').c_str()), 126);
  EXPECT_EQ(written, std::string(126, 'r'));

  // Nothing to write calls no write at all.
  handle = 0;
  EXPECT_EQ(printToFile(1006, "%s", ""), 0);
  EXPECT_EQ(handle, 0);
}

TEST_F(DeviceServices, PrintToFileWithoutAFileLayerWritesNothing) {
  services_.set(&HostServices::writeFileData, defaultHostServices().writeFileData);
  EXPECT_EQ(printToFile(1000, "%d", 42), 0);
}

// Only the low byte of the exit code is kept: 0x1234 becomes 0x34. Setting another property
// returns 1 and records device error 1.
TEST_F(DeviceServices, OnlyTheExitCodeCanBeSet) {
  EXPECT_EQ(setDeviceProperty(15, 0x1234), 0);
  EXPECT_EQ(getDeviceState()->exitCode, 0x34);
  EXPECT_EQ(setDeviceProperty(9, 1), 1);
  EXPECT_EQ(takeDeviceError(), 1);
}

TEST_F(DeviceServices, RunImageNextWithoutAQueueFailsWithError2) {
  EXPECT_EQ(runImageNext("next.k7r", nullptr, nullptr), 1);
  EXPECT_EQ(takeDeviceError(), 2);
}

class Volumes : public DeviceServices {
 protected:
  void SetUp() override {
    DeviceServices::SetUp();
    volumes[0] = 250;
    volumes[1] = 10;
    volumes[2] = 128;
    services_.set(&HostServices::getMasterVolume, [](int32_t player) { return volumes[player]; });
    services_.set(&HostServices::setMasterVolume, [](int32_t player, int32_t volume) { volumes[player] = volume; });
  }
};

// One step is 256 divided by the configured number of steps, in whole numbers. With 8 steps it is
// 32: 250 is capped at 256 and 10 becomes 42. With 3 steps it is 85: 256 drops to 171, and 42
// stops at 0.
TEST_F(Volumes, AVolumeKeyStepsEveryPlayerWithinTheRange) {
  onVolumeKey(1);
  EXPECT_EQ(volumes[0], 256);
  EXPECT_EQ(volumes[1], 42);
  EXPECT_EQ(volumes[2], 160);
  volumeSteps = 3;
  onVolumeKey(0);
  EXPECT_EQ(volumes[0], 171);
  EXPECT_EQ(volumes[1], 0);
}

// The key arrives on a platform thread, so the callback waits in the queue of the game thread that
// registered it, and the decision to step waits with it. An unhandled key would have raised 250 to
// 256.
TEST_F(Volumes, AGameCallbackThatHandlesTheKeyKeepsTheVolumes) {
  ASSERT_EQ(addDeviceCallback(kDeviceEventVolumeUp, reinterpret_cast<void*>(handleVolumeKey), nullptr), 0);
  std::thread platform([] { onVolumeKey(1); });
  platform.join();
  EXPECT_EQ(volumes[0], 250);  // queued: nothing happens before the yield
  deliverQueuedEvents();
  EXPECT_EQ(volumes[0], 250);
  onVolumeKey(0);  // no callback for down: stepped at once
  EXPECT_EQ(volumes[0], 218);
}

struct Locale {
  const char* locale;
  int32_t language;
};

class LanguageFromLocale : public ::testing::TestWithParam<Locale> {};

TEST_P(LanguageFromLocale, MapsTheLocale) { EXPECT_EQ(languageFromLocale(GetParam().locale), GetParam().language); }

// Two- and three-letter codes are accepted in either case, and a region normally makes no
// difference. Chinese is the exception: TW, Hant and CHT select 25, everything else 24. Near
// misses matter here: slo and slv are different languages, and iw is known while heb is not.
// Unknown, empty or one-letter codes give 0.
INSTANTIATE_TEST_SUITE_P(Table, LanguageFromLocale,
                         ::testing::Values(Locale{"en_GB", 1}, Locale{"eng", 1}, Locale{"ENG", 1}, Locale{"zh_TW", 25},
                                           Locale{"zh_Hant_HK", 25}, Locale{"zh_CHT", 25}, Locale{"zh_CN", 24},
                                           Locale{"zh", 24}, Locale{"chi", 24}, Locale{"xx", 0}, Locale{"", 0},
                                           Locale{"x", 0}, Locale{"ger", 3}, Locale{"deu", 3}, Locale{"de_AT", 3},
                                           Locale{"slo", 18}, Locale{"slv", 19}, Locale{"fre_CA", 2},
                                           Locale{"iw_IL", 47}, Locale{"heb", 0}, Locale{"cy", 77},
                                           Locale{"a_very_long_locale_name", 0}));

}  // namespace
