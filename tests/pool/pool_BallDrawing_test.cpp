// What the picture draws of the balls and the cue: opacity by state and
// the fade of a pocketed ball, the orientation matrix, the light, the
// squares and the cue rectangle, and the table's coordinate transforms.
#include "pool_BallDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "pool_FakeMatchHost.h"

namespace pool {
namespace {

// Checks the numbers behind the drawn balls, cue and table by calling the drawing helpers directly
// and comparing what they return, so no picture is rendered. The opacity tests step a hand-built
// ball through match states and through its fall into a pocket, where the step also changes the
// ball's own flags. The geometry tests compare matrices, light directions, squares and table
// transforms with values worked out here. The cue tests share a fixture holding a match on fake
// services, and change its shot and state before asking for the cue's rectangle.
constexpr float kPi = 3.14159265f;

struct OpacityCase {
  const char* name;
  GameState::Value state;
  float roundOverTimer;
  float alpha;
};
class OpacityByState : public ::testing::TestWithParam<OpacityCase> {};

// The ball has to stay in the game in every state, since opacity 0 in a menu hides it without
// taking it off the table.
TEST_P(OpacityByState, OnTheTableBallsShowInMatchStatesOnly) {
  const OpacityCase& c = GetParam();
  BallPhysical physical;
  Ball ball;
  ball.physical = &physical;
  ball.in_game = true;
  EXPECT_NEAR(stepBallOpacity(ball, c.state, c.roundOverTimer, 0.02f), c.alpha, 1e-6f) << c.name;
  EXPECT_TRUE(ball.in_game);
}

// The opacity is 1 in the states of a running match and 0 in the menus, at the start and at the
// end of the match. RackOver alone depends on the timer: k = 3 (1 - t), held to 0..1, gives 1 up
// to t = 2/3 and 0 at t = 1. The value 27 checks that a state outside the enum draws nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, OpacityByState,
    ::testing::Values(
        OpacityCase{"main menu", GameState::MainMenu, 0, 0}, OpacityCase{"loading", GameState::Loading, 0, 0},
        OpacityCase{"options", GameState::Options, 0, 0}, OpacityCase{"help", GameState::Help, 0, 0},
        OpacityCase{"starting", GameState::GameStarting, 0, 0},
        OpacityCase{"ball in hand enter", GameState::BallInHandEnter, 0, 1},
        OpacityCase{"ball in hand", GameState::BallInHand, 0, 1}, OpacityCase{"aiming", GameState::Aiming, 0, 1},
        OpacityCase{"stroke", GameState::Stroke, 0, 1}, OpacityCase{"rolling", GameState::BallsRolling, 0, 1},
        OpacityCase{"verdict", GameState::ShotVerdict, 0, 1}, OpacityCase{"turn over", GameState::TurnOver, 0, 1},
        OpacityCase{"end enter", GameState::EndgameEnter, 0, 0}, OpacityCase{"end", GameState::Endgame, 0, 0},
        OpacityCase{"rack over enter", GameState::RackOverEnter, 0, 1},
        OpacityCase{"rack over start", GameState::RackOver, 0, 1},
        OpacityCase{"rack over two thirds", GameState::RackOver, 2.0f / 3.0f, 1},
        // k = 3 (1 - 5/6) = 0.5: smoothstep 0.5
        OpacityCase{"rack over five sixths", GameState::RackOver, 5.0f / 6.0f, 0.5f},
        OpacityCase{"rack over end", GameState::RackOver, 1.0f, 0},
        OpacityCase{"foul notice", GameState::FoulNotice, 0, 1},
        OpacityCase{"beyond the last state", static_cast<GameState::Value>(27), 0, 0}),
    [](const ::testing::TestParamInfo<OpacityCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "main
      // menu" becomes "main_menu". The names must also differ from one another.
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(BallFade, APocketedBallFadesOverAThirdOfASecondThenStopsRendering) {
  BallPhysical physical;
  physical.pocketed = 1;
  Ball ball;
  ball.physical = &physical;
  ball.in_game = false;
  ball.pocketing = true;
  ball.pocketing_time = 0.0f;
  ball.rendered = true;
  const float frame = 1.0f / 60.0f;
  // Starts above any opacity, so the first frame passes the strictly falling check too.
  float previous = 2.0f;
  int frames = 0;
  while (isBallVisible(ball)) {
    const float alpha = stepBallOpacity(ball, GameState::BallsRolling, 0.0f, frame);
    EXPECT_LT(alpha, previous);
    EXPECT_GT(alpha, 0.0f);
    previous = alpha;
    ++frames;
    // Ends the test if the ball never becomes invisible, which would otherwise loop forever.
    ASSERT_LT(frames, 100);
  }
  // 3 per second: the time reaches 1 after 20 frames of 1/60 s.
  EXPECT_EQ(frames, 20);
  EXPECT_TRUE(ball.pocketing) << "the fall ends one frame after its time passed 1";
  EXPECT_TRUE(ball.rendered);
  // The ball is already invisible here, but its flags are still set. It takes one more step to
  // clear pocketing, rendered and the physical ball's pocketed mark, so a caller must keep
  // stepping a ball after it has faded out.
  stepBallOpacity(ball, GameState::BallsRolling, 0.0f, frame);
  EXPECT_FALSE(ball.pocketing);
  EXPECT_FALSE(ball.rendered);
  EXPECT_EQ(physical.pocketed, 0);
  EXPECT_FALSE(isBallVisible(ball));
}

TEST(BallRotation, MatchesGlmsMatrixOfTheQuaternion) {
  std::srand(7);
  for (int i = 0; i < 1000; ++i) {
    const glm::quat q = randomBallOrientation();
    const std::array<float, 9> columns = rotationColumns(q);
    const glm::mat3 reference = glm::mat3_cast(q);
    // The nine floats are stored column by column, as in glm: element 5 is column 1, row 2.
    // Swapping the two indices would give the transpose, which is the opposite rotation.
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) ASSERT_NEAR(columns[size_t(3 * c + r)], reference[c][r], 1e-5f) << i;
  }
  // glm's quaternion constructor takes w first, so this is no rotation. Its terms are all 0 or 1,
  // which allows an exact comparison.
  const std::array<float, 9> identity = rotationColumns(glm::quat(1, 0, 0, 0));
  EXPECT_EQ(identity, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(BallLight, PointsFromAboveTheCentreToTheBall) {
  EXPECT_EQ(ballLightDirection({0, 0}), glm::vec3(0, 0, -1));
  // The light stands 20 above the centre. For the ball at (15, -20) the unnormalised direction is
  // (15, 20, -20), whose length is the root of 225 + 400 + 400 = 1025.
  const glm::vec3 d = ballLightDirection({15, -20});
  EXPECT_NEAR(glm::length(d), 1.0f, 1e-6f);
  EXPECT_NEAR(d.x, 15.0f / std::sqrt(1025.0f), 1e-6f);
  EXPECT_NEAR(d.y, 20.0f / std::sqrt(1025.0f), 1e-6f) << "y negated";
  EXPECT_NEAR(d.z, -20.0f / std::sqrt(1025.0f), 1e-6f);
}

TEST(BallSquares, AreCentredOnTheBallAndSizedByTheRadius) {
  const D2DFrame frame = ballSpaceFrame(TableView());
  // For radius 0.8 the ball's square has side 1.68, a margin of 5 percent, and the shadow's is 1.2
  // times that, 2.016.
  for (const auto& [rect, side] : {std::pair{ballSquare({3, -2}, 0.8f), 2 * 0.8f * 1.05f},
                                   std::pair{shadowSquare({3, -2}, 0.8f), 2 * 0.8f * 1.05f * 1.2f}}) {
    // Corners 0 and 3 are diagonally opposite, so their mean is the centre. Corner 1 lies straight
    // below corner 0 in ball space, where y points up.
    const std::array<glm::vec2, 4> c = rectCorners(frame, rect);
    EXPECT_NEAR((c[0].x + c[3].x) / 2, 3.0f, 1e-5f);
    EXPECT_NEAR((c[0].y + c[3].y) / 2, -2.0f, 1e-5f);
    EXPECT_NEAR(c[3].x - c[0].x, side, 1e-5f);
    EXPECT_NEAR(c[0].y - c[1].y, side, 1e-5f);
  }
}

class CueTest : public ::testing::Test {
 protected:
  CueTest() : match(services, screens) {
    match.physics.ballRadius = 0.864f;
    match.physical(0).position = {-10, 4};
  }
  // The match is built on references to these two, so they must be declared before it: members are
  // constructed in declaration order and destroyed in reverse.
  FakeMatchServices services;
  FakeMatchScreens screens;
  Match match;
};

TEST_F(CueTest, TipTouchesTheCueBallOppositeTheShotWithoutPullBack) {
  for (float angle : {0.0f, 0.7f, kPi / 2.0f, -2.4f}) {
    match.shot.cue_angle = angle;
    match.shot.cue_offset = 0.0f;
    const CueRect cue = cueRect(match, {512, 12});
    const glm::vec2 u(std::cos(angle), std::sin(angle));
    EXPECT_NEAR(glm::length(cue.frame.lengthAxis - u), 0.0f, 1e-6f);
    const float r = match.physics.ballRadius;
    EXPECT_NEAR(cue.rect.length, 45.0f * r, 1e-5f);
    EXPECT_NEAR(cue.rect.thickness, 45.0f * r * 12.0f / 512.0f, 1e-5f);
    // The anchor is the middle of the butt end, and the tip lies one length further along the shot
    // direction. At angle 0 the cue ball at (-10, 4) puts the tip at (-10.864, 4), one radius
    // behind the ball's centre.
    const glm::vec2 tip = glm::vec2(cue.rect.anchorX, cue.rect.anchorY) + u * cue.rect.length;
    EXPECT_NEAR(glm::distance(tip, match.physical(0).position - r * u), 0.0f, 1e-4f) << angle;
  }
  // The offset draws the cue back along its own line, so the tip moves from -10.864 to -12.364.
  match.shot.cue_offset = 1.5f;
  match.shot.cue_angle = 0.0f;
  const CueRect pulled = cueRect(match, {512, 12});
  EXPECT_NEAR(pulled.rect.anchorX + pulled.rect.length, -10.0f - 0.864f - 1.5f, 1e-4f);
}

TEST_F(CueTest, WhileTheStrokeAnimatesItStaysAtTheStrokesStart) {
  match.shot.cue_angle = 0.0f;
  match.shot.cue_animating = true;
  // Differs from the cue ball's own position (-10, 4), so the test fails if the cue follows the
  // moving ball during the stroke.
  match.shot.cue_animation_ball_position = {2, 3};
  const CueRect cue = cueRect(match, {512, 12});
  EXPECT_NEAR(cue.rect.anchorX + cue.rect.length, 2.0f - 0.864f, 1e-4f);
  EXPECT_NEAR(cue.rect.anchorY, 3.0f, 1e-6f);
  EXPECT_TRUE(isCueDrawn(match));
  // Once the animation has ended the match state decides: hidden while the balls roll, shown again
  // for aiming.
  match.shot.cue_animating = false;
  match.setGameState(GameState::BallsRolling);
  EXPECT_FALSE(isCueDrawn(match));
  match.setGameState(GameState::Aiming);
  EXPECT_TRUE(isCueDrawn(match));
}

TEST(TableSpaces, SurfaceCentreIsTheTableCentreAndCornersAreTheCushionLines) {
  XXXPhysics physics;
  physics.left = -33.07f;
  physics.right = 33.07f;
  physics.top = 16.57f;
  physics.bottom = -16.57f;
  // Surface space runs from 0 to 1 with y pointing down, while ball space has y up, so (0, 0) maps
  // to left and top. The third component 1 lets the matrix's translation take effect.
  const glm::mat3 m = getTableSurfaceSpaceToBallSpaceTransform(physics);
  const glm::vec3 centre = m * glm::vec3(0.5f, 0.5f, 1.0f);
  EXPECT_NEAR(centre.x, (physics.left + physics.right) / 2, 1e-5f);
  EXPECT_NEAR(centre.y, (physics.top + physics.bottom) / 2, 1e-5f);
  EXPECT_EQ(glm::vec2(m * glm::vec3(0, 0, 1)), glm::vec2(physics.left, physics.top));
  EXPECT_EQ(glm::vec2(m * glm::vec3(1, 1, 1)), glm::vec2(physics.right, physics.bottom));
}

TEST(TableSpaces, ScreenCentreAtTheCentreBallsDepthIsBallSpaceOrigin) {
  for (glm::vec2 display : {glm::vec2(1280, 720), glm::vec2(1920, 1080)}) {
    TableView view;
    view.displayWidth = display.x;
    view.displayHeight = display.y;
    const glm::vec2 ball = view.convertScreenSpace2BallSpace(display / 2.0f, view.ballDepth({0, 0}));
    EXPECT_NEAR(ball.x, 0.0f, 1e-4f);
    EXPECT_NEAR(ball.y, 0.0f, 1e-4f);
  }
  // One ball space unit is 54 world units: 2 gives 108 and -3 gives -162.
  EXPECT_EQ(TableView::getBallPositionWorldSpace({2, -3}), glm::vec3(108, -162, 0));
  // The table is seen straight from above: a ball 10 units right and up
  // lies right of and above the screen centre.
  TableView view;
  const glm::vec4 clip = view.convertBallWorldSpaceToClipSpace(TableView::getBallPositionWorldSpace({10, 10}));
  EXPECT_GT(clip.x / clip.w, 0.0f);
  EXPECT_GT(clip.y / clip.w, 0.0f);
  // Ten units are 540 world units, and dividing by w gives 0.28125 of the half screen width.
  EXPECT_NEAR(clip.x / clip.w, 540.0f / 1920.0f, 1e-5f);
}

}  // namespace
}  // namespace pool
