// The computer plays whole matches against itself, headless, through the
// match's computer-player seams, with a fixed rack seed.
#include <gtest/gtest.h>

#include <cmath>

#include "pool_Bot.h"
#include "pool_FakeMatchHost.h"

namespace pool {
namespace {

constexpr float kFrame = 1.0f / 32.0f;

class BotPlay : public ::testing::Test {
 protected:
  BotPlay() : match(services, screens), bot(match) {
    screens.match = &match;
    services.bot = &bot;
    services.monotonic = 42'000'000;  // fixes the rack
    std::srand(7);
    match.startOptions.botsPlay = true;
    match.startOptions.timeFactor = 8.0f;
  }

  // One frame, then the table invariants: nothing is NaN and every ball on
  // the table lies inside the cushion rectangle.
  void frame() {
    match.update(kFrame);
    for (int i = 0; i < kBallCount; ++i) {
      const BallPhysical& ball = match.physical(i);
      ASSERT_TRUE(std::isfinite(ball.position.x) && std::isfinite(ball.position.y)) << "ball " << i;
      ASSERT_TRUE(std::isfinite(ball.velocity.x) && std::isfinite(ball.velocity.y)) << "ball " << i;
      if (!ball.enabled) continue;
      ASSERT_GE(ball.position.x, match.physics.left) << "ball " << i;
      ASSERT_LE(ball.position.x, match.physics.right) << "ball " << i;
      ASSERT_GE(ball.position.y, match.physics.bottom) << "ball " << i;
      ASSERT_LE(ball.position.y, match.physics.top) << "ball " << i;
    }
    ASSERT_TRUE(std::isfinite(match.shot.cue_angle));
    ASSERT_TRUE(std::isfinite(match.shot.shot_power));
  }

  FakeMatchServices services;
  FakeMatchScreens screens;
  Match match;
  Bot bot;
};

TEST_F(BotPlay, PlaysAWholeMatchAgainstItselfAndStartsTheNextWithinFiveSeconds) {
  match.options.rack_number = 3;
  match.resetGame();
  int shots = 0;
  bool wasStroke = false;
  // About 40 simulated minutes at most.
  const int limit = 40 * 60 * 4;
  int frames = 0;
  for (; frames < limit && match.state != GameState::EndgameEnter && match.state != GameState::Endgame; ++frames) {
    ASSERT_NO_FATAL_FAILURE(frame());
    const bool stroke = match.state == GameState::Stroke;
    if (stroke && !wasStroke) ++shots;
    wasStroke = stroke;
  }
  ASSERT_TRUE(match.state == GameState::EndgameEnter || match.state == GameState::Endgame)
      << "state " << match.state << " after " << shots << " shots";
  RecordProperty("shots", shots);
  EXPECT_EQ(std::max(match.rules.rounds_score[0], match.rules.rounds_score[1]), match.racksToWin());
  EXPECT_EQ(match.simulateContext.iterationCapHits, 0u);

  // Without input the next match starts 5 s of simulated time after the
  // end screen appears (the restart counts from the first step that sees it).
  const int resetsBefore = services.computerResets;
  float simulated = 0.0f;
  while (simulated < 10.0f && services.computerResets == resetsBefore) {
    ASSERT_NO_FATAL_FAILURE(frame());
    simulated += kFrame * match.startOptions.timeFactor;
  }
  EXPECT_EQ(services.computerResets, resetsBefore + 1);
  EXPECT_GE(simulated, 5.0f - kFrame * match.startOptions.timeFactor);
  EXPECT_LE(simulated, 5.0f + kFrame * match.startOptions.timeFactor);
  EXPECT_EQ(match.rules.rounds_score[0] + match.rules.rounds_score[1], 0);
  EXPECT_NE(match.state, GameState::Endgame);
}

}  // namespace
}  // namespace pool
