// The keeper's save choice from its two tables, the tables' loaders, and
// the controller's frame: the kick's first 0.1 s, the save, idle cycling.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "GameplayTestWorld.h"
#include "Keeper.h"
#include "KeeperController.h"

namespace {

using Result = KeeperCatchAnimationSelector::Result;

// "dive_a 6 7" and "dive_a 300 400"; no gravity unless a case asks, so
// the predicted height is the height given.
KeeperActionSelectorData diveA() {
  // The window file holds a start and a length in milliseconds, so "300 400" accepts times between
  // 0.3 s and 0.7 s. The last argument of the loaders is the label that their log lines carry.
  KeeperActionSelectorData data;
  std::istringstream squares("dive_a 6 7\n"), windows("dive_a 300 400\n");
  loadKeeperActionSelectorData(squares, data, "squares");
  loadKeeperActionSelectorDataTimeSegments(windows, data, "windows");
  data.gravity = 0.0f;
  return data;
}

// Builds a result by hand, without compute(). The distance is derived from the time and a fixed
// approach speed of 1000, so the three agree: 0.5 s means 500 away. The upward velocity keeps its
// default.
Result at(float side, float height, float time, float sideVelocity) {
  Result r;
  r.side = side;
  r.up = height;
  r.time = time;
  r.sideVelocity = sideVelocity;
  r.approachSpeed = 1000.0f;
  r.distance = time * 1000.0f;
  return r;
}

// The group carries the direction of the dive, and the clip is dive_a whenever a save is expected,
// so one string describes the outcome.
struct ChoiceCase {
  const char* name;
  Result result;
  const char* group;  // "" for no save
};

class SaveChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(SaveChoice, FollowsTheSquareTheWindowAndTheSideVelocity) {
  // The tables are loaded afresh for each case, so no choice can influence the next.
  const AnimationClipName chosen = diveA().selectAction(GetParam().result);
  if (GetParam().group[0] == '\0') {
    EXPECT_TRUE(chosen.empty()) << chosen.group << " " << chosen.clip;
    EXPECT_EQ(chosen.group, "");
  } else {
    EXPECT_EQ(chosen.group, GetParam().group);
    EXPECT_EQ(chosen.clip, "dive_a");
  }
}

Result stillBall() {
  Result r = at(200, 100, 0.5f, 0);
  // With no approach speed the arrival time has no finite value; infinity stands for a ball that
  // never reaches the keeper's plane.
  r.approachSpeed = 0;
  r.time = INFINITY;
  return r;
}

Result notANumber() {
  // Ordered comparisons with NaN are false, so a window check written as "reject if too early or
  // too late" would let this time through. The case holds the choice to refusing it.
  Result r = at(200, 100, NAN, 0);
  return r;
}

// The side is predicted as side + sideVelocity * time: 400 - 400 * 0.5 = 200, which is square 6.
// Both ends of the window are excluded; at 0.7 s the predicted side is 207, still square 6, so the
// time alone refuses the save. A positive side velocity gives "right", zero or negative gives
// "left", whichever side the ball is on.
INSTANTIATE_TEST_SUITE_P(
    DiveA, SaveChoice,
    testing::Values(ChoiceCase{"RightWhenMovingRight", at(200, 100, 0.5f, 10), "right"},
                    ChoiceCase{"LeftWhenStillSideways", at(200, 100, 0.5f, 0), "left"},
                    ChoiceCase{"LeftWhenMovingLeft", at(200, 100, 0.5f, -10), "left"},
                    ChoiceCase{"NoneAtTheWindowsStart", at(200, 100, 0.3f, 10), ""},
                    ChoiceCase{"NoneAtTheWindowsEnd", at(200, 100, 0.3f + 0.4f, 10), ""},
                    ChoiceCase{"NoneAtOneSecond", at(200, 100, 1.0f, 10), ""},
                    ChoiceCase{"NoneAfterOneSecond", at(200, 100, 1.5f, 10), ""},
                    ChoiceCase{"NoneForABallThatDoesNotApproach", stillBall(), ""},
                    ChoiceCase{"NoneForNotANumber", notANumber(), ""},
                    ChoiceCase{"SquareSevenToo", at(100, 100, 0.5f, 0), "left"},
                    ChoiceCase{"SideOf250IsStillSquareSix", at(250, 100, 0.5f, 0), "left"},
                    ChoiceCase{"SideOf150IsSquareSeven", at(150, 100, 0.5f, 0), "left"},
                    ChoiceCase{"CentreSquareEightIsNotDefended", at(50, 100, 0.5f, 0), ""},
                    ChoiceCase{"OutermostSquareFiveIsNotDefended", at(251, 100, 0.5f, 0), ""},
                    ChoiceCase{"TheMiddleRowStartsAtItsLimit", at(200, 83.333336f, 0.5f, 0), "left"},
                    ChoiceCase{"BelowItIsTheBottomRow", at(200, 83.33f, 0.5f, 0), ""},
                    ChoiceCase{"TheTopRowStartsAtItsLimit", at(200, 166.66667f, 0.5f, 0), ""},
                    ChoiceCase{"TheSideIsPredictedAlongTheFlight", at(400, 100, 0.5f, -400), "left"},
                    ChoiceCase{"AMirroredBallUsesTheSameSquares", at(-200, 100, 0.5f, 0), "left"}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Four squares a row: 1 to 4 on top, 5 to 8 in the middle, 9 to 12 at the bottom, with the
// outermost first. The sign of the side is dropped, so -200 falls in the same column as 200, and a
// height below the ground still counts as the bottom row.
TEST(GoalSquare, NumbersRowsFromTheTopAndColumnsFromTheOutside) {
  EXPECT_EQ(KeeperActionSelectorData::goalSquare(300, 200), 1);
  EXPECT_EQ(KeeperActionSelectorData::goalSquare(0, 200), 4);
  EXPECT_EQ(KeeperActionSelectorData::goalSquare(-200, 100), 6);
  EXPECT_EQ(KeeperActionSelectorData::goalSquare(300, 0), 9);
  EXPECT_EQ(KeeperActionSelectorData::goalSquare(0, -50), 12);
}

TEST(SaveChoice, TheHeightFallsWithGravityInThirtiethsOfASecond) {
  KeeperActionSelectorData data;
  std::istringstream squares("save_high 3\nsave_low 11\n");
  loadKeeperActionSelectorData(squares, data, "squares");
  // At 200 now; half a second of 980 brings it down by about 130.
  Result r = at(100, 200, 0.5f, 0);
  // Stepping 980 in fifteen thirtieths, speed before height, drops the ball 980 / 900 * 120, about
  // 131, where the closed formula gives 122.5. Either way it ends below the bottom row's limit of
  // 83.3, and a side of 100 makes that square 11.
  EXPECT_EQ(data.selectAction(r).clip, "save_low");
  // Rising at 300 it stays high.
  r.upVelocity = 300;
  // Half a second at 300 adds 150: 200 + 150 - 131 is about 219, in the top row, so the square
  // becomes 3.
  EXPECT_EQ(data.selectAction(r).clip, "save_high");
}

TEST(SaveChoice, TheFirstLineDefendingTheSquareWinsAndAClipWithoutWindowAlwaysCan) {
  // All three clips defend square 6, so the windows and the order of the lines decide. "late"
  // accepts 0.8 to 0.9 s and "early" 0.1 to 0.4 s; "any" has no window and would fit each time,
  // but stands last and is reached when the others refuse. Moving it up would hide the lines below
  // it.
  KeeperActionSelectorData data;
  std::istringstream squares("late 6\nearly 6\nany 6\n"), windows("late 800 100\nearly 100 300\n");
  loadKeeperActionSelectorData(squares, data, "squares");
  loadKeeperActionSelectorDataTimeSegments(windows, data, "windows");
  data.gravity = 0;
  EXPECT_EQ(data.selectAction(at(200, 100, 0.85f, 0)).clip, "late");
  EXPECT_EQ(data.selectAction(at(200, 100, 0.2f, 0)).clip, "early");
  EXPECT_EQ(data.selectAction(at(200, 100, 0.6f, 0)).clip, "any");
}

TEST(SelectorResult, MeasuresTheBallAgainstTheKeepersPlane) {
  // The ball lies at (-200, -500, 40) from the keeper. Along the side axis (-1, 0, 0) that is 200,
  // and the same axis turns the velocity's x of 30 into -30. Distance and approach speed are
  // measured along y, perpendicular to both axes, and are positive for a ball in front that comes
  // closer: 500 / 1000 = 0.5 s.
  KeeperCatchAnimationSelector s;
  s.keeperPosition = glm::vec3(10, 0, 0);
  s.sideAxis = glm::vec3(-1, 0, 0);
  s.upAxis = glm::vec3(0, 0, 1);
  s.ballPosition = glm::vec3(-190, -500, 40);
  s.ballVelocity = glm::vec3(30, 1000, 20);
  const Result r = s.compute();
  EXPECT_FLOAT_EQ(r.side, 200.0f);
  EXPECT_FLOAT_EQ(r.up, 40.0f);
  EXPECT_FLOAT_EQ(r.distance, 500.0f);
  EXPECT_FLOAT_EQ(r.sideVelocity, -30.0f);
  EXPECT_FLOAT_EQ(r.upVelocity, 20.0f);
  EXPECT_FLOAT_EQ(r.approachSpeed, 1000.0f);
  EXPECT_FLOAT_EQ(r.time, 0.5f);
}

// ---- the tables' lines ---------------------------------------------------------------------

TEST(KeeperTables, LinesThatDoNotParseAreSkippedAndLogged) {
  KeeperActionSelectorData data;
  // A line can be both logged and kept: "some 5 y 7" keeps the 5 before the unreadable word, while
  // "bad x 3" has no number before it and is dropped. Blank lines are logged too, and they count
  // in the line numbers. The carriage return on the sixth line is no error.
  std::istringstream squares("\n   \nonly_name\nbad x 3\nsome 5 y 7\nfine 1 2\r\n");
  testing::internal::CaptureStderr();
  loadKeeperActionSelectorData(squares, data, "sq");
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(data.defendedSquares.size(), 2u);
  EXPECT_EQ(data.defendedSquares[0].first, "some");
  EXPECT_EQ(data.defendedSquares[0].second, std::vector<int32_t>{5});
  EXPECT_EQ(data.defendedSquares[1].first, "fine");
  EXPECT_EQ(data.defendedSquares[1].second, (std::vector<int32_t>{1, 2}));
  for (const char* where : {"sq:1:", "sq:2:", "sq:3:", "sq:4:", "sq:5:"})
    EXPECT_NE(said.find(where), std::string::npos) << where << " in " << said;
  EXPECT_EQ(said.find("sq:6:"), std::string::npos) << said;

  // Windows are stricter than squares: a line with a missing, unreadable, extra or too large
  // number is dropped whole, so "c 100 200 more" leaves nothing behind. For a repeated clip the
  // later line replaces the earlier one, which is why "e" ends with 300 and 400.
  std::istringstream windows("a 300\nb x 100\n\nc 100 200 more\nd 99999999999 1\ne 100 200\ne 300 400\r\n");
  testing::internal::CaptureStderr();
  loadKeeperActionSelectorDataTimeSegments(windows, data, "dt");
  said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(data.timeSegments.size(), 1u);
  EXPECT_FLOAT_EQ(data.timeSegments["e"].start, 0.3f);
  EXPECT_FLOAT_EQ(data.timeSegments["e"].length, 0.4f);
  for (const char* where : {"dt:1:", "dt:2:", "dt:3:", "dt:4:", "dt:5:"})
    EXPECT_NE(said.find(where), std::string::npos) << where << " in " << said;
}

// ---- the controller --------------------------------------------------------------------------

struct ControllerScene {
  // The take must name the clips these tests wait for: the idles the controller queues and the
  // dive from the table. Keeper and controller receive raw pointers to the members built before
  // them, so the order of construction here has to be kept.
  ControllerScene() : skeleton(2) {
    AnimationTake take;
    for (const char* idle : {"stand idle", "stand to ready", "ready idle 01", "ready idle 02", "ready idle 03"})
      take.add(idle, AnimationClipParams{0, 1000, true});
    take.add("dive_a", AnimationClipParams{5000, 900, false});
    skinned = gameplay_test::skinnedOver(skeleton);
    SkinnedAnimation record(skeleton.root, skeleton.bones);
    keeper.reset(new Keeper(KeeperAnimations(skeleton.root, skeleton.root, take), skinned.get(), record, record));
    controller.reset(new KeeperController(keeper.get(), diveA()));
  }
  // Members are destroyed in reverse order: the controller goes before the keeper it points to,
  // and the keeper before its drawn node. Reordering the fields would leave a pointer to a
  // destroyed object during teardown.
  gameplay_test::CodeSkeleton skeleton;
  std::unique_ptr<NewSkinned> skinned;
  std::shared_ptr<Keeper> keeper;
  std::shared_ptr<KeeperController> controller;
};

TEST(KeeperController, SavesFromATenthOfASecondAfterTheKickAndThenNoMore) {
  ControllerScene s;
  ArcadeKeeperComponent component;
  component.keeper = s.keeper;
  component.controller = s.controller;
  // The ball's state is given after the reset and before the kick. No later update moves it, so
  // the choice is made with the time of 0.5 s, inside dive_a's window.
  component.resetBall();
  // The keeper at the origin faces -y: his side axis is -x, so a ball at
  // x = -200 is 200 to his side; 500 in front at 1000 a second.
  component.updateBall(glm::vec3(-200, -500, 100), glm::vec3(0, 1000, 0));
  component.kicked();
  s.controller->update(50);
  EXPECT_TRUE(s.controller->shotPending);
  EXPECT_FALSE(s.controller->saving);
  EXPECT_NE(s.keeper->animations.current.clip, "dive_a");
  // 50 + 60 = 110 ms since the kick passes the 100 ms wait. The ball has no sideways velocity,
  // hence the "left" group.
  s.controller->update(60);
  EXPECT_FALSE(s.controller->shotPending);
  EXPECT_TRUE(s.controller->saving);
  EXPECT_EQ(s.keeper->animations.current, (AnimationClipName{"left", "dive_a"}));
  EXPECT_EQ(s.skinned->animation.root, s.skeleton.root);
  // A second kick-free frame does not choose again.
  s.keeper->animations.current = AnimationClipName{"keeper_idle", "stand idle"};
  s.controller->update(20);
  EXPECT_EQ(s.keeper->animations.current.clip, "stand idle");
}

TEST(KeeperController, TheKeepersTurnTurnsItsAxes) {
  ControllerScene s;
  ArcadeKeeperComponent component;
  component.keeper = s.keeper;
  component.controller = s.controller;
  // Turned half round about z: his side axis is +x.
  component.setKeeperTransform(glm::vec3(0, 0, 0), glm::angleAxis(float(M_PI), glm::vec3(0, 0, 1)));
  component.resetBall();
  // Seen from the turned keeper the ball is 200 to his side, 500 in front and drifting at +30,
  // which gives "right". With the unturned axes it would be behind him and drifting at -30.
  component.updateBall(glm::vec3(200, 500, 100), glm::vec3(30, -1000, 0));
  component.kicked();
  s.controller->update(150);
  EXPECT_EQ(s.keeper->animations.current, (AnimationClipName{"right", "dive_a"}));
}

TEST(KeeperController, IdleCyclingQueuesInTheFirstFrameMoreThan3000MsAfterTheLastChange) {
  ControllerScene s;
  ArcadeKeeperComponent component;
  component.keeper = s.keeper;
  component.controller = s.controller;
  // Running the clock to 700 first shows that the idle change is stamped with the controller's
  // time, not with zero.
  s.controller->update(700);
  component.resetBall();
  EXPECT_EQ(s.keeper->animations.current.clip, "stand to ready");
  EXPECT_EQ(s.controller->lastIdleChange, 700);
  // What resetBall queued is played at the end of "stand to ready".
  s.controller->update(1000);
  // The prefix is 11 characters long; which of the three ready idles follows is left open.
  EXPECT_EQ(s.keeper->animations.current.clip.substr(0, 11), "ready idle ");
  EXPECT_TRUE(s.keeper->queued.empty());
  // The clock goes from 1700 to 3700, exactly 3000 after the change at 700. One more millisecond
  // crosses the limit, and the new stamp is 3701.
  s.controller->update(1000);
  s.controller->update(1000);
  EXPECT_TRUE(s.keeper->queued.empty()) << "3000 ms exactly is not more than 3000";
  s.controller->update(1);
  EXPECT_EQ(s.keeper->queued.group, "keeper_idle");
  const std::string queued = s.keeper->queued.clip;
  EXPECT_TRUE(queued == "ready idle 01" || queued == "ready idle 02" || queued == "ready idle 03") << queued;
  EXPECT_TRUE(s.keeper->animations.clipTime.stopAtEnd);
  EXPECT_EQ(s.controller->lastIdleChange, 3701);
  // While a shot is pending nothing is queued.
  s.keeper->queued = AnimationClipName();
  s.controller->shotPending = true;
  s.controller->timeSinceKick = 0;
  s.controller->update(5000);
  EXPECT_TRUE(s.keeper->queued.empty());
}

TEST(KeeperController, OutsideTheReadyStanceTheStandingIdleIsQueued) {
  ControllerScene s;
  // No resetBall() ran in this scene, so the keeper never took the ready stance; the 20000 ms that
  // follow would otherwise be enough for a change.
  s.controller->setNextIdlePose();
  EXPECT_EQ(s.keeper->queued, (AnimationClipName{"keeper_idle", "stand idle"}));
  s.controller->update(20000);
  EXPECT_EQ(s.controller->lastIdleChange, 0) << "no cycling without the ready stance";
}

TEST(KeeperComponents, ExpiredReferencesDoNothingAndBestshotHidesTheKeeper) {
  // Neither keeper nor controller is set here, so each call has to notice the empty reference and
  // return before using it.
  ArcadeKeeperComponent orphan;
  orphan.kicked();
  orphan.resetBall();
  orphan.updateBall(glm::vec3(1), glm::vec3(1));
  orphan.setKeeperTransform(glm::vec3(1), glm::quat(1, 0, 0, 0));
  ControllerScene s;
  BestshotKeeperComponent bestshot;
  bestshot.keeper = s.keeper;
  gameplay_test::FakeMode mode;
  // The listener is given a pointer to the mode, so the mode is declared first and outlives it.
  CollisionContactHanderListener listener(&mode);
  bestshot.init(listener);
  EXPECT_FALSE(s.keeper->node->isRenderingEnabled());
  ArcadeKeeperComponent arcade;
  arcade.keeper = s.keeper;
  arcade.controller = s.controller;
  // Both components share one keeper, and the hidden state sits on its node: the arcade reset has
  // to turn drawing on again after bestshot turned it off.
  arcade.resetBall();
  EXPECT_TRUE(s.keeper->node->isRenderingEnabled());
}

}  // namespace
