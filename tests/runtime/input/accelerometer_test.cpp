// The accelerometer over the motion-remote extension: its start on a TV
// with and without a remote, and the reports turned, scaled, flipped and
// smoothed as the settings say.
#include "runtime/input/accelerometer.h"

#include <gtest/gtest.h>

#include "input_test_support.h"
#include "runtime/ext/motion_remote.h"
#include "zelb.h"

namespace {

// Offers two ways in: report() goes through the remote's sensor callback and so includes the unit
// conversion, while feed() hands over a sample already in thousandths of g.
class Accelerometer : public input_test::InputRuntime {
 protected:
  // The primary remote's report, in metres per second squared.
  static void report(float x, float y, float z) {
    int32_t mouseId = 0;
    int32_t sensorId = 0;
    // A failure here returns from report() only; the calling test goes on.
    ASSERT_EQ(ZELB_MRCU_GetDeviceID(0, &mouseId, &sensorId), 0);
    mrcuSensorCallback(sensorId, ZELB_MRCU_SENSOR_ACCELEROMETER, x, y, z, 0);
  }
  static void feed(int32_t x, int32_t y, int32_t z) { feedAccelerometerSample(x, y, z); }
};

// Readings are 0 while stopped, both before the start and after the stop. The report is turned in
// sign, converted and cut toward zero: 2.0 / 9.80665 is 0.2039 g, so Y becomes -203.
TEST_F(Accelerometer, StartGivesOneGDownwardUntilTheFirstReport) {
  start(kSubsystemAccelerometer);
  EXPECT_EQ(getAccelerometerProperty(0), 1);
  EXPECT_EQ(getAccelerometerZ(), 0);  // stopped
  ASSERT_EQ(startAccelerometer(), 0);
  EXPECT_EQ(getAccelerometerX(), 0);
  EXPECT_EQ(getAccelerometerY(), 0);
  EXPECT_EQ(getAccelerometerZ(), -1000);
  report(-1.0f, 2.0f, 9.80665f);
  EXPECT_EQ(getAccelerometerX(), 101);
  EXPECT_EQ(getAccelerometerY(), -203);
  EXPECT_EQ(getAccelerometerZ(), -1000);
  stopAccelerometer();
  EXPECT_EQ(getAccelerometerZ(), 0);
}

// The filter begins at the resting value: from -1000 halfway to -980 is -990.
TEST_F(Accelerometer, DampingFiftyMovesHalfWay) {
  set("AccelDampingFactor", "50");
  start(kSubsystemAccelerometer);
  ASSERT_EQ(startAccelerometer(), 0);
  feed(0, 0, -980);
  EXPECT_EQ(getAccelerometerZ(), -990);
}

// A setting, the sample fed under it, and the reading expected after that one sample.
struct SettingsCase {
  const char* key;
  const char* value;
  int32_t x, y, z;
  int32_t expectedX, expectedY, expectedZ;
};

TEST_F(Accelerometer, SettingsTurnScaleFlipAndClampTheDamping) {
  // A rotation of 1 maps (x, y) to (-y, x), 2 negates both, and -1 gives (y, -x); Z stays. Scaling
  // is in percent and cuts toward zero, so -999 at 50 gives -499, and 0 means unscaled. A damping
  // of -5 acts as none.
  const SettingsCase cases[] = {
      {"AccelRot", "1", 100, 200, -500, -200, 100, -500},
      {"AccelRot", "2", 100, 200, -500, -100, -200, -500},
      {"AccelRot", "-1", 100, 200, -500, 200, -100, -500},
      {"AccelScaleFactor", "50", 101, -201, -999, 50, -100, -499},
      {"AccelScaleFactor", "0", 101, -201, -999, 101, -201, -999},
      {"AccelFlipY", "1", 100, 200, -500, 100, -200, -500},
      {"AccelFlipZ", "1", 100, 200, -500, 100, 200, 500},
      {"AccelDampingFactor", "-5", 100, 200, -500, 100, 200, -500},
      // 150 is taken as 99: one percent of the way from (0, 0, -1000).
      {"AccelDampingFactor", "150", 100, 200, 0, 1, 2, -990},
  };
  // Each case starts the subsystem anew, so its damping begins from rest, and then sets its key
  // back to "0" to keep it out of the next case.
  for (const SettingsCase& c : cases) {
    set(c.key, c.value);
    start(kSubsystemAccelerometer);
    ASSERT_EQ(startAccelerometer(), 0);
    feed(c.x, c.y, c.z);
    EXPECT_EQ(getAccelerometerX(), c.expectedX) << c.key << "=" << c.value;
    EXPECT_EQ(getAccelerometerY(), c.expectedY) << c.key << "=" << c.value;
    EXPECT_EQ(getAccelerometerZ(), c.expectedZ) << c.key << "=" << c.value;
    terminateSubsystems(kSubsystemAccelerometer);
    set(c.key, "0");
  }
}

// One step from the setting and one from the display make two, so X and Y are both negated, as
// with AccelRot=2.
TEST_F(Accelerometer, TheDisplayRotationAddsToTheSetting) {
  set("AccelRot", "1");
  input_test::displayRotation = 1;
  start(kSubsystemAccelerometer);
  ASSERT_EQ(startAccelerometer(), 0);
  feed(100, 200, -500);
  EXPECT_EQ(getAccelerometerX(), -100);
  EXPECT_EQ(getAccelerometerY(), -200);
}

TEST_F(Accelerometer, WithoutAMotionRemoteItStaysOffAndStartRecordsError5) {
  // Makes the device lookup return -6. It is set before the platform restarts, so that the
  // subsystem start already meets it.
  setenv("KWTV_FORCE", "ZELB_MRCU_GetDeviceID=-6", 1);
  restartPlatform();
  start(kSubsystemAccelerometer);  // an optional subsystem: its failure is no start failure
  EXPECT_EQ(getAccelerometerProperty(0), 0);
  EXPECT_EQ(startAccelerometer(), 1);
  EXPECT_EQ(takeAccelerometerError(), 5);
  // Asking for property 3 fails with -1 and records error 1, so the 5 from the failed start is
  // taken first.
  EXPECT_EQ(getAccelerometerProperty(3), -1);
  EXPECT_EQ(takeAccelerometerError(), 1);
}

// The result is cut, not rounded: 0.5 / 9.80665 is 0.05099 g, which gives 50, and 9.81 gives -1000
// although it is slightly more than one g.
TEST_F(Accelerometer, ReadingsBecomeThousandthsOfGWithTheSignTurned) {
  EXPECT_EQ(accelerationFromReading(-9.80665f), 1000);
  EXPECT_EQ(accelerationFromReading(9.81f), -1000);
  EXPECT_EQ(accelerationFromReading(-0.5f), 50);
  EXPECT_EQ(accelerationFromReading(0.0f), 0);
}

}  // namespace
