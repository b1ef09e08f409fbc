// The swing recogniser on its own: the reduction of samples, the mapping
// to impulses, the swing's start and end by key and by time, and the
// bounds that keep an idle game's memory flat. Time stamps come from a
// clock the test steps.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <glm/gtc/matrix_transform.hpp>

#include "SwingGesture.h"
#include "SwingTestSupport.h"

namespace {

using swing_test::GestureFolder;
using swing_test::Mode;

// One event serves for both press and release: the controller learns which it is from the method
// called.
const dk_KeyEvent kOkDown{1, kSwingKey, 272, 0, 0};

struct Ball {
  // The body takes the shape's address and an inertia worked out from the shape, so shape has to
  // be declared before body. The mass of 0.45 appears here and in inertia() and must be the same
  // in both.
  Ball() : shape(0.1f), body(0.45f, nullptr, &shape, inertia()) {}
  btVector3 inertia() {
    btVector3 i;
    shape.calculateLocalInertia(0.45f, i);
    return i;
  }
  btSphereShape shape;
  btRigidBody body;
};

// A gesture on a clock of the test's own, and the numbers it last gave.
struct Gesture {
  Gesture() {
    // The lambda holds this, so a Gesture must not be moved to another address. ms is atomic
    // because one test steps it on the sensor thread while the main thread reads the clock.
    gesture.setClock([this] { return ms.load(); });
  }
  void accel(float x, float y, float z) { gesture.onAccelerometer(dk_AccelerometerEvent{x, y, z}); }
  void gyro(float x, float y, float z) { gesture.onSensorGyro(dk_SensorGyroEvent{x, y, z}); }
  void orientation() { gesture.onSensorOrientation(dk_SensorOrientationEvent{1, 0, 0, 0}); }
  // The impulses of a mapping for given results.
  void mapWith(const GestureMapping& m, glm::vec3 gyroMean, glm::vec3 accel, float seconds) {
    // Writes the reduced results straight into the gesture and runs only the last stage, so the
    // mapping tests need no samples, buffers or clock.
    gesture.mapping.value = m;
    gesture.gyroMean = gyroMean;
    gesture.accelVector = accel;
    gesture.gestureTime = seconds;
    btVector3 c, t;
    gesture.getImpulserForGestureResults(c, t);
    central = glm::vec3(c.x(), c.y(), c.z());
    torque = glm::vec3(t.x(), t.y(), t.z());
  }

  std::atomic<uint64_t> ms{5000};
  SwingGesture gesture;
  glm::vec3 central{0.0f};
  glm::vec3 torque{0.0f};
};

// A mapping that lets a rate through unchanged: limits wide enough not to bite, scales of 1, and
// an inclination of 1 at both ends so that the gesture time has no effect. Tests then change just
// the fields they are about.
GestureMapping unitMapping() {
  GestureMapping m;
  m.gyro_min = glm::vec3(-100);
  m.gyro_max = glm::vec3(100);
  m.gyro_scale = glm::vec3(1);
  m.central_impulse_scale = glm::vec3(1);
  m.inclination_range = glm::vec2(1, 1);
  m.timing_range = glm::vec2(0, 1);
  return m;
}

struct TimingCase {
  const char* name;
  float seconds;
  float up;
};
class Timing : public ::testing::TestWithParam<TimingCase> {};

// Up = inclination × normalised x rate with gyro_up (1, 0, 0).
TEST_P(Timing, WeighsTheInclinationRangeByTheGestureTime) {
  Gesture g;
  GestureMapping m = unitMapping();
  m.timing_range = glm::vec2(0.2f, 0.6f);
  m.inclination_range = glm::vec2(0.5f, 1.5f);
  // The x rate is 2, so up is twice the inclination. At 0.4 s the time is halfway from 0.2 to 0.6
  // and the inclination halfway from 0.5 to 1.5, giving 1.0 and up 2. Times outside the range are
  // held at its ends: 0.1 s gives 1 and 0.9 s gives 3.
  g.mapWith(m, glm::vec3(2, 0, 0), glm::vec3(0), GetParam().seconds);
  EXPECT_FLOAT_EQ(g.central.y, GetParam().up);
}
INSTANTIATE_TEST_SUITE_P(Cases, Timing,
                         ::testing::Values(TimingCase{"Below", 0.1f, 1.0f}, TimingCase{"Above", 0.9f, 3.0f},
                                           TimingCase{"Halfway", 0.4f, 2.0f}, TimingCase{"AtTheStart", 0.2f, 1.0f},
                                           TimingCase{"AtTheEnd", 0.6f, 3.0f}),
                         [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(Mapping, AnEmptyTimingRangeTakesTheShortSwingsInclination) {
  Gesture g;
  GestureMapping m = unitMapping();
  m.timing_range = glm::vec2(0.3f, 0.3f);
  m.inclination_range = glm::vec2(0.5f, 1.5f);
  // 0/0: not a number, so the first end.
  g.mapWith(m, glm::vec3(2, 0, 0), glm::vec3(0), 0.3f);
  // The short end's inclination of 0.5 times the rate of 2.
  EXPECT_FLOAT_EQ(g.central.y, 1.0f);
}

struct MinimumCase {
  const char* name;
  float raw;
  float out;
};
class Minimum : public ::testing::TestWithParam<MinimumCase> {};

TEST_P(Minimum, RaisesNonZeroMagnitudesAndKeepsZero) {
  Gesture g;
  GestureMapping m = unitMapping();
  // The minimum applies to the size and keeps the sign: 0.2 becomes 1 and -0.2 becomes -1, while
  // 2.5 is already large enough. Zero stays zero, so an axis without motion gets no push of its
  // own.
  m.central_impulse_abs_min = glm::vec3(1);
  // Side = −(z rate): the raw side component is −raw.
  g.mapWith(m, glm::vec3(0, 0, -GetParam().raw), glm::vec3(0), 0.5f);
  EXPECT_FLOAT_EQ(g.central.x, GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(Cases, Minimum,
                         ::testing::Values(MinimumCase{"Positive", 0.2f, 1.0f}, MinimumCase{"Negative", -0.2f, -1.0f},
                                           MinimumCase{"Zero", 0.0f, 0.0f}, MinimumCase{"Larger", 2.5f, 2.5f}),
                         [](const ::testing::TestParamInfo<MinimumCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Mapping, ClampsToTheMinimumThenTheMaximum) {
  Gesture g;
  GestureMapping m = unitMapping();
  // The x limits are crossed on purpose, 5 above 3, to show which is applied last. The z limits
  // are in order: nothing pushes forward, so 0 is raised to the minimum of 2 and stays below 4.
  m.central_impulse_min = glm::vec3(5, -1, 2);
  m.central_impulse_max = glm::vec3(3, 1, 4);
  g.mapWith(m, glm::vec3(0, 0, -10), glm::vec3(0), 0.5f);
  // Side 10: raised to nothing, lowered to the maximum even below the minimum.
  EXPECT_FLOAT_EQ(g.central.x, 3.0f);
  EXPECT_FLOAT_EQ(g.central.z, 2.0f);
}

TEST(Mapping, TheRateAxesGiveForwardUpSideAndSpin) {
  Gesture g;
  GestureMapping m = unitMapping();
  m.torque_impulse_scale = 2.0f;
  // A turn about x drives two axes at once, forward along -z and up along +y. A turn about z gives
  // only the side, with its sign reversed, and a turn about y gives only spin: 3 times the torque
  // scale of 2, reversed, is -6.
  g.mapWith(m, glm::vec3(3, 0, 0), glm::vec3(0), 0.5f);
  EXPECT_LT(g.central.z, 0.0f);
  EXPECT_GT(g.central.y, 0.0f);
  EXPECT_EQ(g.central.x, 0.0f);
  g.mapWith(m, glm::vec3(0, 0, 3), glm::vec3(0), 0.5f);
  EXPECT_LT(g.central.x, 0.0f);
  EXPECT_EQ(g.central.y, 0.0f);
  EXPECT_EQ(g.central.z, 0.0f);
  g.mapWith(m, glm::vec3(0, 3, 0), glm::vec3(0), 0.5f);
  EXPECT_EQ(g.central, glm::vec3(0));
  EXPECT_EQ(g.torque, glm::vec3(0, -6, 0));
}

TEST(Mapping, TheRateIsClampedThenScaledPerAxisAndAZeroScaleGivesNothing) {
  Gesture g;
  GestureMapping m = unitMapping();
  m.gyro_min = glm::vec3(-10, -10, -10);
  m.gyro_max = glm::vec3(10, 10, 10);
  m.gyro_scale = glm::vec3(4, 0, 2);
  m.torque_impulse_scale = 1.0f;
  // The order shows in the numbers: 100 is first held to 10 and then divided by 4, giving 2.5.
  // Dividing first would give 25, held to 10.
  g.mapWith(m, glm::vec3(100, 100, -3), glm::vec3(0), 0.5f);
  EXPECT_FLOAT_EQ(g.central.z, -2.5f);  // forward: −(10 / 4)
  EXPECT_FLOAT_EQ(g.central.y, 2.5f);   // up
  EXPECT_FLOAT_EQ(g.central.x, 1.5f);   // side: −(−3 / 2)
  EXPECT_EQ(g.torque, glm::vec3(0));    // y over a zero scale: 0, not a NaN
}

TEST(Mapping, TheAccelerometerVectorWeighsIn) {
  Gesture g;
  GestureMapping m = unitMapping();
  m.central_impulse_accel_forward = glm::vec3(0, 0, 2);
  m.central_impulse_accel_up = glm::vec3(0, 1, 0);
  m.central_impulse_accel_side = glm::vec3(1, 0, 0);
  // Each weight vector is multiplied with the accelerometer vector and summed: side 1 × 1 = 1 goes
  // to x, up 1 × 2 = 2 to y, and forward 2 × 3 = 6 to z. Unlike the rate's forward part, this one
  // is not negated.
  g.mapWith(m, glm::vec3(0), glm::vec3(1, 2, 3), 0.5f);
  EXPECT_EQ(g.central, glm::vec3(1, 2, 6));
}

TEST(Reduction, AConstantAccelerationIsAllGravity) {
  Gesture g;
  g.gesture.mapping.value = unitMapping();
  g.gesture.startCollecting();
  // The low-pass starts at the first sample, so with a constant input it equals each sample and
  // nothing is left after subtracting it. Forty samples 10 ms apart have 39 gaps between them,
  // hence 0.39 s.
  for (int i = 0; i < 40; ++i, g.ms += 10) {
    g.accel(0.3f, -9.8f, 1.2f);
    g.gyro(1, 2, 3);
  }
  btVector3 c, t;
  ASSERT_TRUE(g.gesture.getImpulse(c, t));
  EXPECT_NEAR(g.gesture.accelVector.x, 0.0f, 1e-5f);
  EXPECT_NEAR(g.gesture.accelVector.y, 0.0f, 1e-5f);
  EXPECT_NEAR(g.gesture.accelVector.z, 0.0f, 1e-5f);
  EXPECT_EQ(g.gesture.gyroMean, glm::vec3(1, 2, 3));
  EXPECT_FLOAT_EQ(g.gesture.gestureTime, 0.39f);
}

TEST(Reduction, TheLowPassSeedsOnTheFirstSampleAndTheVectorSwapsAxes) {
  Gesture g;
  g.gesture.mapping.value = unitMapping();
  g.gesture.startCollecting();
  g.accel(0, 0, 0);
  g.ms += 10;
  // The first sample is zero and adds nothing, so the mean is half of (8, 16, 24), that is (4, 8,
  // 12). Swapping the axes makes it (4, 12, -8). The duration stays 0 although the two
  // accelerometer samples are 10 ms apart, as it comes from the gyro samples.
  g.accel(10, 20, 30);
  g.gyro(0, 0, 0);
  btVector3 c, t;
  ASSERT_TRUE(g.gesture.getImpulse(c, t));
  // Second sample: L = 0.2·s, so s − L = 0.8·s; mean over two samples.
  const glm::vec3 second = glm::vec3(10, 20, 30) - (1.0f - 0.8f) * glm::vec3(10, 20, 30);
  const glm::vec3 mean = second / 2.0f;
  EXPECT_FLOAT_EQ(g.gesture.accelVector.x, mean.x);
  EXPECT_FLOAT_EQ(g.gesture.accelVector.y, mean.z);
  EXPECT_FLOAT_EQ(g.gesture.accelVector.z, -mean.y);
  // One gyro sample: no duration.
  EXPECT_EQ(g.gesture.gestureTime, 0.0f);
}

TEST(Reduction, NoAccelerometerSampleGivesNoImpulse) {
  Gesture g;
  g.gesture.startCollecting();
  g.gyro(1, 1, 1);
  // The outputs start with marked values, so the checks show that a refused swing leaves the
  // caller's vectors untouched.
  btVector3 c(7, 7, 7), t(8, 8, 8);
  EXPECT_FALSE(g.gesture.getImpulse(c, t));
  EXPECT_EQ(c, btVector3(7, 7, 7));
  EXPECT_EQ(t, btVector3(8, 8, 8));
}

TEST(Reduction, NoGyroSampleGivesNoImpulseAndSaysWhy) {
  Gesture g;
  g.gesture.mapping.value = unitMapping();
  g.gesture.startCollecting();
  // There is acceleration but no rate to average, so the result is not finite. The count in the
  // message tells this case from a bad sensor value.
  g.accel(1, 1, 1);
  btVector3 c(7, 7, 7), t(8, 8, 8);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(g.gesture.getImpulse(c, t));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not finite (0 gyro samples): no kick"), std::string::npos) << err;
  EXPECT_EQ(c, btVector3(7, 7, 7));
}

// A sensor glitch of endless values: the low-pass leaves inf − inf.
TEST(Reduction, ANonFiniteImpulseIsNoKick) {
  Gesture g;
  GestureMapping m = unitMapping();
  m.central_impulse_accel_forward = glm::vec3(1, 0, 0);
  g.gesture.mapping.value = m;
  g.gesture.startCollecting();
  const float inf = std::numeric_limits<float>::infinity();
  g.accel(inf, 1, 1);
  // A finite gyro sample is present, so the refusal here comes from the accelerometer value and
  // not from an empty gyro buffer.
  g.gyro(50, 0, 0);
  btVector3 c(7, 7, 7), t;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(g.gesture.getImpulse(c, t));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(c, btVector3(7, 7, 7));
}

TEST(Buffers, SamplesAreKeptOnlyWhileASwingCollects) {
  Gesture g;
  g.accel(1, 1, 1);
  g.gyro(1, 1, 1);
  EXPECT_EQ(g.gesture.accelBuffer.size(), 0u);
  EXPECT_EQ(g.gesture.gyroBuffer.size(), 0u);
  // The readings still count as seen and last.
  EXPECT_TRUE(g.gesture.accelSeen());
  EXPECT_EQ(g.gesture.lastGyro(), glm::vec3(1));
  g.gesture.startCollecting();
  // Only this reading falls between start and stop, so it alone is kept, while the last reading
  // moves on to 3 after the stop.
  g.accel(2, 2, 2);
  g.gesture.stopCollecting();
  g.accel(3, 3, 3);
  ASSERT_EQ(g.gesture.accelBuffer.size(), 1u);
  EXPECT_EQ(g.gesture.accelBuffer.copy()[0].value, glm::vec3(2));
  EXPECT_EQ(g.gesture.lastAccel(), glm::vec3(3));
}

TEST(Buffers, ASwingHeldLongerThanTenSecondsKeepsItsLastTenSeconds) {
  Gesture g;
  g.gesture.startCollecting();
  const uint64_t start = g.ms;
  // 1501 samples, stamped 0 to 15000 ms after the start. The window includes both ends, so 5000 to
  // 15000 remain: 1001 samples, not 1000.
  for (int i = 0; i <= 1500; ++i, g.ms += 10) g.accel(float(i), 0, 0);
  const auto samples = g.gesture.accelBuffer.copy();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.back().time, start + 15000);
  EXPECT_EQ(samples.front().time, start + 5000);
  EXPECT_EQ(samples.size(), 1001u);
}

TEST(Buffers, NeverMoreThanTheirCountEvenWithinTheWindow) {
  Gesture g;
  g.gesture.startCollecting();
  // All in one millisecond: a sensor gone wild.
  for (size_t i = 0; i < SwingGesture::ConcurrentContainerXXX::kMaxSamples + 500; ++i) g.gyro(float(i), 0, 0);
  const auto samples = g.gesture.gyroBuffer.copy();
  EXPECT_EQ(samples.size(), SwingGesture::ConcurrentContainerXXX::kMaxSamples);
  EXPECT_EQ(samples.back().value.x, float(SwingGesture::ConcurrentContainerXXX::kMaxSamples + 499));
}

TEST(DebugSeries, FillOnlyWhileTheOverlayIsOnAndKeepTenSeconds) {
  Gesture g;
  for (int i = 0; i < 100; ++i, g.ms += 10) g.accel(1, 2, 3);
  EXPECT_EQ(g.gesture.debugSeriesSize(), 0u);
  g.gesture.setDebugSeries(true);
  // Twenty seconds of readings, of which the last ten are kept: 1001 in each of the six series,
  // both ends included. The earlier hundred readings came with the overlay off and left nothing
  // behind.
  for (int i = 0; i < 2000; ++i, g.ms += 10) {
    g.accel(10, 20, 30);
    g.gyro(1, 2, 3);
  }
  const debug_draw::Meterings y = g.gesture.debugSeries(1);
  ASSERT_FALSE(y.meterings.empty());
  EXPECT_EQ(y.meterings.back().value, 2.0f);
  EXPECT_LE(y.meterings.back().time - y.meterings.front().time, 10000u);
  EXPECT_EQ(g.gesture.debugSeriesSize(), 6u * 1001u);
  // Index 4 is the y rate, and the series hold a tenth of each reading: 2 becomes 0.2 here, as 20
  // became 2 for the y acceleration at index 1.
  EXPECT_EQ(g.gesture.debugSeries(4).meterings.back().value, 0.2f);
  g.gesture.setDebugSeries(false);
  EXPECT_EQ(g.gesture.debugSeriesSize(), 0u);
}

// A 10-minute soak at 100 Hz on the stepped clock, nothing swung: the
// buffers and series stay empty, so resident memory cannot grow with them.
TEST(Soak, TenMinutesOfSensorInputWithoutASwingKeepNothing) {
  Gesture g;
  g.orientation();
  // 60000 steps of 10 ms make the ten minutes without any real waiting.
  for (int i = 0; i < 60000; ++i, g.ms += 10) {
    g.accel(0.1f * float(i % 7), -9.8f, 0.2f);
    g.gyro(float(i % 13), 1, -1);
  }
  EXPECT_EQ(g.gesture.accelBuffer.size(), 0u);
  EXPECT_EQ(g.gesture.gyroBuffer.size(), 0u);
  // Size 0 alone could mean that samples were stored and dropped later. Capacity 0 shows that the
  // buffers hold no storage at all.
  EXPECT_EQ(g.gesture.accelBuffer.capacity(), 0u);
  EXPECT_EQ(g.gesture.gyroBuffer.capacity(), 0u);
  EXPECT_EQ(g.gesture.debugSeriesSize(), 0u);
}

// The controller, with the remote's OK and a mode of the test's own.
struct Swing : ::testing::Test {
  // The swinger and the controller are built on the mode and the gesture, so they are declared
  // after them and are destroyed first. The ball is hooked into the mode only in the body, once
  // all members exist.
  Swing() : swinger(mode, 0.01f), controller(swinger, g.gesture, mode) {
    mode.ball = &ball.body;
    attr::connect<GestureMapping>(loader, g.gesture.mapping);
    // Here the mapping comes from a file by way of the connected loader, where the tests above set
    // mapping.value directly. The numbers match unitMapping(), with a torque scale of 1 added and
    // the timing range left out.
    folder.write("default.txt",
                 "gyro_min -100 -100 -100\ngyro_max 100 100 100\ngyro_scale 1 1 1\n"
                 "central_impulse_scale 1 1 1\ninclination_range 1 1\ntorque_impulse_scale 1\n");
  }
  void swingSamples(int n) {
    // The x acceleration rises with each sample, so the low-pass cannot take all of it as gravity.
    // The clock ends n × 10 ms later.
    for (int i = 0; i < n; ++i, g.ms += 10) {
      g.accel(float(i), 0, 0);
      g.gyro(2, 1, 0);
    }
  }

  GestureFolder folder;
  GestureMappingLoaderAttr loader;
  Gesture g;
  Mode mode;
  Ball ball;
  GameModeSwinger<Mode> swinger;
  SwingerInputController<Mode> controller;
};

TEST_F(Swing, OkBeforeAnyOrientationStartsNothing) {
  // The swing waits until the sensor has given an orientation. A press before that neither marks
  // the swing active nor starts collecting, so the samples that follow are not kept.
  controller.onKeyDown(kOkDown);
  swingSamples(10);
  controller.onKeyUp(kOkDown);
  EXPECT_FALSE(controller.swingActive.load());
  EXPECT_EQ(mode.kicks, 0);
  EXPECT_EQ(g.gesture.accelBuffer.size(), 0u);
}

TEST_F(Swing, AReleaseWithoutAccelerometerSamplesKicksNothing) {
  g.orientation();
  controller.onKeyDown(kOkDown);
  // The swing does start here, but with a gyro sample only. The reduction then gives no impulse,
  // and the release must end without touching the ball.
  g.gyro(1, 1, 1);
  controller.onKeyUp(kOkDown);
  EXPECT_EQ(mode.kicks, 0);
  EXPECT_EQ(ball.body.getLinearVelocity(), btVector3(0, 0, 0));
}

TEST_F(Swing, AReleaseKicksTheBallAndOtherKeysDoNothing) {
  g.orientation();
  controller.onKeyDown(dk_KeyEvent{0, '>', 28, 0, 0});
  EXPECT_FALSE(controller.swingActive.load());
  controller.onKeyDown(kOkDown);
  EXPECT_TRUE(controller.swingActive.load());
  swingSamples(20);
  ::testing::internal::CaptureStdout();
  controller.onKeyUp(kOkDown);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[GAME] applyImpulsesAbsolute: fvec3("), std::string::npos) << out;
  EXPECT_EQ(mode.kicks, 1);
  EXPECT_NE(ball.body.getLinearVelocity(), btVector3(0, 0, 0));
  // Bullet does not move a sleeping body, so a kick has to leave the ball active for its new
  // velocity to count.
  EXPECT_EQ(ball.body.getActivationState(), ACTIVE_TAG);
  // A release while idle does nothing.
  controller.onKeyUp(kOkDown);
  EXPECT_EQ(mode.kicks, 1);
}

TEST_F(Swing, ASwingThatEndsWhileTheCameraMovesIsDroppedAndTheNextStartsAfresh) {
  g.orientation();
  mode.ready = false;
  controller.onKeyDown(kOkDown);
  swingSamples(20);
  controller.onKeyUp(kOkDown);
  EXPECT_EQ(mode.kicks, 0);
  // The dropped swing leaves its 20 samples in the buffer. They are cleared by the next press, not
  // by the release, so without that clearing they would mix into the following swing.
  EXPECT_EQ(g.gesture.accelBuffer.size(), 20u);
  mode.ready = true;
  controller.onKeyDown(kOkDown);
  EXPECT_EQ(g.gesture.accelBuffer.size(), 0u);
  swingSamples(5);
  ::testing::internal::CaptureStdout();
  controller.onKeyUp(kOkDown);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(mode.kicks, 1);
  // The copy that the reduction worked on holds just the five samples of the second swing.
  EXPECT_EQ(g.gesture.accelCopy.size(), 5u);
}

TEST_F(Swing, WithoutABallThereIsNoKick) {
  g.orientation();
  mode.ball = nullptr;
  controller.onKeyDown(kOkDown);
  swingSamples(5);
  controller.onKeyUp(kOkDown);
  EXPECT_EQ(mode.kicks, 0);
}

TEST_F(Swing, ATimedSwingIgnoresTheReleaseAndEndsAtTheFirstUpdatePastItsTime) {
  // Written before the press, because the press is what settles whether this swing is timed and
  // for how long.
  folder.write("main.txt", "gesture_fixed_time_interval 0.5\n");
  g.orientation();
  controller.onKeyDown(kOkDown);
  EXPECT_TRUE(controller.timed);
  EXPECT_FLOAT_EQ(controller.swingDuration, 0.5f);
  swingSamples(3);
  controller.onKeyUp(kOkDown);
  EXPECT_TRUE(controller.swingActive.load());
  float sum = 0.0f;
  int expected = -1;
  // Adding 0.01f again and again need not land exactly on 0.5, so the expected frame is found with
  // the same float sum and the same strict comparison instead of being written as a number.
  for (int frame = 0; frame < 100 && expected < 0; ++frame) {
    sum += 0.01f;
    if (sum > 0.5f) expected = frame;
  }
  ::testing::internal::CaptureStdout();
  int kickedAt = -1;
  // Runs on past the expected frame, so that a second kick from a swing that had already ended
  // would show in the count.
  for (int frame = 0; frame < 100; ++frame) {
    swingSamples(1);
    controller.update(0.01f);
    if (mode.kicks == 1 && kickedAt < 0) kickedAt = frame;
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(kickedAt, expected);
  EXPECT_EQ(mode.kicks, 1);
}

struct TimingFileCase {
  const char* name;
  const char* text;
  bool timed;
};
class TimingFile : public Swing, public ::testing::WithParamInterface<TimingFileCase> {};

TEST_P(TimingFile, OnlyTheWordOnTheFirstLineWithANumberTimesTheSwing) {
  folder.write("main.txt", GetParam().text);
  g.orientation();
  ::testing::internal::CaptureStderr();
  controller.onKeyDown(kOkDown);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(controller.timed, GetParam().timed);
}
// The word must open the first line, so a comment line above it leaves the swing untimed. "nan"
// has to be refused even where a parser would accept it: a sum compared with it is never greater,
// and such a swing would not end. The last case shows that an exponent and a missing line feed are
// both fine.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimingFile,
    ::testing::Values(TimingFileCase{"FirstLine", "gesture_fixed_time_interval 0.5\n", true},
                      TimingFileCase{"SecondLine", "# timing\ngesture_fixed_time_interval 0.5\n", false},
                      TimingFileCase{"NoNumber", "gesture_fixed_time_interval\n", false},
                      TimingFileCase{"NotANumber", "gesture_fixed_time_interval nan\n", false},
                      TimingFileCase{"Empty", "", false},
                      TimingFileCase{"WithoutLineFeed", "gesture_fixed_time_interval 1e-1", true}),
    [](const ::testing::TestParamInfo<TimingFileCase>& info) { return std::string(info.param.name); });

TEST_F(Swing, AMissingTimingFileLeavesTheSwingUntimed) {
  g.orientation();
  controller.onKeyDown(kOkDown);
  EXPECT_FALSE(controller.timed);
}

TEST_F(Swing, ImpulsesTurnFromCameraIntoWorldAxes) {
  // A camera turned a quarter about z: its x axis is the world's y.
  mode.view = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 0, 1));
  // The view turns world into camera axes, so the way back is its inverse, a turn of -90 degrees,
  // which takes (1, 0, 0) to (0, -1, 0). Applying the view itself would give +1 for y.
  const glm::vec3 world = cameraToWorld(mode.view, glm::vec3(1, 0, 0));
  EXPECT_NEAR(world.x, 0.0f, 1e-6f);
  EXPECT_NEAR(world.y, -1.0f, 1e-6f);
  // A translated view turns nothing.
  const glm::vec3 moved = cameraToWorld(glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7)), glm::vec3(1, 2, 3));
  // An impulse is a direction, so the camera's position must not be added to it; only the turning
  // part of the view counts.
  EXPECT_EQ(moved, glm::vec3(1, 2, 3));
}

// The sensor thread writes while the main thread swings and reads: the
// thread sanitizer's run of this test is the check.
TEST_F(Swing, TheSensorThreadAndTheMainThreadShareTheGestureSafely) {
  // With the overlay on, the series are written by the sensor thread and read by the main thread
  // as well, which puts them under the same check as the buffers.
  g.gesture.setDebugSeries(true);
  std::atomic<bool> stop{false};
  std::thread sensors([&] {
    for (int i = 0; !stop.load(); ++i) {
      g.accel(float(i % 5), 1, 2);
      g.gyro(1, float(i % 3), 0);
      g.gesture.onSensorOrientation(dk_SensorOrientationEvent{1, 0, 0, 0});
      // This thread steps the clock while the main thread may be reading it.
      g.ms += 1;
    }
  });
  while (!g.gesture.orientationSeen()) std::this_thread::yield();
  ::testing::internal::CaptureStdout();
  // The wait above for an orientation is needed because a press does nothing until one has been
  // seen. Each round then presses, reads the shared state and releases while samples keep
  // arriving.
  for (int swing = 0; swing < 200; ++swing) {
    controller.onKeyDown(kOkDown);
    (void)g.gesture.lastAccel();
    (void)g.gesture.lastOrientation();
    (void)g.gesture.debugSeries(swing % 7);
    // Gives the sensor thread a chance to add samples between press and release. It is no
    // guarantee, so some swings may end without a kick, and the test asks only for more than zero.
    std::this_thread::yield();
    controller.onKeyUp(kOkDown);
  }
  ::testing::internal::GetCapturedStdout();
  stop.store(true);
  // The thread uses the fixture and the local flag by reference, so it has to be finished before
  // either goes away.
  sensors.join();
  EXPECT_GT(mode.kicks, 0);
}

}  // namespace
