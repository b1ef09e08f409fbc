/*
 * Checks the remote's sensor calls: sensor lines of a script become sample records, which reach a
 * registered callback if their kind is in its mask. The callbacks run beside the test's own thread
 * and record into a shared list under a mutex; a test looks at the list once a wait or a clock
 * step tells it that delivery is done. On the virtual clock the order is start, register, step.
 * Further tests cover sleeping, unregistering during a callback, device ids, settings and a forced
 * result.
 */
#include <atomic>
#include <mutex>
#include <vector>

#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

const ZELB_CALLBACKS_T kNoCallbacks{nullptr, nullptr, nullptr, nullptr};

std::mutex samplesMutex;
std::vector<ZELB_MRCU_SENSOR_DATA_T> samples;
// Written by the callback before it takes the mutex, so it has to be atomic by itself.
std::atomic<std::thread::id> sampleThread;

void recordSample(ZELB_MRCU_SENSOR_DATA_T sample) {
  sampleThread = std::this_thread::get_id();
  std::lock_guard lock(samplesMutex);
  samples.push_back(sample);
}

size_t sampleCount() {
  std::lock_guard lock(samplesMutex);
  return samples.size();
}

// The callback is registered after ZELB_SYSTEM_Initialize and samples
// before that are (rightly) not delivered: scripts run on the virtual clock,
// stepped once the callback is in place, or wait for the registration.
class MrcuApi : public zelb_test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    std::lock_guard lock(samplesMutex);
    // The list is global, so samples of an earlier test would upset the counts.
    samples.clear();
  }
};

TEST_F(MrcuApi, DeliversSampleRecordWithDeviceKindAndValues) {
  ASSERT_EQ(ZELB_OK, startWithScript("sensors+0 sensor 4 1 2 3\nsensors+0 sensor 8 0.5 0.1 0.2 0.3\n", kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_RegisterSensorCallback(recordSample, ZELB_MRCU_SENSOR_ALL));
  ASSERT_TRUE(zelb_test::waitUntil([] { return sampleCount() == 2; }));
  // Locked after the wait and not before it: sampleCount takes the same mutex, which is not
  // recursive, and the callback needs it to record.
  std::lock_guard lock(samplesMutex);
  int32_t mouseId = 0, sensorId = 0;
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_GetDeviceID(0, &mouseId, &sensorId));
  EXPECT_EQ(sensorId, samples[0].device);
  EXPECT_EQ(4, samples[0].kind);
  EXPECT_FLOAT_EQ(1.0f, samples[0].values[0]);
  EXPECT_FLOAT_EQ(3.0f, samples[0].values[2]);
  EXPECT_EQ(8, samples[1].kind);
  EXPECT_FLOAT_EQ(0.5f, samples[1].values[0]);  // w first
  EXPECT_FLOAT_EQ(0.3f, samples[1].values[3]);
  EXPECT_NE(std::this_thread::get_id(), sampleThread.load());
}

// Kinds are single bits, so the mask 2 | 8 = 10 lets through two of the four samples due at 0 ms.
// Those at 0 are still waiting when the callback is registered, because the virtual clock has not
// been stepped.
TEST_F(MrcuApi, DeliversOnlyTheKindsInTheMask) {
  ASSERT_EQ(ZELB_OK, startWithVirtualClock("0 sensor 2 1 1 1\n0 sensor 4 2 2 2\n0 sensor 1 3 3\n"
                                           "0 sensor 8 4 4 4 4\n20 sensor 4 5 5 5\n",
                                           kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_RegisterSensorCallback(recordSample, 2 | 8));
  ASSERT_TRUE(step(20ms));  // the accelerometer sample at 20 ms is handled, not delivered
  std::lock_guard lock(samplesMutex);
  ASSERT_EQ(2u, samples.size());
  EXPECT_EQ(2, samples[0].kind);
  EXPECT_EQ(8, samples[1].kind);
}

// The new selection replaces the old one and is not added to it: 2 followed by 4 leaves 4, not 6.
// The mask is read straight from the platform, under the platform's own mutex.
TEST_F(MrcuApi, SelectSensorDataChangesTheMaskOfTheRegisteredCallback) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MRCU_SelectSensorData(4));  // nothing registered
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_RegisterSensorCallback(recordSample, 2));
  EXPECT_EQ(ZELB_OK, ZELB_MRCU_SelectSensorData(4));
  std::lock_guard lock(zelb::platform().mutex);
  EXPECT_EQ(4u, zelb::platform().sensorMask);
}

// 14 is 2 | 4 | 8, the kinds this test accepts together. An empty mask and the bit 16 are refused,
// and before the start even good arguments fail.
TEST_F(MrcuApi, RegisterChecksItsArgumentsAndTheStart) {
  EXPECT_EQ(ZELB_ERR_FAILED, ZELB_MRCU_RegisterSensorCallback(recordSample, 14));
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MRCU_RegisterSensorCallback(nullptr, 14));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MRCU_RegisterSensorCallback(recordSample, 0));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MRCU_RegisterSensorCallback(recordSample, 16));
  EXPECT_EQ(ZELB_OK, ZELB_MRCU_RegisterSensorCallback(recordSample, 14));
}

// The first flag is raised on entry and the second after the sample is recorded; the sleep between
// them leaves 50 ms in which the test can unregister while a callback is running.
std::atomic<bool> slowSampleRunning{false};
std::atomic<bool> slowSampleFinished{false};
void slowSample(ZELB_MRCU_SENSOR_DATA_T sample) {
  slowSampleRunning = true;
  std::this_thread::sleep_for(50ms);
  recordSample(sample);
  slowSampleFinished = true;
}

TEST_F(MrcuApi, UnregisterReturnsOnlyAfterTheRunningSampleCallbackAndStopsTheRest) {
  std::string script;
  // 500 samples, one every 2 ms from 0 to 998, so plenty are still due when the callback is
  // unregistered.
  for (int t = 0; t < 1000; t += 2) script += std::to_string(t) + " sensor 2 1 2 3\n";
  slowSampleRunning = false;
  slowSampleFinished = false;
  ASSERT_EQ(ZELB_OK, startWithVirtualClock(script, kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_RegisterSensorCallback(slowSample, 2));
  // The step waits for the samples it releases, so it runs beside the
  // unregistering thread.
  std::thread stepper([] { step(1000ms); });
  // Without this wait the unregistering could come before the first callback, and there would be
  // no running one to wait for.
  ASSERT_TRUE(zelb_test::waitUntil([] { return slowSampleRunning.load(); }));
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_UnregisterSensorCallback());
  EXPECT_TRUE(slowSampleFinished.load());
  // Counted right after unregistering; the same count after the join shows that no later sample
  // got through.
  size_t atUnregister = sampleCount();
  stepper.join();  // every released sample has been handled now
  EXPECT_EQ(atUnregister, sampleCount());
}

// Starts at a value other than ZELB_OK, so a callback that never ran cannot pass for a success.
std::atomic<int> sleepResult{1};
void sleepingSample(ZELB_MRCU_SENSOR_DATA_T sample) {
  // The soccer frame puts the sensors to sleep from its own callbacks.
  sleepResult = ZELB_MRCU_SleepSensor();
  ZELB_LOG_DBGPrint("sample kind %d\n", static_cast<int>(sample.kind));
  recordSample(sample);
}

// The sample at 0 ms is delivered and puts the sensors to sleep, so the one at 20 is dropped. The
// move at 40 wakes them and the sample at 60 arrives: two records, with first values 1 and 3.
TEST_F(MrcuApi, SleepFromInsideTheCallbackStopsSamplesUntilThePointerMoves) {
  ASSERT_EQ(ZELB_OK, startWithVirtualClock("0 sensor 4 1 1 1\n20 sensor 4 2 2 2\n40 move 5 5\n"
                                           "60 sensor 4 3 3 3\n",
                                           kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_RegisterSensorCallback(sleepingSample, 4));
  ASSERT_TRUE(step(60ms));
  EXPECT_EQ(2u, sampleCount());
  EXPECT_EQ(ZELB_OK, sleepResult.load());
  std::lock_guard lock(samplesMutex);
  EXPECT_FLOAT_EQ(1.0f, samples[0].values[0]);
  EXPECT_FLOAT_EQ(3.0f, samples[1].values[0]);  // the one at 20 ms slept
}

std::atomic<int> unregisterInsideResult{1};
void unregisteringSample(ZELB_MRCU_SENSOR_DATA_T sample) {
  unregisterInsideResult = ZELB_MRCU_UnregisterSensorCallback();
  recordSample(sample);
}

// Unregistering normally waits for the running callback; from inside that callback such a wait
// would never end. The sample at 0 ms is recorded after the call returns, and the one at 10 is not
// delivered, which leaves a count of 1.
TEST_F(MrcuApi, UnregisterFromInsideTheCallbackDoesNotDeadlock) {
  ASSERT_EQ(ZELB_OK, startWithVirtualClock("0 sensor 2 1 1 1\n10 sensor 2 2 2 2\n", kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_RegisterSensorCallback(unregisteringSample, 2));
  ASSERT_TRUE(step(10ms));
  EXPECT_EQ(1u, sampleCount());
  EXPECT_EQ(ZELB_OK, unregisterInsideResult.load());
}

// Index 1 is a valid place without a remote, so the call fails and sets both ids to -1. Index 2 is
// out of range, and a null output pointer is refused even for the paired remote.
TEST_F(MrcuApi, OneRemoteIsPairedAndTheSecondIsNotAvailable) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  int32_t mouseId = 0, sensorId = 0;
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_GetDeviceID(0, &mouseId, &sensorId));
  EXPECT_GE(mouseId, 0);
  EXPECT_GE(sensorId, 0);
  EXPECT_NE(mouseId, sensorId);
  EXPECT_EQ(ZELB_ERR_NOT_AVAILABLE, ZELB_MRCU_GetDeviceID(1, &mouseId, &sensorId));
  EXPECT_EQ(-1, mouseId);
  EXPECT_EQ(-1, sensorId);
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MRCU_GetDeviceID(2, &mouseId, &sensorId));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MRCU_GetDeviceID(0, nullptr, &sensorId));
}

// The setters share one signature, so a function pointer lets a single test body serve them all.
struct SettingCase {
  const char* name;
  int (*call)(int32_t);
  int32_t good;
  int32_t bad;
};

class MrcuSettings : public zelb_test::PlatformTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(MrcuSettings, AcceptGoodValuesAndRejectBadOnes) {
  // Has to come before the Initialize below: even a good value is refused while the platform is
  // not started.
  EXPECT_EQ(ZELB_ERR_FAILED, GetParam().call(GetParam().good)) << "before start";
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_OK, GetParam().call(GetParam().good));
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, GetParam().call(GetParam().bad));
}

// The two interval rows pin both ends of the range: 1 and 4 are accepted, 0 and 5 refused.
INSTANTIATE_TEST_SUITE_P(Calls, MrcuSettings,
                         ::testing::Values(SettingCase{"Interval", ZELB_MRCU_SetSensorDataInterval, 1, 5},
                                           SettingCase{"IntervalLow", ZELB_MRCU_SetSensorDataInterval, 4, 0},
                                           SettingCase{"Standby", ZELB_MRCU_SetTimeMrcuStandbytimer, 300, -1},
                                           SettingCase{"MultiPairing", ZELB_MRCU_SetMultiPairingMode, 1, 2},
                                           SettingCase{"AutoAlignment", ZELB_MRCU_SetAutoAlignment, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MrcuApi, StandbyTimerReadsBackWhatWasSet) {
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_SetTimeMrcuStandbytimer(120));
  int32_t seconds = 0;
  ASSERT_EQ(ZELB_OK, ZELB_MRCU_GetTimeMrcuStandbytimer(&seconds));
  EXPECT_EQ(120, seconds);
  EXPECT_EQ(ZELB_ERR_INVALID_ARG, ZELB_MRCU_GetTimeMrcuStandbytimer(nullptr));
}

// The forced -6 comes back as ZELB_ERR_NOT_AVAILABLE. The call is made twice because a rule
// without a count must go on applying after its first use.
TEST_F(MrcuApi, ForcedSleepFailureIsReturned) {
  setenv("KWTV_FORCE", "ZELB_MRCU_SleepSensor=-6", 1);
  zelb::platform().reloadHooks();
  ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &kNoCallbacks));
  EXPECT_EQ(ZELB_ERR_NOT_AVAILABLE, ZELB_MRCU_SleepSensor());
  EXPECT_EQ(ZELB_ERR_NOT_AVAILABLE, ZELB_MRCU_SleepSensor());
}

}  // namespace
