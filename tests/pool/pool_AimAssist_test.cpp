// The aim assistance's prediction on the real table physics: a shot at a
// ball, a shot into a cushion, a shot too weak to reach anything, a shot
// into a pocket, and the colours of the struck ball's line.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <glm/geometric.hpp>

#include "pool_AimAssist.h"
#include "pool_Balls.h"

namespace pool {
namespace {

// The table as the program sets it up at start-up.
XXXPhysics programTable() {
  XXXPhysics physics;
  physics.ballRadius = 1.08f * 0.8f;
  physics.updateParams();
  return physics;
}

class Prediction : public testing::Test {
 protected:
  void SetUp() override {
    for (int32_t i = 0; i < kBallCount; ++i) {
      balls.push_back(std::make_unique<BallPhysical>());
      // Out of play unless a test puts it on the table.
      balls.back()->position = {-30.0f + 2.0f * float(i), -15.0f};
    }
    balls[0]->enabled = 1;
  }
  void place(int32_t ball, glm::vec2 at) {
    balls[size_t(ball)]->position = at;
    balls[size_t(ball)]->enabled = 1;
  }
  AimPrediction predict(glm::vec2 velocity) {
    return predictShot(physics, balls, scratch, context, velocity, 10, kDotAspect);
  }

  static constexpr float kDotAspect = 2.0f;
  XXXPhysics physics = programTable();
  BallList balls;
  BallList scratch;
  SimulateContext context;
};

// The struck ball lies a little off the cue ball's line, so the cue ball
// turns at the contact.
TEST_F(Prediction, ShotStraightAtABallPutsTheGhostAtContactAndTheStruckBallsLineInItsColour) {
  place(0, {-10.0f, 2.0f});
  place(3, {5.0f, 2.4f});
  const AimPrediction p = predict({30.0f, 0.0f});
  const float r = physics.ballRadius;
  ASSERT_TRUE(p.ghost);
  // The ghost is the cue ball's place at the end of the 3.3 ms substep in
  // which it met the ball: within that substep's travel of the contact
  // point, and touching the struck ball's place to a thousandth.
  const glm::vec2 contact(5.0f - std::sqrt(4.0f * r * r - 0.16f), 2.0f);
  EXPECT_LT(glm::length(p.ghostCentre - contact), 30.0f * 0.0033f);
  EXPECT_NEAR(glm::length(p.ghostCentre - glm::vec2(5.0f, 2.4f)), 2.0f * r, 2e-3f);
  ASSERT_TRUE(p.struck);
  EXPECT_EQ(p.struckBall, 3);
  EXPECT_EQ(p.struckLine.colour, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)) << "ball 3's colour number 2 is red";
  const float t = 0.225f * r;
  EXPECT_NEAR(glm::length(p.struckLine.start - balls[3]->position), r, 0.2f) << "from the struck ball's rim";
  EXPECT_NEAR(glm::length(p.struckLine.end - p.struckLine.start), 3.0f * t * kDotAspect, 1e-4f);
  const glm::vec2 along = glm::normalize(p.struckLine.end - p.struckLine.start);
  EXPECT_GT(along.x, 0.5f) << "along the struck ball's new direction";
  EXPECT_GT(along.y, 0.0f) << "pushed away from the cue ball's side";
  EXPECT_LT(p.path[1].first.y, 0.0f) << "the cue ball turns the other way";
  ASSERT_FALSE(p.pathLines.empty());
  EXPECT_NEAR(p.pathLines[0].start.x, -10.0f + r, 1e-4f);
  EXPECT_NEAR(p.pathLines[0].end.x, p.ghostCentre.x - r, 1e-4f);
  // Nothing of the real balls moved.
  EXPECT_EQ(balls[0]->velocity, glm::vec2(0.0f));
  EXPECT_EQ(balls[0]->position, glm::vec2(-10.0f, 2.0f));
}

TEST_F(Prediction, ShotIntoACushionGivesTheReboundAndNoColouredLine) {
  place(0, {10.0f, 0.0f});
  const AimPrediction p = predict({0.0f, 25.0f});
  const float r = physics.ballRadius;
  ASSERT_TRUE(p.ghost);
  EXPECT_NEAR(p.ghostCentre.y, physics.top - r, 0.05f) << "touching the cushion";
  EXPECT_NEAR(p.ghostCentre.x, 10.0f, 1e-3f);
  EXPECT_FALSE(p.struck);
  ASSERT_EQ(p.path.size(), 2u);
  EXPECT_LT(p.path[1].first.y, 0.0f) << "the rebound runs back down";
  ASSERT_EQ(p.pathLines.size(), 2u);
  const AimLine& rebound = p.pathLines[1];
  EXPECT_LT(rebound.end.y, rebound.start.y);
  const float extension = 2.0f * r + 3.0f * 1.125f * r;
  EXPECT_NEAR(glm::length(rebound.end - rebound.start), extension - 2.0f * r, 1e-3f);
}

TEST_F(Prediction, TooWeakAShotStopsTheGhostWhereTheCueBallStops) {
  place(0, {-10.0f, 2.0f});
  place(3, {20.0f, 2.0f});
  const glm::vec2 shot(8.0f, 0.0f);
  const AimPrediction p = predict(shot);
  // The same roll on the table itself.
  BallList table;
  for (const auto& ball : balls) table.push_back(std::make_unique<BallPhysical>(*ball));
  table[0]->velocity = shot;
  SimulateContext own;
  for (int n = 0; n < 100000 && glm::length(table[0]->velocity) > 1.1920929e-7f; ++n)
    simulateSubstepNew(own, physics, table, 0.0033f, nullptr, false, nullptr, nullptr);
  ASSERT_TRUE(p.ghost);
  EXPECT_NEAR(p.ghostCentre.x, table[0]->position.x, 1e-4f);
  EXPECT_NEAR(p.ghostCentre.y, 2.0f, 1e-4f);
  EXPECT_LT(p.ghostCentre.x, 20.0f - 2.0f * physics.ballRadius) << "short of the ball";
  EXPECT_FALSE(p.struck);
  EXPECT_EQ(p.path.back().first, glm::vec2(0.0f));
  EXPECT_EQ(p.pathLines.size(), 1u) << "no line after the stop";
}

// Dead centre, the struck ball takes nearly all the speed; what the cue
// ball keeps carries it on in the same direction, so the ghost shows
// where it stops behind the struck ball's place, and no turn is shown.
TEST_F(Prediction, DeadCentreHitShowsTheGhostWhereTheCueBallStopsBehindTheContact) {
  place(0, {-10.0f, 2.0f});
  place(3, {5.0f, 2.0f});
  const AimPrediction p = predict({30.0f, 0.0f});
  ASSERT_TRUE(p.ghost);
  EXPECT_GE(p.ghostCentre.x, 5.0f - 2.0f * physics.ballRadius - 1e-3f);
  EXPECT_NEAR(p.ghostCentre.y, 2.0f, 1e-3f);
  ASSERT_TRUE(p.struck);
  EXPECT_EQ(p.struckBall, 3);
}

TEST_F(Prediction, CueBallIntoAPocketShowsTheGhostAtThePocket) {
  // Straight into the top middle pocket.
  place(0, {0.0f, 5.0f});
  const AimPrediction p = predict({0.0f, 30.0f});
  ASSERT_TRUE(p.ghost);
  EXPECT_NEAR(p.ghostCentre.x, 0.0f, 0.05f);
  EXPECT_GT(p.ghostCentre.y, physics.top - physics.ballRadius) << "past the cushion line, in the pocket";
  EXPECT_EQ(p.path.back().first, glm::vec2(0.0f));
  EXPECT_FALSE(p.struck);
}

TEST(AimColours, ColourNumbersAndAnUnknownOne) {
  EXPECT_EQ(aimColour(0), glm::vec4(1, 1, 0, 1));
  EXPECT_EQ(aimColour(1), glm::vec4(0, 0, 1, 1));
  EXPECT_EQ(aimColour(3), glm::vec4(0.5f, 0, 0.5f, 1));
  EXPECT_EQ(aimColour(4), glm::vec4(1, 0.5f, 0, 1));
  EXPECT_EQ(aimColour(5), glm::vec4(0, 1, 0, 1));
  EXPECT_EQ(aimColour(6), glm::vec4(0.5f, 0, 0, 1));
  EXPECT_EQ(aimColour(7), glm::vec4(0, 0, 0, 1));
  EXPECT_EQ(aimColour(8), glm::vec4(1, 1, 1, 1));
  EXPECT_EQ(aimColour(9), glm::vec4(1, 0, 1, 1));
  EXPECT_EQ(aimColour(-1), glm::vec4(1, 0, 1, 1));
}

}  // namespace
}  // namespace pool
