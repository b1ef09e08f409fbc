#include "pool_Match.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "pool_FakeMatchHost.h"

namespace pool {
namespace {

class MatchTest : public ::testing::Test {
 protected:
  MatchTest() : match(services, screens) { screens.match = &match; }

  float r() const { return match.physics.ballRadius; }

  // Takes a ball off the table as if it had fallen in an earlier shot.
  void removeBeforeShot(int ball) {
    match.balls[ball]->in_game = false;
    match.physical(ball).enabled = 0;
  }
  // A ball falls during the shot being judged.
  void fallDuringShot(int ball) {
    match.physical(ball).enabled = 0;
    match.physical(ball).pocketed = 1;
  }

  FakeMatchServices services;
  FakeMatchScreens screens;
  Match match;
};

TEST_F(MatchTest, EveryStateChangeIsLoggedWithTheFullWallClockTime) {
  services.wall = 1'765'432'109'876;
  ::testing::internal::CaptureStdout();
  match.setGameState(GameState::Aiming);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "setGameState: 17, timestamp: 1765432109876\n");
  EXPECT_EQ(match.state, GameState::Aiming);
}

// ---------------------------------------------------------------------------
// Rack.

TEST_F(MatchTest, RackPutsTheApexOnTheFootSpotAndTheCueBallBehindTheHeadString) {
  match.resetField();
  const float R = r();
  const glm::vec2 apex = match.physical(1).position;
  EXPECT_FLOAT_EQ(apex.x, match.physics.footSpotX);
  EXPECT_LE(std::fabs(apex.y), 0.005f * R + 1e-6f);
  const glm::vec2 black = match.physical(kBlackBall).position;
  EXPECT_FLOAT_EQ(black.x, match.physics.footSpotX + 4.0f * 0.8660254f * R);
  EXPECT_LE(std::fabs(black.y), 0.005f * R + 1e-6f);
  EXPECT_FLOAT_EQ(match.physical(0).position.x, -16.535f - 66.14f * 0.001f);
  EXPECT_EQ(match.physical(0).position.y, 0.0f);
  for (int i = 0; i < kBallCount; ++i) {
    EXPECT_TRUE(match.balls[i]->in_game);
    EXPECT_TRUE(match.balls[i]->rendered);
    EXPECT_EQ(match.physical(i).enabled, 1);
    EXPECT_EQ(match.physical(i).velocity, glm::vec2(0, 0));
    for (int j = i + 1; j < kBallCount; ++j) {
      // Neighbours are 2.01 R apart in a row and sqrt(3 + 1.01^2) R across
      // rows; the jitter of 0.01 R may bring them a hair closer than 2 R.
      EXPECT_GT(glm::length(match.physical(i).position - match.physical(j).position), 1.985f * R) << i << " " << j;
    }
  }
  EXPECT_FLOAT_EQ(match.shot.shot_power, 0.5f);
  EXPECT_TRUE(match.balls_rest);
}

TEST_F(MatchTest, RacksInTheSameMillisecondRepeatAndTheNextMillisecondDiffers) {
  services.monotonic = 123'456'000;
  match.resetField();
  std::vector<glm::vec2> first;
  for (int i = 0; i < kBallCount; ++i) first.push_back(match.physical(i).position);
  services.monotonic += 999;
  match.resetField();
  for (int i = 0; i < kBallCount; ++i) EXPECT_EQ(match.physical(i).position, first[i]) << i;
  services.monotonic += 1;
  match.resetField();
  int moved = 0;
  for (int i = 0; i < kBallCount; ++i) moved += match.physical(i).position != first[i] ? 1 : 0;
  EXPECT_GT(moved, 0);
}

TEST_F(MatchTest, NewMatchGivesTheBreakToTheChosenPlayer) {
  match.options.first_to_break = 1;
  match.rules.whos_turn = 0;
  match.rules.rounds_score[0] = 2;
  match.rules.ball_kind_determined_between_players = true;
  match.rules.break_done = true;
  match.shot.cue_angle = 1.0f;
  match.resetGame();
  EXPECT_EQ(match.state, GameState::BallInHandEnter);
  EXPECT_EQ(match.rules.whos_turn, 1);
  EXPECT_EQ(match.rules.rounds_score[0], 0);
  EXPECT_FALSE(match.rules.ball_kind_determined_between_players);
  EXPECT_FALSE(match.rules.break_done);
  EXPECT_TRUE(match.rules.kitchen_only);
  EXPECT_EQ(match.shot.cue_angle, 0.0f);
  EXPECT_EQ(match.foul_notice_time, 2.0f);
  EXPECT_EQ(services.computerResets, 1);
  ASSERT_EQ(services.cues.size(), 1u);
  EXPECT_THAT(services.cues[0].cue.files, ::testing::ElementsAre("sounds/game_start.raw"));
  EXPECT_EQ(services.cues[0].channel, 1);
}

// ---------------------------------------------------------------------------
// Shot judgement.

struct VerdictCase {
  const char* name;
  bool assigned;  // player 0 has solids, player 1 stripes
  bool breakDoneBefore;
  std::vector<int> goneBefore;  // balls already off the table
  int firstTouched;             // ball number, -1 for none
  std::vector<int> fell;        // balls pocketed by this shot
  bool foul, switchTurn, lost, won, wasBreak;
  GameState::Value after;  // the state after the consequences
};

class ShotVerdict : public MatchTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(ShotVerdict, JudgesTheShotAndCarriesOutItsConsequences) {
  const VerdictCase& c = GetParam();
  match.resetField();
  match.rules.whos_turn = 0;
  match.rules.ball_kind_determined_between_players = c.assigned;
  match.rules.ball_kind[0] = kSolid;
  match.rules.ball_kind[1] = kStripe;
  match.rules.break_done = c.breakDoneBefore;
  for (int ball : c.goneBefore) removeBeforeShot(ball);
  // Spread the rack so that a respotted black finds the foot spot free.
  for (int i = 1; i < kBallCount; ++i) {
    match.physical(i).position = glm::vec2(-30.0f + 2.5f * static_cast<float>(i), 10.0f);
  }
  match.setGameState(GameState::Aiming);
  match.hitBallWithCue({0, 0}, match.cueBall());
  match.shot.cue_animation_time = 0.6f;  // the stroke completes in the next step
  match.step(0.001f);
  ASSERT_EQ(match.state, GameState::BallsRolling);
  match.physical(0).velocity = glm::vec2(0, 0);
  if (c.firstTouched >= 0) Match::cueball_first_touch_callback(&match, c.firstTouched);
  for (int ball : c.fell) fallDuringShot(ball);
  match.step(0.001f);  // pockets the fallen balls, notices the rest
  match.step(0.001f);  // BallsRolling -> ShotVerdict
  ASSERT_EQ(match.state, GameState::ShotVerdict);
  match.step(0.001f);

  EXPECT_EQ(match.rules.shot_foul, c.foul) << c.name;
  EXPECT_EQ(match.rules.shot_switch_turn, c.switchTurn) << c.name;
  EXPECT_EQ(match.rules.shot_lost, c.lost) << c.name;
  EXPECT_EQ(match.rules.shot_won, c.won) << c.name;
  EXPECT_EQ(match.rules.shot_was_break, c.wasBreak) << c.name;
  if (c.foul) {
    EXPECT_EQ(match.state, GameState::FoulNotice);
    // The notice shows for 2 s.
    for (int i = 0; i < 199; ++i) match.step(0.01f);
    EXPECT_EQ(match.state, GameState::FoulNotice);
    match.step(0.02f);
  }
  ASSERT_EQ(match.state, GameState::TurnOver);
  match.step(0.001f);
  EXPECT_EQ(match.state, c.after) << c.name;
  EXPECT_EQ(match.rules.whos_turn, c.switchTurn ? 1 : 0) << c.name;
}

using V = VerdictCase;
using S = GameState;
INSTANTIATE_TEST_SUITE_P(
    Rules, ShotVerdict,
    ::testing::Values(
        // The break pockets one solid: groups stay open, the breaker plays on.
        V{"breakPocketsOneSolid", false, false, {}, 1, {3}, false, false, false, false, true, S::Aiming},
        // Open table, two solids and a stripe fall: open, the shooter plays on.
        V{"openTableTwoSolidsOneStripe", false, true, {}, 2, {2, 3, 9}, false, false, false, false, false, S::Aiming},
        // Groups set, first touch on the opponent's ball, own ball falls.
        V{"wrongFirstTouchWithGroupsSet", true, true, {}, 10, {2}, true, true, false, false, false, S::BallInHandEnter},
        // The black on the break is no loss; it comes back.
        V{"blackOnTheBreak", false, false, {}, 1, {8}, false, true, false, false, true, S::Aiming},
        // Group cleared, black and cue ball fall: won, the fallen cue is no foul.
        V{"blackAndCueAfterClearingTheGroup",
          true,
          true,
          {1, 2, 3, 4, 5, 6, 7},
          8,
          {8, 0},
          false,
          false,
          false,
          true,
          false,
          S::RackOverEnter},
        // The black while the group still has balls: lost, to the opponent.
        V{"blackWithTheGroupLeft", true, true, {1, 2, 3}, 4, {8}, false, true, true, false, false, S::RackOverEnter},
        // The black with the last own ball in the same shot is still a loss.
        V{"blackTogetherWithTheLastGroupBall",
          true,
          true,
          {1, 2, 3, 4, 5, 6},
          7,
          {7, 8},
          false,
          true,
          true,
          false,
          false,
          S::RackOverEnter},
        // Touching nothing before the break: foul, ball in hand.
        V{"missBeforeTheBreak", false, false, {}, -1, {}, true, true, false, false, false, S::BallInHandEnter},
        // Touching nothing with the group already cleared is no foul.
        V{"missWithTheGroupCleared",
          true,
          true,
          {1, 2, 3, 4, 5, 6, 7},
          -1,
          {},
          false,
          true,
          false,
          false,
          false,
          S::Aiming},
        // Open table: the black first is a foul while group balls remain.
        V{"openTableBlackFirst", false, true, {}, 8, {}, true, true, false, false, false, S::BallInHandEnter},
        // A fallen cue ball alone passes the turn without a foul.
        V{"scratchAfterALegalTouch", true, true, {}, 3, {0}, false, true, false, false, false, S::BallInHandEnter},
        // Own ball falls after a legal first touch: the shooter plays on.
        V{"legalPot", true, true, {}, 5, {5}, false, false, false, false, false, S::Aiming},
        // Legal touch, nothing falls: the turn passes.
        V{"legalTouchNoPot", true, true, {}, 5, {}, false, true, false, false, false, S::Aiming},
        // Open table, the black falls with groups still on the table: lost.
        V{"openTableBlackAfterTheBreak", false, true, {}, 2, {8}, false, true, true, false, false, S::RackOverEnter}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// Drives one judged shot from a prepared table: the stroke, the fallen
// balls, the verdict, and the consequences.
class Consequences : public MatchTest {
 protected:
  void shoot(int firstTouched, std::initializer_list<int> fell) {
    match.setGameState(GameState::Aiming);
    match.hitBallWithCue({0, 0}, match.cueBall());
    match.shot.cue_animation_time = 0.6f;
    match.step(0.001f);
    match.physical(0).velocity = glm::vec2(0, 0);
    if (firstTouched >= 0) Match::cueball_first_touch_callback(&match, firstTouched);
    for (int ball : fell) fallDuringShot(ball);
    for (int i = 0; i < 3; ++i) match.step(0.001f);
    if (match.state == GameState::FoulNotice) match.foul_notice_time = 1.0f;
    for (int i = 0; i < 2 && match.state != GameState::TurnOver; ++i) match.step(0.001f);
    ASSERT_EQ(match.state, GameState::TurnOver);
    match.step(0.001f);
  }
};

TEST_F(Consequences, FirstGroupPotAfterTheBreakAssignsTheGroups) {
  match.resetField();
  match.rules.break_done = true;
  match.rules.whos_turn = 1;
  shoot(9, {9});
  EXPECT_TRUE(match.rules.ball_kind_determined_between_players);
  EXPECT_EQ(match.rules.ball_kind[1], kStripe);
  EXPECT_EQ(match.rules.ball_kind[0], kSolid);
  EXPECT_EQ(match.rules.whos_turn, 1);
}

TEST_F(Consequences, BlackOnTheBreakIsRespottedAlongTheLongAxis) {
  match.resetField();
  shoot(1, {8});
  const float R = r();
  EXPECT_TRUE(match.balls[kBlackBall]->in_game);
  EXPECT_EQ(match.physical(kBlackBall).enabled, 1);
  EXPECT_EQ(match.physical(kBlackBall).pocketed, 0);
  // The rack still covers the foot spot: the first free 2 R step beyond it.
  const glm::vec2 spot = match.physical(kBlackBall).position;
  EXPECT_FLOAT_EQ(spot.y, 0.0f);
  EXPECT_GT(spot.x, match.physics.footSpotX);
  EXPECT_NEAR(std::fmod(spot.x - match.physics.footSpotX, 2.0f * R), 0.0f, 1e-3f);
  for (int i = 0; i < kBallCount; ++i) {
    if (i == kBlackBall || !match.physical(i).enabled) continue;
    EXPECT_GE(glm::length(match.physical(i).position - spot), 2.125f * R);
  }
}

TEST_F(Consequences, RespotScansTheWholeTableWhenTheLongAxisIsFull) {
  match.resetField();
  const float R = r();
  // A ball on every third 2 R step of the middle line blocks that step and
  // its two neighbours: fourteen balls block all forty.
  const int blockingSteps[14] = {8, 5, 2, -1, -4, -7, -10, -13, -16, -19, -22, -25, -28, -30};
  int next = 0;
  for (int i = 1; i < kBallCount; ++i) {
    if (i == kBlackBall) continue;
    const float x = match.physics.footSpotX + 2.0f * R * static_cast<float>(blockingSteps[next++]);
    match.physical(i).position = glm::vec2(x, 0.0f);
  }
  match.physical(0).position = glm::vec2(0.0f, 10.0f);
  match.physical(kBlackBall).position = glm::vec2(0.0f, -10.0f);
  // On the break, so that the black comes back.
  ::testing::internal::CaptureStdout();
  shoot(1, {8});
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, ::testing::HasSubstr("respot: the foot spot line is full"));
  const glm::vec2 spot = match.physical(kBlackBall).position;
  for (int i = 0; i < kBallCount; ++i) {
    if (i == kBlackBall || !match.physical(i).enabled) continue;
    EXPECT_GE(glm::length(match.physical(i).position - spot), 2.125f * R) << i;
  }
  EXPECT_GT(spot.x, match.physics.left + 1.01f * R);
  EXPECT_LT(spot.y, match.physics.top - 1.01f * R);
}

TEST_F(Consequences, RespotFallsBackToTheFootSpotWhenTheTableIsFull) {
  // Balls of radius 10 on the same table: three of them leave no free place.
  match.physics.ballRadius = 10.0f;
  for (int i = 0; i < kBallCount; ++i) {
    match.balls[i]->in_game = false;
    match.physical(i).enabled = 0;
    match.physical(i).velocity = glm::vec2(0, 0);
  }
  const glm::vec2 blockers[3] = {{-15.0f, 0.0f}, {0.0f, 0.0f}, {15.0f, 0.0f}};
  for (int i = 0; i < 3; ++i) {
    match.balls[i + 1]->in_game = true;
    match.physical(i + 1).enabled = 1;
    match.physical(i + 1).position = blockers[i];
  }
  match.balls[0]->in_game = true;
  match.physical(0).enabled = 1;
  match.physical(0).position = glm::vec2(-30.0f, 14.0f);
  match.setGameState(GameState::TurnOver);
  ::testing::internal::CaptureStdout();
  match.step(0.001f);
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, ::testing::HasSubstr("respot: no free spot on the table, black placed on the foot spot"));
  EXPECT_EQ(match.physical(kBlackBall).position, glm::vec2(match.physics.footSpotX, 0.0f));
  EXPECT_TRUE(match.balls[kBlackBall]->in_game);
  EXPECT_EQ(match.state, GameState::Aiming);
}

TEST_F(Consequences, FoulBeforeTheBreakKeepsTheCueBallBehindTheHeadString) {
  match.resetField();
  shoot(-1, {});
  EXPECT_EQ(match.state, GameState::BallInHandEnter);
  EXPECT_TRUE(match.rules.kitchen_only);
  EXPECT_LE(match.physical(0).position.x, match.physics.headStringX);
  EXPECT_TRUE(match.isCueBallPositionValid());
}

TEST_F(Consequences, FoulAfterTheBreakGivesBallInHandAnywhere) {
  match.resetField();
  match.rules.break_done = true;
  match.rules.ball_kind_determined_between_players = true;
  shoot(12, {});
  EXPECT_EQ(match.state, GameState::BallInHandEnter);
  EXPECT_FALSE(match.rules.kitchen_only);
  EXPECT_EQ(match.rules.whos_turn, 1);
  EXPECT_TRUE(match.balls[0]->in_game);
}

TEST_F(Consequences, TheRackCountEndsTheMatchAndTheWinnerBreaksTheNext) {
  match.menus.main_menu_focus = 1;  // two players
  match.options.rack_number = 3;
  match.resetGame();
  // Player 1 wins the first rack (player 0 sinks the black too early).
  match.rules.break_done = true;
  match.rules.ball_kind_determined_between_players = true;
  shoot(2, {8});
  ASSERT_EQ(match.state, GameState::RackOverEnter);
  EXPECT_EQ(match.rules.whos_turn, 1);
  for (int i = 0; i < 302 && match.state != GameState::BallInHandEnter; ++i) match.step(0.01f);
  EXPECT_EQ(match.rules.rounds_score[1], 1);
  ASSERT_EQ(match.state, GameState::BallInHandEnter);
  EXPECT_EQ(match.rules.whos_turn, 1);
  EXPECT_FALSE(match.rules.break_done);
  EXPECT_FALSE(match.rules.ball_kind_determined_between_players);
  EXPECT_TRUE(match.balls[kBlackBall]->in_game);

  // Player 1 clears stripes and sinks the black: the second rack ends it.
  match.rules.break_done = true;
  match.rules.ball_kind_determined_between_players = true;
  for (int ball = 9; ball <= 15; ++ball) removeBeforeShot(ball);
  shoot(8, {8});
  ASSERT_EQ(match.state, GameState::RackOverEnter);
  for (int i = 0; i < 400 && match.state != GameState::Endgame; ++i) match.step(0.01f);
  EXPECT_EQ(match.rules.rounds_score[1], 2);
  EXPECT_EQ(match.state, GameState::Endgame);
  EXPECT_THAT(services.events, ::testing::Contains("endgame-start"));
  // Two players: the winner's tune.
  EXPECT_EQ(services.playedFiles().back(), "sounds/player_win.raw");
  EXPECT_FLOAT_EQ(services.cues.back().cue.volume, 0.7f);
}

TEST_F(Consequences, LosingToTheTvPlaysTheLosersTune) {
  match.menus.main_menu_focus = 0;  // against the TV
  match.options.rack_number = 1;
  match.resetGame();
  match.rules.whos_turn = 1;
  match.rules.break_done = true;
  match.rules.ball_kind_determined_between_players = true;
  for (int ball = 9; ball <= 15; ++ball) removeBeforeShot(ball);
  shoot(8, {8});
  for (int i = 0; i < 400 && match.state != GameState::Endgame; ++i) match.step(0.01f);
  EXPECT_EQ(match.state, GameState::Endgame);
  EXPECT_EQ(services.playedFiles().back(), "sounds/player_loose.raw");
}

// ---------------------------------------------------------------------------
// The step: rest check, collision sounds, pocketing.

TEST_F(MatchTest, PocketingStartsTheFadeAndPlaysOnChannelOne) {
  match.resetField();
  match.setGameState(GameState::BallsRolling);
  fallDuringShot(3);
  match.step(0.001f);
  EXPECT_FALSE(match.balls[3]->in_game);
  EXPECT_TRUE(match.balls[3]->pocketing);
  EXPECT_EQ(match.balls[3]->pocketing_time, 0.0f);
  EXPECT_TRUE(match.rules.kind_pocketed[kSolid]);
  ASSERT_FALSE(services.cues.empty());
  EXPECT_THAT(services.cues.back().cue.files, ::testing::ElementsAre("sounds/ball_pocketing.raw"));
  EXPECT_EQ(services.cues.back().channel, 1);
}

struct SoundCase {
  const char* name;
  glm::vec2 position1;
  glm::vec2 velocity1;
  const char* expectedFile;
  const char* expectedCue;
};
class CollisionSound : public MatchTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(CollisionSound, ChoosesTheFileByContactAndImpactSpeed) {
  const SoundCase& c = GetParam();
  for (int i = 0; i < kBallCount; ++i) {
    match.balls[i]->in_game = false;
    match.physical(i).enabled = 0;
  }
  match.balls[1]->in_game = true;
  match.physical(1).enabled = 1;
  match.physical(1).position = c.position1;
  match.physical(1).velocity = c.velocity1;
  match.balls[2]->in_game = true;
  match.physical(2).enabled = 1;
  match.physical(2).position = c.position1 + glm::vec2(1.6f, 0.0f);
  match.setGameState(GameState::BallsRolling);
  match.rules.balls_touched = true;
  match.step(0.003f);
  ASSERT_FALSE(services.cues.empty());
  EXPECT_EQ(services.cues.back().cue.files.back(), c.expectedFile);
  EXPECT_EQ(services.cues.back().cue.name, c.expectedCue);
  EXPECT_EQ(services.cues.back().channel, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Impacts, CollisionSound,
    ::testing::Values(
        SoundCase{"ballEasy", {0, 0}, {10, 0}, "sounds/ball_to_ball_easy.raw", "test_que"},
        SoundCase{"ballNormal", {0, 0}, {40, 0}, "sounds/ball_to_ball_normal.raw", "test_que"},
        SoundCase{"ballHard", {0, 0}, {90, 0}, "sounds/ball_to_ball_hard.raw", "test_que"},
        SoundCase{
            "cushionEasy", {-33.07f + 0.81f, 5}, {-5, 0}, "sounds/ball_to_cushion_easy.raw", "ball_to_cushion_easy"},
        SoundCase{
            "cushionHard", {-33.07f + 0.81f, 5}, {-50, 0}, "sounds/ball_to_cushion_hard.raw", "ball_to_cushion_hard"}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

TEST_F(MatchTest, CollisionSoundsTakeTurnsOnChannelsTwoToFour) {
  std::vector<int32_t> channels;
  for (int shot = 0; shot < 4; ++shot) {
    for (int i = 0; i < kBallCount; ++i) {
      match.balls[i]->in_game = false;
      match.physical(i).enabled = 0;
    }
    match.balls[1]->in_game = true;
    match.physical(1).enabled = 1;
    match.physical(1).position = glm::vec2(-33.07f + 0.81f, 0);
    match.physical(1).velocity = glm::vec2(-10, 0);
    match.setGameState(GameState::BallsRolling);
    match.step(0.003f);
    channels.push_back(services.cues.back().channel);
  }
  EXPECT_THAT(channels, ::testing::ElementsAre(2, 3, 4, 2));
}

TEST_F(MatchTest, MissingCushionCueRaisesOutOfRange) {
  services.namedCues.clear();
  for (int i = 1; i < kBallCount; ++i) {
    match.balls[i]->in_game = false;
    match.physical(i).enabled = 0;
  }
  match.balls[0]->in_game = true;
  match.physical(0).enabled = 1;
  match.physical(0).position = glm::vec2(-33.07f + 0.81f, 0);
  match.physical(0).velocity = glm::vec2(-10, 0);
  match.setGameState(GameState::BallsRolling);
  EXPECT_THROW(match.step(0.003f), std::out_of_range);
}

TEST_F(MatchTest, UpdateCutsFrameTimeIntoStepsScaledByTheTimeFactor) {
  match.setGameState(GameState::RackOver);
  match.round_over_animation_timer = 0.0f;
  match.startOptions.timeFactor = 2.0f;
  match.update(0.1f);
  EXPECT_NEAR(match.round_over_animation_timer, 0.2f / 3.0f, 1e-6f);
  match.startOptions.paused = true;
  match.update(0.1f);
  EXPECT_NEAR(match.round_over_animation_timer, 0.2f / 3.0f, 1e-6f);
  match.startOptions.paused = false;
  match.active = false;
  match.update(0.1f);
  EXPECT_NEAR(match.round_over_animation_timer, 0.2f / 3.0f, 1e-6f);
}

TEST_F(MatchTest, ComputerPlayerRunsBeforeTheStateOnlyWhenItPlays) {
  match.setGameState(GameState::MainMenu);
  match.menus.main_menu_focus = 1;  // two players
  match.update(0.1f);
  EXPECT_TRUE(services.computerSteps.empty());
  match.menus.main_menu_focus = 0;  // against the TV, its turn
  match.rules.whos_turn = 1;
  match.update(0.1f);
  EXPECT_EQ(services.computerSteps.size(), 4u);
  for (float step : services.computerSteps) EXPECT_LE(step, 0.033f);
}

}  // namespace
}  // namespace pool
