// The --test checks on a match of their own: the layout placer, the
// shipped opponent cases at the shipped ball radius, a failing case, and
// the physics timings' log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pool_FakeMatchHost.h"
#include "pool_SelfTest.h"

namespace pool {
namespace {

class SelfTest : public ::testing::Test {
 protected:
  SelfTest() : match(services, screens), bot(match) {
    services.bot = &bot;
    // The shipped configuration's radius: ball_radius_scale 1.08 x 0.8.
    match.physics.ballRadius = 0.864f;
    match.physics.updateParams();
  }

  size_t onTable() const {
    size_t n = 0;
    for (const auto& ball : match.balls) n += ball->in_game && ball->physical->enabled && ball->rendered ? 1 : 0;
    return n;
  }

  FakeMatchServices services;
  FakeMatchScreens screens;
  Match match;
  Bot bot;
};

TEST_F(SelfTest, PlacerWithAnEmptyLayoutClearsTheTable) {
  match.resetGame();
  match.balls[3]->pocketing = true;
  match.balls[3]->physical->pocketed = 1;
  ASSERT_EQ(onTable(), 16u);
  BallPlacer::place(match, {});
  EXPECT_EQ(onTable(), 0u);
  for (const auto& ball : match.balls) {
    EXPECT_FALSE(ball->in_game || ball->pocketing || ball->rendered);
    EXPECT_FALSE(ball->physical->enabled || ball->physical->pocketed);
  }
}

TEST_F(SelfTest, PlacerPutsTheNamedBallsWithTheirMotionAndIgnoresUnknownNames) {
  BallForTest cue{kCueBall, 8, {1.0f, 2.0f}, {3.0f, 4.0f}};
  BallForTest eight{kBlack, 7, {-5.0f, 6.0f}, {0.0f, 0.0f}};
  BallForTest stripe3{kStripe, 3, {7.0f, -8.0f}, {0.5f, 0.0f}};
  // No ball is kind 1, index 0, nor kind 2, index 7.
  BallForTest nobody{kBlack, 0, {9.0f, 9.0f}, {1.0f, 1.0f}};
  BallForTest nobodyEither{kSolid, 7, {9.0f, 9.0f}, {1.0f, 1.0f}};
  BallPlacer::place(match, {cue, eight, stripe3, nobody, nobodyEither});
  EXPECT_EQ(onTable(), 3u);
  EXPECT_EQ(match.physical(0).position, glm::vec2(1.0f, 2.0f));
  EXPECT_EQ(match.physical(0).velocity, glm::vec2(3.0f, 4.0f));
  EXPECT_EQ(match.physical(kBlackBall).position, glm::vec2(-5.0f, 6.0f));
  EXPECT_EQ(match.physical(12).position, glm::vec2(7.0f, -8.0f));
  EXPECT_EQ(match.physical(12).velocity, glm::vec2(0.5f, 0.0f));
}

TEST_F(SelfTest, ShippedOpponentCasesAllPass) {
  const std::vector<BotSelfTestCase> cases = botSelfTestCases();
  ASSERT_EQ(cases.size(), 15u);
  int32_t aims = 0;
  for (const BotSelfTestCase& c : cases) aims += c.check == BotSelfTestCase::Aim ? 1 : 0;
  EXPECT_EQ(aims, 11);
  testing::internal::CaptureStderr();
  const BotSelfTestResult result = test_bot(match, bot, cases);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result.passed) << result.failedCase << ": (" << result.chosen.x << ", " << result.chosen.y << ")";
  EXPECT_EQ(err, "");
  EXPECT_NE(match.round_over_animation_timer, -10.0f);
  // The player on turn is player 1, whose kind (assigned before the third
  // case) is solids; the break counts as made for the placing cases.
  EXPECT_EQ(match.rules.whos_turn, 1);
  EXPECT_TRUE(match.rules.ball_kind_determined_between_players);
  EXPECT_EQ(match.rules.ball_kind[1], kSolid);
  EXPECT_TRUE(match.rules.break_done);
}

struct WrongCase {
  size_t index;
  const char* name;
  GameState::Value stateAfter;
};

class SelfTestWrongExpectation : public SelfTest, public ::testing::WithParamInterface<WrongCase> {};

TEST_P(SelfTestWrongExpectation, LogsTheFirstFailingCaseAndStops) {
  std::vector<BotSelfTestCase> cases = botSelfTestCases();
  cases[GetParam().index].expected.y += 1.0f;
  // A later case failing as well is never reached.
  cases.back().expected.x += 1.0f;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const BotSelfTestResult result = test_bot(match, bot, cases);
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.failedCase, GetParam().name);
  EXPECT_EQ(match.round_over_animation_timer, -10.0f);
  EXPECT_EQ(match.state, GetParam().stateAfter);
  EXPECT_NE(err.find(std::string("test_bot: ") + GetParam().name + " failed: chose ("), std::string::npos) << err;
  EXPECT_EQ(err.find("place 4"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfTestWrongExpectation,
                         // An aiming case leaves the state the reset gave; a
                         // placing case sets ball in hand (15) itself.
                         ::testing::Values(WrongCase{0, "aim 1", GameState::BallInHandEnter},
                                           WrongCase{10, "aim 11", GameState::BallInHandEnter},
                                           WrongCase{12, "place 2", GameState::BallInHandEnter}));

TEST_F(SelfTest, PlacingCaseFailureSetsBallInHandEvenFromAnotherState) {
  std::vector<BotSelfTestCase> cases = botSelfTestCases();
  std::vector<BotSelfTestCase> one{cases[11]};
  one[0].expected = glm::vec2(0.0f, 0.0f);
  match.setGameState(GameState::Aiming);
  bot.reset();
  // test_bot resets the game (state 15) first; a placing case that fails
  // sets 15 again, logged.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(test_bot(match, bot, one).passed);
  testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  size_t entered = 0;
  for (size_t at = out.find("setGameState: 15,"); at != std::string::npos; at = out.find("setGameState: 15,", at + 1))
    ++entered;
  EXPECT_EQ(entered, 2u) << out;
  EXPECT_EQ(match.state, GameState::BallInHandEnter);
}

TEST_F(SelfTest, PhysicsLogsOneHundredTimingsAndTheBest) {
  testing::internal::CaptureStdout();
  const int32_t best = test_physics(match);
  const std::string out = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  int32_t smallest = -1;
  for (size_t at = out.find("test_physics.test_perf_worst_case: "); at != std::string::npos;
       at = out.find("test_physics.test_perf_worst_case: ", at + 1)) {
    ++lines;
    const int32_t value = std::stoi(out.substr(at + 35));
    if (smallest < 0 || value < smallest) smallest = value;
  }
  EXPECT_EQ(lines, 100u);
  EXPECT_EQ(best, smallest);
  EXPECT_NE(out.find("test_physics.test_perf_worst_case, BEST: " + std::to_string(best) + "\n"), std::string::npos);
  // The worst case leaves all sixteen balls on the table, the cue ball
  // having driven into the row.
  EXPECT_EQ(onTable(), 16u);
  bool objectBallMoves = false;
  for (int32_t i = 1; i < kBallCount; ++i) objectBallMoves |= match.physical(i).velocity.x > 0.0f;
  EXPECT_TRUE(objectBallMoves);
}

}  // namespace
}  // namespace pool
