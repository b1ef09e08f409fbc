/*
 * Drives the arrow pools by hand-sized time steps and checks what becomes of each arrow: recycled,
 * missed, stuck, released, saved or loaded. Shots carry their predicted hit with them, so a test
 * sets hitTarget or hitsLevel and hitTime before the launch and then steps the arrows up to that
 * time. The fake game records hits and misses by time, and the sound service records plays and
 * stops. The launch sound and the scale of the trail are checked from tables.
 */
#include "ArrowTest.h"
#include "ap_GameArrowMesh.h"
#include "ap_GameArrowPhysics.h"
#include "ap_GameBow.h"

class ArrowsTest : public ArrowsFixture {
 protected:
  void SetUp() override {
    ArrowsFixture::SetUp();
    makeArrows();
  }
  ap_GameObject* placed() { return ArrowTargetTest::placed(10, 0, 0); }
  // A slow level shot from (0, 0, z) along +Y.
  static ap_ArrowShot shotAt(int32_t kind, float z, float launch = 1.0f) {
    ap_ArrowShot shot;
    shot.kind = kind;
    shot.startTransform = translation(0, 0, z);
    // speed and launchSpeed describe one shot and differ by LaunchFactor, so both are derived from
    // the same argument to keep them in agreement.
    shot.speed = launch / ap_ArrowShot::LaunchFactor;
    shot.launchSpeed = launch;
    return shot;
  }
  com_Ref<ap_GameArrow> launch(const ap_ArrowShot& shot) {
    com_Ref<ap_GameArrow> arrow;
    arrows->launchArrow(arrow.slot(), shot);
    return arrow;
  }
  // Steps the arrows until pool `kind` is empty; the time of the last
  // step, or -1 after `limit` ms.
  int32_t runUntilGone(int32_t kind, int32_t step, int32_t limit, int32_t from = 0) {
    // Both `from` and `limit` count from the launch: a caller that has already stepped 1000 ms
    // passes 1000, and the result is then still the arrow's full age.
    for (int32_t t = from + step; t <= limit; t += step) {
      arrows->update(step);
      if (active(kind) == 0) return t;
    }
    return -1;
  }
};

TEST_F(ArrowsTest, TheTenthLaunchOfAKindRecyclesItsOldestArrow) {
  std::vector<ap_GameArrow*> launched;
  // The returned reference is dropped at once and only the bare pointer kept; the pool holds the
  // arrow while it flies.
  for (int32_t i = 0; i < 9; ++i) launched.push_back(launch(shotAt(4, 100.0f)).get());
  // An explosive launch plays nothing by itself, so the fuse needs this first step before its
  // handle can be read.
  arrows->update(16);
  EXPECT_EQ(active(4), 9);
  ap_GameArrow* oldest = launched[0];
  // Read before the tenth launch, which reuses this same object and gives it a new id.
  const int32_t fuse = oldest->getSoundHandle();
  ASSERT_NE(fuse, 243) << "an explosive arrow's fuse burns while it flies";
  EXPECT_EQ(sounds->plays.back().id, 74);
  const int32_t oldId = oldest->getId();
  com_Ref<ap_GameArrow> tenth = launch(shotAt(4, 100.0f));
  EXPECT_EQ(tenth.get(), oldest);
  EXPECT_NE(tenth->getId(), oldId);
  EXPECT_EQ(active(4), 9);
  EXPECT_NE(std::find(sounds->stopped.begin(), sounds->stopped.end(), fuse), sounds->stopped.end());
  ASSERT_FALSE(fakeGame->unfollowed.empty());
  EXPECT_EQ(fakeGame->unfollowed.back(), oldest) << "the camera drops a recycled arrow";
  EXPECT_EQ(active(0), 0) << "other kinds keep their own pools";
}

struct MissCase {
  const char* name;
  int32_t kind;
  // High enough that the time limit comes first: gold falls about 2.45 * 8.1 * 8.1 = 161 by 8100
  // ms and is still near 39, far above -7.
  float height;
  int32_t releasedAt;
};

class ArrowMissTest : public ArrowsTest, public ::testing::WithParamInterface<MissCase> {};

TEST_P(ArrowMissTest, AnArrowWithoutAHitMissesAtItsLimitOrBelowTheGround) {
  const MissCase& c = GetParam();
  launch(shotAt(c.kind, c.height));
  EXPECT_EQ(runUntilGone(c.kind, 100, 20000), c.releasedAt);
  ASSERT_EQ(fakeGame->misses.size(), 1u);
  EXPECT_EQ(fakeGame->misses[0], c.releasedAt);
  EXPECT_TRUE(fakeGame->hits.empty());
}

// The limit is exceeded at the first step past it; height 0 drops below
// -7 after sqrt(7 / 2.45) s.
INSTANTIATE_TEST_SUITE_P(Table, ArrowMissTest,
                         ::testing::Values(MissCase{"Plain", 0, 200.0f, 4100}, MissCase{"Iron", 1, 200.0f, 4100},
                                           MissCase{"Gold", 2, 200.0f, 8100}, MissCase{"Freeze", 3, 200.0f, 4100},
                                           MissCase{"Explosive", 4, 200.0f, 4100},
                                           MissCase{"FallsBelowTheGround", 0, 0.0f, 1700}),
                         [](const ::testing::TestParamInfo<MissCase>& info) { return std::string(info.param.name); });

class ArrowHitTest : public ArrowsTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ArrowHitTest, APredictedHitAtNineHundredIsReportedOnceAndTheArrowSticksForFiveToTenSeconds) {
  const int32_t kind = GetParam();
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  ap_ArrowShot shot = shotAt(kind, 1.0f);
  shot.hitTarget.set(object, aimOf(object, 0));
  shot.hitTime = 900;
  com_Ref<ap_GameArrow> arrow = launch(shot);
  EXPECT_TRUE(arrows->isObjectTargeted(object));
  // Eight steps reach 800 ms, short of the hit; the ninth, made separately below, lands exactly on
  // 900.
  for (int32_t t = 100; t < 900; t += 100) arrows->update(100);
  EXPECT_TRUE(fakeGame->hits.empty());
  arrows->update(100);
  ASSERT_EQ(fakeGame->hits.size(), 1u);
  EXPECT_EQ(fakeGame->hits[0], 900);
  if (kind == 4) {
    EXPECT_EQ(active(4), 0) << "an explosive arrow never sticks";
    return;
  }
  ASSERT_EQ(arrow->getState(), ap_GameArrow::Stuck);
  // Only an arrow on its way counts as targeting the object, so sticking in it ends that.
  EXPECT_FALSE(arrows->isObjectTargeted(object));
  EXPECT_GE(arrow->getStuckTime(), 5000);
  EXPECT_LE(arrow->getStuckTime(), 9999);
  const int32_t stuckFor = arrow->getStuckTime();
  // The arrow rides with the object.
  const float x = *arrow->getTransform().get(3);
  // The object moves from x 10 to x 20, so the arrow's own x has to grow by the same 10.
  object->setTransform(translation(20, 0, 0));
  arrows->update(100);
  EXPECT_NEAR(*arrow->getTransform().get(3), x + 10.0f, 1e-3f);
  const int32_t gone = runUntilGone(kind, 100, 20000, 1000);
  // The last frame that finds time left keeps it; the next one removes it.
  EXPECT_GT(gone, 900 + stuckFor);
  // With 5050 ms to stay, 50 ms are left at 5900; the step to 6000 still keeps the arrow and the
  // one to 6100 removes it, inside the window from 5950 to 6150.
  EXPECT_LE(gone, 900 + stuckFor + 200);
  EXPECT_EQ(fakeGame->hits.size(), 1u);
  EXPECT_TRUE(fakeGame->misses.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArrowHitTest, ::testing::Values(0, 1, 2, 3, 4));

TEST_F(ArrowsTest, AnAimThatDoesNotHoldArrowsLetsThemPassAndMissLater) {
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  ap_ArrowShot shot = shotAt(0, 200.0f);
  // Aim 0 holds arrows and aim 1 does not, so this shot reports its hit at 900 and later a miss as
  // well.
  shot.hitTarget.set(object, aimOf(object, 1));
  shot.hitTime = 900;
  launch(shot);
  EXPECT_EQ(runUntilGone(0, 100, 20000), 4100);
  EXPECT_EQ(fakeGame->hits, std::vector<int32_t>{900});
  EXPECT_EQ(fakeGame->misses.size(), 1u);
}

TEST_F(ArrowsTest, AStuckArrowLeavesWhenItsTargetDies) {
  ap_GameObject* object = placed();
  ASSERT_NE(object, nullptr);
  ap_ArrowShot shot = shotAt(0, 1.0f);
  shot.hitTarget.set(object, aimOf(object, 0));
  shot.hitTime = 100;
  launch(shot);
  arrows->update(100);
  ASSERT_EQ(active(0), 1);
  // The request takes effect in the frame that follows, and the arrow then finds its target
  // inactive in its own step. Only a few hundred ms have passed, far less than the shortest stay
  // of 5000, so time cannot be what removes it.
  object->requestDestroy();
  frame(100);
  ASSERT_FALSE(object->isActive());
  arrows->update(100);
  EXPECT_EQ(active(0), 0);
}

TEST_F(ArrowsTest, ALevelHitEndsTheFlightAtItsTime) {
  ap_ArrowShot shot = shotAt(4, 50.0f);
  shot.hitsLevel = true;
  shot.hitTime = 500;
  launch(shot);
  EXPECT_EQ(runUntilGone(4, 100, 20000), 500);
  EXPECT_EQ(fakeGame->hits, std::vector<int32_t>{500});
  EXPECT_TRUE(fakeGame->misses.empty());
}

TEST_F(ArrowsTest, SavedArrowsLoadBackIntoTheirPools) {
  launch(shotAt(2, 100.0f));
  launch(shotAt(2, 100.0f));
  launch(shotAt(0, 100.0f));
  arrows->update(300);
  com_Ref<com_ByteArray> bytes = bytesOf([&](mid_DataOutputStream* out) { arrows->saveState(out); });
  com_Ref<ArrowGame> otherGame(new ArrowGame());
  com_Ref<ap_GameArrows> loaded(new ap_GameArrows(otherGame.get(), services));
  // The loaded arrows and their game refer to each other, so this link is set before loading and
  // cut by hand at the end.
  otherGame->arrows = loaded.get();
  ASSERT_TRUE(readFrom(bytes.get(), [&](mid_DataInputStream* in) { loaded->loadState(in); }));
  EXPECT_EQ(loaded->getPool(2)->countActive(), 2);
  EXPECT_EQ(loaded->getPool(0)->countActive(), 1);
  EXPECT_TRUE(loaded->restorePointers());
  com_Ref<jgp_PoolEntity> first;
  loaded->getPool(2)->getFirstActive(first.slot());
  EXPECT_EQ(static_cast<ap_GameArrow*>(first.get())->getTime(), 300);
  // Both fly on alike.
  loaded->update(100);
  // Both sets must take the same step before the matrices are compared, and the match is exact,
  // without a tolerance.
  arrows->update(100);
  com_Ref<jgp_PoolEntity> mine;
  arrows->getPool(2)->getFirstActive(mine.slot());
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_EQ(*static_cast<ap_GameArrow*>(first.get())->getTransform().get(i),
              *static_cast<ap_GameArrow*>(mine.get())->getTransform().get(i));
  // The loaded arrows go back to their pools before the second game and its arrows are dropped.
  loaded->getPool(0)->releaseAll();
  loaded->getPool(2)->releaseAll();
  otherGame->arrows = nullptr;
}

struct LaunchSoundCase {
  int32_t kind;
  bool bonusShootingLevel;
  // The lowest id of the range (the recording service picks it); -1 none.
  int32_t id;
};

class LaunchSoundTest : public ArrowsTest, public ::testing::WithParamInterface<LaunchSoundCase> {};

TEST_P(LaunchSoundTest, ALaunchPlaysItsKindsSoundFromTheArrow) {
  const LaunchSoundCase& c = GetParam();
  fakeGame->bonusShootingLevel = c.bonusShootingLevel;
  // Counted just before the launch, so that sounds played during the set-up do not matter.
  const size_t before = sounds->plays.size();
  launch(shotAt(c.kind, 100.0f));
  if (c.id < 0) {
    EXPECT_EQ(sounds->plays.size(), before);
    return;
  }
  ASSERT_EQ(sounds->plays.size(), before + 1);
  EXPECT_EQ(sounds->plays.back().id, c.id);
  EXPECT_EQ(sounds->plays.back().how, "emitter");
}

INSTANTIATE_TEST_SUITE_P(Table, LaunchSoundTest,
                         ::testing::Values(LaunchSoundCase{0, false, 15}, LaunchSoundCase{1, false, 15},
                                           LaunchSoundCase{2, false, 15}, LaunchSoundCase{3, true, 6},
                                           LaunchSoundCase{0, true, 6}, LaunchSoundCase{4, false, -1},
                                           LaunchSoundCase{4, true, -1}));

struct TrailDepthCase {
  // Where the arrow is in view space: its depth is -z.
  float z;
  float scale;
};

class TrailDepthTest : public ArrowsTest, public ::testing::WithParamInterface<TrailDepthCase> {};

// A trail grows with its arrow's view depth as the arrow's mesh does.
TEST_P(TrailDepthTest, AFarArrowsTrailIsDrawnLarger) {
  // With a launch speed of 0 and no update, the arrow stays at the given z, even at -14 or -41,
  // below the height where a step would count a miss. The identity camera below makes world and
  // view space the same.
  com_Ref<ap_GameArrow> arrow = launch(shotAt(2, GetParam().z, 0.0f));
  ASSERT_TRUE(arrow);
  auto* trail = static_cast<SpyTrail*>(arrow->getTrail());
  arrow->drawTrail(nullptr, m3g_Transform());
  ASSERT_EQ(trail->scales.size(), 1u);
  // The fixed number pins the scale itself, and the comparison after it ties the trail to the
  // mesh; a positive z, behind the viewer, stays at 1.
  EXPECT_FLOAT_EQ(trail->scales[0], GetParam().scale);
  EXPECT_FLOAT_EQ(trail->scales[0], ap_GameArrowMesh::distanceScale(-GetParam().z));
}

INSTANTIATE_TEST_SUITE_P(Table, TrailDepthTest,
                         ::testing::Values(TrailDepthCase{3.0f, 1.0f}, TrailDepthCase{-5.0f, 1.0f},
                                           TrailDepthCase{-14.0f, 2.0f}, TrailDepthCase{-41.0f, 3.0f}));
