/*
 * Drives the cinematic camera move frame by frame against a fake game and checks its state,
 * timing, position and saved form. A real script group, built from a small level text, asks the
 * fake game to start its cinematic; the fake passes this to the camera, which then calls back for
 * the group, the placeholder and the transforms. Group and camera share the fake, so its counters
 * and stored hash show what was asked of it. The group has to be stepped before the camera in a
 * frame, because the expected times count the start frame as already moved. The last test leaves
 * the fake out and runs the game root with its own components.
 */
#include "RootTest.h"
#include "ap_GameCinematicMode.h"
#include "ap_UtilsAlg.h"
#include "common/ap_HashContainer.h"

namespace cinematic_test {

// A game as the camera move sees it: one placeholder that walks along x
// with its animation time, the player at the origin, the script's
// condition as the test sets it, and the group the script plays.
class CinematicGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<CinematicGame, mid_Object, ap_IGame>("CinematicGame");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  // Gives up the two counted references. The camera pointer is left alone because the fake holds
  // no count on it.
  ~CinematicGame() override {
    com_clear(&placeholder);
    com_clear(&group);
  }
  void loadM3G(m3g_Node**, const mid_String*, const mid_String*, const mid_String*) override {}
  void getAuxObject(jgp_RasterFont**) override {}
  bool getCurLevel() override { return false; }
  // Hands out the one placeholder whatever name is asked for, so a wrong name would go unnoticed
  // here; the hash is kept for a test to compare instead.
  void findGroupPlaceholder(ap_GamePlaceholder** out, int32_t nameHash, const ap_ScriptEntityData&) override {
    askedHash = nameHash;
    com_store(out, placeholder);
  }
  // Puts the animation time into x, so a test can read from m[3] which time the camera sampled:
  // time 200 gives (200, 100, 10).
  void getPlaceholderTransform(ap_GamePlaceholder*, int32_t time, m3g_Transform* out) override {
    out->setIdentity();
    out->postTranslate(static_cast<float>(time), 100.0f, 10.0f);
  }
  void getPlayerWorldTransform(m3g_Transform* out) override { *out = player; }
  bool checkFlagCondition(const ap_FlagConditionData&) override { return conditionHolds; }
  // Called by the group when it starts playing. The null check lets a group run before a camera is
  // attached.
  void startCinematic(const ap_ScriptGroupData& data) override {
    if (camera != nullptr) camera->start(data);
  }
  // Empties the out slot first, so a caller gets null rather than an old object when the data does
  // not match. It knows a single group, the one last stored in the fake.
  void findScriptGroup(mid_Object** out, const ap_ScriptGroupData& data) override {
    com_clear(out);
    if (group != nullptr && group->getData() == data) com_store(out, static_cast<mid_Object*>(group));
  }
  void resetBowAim() override { ++bowResets; }
  void updatePlayerCanAct() override { ++canActUpdates; }

  // Counted.
  ap_GamePlaceholder* placeholder = nullptr;
  // Set by the fixture's group(); a group built in any other way is not found by findScriptGroup.
  ap_GameScriptGroup* group = nullptr;
  // Not counted: the test's.
  ap_GameCinematicMode* camera = nullptr;
  // Tests change this before the move starts to give the camera another starting position and
  // orientation.
  m3g_Transform player;
  bool conditionHolds = false;
  int32_t askedHash = 0;
  int32_t bowResets = 0;
  int32_t canActUpdates = 0;
};

// Two groups: "show" names the placeholder "cam" and ends after its timer,
// "other" names it too and never ends.
const char* const CinematicScript =
    "script @script groups=@show,@other flags=@on win=@never\n"
    "group @show name=\"show\" timer=1000 cinematic=\"cam\"\n"
    "group @other name=\"other\" timer=100000000 cinematic=\"cam\"\n"
    "flag @on name=\"never\" initial=1\n"
    "condition @never forbidden=@on\n";

// Owns the fake and the camera, which point at each other; only the camera's side is handed over
// through a constructor, the way back is the plain pointer set in SetUp.
class CinematicTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    level = write(rootLevelText(CinematicScript));
    ASSERT_NE(level, nullptr);
    fake.reset(new CinematicGame());
    com_Ref<ap_GamePlaceholder> placeholder(new ap_GamePlaceholder());
    // The follow time starts at this minimum, 200, so the move-in aims at x = 200.
    placeholder->rangeMin = 200;
    placeholder->rangeMax = 1000;
    com_store(&fake->placeholder, placeholder.get());
    camera.reset(new ap_GameCinematicMode(fake.get()));
    fake->camera = camera.get();
  }
  void TearDown() override {
    // The camera goes before the fake it was built on; after this the fake's camera pointer is
    // stale and must not be used.
    camera.reset();
    fake.reset();
    RootTest::TearDown();
  }
  // The script group `i` of the level, played against the fake game.
  com_Ref<ap_GameScriptGroup> group(int32_t i) {
    // Index 0 is "show", 1 is "other". Each call replaces the group the fake knows, so a second
    // group made this way would hide the one being played.
    com_Ref<ap_GameScriptGroup> g(new ap_GameScriptGroup(level->getScript().getGroup(i), fake.get(), &session));
    com_store(&fake->group, g.get());
    return g;
  }
  // Frames of dt: the group, then the camera, as the game steps them.
  void frames(ap_GameScriptGroup* g, int32_t count, int32_t dt) {
    for (int32_t i = 0; i < count; ++i) {
      // A null group steps the camera alone. With a group, its first update can start the move,
      // and the camera's update right after adds dt to it in the same frame.
      if (g != nullptr) g->update(dt);
      camera->update(dt);
    }
  }

  const ap_LevelData* level = nullptr;
  com_Ref<CinematicGame> fake;
  com_Ref<ap_GameCinematicMode> camera;
};

}  // namespace cinematic_test

using cinematic_test::CinematicScript;
using cinematic_test::CinematicTest;

TEST_F(CinematicTest, WithSixtyMillisecondFramesFollowingStartsAfterTwentyFourFrames) {
  com_Ref<ap_GameScriptGroup> g = group(1);
  // One frame is enough for the group to start the cinematic; the bow reset and the can-act update
  // come once with the start.
  frames(g.get(), 1, 60);
  ASSERT_TRUE(camera->isActive());
  EXPECT_EQ(fake->askedHash, ap_UtilsAlg::hash(u"cam"));
  EXPECT_EQ(fake->bowResets, 1);
  EXPECT_EQ(fake->canActUpdates, 1);
  EXPECT_EQ(camera->getFollowTime(), 200);
  // The start frame moved already: 24 frames of moving in.
  frames(g.get(), 23, 60);
  // The move takes 1400 ms, yet at 24 * 60 = 1440 it still counts as moving in: the state changes
  // on the frame after the time has run out, here the 25th.
  EXPECT_EQ(camera->getState(), ap_GameCinematicMode::MovingIn);
  EXPECT_EQ(camera->getMoveTime(), 1440);
  frames(g.get(), 1, 60);
  EXPECT_EQ(camera->getState(), ap_GameCinematicMode::Following);
  EXPECT_TRUE(camera->isFollowing());
}

TEST_F(CinematicTest, TheMoveBlendsThePositionBySmoothstepAndKeepsThePlayersOrientation) {
  fake->player.postTranslate(0.0f, 0.0f, 2.0f);
  // Rotating after translating leaves the translation at (0, 0, 2), so the blend starts from z =
  // 2.
  fake->player.postRotate(30.0f, 0.0f, 0.0f, 1.0f);
  com_Ref<ap_GameScriptGroup> g = group(1);
  // Updates the group without the camera, so the move has started but its time is still 0. The
  // camera's own 700 ms then lands exactly on half of 1400.
  g->update(700);
  ASSERT_EQ(camera->getState(), ap_GameCinematicMode::MovingIn);
  camera->update(700);
  // Half-way in time is half-way in place; the target is (200, 100, 10).
  const m3g_Transform* at = camera->getCameraTransform();
  ASSERT_NE(at, nullptr);
  // Smoothstep is 3h² - 2h³, which gives 0.5 at h = 0.5. From (0, 0, 2) to (200, 100, 10) that is
  // (100, 50, 6); the translation sits in m[3], m[7] and m[11].
  EXPECT_NEAR(at->m[3], 100.0f, 1e-3f);
  EXPECT_NEAR(at->m[7], 50.0f, 1e-3f);
  EXPECT_NEAR(at->m[11], 6.0f, 1e-3f);
  // The nine remaining entries of the upper rows are the rotation, which has to stay the player's
  // throughout the blend.
  for (int32_t i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_FLOAT_EQ(at->m[i], fake->player.m[i]) << i;
  // Total time is now 1050 of 1400, and 3 * 0.5625 - 2 * 0.421875 = 0.84375.
  camera->update(350);
  // h = 0.75: s = 0.84375.
  EXPECT_NEAR(camera->getCameraTransform()->m[3], 200.0f * 0.84375f, 1e-3f);
}

TEST_F(CinematicTest, FollowingSamplesThePlaceholderUntilItsAnimationEnds) {
  com_Ref<ap_GameScriptGroup> g = group(1);
  // One frame more than the 25 that reach Following.
  frames(g.get(), 26, 60);
  ASSERT_TRUE(camera->isFollowing());
  const int32_t before = camera->getFollowTime();
  frames(g.get(), 5, 100);
  EXPECT_EQ(camera->getFollowTime(), before + 500);
  EXPECT_FLOAT_EQ(camera->getCameraTransform()->m[3], static_cast<float>(camera->getFollowTime()));
  // Ten seconds of steps, far more than the range holds, so the time has certainly stopped.
  frames(g.get(), 100, 100);
  // It stops once past the maximum: the first step beyond 1000.
  EXPECT_GT(camera->getFollowTime(), 1000);
  // The time is not clamped to 1000, but it passes it by one step of 100 ms at most.
  EXPECT_LE(camera->getFollowTime(), 1100);
}

TEST_F(CinematicTest, StartWhileAMoveRunsIsIgnored) {
  com_Ref<ap_GameScriptGroup> first = group(1);
  frames(first.get(), 3, 60);
  ASSERT_TRUE(camera->isActive());
  const int32_t id = camera->getGroupId();
  // Built directly instead of through group(), so the fake still knows the first group.
  com_Ref<ap_GameScriptGroup> second(new ap_GameScriptGroup(level->getScript().getGroup(0), fake.get(), &session));
  camera->start(second.get());
  EXPECT_EQ(camera->getGroupId(), id);
  EXPECT_EQ(camera->getGroup(), first.get());
  // Three frames of 60 ms: the refused start did not set the time back to 0.
  EXPECT_EQ(camera->getMoveTime(), 180);
  EXPECT_EQ(fake->bowResets, 1);
  // Null is refused as well and does not drop the running group.
  camera->start(nullptr);
  EXPECT_EQ(camera->getGroup(), first.get());
}

TEST_F(CinematicTest, TheCameraReturnsOnlyWhenTheGroupIsOverAndTheConditionDoesNotHold) {
  com_Ref<ap_GameScriptGroup> g = group(0);
  // Keeps the camera out after the group has ended; the condition is answered by the fake, not by
  // the script text.
  fake->conditionHolds = true;
  frames(g.get(), 30, 60);
  ASSERT_TRUE(camera->isFollowing());
  // 3600 ms in total, well past the group's 1000 ms timer.
  frames(g.get(), 30, 60);
  ASSERT_FALSE(g->isActive());
  EXPECT_TRUE(camera->isFollowing());
  fake->conditionHolds = false;
  frames(g.get(), 1, 60);
  EXPECT_EQ(camera->getState(), ap_GameCinematicMode::MovingBack);
  // The frame that turns the camera back already counts its 60 ms, just as the start frame does on
  // the way in.
  EXPECT_EQ(camera->getMoveTime(), 60);
  // 1401 ms back, then inactive with the group dropped.
  frames(g.get(), 23, 60);
  // The same lag as on the way in: 1440 is past the 1400 ms, but the move ends on the next frame.
  EXPECT_EQ(camera->getMoveTime(), 1440);
  EXPECT_TRUE(camera->isActive());
  frames(g.get(), 1, 60);
  EXPECT_FALSE(camera->isActive());
  EXPECT_EQ(camera->getCameraTransform(), nullptr);
  EXPECT_EQ(camera->getGroupId(), -1);
  EXPECT_EQ(camera->getGroup(), nullptr);
  // One update at the start and one at the end, so the player's state is worked out again when the
  // move is over.
  EXPECT_EQ(fake->canActUpdates, 2);
}

TEST_F(CinematicTest, APlaceholderWithoutAnimationGivesAFixedPosition) {
  // An empty range, 0 to 0, stands for a placeholder that does not animate.
  fake->placeholder->rangeMin = 0;
  fake->placeholder->rangeMax = 0;
  com_Ref<ap_GameScriptGroup> g = group(1);
  frames(g.get(), 40, 60);
  ASSERT_TRUE(camera->isFollowing());
  // The first step, 0 + 60, is already beyond the maximum of 0, so the time stays there and the
  // position with it.
  EXPECT_EQ(camera->getFollowTime(), 60);
  const float x = camera->getCameraTransform()->m[3];
  frames(g.get(), 10, 60);
  EXPECT_FLOAT_EQ(camera->getCameraTransform()->m[3], x);
}

TEST_F(CinematicTest, ASavedMoveComesBackThroughItsGroupsIdAndAnUnknownIdFails) {
  com_Ref<ap_GameScriptGroup> g = group(1);
  frames(g.get(), 30, 60);
  ASSERT_TRUE(camera->isFollowing());
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(16));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  camera->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  // Fixes the size of the saved record; a field added to saveState has to be added to loadState
  // too.
  ASSERT_EQ(array->length(), 16);
  // Opens a new stream on each call, so every target reads the record from its first byte.
  auto loadInto = [&](ap_GameCinematicMode* target) {
    com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
    com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
    target->loadState(in.get());
    return !in->hasError();
  };
  // Restoring takes two steps: loadState reads the group's id, and restorePointers looks it up in
  // this table once the objects are registered.
  midlet->createRestoreTable();
  com_Ref<ap_GameCinematicMode> unknown(new ap_GameCinematicMode(fake.get()));
  // The load itself succeeds without the group; the unknown id shows up in restorePointers only.
  EXPECT_TRUE(loadInto(unknown.get()));
  EXPECT_EQ(unknown->getState(), ap_GameCinematicMode::Following);
  EXPECT_FALSE(unknown->restorePointers());
  // Registered under its id (as the script's load does), the group is found.
  ASSERT_TRUE(midlet->getRestoreTable()->put(g->getId(), g.get()));
  com_Ref<ap_GameCinematicMode> known(new ap_GameCinematicMode(fake.get()));
  EXPECT_TRUE(loadInto(known.get()));
  EXPECT_TRUE(known->restorePointers());
  EXPECT_EQ(known->getGroup(), g.get());
  EXPECT_EQ(known->getFollowTime(), camera->getFollowTime());
  // Another object under the id is no group.
  midlet->releaseRestoreTable();
  midlet->createRestoreTable();
  com_Ref<ap_GamePlaceholder> other(new ap_GamePlaceholder());
  ASSERT_TRUE(midlet->getRestoreTable()->put(g->getId(), other.get()));
  com_Ref<ap_GameCinematicMode> wrong(new ap_GameCinematicMode(fake.get()));
  EXPECT_TRUE(loadInto(wrong.get()));
  // Finding an object is not enough, it also has to be of the group's class.
  EXPECT_FALSE(wrong->restorePointers());
  midlet->releaseRestoreTable();
}

TEST_F(CinematicTest, AnInactiveSaveRestoresToRest) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(16));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  camera->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  com_Ref<ap_GameCinematicMode> loaded(new ap_GameCinematicMode(fake.get()));
  loaded->loadState(in.get());
  // This test creates no restore table: a camera at rest has no group to look up, so restoring
  // succeeds.
  EXPECT_TRUE(loaded->restorePointers());
  EXPECT_FALSE(loaded->isActive());
}

TEST_F(CinematicTest, TheGameRootStartsItsCameraMoveForAScriptGroup) {
  // The default components: the game's cinematic is this camera move.
  ap_GameParts real;
  const ap_LevelData* l = write(rootLevelText(CinematicScript));
  com_Ref<ap_Game> g(new ap_Game(l, false, &session, &real));
  // A single update has to carry the start all the way from the script through the group to the
  // camera.
  g->update(60, true);
  EXPECT_TRUE(g->isCinematicActive());
}
