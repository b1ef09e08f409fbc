#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "GridWorldTest.h"
#include "ap_GameGrid.h"
#include "ap_GameObject.h"
#include "ap_GameShot.h"

namespace {

using gridworld::Placed;

class PredictTest : public gridworld::WorldTest {
 protected:
  ap_GameObjectAim* aimOf(int32_t i) { return object(i)->getAnimEntry(0).aims->getAim(0); }
  ap_ArrowShot predict(const m3g_Transform& start, int32_t kind, float speed, int32_t aimed = -1) {
    ap_BowAim params;
    params.kind = kind;
    params.speed = speed;
    if (aimed >= 0) params.target.set(object(aimed), aimOf(aimed));
    ap_ArrowShot shot;
    world->grid->predictCollision(start, params, &shot);
    return shot;
  }
  gridworld::FakeFlight* flight(int32_t kind) {
    return static_cast<gridworld::FakeFlight*>(world->grid->getFlight(kind));
  }
  int32_t hitIndex(const ap_ArrowShot& shot) {
    com_Ref<ap_GameObject> hit;
    shot.hitTarget.getObject(hit.slot());
    for (std::size_t i = 0; i < world->objects.size(); ++i)
      if (world->objects[i].get() == hit.get() && hit) return static_cast<int32_t>(i);
    return -1;
  }
  // Every live object stands where its schedule has it at 0.
  void expectAllAtTimeZero() {
    for (auto& o : world->objects) {
      m3g_Transform now, zero;
      o->getTransform(&now);
      o->setScheduleTime(0);
      o->getTransform(&zero);
      for (int e = 0; e < 16; ++e) EXPECT_EQ(*now.get(e), *zero.get(e));
    }
  }
};

// The flight of a shot written out: where the fake's arrow is after
// `time` ms in steps of `step`.
void flightAt(const m3g_Transform& start, float launchSpeed, int32_t step, int32_t time, float out[3]) {
  ap_ArrowShot shot;
  shot.startTransform = start;
  shot.launchSpeed = launchSpeed;
  gridworld::FakeFlight f;
  f.start(shot);
  for (int32_t t = step; t <= time; t += step) f.update(step);
  for (int c = 0; c < 3; ++c) out[c] = *f.getTransform().get(c * 4 + 3);
}

TEST_F(PredictTest, OnGeneratedLevelsThePredictionIsTheStraightforwardEvaluation) {
  // Fixed seeds: 50 walking objects each, shots fanned across the field,
  // plain, aimed and heavy; the phases met are counted.
  std::set<std::string> phases;
  int32_t hits = 0;
  for (int64_t seed = 1; seed <= 6; ++seed) {
    ASSERT_TRUE(make(gridworld::randomLevel(50, seed)));
    for (int32_t k = 0; k < 8; ++k) {
      const float yaw = -24.0f + 6.0f * static_cast<float>(k);
      const int32_t kind = k % 4 == 3 ? 1 : 0;
      const int32_t aimed = k % 2 == 1 ? static_cast<int32_t>((seed * 7 + k) % 50) : -1;
      const m3g_Transform start = gridworld::shotFrom(0.0f, 1.5f, yaw, 1.0f + static_cast<float>(k % 3));
      ap_BowAim params;
      params.kind = kind;
      params.speed = 2.0f;
      if (aimed >= 0) params.target.set(object(aimed), aimOf(aimed));
      ap_ArrowShot expected;
      gridworld::Reference reference(world.get(), world->frameTime);
      reference.predict(start, params, &expected);
      phases.insert(reference.phases.begin(), reference.phases.end());
      ap_ArrowShot shot;
      world->grid->predictCollision(start, params, &shot);
      const std::string where = "seed " + std::to_string(seed) + " shot " + std::to_string(k);
      EXPECT_EQ(shot.hitTarget.isValid(), expected.hitTarget.isValid()) << where;
      EXPECT_EQ(shot.hitTarget.getId(), expected.hitTarget.getId()) << where;
      EXPECT_EQ(shot.hitTarget.getAimIndex(), expected.hitTarget.getAimIndex()) << where;
      EXPECT_EQ(shot.hitTime, expected.hitTime) << where;
      EXPECT_EQ(shot.hitsLevel, expected.hitsLevel) << where;
      EXPECT_EQ(shot.speed, expected.speed) << where;
      EXPECT_EQ(shot.launchSpeed, expected.launchSpeed) << where;
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(shot.velocityCorrection[c], expected.velocityCorrection[c]) << where;
        EXPECT_EQ(shot.hitPoint[c], expected.hitPoint[c]) << where;
      }
      for (int e = 0; e < 16; ++e) EXPECT_EQ(*shot.hitTransform.get(e), *expected.hitTransform.get(e)) << where;
      hits += shot.hitTarget.isValid() ? 1 : 0;
      expectAllAtTimeZero();
    }
  }
  EXPECT_GT(hits, 10);
  for (const char* phase : {"intercept", "approach", "trace hit", "trace near miss", "none"})
    EXPECT_EQ(phases.count(phase), 1u) << phase;
}

TEST_F(PredictTest, AnAimedShotIsBentOntoItsTargetAtTheMomentItPassesNearest) {
  // A mover crossing from x -6 to 6 at y 20 in 1200 ms; the shot goes
  // straight ahead, aimed at it.
  ASSERT_TRUE(make({{"mover", {-6, 20, 0}, {6, 20, 0}, 1200}}));
  const m3g_Transform start = gridworld::shotFrom(0.0f, 1.5f);
  const ap_ArrowShot shot = predict(start, 0, 8.0f, 0);
  ASSERT_TRUE(shot.hitTarget.isValid());
  EXPECT_EQ(hitIndex(shot), 0);
  // At 44 units a second the arrow reaches y 20 after about 455 ms; the
  // prediction bends it onto the mover's aim at that step.
  EXPECT_GT(shot.hitTime, 400);
  EXPECT_LT(shot.hitTime, 520);
  EXPECT_EQ(shot.hitTime % world->frameTime, 0);
  EXPECT_NE(shot.velocityCorrection[0], 0.0f) << "the mover has not reached the line by then";
  expectAllAtTimeZero();
  object(0)->setScheduleTime(shot.hitTime);
  EXPECT_EQ(object(0)->getHealth(), 19) << "the hit is registered at release";
}

TEST_F(PredictTest, AnAimedTargetBehindTheBowFallsBackToTheNearestApproach) {
  // Aimed at an object behind the shooter: the correction is refused, the
  // seeker 0.4 beside the line ahead is taken by the approach.
  ASSERT_TRUE(make({{"mover", {0, -2, 0}, {0, -2, 0}, 0}, {"seeker", {0.4f, 12, 0}, {0.4f, 12, 0}, 0}}));
  const ap_ArrowShot shot = predict(gridworld::shotFrom(0.0f, 1.5f), 0, 8.0f, 0);
  ASSERT_TRUE(shot.hitTarget.isValid());
  EXPECT_EQ(hitIndex(shot), 1);
}

TEST_F(PredictTest, AnObstacleBeforeTheApproachedAimIsHitFirst) {
  // The approach takes the seeker 0.4 beside the line at y 15 and bends
  // the shot onto it.
  const std::vector<Placed> alone = {{"seeker", {0.4f, 15, 0}, {0.4f, 15, 0}, 0}};
  ASSERT_TRUE(make(alone));
  const m3g_Transform start = gridworld::shotFrom(0.0f, 1.5f);
  ap_ArrowShot bent = predict(start, 0, 8.0f);
  ASSERT_EQ(hitIndex(bent), 0);
  ASSERT_NE(bent.velocityCorrection[0], 0.0f);
  // Where the bent flight crosses y 10.
  auto crossing = [&](float y, float out[3]) {
    gridworld::FakeFlight f;
    f.start(bent);
    while (*f.getTransform().get(7) < y) f.update(1);
    for (int c = 0; c < 3; ++c) out[c] = *f.getTransform().get(c * 4 + 3);
  };
  float before[3];
  crossing(10.0f, before);
  std::vector<Placed> placed = alone;
  // A bolt standing on the bent flight at y 10 is hit first.
  placed.push_back({"bolt", {before[0], 10, before[2] - 1}, {before[0], 10, before[2] - 1}, 0});
  ASSERT_TRUE(make(placed));
  const ap_ArrowShot shot = predict(start, 0, 8.0f);
  EXPECT_EQ(hitIndex(shot), 1);
  EXPECT_NEAR(shot.hitPoint[1], 0.0f, 0.05f) << "in the aim's own space";
}

struct PowerCase {
  const char* name;
  int32_t kind;
  int32_t healthAfter;
};

class RegisterTest : public PredictTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(RegisterTest, TheHitIsRegisteredWithThePowerOfTheArrowKind) {
  const PowerCase& c = GetParam();
  ASSERT_TRUE(make({{"bolt", {0, 12, 0}, {0, 12, 0}, 0}}));
  const ap_ArrowShot shot = predict(gridworld::shotFrom(0.0f, 1.5f), c.kind, 8.0f);
  ASSERT_EQ(hitIndex(shot), 0);
  EXPECT_EQ(object(0)->getHealth(), 20) << "the damage is planned for the hit's time";
  object(0)->setScheduleTime(shot.hitTime);
  EXPECT_EQ(object(0)->getHealth(), c.healthAfter);
}

INSTANTIATE_TEST_SUITE_P(Power, RegisterTest,
                         ::testing::Values(PowerCase{"Plain", 0, 19}, PowerCase{"Iron", 1, 10},
                                           PowerCase{"FreezeOnAnObjectWithoutASecondLook", 3, 19}),
                         [](const ::testing::TestParamInfo<PowerCase>& info) { return std::string(info.param.name); });

TEST_F(PredictTest, AnExplosiveArrowThatHitsNothingBurstsWhereItComesDownThroughHeightOne) {
  // Raised 10 degrees from height 2: it lands beyond everything placed.
  // Beside the landing point: a seeker within 7 (kind 1: hurt), a bolt
  // within 7 (kind 2: untouched), a mover beyond 7 (untouched).
  const m3g_Transform start = gridworld::shotFrom(0.0f, 2.0f, 0.0f, 10.0f);
  const float launch = 2.0f * 5.5f;
  int32_t landing = 0;
  float z0 = 2.0f;
  for (int32_t t = 20; t <= 4000 && landing == 0; t += 20) {
    float p[3];
    flightAt(start, launch, 20, t, p);
    if (z0 > 1.0f && p[2] <= 1.0f) landing = t;
    z0 = p[2];
  }
  ASSERT_GT(landing, 0);
  float c[3];
  flightAt(start, launch, 20, landing, c);
  ASSERT_TRUE(make({{"seeker", {c[0] + 3, c[1], 0}, {c[0] + 3, c[1], 0}, 0},
                    {"bolt", {c[0] - 3, c[1], 0}, {c[0] - 3, c[1], 0}, 0},
                    {"mover", {c[0], c[1] + 9, 0}, {c[0], c[1] + 9, 0}, 0}}));
  const ap_ArrowShot shot = predict(start, 4, 2.0f);
  EXPECT_TRUE(shot.hitsLevel);
  EXPECT_FALSE(shot.hitTarget.isValid());
  EXPECT_EQ(shot.hitTime, landing);
  expectAllAtTimeZero();
  for (int32_t i = 0; i < 3; ++i) object(i)->setScheduleTime(shot.hitTime);
  EXPECT_LT(object(0)->getHealth(), 20);
  EXPECT_EQ(object(1)->getHealth(), 20);
  EXPECT_EQ(object(2)->getHealth(), 20);
}

TEST_F(PredictTest, AnExplosiveArrowThatNeverComesDownThroughHeightOneDoesNothing) {
  ASSERT_TRUE(make({{"seeker", {0, 30, 0}, {0, 30, 0}, 0}}));
  // Raised steeply from height 0.5: below 1 at release, it rises and falls
  // back through 1 only after 4 s.
  const ap_ArrowShot shot = predict(gridworld::shotFrom(0.0f, 0.5f, 0.0f, 80.0f), 4, 4.0f);
  EXPECT_FALSE(shot.hitsLevel);
  EXPECT_EQ(object(0)->getHealth(), 20);
}

TEST_F(PredictTest, AHomingArrowWithNothingInFrontTracesEightSecondsAtSpeedTwoAndAHalf) {
  ASSERT_TRUE(make({{"seeker", {0, -10, 0}, {0, -10, 0}, 0}}));
  const int32_t updatesBefore = flight(2)->updates;
  const ap_ArrowShot shot = predict(gridworld::shotFrom(0.0f, 50.0f), 2, 4.0f);
  EXPECT_EQ(shot.speed, 2.5f);
  EXPECT_EQ(shot.launchSpeed, 4.0f * 5.5f * (2.5f / 4.0f));
  EXPECT_FALSE(shot.homingTarget.isValid());
  EXPECT_FALSE(shot.hitTarget.isValid());
  EXPECT_EQ(flight(2)->updates - updatesBefore, 8000 / world->frameTime);
}

TEST_F(PredictTest, WithoutAFlightTheShotKeepsItsStartValues) {
  ASSERT_TRUE(make({{"bolt", {0, 12, 0}, {0, 12, 0}, 0}}));
  com_Ref<ap_GameGrid> bare(new ap_GameGrid(nullptr));
  ap_BowAim params;
  params.speed = 2.0f;
  ap_ArrowShot shot;
  bare->predictCollision(gridworld::shotFrom(0.0f, 1.5f), params, &shot);
  EXPECT_FALSE(shot.hitTarget.isValid());
  EXPECT_EQ(shot.launchSpeed, 11.0f);
  EXPECT_EQ(object(0)->getHealth(), 20);
}

}  // namespace
