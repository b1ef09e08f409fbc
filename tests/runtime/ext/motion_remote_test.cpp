// The motion-remote extension: its start needs a paired remote, the game's
// and the accelerometer's sensor masks go to the platform together, the
// remote's reports become events, and platform failures become errors.
#include "runtime/ext/motion_remote.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "ext_test_support.h"
#include "runtime/kernel/extensions.h"
#include "zelb.h"

namespace {

// Calls the motion-remote extension the way a game does, through the numbered slots of the table
// getExtension fills, and plays the platform by calling mrcuSensorCallback directly. The at method
// casts a slot to whatever signature the test names, unchecked, so the template argument must
// match the function in that slot. What the extension asks of the platform is read back from a
// journal file, and KWTV_FORCE makes a named platform call return a chosen code. Both variables
// are set before the platform starts or restarts.
struct Mrcu {
  void* slots[11];
  template <typename Function>
  Function* at(size_t slot) const {
    return reinterpret_cast<Function*>(slots[slot]);
  }
};

class MotionRemote : public ext_test::PlatformRuntime {
 protected:
  const test_scratch::Folder folder_{"k7rmrcu"};
  // Built from folder_, which therefore has to be declared first.
  const std::string journalPath_ = (folder_.path() / "journal.txt").string();

  void SetUp() override {
    setenv("KWTV_JOURNAL", journalPath_.c_str(), 1);
    PlatformRuntime::SetUp();
  }
  // The journal variable is cleared only after the runtime has stopped, so calls made while
  // stopping still go to this test's file.
  void TearDown() override {
    PlatformRuntime::TearDown();
    unsetenv("KWTV_JOURNAL");
  }
  // Each call replaces the earlier forced result, so only the latest one holds after the restart.
  void restartWith(const char* forced) {
    setenv("KWTV_FORCE", forced, 1);
    restartPlatform();
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The slots start
  // out null, so a failed start does not leave stray pointers in them.
  static Mrcu table() {
    Mrcu mrcu{};
    EXPECT_EQ(getExtension("k7rKWMRCU", mrcu.slots, sizeof mrcu.slots), 0);
    return mrcu;
  }
  std::string journal() const { return test_support::readFile(journalPath_); }
  static int32_t primaryRemote() {
    int32_t mouseId = 0;
    int32_t sensorId = 0;
    EXPECT_EQ(ZELB_MRCU_GetDeviceID(0, &mouseId, &sensorId), 0);
    return sensorId;
  }
  // Events carry floats as raw 32-bit words, so expected values are compared by bit pattern: 1.5f
  // is 0x3FC00000. Copying the bytes avoids a conversion to integer.
  static uint32_t bits(float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
  }
};

TEST_F(MotionRemote, WithoutARemoteTheExtensionDoesNotStart) {
  restartWith("ZELB_MRCU_GetDeviceID=-6");
  void* slots[11] = {};
  EXPECT_EQ(getExtension("k7rKWMRCU", slots, sizeof slots), 1);
  EXPECT_EQ(getExtension("k7rKWMRCU", nullptr, 0), 1);  // a failed start is final
}

// The platform gets the game's mask combined with the accelerometer's bit, 4. Selecting the
// accelerometer registers with 4; the game's 6 gives 6 | 4 = 6; the game's 0 leaves 4; and
// switching the accelerometer off leaves 0, which unregisters the callback.
TEST_F(MotionRemote, TheGamesMaskAndTheAccelerometersGoTogether) {
  const Mrcu mrcu = table();
  ASSERT_EQ(selectMrcuAccelerometer(1), 0);
  ASSERT_EQ(mrcu.at<int(uint32_t)>(7)(6), 0);
  ASSERT_EQ(mrcu.at<int(uint32_t)>(7)(0), 0);  // the accelerometer keeps its kind
  ASSERT_EQ(selectMrcuAccelerometer(0), 0);
  const std::string log = journal();
  const size_t registered = log.find("ZELB_MRCU_RegisterSensorCallback(");
  ASSERT_NE(registered, std::string::npos) << log;
  // Only the end of the call is matched, because the argument before the mask is not fixed text.
  // Each search starts at an earlier hit, which is what checks the order.
  EXPECT_NE(log.find(", 4) -> 0", registered), std::string::npos) << log;
  const size_t six = log.find("ZELB_MRCU_SelectSensorData(6) -> 0", registered);
  ASSERT_NE(six, std::string::npos) << log;
  const size_t four = log.find("ZELB_MRCU_SelectSensorData(4) -> 0", six);
  ASSERT_NE(four, std::string::npos) << log;
  EXPECT_NE(log.find("ZELB_MRCU_UnregisterSensorCallback() -> 0", four), std::string::npos) << log;
}

TEST_F(MotionRemote, ReportsBecomeEventsAndOnlyAccelerometerReportsFollowTheGamesMask) {
  const Mrcu mrcu = table();
  for (int32_t id = 0; id < 4; ++id) {
    ASSERT_EQ(mrcu.at<int(int32_t, void*, void*)>(0)(id, ext_test::recorder(), ext_test::tag(id, 20)), 0);
  }
  EXPECT_EQ(mrcu.at<int(int32_t, void*, void*)>(0)(4, ext_test::recorder(), nullptr), 1);
  const int32_t primary = primaryRemote();
  // Six reports give four events. The first accelerometer report is dropped because the game's
  // mask does not hold that kind yet, and kind 16 has no event. The gyroscope, orientation and
  // two-value reports pass without any mask.
  mrcuSensorCallback(primary, ZELB_MRCU_SENSOR_GYROSCOPE, 1.5f, 2.5f, 3.5f, 0);
  mrcuSensorCallback(primary + 1, ZELB_MRCU_SENSOR_ORIENTATION, 0.5f, 0.25f, 0.125f, 1.0f);
  mrcuSensorCallback(primary, ZELB_MRCU_SENSOR_ACCELEROMETER, 9.0f, 8.0f, 7.0f, 0);
  mrcuSensorCallback(primary, ZELB_MRCU_SENSOR_TWO_VALUE, 4.0f, 5.0f, 0, 0);
  mrcuSensorCallback(primary, 16, 4.0f, 5.0f, 0, 0);
  ASSERT_EQ(mrcu.at<int(uint32_t)>(7)(ZELB_MRCU_SENSOR_ACCELEROMETER), 0);
  mrcuSensorCallback(primary, ZELB_MRCU_SENSOR_ACCELEROMETER, 9.0f, 8.0f, 7.0f, 0);
  const auto word = [](float value) { return static_cast<int32_t>(bits(value)); };
  // The recorder reads as many words as the registration's tag says (20
  // bytes); the records of ids 0 to 2 are shorter, so only their own
  // words are compared.
  const std::vector<ext_test::Event> events = takeEvents();
  // An ASSERT, since the lines below index the events.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].id, 2);
  EXPECT_EQ(std::vector<int32_t>(events[0].words.begin(), events[0].words.begin() + 4),
            (std::vector<int32_t>{0, word(1.5f), word(2.5f), word(3.5f)}));
  // Word 0 is 0 for the primary remote and 1 for another one. With four floats this record fills
  // all 20 bytes, so it can be compared whole.
  EXPECT_EQ(events[1], (ext_test::Event{3, {1, word(0.5f), word(0.25f), word(0.125f), word(1.0f)}}));
  EXPECT_EQ(events[2].id, 0);
  EXPECT_EQ(std::vector<int32_t>(events[2].words.begin(), events[2].words.begin() + 3),
            (std::vector<int32_t>{0, word(4.0f), word(5.0f)}));
  EXPECT_EQ(events[3].id, 1);
  EXPECT_EQ(std::vector<int32_t>(events[3].words.begin(), events[3].words.begin() + 4),
            (std::vector<int32_t>{0, word(9.0f), word(8.0f), word(7.0f)}));
}

TEST_F(MotionRemote, AccelerometerReportsOfThePrimaryRemoteReachTheSinkWhileSelected) {
  // Static, so that the sink can reach it without a capture; cleared because it would outlive a
  // repeated run of the test.
  static std::vector<int32_t> samples;
  samples.clear();
  table();
  setAccelerometerSampleSink([](int32_t x, int32_t y, int32_t z) { samples.insert(samples.end(), {x, y, z}); });
  const int32_t primary = primaryRemote();
  mrcuSensorCallback(primary, ZELB_MRCU_SENSOR_ACCELEROMETER, 1.0f, -2.0f, 9.80665f, 0);
  ASSERT_EQ(selectMrcuAccelerometer(1), 0);
  mrcuSensorCallback(primary, ZELB_MRCU_SENSOR_ACCELEROMETER, 1.0f, -2.0f, 9.80665f, 0);
  mrcuSensorCallback(primary + 1, ZELB_MRCU_SENSOR_ACCELEROMETER, 1.0f, -2.0f, 9.80665f, 0);
  setAccelerometerSampleSink(nullptr);
  // One triple from three reports: the first came before the selection, the third from another
  // remote. Each value is divided by 9.80665, multiplied by -1000 and cut towards zero: 1.0 gives
  // -101.97, stored as -101, and -2.0 gives 203.94, stored as 203.
  EXPECT_EQ(samples, (std::vector<int32_t>{-101, 203, -1000}));
}

// The forced platform result, and the error slot 3 must report after slot 6 has failed on it.
struct SlotFailureCase {
  const char* forced;
  int32_t error;
};

TEST_F(MotionRemote, PlatformFailuresOfTheSlotsMapToErrors) {
  const SlotFailureCase cases[] = {
      {"ZELB_MRCU_SleepSensor=-3", 1}, {"ZELB_MRCU_SleepSensor=-6", 3}, {"ZELB_MRCU_SleepSensor=-1", 2}};
  for (const SlotFailureCase& c : cases) {
    // A restart for each case, so that the new forced result applies and the table comes from a
    // freshly started extension.
    restartWith(c.forced);
    const Mrcu mrcu = table();
    EXPECT_EQ(mrcu.at<int()>(6)(), 1) << c.forced;
    EXPECT_EQ(mrcu.at<int32_t()>(3)(), c.error) << c.forced;
  }
  restartWith("");
  const Mrcu mrcu = table();
  EXPECT_EQ(mrcu.at<int()>(6)(), 0);
  int32_t seconds = 0;
  // Slot 5 sets the seconds that slot 4 reads back.
  EXPECT_EQ(mrcu.at<int(int32_t)>(5)(90), 0);
  EXPECT_EQ(mrcu.at<int(int32_t*)>(4)(&seconds), 0);
  EXPECT_EQ(seconds, 90);
  EXPECT_EQ(mrcu.at<int(int32_t)>(8)(9), 0);  // passed on as 4
  // The slot returns 0 either way, so only the journal shows that 9 was lowered to 4.
  EXPECT_NE(journal().find("ZELB_MRCU_SetSensorDataInterval(4) -> 0"), std::string::npos);
  EXPECT_EQ(mrcu.at<int(int32_t)>(9)(1), 0);
  EXPECT_EQ(mrcu.at<int(int32_t)>(10)(1), 0);
  EXPECT_EQ(mrcu.at<const char*()>(2)(), nullptr);
}

}  // namespace
