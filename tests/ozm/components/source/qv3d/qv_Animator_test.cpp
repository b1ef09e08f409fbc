/*
 * Checks the animator's mapping from world time to sequence time, its active interval and its
 * weight. The position is the reference sequence time plus speed times the world time passed since
 * the reference world time. Both setPosition and setSpeed move that reference point, so the order
 * and the world times of these calls decide what later queries return. Further tests cover refused
 * settings and copies made with duplicate.
 */
#include "qv_Animator.h"

#include <gtest/gtest.h>

#include <string>

#include "qv_TestSupport.h"

namespace {

using qv::AnimatorImpl;

TEST(AnimatorDefaults, AlwaysActiveAtFullWeightAndSpeed) {
  auto animator = qv::makeObject<AnimatorImpl>();
  EXPECT_EQ(animator->getO3DType(), qv::O3D_Animator);
  EXPECT_EQ(animator->getWeight(), 1.0f);
  EXPECT_EQ(animator->getSpeed(), 1.0f);
  EXPECT_TRUE(animator->isActive(-100000));
  // An untouched animator has its reference at 0 and speed 1, so the position equals the world
  // time.
  EXPECT_EQ(animator->getPosition(250), 250.0f);
}

struct ActiveCase {
  int32_t start;
  int32_t end;
  int32_t time;
  bool active;
};

class ActiveInterval : public ::testing::TestWithParam<ActiveCase> {};

TEST_P(ActiveInterval, StartIsInsideAndEndIsOutside) {
  auto animator = qv::makeObject<AnimatorImpl>();
  animator->setActiveInterval(GetParam().start, GetParam().end);
  EXPECT_EQ(animator->isActive(GetParam().time), GetParam().active);
}

// The times sit on both sides of each boundary, 99 and 100, then 199 and 200. Equal start and end,
// as in 5 and 5, mean always active, even at -7.
INSTANTIATE_TEST_SUITE_P(Times, ActiveInterval,
                         ::testing::Values(ActiveCase{100, 200, 99, false}, ActiveCase{100, 200, 100, true},
                                           ActiveCase{100, 200, 199, true}, ActiveCase{100, 200, 200, false},
                                           ActiveCase{5, 5, -7, true}, ActiveCase{5, 5, 1000, true}));

TEST(AnimatorChecks, RefusesReversedIntervalAndNegativeWeight) {
  auto animator = qv::makeObject<AnimatorImpl>();
  animator->setActiveInterval(10, 20);
  EXPECT_QV_THROW(animator->setActiveInterval(30, 20), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "start > end");
  // A refused call must leave the old setting in place, here the start 10 and below the weight
  // 0.25.
  EXPECT_EQ(animator->getActiveIntervalStart(), 10);
  animator->setWeight(0.25f);
  EXPECT_QV_THROW(animator->setWeight(-0.5f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "weight < 0");
  EXPECT_EQ(animator->getWeight(), 0.25f);
}

TEST(AnimatorTime, SpeedTwoFromReferencePoint) {
  auto animator = qv::makeObject<AnimatorImpl>();
  animator->setPosition(10.0f, 1000);
  // Set at the same world time as the position, so no time has passed and the reference stays at
  // 10. At 1100 the position is 10 + 2 * 100 = 210.
  animator->setSpeed(2.0f, 1000);
  EXPECT_EQ(animator->getRefSequenceTime(), 10.0f);
  EXPECT_EQ(animator->getPosition(1100), 210.0f);
}

TEST(AnimatorTime, SpeedChangeKeepsThePositionContinuous) {
  auto animator = qv::makeObject<AnimatorImpl>();
  animator->setPosition(0.0f, 0);
  float before = animator->getPosition(500);
  // The speed change first fixes the position reached so far, 500, as the new reference. At 600
  // the result is 500 + 3 * 100 = 800; without the new reference the position would jump to 1500
  // at once.
  animator->setSpeed(3.0f, 500);
  EXPECT_EQ(animator->getPosition(500), before);
  EXPECT_EQ(animator->getPosition(600), before + 300.0f);
  EXPECT_EQ(animator->getRefWorldTime(), 500);
}

TEST(AnimatorTime, FarApartTimesDoNotWrap) {
  auto animator = qv::makeObject<AnimatorImpl>();
  animator->setPosition(0.0f, -2000000000);
  // The times are 4000000000 apart, more than an int32_t holds; a 32-bit difference would wrap to
  // -294967296.
  EXPECT_FLOAT_EQ(animator->getPosition(2000000000), 4.0e9f);
}

// Whether getPosition is the plain elapsed world time (the sampling then
// skips the float), after a sequence of speed and position changes; the
// answer must hold for the copy too.
struct ElapsedCase {
  const char* name;
  float speed;  // set at world time 40
  float sequenceTime;
  bool elapsed;
};

class PositionIsElapsedTime : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(PositionIsElapsedTime, OnlyAtSpeedOneFromSequenceTimeZero) {
  auto animator = qv::makeObject<AnimatorImpl>();
  EXPECT_TRUE(animator->isPositionElapsedTime());
  animator->setSpeed(GetParam().speed, 40);
  // The speed change at 40 has moved the reference sequence time to 40, and this call replaces it.
  // That is why the outcome depends on the given sequence time alone, together with the speed.
  animator->setPosition(GetParam().sequenceTime, 1000);
  EXPECT_EQ(animator->isPositionElapsedTime(), GetParam().elapsed);
  if (GetParam().elapsed) {
    EXPECT_EQ(animator->getPosition(1250), 250.0f);
  }
  boost::intrusive_ptr<qv::QVBaseImpl> copy = animator->duplicate();
  ASSERT_TRUE(copy);
  EXPECT_EQ(static_cast<AnimatorImpl*>(copy.get())->isPositionElapsedTime(), GetParam().elapsed);
  // A later change of speed moves the reference sequence time.
  animator->setSpeed(1.0f, 1100);
  // The default case reaches sequence time 100 at world time 1100, so it no longer counts as
  // elapsed time. The stopped case is still at 0 and, now at speed 1, starts to count.
  EXPECT_EQ(animator->isPositionElapsedTime(), animator->getRefSequenceTime() == 0.0f);
}

// Negative zero compares equal to zero, so it must count as elapsed time like the default.
INSTANTIATE_TEST_SUITE_P(
    Settings, PositionIsElapsedTime,
    ::testing::Values(ElapsedCase{"Default", 1.0f, 0.0f, true}, ElapsedCase{"NegativeZero", 1.0f, -0.0f, true},
                      ElapsedCase{"Offset", 1.0f, 0.5f, false}, ElapsedCase{"Double", 2.0f, 0.0f, false},
                      ElapsedCase{"Backwards", -1.0f, 0.0f, false}, ElapsedCase{"Stopped", 0.0f, 0.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnimatorCopy, CopiesAllSixSettings) {
  auto animator = qv::makeObject<AnimatorImpl>();
  // Every value set here differs from its default, so a setting left out of the copy shows up
  // below.
  animator->setActiveInterval(1, 2);
  animator->setWeight(0.5f);
  animator->setPosition(7.0f, 3);
  animator->setSpeed(4.0f, 3);
  boost::intrusive_ptr<qv::QVBaseImpl> copy = animator->duplicate();
  ASSERT_TRUE(copy);
  auto* other = static_cast<AnimatorImpl*>(copy.get());
  EXPECT_EQ(other->getActiveIntervalStart(), 1);
  EXPECT_EQ(other->getActiveIntervalEnd(), 2);
  EXPECT_EQ(other->getWeight(), 0.5f);
  EXPECT_EQ(other->getSpeed(), 4.0f);
  EXPECT_EQ(other->getRefWorldTime(), 3);
  // Still 7, because the speed was set at the reference world time 3, before any time had passed.
  EXPECT_EQ(other->getRefSequenceTime(), 7.0f);
}

}  // namespace
