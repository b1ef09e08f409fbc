// The computer opponent's choices on fixed layouts and its turn driver,
// stepped by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "ozm_Log.h"
#include "pool_Bot.h"
#include "pool_FakeMatchHost.h"

namespace pool {
namespace {

struct Placed {
  int32_t index;
  glm::vec2 position;
};

class BotTest : public ::testing::Test {
 protected:
  BotTest() : match(services, screens), bot(match) {
    services.bot = &bot;
    // The computer plays every turn unless a test says otherwise.
    match.startOptions.botsPlay = true;
    match.setGameState(GameState::Aiming);
  }

  // Only the listed balls are on the table; ball 0 must be among them.
  void layout(std::initializer_list<Placed> placed) {
    for (auto& ball : match.balls) {
      ball->in_game = false;
      ball->physical->enabled = 0;
      ball->physical->position = glm::vec2(0.0f, 0.0f);
    }
    for (const Placed& p : placed) {
      match.balls[p.index]->in_game = true;
      match.balls[p.index]->physical->enabled = 1;
      match.balls[p.index]->physical->position = p.position;
    }
  }

  // One pocket at (20, 0) opening towards -x and no cushions: only straight
  // pots remain, so a test sees one shot shape at a time.
  void onePocketNoCushions() {
    match.physics.cushions.clear();
    match.physics.pockets = {Pocket{{20.0f, 0.0f}, {-1.0f, 0.0f}, 1.0f}};
  }

  void assignKinds(int32_t own) {
    match.rules.ball_kind_determined_between_players = true;
    match.rules.whos_turn = 0;
    match.rules.ball_kind[0] = own;
    match.rules.ball_kind[1] = own == kSolid ? kStripe : kSolid;
  }

  FakeMatchServices services;
  FakeMatchScreens screens;
  Match match;
  Bot bot;
};

constexpr float kR = 0.8f;

TEST_F(BotTest, StraightPotAimsAtTheGhostBallTwoRadiiBehindTheTarget) {
  // Bottom-right corner pocket, approached along its own axis.
  const Pocket& corner = match.physics.pockets[2];
  const glm::vec2 towardTable = glm::normalize(corner.direction);
  const glm::vec2 target = corner.centre + 12.0f * towardTable;
  const glm::vec2 cue = corner.centre + 20.0f * towardTable;
  layout({{0, cue}, {3, target}});
  const BotShot shot = bot.getBestTarget();
  const glm::vec2 ghost = target + 2.0f * kR * towardTable;
  EXPECT_NEAR(shot.aim.x, ghost.x, 1e-4f);
  EXPECT_NEAR(shot.aim.y, ghost.y, 1e-4f);
  EXPECT_NEAR(shot.pathLength, glm::length(corner.centre - target) + glm::length(ghost - cue), 1e-3f);
  EXPECT_EQ(shot.target, target);
  EXPECT_EQ(shot.pocket, corner.centre);
  EXPECT_EQ(shot.cueBall, cue);
}

struct CutCase {
  const char* name;
  float cut;
  bool candidate;
};

class CutTable : public BotTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutTable, ThinCutsGiveNoStraightPot) {
  onePocketNoCushions();
  const glm::vec2 target(10.0f, 0.0f);
  const glm::vec2 ghost = target - glm::vec2(2.0f * kR, 0.0f);
  // The cue ball 10 away from the ghost ball at the wanted cut angle.
  const float cut = GetParam().cut;
  const glm::vec2 cue = ghost - 10.0f * glm::vec2(cut, std::sqrt(1.0f - cut * cut));
  layout({{0, cue}, {3, target}});
  const BotShot shot = bot.getBestTarget();
  if (GetParam().candidate) {
    EXPECT_EQ(shot.target, target);
    EXPECT_NEAR(shot.aim.x, ghost.x, 1e-4f);
  } else {
    EXPECT_EQ(shot.aim, glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(shot.pathLength, 0.0f);
    EXPECT_EQ(shot.target, glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(shot.pocket, glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(shot.cueBall, cue);
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutTable,
                         ::testing::Values(CutCase{"Full", 1.0f, true}, CutCase{"Thin", 0.02f, true},
                                           CutCase{"AtLimit", 0.0099f, false}, CutCase{"Square", 0.0f, false},
                                           CutCase{"Backwards", -0.5f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BotTest, CueBallOnTheGhostSpotGivesNoNaN) {
  // The cue ball exactly where the ghost ball would be: the cue path has no
  // direction. The shot must still come out finite.
  const glm::vec2 target(10.0f, 0.0f);
  const glm::vec2 ghost = target - glm::vec2(2.0f * kR, 0.0f);
  match.physics.pockets = {Pocket{{20.0f, 0.0f}, {-1.0f, 0.0f}, 1.0f}};
  layout({{0, ghost}, {3, target}, {5, target}});
  const BotShot shot = bot.getBestTarget();
  EXPECT_TRUE(std::isfinite(shot.aim.x) && std::isfinite(shot.aim.y));
  EXPECT_TRUE(std::isfinite(shot.pathLength));
  const glm::vec2 spot = bot.getBestCueballPosition();
  EXPECT_TRUE(std::isfinite(spot.x) && std::isfinite(spot.y));
}

TEST_F(BotTest, EightIsNotATargetWhileAnyGroupBallIsInGameBeforeKindsAreAssigned) {
  onePocketNoCushions();
  // The eight sits straight in; the stripe is a poor cut.
  layout({{0, {0.0f, 0.0f}}, {kBlackBall, {10.0f, 0.0f}}, {12, {14.0f, -6.0f}}});
  match.rules.solid_balls_ingame = false;
  match.rules.striped_balls_ingame = true;
  EXPECT_EQ(bot.getBestTarget().target, glm::vec2(14.0f, -6.0f));
  match.rules.striped_balls_ingame = false;
  EXPECT_EQ(bot.getBestTarget().target, glm::vec2(10.0f, 0.0f));
}

TEST_F(BotTest, EightBecomesATargetWhenTheOwnGroupIsCleared) {
  onePocketNoCushions();
  layout({{0, {0.0f, 0.0f}}, {kBlackBall, {10.0f, 0.0f}}, {12, {14.0f, -6.0f}}});
  assignKinds(kStripe);
  match.rules.solid_balls_ingame = true;
  match.rules.striped_balls_ingame = true;
  EXPECT_EQ(bot.getBestTarget().target, glm::vec2(14.0f, -6.0f));
  // Only the opponent's group left: the stripe (still on the table in this
  // layout) is ours, but the black is now allowed too and pots better.
  match.rules.striped_balls_ingame = false;
  EXPECT_EQ(bot.getBestTarget().target, glm::vec2(10.0f, 0.0f));
}

TEST_F(BotTest, OpponentBallsAreNeverTargets) {
  onePocketNoCushions();
  layout({{0, {0.0f, 0.0f}}, {3, {10.0f, 0.0f}}, {12, {14.0f, -6.0f}}});
  assignKinds(kStripe);
  EXPECT_EQ(bot.getBestTarget().target, glm::vec2(14.0f, -6.0f));
}

// Ball A (index 3) lies on the cue ball's line to the pocket; ball B
// (index 5) is a cut. The pocket opens at right angles to B's line, so B's
// score (about 1.4) does not depend on the angle weight W, and A scores
// 0.707 W + 5 - penalty: A wins exactly when 0.707 W exceeds its penalty
// less about 3.6.
struct PenaltyCase {
  const char* name;
  std::vector<Placed> blockers;
  float penalty;
};

class PenaltyTable : public BotTest, public ::testing::WithParamInterface<PenaltyCase> {};

TEST_P(PenaltyTable, BlockerLowersTheShotByItsPenalty) {
  match.physics.cushions.clear();
  match.physics.pockets = {Pocket{{20.0f, 0.0f}, {-0.70710677f, 0.70710677f}, 1.0f}};
  bot.distanceWeight = 0.0f;
  const glm::vec2 a(10.0f, 0.0f);
  const glm::vec2 b(14.0f, -6.0f);
  layout({{0, {0.0f, 0.0f}}, {3, a}, {5, b}});
  for (const Placed& p : GetParam().blockers) {
    match.balls[p.index]->in_game = true;
    match.balls[p.index]->physical->enabled = 1;
    match.balls[p.index]->physical->position = p.position;
  }
  // Solids are ours: stripes and the black block without being targets.
  assignKinds(kSolid);
  match.rules.solid_balls_ingame = true;
  const float penalty = GetParam().penalty;
  bot.pocketAngleWeight = (penalty - 10.0f) / 0.70710677f;
  EXPECT_EQ(bot.getBestTarget().target, b);
  bot.pocketAngleWeight = (penalty + 10.0f) / 0.70710677f;
  EXPECT_EQ(bot.getBestTarget().target, a);
}

const glm::vec2 kOnCuePath(5.0f, 0.5f);
const glm::vec2 kOnObjectPath(15.0f, 0.5f);

INSTANTIATE_TEST_SUITE_P(
    Penalties, PenaltyTable,
    ::testing::Values(PenaltyCase{"OpponentOnCuePath", {{12, kOnCuePath}}, 10'000.0f},
                      PenaltyCase{"OpponentOnObjectPath", {{12, kOnObjectPath}}, 5'000.0f},
                      PenaltyCase{"EightOnCuePath", {{kBlackBall, kOnCuePath}}, 1'000'000.0f},
                      PenaltyCase{"EightOnObjectPath", {{kBlackBall, kOnObjectPath}}, 10'000'000.0f},
                      // The largest blocker counts, not the sum.
                      PenaltyCase{"LargestNotSum", {{kBlackBall, kOnObjectPath}, {12, kOnCuePath}}, 10'000'000.0f},
                      PenaltyCase{"TwoOpponentsCountOnce", {{12, kOnCuePath}, {13, {3.0f, 0.6f}}}, 10'000.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BotTest, EqualScoresKeepTheEarlierBall) {
  onePocketNoCushions();
  // Mirror images about the pocket's axis: the same score.
  const glm::vec2 upper(12.0f, 3.0f);
  const glm::vec2 lower(12.0f, -3.0f);
  layout({{0, {0.0f, 0.0f}}, {3, upper}, {6, lower}});
  EXPECT_EQ(bot.getBestTarget().target, upper);
  layout({{0, {0.0f, 0.0f}}, {3, lower}, {6, upper}});
  EXPECT_EQ(bot.getBestTarget().target, lower);
}

TEST_F(BotTest, KickOffACushionIsChosenWhenTheStraightPathIsBlocked) {
  // One pocket, one cushion (the bottom rail); the black sits across the
  // straight cue path, so the cue ball goes off the rail.
  match.physics.pockets = {Pocket{{20.0f, 0.0f}, {-1.0f, 0.0f}, 1.0f}};
  match.physics.cushions = {Cushion{{-30.0f, -10.0f}, {30.0f, -10.0f}, {0.0f, 1.0f}}};
  layout({{0, {0.0f, 0.0f}}, {3, {10.0f, 0.0f}}, {kBlackBall, {5.0f, 0.0f}}});
  assignKinds(kSolid);
  const BotShot shot = bot.getBestTarget();
  EXPECT_EQ(shot.target, glm::vec2(10.0f, 0.0f));
  // The aim is the kick point on the rail moved in by one radius.
  EXPECT_NEAR(shot.aim.y, -10.0f + kR, 1e-4f);
  EXPECT_GT(shot.aim.x, 0.0f);
  EXPECT_LT(shot.aim.x, 10.0f);
}

TEST_F(BotTest, BankOffACushionWhenTheStraightLineIsBlocked) {
  match.physics.pockets = {Pocket{{20.0f, 0.0f}, {-1.0f, 0.0f}, 1.0f}};
  match.physics.cushions = {Cushion{{-30.0f, -10.0f}, {30.0f, -10.0f}, {0.0f, 1.0f}}};
  // The black lies on the object ball's straight line to the pocket and on
  // the kick's; only the bank keeps clear of it.
  layout({{0, {0.0f, 0.0f}}, {3, {10.0f, 0.0f}}, {kBlackBall, {15.0f, 0.0f}}});
  assignKinds(kSolid);
  const BotShot shot = bot.getBestTarget();
  EXPECT_EQ(shot.target, glm::vec2(10.0f, 0.0f));
  // The bank's ghost ball lies above the target (it sends the ball down).
  EXPECT_GT(shot.aim.y, 0.0f);
  EXPECT_LT(glm::length(shot.aim - glm::vec2(10.0f, 0.0f)), 2.0f * kR + 1e-3f);
}

TEST_F(BotTest, CueBallInHandGoesStraightBehindTheBestTargetWithAGapOfOneRadius) {
  onePocketNoCushions();
  layout({{0, {-20.0f, 0.0f}}, {3, {10.0f, 0.0f}}});
  const glm::vec2 spot = bot.getBestCueballPosition();
  EXPECT_NEAR(spot.x, 10.0f - 3.0f * kR, 1e-5f);
  EXPECT_NEAR(spot.y, 0.0f, 1e-5f);
}

TEST_F(BotTest, CueBallInHandFallsBackToTheHeadStringPlaceWithoutTargets) {
  layout({{0, {5.0f, 5.0f}}});
  EXPECT_EQ(bot.getBestCueballPosition(), match.get_cueball_place_simply());
  EXPECT_LT(bot.getBestCueballPosition().x, match.physics.headStringX);
}

using test_support::readFile;

// A table too narrow for a ball anywhere: neither search finds a place.
TEST_F(BotTest, NoFreePlaceAnywhereUsesTheOriginLogsItAndStillShootsWithoutNaN) {
  match.physics.top = 0.8f;
  match.physics.bottom = -0.8f;
  layout({{0, {-20.0f, 0.0f}}, {3, {10.0f, 0.0f}}, {12, {12.0f, 0.0f}}});
  ASSERT_EQ(match.get_cueball_place_simply(), glm::vec2(0.0f, 0.0f));

  const test_scratch::Folder folder("pool_bot");
  const std::string logPath = folder.file("log.txt");
  ozm_log_setfile(logPath.c_str(), 1);
  match.rules.break_done = true;
  match.setGameState(GameState::BallInHand);
  bot.step(0.01f);
  ozm_log_setfile(nullptr, 0);
  EXPECT_EQ(match.physical(0).position, glm::vec2(0.0f, 0.0f));
  EXPECT_NE(readFile(logPath).find("no free place for the cue ball"), std::string::npos);
  ASSERT_EQ(match.state, GameState::Aiming);
  ASSERT_EQ(bot.state, Bot::Choose);

  for (int i = 0; i < 2000 && bot.state != Bot::AfterShot; ++i) match.step(0.01f);
  ASSERT_EQ(bot.state, Bot::AfterShot);
  EXPECT_TRUE(std::isfinite(bot.shot.aim.x) && std::isfinite(bot.shot.aim.y));
  EXPECT_TRUE(std::isfinite(bot.shot.pathLength));
  EXPECT_TRUE(std::isfinite(match.shot.cue_angle));
  const glm::vec2 velocity = match.shot.getShotVelocity();
  EXPECT_TRUE(std::isfinite(velocity.x) && std::isfinite(velocity.y));
}

// The turn driver.

TEST_F(BotTest, BasePowerFollowsThePathLength) {
  const std::pair<float, float> cases[] = {{5.0f, 0.0f},   {10.0f, 0.0f},  {10.5f, 0.26f},
                                           {30.0f, 0.26f}, {31.0f, 0.46f}, {50.0f, 0.46f},
                                           {51.0f, 0.7f},  {100.0f, 0.7f}, {101.0f, 1.0f}};
  for (const auto& [length, power] : cases) EXPECT_EQ(botBasePower(length), power) << length;
}

TEST_F(BotTest, ChoosingSetsPowerAndTimersInTheirRanges) {
  layout({{0, {-20.0f, 0.0f}}, {3, {10.0f, 0.0f}}});
  for (int i = 0; i < 50; ++i) {
    bot.state = Bot::Choose;
    bot.step(0.01f);
    ASSERT_EQ(bot.state, Bot::Turn);
    const float base = botBasePower(bot.shot.pathLength);
    EXPECT_GE(bot.chosenPower, std::max(0.2f, base));
    EXPECT_LE(bot.chosenPower, std::min(1.0f, base + 0.2f));
    EXPECT_GE(bot.aim_time_left, 8.0f - 0.01f);
    EXPECT_LE(bot.aim_time_left, 10.0f);
    EXPECT_GE(bot.power_time_left, 2.0f);
    EXPECT_LE(bot.power_time_left, 5.0f);
  }
}

TEST_F(BotTest, AnAlignedCueShortensTheTurningTime) {
  layout({{0, {0.0f, 0.0f}}});
  match.shot.cue_angle = 0.0f;
  bot.shot.aim = glm::vec2(10.0f, 0.0f);
  bot.state = Bot::Turn;
  bot.aim_time_left = 9.0f;
  bot.step(0.01f);
  EXPECT_FLOAT_EQ(bot.aim_time_left, 0.49f);
  EXPECT_FALSE(match.shot.aim_keys.isControllerState(ControllerState::Left));
  EXPECT_FALSE(match.shot.aim_keys.isControllerState(ControllerState::Right));
  EXPECT_EQ(bot.state, Bot::Turn);
  for (int i = 0; i < 50; ++i) bot.step(0.01f);
  EXPECT_EQ(bot.state, Bot::Power);
}

struct TurnCase {
  const char* name;
  glm::vec2 aim;
  ControllerState::Direction held;
};

class TurnTable : public BotTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnTable, HoldsTheKeyTowardsTheAimAndTheCueReachesIt) {
  layout({{0, {0.0f, 0.0f}}});
  match.shot.cue_angle = 0.0f;
  bot.shot.aim = GetParam().aim;
  bot.state = Bot::Turn;
  bot.aim_time_left = 9.0f;
  match.step(0.01f);
  EXPECT_TRUE(match.shot.aim_keys.isControllerState(GetParam().held));
  for (int i = 0; i < 2000 && bot.state == Bot::Turn; ++i) match.step(0.01f);
  EXPECT_EQ(bot.state, Bot::Power);
  const glm::vec2 want = glm::normalize(GetParam().aim);
  EXPECT_GT(glm::dot(want, glm::vec2(std::cos(match.shot.cue_angle), std::sin(match.shot.cue_angle))), 0.999f);
}

INSTANTIATE_TEST_SUITE_P(Sides, TurnTable,
                         ::testing::Values(TurnCase{"Up", {0.0f, 10.0f}, ControllerState::Left},
                                           TurnCase{"Down", {0.0f, -10.0f}, ControllerState::Right},
                                           TurnCase{"BehindAbove", {-10.0f, 1.0f}, ControllerState::Left}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BotTest, PowerBelowFourTenthsStopsAtFourTenthsWhenTimeRunsOut) {
  match.shot.shot_power = 0.5f;
  bot.chosenPower = 0.3f;
  bot.state = Bot::Power;
  bot.power_time_left = 2.0f;
  bot.power_step_time = 0.0f;
  int steps = 0;
  while (bot.state == Bot::Power && steps < 1000) {
    bot.step(0.01f);
    ++steps;
  }
  EXPECT_EQ(bot.state, Bot::Strike);
  EXPECT_NEAR(match.shot.shot_power, 0.4f, 1e-6f);
  EXPECT_GE(steps, 200);
}

TEST_F(BotTest, PowerStepsTwoHundredthsEveryTenthOfASecondUntilClose) {
  match.shot.shot_power = 0.5f;
  bot.chosenPower = 0.7f;
  bot.state = Bot::Power;
  bot.power_time_left = 5.0f;
  bot.power_step_time = 0.0f;
  bot.step(0.05f);
  EXPECT_NEAR(match.shot.shot_power, 0.52f, 1e-6f);
  bot.step(0.04f);
  EXPECT_NEAR(match.shot.shot_power, 0.52f, 1e-6f);
  for (int i = 0; i < 100 && bot.state == Bot::Power; ++i) bot.step(0.05f);
  EXPECT_EQ(bot.state, Bot::Strike);
  EXPECT_LT(std::fabs(match.shot.shot_power - 0.7f), 0.02f);
}

TEST_F(BotTest, TurnRunsFromBallInHandThroughTheShotInStageOrder) {
  match.startOptions.botsPlay = true;
  match.options.rack_number = 1;
  match.resetGame();
  std::vector<int32_t> stages{bot.state};
  for (int i = 0; i < 3000 && match.state != GameState::BallsRolling; ++i) {
    match.step(0.02f);
    if (bot.state != stages.back()) stages.push_back(bot.state);
  }
  EXPECT_EQ(match.state, GameState::BallsRolling);
  EXPECT_EQ(stages, (std::vector<int32_t>{Bot::Wait, Bot::Choose, Bot::Turn, Bot::Power, Bot::Strike, Bot::AfterShot}));
  // Before the break the cue ball stays on the rack's spot.
  EXPECT_EQ(bot.shot.cueBall.y, 0.0f);
}

TEST_F(BotTest, BotsPlayRestartsAFinishedMatchAfterFiveSeconds) {
  match.startOptions.botsPlay = true;
  match.setGameState(GameState::Endgame);
  bot.step(0.1f);
  ASSERT_EQ(bot.state, Bot::Restart);
  for (int i = 0; i < 49; ++i) bot.step(0.1f);
  EXPECT_EQ(match.state, GameState::Endgame);
  bot.step(0.1f);
  bot.step(0.1f);
  EXPECT_EQ(match.state, GameState::BallInHandEnter);
  EXPECT_EQ(bot.state, Bot::Wait);
}

TEST_F(BotTest, AgainstTheTvTheEndScreenIsLeftAlone) {
  match.startOptions.botsPlay = false;
  match.menus.main_menu_focus = 0;  // against the TV
  match.rules.whos_turn = 1;
  match.setGameState(GameState::Endgame);
  for (int i = 0; i < 200; ++i) match.step(0.1f);
  EXPECT_EQ(match.state, GameState::Endgame);
  EXPECT_EQ(bot.state, Bot::Wait);
}

TEST_F(BotTest, AgainstTheTvTheTurnStartsFromAiming) {
  match.startOptions.botsPlay = false;
  match.menus.main_menu_focus = 0;
  match.rules.whos_turn = 1;
  layout({{0, {-20.0f, 0.0f}}, {3, {10.0f, 0.0f}}});
  match.startAiming();
  match.step(0.01f);
  EXPECT_EQ(bot.state, Bot::Choose);
}

TEST_F(BotTest, TheDemoDoesNotStartATurnFromWaitingInAiming) {
  match.startOptions.botsPlay = false;
  match.autoplay.autoplay_running = true;
  match.startAiming();
  for (int i = 0; i < 10; ++i) bot.step(0.01f);
  EXPECT_EQ(bot.state, Bot::Wait);
}

TEST_F(BotTest, ResetClearsTheStageAndTimers) {
  bot.state = Bot::Power;
  bot.aim_time_left = bot.power_time_left = bot.power_direction = bot.power_step_time = 1.0f;
  match.resetGame();
  EXPECT_EQ(bot.state, Bot::Wait);
  EXPECT_EQ(bot.aim_time_left, 0.0f);
  EXPECT_EQ(bot.power_time_left, 0.0f);
  EXPECT_EQ(bot.power_direction, 0.0f);
  EXPECT_EQ(bot.power_step_time, 0.0f);
}

}  // namespace
}  // namespace pool
