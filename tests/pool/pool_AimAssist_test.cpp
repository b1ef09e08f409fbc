// The aim assistance's prediction on the real table physics: a shot at a
// ball, a shot into a cushion, a shot too weak to reach anything, a shot
// into a pocket, and the colours of the struck ball's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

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
  // The ghost is the cue ball at the moment of contact, not where the
  // 3.3 ms substep of the contact leaves it (a tenth of a unit on at this
  // speed): touching the struck ball's place to a thousandth.
  const glm::vec2 contact(5.0f - std::sqrt(4.0f * r * r - 0.16f), 2.0f);
  EXPECT_LT(glm::length(p.ghostCentre - contact), 1e-3f);
  EXPECT_NEAR(glm::length(p.ghostCentre - glm::vec2(5.0f, 2.4f)), 2.0f * r, 1e-3f);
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

// The cue ball's straight run from `cue` along `shot` until it touches a
// still ball at `object`, worked out in double precision: the smallest
// t >= 0 with |cue + t unit(shot) - object| = 2r.
glm::vec2 contactPoint(glm::vec2 cue, glm::vec2 object, glm::vec2 shot, float r) {
  const glm::dvec2 u = glm::normalize(glm::dvec2(shot));
  const glm::dvec2 w = glm::dvec2(cue) - glm::dvec2(object);
  const double b = glm::dot(u, w);
  const double disc = b * b - glm::dot(w, w) + 4.0 * double(r) * double(r);
  EXPECT_GE(disc, 0.0) << "the shot line misses the ball";
  const double t = std::max(0.0, -b - std::sqrt(std::max(disc, 0.0)));
  return glm::vec2(glm::dvec2(cue) + t * u);
}

struct BallShot {
  const char* name;
  glm::vec2 cue;
  glm::vec2 object;
  glm::vec2 shot;
  int32_t objectBall;
};

void PrintTo(const BallShot& c, std::ostream* os) { *os << c.name; }

class BallContact : public Prediction, public testing::WithParamInterface<BallShot> {};

TEST_P(BallContact, PutsTheGhostAtTheContactPointAndTurnsThereInTheStruckBallsColour) {
  const BallShot& c = GetParam();
  place(0, c.cue);
  place(c.objectBall, c.object);
  const AimPrediction p = predict(c.shot);
  const float r = physics.ballRadius;
  ASSERT_TRUE(p.ghost);
  ASSERT_EQ(p.path.size(), 2u);
  const glm::vec2 contact = contactPoint(c.cue, c.object, c.shot, r);
  EXPECT_LT(glm::length(p.ghostCentre - contact), 1e-3f);
  EXPECT_NEAR(glm::length(p.ghostCentre - c.object), 2.0f * r, 1e-4f) << "touching the struck ball";
  EXPECT_EQ(p.path[1].second, p.ghostCentre) << "the turn is drawn from the ghost";
  // The ghost's square is laid along the shot.
  EXPECT_GT(glm::dot(p.ghostAxis, glm::normalize(c.shot)), 0.9999f);
  // The line after the turn leaves the ghost's rim in the cue ball's new
  // direction, 3.375 r long.
  const glm::vec2 turned = glm::normalize(p.path[1].first);
  const AimLine& after = p.pathLines.back();
  EXPECT_LT(glm::length(after.start - (p.ghostCentre + r * turned)), 1e-4f);
  EXPECT_NEAR(glm::length(after.end - after.start), 3.375f * r, 1e-3f);
  // The line up to the ghost, when the run is longer than a ball's width.
  const glm::vec2 along = glm::normalize(c.shot);
  if (glm::length(contact - c.cue) > 2.0f * r + 1e-2f) {
    ASSERT_EQ(p.pathLines.size(), 2u);
    EXPECT_LT(glm::length(p.pathLines[0].start - (c.cue + r * along)), 1e-4f);
    EXPECT_LT(glm::length(p.pathLines[0].end - (p.ghostCentre - r * along)), 1e-4f);
  } else {
    EXPECT_EQ(p.pathLines.size(), 1u) << "no line inside the cue ball's own width";
  }
  // The struck ball is pushed along the line of centres at the contact.
  ASSERT_TRUE(p.struck);
  EXPECT_EQ(p.struckBall, c.objectBall);
  EXPECT_EQ(p.struckLine.colour, aimColour(getBallDescriptions()[size_t(c.objectBall)].colorIndex));
  const glm::vec2 centres = glm::normalize(c.object - contact);
  EXPECT_GT(glm::dot(glm::normalize(p.struckLine.end - p.struckLine.start), centres), 0.999f);
  // The cue ball turns away from the struck ball's side of the line.
  const float side = c.shot.x * (c.object.y - c.cue.y) - c.shot.y * (c.object.x - c.cue.x);
  EXPECT_LT(side * (c.shot.x * turned.y - c.shot.y * turned.x), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BallContact,
    testing::Values(BallShot{"SlightCutAlongX", {-10.0f, 2.0f}, {5.0f, 2.4f}, {30.0f, 0.0f}, 3},
                    BallShot{"HalfBall", {-10.0f, 0.0f}, {0.0f, 0.864f}, {20.0f, 0.0f}, 5},
                    BallShot{"ThinCutBelow", {-10.0f, 0.0f}, {0.0f, -1.5f}, {15.0f, 0.0f}, 9},
                    BallShot{"Diagonal", {-20.0f, -10.0f}, {-0.2f, 9.1f}, {17.6776695f, 17.6776695f}, 1},
                    BallShot{"SlowAndShort", {0.0f, 0.0f}, {2.5f, 0.5f}, {5.0f, 0.0f}, 8},
                    BallShot{"Fast", {-25.0f, -5.0f}, {20.0f, -4.2f}, {80.0f, 0.0f}, 12},
                    BallShot{"DownTheTable", {10.0f, 10.0f}, {10.6f, -5.0f}, {0.0f, -18.0f}, 15},
                    BallShot{"BackwardsAtAnAngle", {20.0f, 8.0f}, {2.0f, -0.3f}, {-22.0f, -10.0f}, 2},
                    // Frozen against the ball: the contact is where the cue
                    // ball stands, and its ghost is still shown.
                    BallShot{"FrozenAgainstTheBall", {0.0f, 0.0f}, {1.4964918f, 0.864f}, {10.0f, 0.0f}, 4}),
    [](const testing::TestParamInfo<BallShot>& info) { return std::string(info.param.name); });

// The cue ball's run ends within the contact tolerance of the struck ball
// exactly as a substep begins: the contact is met at that substep's start.
TEST_F(Prediction, ContactAtTheStartOfASubstepPutsTheGhostThere) {
  const float r = physics.ballRadius;
  const glm::vec2 cue(-10.0f, 0.0f);
  const glm::vec2 shot(12.0f, 0.0f);
  place(0, cue);
  // Where the table leaves the lone cue ball after five substeps.
  BallList table;
  for (const auto& ball : balls) table.push_back(std::make_unique<BallPhysical>(*ball));
  table[0]->velocity = shot;
  SimulateContext own;
  for (int n = 0; n < 5; ++n)
    ASSERT_EQ(simulateSubstepNew(own, physics, table, 0.033f / 10.0f, nullptr, false, nullptr, nullptr), 0);
  const glm::vec2 fifth = table[0]->position;
  // A ball 0.0004 beyond touching from there, off the line by 30 degrees.
  const float reach = 2.0f * r + 4e-4f;
  const glm::vec2 object = fifth + reach * glm::vec2(0.8660254f, 0.5f);
  place(6, object);
  const AimPrediction p = predict(shot);
  ASSERT_TRUE(p.ghost);
  ASSERT_EQ(p.path.size(), 2u);
  EXPECT_LT(glm::length(p.ghostCentre - contactPoint(cue, object, shot, r)), 1e-3f);
  EXPECT_NEAR(glm::length(p.ghostCentre - object), 2.0f * r, 1e-4f);
  // Met as that substep began: at most the 0.0004 gap's run on from the
  // cue ball's place then.
  const float run = glm::dot(p.ghostCentre - fifth, glm::normalize(shot));
  EXPECT_GE(run, 0.0f);
  EXPECT_LT(run, 1e-3f);
  ASSERT_TRUE(p.struck);
  EXPECT_EQ(p.struckBall, 6);
}

// The cue ball's run stepped here with the plain integrator, substep by
// substep, until it first runs in another direction or stops: what the
// table physics itself does with the shot.
struct PlainRun {
  glm::vec2 place;
  glm::vec2 velocity;
};

PlainRun runUntilTurnOrStop(const XXXPhysics& physics, const BallList& balls, glm::vec2 shot) {
  BallList table;
  for (const auto& ball : balls) table.push_back(std::make_unique<BallPhysical>(*ball));
  BallPhysical& cue = *table[0];
  cue.velocity = shot;
  SimulateContext own;
  for (int n = 0; n < 100000; ++n) {
    if (glm::length(cue.velocity) <= 1.1920929e-7f) return {cue.position, glm::vec2(0.0f)};
    simulateSubstepNew(own, physics, table, 0.033f / 10.0f, nullptr, false, nullptr, nullptr);
    if (glm::dot(glm::normalize(cue.velocity), glm::normalize(shot)) < 0.999f) return {cue.position, cue.velocity};
  }
  ADD_FAILURE() << "the cue ball never turned or stopped";
  return {};
}

struct CushionShot {
  const char* name;
  glm::vec2 cue;
  glm::vec2 shot;
};

void PrintTo(const CushionShot& c, std::ostream* os) { *os << c.name; }

class CushionRebound : public Prediction, public testing::WithParamInterface<CushionShot> {};

// A cushion puts the ball back where its substep began, so the ghost is the
// cue ball's place in the substep of the bounce, as the table has it.
TEST_P(CushionRebound, ShowsTheBallWhereTheTableBouncesItAndNoColouredLine) {
  const CushionShot& c = GetParam();
  place(0, c.cue);
  place(7, {0.0f, -14.0f});  // a ball elsewhere, not in the way
  const AimPrediction p = predict(c.shot);
  const PlainRun table = runUntilTurnOrStop(physics, balls, c.shot);
  const float r = physics.ballRadius;
  ASSERT_TRUE(p.ghost);
  ASSERT_EQ(p.path.size(), 2u);
  EXPECT_EQ(p.ghostCentre, table.place);
  EXPECT_EQ(p.path[1].first, table.velocity);
  const float toCushion = std::min({p.ghostCentre.x - physics.left, physics.right - p.ghostCentre.x,
                                    p.ghostCentre.y - physics.bottom, physics.top - p.ghostCentre.y});
  EXPECT_GE(toCushion, r - 1e-3f) << "not into the cushion";
  EXPECT_LE(toCushion, r + glm::length(c.shot) * 0.0033f) << "within a substep's run of touching it";
  EXPECT_FALSE(p.struck);
  ASSERT_EQ(p.pathLines.size(), 2u);
  EXPECT_NEAR(glm::length(p.pathLines[1].end - p.pathLines[1].start), 3.375f * r, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Table, CushionRebound,
                         testing::Values(CushionShot{"StraightUp", {10.0f, 0.0f}, {0.0f, 25.0f}},
                                         CushionShot{"UpAtAnAngle", {-5.0f, -3.0f}, {12.0f, 20.0f}},
                                         CushionShot{"IntoTheRightCushion", {20.0f, 1.0f}, {30.0f, 0.0f}},
                                         CushionShot{"SlowlyDown", {-12.0f, -10.0f}, {-3.0f, -9.0f}},
                                         CushionShot{"ShallowIntoTheLeft", {-20.0f, 5.0f}, {-25.0f, 4.0f}}),
                         [](const testing::TestParamInfo<CushionShot>& info) { return std::string(info.param.name); });

struct WeakShot {
  const char* name;
  glm::vec2 cue;
  glm::vec2 object;
  glm::vec2 shot;
};

void PrintTo(const WeakShot& c, std::ostream* os) { *os << c.name; }

class WeakShotStops : public Prediction, public testing::WithParamInterface<WeakShot> {};

TEST_P(WeakShotStops, PutsTheGhostWhereTheTableStopsTheCueBall) {
  const WeakShot& c = GetParam();
  place(0, c.cue);
  place(10, c.object);
  const AimPrediction p = predict(c.shot);
  const PlainRun table = runUntilTurnOrStop(physics, balls, c.shot);
  ASSERT_EQ(table.velocity, glm::vec2(0.0f)) << "the shot must stop on its own";
  ASSERT_TRUE(p.ghost);
  EXPECT_EQ(p.ghostCentre, table.place);
  EXPECT_GT(glm::length(c.object - p.ghostCentre), 2.0f * physics.ballRadius) << "short of the ball";
  EXPECT_EQ(p.path.back().first, glm::vec2(0.0f));
  EXPECT_FALSE(p.struck);
  ASSERT_EQ(p.pathLines.size(), 1u) << "no line after the stop";
  EXPECT_LT(glm::length(p.pathLines[0].end - (p.ghostCentre - physics.ballRadius * glm::normalize(c.shot))), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Table, WeakShotStops,
                         testing::Values(WeakShot{"AlongX", {-10.0f, 2.0f}, {20.0f, 2.0f}, {8.0f, 0.0f}},
                                         WeakShot{"Short", {0.0f, 0.0f}, {6.0f, 0.3f}, {4.0f, 0.0f}},
                                         WeakShot{"Down", {5.0f, 5.0f}, {5.0f, -8.0f}, {0.0f, -5.0f}},
                                         WeakShot{"Diagonal", {-20.0f, -5.0f}, {-10.0f, 5.0f}, {3.5f, 3.5f}}),
                         [](const testing::TestParamInfo<WeakShot>& info) { return std::string(info.param.name); });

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
