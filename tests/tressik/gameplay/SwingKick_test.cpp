// A swing of the motion remote through the stand-in becomes a kick on the
// generated field: the stand-in's script delivers the orientation, the
// pointer's OK (button 272, the frame's key 65) and the sensor samples on
// its own thread, on its virtual clock; the test plays the frame and the
// game mode and computes the expected impulse from the swing's numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "FieldTestWorld.h"
#include "KickPositions.h"
#include "Platform.h"
#include "ResidentMemory.h"
#include "SwingGesture.h"
#include "SwingTestSupport.h"
#include "qv_Camera.h"
#include "zelb.h"

namespace {

using field_test::FieldWorld;
using field_test::InDataSet;

const char kTuning[] =
    "timing_range 0.1 0.5\ninclination_range 0.4 1.2\ngyro_min -900 -900 -900\ngyro_max 900 900 900\n"
    "gyro_scale 300 250 200\ncentral_impulse_accel_forward 0.5 0 2\ncentral_impulse_accel_up 0 1 0\n"
    "central_impulse_accel_side 3 0 0\ncentral_impulse_gyro_forward 1 0 0\ncentral_impulse_gyro_up 1 0 0\n"
    "central_impulse_gyro_side 0 0 1\ncentral_impulse_scale 500 450 1100\ncentral_impulse_abs_min 0 0 700\n"
    "central_impulse_max 1500 1300 3200\ncentral_impulse_min -1500 0 -3200\ntorque_impulse_scale 180\n";
const char kOtherTuning[] =
    "timing_range 0.1 0.5\ninclination_range 0.4 1.2\ngyro_min -900 -900 -900\ngyro_max 900 900 900\n"
    "gyro_scale 100 100 100\ncentral_impulse_scale 200 300 400\ntorque_impulse_scale 50\n";

// The field and the camera of kick position 1, loaded once.
struct Field {
  Field() {
    InDataSet inData;
    world.preload();
    world.bindLikeAMode();
    world.newBall(0.0f, -1100.0f, 10.0f);
    play = std::make_unique<FieldGameplay>(world.field->visual.get());
    play->reset();
    play->setKickPosition(1);
    const qv::MatrixBase* placed = play->camera->getWorldMatrix(nullptr);
    cameraWorld = glm::make_mat4(placed->elements());
    view = glm::inverse(cameraWorld);
  }
  FieldWorld world;
  std::unique_ptr<FieldGameplay> play;
  glm::mat4 cameraWorld{1.0f};
  glm::mat4 view{1.0f};
};

// The numbers of the script, as the stand-in reads them back.
struct Sample {
  glm::vec3 gyro;
  glm::vec3 accel;
};
float asRead(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", double(v));
  return std::strtof(text, nullptr);
}
std::vector<Sample> swingSamples() {
  std::vector<Sample> samples;
  for (int i = 0; i < 40; ++i) {
    const float f = float(i);
    samples.push_back(Sample{{asRead(250.0f + 9.5f * f), asRead(-40.0f + 3.25f * f), asRead(120.0f - 7.0f * f)},
                             {asRead(0.2f * std::sin(0.3f * f)), asRead(-9.81f + 0.04f * f), asRead(0.15f * f)}});
  }
  return samples;
}

// What the formulas give for the samples, in world axes.
struct Expected {
  glm::vec3 central;
  glm::vec3 torque;
};
Expected byHand(const std::vector<Sample>& samples, const GestureMapping& m, const glm::mat4& cameraWorld) {
  glm::vec3 gyroSum(0.0f), accelSum(0.0f);
  glm::vec3 low = samples.front().accel;
  for (const Sample& s : samples) {
    gyroSum += s.gyro;
    low = (1.0f - 0.8f) * s.accel + 0.8f * low;
    accelSum += s.accel - low;
  }
  const float n = float(samples.size());
  const glm::vec3 G = gyroSum / n;
  const glm::vec3 mean = accelSum / n;
  const glm::vec3 A(mean.x, mean.z, -mean.y);
  const float T = float(10 * (samples.size() - 1)) / 1000.0f;
  float r = (T - m.timing_range.x) / (m.timing_range.y - m.timing_range.x);
  r = std::min(std::max(r, 0.0f), 1.0f);
  const float k = m.inclination_range.x * (1.0f - r) + m.inclination_range.y * r;
  const glm::vec3 g = glm::min(glm::max(G, m.gyro_min), m.gyro_max) / m.gyro_scale;
  const float F = -glm::dot(g, m.central_impulse_gyro_forward) + glm::dot(A, m.central_impulse_accel_forward);
  const float U = glm::dot(g, m.central_impulse_gyro_up) + glm::dot(A, m.central_impulse_accel_up);
  const float S = -glm::dot(g, m.central_impulse_gyro_side) + glm::dot(A, m.central_impulse_accel_side);
  glm::vec3 v = glm::vec3(S, k * U, F) * m.central_impulse_scale;
  for (int i = 0; i < 3; ++i) {
    if (v[i] != 0.0f) v[i] = std::copysign(std::max(std::fabs(v[i]), m.central_impulse_abs_min[i]), v[i]);
    v[i] = std::min(std::max(v[i], m.central_impulse_min[i]), m.central_impulse_max[i]);
  }
  // A camera's rotation is orthonormal: camera axes to world axes is its
  // own placement's rotation.
  const glm::mat3 turn(cameraWorld);
  return Expected{turn * v, turn * glm::vec3(0.0f, -g.y * m.torque_impulse_scale, 0.0f)};
}

GestureMapping parse(const char* text) {
  std::istringstream stream(text);
  return loadMapping(stream);
}

// The frame's side: the stand-in's callbacks reach the mode, keys and
// updates under one lock, sensors without it.
class SwingKick : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { field = new Field(); }
  static void TearDownTestSuite() {
    delete field;
    field = nullptr;
  }

  void SetUp() override {
    setenv("KWTV_HEADLESS", "1", 1);
    for (const char* name : {"KWTV_JOURNAL", "KWTV_FORCE"}) unsetenv(name);
    zelb::platform().reloadHooks();
    current = this;
    gesture.setClock([this] { return nowMs.load(); });
    attr::connect<GestureMapping>(loader, gesture.mapping);
    loader.kickPosition = 1;
    mode.ball = field->world.ball->body();
    mode.view = field->view;
    field->world.ball->body()->setLinearVelocity(btVector3(0, 0, 0));
    field->world.ball->body()->setAngularVelocity(btVector3(0, 0, 0));
  }
  void TearDown() override {
    ZELB_MRCU_UnregisterSensorCallback();
    ZELB_SYSTEM_Finalize();
    zelb::platform().useVirtualScriptClock(false);
    current = nullptr;
  }

  static int onMouse(int x, int y, uint32_t button, ZELB_KEY_COND_T condition, const ZELB_ADDITIONAL_INPUT_INFO_T*) {
    const dk_KeyEvent event{1, button == 272 ? kSwingKey : 0, int(button), x, y};
    std::lock_guard<std::mutex> lock(current->frameMutex);
    if (condition == ZELB_KEY_COND_PRESSED) current->controller.onKeyDown(event);
    if (condition == ZELB_KEY_COND_RELEASED) current->controller.onKeyUp(event);
    return 1;
  }
  static void onSensor(ZELB_MRCU_SENSOR_DATA_T sample) {
    SwingGesture& g = current->gesture;
    const float* v = sample.values;
    if (sample.kind == ZELB_MRCU_SENSOR_ACCELEROMETER) g.onAccelerometer(dk_AccelerometerEvent{v[0], v[1], v[2]});
    if (sample.kind == ZELB_MRCU_SENSOR_GYROSCOPE) g.onSensorGyro(dk_SensorGyroEvent{v[0], v[1], v[2]});
    if (sample.kind == ZELB_MRCU_SENSOR_ORIENTATION)
      g.onSensorOrientation(dk_SensorOrientationEvent{v[0], v[1], v[2], v[3]});
  }

  // Starts the stand-in on the script, its clock standing still.
  void start(const std::string& script) {
    const std::string path = (scratch.path() / "swing.script").string();
    std::ofstream(path) << script;
    setenv("KWTV_SCRIPT", path.c_str(), 1);
    zelb::platform().useVirtualScriptClock(true);
    const ZELB_CALLBACKS_T callbacks{nullptr, nullptr, &SwingKick::onMouse, nullptr};
    ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
    ASSERT_EQ(ZELB_MRCU_RegisterSensorCallback(&SwingKick::onSensor, ZELB_MRCU_SENSOR_GYROSCOPE |
                                                                         ZELB_MRCU_SENSOR_ACCELEROMETER |
                                                                         ZELB_MRCU_SENSOR_ORIENTATION),
              0);
  }
  // Frames of `ms`: the clock moves, what fell due arrives, the mode updates.
  void frames(int n, int ms = 10) {
    for (int i = 0; i < n; ++i) {
      nowMs += uint64_t(ms);
      ASSERT_TRUE(zelb::platform().advanceScriptClock(std::chrono::milliseconds(ms)));
      std::lock_guard<std::mutex> lock(frameMutex);
      controller.update(float(ms) / 1000.0f);
    }
  }

  // Orientation, OK down at 100 ms, 0.4 s of samples from 110 ms, OK up.
  static std::string swingScript(bool orientationFirst, bool accelerometer, int releaseAt = 510) {
    std::ostringstream s;
    s << (orientationFirst ? "sensors+10" : "sensors+600") << " sensor 8 1 0 0 0\n";
    s << "sensors+100 mouse press 272 640 360\n";
    const std::vector<Sample> samples = swingSamples();
    for (size_t i = 0; i < samples.size(); ++i) {
      const Sample& x = samples[i];
      const int at = 110 + 10 * int(i);
      s << "sensors+" << at << " sensor 2 " << x.gyro.x << ' ' << x.gyro.y << ' ' << x.gyro.z << '\n';
      if (accelerometer)
        s << "sensors+" << at << " sensor 4 " << x.accel.x << ' ' << x.accel.y << ' ' << x.accel.z << '\n';
    }
    s << "sensors+" << releaseAt << " mouse release 272 640 360\n";
    return s.str();
  }

  // The impulses of the log line, if there is one.
  static bool logged(const std::string& out, glm::vec3& central, glm::vec3& torque) {
    const size_t at = out.find("[GAME] applyImpulsesAbsolute: ");
    if (at == std::string::npos) return false;
    return std::sscanf(out.c_str() + at, "[GAME] applyImpulsesAbsolute: fvec3(%f, %f, %f), fvec3(%f, %f, %f)",
                       &central.x, &central.y, &central.z, &torque.x, &torque.y, &torque.z) == 6;
  }

  static void expectNear(const glm::vec3& got, const glm::vec3& want) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4 * std::max(1.0f, std::fabs(want[i]))) << i;
  }

  static Field* field;
  static SwingKick* current;
  swing_test::GestureFolder folder;
  test_scratch::Folder scratch{"swingkick"};
  std::mutex frameMutex;
  std::atomic<uint64_t> nowMs{100000};
  GestureMappingLoaderAttr loader;
  SwingGesture gesture;
  swing_test::Mode mode;
  GameModeSwinger<swing_test::Mode> swinger{mode, field_test::kScale};
  SwingerInputController<swing_test::Mode> controller{swinger, gesture, mode};
};

Field* SwingKick::field = nullptr;
SwingKick* SwingKick::current = nullptr;

struct TuningCase {
  const char* name;
  bool ownFile;  // 02.txt beside default.txt
};
class Tunings : public SwingKick, public ::testing::WithParamInterface<TuningCase> {};

TEST_P(Tunings, TheReleasedSwingKicksWithTheImpulseOfTheFormulasInWorldAxes) {
  folder.write("default.txt", kTuning);
  if (GetParam().ownFile) folder.write("02.txt", kOtherTuning);
  start(swingScript(true, true));
  ::testing::internal::CaptureStdout();
  frames(60);
  const std::string out = ::testing::internal::GetCapturedStdout();
  glm::vec3 central, torque;
  ASSERT_TRUE(logged(out, central, torque)) << out;
  EXPECT_EQ(mode.kicks, 1);
  const Expected want = byHand(swingSamples(), parse(GetParam().ownFile ? kOtherTuning : kTuning), field->cameraWorld);
  expectNear(central, want.central);
  expectNear(torque, want.torque);
  // The camera is turned: world and camera axes differ.
  EXPECT_GT(
      glm::length(want.central -
                  byHand(swingSamples(), parse(GetParam().ownFile ? kOtherTuning : kTuning), glm::mat4(1.0f)).central),
      1.0f);
  // The ball got it: the central impulse in physics units over its mass.
  btRigidBody* ball = field->world.ball->body();
  const btVector3 v = ball->getLinearVelocity();
  const glm::vec3 speed = want.central * field_test::kScale * ball->getInvMass();
  expectNear(glm::vec3(v.x(), v.y(), v.z()), speed);
  // The game's ball never sleeps; a kick leaves it awake.
  EXPECT_TRUE(ball->isActive());
}
INSTANTIATE_TEST_SUITE_P(Files, Tunings,
                         ::testing::Values(TuningCase{"DefaultOnly", false}, TuningCase{"OwnFileOfPosition2", true}),
                         [](const ::testing::TestParamInfo<TuningCase>& info) { return std::string(info.param.name); });

TEST_F(SwingKick, OkBeforeAnyOrientationIsNoKick) {
  folder.write("default.txt", kTuning);
  start(swingScript(false, true));
  ::testing::internal::CaptureStdout();
  frames(80);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("applyImpulsesAbsolute"), std::string::npos) << out;
  EXPECT_EQ(mode.kicks, 0);
  EXPECT_TRUE(gesture.orientationSeen());
  EXPECT_EQ(field->world.ball->body()->getLinearVelocity(), btVector3(0, 0, 0));
}

TEST_F(SwingKick, NoAccelerometerSampleBetweenPressAndReleaseIsNoKick) {
  folder.write("default.txt", kTuning);
  start(swingScript(true, false));
  ::testing::internal::CaptureStdout();
  frames(60);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("applyImpulsesAbsolute"), std::string::npos) << out;
  EXPECT_EQ(mode.kicks, 0);
}

TEST_F(SwingKick, ATimedSwingIgnoresTheReleaseAndKicksAtTheFirstUpdateAfterHalfASecond) {
  folder.write("default.txt", kTuning);
  folder.write("main.txt", "gesture_fixed_time_interval 0.5\n");
  // Released at 300 ms: the swing goes on.
  start(swingScript(true, true, 300));
  // The press arrives in frame 10 (100 ms), whose update is the swing
  // clock's first step; the clock sums the frames' steps as floats.
  float clock = 0.0f;
  int expected = 9;
  do {
    ++expected;
    clock += 0.01f;
  } while (!(clock > 0.5f));
  ::testing::internal::CaptureStdout();
  int kickedIn = -1;
  for (int frame = 1; frame <= 100; ++frame) {
    frames(1);
    if (mode.kicks > 0 && kickedIn < 0) kickedIn = frame;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(kickedIn, expected) << out;
  EXPECT_EQ(mode.kicks, 1);
  glm::vec3 central, torque;
  EXPECT_TRUE(logged(out, central, torque));
}

TEST_F(SwingKick, TheTimingWordOnTheSecondLineLeavesTheSwingToTheRelease) {
  folder.write("default.txt", kTuning);
  folder.write("main.txt", "# swing timing\ngesture_fixed_time_interval 0.5\n");
  start(swingScript(true, true, 300));
  ::testing::internal::CaptureStdout();
  int kickedIn = -1;
  for (int frame = 1; frame <= 100; ++frame) {
    frames(1);
    if (mode.kicks > 0 && kickedIn < 0) kickedIn = frame;
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(kickedIn, 30);
}

using test_support::residentKiB;

// The sanitizers' allocators keep freed memory in quarantine and their
// own histories: resident memory says nothing there, and their runs are
// ten times slower, so they soak two minutes and check only what is kept.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSoakMinutes = 2;
constexpr bool kMeasureResident = false;
#else
constexpr int kSoakMinutes = 10;
constexpr bool kMeasureResident = true;
#endif

// Ten minutes of both sensors at 100 Hz through the stand-in, stepped on
// its virtual clock in one-second frames, with no swing: nothing is
// kept, and resident memory after the first minute grows by less than
// 512 KiB over the other nine.
TEST_F(SwingKick, TenMinutesOfSensorInputWithoutASwingKeepResidentMemoryFlat) {
  folder.write("default.txt", kTuning);
  std::ostringstream script;
  script << "sensors+5 sensor 8 0.9 0.1 0.2 0.3\n";
  const int samples = kSoakMinutes * 6000;
  for (int i = 1; i <= samples; ++i) {
    script << "sensors+" << 10 * i << " sensor 2 " << (i % 97) << " 1.5 -2\n";
    script << "sensors+" << 10 * i << " sensor 4 0.1 " << -9.8 + 0.001 * (i % 31) << " 0.3\n";
  }
  start(script.str());
  frames(60, 1000);
  const long afterAMinute = residentKiB();
  frames(60 * (kSoakMinutes - 1), 1000);
  const long atTheEnd = residentKiB();
  ASSERT_GT(afterAMinute, 0);
  if (kMeasureResident) {
    EXPECT_LT(atTheEnd - afterAMinute, 512) << afterAMinute << " KiB after a minute, " << atTheEnd << " KiB at the end";
  }
  EXPECT_EQ(gesture.accelBuffer.size(), 0u);
  EXPECT_EQ(gesture.gyroBuffer.size(), 0u);
  EXPECT_EQ(gesture.debugSeriesSize(), 0u);
  EXPECT_EQ(gesture.lastGyro(), glm::vec3(float(samples % 97), 1.5f, -2.0f));
  EXPECT_EQ(mode.kicks, 0);
  std::fprintf(stderr, "resident: %ld KiB after a minute, %ld KiB after %d\n", afterAMinute, atTheEnd, kSoakMinutes);
}

}  // namespace
