/*
 * Builds small text levels in a simulated game and checks how an object plans, plays, cuts and
 * saves its schedule of timed entries. A test writes a level text, sets any options before build,
 * starts an object and then moves time. Two ways of moving time matter here: frame(ms) plays a
 * frame and shifts the entry times back by its length, so 0 stays the present, while
 * setScheduleTime alone looks ahead without that shift. Hits and freezes cut the current entry at
 * 0 and plan new entries behind it. Event bits belong to a single frame, so they are read straight
 * after it.
 */
#include <cmath>
#include <map>

#include "GameTest.h"
#include "ap_GameBehaviourBase.h"
#include "ap_GameObjectDestroyer.h"
#include "ap_GameObjectToParent.h"
#include "common/com_ByteArray.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

class ScheduleTest : public GameTest {};

// One play of the 1000 ms idle clip that a hit may interrupt. The line ends in a newline so that
// further records can be appended to it directly.
const char* const IdleStep = "step @s0 type=IDLE anims=@idle flag1=1 flag2=1 repeat=1 injurable=1\n";

TEST_F(ScheduleTest, AnEmptyScheduleStartsItsInitialRouteAndTheFirstFrameRaisesTheBeginOnce) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStep)));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  ASSERT_TRUE(object->isOnRoute());
  EXPECT_EQ(object->getCurrentRoute().getType(), ap_RouteInitial);
  // Entry times are relative to the present. The entry begins at 0 here and at -33 after a frame
  // of 33 ms, as checked below.
  EXPECT_EQ(object->getStates()->current().timeBegin_, 0);
  // A first frame at time 0 raises nothing.
  object->setScheduleTime(0);
  object->getStates()->processEvents();
  EXPECT_EQ(events(object), 0);
  frame(33);
  EXPECT_EQ(events(object), ap_EventEntryBegan);
  EXPECT_EQ(object->getStates()->current().timeBegin_, -33);
  // The begin belongs to the frame that passed it, so a second frame inside the same entry reports
  // no event at all.
  frame(33);
  EXPECT_EQ(events(object), 0);
}

// One row of the clip table: the steps to plan, the length the entry must get, and the clip
// position expected at chosen times of the entry.
struct ClipCase {
  const char* name;
  const char* steps;
  int32_t duration;
  // {entry time, track time}
  std::vector<std::pair<int32_t, int32_t>> track;
};

class ClipTest : public GameTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipTest, TrackTimesFollowTheClip) {
  ASSERT_TRUE(build(gameLevelText("@s0", GetParam().steps)));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  const ap_GOSEntry& entry = object->getStates()->current();
  EXPECT_EQ(entry.timeEnd_ - entry.timeBegin_, GetParam().duration);
  com_Ref<ap_GOSContainer> states;
  // The container maps a step type to the state object that does the timing, so animTime can be
  // asked about any time without moving the schedule.
  game->getCurrentObject(states.slot());
  const ap_GOStateBase* state = states->state(entry.getStep().getType());
  // The table's times are handed straight to the state, which lets a row probe past the end of the
  // entry, such as 1500 in an entry of 1000 ms.
  for (const auto& [t, expected] : GetParam().track) EXPECT_EQ(state->animTime(entry, t), expected) << "at " << t;
}

// The clips last 1000 ms, with positions 0 to 999. A single play holds 999 once it is over. Three
// plays wrap, so 2500 gives 2500 - 2 x 1000 = 500. The reversed clip gives 999 - t, so 499 gives
// 500, and it holds 0 from 999 on.
INSTANTIATE_TEST_SUITE_P(Table, ClipTest,
                         ::testing::Values(ClipCase{"OnceHeldAtItsLastMillisecond",
                                                    "step @s0 type=IDLE anims=@idle flag1=1 flag2=1 repeat=1\n",
                                                    1000,
                                                    {{0, 0}, {500, 500}, {999, 999}, {1500, 999}}},
                                           ClipCase{"ThreeTimesWraps",
                                                    "step @s0 type=IDLE anims=@idle flag1=1 flag2=1 repeat=3\n",
                                                    3000,
                                                    {{0, 0}, {999, 999}, {1000, 0}, {2500, 500}}},
                                           ClipCase{"ReversedRunsDown",
                                                    "step @s0 type=IDLE anims=@rev flag1=1 flag2=1 repeat=1\n",
                                                    1000,
                                                    {{0, 999}, {499, 500}, {999, 0}, {1200, 0}}}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST_F(ScheduleTest, RoutesAreChosenByTheirWeightAndAWeightOutsideTheBoundsIsLogged) {
  // Three routes join the level's own normal route, which has index 0. Each gets its place in the
  // list as its index, so the counts below can be keyed by getIndex. Each also has its own step
  // record, x1 to x3.
  const std::string extra = std::string(IdleStep) +
                            "route @w3 name=\"w3\" type=NORMAL probability=3 index=1 steps=@x1\n"
                            "step @x1 type=IDLE anims=@idle repeat=1\n"
                            "route @w0 name=\"w0\" type=NORMAL probability=0 index=2 steps=@x2\n"
                            "step @x2 type=IDLE anims=@idle repeat=1\n"
                            "route @w12 name=\"w12\" type=NORMAL probability=12 index=3 steps=@x3\n"
                            "step @x3 type=IDLE anims=@idle repeat=1\n";
  std::string text = gameLevelText("@s0", extra);
  // The 13 is the length of "routes1=@rest". If the level text stops containing that string, find
  // returns npos and replace throws std::out_of_range, so the two must change together.
  text.replace(text.find("routes1=@rest"), 13, "routes1=@rest,@w3,@w0,@w12");
  ASSERT_TRUE(build(text));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  std::map<int32_t, int32_t> chosen;
  const int32_t draws = 16000;
  // Only the draw is repeated. The schedule does not move, so all draws are made from the same
  // state.
  for (int32_t i = 0; i < draws; ++i) ++chosen[object->getStates()->getRandomRoute(ap_RouteNormal).getIndex()];
  // Weights 1, 3, 0 and 12 of 16.
  EXPECT_EQ(chosen.count(2), 0u);
  // The expected counts are 1000, 3000 and 12000. The spread of such counts is about 31, 49 and
  // 55, so the tolerances are more than six times as wide and a fair draw practically never fails.
  EXPECT_NEAR(chosen[0], draws * 1 / 16, 200);
  EXPECT_NEAR(chosen[1], draws * 3 / 16, 300);
  EXPECT_NEAR(chosen[3], draws * 12 / 16, 400);
}

// One hit and its outcome: which aim is struck and with what damage, the change registerHit must
// return, and the hit points and route type found one frame later.
struct HitCase {
  const char* name;
  int32_t aim;
  int32_t damage;
  int32_t change;
  int32_t hitPoints;
  int32_t route;
};

class HitTest : public GameTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitTest, AHitTakesHitPointsAndReplans) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStep)));
  ap_GameObject* object = start();
  ASSERT_NE(object, nullptr);
  frame(100);
  // The return value is the change in hit points, at ten points for each unit of damage: damage 2
  // returns -20.
  EXPECT_EQ(object->registerHit(aim(GetParam().aim), GetParam().damage), GetParam().change);
  // The new route is planned at the hit, but this frame is what carries the object into it. At 100
  // ms it still falls inside the injured route, which lasts 500 ms.
  frame(100);
  EXPECT_EQ(object->getHealth(), GetParam().hitPoints);
  EXPECT_EQ(object->getCurrentRoute().getType(), GetParam().route);
}

// The object has 30 hit points. Damage 2 leaves 10 and damage 3 leaves none. Aim 1 takes all 30
// even with damage 1, where aim 0 would take 10. Damage 0 changes no points and still starts the
// injured route.
INSTANTIATE_TEST_SUITE_P(Table, HitTest,
                         ::testing::Values(HitCase{"SurvivesInjured", 0, 2, -20, 10, ap_RouteInjured},
                                           HitCase{"KilledByDamage", 0, 3, -30, 0, ap_RouteDead},
                                           HitCase{"KilledByAFatalAim", 1, 1, -30, 0, ap_RouteDead},
                                           HitCase{"NoDamageStillInjured", 0, 0, 0, 30, ap_RouteInjured}),
                         [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

// The first hit takes all 30 points and the next frame brings the dying entries. From then on a
// hit must return 0 and leave the plan as it is, so a dying object cannot start its death again.
TEST_F(ScheduleTest, AHitOnADyingObjectChangesNothing) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStep)));
  ap_GameObject* object = start();
  frame(100);
  EXPECT_EQ(object->registerHit(aim(1), 1), -30);
  frame(100);
  const int32_t entries = object->getStates()->getCount();
  EXPECT_EQ(object->registerHit(aim(1), 1), 0);
  EXPECT_EQ(object->getStates()->getCount(), entries);
}

TEST_F(ScheduleTest, AnInjuredRouteResumesTheInterruptedStepAfterIt) {
  ASSERT_TRUE(build(gameLevelText(
      "@s0,@s1,@s2", std::string(IdleStep) + "step @s1 type=IDLE anims=@rev flag1=1 flag2=1 repeat=1 injurable=1\n"
                                             "step @s2 type=IDLE anims=@idle flag1=1 flag2=1 repeat=1\n")));
  ap_GameObject* object = start();
  // Eleven frames make 1100 ms. The first step takes 1000 of them, so the hit lands 100 ms into
  // step 1.
  for (int i = 0; i < 11; ++i) frame(100);
  ap_GameObjectStates* s = object->getStates();
  ASSERT_EQ(s->current().levStateIdx_, 1);
  object->registerHit(aim(0), 1);
  // The cut entry, the injured route, then the step after the cut one.
  ASSERT_EQ(s->getCount(), 3);
  // The cut entry now ends at the present, and the injured route starts at that same 0, so there
  // is no gap between them.
  EXPECT_EQ(s->getEntry(0).timeEnd_, 0);
  EXPECT_EQ(s->getEntry(1).route.getType(), ap_RouteInjured);
  EXPECT_EQ(s->getEntry(1).timeBegin_, 0);
  EXPECT_EQ(s->getEntry(1).timeEnd_, 500);
  EXPECT_EQ(s->getEntry(2).route.getType(), ap_RouteInitial);
  EXPECT_EQ(s->getEntry(2).levStateIdx_, 2);
  // Entries carry their own hit points, so the loss must reach the ones planned after the injury
  // as well: 30 - 10 = 20.
  EXPECT_EQ(s->getEntry(2).hitPoints_, 20);
}

// The counterpart of the test above. A cut in step 0 of an idle route plans no return to the
// initial route, although step 1 was still to come: only the cut entry and the injured one remain.
TEST_F(ScheduleTest, AHitInTheFirstIdleStepPlaysTheInjuredRouteAndThenANormalOne) {
  ASSERT_TRUE(build(
      gameLevelText("@s0,@s1", std::string(IdleStep) + "step @s1 type=IDLE anims=@rev flag1=1 flag2=1 repeat=1\n")));
  ap_GameObject* object = start();
  frame(100);
  object->registerHit(aim(0), 1);
  ap_GameObjectStates* s = object->getStates();
  ASSERT_EQ(s->getCount(), 2);
  EXPECT_EQ(s->getEntry(1).route.getType(), ap_RouteInjured);
  // Six frames are 600 ms, enough to pass the 500 ms of the injured route and make the schedule
  // choose what follows.
  for (int i = 0; i < 6; ++i) frame(100);
  EXPECT_EQ(object->getCurrentRoute().getType(), ap_RouteNormal);
}

TEST_F(ScheduleTest, AFreezeStopsTheClipForFiveSecondsAndResumesItWhereItStood) {
  ASSERT_TRUE(build(gameLevelText("@s0", "step @s0 type=IDLE anims=@idle flag1=1 flag2=1 repeat=2\n")));
  ap_GameObject* object = start();
  // Two plays of the 1000 ms clip give an entry of 2000 ms, so after twelve frames 800 ms are left
  // for the resumed entry.
  for (int i = 0; i < 12; ++i) frame(100);
  ap_GameObjectStates* s = object->getStates();
  // 1200 ms into a 2000 ms entry.
  EXPECT_EQ(s->current().getAnimTime(0), 1200);
  object->getStates()->freeze();
  // The freeze splits the entry in three: the part already played, a frozen entry of 5000 ms, and
  // a copy with the remaining 2000 - 1200 = 800 ms. Both new entries remember 1200 as the place
  // where the clip stood.
  ASSERT_EQ(s->getCount(), 3);
  EXPECT_TRUE(s->getEntry(1).frozen);
  EXPECT_EQ(s->getEntry(1).frozenTime, 1200);
  EXPECT_EQ(s->getEntry(1).timeEnd_ - s->getEntry(1).timeBegin_, 5000);
  EXPECT_FALSE(s->getEntry(2).frozen);
  EXPECT_EQ(s->getEntry(2).frozenTime, 1200);
  EXPECT_EQ(s->getEntry(2).timeEnd_ - s->getEntry(2).timeBegin_, 800);
  frame(100);
  EXPECT_TRUE(object->isFrozen());
  EXPECT_EQ(events(object), ap_EventFrozenBegan);
  // One of the three freeze sounds, at the object's emitter.
  ASSERT_FALSE(sounds->plays.empty());
  EXPECT_EQ(sounds->plays.back().how, "emitter");
  EXPECT_EQ(sounds->plays.back().id, 112);
  const int32_t frozenTrack = s->getFrame().animTime_;
  // With the frame already played, these 49 make exactly 5000 ms. The last one falls on the first
  // moment of the resumed entry, which starts from the same clip position, so the check holds for
  // it too.
  for (int i = 0; i < 49; ++i) {
    frame(100);
    EXPECT_EQ(s->getFrame().animTime_, frozenTrack);
  }
  EXPECT_FALSE(object->isFrozen());
  // The resumed copy raises no begin: its frozen time is not 0.
  EXPECT_EQ(events(object) & ap_EventEntryBegan, 0);
  frame(100);
  EXPECT_EQ(events(object) & ap_EventEntryBegan, 0);
  // The resumed clip is 100 ms further on: 1300 in the entry is 300 in the second play.
  EXPECT_EQ(s->getFrame().animTime_, (1200 + 100) % 1000);
}

TEST_F(ScheduleTest, AShatterKeepsTheFrozenPoseShowsTheShatterMeshAndNeverEnds) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStep)));
  ap_GameObject* object = start();
  for (int i = 0; i < 3; ++i) frame(100);
  object->getStates()->freeze();
  frame(100);
  // Damage 1 on aim 0 costs an object that is not frozen 10 points. Here it takes all 30, because
  // a hit on a frozen object shatters it.
  EXPECT_EQ(object->registerHit(aim(0), 1), -30);
  ap_GameObjectStates* s = object->getStates();
  EXPECT_EQ(s->getEntry(s->getCount() - 1).timeEnd_, ap_GOSEntry::NeverEnds);
  // The shatter entry inherits the clip position of the freeze, 3 x 100 ms, and not the time of
  // the hit.
  EXPECT_EQ(s->getEntry(s->getCount() - 1).frozenTime, 300);
  frame(100);
  EXPECT_EQ(events(object), ap_EventShatterBegan);
  EXPECT_EQ(s->getFrame().activeMesh_, 1);
  // The flag tells whether the shatter clip has run out. It is still false in the first shatter
  // frame and true after the ten frames below, which go well past the clip's end.
  EXPECT_FALSE(s->getFrame().frozenBrokenOver_);
  for (int i = 0; i < 10; ++i) frame(100);
  EXPECT_TRUE(s->getFrame().frozenBrokenOver_);
  // Shatter frames 70 to 75 at 10 a second.
  EXPECT_EQ(s->getFrame().animTime_, 7500);
  // Entries that lie in the past are dropped as frames pass them, which leaves only the entry that
  // never ends.
  EXPECT_EQ(s->getCount(), 1);
  EXPECT_EQ(object->getHealth(), 0);
}

// Damage goes to part 2 (mode 0) or, for mode 1 without a part, nowhere.
class PartBehaviour : public ap_GameBehaviourBase {
 public:
  PartBehaviour(ap_GameObject* object, int32_t part, int32_t mode)
      : ap_GameBehaviourBase(object), m_part(part), m_mode(mode) {}
  // The same part is returned for every aim and damage, so a table row alone decides the outcome.
  // A part of -1 stands for no part.
  int32_t getPartIndex(const ap_AimData&, int32_t) override { return m_part; }
  int32_t getPartMode(int32_t) override { return m_mode; }

 private:
  int32_t m_part, m_mode;
};

// The first two numbers are the behaviour's answers. The others are what the hit must return, the
// object's hit points afterwards, and the value left in part 2.
struct PartCase {
  const char* name;
  int32_t part, mode;
  int32_t change, hitPoints, partValue;
};

class PartTest : public GameTest, public ::testing::WithParamInterface<PartCase> {};

TEST_P(PartTest, DamageGoesWhereTheBehaviourSays) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStep, "hitpoints=30")));
  ap_GameObject* object = start();
  com_Ref<ap_GameBehaviourBase> behaviour(new PartBehaviour(object, GetParam().part, GetParam().mode));
  object->setBehaviour(behaviour.get());
  for (int i = 0; i < 3; ++i) frame(100);
  // Parts start at 1: 1 + 10 x -1 clamps to 0.
  EXPECT_EQ(object->registerHit(aim(0), 1), GetParam().change);
  // Read after the hit, so that the entry holds the new values.
  const ap_GOSEntry& entry = object->getStates()->current();
  EXPECT_EQ(entry.hitPoints_, GetParam().hitPoints);
  EXPECT_EQ(entry.partValues[2], GetParam().partValue);
  // A part at 0 is off. Its time is the moment of the hit within the entry, three frames of 100
  // ms. Part 3 shows that its neighbour is untouched.
  if (GetParam().partValue == 0) {
    EXPECT_EQ(entry.partTimes[2], 300);
    EXPECT_FALSE(object->isEntryPartOn(entry, 2));
    EXPECT_TRUE(object->isEntryPartOn(entry, 3));
  }
}

// In the first row the part takes the damage and the object keeps its 30 points; the change is -1
// because the part could only fall from 1 to 0. In the last row mode 2 passes over part 2 although
// it was named, and the object loses 10.
INSTANTIATE_TEST_SUITE_P(Table, PartTest,
                         ::testing::Values(PartCase{"ToThePart", 2, 0, -1, 30, 0},
                                           PartCase{"ModeOneWithoutAPartDamagesNothing", -1, 1, 0, 30, 1},
                                           PartCase{"ModeTwoDamagesTheObject", 2, 2, -10, 20, 1}),
                         [](const ::testing::TestParamInfo<PartCase>& info) { return std::string(info.param.name); });

TEST_F(ScheduleTest, MovingAlongAPathReachesItsEndAtTheComputedTime) {
  // The number after the two end points is the last key, so a path with 999 has 1000 keys. The
  // step names placeholder 0, so the object must follow the first path, along x.
  options.paths = {gosim::Path{"p0", {0, 0, 0}, {10, 0, 0}, 999}, gosim::Path{"p1", {0, 0, 0}, {0, 10, 0}, 999}};
  ASSERT_TRUE(build(
      gameLevelText("@s0", "step @s0 type=MOVING anims=@walk flag1=1 flag2=1 placeholders=0 forward=1 injurable=1\n")));
  ap_GameObject* object = start();
  const ap_GOSEntry& entry = object->getStates()->current();
  // 1000 path keys at half a key a millisecond, rounded.
  EXPECT_EQ(entry.timeEnd_, 2000);
  m3g_Transform t;
  for (int i = 1; i <= 19; ++i) {
    frame(100);
    object->getTransform(&t);
    // Elements 3, 7 and 11 of the row-major matrix are the x, y and z of the position. Each 100 ms
    // frame advances 50 keys, so the first one gives x = 10 x 50 / 999, about 0.5.
    EXPECT_NEAR(*t.get(3), 10.0f * (i * 50) / 999.0f, 1e-3f) << i;
    EXPECT_EQ(object->getStates()->getFrame().phTime_, i * 50);
  }
  // Nineteen frames have played 1900 ms. Looking 99 ms ahead reaches 1999, the last millisecond of
  // the entry, without planning the next one.
  object->setScheduleTime(99);
  object->getTransform(&t);
  EXPECT_NEAR(*t.get(3), 10.0f, 1e-3f);
  EXPECT_EQ(object->getStates()->getFrame().phTime_, 999);
  frame(100);
  EXPECT_EQ(object->getCurrentRoute().getType(), ap_RouteNormal);
}

TEST_F(ScheduleTest, AMovingStepBackwardsOnThePlaceholderOfTheStepBeforeGoesOnFromWhereItStopped) {
  options.paths = {gosim::Path{"p0", {0, 0, 0}, {10, 0, 0}, 599}};
  ASSERT_TRUE(build(gameLevelText("@s0,@s1",
                                  "step @s0 type=MOVING anims=@walk flag1=1 flag2=1 placeholders=0 forward=1\n"
                                  "step @s1 type=MOVING anims=@walk flag1=1 flag2=1 placeholders=0 forward=0\n")));
  ap_GameObject* object = start();
  // Looking ahead does not shift the entries, so the times below still count from the start.
  // Entries are planned only as far as the time asked for: one is enough at 1000.
  object->setScheduleTime(1000);
  ap_GameObjectStates* s = object->getStates();
  ASSERT_EQ(s->getCount(), 1);
  // 600 keys at half a key a millisecond.
  EXPECT_EQ(s->getEntry(0).timeEnd_, 1200);
  // An entry's end is exclusive, so time 1200 already belongs to the second entry.
  object->setScheduleTime(1200);
  ASSERT_EQ(s->getCount(), 2);
  // The second entry starts at the last key and has 600 keys back to 0.
  EXPECT_EQ(s->getEntry(1).start.phTime_, 599);
  EXPECT_EQ(s->getEntry(1).timeEnd_ - s->getEntry(1).timeBegin_, 1200);
  // The looping clip of 1000 ms stood 200 ms in: it goes on from there.
  EXPECT_EQ(s->getEntry(1).animTmOff_, 200);
  // 100 ms into the second entry, the clip has gone from its offset of 200 to 300, and the path
  // has gone back 50 keys from 599 to 549.
  object->setScheduleTime(1300);
  EXPECT_EQ(s->getFrame().animTime_, 1000 + 300);
  EXPECT_EQ(s->getFrame().phTime_, 549);
}

TEST_F(ScheduleTest, AMovingStepCutByAHitResumesOnAnotherOfItsPlaceholders) {
  options.paths = {gosim::Path{"p0", {0, 0, 0}, {10, 0, 0}, 999}, gosim::Path{"p1", {0, 0, 0}, {0, 10, 0}, 999}};
  // The placeholder is drawn at random. With two to choose from, one seed could give a different
  // one by chance; twelve seeds in a row make that very unlikely.
  for (int64_t seed = 1; seed <= 12; ++seed) {
    options.seed = seed;
    // The game is released before the level data because it was built on that data. Clearing the
    // pointer keeps the freed address from being used if the build fails.
    game.reset();
    ap_LevelData::free(level);
    level = nullptr;
    ASSERT_TRUE(build(gameLevelText(
        "@s0", "step @s0 type=MOVING anims=@walk flag1=1 flag2=1 placeholders=0,1 forward=1 injurable=1\n")));
    ap_GameObject* object = start();
    for (int i = 0; i < 5; ++i) frame(100);
    ap_GameObjectStates* s = object->getStates();
    const int32_t walked = s->current().placeholder;
    object->registerHit(aim(0), 1);
    ASSERT_EQ(s->getCount(), 3);
    EXPECT_EQ(s->getEntry(1).route.getType(), ap_RouteInjured);
    EXPECT_EQ(s->getEntry(2).route.getType(), ap_RouteInitial);
    // The same step 0 is planned again after the injury, unlike an idle step in the same position,
    // which is not resumed.
    EXPECT_EQ(s->getEntry(2).levStateIdx_, 0);
    EXPECT_NE(s->getEntry(2).placeholder, walked) << seed;
  }
}

TEST_F(ScheduleTest, AMovingStepWithoutPlaceholdersStandsWhereItBegan) {
  ASSERT_TRUE(build(gameLevelText("@s0", "step @s0 type=MOVING anims=@walk flag1=1 flag2=1\n")));
  ap_GameObject* object = start();
  m3g_Transform at;
  at.postTranslate(5.0f, 2.0f, 1.0f);
  object->setTransform(at);
  // The schedule was already planned from the old position when the object started. It has to be
  // thrown away so that the new plan takes the moved transform as its starting place.
  object->getStates()->reset();
  object->setScheduleTime(0);
  for (int i = 0; i < 5; ++i) frame(100);
  m3g_Transform t;
  object->getTransform(&t);
  EXPECT_FLOAT_EQ(*t.get(3), 5.0f);
  EXPECT_FLOAT_EQ(*t.get(7), 2.0f);
  EXPECT_FLOAT_EQ(*t.get(11), 1.0f);
  EXPECT_EQ(object->getStates()->current().placeholder, -1);
}

TEST_F(ScheduleTest, ShootingRaisesItsShotEventsAndTheTriggerOnceEach) {
  ASSERT_TRUE(build(gameLevelText("@s0", "step @s0 type=SHOOTING anims=@shoot flag1=1 flag2=1\n")));
  ap_GameObject* object = start();
  std::vector<int32_t> bits;
  // A frame of 100 ms is one clip frame, so the events belong to frames 23 - 20 = 3, 26 - 20 = 6
  // and 28 - 20 = 8 of this loop. The zeros between them show that no event is repeated.
  for (int i = 1; i <= 9; ++i) {
    frame(100);
    bits.push_back(events(object));
  }
  // Shot frames 23 and 26, trigger 28, of a clip from frame 20.
  const std::vector<int32_t> expected = {ap_EventEntryBegan, 0, ap_EventFirstShot, 0, 0,
                                         ap_EventSecondShot, 0, ap_EventTrigger,   0};
  EXPECT_EQ(bits, expected);
}

TEST_F(ScheduleTest, AnAttackFliesItsBallisticPathAndGrowsToItsMaximumScaleAtTheTarget) {
  // The target stands 10 units away along y, and the flight starts at the origin.
  options.player[1] = 10.0f;
  ASSERT_TRUE(build(gameLevelText("@s0", "step @s0 type=ATTACKING anims=@jump flag1=1 flag2=1\n")));
  ap_GameObject* object = start();
  const ap_GOSEntry& entry = object->getStates()->current();
  // 10 units at 5 a second; up at 10/s against -10/s^2.
  EXPECT_EQ(entry.timeEnd_, 2000);
  // The upward speed is chosen so that the flight is back at height 0 on arrival: 10 x 2 - 5 x 2 x
  // 2 = 0.
  EXPECT_NEAR(entry.start.velocity[1], 5.0f, 1e-5f);
  EXPECT_NEAR(entry.start.velocity[2], 10.0f, 1e-5f);
  EXPECT_FLOAT_EQ(object->getStates()->getFrame().renderScale_, 1.0f);
  m3g_Transform t;
  for (int i = 1; i <= 19; ++i) {
    frame(100);
    const float s = i * 0.1f;
    object->getTransform(&t);
    EXPECT_NEAR(*t.get(7), 5.0f * s, 1e-4f);
    EXPECT_NEAR(*t.get(11), 10.0f * s - 5.0f * s * s, 1e-4f);
    // The distance still to go to the target at (0, 10, 0). After 1 s the object is at (0, 5, 5),
    // so left is about 7.07 and the scale is 2 x (1 - 0.707) + 1, about 1.59.
    const float left = std::sqrt((10 - 5 * s) * (10 - 5 * s) + (10 * s - 5 * s * s) * (10 * s - 5 * s * s));
    EXPECT_NEAR(object->getStates()->getFrame().renderScale_, 2.0f * (1 - left / 10.0f) + 1.0f, 1e-4f);
  }
  object->setScheduleTime(99);
  EXPECT_NEAR(object->getStates()->getFrame().renderScale_, 3.0f, 1e-2f);
}

TEST_F(ScheduleTest, AnAttackThatMeetsTheGroundLandsThereAndTheObjectTakesADeadRoute) {
  options.player[1] = 10.0f;
  options.ground = true;
  options.groundZ = 2.0f;
  ASSERT_TRUE(build(gameLevelText("@s0", "step @s0 type=ATTACKING anims=@jump flag1=1 flag2=1\n", "hitpoints=30")));
  ap_GameObject* object = start();
  ap_GameObjectStates* s = object->getStates();
  const ap_GOSEntry& entry = s->current();
  // The landing is known before any frame has been played: planning the entry follows the whole
  // flight and shortens it. The flight also rises through z = 2 at about 0.225 s, but the landing
  // is the crossing on the way down.
  ASSERT_TRUE(entry.attackLanded);
  // Down through z = 2 after 1.775 s; steps of one frame time.
  EXPECT_LT(entry.timeEnd_, 2000);
  EXPECT_NEAR(entry.landingPoint[2], 2.0f, 1e-4f);
  // Bits are collected over all 25 frames because each event shows in one frame only.
  int32_t bits = 0;
  for (int i = 0; i < 25; ++i) {
    frame(100);
    bits |= events(object);
  }
  EXPECT_EQ(bits & ap_EventAttackLanded, 0);
  EXPECT_EQ(object->getCurrentRoute().getType(), ap_RouteDead);
}

TEST_F(ScheduleTest, ATerminalStepNeverEnds) {
  ASSERT_TRUE(build(gameLevelText("@s0", "step @s0 type=TERMINAL anims=@gone flag1=1\n")));
  ap_GameObject* object = start();
  // The schedule alone: the destroyer stops updating an object that stays
  // at its end.
  ap_GameObjectStates* s = object->getStates();
  for (int i = 0; i < 300; ++i) {
    s->setTime(100);
    s->processEvents();
  }
  ASSERT_EQ(s->getCount(), 1);
  EXPECT_EQ(s->current().timeEnd_, ap_GOSEntry::NeverEnds);
  // The entry keeps moving into the past, 300 x 100 ms, while its end stays fixed at NeverEnds.
  EXPECT_EQ(s->current().timeBegin_, -30000);
  EXPECT_EQ(object->getCurrentAnim().getType(), ap_StepTerminal);
}

TEST_F(ScheduleTest, TurningUprightBlendsTheRotationBySlerpOverTheBlendTime) {
  // The path leans 60 degrees about x; the upright clip turns it straight.
  options.paths = {gosim::Path{"p0", {0, 0, 0}, {10, 0, 0}, 9999, 60.0f}};
  ASSERT_TRUE(build(gameLevelText("@s0,@s1",
                                  "step @s0 type=MOVING anims=@walk flag1=1 flag2=1 placeholders=0 forward=1\n"
                                  "step @s1 type=MOVING anims=@walkup flag1=1 flag2=1 placeholders=0 forward=0\n")));
  ap_GameObject* object = start();
  ap_GameObjectStates* s = object->getStates();
  // The path has 10000 keys at half a key a millisecond, so 20000 is the first moment of the
  // second entry.
  object->setScheduleTime(20000);
  ASSERT_EQ(s->getCount(), 2);
  ASSERT_TRUE(s->getEntry(1).blend);
  const int32_t begin = s->getEntry(1).timeBegin_;
  for (const auto& [ms, degrees] :
       std::vector<std::pair<int32_t, float>>{{0, 60.0f}, {500, 30.0f}, {1000, 0.0f}, {1500, 0.0f}}) {
    // No frame is played in this loop, so begin stays valid for every row. The blend takes 1000
    // ms: half of it leaves 30 of the 60 degrees, and after its end the object stays upright.
    object->setScheduleTime(begin + ms);
    m3g_Transform expected;
    expected.postRotate(degrees, 1, 0, 0);
    const m3g_Transform& got = s->getFrame().transform;
    // These nine elements are the rotation. The position in elements 3, 7 and 11 is left out
    // because the object is moving along the path meanwhile.
    for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_NEAR(*got.get(k), *expected.get(k), 1e-4f) << ms << " " << k;
  }
}

TEST_F(ScheduleTest, ADegenerateStepLastsTwoFrameTimesInsteadOfHangingThePlan) {
  // A zero speed: the clip's length divides by it.
  std::string text = gameLevelText("@s0", "step @s0 type=IDLE anims=@idle flag1=1 flag2=1 repeat=1\n");
  // The search starts at the idle clip's record so that only its speed changes and not that of an
  // earlier clip. The quoted record must match the level text exactly; otherwise find returns npos
  // and replace throws.
  const std::size_t at = text.find("name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0");
  text.replace(text.find("speed=1.0", at), 9, "speed=0.0");
  ASSERT_TRUE(build(text));
  ap_GameObject* object = start();
  frame(40);
  const ap_GOSEntry& entry = object->getStates()->current();
  EXPECT_GT(entry.timeEnd_, entry.timeBegin_);
  // Ten seconds cover a great many of these short entries, so the plan must keep moving forward
  // for the object to stay on a route.
  for (int i = 0; i < 100; ++i) frame(100);
  EXPECT_TRUE(object->isOnRoute());
}

}  // namespace

namespace {

TEST_F(ScheduleTest, AScheduleNeverHoldsMoreEntriesThanASavedGameCanHold) {
  // A zero speed makes every entry last two frame times.
  std::string text = gameLevelText("@s0", "step @s0 type=IDLE anims=@idle flag1=1 flag2=1 repeat=1\n");
  const std::size_t at = text.find("name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0");
  text.replace(text.find("speed=1.0", at), 9, "speed=0.0");
  ASSERT_TRUE(build(text));
  ap_GameObject* object = start();
  // A frame time of 1 ms makes each degenerate entry 2 ms long, the shortest case and so the
  // quickest to fill the schedule.
  frame(1);
  // Far past what a thousand entries of 2 ms reach.
  object->setScheduleTime(100000);
  ap_GameObjectStates* s = object->getStates();
  EXPECT_EQ(s->getCount(), ap_GameObjectStates::MaxEntries);
  // Planning stopped at the limit, so the time asked for lies beyond the last entry and no entry
  // is current.
  EXPECT_FALSE(s->hasCurrent());
  // A full schedule saves and loads.
  const std::string before = gosim::dump(game->objects());
  // The copy is built from the same options and level, so any difference between the two dumps
  // comes from saving or loading.
  com_Ref<gosim::SimGame> copy(new gosim::SimGame(options, level));
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(1024));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  game->objects()->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  copy->objects()->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(gosim::dump(copy->objects()), before);
  // The next frame's time is within the plan again: the 50 entries of 2 ms
  // before it go, what was planned after it stays.
  frame(100);
  EXPECT_TRUE(s->hasCurrent());
  EXPECT_EQ(s->getCount(), ap_GameObjectStates::MaxEntries - 50);
}

}  // namespace

namespace {

// One saved IDLE entry beginning at `begin`, then the frame and indexes.
com_Ref<com_ByteArray> savedEntry(int32_t begin) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  ap_GOSEntry e;
  e.timeBegin_ = begin;
  // begin must be at most INT32_MAX - 1000, since signed overflow is undefined. The extreme values
  // used below stay within that.
  e.timeEnd_ = begin + 1000;
  out->writeInt(1);
  out->writeInt(0);   // INITIAL
  out->writeInt(0);   // its first route
  out->writeInt(0);   // step
  out->writeInt(-1);  // placeholder
  out->writeInt(0);   // anim
  out->writeInt(30);
  // One pair of ints for every part, so the record's length follows PartCount.
  for (int k = 0; k < ap_GOSEntry::PartCount; ++k) {
    out->writeInt(1);
    out->writeInt(0);
  }
  out->writeInt(e.timeBegin_);
  out->writeInt(e.timeEnd_);
  out->writeBoolean(false);
  out->writeInt(0);
  out->writeBoolean(false);
  for (int k = 0; k < 3; ++k) out->writeInt(0);
  for (int k = 0; k < 3; ++k) out->writeFloat(0);
  out->writeFloat(1.0f);
  out->writeInt(0);
  ap_writeFrame(out.get(), e.start);
  out->writeBoolean(false);
  out->writeBoolean(false);
  for (int k = 0; k < 3; ++k) out->writeFloat(0);
  out->writeBoolean(true);
  ap_writeFrame(out.get(), e.start);
  out->writeInt(0);
  out->writeInt(0);
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return array;
}

TEST_F(ScheduleTest, SavedTimesFarFromTheRebaseFailTheLoad) {
  ASSERT_TRUE(build(gameLevelText("@s0", IdleStep)));
  ap_GameObject* object = start();
  // Saved times are relative to the present, and -MaxSavedTime itself is still accepted. A begin
  // of INT32_MIN + 5 could be shifted back by only 5 ms before overflowing, less than one frame
  // here. The last row begins about 55 hours in the future.
  for (const auto& [begin, fails] : std::vector<std::pair<int32_t, bool>>{
           {-500, false}, {-ap_GameObjectStates::MaxSavedTime, false}, {INT32_MIN + 5, true}, {200000000, true}}) {
    const com_Ref<com_ByteArray> record = savedEntry(begin);
    com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(record.get()));
    com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
    object->getStates()->loadState(in.get());
    EXPECT_EQ(in->hasError(), fails) << begin;
    if (!fails) {
      // The same object loads every record in turn. A count of 1 after the second load as well
      // shows that loading replaces the schedule and does not add to it.
      EXPECT_EQ(object->getStates()->getCount(), 1);
      EXPECT_EQ(object->getStates()->getEntry(0).timeBegin_, begin);
      // Frames go on from it.
      frame(100);
    }
  }
}

}  // namespace
