// A headless harness that plays the match like a person at the remote: keys
// and pointer in, frame updates of a fixed length, no window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "pool_FakeMatchHost.h"
#include "pool_Match.h"

namespace pool {
namespace {

// One update per simulation step: 1/32 s is exact in binary, so stroke
// times add up without rounding.
constexpr float kFrame = 1.0f / 32.0f;

glm::vec2 pixelOf(const TableView& view, glm::vec2 ball) {
  const glm::vec4 clip = view.convertBallWorldSpaceToClipSpace(glm::vec3(ball * TableView::kWorldPerBall, 0.0f));
  return {(clip.x / clip.w + 1.0f) / 2.0f * view.displayWidth, (1.0f - clip.y / clip.w) / 2.0f * view.displayHeight};
}

class Harness : public ::testing::Test {
 protected:
  Harness() : match(services, screens) {
    screens.match = &match;
    services.monotonic = 42'000'000;  // fixes the rack
    match.setGameState(GameState::MenuEnter);
  }

  // One frame, then the table invariants: every ball on the table lies
  // inside the cushion rectangle, and nothing is NaN.
  void frame() {
    match.update(kFrame);
    ++frames;
    for (int i = 0; i < kBallCount; ++i) {
      const BallPhysical& ball = match.physical(i);
      ASSERT_TRUE(std::isfinite(ball.position.x) && std::isfinite(ball.position.y)) << "ball " << i;
      ASSERT_TRUE(std::isfinite(ball.velocity.x) && std::isfinite(ball.velocity.y)) << "ball " << i;
      if (!ball.enabled) continue;
      ASSERT_GE(ball.position.x, match.physics.left) << "ball " << i << " frame " << frames;
      ASSERT_LE(ball.position.x, match.physics.right) << "ball " << i << " frame " << frames;
      ASSERT_GE(ball.position.y, match.physics.bottom) << "ball " << i << " frame " << frames;
      ASSERT_LE(ball.position.y, match.physics.top) << "ball " << i << " frame " << frames;
    }
  }

  void framesUntil(GameState::Value state, int limit) {
    for (int i = 0; i < limit && match.state != state; ++i) {
      frame();
      if (HasFatalFailure()) return;
    }
    ASSERT_EQ(match.state, state);
  }

  // From the main menu through the options screen to the break.
  void startTwoPlayerMatch() {
    framesUntil(GameState::MainMenu, 5);
    match.onKeyDown(kKeyDown);  // "two players"
    match.onKeyDown(kKeyOk);
    framesUntil(GameState::Options, 5);
    match.onKeyDown(kKeyOk);  // "play"
    framesUntil(GameState::BallInHand, 60);
  }

  FakeMatchServices services;
  FakeMatchScreens screens;
  Match match;
  int frames = 0;
};

TEST_F(Harness, BreakAtFullPowerHitsTheApexAndReachesTheVerdict) {
  ASSERT_NO_FATAL_FAILURE(startTwoPlayerMatch());
  const glm::vec2 spot(match.physics.headStringX - (match.physics.right - match.physics.left) * 0.001f, 0.0f);
  EXPECT_EQ(match.physical(0).position, spot);

  match.onKeyDown(kKeyOk);
  ASSERT_EQ(match.state, GameState::Aiming);
  for (int i = 0; i < 30; ++i) match.onKeyDown(kKeyUp);
  EXPECT_EQ(match.shot.shot_power, 1.0f);
  EXPECT_EQ(match.shot.cue_angle, 0.0f);
  EXPECT_EQ(match.shot.getShotVelocity(), glm::vec2(66.0f, 0.0f));

  std::vector<glm::vec2> racked;
  for (int i = 0; i < kBallCount; ++i) racked.push_back(match.physical(i).position);
  match.onKeyDown(kKeyOk);
  ASSERT_EQ(match.state, GameState::Stroke);
  // Sixteen frames make 0.5 s exactly: the cue ball is struck in the first
  // step that passes 0.5 s, the seventeenth.
  for (int i = 0; i < 16; ++i) {
    ASSERT_NO_FATAL_FAILURE(frame());
    ASSERT_EQ(match.state, GameState::Stroke) << "frame " << i;
    EXPECT_EQ(match.physical(0).position, spot);
  }
  ASSERT_NO_FATAL_FAILURE(frame());
  ASSERT_EQ(match.state, GameState::BallsRolling);
  EXPECT_THAT(services.cueHits, ::testing::ElementsAre(1.0f));
  EXPECT_EQ(match.physical(0).velocity.y, 0.0f);
  // 66 units per second, then one frame of damping and friction.
  BallPhysical expected;
  expected.velocity = glm::vec2(66.0f, 0.0f);
  for (int i = 0; i < 11; ++i) ball_apply_velocity_damping_and_friction(expected, kFrame / 11.0f);
  EXPECT_NEAR(match.physical(0).velocity.x, expected.velocity.x, 1e-3f);
  EXPECT_NEAR(match.physical(0).position.x - spot.x, 66.0f * kFrame, 0.05f);
  EXPECT_EQ(match.rules.ball_kinds_before_shot[kSolid], 7);
  EXPECT_EQ(match.rules.ball_kinds_before_shot[kStripe], 7);

  std::vector<GameState::Value> seen;
  for (int i = 0; i < 4000 && match.state != GameState::TurnOver && match.state != GameState::FoulNotice; ++i) {
    ASSERT_NO_FATAL_FAILURE(frame());
    if (seen.empty() || seen.back() != match.state) seen.push_back(match.state);
  }
  EXPECT_EQ(match.rules.first_touched_ball, 1);
  EXPECT_TRUE(match.rules.ball_kinds_touched_first[kSolid]);
  EXPECT_THAT(seen, ::testing::IsSupersetOf({GameState::ShotVerdict}));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], GameState::ShotVerdict);
  EXPECT_TRUE(seen.back() == GameState::TurnOver || seen.back() == GameState::FoulNotice);
  EXPECT_TRUE(match.rules.shot_was_break);
  EXPECT_TRUE(match.rules.break_done);
  // The break scattered the rack.
  int moved = 0;
  for (int i = 1; i < kBallCount; ++i) {
    moved += glm::length(match.physical(i).position - racked[i]) > 2.0f ? 1 : 0;
  }
  EXPECT_GE(moved, 5);
}

// The legal target nearest the cue ball for the player at the table.
int chooseTarget(Match& match) {
  const int group = match.rules.ball_kind[match.rules.whos_turn];
  const bool assigned = match.rules.ball_kind_determined_between_players;
  int best = -1;
  float bestDistance = 1e9f;
  auto consider = [&](bool allowBlack) {
    for (int i = 1; i < kBallCount; ++i) {
      if (!match.balls[i]->in_game) continue;
      const int kind = match.balls[i]->description->kind;
      const bool legal = kind == kBlack ? allowBlack : (!assigned || kind == group);
      if (!legal) continue;
      const float d = glm::length(match.physical(i).position - match.physical(0).position);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
  };
  consider(false);
  if (best < 0) consider(true);
  return best;
}

TEST_F(Harness, WholeMatchIsPlayedToItsEndByKeysAndPointer) {
  ASSERT_NO_FATAL_FAILURE(startTwoPlayerMatch());
  int shots = 0;
  int racksSeen = 0;
  while (match.state != GameState::Endgame && shots < 3000) {
    if (match.state == GameState::BallInHand) {
      match.onKeyDown(kKeyOk);
      if (match.state == GameState::BallInHand) {
        // Too close to a ball: push the cue ball along a little.
        match.onKeyDown(kKeyUp);
        for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(frame());
        continue;
      }
    }
    if (match.state == GameState::Aiming) {
      const int target = chooseTarget(match);
      ASSERT_GE(target, 0);
      // A direction key blocks the pointer for 3 s: let it expire first.
      while (match.pointer_block_time > 0.0f) ASSERT_NO_FATAL_FAILURE(frame());
      const glm::vec2 pixel = pixelOf(match.view, match.physical(target).position);
      match.onPointerMove(pixel.x, pixel.y);
      match.onKeyDown(kKeyOk);  // locks the aim
      ASSERT_TRUE(match.shot.cue_mouse_control_done);
      const float wanted = 0.5f + 0.1f * static_cast<float>(shots % 5);
      while (match.shot.shot_power < wanted - 0.01f) match.onKeyDown(kKeyUp);
      while (match.shot.shot_power > wanted + 0.01f) match.onKeyDown(kKeyDown);
      match.onKeyDown(kKeyOk);  // strikes
      ASSERT_EQ(match.state, GameState::Stroke);
      ++shots;
    }
    const int scoreBefore = match.rules.rounds_score[0] + match.rules.rounds_score[1];
    ASSERT_NO_FATAL_FAILURE(frame());
    if (match.rules.rounds_score[0] + match.rules.rounds_score[1] != scoreBefore) ++racksSeen;
  }
  ASSERT_EQ(match.state, GameState::Endgame) << shots << " shots";
  RecordProperty("shots", shots);
  EXPECT_EQ(std::max(match.rules.rounds_score[0], match.rules.rounds_score[1]), match.racksToWin());
  EXPECT_EQ(match.rules.rounds_score[0] + match.rules.rounds_score[1], racksSeen);
  EXPECT_THAT(services.events, ::testing::Contains("endgame-start"));
  EXPECT_EQ(match.simulateContext.iterationCapHits, 0u);
}

}  // namespace
}  // namespace pool
