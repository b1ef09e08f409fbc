/*
 * Flies arrows step by step and checks their position, heading and speed, then the aiming, saving
 * and loading around a flight. ap_GameArrowPhysics takes an ap_ArrowShot in start and advances it
 * in update; aimAt works the other way, using the flight so far to correct the shot so that a
 * second flight meets the chosen aim. Targets are live objects, which a test can move or destroy
 * in mid-flight. The random generator has a fixed seed so that a twin can show how many numbers
 * aimAt draws.
 */
#include <cmath>

#include "ArrowTarget.h"
#include "ap_ArrowShot.h"
#include "ap_GameArrowPhysics.h"
#include "midp/mid_Random.h"

// Flights against a live object of a generated level.
class FlightTest : public ArrowTargetTest {
 protected:
  com_Ref<mid_Random> random{new mid_Random(12345)};

  static float angleBetween(const float a[4], const float b[4]) {
    const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    const float c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
    // Rounding can lift the cosine of two equal directions just above 1, where acos gives NaN; the
    // clamp turns that into an angle of 0. Neither vector may have zero length.
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c)));
  }
  // A shot from `start` along its +Y at `launch` units/s.
  static ap_ArrowShot shotFrom(const m3g_Transform& start, float launch) {
    ap_ArrowShot shot;
    shot.startTransform = start;
    shot.speed = launch / ap_ArrowShot::LaunchFactor;
    shot.launchSpeed = launch;
    return shot;
  }
  // Local +Y exactly along world +Z (a rotation's cosine of 90 degrees is
  // not exactly 0 in floats).
  static m3g_Transform upwards(float x, float y, float z) {
    // Rows come first: the second column (0, 0, 1) is where local Y points, and the fourth column
    // holds the position.
    const float m[16] = {1, 0, 0, x, 0, 0, -1, y, 0, 1, 0, z, 0, 0, 0, 1};
    m3g_Transform t;
    t.set(m);
    return t;
  }
};

class StraightUpTest : public FlightTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(StraightUpTest, LosesGravityTimesTheStepOfVerticalSpeedAndUsesTheVerticalAxes) {
  const int32_t step = GetParam();
  com_Ref<ap_GameArrowPhysics> physics(new ap_GameArrowPhysics());
  physics->start(shotFrom(upwards(1, 2, 3), 10.0f));
  EXPECT_NEAR(physics->getVelocity()[2], 10.0f, 1e-5f);
  float z = 3.0f;
  // Some 4 s of flight cover both directions: 10 units/s, lost at 4.9 a second, are gone after
  // about 2.04 s, and the arrow falls from then on.
  for (int32_t i = 0; i < 4000 / step; ++i) {
    const float before = physics->getVelocity()[2];
    physics->update(step);
    const float dt = static_cast<float>(step) * 0.001f;
    EXPECT_FLOAT_EQ(physics->getVelocity()[2], before + -4.9f * dt) << "step " << i;
    EXPECT_EQ(physics->getVelocity()[0], 0.0f);
    EXPECT_EQ(physics->getVelocity()[1], 0.0f);
    // The position moves with the speed already reduced. With a 100 ms step the speed drops from
    // 10 to 9.51 first, so z goes from 3 to 3.951 and not to 4.
    z += dt * physics->getVelocity()[2];
    const m3g_Transform& t = physics->getTransform();
    EXPECT_NEAR(*t.get(11), z, 1e-3f);
    EXPECT_FLOAT_EQ(*t.get(3), 1.0f);
    EXPECT_FLOAT_EQ(*t.get(7), 2.0f);
    // Y along the flight, Z' = (1, 0, 0) x Y, X = Y x Z': X stays world X.
    const float sign = physics->getVelocity()[2] > 0 ? 1.0f : -1.0f;
    EXPECT_FLOAT_EQ(*t.get(0), 1.0f);
    EXPECT_FLOAT_EQ(*t.get(9), sign);
    EXPECT_FLOAT_EQ(*t.get(6), -sign);
  }
  // Integer division drops the remainder: steps of 33 ms run 121 times and end at 3993 ms, not
  // 4000.
  EXPECT_EQ(physics->getFlightTime(), 4000 / step * step);
}

INSTANTIATE_TEST_SUITE_P(Steps, StraightUpTest, ::testing::Values(16, 33, 100));

TEST_F(FlightTest, AHomingArrowWaitsTwoHundredMillisecondsThenTurnsNoFasterThanItsRate) {
  ap_GameObject* object = placed(10, 0, 0);
  ASSERT_NE(object, nullptr);
  ASSERT_TRUE(object->isAimable());
  ap_ArrowShot shot = shotFrom(m3g_Transform(), 0.5f);
  shot.homingTarget.set(object, aimOf(object, 0));
  com_Ref<ap_GameArrowPhysics> physics(new ap_GameArrowPhysics());
  physics->start(shot);
  const int32_t step = 50;
  const float dt = 0.05f;
  int32_t turnsAtFullRate = 0;
  for (int32_t t = step; t <= 5000; t += step) {
    if (t == 3000) object->setTransform(translation(-10, -20, 0));  // far behind: a long turn at the full rate
    float before[4];
    // getVelocity returns a pointer, so the values are copied before update can change them.
    for (int32_t c = 0; c < 4; ++c) before[c] = physics->getVelocity()[c];
    physics->update(step);
    const float* after = physics->getVelocity();
    const float turned = angleBetween(before, after);
    EXPECT_NEAR(std::sqrt(after[0] * after[0] + after[1] * after[1] + after[2] * after[2]), 0.5f, 1e-4f)
        << "the speed stays at " << t;
    // The allowed rate climbs from 0 at 200 ms to 10 rad/s at 3000 ms. At 1600 ms it is 5 rad/s,
    // or 0.25 rad in one 50 ms step.
    const float rate = 10.0f * std::fmin(1.0f, std::fmax(0.0f, static_cast<float>(t - 200) / 2800.0f));
    if (t < 200) {
      EXPECT_EQ(turned, 0.0f) << t;
    } else {
      EXPECT_LE(turned, dt * rate + 1e-3f) << t;
    }
    // From here the limit is 0.5 rad a step. Counting the steps that reach it shows that the arrow
    // uses its full rate, which the upper bound alone would not.
    if (t > 3000 && turned > dt * 10.0f - 1e-3f) ++turnsAtFullRate;
  }
  EXPECT_GT(turnsAtFullRate, 2) << "turned at 10 rad/s once the target jumped behind";
  EXPECT_TRUE(physics->getHomingTarget().isValid());
}

TEST_F(FlightTest, AnArrowWhoseTargetIsGoneFallsForGood) {
  ap_GameObject* object = placed(10, 0, 0);
  ASSERT_NE(object, nullptr);
  ap_ArrowShot shot = shotFrom(m3g_Transform(), 0.5f);
  shot.homingTarget.set(object, aimOf(object, 0));
  com_Ref<ap_GameArrowPhysics> physics(new ap_GameArrowPhysics());
  physics->start(shot);
  physics->update(100);
  EXPECT_EQ(physics->getVelocity()[2], 0.0f) << "no gravity while homing";
  object->requestDestroy();
  frame(100);
  ASSERT_FALSE(object->isActive());
  physics->update(100);
  // One step of gravity, -4.9 * 0.1 s: with the target gone the flight turns ballistic at once.
  EXPECT_FLOAT_EQ(physics->getVelocity()[2], -0.49f);
  EXPECT_FALSE(physics->getHomingTarget().isValid());
  // The pool's slot taken again is another object: the arrow keeps falling.
  ASSERT_EQ(start(), object);
  ASSERT_TRUE(object->isAimable());
  physics->update(100);
  // Another -0.49 on top of the last: the reused object has not brought the homing back.
  EXPECT_FLOAT_EQ(physics->getVelocity()[2], -0.98f);
}

// aimAt's refusals: each leaves the shot as it was and still takes three
// numbers of the generator.
struct AimCase {
  // Forms the end of the test's name, so gtest needs it to be unique and made of letters, digits
  // or underscores.
  const char* name;
  float startY;
  float startTurn;  // degrees about Z
  // Milliseconds flown before aimAt is called, in steps of 100; an accepted shot takes this time
  // as its hitTime.
  int32_t flightTime;
  float launch;
  bool limit;
  bool accepted;
};

class AimAtTest : public FlightTest, public ::testing::WithParamInterface<AimCase> {};

TEST_P(AimAtTest, AcceptsOrRefusesAndDrawsThreeNumbers) {
  const AimCase& c = GetParam();
  ap_GameObject* object = placed(10, 0, 0);
  ASSERT_NE(object, nullptr);
  m3g_Transform start = translation(0, c.startY, 0);
  start.postRotate(c.startTurn, 0, 0, 1);
  ap_ArrowShot shot = shotFrom(start, c.launch);
  com_Ref<ap_GameArrowPhysics> physics(new ap_GameArrowPhysics());
  physics->setRandom(random.get());
  physics->start(shot);
  for (int32_t t = 0; t < c.flightTime; t += 100) physics->update(100);
  ap_ArrowShot before = shot;
  ap_GameObjectAim* aim = aimOf(object, 0);
  EXPECT_EQ(physics->aimAt(object, aim, c.limit, &shot), c.accepted);
  // The twin starts from the same seed and skips three numbers, so the next values match when
  // aimAt has drawn three. The check stands before the early return and thus covers refusals too.
  com_Ref<mid_Random> twin(new mid_Random(12345));
  for (int32_t i = 0; i < 3; ++i) twin->nextFloat();
  EXPECT_EQ(random->nextInt(), twin->nextInt()) << "three numbers drawn";
  if (!c.accepted) {
    EXPECT_FALSE(shot.hitTarget.isValid());
    EXPECT_EQ(shot.hitTime, before.hitTime);
    EXPECT_EQ(shot.launchSpeed, before.launchSpeed);
    EXPECT_EQ(shot.speed, before.speed);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(shot.velocityCorrection[i], before.velocityCorrection[i]);
    return;
  }
  EXPECT_TRUE(shot.hitTarget.isValid());
  EXPECT_EQ(shot.hitTime, c.flightTime);
  const float k = shot.launchSpeed / c.launch;
  EXPECT_NEAR(shot.speed, before.speed * k, 1e-5f);
  // Flown again from the corrected shot, the arrow is at the randomised
  // point of the aim when the predicted time comes.
  float target[4] = {shot.hitPoint[0], shot.hitPoint[1], shot.hitPoint[2], shot.hitPoint[3]};
  // hitPoint is kept in the aim's own space, so it goes through the aim's world transform before
  // it is compared with the arrow's position.
  aim->getWorldTransform().transform(target);
  com_Ref<ap_GameArrowPhysics> replay(new ap_GameArrowPhysics());
  replay->start(shot);
  // The step size matters. As speed changes before position, a fall of 1 s comes to 2.4745 units
  // in 10 ms steps and 2.695 in 100 ms steps, against 2.45 for exact motion. The 0.05 tolerance
  // covers the first difference but not the second.
  for (int32_t t = 0; t < c.flightTime; t += 10) replay->update(10);
  const m3g_Transform& at = replay->getTransform();
  EXPECT_NEAR(*at.get(3), target[0], 0.05f);
  EXPECT_NEAR(*at.get(7), target[1], 0.05f);
  EXPECT_NEAR(*at.get(11), target[2], 0.05f);
}

// The first row is the one accepted. Each other row changes a single field of it, so a refusal can
// be traced to that input; the turn of 180 degrees, for instance, sends the flight along -Y.
INSTANTIATE_TEST_SUITE_P(Table, AimAtTest,
                         ::testing::Values(AimCase{"Reachable", 0, 0, 1000, 5.5f, false, true},
                                           AimCase{"SidewaysBeyondTheLimit", 0, 0, 1000, 5.5f, true, false},
                                           AimCase{"FasterThanFifty", 0, 0, 100, 5.5f, false, false},
                                           AimCase{"Behind", 0, 180, 1000, 5.5f, false, false},
                                           AimCase{"SpeedFactorUnderATenth", 0, 0, 1000, 100.0f, false, false},
                                           AimCase{"LessThanTwoAhead", 3.5f, 0, 1000, 5.5f, false, false},
                                           AimCase{"AtFlightTimeZero", 0, 0, 0, 5.5f, false, false}),
                         [](const ::testing::TestParamInfo<AimCase>& info) { return std::string(info.param.name); });

TEST_F(FlightTest, AFlightSavedMidwayLoadsBackWhole) {
  com_Ref<ap_GameArrowPhysics> physics(new ap_GameArrowPhysics());
  m3g_Transform start = translation(1, 2, 3);
  start.postRotate(30, 0, 0, 1);
  physics->start(shotFrom(start, 12.0f));
  for (int32_t i = 0; i < 7; ++i) physics->update(33);
  com_Ref<com_ByteArray> bytes = bytesOf([&](mid_DataOutputStream* out) { physics->saveState(out); });
  com_Ref<ap_GameArrowPhysics> loaded(new ap_GameArrowPhysics());
  ASSERT_TRUE(readFrom(bytes.get(), [&](mid_DataInputStream* in) { loaded->loadState(in); }));
  EXPECT_EQ(loaded->getFlightTime(), 231);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(*loaded->getTransform().get(i), *physics->getTransform().get(i)) << i;
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(loaded->getVelocity()[i], physics->getVelocity()[i]);
  // One more step on both shows that the loaded flight also continues alike, beyond what the
  // getters reveal.
  physics->update(50);
  loaded->update(50);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(*loaded->getTransform().get(i), *physics->getTransform().get(i)) << i;
  EXPECT_TRUE(loaded->restorePointers());
}

TEST_F(FlightTest, AFlightTimePastSixteenSecondsLoadsAsSixteenAndFailsTheStream) {
  com_Ref<ap_GameArrowPhysics> physics(new ap_GameArrowPhysics());
  physics->start(shotFrom(m3g_Transform(), 5.0f));
  com_Ref<com_ByteArray> bytes = bytesOf([&](mid_DataOutputStream* out) { physics->saveState(out); });
  // The flight time is the first int.
  auto* data = bytes->data();
  // 16001 is 0x3E81, stored with the high byte first as 0, 0, 0x3E, 0x81. It is one past the
  // limit; 16000, tried afterwards, loads without failing the stream.
  const int32_t saved = 16001;
  data[0] = 0;
  data[1] = 0;
  data[2] = static_cast<uint8_t>(saved >> 8);
  data[3] = static_cast<uint8_t>(saved & 0xFF);
  com_Ref<ap_GameArrowPhysics> loaded(new ap_GameArrowPhysics());
  EXPECT_FALSE(readFrom(bytes.get(), [&](mid_DataInputStream* in) { loaded->loadState(in); }));
  EXPECT_EQ(loaded->getFlightTime(), 16000);
  data[2] = static_cast<uint8_t>(16000 >> 8);
  data[3] = static_cast<uint8_t>(16000 & 0xFF);
  EXPECT_TRUE(readFrom(bytes.get(), [&](mid_DataInputStream* in) { loaded->loadState(in); }));
  EXPECT_EQ(loaded->getFlightTime(), 16000);
}

TEST(ArrowOrientation, AZeroVelocityHasNoOrientationAndALevelFlightKeepsZUp) {
  m3g_Transform out;
  const float none[4] = {0, 0, 0, 0};
  EXPECT_FALSE(ap_GameArrowPhysics::orientAlongVelocity(&out, none));
  // The speed of 3 must not show in the result: the axes have unit length, so a flight along +Y
  // gives the identity.
  const float forward[4] = {0, 3, 0, 0};
  ASSERT_TRUE(ap_GameArrowPhysics::orientAlongVelocity(&out, forward));
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int32_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(*out.get(i), expected[i]) << i;
}

TEST_F(FlightTest, AShotRecordCopiesItsRegistrationsAndResetKeepsTheDraw) {
  ap_GameObject* object = placed(10, 0, 0);
  ASSERT_NE(object, nullptr);
  ap_ArrowShot shot = shotFrom(translation(1, 2, 3), 11.0f);
  shot.kind = 3;
  shot.hitTarget.set(object, aimOf(object, 0));
  shot.hitTime = 700;
  // Past the first ten the lists grow.
  for (int32_t i = 0; i < 23; ++i) shot.addExtraTarget(object, aimOf(object, i % 2), -i % 101);
  ap_ArrowShot copy;
  copy.copyFrom(shot);
  ASSERT_EQ(copy.getExtraTargetCount(), 23);
  for (int32_t i = 0; i < 23; ++i) {
    EXPECT_EQ(copy.getExtraTarget(i).getAim(), aimOf(object, i % 2)) << i;
    // The minus binds before the %, so the values run from 0 to -22. With the alternating aims
    // they expose an entry that is lost or shifted.
    EXPECT_EQ(copy.getExtraValue(i), -i % 101) << i;
  }
  EXPECT_TRUE(copy.hitTarget.isValid());
  EXPECT_EQ(copy.hitTime, 700);
  // reset clears the hit target, the hit time and the extra targets, while kind, launch speed and
  // start transform survive.
  copy.reset();
  EXPECT_EQ(copy.getExtraTargetCount(), 0);
  EXPECT_FALSE(copy.hitTarget.isValid());
  EXPECT_EQ(copy.hitTime, 0);
  EXPECT_EQ(copy.kind, 3);
  EXPECT_EQ(copy.launchSpeed, 11.0f);
  EXPECT_EQ(*copy.startTransform.get(3), 1.0f);
  EXPECT_EQ(shot.getExtraTargetCount(), 23) << "the copy owns its own lists";
}

TEST_F(FlightTest, ASavedShotLoadsBackAndAHitTimeOutside0To16000FailsTheStream) {
  ap_GameObject* object = placed(10, 0, 0);
  ASSERT_NE(object, nullptr);
  ap_ArrowShot shot = shotFrom(translation(1, 2, 3), 11.0f);
  shot.kind = 2;
  shot.hitTarget.set(object, aimOf(object, 1));
  shot.hitTime = 1234;
  shot.velocityCorrection[0] = 1.5f;
  shot.addExtraTarget(object, aimOf(object, 0), -7);
  com_Ref<com_ByteArray> bytes = bytesOf([&](mid_DataOutputStream* out) { shot.saveState(out); });
  ap_ArrowShot loaded;
  ASSERT_TRUE(readFrom(bytes.get(), [&](mid_DataInputStream* in) { loaded.loadState(in); }));
  EXPECT_EQ(loaded.kind, 2);
  EXPECT_EQ(loaded.hitTime, 1234);
  EXPECT_EQ(loaded.launchSpeed, 11.0f);
  EXPECT_EQ(loaded.velocityCorrection[0], 1.5f);
  EXPECT_EQ(loaded.getExtraTargetCount(), 1);
  EXPECT_EQ(loaded.getExtraValue(0), -7);
  // No MIDlet and no population table here: the references stay unresolved.
  EXPECT_EQ(loaded.hitTarget.getId(), object->getId());

  // An hit time out of range is caught on loading, not on saving: -5 becomes 0 and 16001 becomes
  // 16000, and in both cases the stream fails even though a usable value is left behind.
  shot.hitTime = -5;
  bytes = bytesOf([&](mid_DataOutputStream* out) { shot.saveState(out); });
  EXPECT_FALSE(readFrom(bytes.get(), [&](mid_DataInputStream* in) { loaded.loadState(in); }));
  EXPECT_EQ(loaded.hitTime, 0);
  shot.hitTime = 16001;
  bytes = bytesOf([&](mid_DataOutputStream* out) { shot.saveState(out); });
  EXPECT_FALSE(readFrom(bytes.get(), [&](mid_DataInputStream* in) { loaded.loadState(in); }));
  EXPECT_EQ(loaded.hitTime, 16000);
}
