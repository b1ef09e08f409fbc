/*
 * Checks how key presses and pointer moves drive a match: aiming, placing the cue ball, the menus,
 * the leave-game question and the keys of bots-play mode. Most tests put a real match into a
 * chosen state, feed it input through onKeyDown or onPointerMove, advance time with step or
 * update, and then compare the match's fields with what the input should have done. The fakes
 * around the match record sounds, events and screen calls, so a test can also count side effects.
 * Time passes only when a test advances it, which makes hold times, delays and closing animations
 * exactly repeatable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/geometric.hpp>

#include "pool_FakeMatchHost.h"
#include "pool_Match.h"

namespace pool {
namespace {

constexpr float kPi = 3.14159265f;

// The display pixel that shows a ball-space point on the table.
glm::vec2 pixelOf(const TableView& view, glm::vec2 ball) {
  // The ball plane is z = 0 in world space, and ball units must be scaled to world units before
  // projecting.
  const glm::vec4 clip = view.convertBallWorldSpaceToClipSpace(glm::vec3(ball * TableView::kWorldPerBall, 0.0f));
  const glm::vec2 ndc(clip.x / clip.w, clip.y / clip.w);
  // Clip coordinates run from -1 to 1 with y upwards, while pixel rows count downwards, hence 1 -
  // y. A point at (0, 0) lands in the middle of the display, and y = 1 lands on row 0.
  return {(ndc.x + 1.0f) / 2.0f * view.displayWidth, (1.0f - ndc.y) / 2.0f * view.displayHeight};
}

class InputTest : public ::testing::Test {
 protected:
  // The fake screens need a pointer back to the match, which can be set only in the body, once the
  // match exists.
  InputTest() : match(services, screens) {
    screens.match = &match;
    match.menus.main_menu_focus = 1;  // two players: every turn is a human's
    match.resetGame();
  }

  // Reaches aiming through placement and OK, as a player would, so it depends on resetGame leaving
  // the cue ball in a valid place. A failed ASSERT here returns from this helper only; the calling
  // test still runs on.
  void enterAiming() {
    match.setGameState(GameState::BallInHand);
    match.onKeyDown(kKeyOk);
    ASSERT_EQ(match.state, GameState::Aiming);
  }

  // Holds a key the way the remote does: a key-down every 0.1 s, with the
  // match stepped in between.
  void hold(int32_t key, float seconds, float step = 0.01f) {
    // Rounding matters because the float quotient can fall just below a whole number, and
    // truncation would then lose a step. Holding for 2.0 s gives 200 steps and 20 key-downs; 0.05
    // s gives 5 steps and a single key-down at i = 0.
    const int steps = static_cast<int>(std::lround(seconds / step));
    for (int i = 0; i < steps; ++i) {
      // The repeat is counted in steps, so it matches 0.1 s only with the default step of 0.01 s.
      if (i % 10 == 0) match.onKeyDown(key);
      match.step(step);
    }
  }

  // Members are built in declaration order, so both fakes must stay above the match, whose
  // constructor takes them.
  FakeMatchServices services;
  FakeMatchScreens screens;
  Match match;
};

// ---------------------------------------------------------------------------
// Aiming.

struct SpeedSample {
  float holdSeconds;
  float speed;
};
class AimSpeed : public ::testing::TestWithParam<SpeedSample> {};

TEST_P(AimSpeed, FollowsTheSmoothCurveOfHoldTime) {
  EXPECT_NEAR(aimSpeedForHoldTime(GetParam().holdSeconds), GetParam().speed, 1e-6f);
}

// The speed stays at 0.001 up to 0.1 s, reaches 0.2 at 1 s, and reaches 2.0 at 4 s. The samples at
// 0.55 s and 3.5 s sit halfway up the two rises: (0.001 + 0.2) / 2 = 0.1005 and (0.2 + 2.0) / 2 =
// 1.1.
INSTANTIATE_TEST_SUITE_P(Samples, AimSpeed,
                         ::testing::Values(SpeedSample{0.0f, 0.001f}, SpeedSample{0.05f, 0.001f},
                                           SpeedSample{0.1f, 0.001f}, SpeedSample{0.55f, 0.1005f},
                                           SpeedSample{1.0f, 0.2f}, SpeedSample{2.0f, 0.2f}, SpeedSample{3.5f, 1.1f},
                                           SpeedSample{4.0f, 2.0f}, SpeedSample{5.0f, 2.0f}));

TEST_F(InputTest, HeldLeftTurnsCounterClockwiseFasterTheLongerItIsHeld) {
  enterAiming();
  hold(kKeyLeft, 2.0f);
  EXPECT_NEAR(match.shot.aim_hold_time, 2.0f, 1e-3f);
  EXPECT_NEAR(match.shot.cue_angle_change_speed, 0.2f, 1e-4f);
  // The bounds are loose on purpose of the sum: about 0.09 rad from the rise up to 1 s plus 0.2
  // rad from the second after it gives roughly 0.29.
  EXPECT_GT(match.shot.cue_angle, 0.1f);
  EXPECT_LT(match.shot.cue_angle, 0.4f);
  // This continues the same hold, for 5 s in total. Three seconds counted afresh would not reach
  // 2.0, since the curve is only at 1.1 after 3.5 s.
  hold(kKeyLeft, 3.0f);
  EXPECT_FLOAT_EQ(match.shot.cue_angle_change_speed, 2.0f);
}

TEST_F(InputTest, HeldRightTurnsClockwiseAndTheAngleWrapsBelowTwoPi) {
  enterAiming();
  hold(kKeyRight, 0.05f);
  EXPECT_NEAR(match.shot.cue_angle_change_speed, -0.001f, 1e-6f);
  // The angle starts at 0, so the first clockwise turn would make it negative; it has to reappear
  // just under a full turn instead.
  EXPECT_GT(match.shot.cue_angle, 2.0f * kPi - 0.001f);
  EXPECT_LT(match.shot.cue_angle, 2.0f * kPi);
}

TEST_F(InputTest, ReleasedKeySlowsTheCueToAStop) {
  enterAiming();
  hold(kKeyLeft, 4.5f);
  ASSERT_FLOAT_EQ(match.shot.cue_angle_change_speed, 2.0f);
  for (int i = 0; i < 1000; ++i) match.step(0.01f);
  // The comparison is exact, so the slowdown must end at zero itself and not merely approach it.
  // Otherwise the angle would go on creeping, which the last check would catch.
  EXPECT_EQ(match.shot.cue_angle_change_speed, 0.0f);
  const float angle = match.shot.cue_angle;
  match.step(0.01f);
  EXPECT_EQ(match.shot.cue_angle, angle);
}

struct PowerCase {
  float start;
  int32_t key;
  float expected;
};
// InputTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ShotPower : public InputTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(ShotPower, MovesInStepsAndClampsToItsRange) {
  enterAiming();
  match.shot.shot_power = GetParam().start;
  match.onKeyDown(GetParam().key);
  EXPECT_FLOAT_EQ(match.shot.shot_power, GetParam().expected);
}

// One key press moves the power by 0.02 within 0.02 to 1.0. From 0.99, up would give 1.01 and is
// cut to 1.0; from 0.03, down would give 0.01 and is raised to 0.02.
INSTANTIATE_TEST_SUITE_P(Clamps, ShotPower,
                         ::testing::Values(PowerCase{1.0f, kKeyUp, 1.0f}, PowerCase{0.99f, kKeyUp, 1.0f},
                                           PowerCase{0.02f, kKeyDown, 0.02f}, PowerCase{0.03f, kKeyDown, 0.02f},
                                           PowerCase{0.5f, kKeyUp, 0.52f}, PowerCase{0.5f, kKeyDown, 0.48f}));

TEST_F(InputTest, AfterKeysOnlyTheFirstOkStrikes) {
  enterAiming();
  match.onKeyDown(kKeyLeft);
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.state, GameState::Stroke);
  EXPECT_TRUE(match.shot.cue_animating);
  // No step has run since the strike, so the recorded position must equal the ball's current one.
  EXPECT_EQ(match.shot.cue_animation_ball_position, match.physical(0).position);
  EXPECT_EQ(services.buttonPresses, 0);
}

TEST_F(InputTest, AfterAPointerMoveTheFirstOkLocksTheAimAndTheSecondStrikes) {
  enterAiming();
  const glm::vec2 cue = match.physical(0).position;
  match.onPointerMove(pixelOf(match.view, cue + glm::vec2(0, 5)).x, pixelOf(match.view, cue + glm::vec2(0, 5)).y);
  EXPECT_NEAR(match.shot.cue_angle, kPi / 2.0f, 1e-3f);
  // Button A has the same role as OK here. With the aim under pointer control, the first press
  // only freezes the angle, and the state stays Aiming.
  match.onKeyDown(kKeyButtonA);
  EXPECT_EQ(match.state, GameState::Aiming);
  EXPECT_TRUE(match.shot.cue_mouse_control_done);
  // The locked aim no longer follows the pointer.
  const glm::vec2 right = pixelOf(match.view, cue + glm::vec2(5, 0));
  // An unlocked aim would swing to angle 0 here, because the pointer is now directly to the right
  // of the cue ball.
  match.onPointerMove(right.x, right.y);
  EXPECT_NEAR(match.shot.cue_angle, kPi / 2.0f, 1e-3f);
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.state, GameState::Stroke);
}

struct PointerCase {
  const char* name;
  glm::vec2 offset;  // from the cue ball, in ball space
  float angle;
};
class PointerAim : public InputTest, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(PointerAim, PointsTheCueAtThePointer) {
  enterAiming();
  // Off-centre on purpose, so that an angle measured from the table centre would fail. For the
  // case "right" the pointer is at (-4, 4): angle 0 from the ball, but 3/4 pi from the centre.
  match.physical(0).position = glm::vec2(-10.0f, 4.0f);
  const glm::vec2 pixel = pixelOf(match.view, match.physical(0).position + GetParam().offset);
  match.onPointerMove(pixel.x, pixel.y);
  // remainder folds the difference into -pi to pi, so angles a full turn apart count as equal. The
  // expected -pi/4 therefore also matches a stored 7/4 pi.
  EXPECT_NEAR(std::remainder(match.shot.cue_angle - GetParam().angle, 2.0f * kPi), 0.0f, 1e-3f) << GetParam().name;
  EXPECT_TRUE(match.pointer_mode);
  EXPECT_TRUE(match.shot.cue_mouse_control_used);
}

INSTANTIATE_TEST_SUITE_P(Directions, PointerAim,
                         ::testing::Values(PointerCase{"right", {6, 0}, 0.0f}, PointerCase{"up", {0, 6}, kPi / 2},
                                           PointerCase{"left", {-6, 0}, kPi},
                                           PointerCase{"downRight", {3, -3}, -kPi / 4}),
                         [](const ::testing::TestParamInfo<PointerCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(InputTest, ScreenCentreMapsToTheTableCentre) {
  const glm::vec2 centre = match.view.convertScreenSpace2BallSpace({640, 360}, match.view.ballDepth({0, 0}));
  EXPECT_NEAR(centre.x, 0.0f, 1e-4f);
  EXPECT_NEAR(centre.y, 0.0f, 1e-4f);
  // A round trip through pixelOf and back. The depth taken at the table centre is reused for a
  // point well away from it, and the result must still agree within 1e-3.
  const glm::vec2 back =
      match.view.convertScreenSpace2BallSpace(pixelOf(match.view, {12, -7}), match.view.ballDepth({0, 0}));
  EXPECT_NEAR(back.x, 12.0f, 1e-3f);
  EXPECT_NEAR(back.y, -7.0f, 1e-3f);
}

TEST_F(InputTest, PointerMovesWithinThreeSecondsOfADirectionKeyAreIgnored) {
  enterAiming();
  match.onKeyDown(kKeyLeft);
  EXPECT_EQ(services.sensorSleeps, 1);
  const float angle = match.shot.cue_angle;
  const glm::vec2 pixel = pixelOf(match.view, match.physical(0).position + glm::vec2(0, 5));
  // Lets the cue coast after the key, so the angle to compare with is the one read just before the
  // pointer moves.
  match.update(0.5f);
  const float turned = match.shot.cue_angle;
  match.onPointerMove(pixel.x, pixel.y);
  EXPECT_EQ(match.shot.cue_angle, turned);
  EXPECT_FALSE(match.pointer_mode);
  // 0.5 s plus 26 times 0.1 s makes 3.1 s since the key, just past the three seconds and with room
  // for rounding.
  for (int i = 0; i < 26; ++i) match.update(0.1f);
  match.onPointerMove(pixel.x, pixel.y);
  EXPECT_NEAR(match.shot.cue_angle, kPi / 2.0f, 1e-3f);
  // Shows that the cue did not already point up at the start, in which case the check above would
  // prove nothing.
  EXPECT_NE(angle, kPi / 2.0f);
}

// ---------------------------------------------------------------------------
// Ball in hand.

TEST_F(InputTest, HeldRightAndUpMoveTheCueBallDiagonallyAndStopAtTheHeadString) {
  // Entering through BallInHandEnter lets one step set up the placement. The head string limits
  // the ball only while kitchen_only is set, hence the assertion on it below.
  match.setGameState(GameState::BallInHandEnter);
  match.step(0.01f);
  ASSERT_EQ(match.state, GameState::BallInHand);
  ASSERT_TRUE(match.rules.kitchen_only);
  match.physical(0).position = glm::vec2(-30.0f, -8.0f);
  // The peaks are taken over all steps, because the final values alone would miss an overshoot
  // that was later undone.
  float maxX = -30.0f;
  float maxVx = 0.0f;
  float maxVy = 0.0f;
  for (int i = 0; i < 300; ++i) {
    if (i % 10 == 0) {
      match.onKeyDown(kKeyRight);
      match.onKeyDown(kKeyUp);
    }
    match.step(0.01f);
    maxX = std::max(maxX, match.physical(0).position.x);
    maxVx = std::max(maxVx, std::fabs(match.physical(0).velocity.x));
    maxVy = std::max(maxVy, std::fabs(match.physical(0).velocity.y));
    // About half a second in, both components are still below their limit of 10, so equal values
    // show equal acceleration and not two clamped speeds.
    if (i == 50) {
      // Diagonal: both components grew alike.
      EXPECT_NEAR(match.physical(0).velocity.x, match.physical(0).velocity.y, 1e-3f);
      EXPECT_GT(match.physical(0).velocity.x, 3.5f);
    }
  }
  EXPECT_LE(maxVx, 10.0f);
  EXPECT_LE(maxVy, 10.0f);
  EXPECT_GT(maxVx, 9.9f);
  // The pair of bounds shows that the ball comes within 0.2 of the line yet never crosses it in
  // any step.
  EXPECT_LE(maxX, match.physics.headStringX);
  EXPECT_GT(maxX, match.physics.headStringX - 0.2f);
  EXPECT_GT(match.physical(0).position.y, -8.0f);
  // The other balls stayed put and were marked immovable.
  EXPECT_EQ(match.physical(1).immovable, 1);
  EXPECT_EQ(match.physical(1).velocity, glm::vec2(0, 0));
  // Placement switches collisions and pockets off only for its substeps.
  EXPECT_EQ(match.physics.ballCollisions, 1);
  EXPECT_EQ(match.physics.pocketsActive, 1);
  EXPECT_EQ(match.physics.headStringBarrier, 0);
}

TEST_F(InputTest, OkWithABallTooCloseOnlyStopsTheCueBall) {
  match.setGameState(GameState::BallInHand);
  match.physical(0).velocity = glm::vec2(3, 0);
  // Exactly two radii apart, the balls touch, which is too close for a valid placement. OK then
  // only zeroes the velocity, and the state stays as it is.
  match.physical(0).position = match.physical(1).position - glm::vec2(2.0f * match.physics.ballRadius, 0.0f);
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.state, GameState::BallInHand);
  EXPECT_EQ(match.physical(0).velocity, glm::vec2(0, 0));
  // A free place behind the head string, so the same key now ends the placement. The other balls
  // must not be left immovable once aiming starts.
  match.physical(0).position = glm::vec2(-20.0f, 0.0f);
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.state, GameState::Aiming);
  EXPECT_EQ(match.physical(1).immovable, 0);
}

TEST_F(InputTest, PointerPlacesTheCueBallAndStopsItShortOfTheHeadString) {
  match.setGameState(GameState::BallInHand);
  const glm::vec2 inside(-25.0f, 6.0f);
  glm::vec2 pixel = pixelOf(match.view, inside);
  match.onPointerMove(pixel.x, pixel.y);
  // The pointer move is followed by one step before the position is checked; a single 0.01 s step
  // is enough for the ball to arrive.
  match.step(0.01f);
  EXPECT_NEAR(match.physical(0).position.x, inside.x, 1e-3f);
  EXPECT_NEAR(match.physical(0).position.y, inside.y, 1e-3f);
  // Beyond the head string the ball goes as far as the line, less a margin.
  pixel = pixelOf(match.view, glm::vec2(-5.0f, 6.0f));
  match.onPointerMove(pixel.x, pixel.y);
  match.step(0.01f);
  const float m = 0.1f * match.physics.ballRadius;
  // The stopping point is a tenth of a radius short of the line. Both pointer targets have y = 6,
  // so this case does not distinguish stopping along the path from clamping x alone.
  EXPECT_NEAR(match.physical(0).position.x, match.physics.headStringX - m, 1e-3f);
  EXPECT_NEAR(match.physical(0).position.y, 6.0f, 1e-3f);
}

TEST_F(InputTest, PlacementAndAimingKeysAreIgnoredOnTheTvsTurn) {
  match.menus.main_menu_focus = 0;  // against the TV
  // main_menu_focus also tells who plays: with entry 0, turn 1 belongs to the TV, and the human's
  // keys must leave placement, power and state alone.
  match.rules.whos_turn = 1;
  match.setGameState(GameState::BallInHand);
  match.onKeyDown(kKeyRight);
  EXPECT_FALSE(match.ball_in_hand_keys.isControllerState(ControllerState::Right));
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.state, GameState::BallInHand);
  // Set directly, because the OK above was ignored and could not lead here.
  match.setGameState(GameState::Aiming);
  match.onKeyDown(kKeyUp);
  EXPECT_FLOAT_EQ(match.shot.shot_power, 0.5f);
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.state, GameState::Aiming);
}

// ---------------------------------------------------------------------------
// Menus and the leave-game question.

TEST_F(InputTest, MainMenuFocusWrapsAndEntriesDoTheirWork) {
  match.setGameState(GameState::MenuEnter);
  match.step(0.01f);
  ASSERT_EQ(match.state, GameState::MainMenu);
  EXPECT_EQ(match.menus.main_menu_focus, 0);
  match.onKeyDown(kKeyUp);
  // The menu has entries 0 to 4, so going up from 0 wraps to 4 and going down from 4 wraps to 0.
  EXPECT_EQ(match.menus.main_menu_focus, 4);
  EXPECT_EQ(services.buttonSelects, 1);
  match.onKeyDown(kKeyDown);
  EXPECT_EQ(match.menus.main_menu_focus, 0);
  match.onKeyDown(kKeyLeft);
  EXPECT_EQ(match.menus.main_menu_focus, 0);
  match.menus.main_menu_focus = 4;
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(services.languageSwitches, 1);
  // Switching the language stays in the menu, so the pressed mark has to be cleared to -1 again.
  EXPECT_EQ(match.menus.main_menu_pressed, -1);
  EXPECT_EQ(match.state, GameState::MainMenu);
  match.menus.main_menu_focus = 3;
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.state, GameState::HelpEnter);
  EXPECT_EQ(services.buttonPresses, 2);
}

TEST_F(InputTest, YesToTheLeaveQuestionDuringAMatchReturnsToTheMenuAfterItCloses) {
  enterAiming();
  match.onKeyDown(kKeyBack);
  ASSERT_TRUE(match.menus.leave_dialog_shown);
  // A highlight of 1 marks the focused button, 0 an unfocused one and 2 a pressed one. The
  // question opens with No focused.
  EXPECT_EQ(match.menus.leave_no_button.highlight, 1);
  match.onKeyDown(kKeyRight);
  EXPECT_EQ(match.menus.leave_yes_button.highlight, 1);
  EXPECT_EQ(match.menus.leave_no_button.highlight, 0);
  match.onKeyDown(kKeyOk);
  EXPECT_TRUE(match.menus.leave_confirmed);
  EXPECT_EQ(match.menus.leave_yes_button.highlight, 2);
  // The answer is stored at once but acted on only when the dialog has closed: after 0.1 s the
  // match is still aiming, after 0.25 s it has left.
  match.update(0.1f);
  EXPECT_EQ(match.state, GameState::Aiming);
  match.update(0.15f);
  EXPECT_FALSE(match.menus.leave_dialog_shown);
  // The same update's steps already start the menu music and open the menu.
  EXPECT_EQ(services.menuMusicStarts, 1);
  EXPECT_EQ(match.state, GameState::MainMenu);
  EXPECT_THAT(services.events, ::testing::ElementsAre("cancel-game"));
  EXPECT_EQ(services.quits, 0);
}

TEST_F(InputTest, YesToTheLeaveQuestionInTheMainMenuEndsTheProgram) {
  match.setGameState(GameState::MainMenu);
  match.menus.main_menu_focus = 2;
  match.onKeyDown(kKeyOk);
  ASSERT_TRUE(match.menus.leave_dialog_shown);
  match.onKeyDown(kKeyUp);
  match.onKeyDown(kKeyOk);
  // Unlike leaving a match, quitting from the main menu needs no wait for the dialog to close; one
  // short update is enough. Up selects Yes here just as Right does elsewhere.
  match.update(0.01f);
  EXPECT_EQ(services.quits, 1);
}

TEST_F(InputTest, BackClosesTheLeaveQuestionWithoutLeaving) {
  match.setGameState(GameState::MainMenu);
  match.onKeyDown(kKeyBack);
  ASSERT_TRUE(match.menus.leave_dialog_shown);
  match.onKeyDown(kKeyBack);
  match.update(0.25f);
  EXPECT_FALSE(match.menus.leave_dialog_shown);
  EXPECT_EQ(match.state, GameState::MainMenu);
  EXPECT_EQ(services.quits, 0);
}

TEST_F(InputTest, KeysDuringTheDemoOnlyResetTheIdleTime) {
  match.setGameState(GameState::MainMenu);
  match.autoplay.autoplay_running = true;
  match.autoplay.autoplay_idle_time = 30.0f;
  match.onKeyDown(kKeyDown);
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.autoplay.autoplay_idle_time, 0.0f);
  EXPECT_EQ(match.state, GameState::MainMenu);
  // The focus is still the 1 set by the fixture. Outside the demo, Down would have moved it and OK
  // would have opened an entry.
  EXPECT_EQ(match.menus.main_menu_focus, 1);
  EXPECT_EQ(services.sensorSleeps, 0);
}

TEST_F(InputTest, BotsPlayKeysChangeTheTimeFactorAndPause) {
  match.startOptions.botsPlay = true;
  enterAiming();
  match.onKeyDown(kKeyUp);
  match.onKeyDown(kKeyUp);
  // Each press adds 1 to the time factor, so two presses lead from 1 to 3. The shot power stays at
  // 0.5, since this mode takes the key before aiming sees it.
  EXPECT_FLOAT_EQ(match.startOptions.timeFactor, 3.0f);
  EXPECT_FLOAT_EQ(match.shot.shot_power, 0.5f);
  match.onKeyDown(kKeyDown);
  EXPECT_FLOAT_EQ(match.startOptions.timeFactor, 2.0f);
  match.onKeyDown(kKeyBack);
  EXPECT_TRUE(match.startOptions.paused);
  EXPECT_FALSE(match.menus.leave_dialog_shown);
  // The round-over timer serves as a clock: it grows by elapsed time / 3, so it shows whether time
  // is passing and how fast.
  match.setGameState(GameState::RackOver);
  match.round_over_animation_timer = 0.0f;
  match.update(0.5f);
  EXPECT_EQ(match.round_over_animation_timer, 0.0f);
  match.onKeyDown(kKeyBack);
  EXPECT_FALSE(match.startOptions.paused);
  match.update(0.3f);
  // With the factor at 2, 0.3 s of frame time counts as 0.6 s, which moves the timer by 0.2. The
  // paused 0.5 s must not be caught up.
  EXPECT_NEAR(match.round_over_animation_timer, 0.3f * 2.0f / 3.0f, 1e-5f);
}

// Where the bots-play keys act: not while loading or during the demo (the
// key is only input there), up before the leave-game question, down and
// back only when the question does not take them.
struct BotsPlayKeyCase {
  const char* where;
  GameState::Value state;
  bool demo;
  bool question;
  int32_t key;
  float factorAfter;  // from 4
  bool pausedAfter;   // from false
  bool questionTakesKeysAfter;
  bool yesHighlightedAfter;
};
class BotsPlayKeys : public InputTest, public ::testing::WithParamInterface<BotsPlayKeyCase> {};

TEST_P(BotsPlayKeys, ActWhereTheKeyTableSays) {
  const BotsPlayKeyCase& c = GetParam();
  match.startOptions.botsPlay = true;
  // Starting from 4 leaves room to see a change of 1 in either direction.
  match.startOptions.timeFactor = 4.0f;
  match.setGameState(c.state);
  match.autoplay.autoplay_running = c.demo;
  if (c.question) match.menus.showLeaveDialog();
  match.onKeyDown(c.key);
  EXPECT_FLOAT_EQ(match.startOptions.timeFactor, c.factorAfter);
  EXPECT_EQ(match.startOptions.paused, c.pausedAfter);
  EXPECT_EQ(match.menus.leaveDialogTakesKeys(), c.questionTakesKeysAfter);
  // Only Down in the open question should move the focus to Yes. Up changes the time factor there
  // and leaves the buttons alone.
  EXPECT_EQ(match.menus.leave_yes_button.highlight == 1, c.yesHighlightedAfter);
  EXPECT_EQ(match.state, c.state) << "the bots-play keys change no state";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BotsPlayKeys,
    ::testing::Values(
        BotsPlayKeyCase{"loading up", GameState::Loading, false, false, kKeyUp, 4.0f, false, false, false},
        BotsPlayKeyCase{"loading back", GameState::Loading, false, false, kKeyBack, 4.0f, false, false, false},
        BotsPlayKeyCase{"demo down", GameState::Aiming, true, false, kKeyDown, 4.0f, false, false, false},
        BotsPlayKeyCase{"demo back", GameState::Aiming, true, false, kKeyBack, 4.0f, false, false, false},
        BotsPlayKeyCase{"aiming up", GameState::Aiming, false, false, kKeyUp, 5.0f, false, false, false},
        BotsPlayKeyCase{"aiming down", GameState::Aiming, false, false, kKeyDown, 3.0f, false, false, false},
        BotsPlayKeyCase{"aiming back", GameState::Aiming, false, false, kKeyBack, 4.0f, true, false, false},
        BotsPlayKeyCase{"question up", GameState::MainMenu, false, true, kKeyUp, 5.0f, false, true, false},
        BotsPlayKeyCase{"question down", GameState::MainMenu, false, true, kKeyDown, 4.0f, false, true, true},
        BotsPlayKeyCase{"question back", GameState::MainMenu, false, true, kKeyBack, 4.0f, false, false, false}),
    [](const ::testing::TestParamInfo<BotsPlayKeyCase>& info) {
      // Test names may not contain spaces, so "loading up" becomes "loading_up".
      std::string name = info.param.where;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST_F(InputTest, EndScreenPlaysAgainOrReturnsToTheMenu) {
  match.setGameState(GameState::Endgame);
  match.onKeyDown(kKeyOk);
  // No step has run yet, so the entering state itself is visible; the next step would already move
  // on to BallInHand.
  EXPECT_EQ(match.state, GameState::BallInHandEnter);
  EXPECT_THAT(services.events, ::testing::ElementsAre("restart-from-endgame"));
  match.setGameState(GameState::Endgame);
  match.onKeyDown(kKeyRight);
  EXPECT_EQ(match.menus.endgame_menu_focus, 1);
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.state, GameState::MenuMusic);
  match.setGameState(GameState::Endgame);
  match.onKeyDown(kKeyBack);
  EXPECT_EQ(match.state, GameState::MenuMusic);
  EXPECT_EQ(services.events.back(), "endgame-to-main");
}

TEST_F(InputTest, HelpButtonsLeadToAboutAndRulesAndBackToHelp) {
  match.setGameState(GameState::HelpEnter);
  match.step(0.01f);
  ASSERT_EQ(match.state, GameState::Help);
  EXPECT_THAT(services.events, ::testing::ElementsAre("help"));
  match.onKeyDown(kKeyRight);
  ASSERT_EQ(screens.tabs.size(), 1u);
  EXPECT_EQ(screens.tabs[0].second, 1);
  // The highlight is set by hand, because this test uses the fake screen only to record the tab
  // key and to report which button is highlighted.
  screens.highlighted = 2;
  match.onKeyDown(kKeyOk);
  // A pressed button takes effect after a delay of about 0.1 s: at 0.05 s the help page is still
  // open, at 0.11 s the rules have replaced it.
  match.update(0.05f);
  EXPECT_EQ(match.state, GameState::Help);
  match.update(0.06f);
  EXPECT_EQ(match.state, GameState::Rules);
  screens.highlighted = 1;
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(screens.rulesPagesOpened, 1);
  match.onKeyDown(kKeyBack);
  match.update(0.11f);
  EXPECT_EQ(match.state, GameState::Help);
  EXPECT_THAT(services.events, ::testing::ElementsAre("help", "rules", "help"));
  // The screen is reset on every entry, including the return to help.
  EXPECT_THAT(screens.resets, ::testing::ElementsAre(GameState::Help, GameState::Rules, GameState::Help));
}

TEST_F(InputTest, OptionsScreenStartsTheMatchAfterItCloses) {
  match.setGameState(GameState::MainMenu);
  match.menus.main_menu_focus = 1;
  match.onKeyDown(kKeyOk);
  EXPECT_EQ(match.state, GameState::OptionsEnter);
  // Two steps are needed before the options screen accepts keys.
  match.step(0.01f);
  match.step(0.01f);
  ASSERT_EQ(match.state, GameState::Options);
  EXPECT_EQ(screens.optionSetups, 1);
  match.onKeyDown(kKeyDown);
  EXPECT_THAT(screens.optionKeys, ::testing::ElementsAre(kKeyDown));
  match.onKeyDown(kKeyOk);
  // 0.21 s covers the closing of the screen; the match must not start before that.
  for (int i = 0; i < 21; ++i) match.step(0.01f);
  ASSERT_EQ(match.state, GameState::GameStarting);
  EXPECT_EQ(services.events.back(), "start-pvp");
  // Stops as soon as the state changes, because one more step would carry the match past
  // BallInHandEnter and fail the check below. The limit of 51 steps allows 0.51 s.
  for (int i = 0; i < 51 && match.state == GameState::GameStarting; ++i) match.step(0.01f);
  EXPECT_EQ(match.state, GameState::BallInHandEnter);
  EXPECT_GT(services.musicStops, 0);
}

}  // namespace
}  // namespace pool
