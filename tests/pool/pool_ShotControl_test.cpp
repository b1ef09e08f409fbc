// Shot control on its own: the stroke's timing and the turning keys as the
// computer player holds them. Aiming by keys and pointer through the match
// is in pool_MatchInput_test.cpp.
#include "pool_ShotControl.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <glm/geometric.hpp>

namespace pool {
namespace {

TEST(ShotControl, TheCueReachesTheBallHalfASecondIntoTheStrokeAndRestsAfterOne) {
  ShotControl shot;
  shot.beginStroke({3.0f, -2.0f});
  EXPECT_TRUE(shot.cue_animating);
  EXPECT_EQ(shot.cue_animation_ball_position, glm::vec2(3.0f, -2.0f));
  int strikeStep = -1;
  float largestOffset = 0.0f;
  for (int i = 0; i < 12; ++i) {
    // The match stops waiting for the cue once it has struck.
    if (shot.strokeStep(0.1f, strikeStep < 0)) {
      EXPECT_EQ(strikeStep, -1) << "struck twice";
      strikeStep = i;
    }
    largestOffset = std::max(largestOffset, shot.cue_offset);
  }
  // Steps end at 0.1, 0.2, ...: the sixth passes 0.5 s.
  EXPECT_EQ(strikeStep, 5);
  EXPECT_GT(largestOffset, 0.9f) << "the cue is drawn back before it strikes";
  EXPECT_FALSE(shot.cue_animating);
  EXPECT_EQ(shot.cue_offset, 0.0f);
}

TEST(ShotControl, AStrokeNobodyWaitsForNeverStrikes) {
  ShotControl shot;
  shot.beginStroke({0.0f, 0.0f});
  for (int i = 0; i < 12; ++i) EXPECT_FALSE(shot.strokeStep(0.1f, false)) << i;
  EXPECT_FALSE(shot.cue_animating);
}

TEST(ShotControl, HoldingOneTurningKeyReleasesTheOtherAndAFreshPressStartsTheHoldAgain) {
  ShotControl shot;
  shot.startAiming();
  shot.holdTurnKey(ControllerState::Left);
  shot.turnStep(0.1f);
  EXPECT_GT(shot.cue_angle_change_speed, 0.0f) << "left turns counter-clockwise";
  shot.holdTurnKey(ControllerState::Left);
  EXPECT_FLOAT_EQ(shot.aim_hold_time, 0.1f) << "a repeat of a held key keeps the hold";

  shot.holdOnlyTurnKey(ControllerState::Right);
  EXPECT_EQ(shot.aim_hold_time, 0.0f);
  EXPECT_FALSE(shot.aim_keys.isControllerState(ControllerState::Left));
  shot.turnStep(0.1f);
  EXPECT_LT(shot.cue_angle_change_speed, 0.0f) << "right turns clockwise";

  shot.stopTurning();
  EXPECT_EQ(shot.cue_angle_change_speed, 0.0f);
  EXPECT_FALSE(shot.aim_keys.isControllerState(ControllerState::Right));
}

TEST(ShotControl, ThePointerSteersUntilTheFirstOkLocksTheAim) {
  ShotControl shot;
  shot.startAiming();
  EXPECT_TRUE(shot.okStrikes()) << "after keys only the first OK strikes";
  shot.startAiming();
  shot.pointerAim(1.0f);
  EXPECT_FLOAT_EQ(shot.cue_angle, 1.0f);
  EXPECT_FALSE(shot.okStrikes());
  EXPECT_TRUE(shot.pointerAimLocked());
  shot.pointerAim(2.0f);
  EXPECT_FLOAT_EQ(shot.cue_angle, 1.0f);
  EXPECT_TRUE(shot.okStrikes());
  EXPECT_FLOAT_EQ(glm::length(shot.getShotVelocity()), shot.shot_power * ShotControl::kShotSpeed);
}

}  // namespace
}  // namespace pool
