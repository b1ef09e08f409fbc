/*
 * Follows the bow from the press of a pointer to the flight of its arrows, against a fake game
 * that records launches, aim requests and target searches. A shot needs a fixed order: press, let
 * ArrowClock run on, update the bow, release, and then update until the bow is idle again. Tension
 * ties the steps together, since it sets the speed, the animation time and whether a release
 * shoots at all. Further tests cover arrow bonuses, log lines, sounds, saving, the bow's pose, the
 * sample scenes and the marker placed on a target.
 */
#include <cmath>
#include <fstream>
#include <sstream>

#include "ArrowTest.h"
#include "LogCapture.h"
#include "ap_GameBow.h"
#include "ap_UtilsM3G.h"
#include "m3g/m3g_Node.h"

class BowTest : public ArrowsFixture {
 protected:
  void SetUp() override {
    ArrowsFixture::SetUp();
    // The arrows are made here because these tests need no scene of their own; BowSceneTest makes
    // them later, once its scene is registered.
    makeArrows();
  }
  // Pointer 0 pressed and held `ms` by the clock, with one bow update.
  void hold(int32_t ms) {
    arrows->pointerPressed(640, 360, 0);
    ArrowClock::now() += ms;
    // While drawing, the tension comes from ArrowClock and not from this 16: it grows by 1.5 per
    // ms held, so hold(50) gives 75 and hold(200) gives 300.
    arrows->updateBow(16);
  }
  // Draws for `ms`, releases and lets the release run out.
  void shoot(int32_t ms) {
    hold(ms);
    arrows->pointerReleased(640, 360, 0);
    // The bound of 100 updates keeps a bow that never returns to Idle from hanging the test.
    for (int32_t i = 0; i < 100 && bow()->getState() != ap_GameBow::Idle; ++i) arrows->updateBow(100);
  }
  SpyTrail* bowTrail() { return parts.trails.at(0); }
  int32_t playsOf(int32_t id) {
    int32_t n = 0;
    for (const RecordingSounds::Play& p : sounds->plays) n += p.id == id ? 1 : 0;
    return n;
  }
};

TEST_F(BowTest, APressAndReleaseInOneFrameFireNothing) {
  arrows->pointerPressed(640, 360, 0);
  EXPECT_EQ(bow()->getState(), ap_GameBow::Aiming);
  arrows->pointerReleased(640, 360, 0);
  EXPECT_EQ(bow()->getState(), ap_GameBow::Idle);
  // No update ran between press and release, so the tension never left 0. This later update shows
  // that no arrow follows with a delay.
  arrows->updateBow(16);
  EXPECT_TRUE(fakeGame->launched.empty());
  EXPECT_EQ(bow()->getTension(), 0.0f);
  EXPECT_EQ(playsOf(60), 1) << "the draw sound of the press";
}

// The columns follow from the hold time. 100 ms give a tension of 150; the speed is 1 + (150 - 75)
// * 2.5 / 225, about 1.83; the launch speed is 5.5 times that, about 10.08; and the release starts
// at 600 - 150 = 450.
struct DrawCase {
  int32_t holdMs;
  float tension;
  float speed;
  float launchSpeed;
  int32_t releaseFrom;
};

class BowDrawTest : public BowTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(BowDrawTest, AHeldDrawShootsAtTheSpeedOfItsTension) {
  const DrawCase& c = GetParam();
  hold(c.holdMs);
  EXPECT_FLOAT_EQ(bow()->getTension(), c.tension);
  // The animation time is the tension cut to a whole number.
  EXPECT_EQ(bow()->getAnimTime(), static_cast<int32_t>(c.tension));
  arrows->pointerReleased(640, 360, 0);
  ASSERT_EQ(fakeGame->launched.size(), 1u);
  EXPECT_FLOAT_EQ(fakeGame->launched[0].speed, c.speed);
  EXPECT_FLOAT_EQ(fakeGame->launched[0].launchSpeed, c.launchSpeed);
  // The aim is asked for with the plain speed, not with the launch speed that is 5.5 times as
  // high.
  EXPECT_FLOAT_EQ(fakeGame->aimSpeeds.at(0), c.speed);
  EXPECT_EQ(bow()->getState(), ap_GameBow::Releasing);
  EXPECT_EQ(bow()->getAnimTime(), c.releaseFrom) << "the release animation starts at 600 - tension";
  EXPECT_FALSE(bow()->isReady());
  EXPECT_EQ(active(0), 1) << "the launched arrow flies";
}

// Holding for 200 and for 400 ms gives the same row, as the tension stops at 300. The 50 ms row is
// the weakest shot here: tension 75, speed exactly 1.
INSTANTIATE_TEST_SUITE_P(
    Table, BowDrawTest,
    ::testing::Values(DrawCase{200, 300.0f, 3.5f, 19.25f, 300}, DrawCase{400, 300.0f, 3.5f, 19.25f, 300},
                      DrawCase{50, 75.0f, 1.0f, 5.5f, 525},
                      DrawCase{100, 150.0f, 1.0f + 75.0f * 2.5f / 225.0f, (1.0f + 75.0f * 2.5f / 225.0f) * 5.5f, 450}));

TEST_F(BowTest, AWeakDrawIsCancelledOnRelease) {
  hold(40);
  EXPECT_FLOAT_EQ(bow()->getTension(), 60.0f);
  // A tension of 60 is dropped while the table above shoots with 75, so the limit lies between the
  // two.
  arrows->pointerReleased(640, 360, 0);
  EXPECT_EQ(bow()->getState(), ap_GameBow::Idle);
  EXPECT_TRUE(fakeGame->launched.empty());
}

TEST_F(BowTest, TheReleaseRunsToAThousandAndPutsANewArrowOnTheString) {
  hold(200);
  arrows->pointerReleased(640, 360, 0);
  // 300 + 3.5 per ms up to 600, then 1 per ms.
  arrows->updateBow(50);
  EXPECT_FLOAT_EQ(bow()->getTension(), 475.0f);
  arrows->updateBow(50);
  // 475 + 50 * 3.5 = 650. The rate is chosen from the tension at the start of the step, so this
  // step keeps 3.5 even beyond 600; the next one adds 300 * 1.
  EXPECT_FLOAT_EQ(bow()->getTension(), 650.0f);
  arrows->updateBow(300);
  EXPECT_FLOAT_EQ(bow()->getTension(), 950.0f);
  EXPECT_EQ(bow()->getState(), ap_GameBow::Releasing);
  // Counted just before the step that reaches 1000, so the one extra start can only belong to the
  // new arrow on the string.
  const size_t starts = bowTrail()->starts.size();
  arrows->updateBow(50);
  EXPECT_EQ(bow()->getState(), ap_GameBow::Idle);
  EXPECT_TRUE(bow()->isReady());
  EXPECT_EQ(bow()->getTension(), 0.0f) << "a tension above 300 drops to rest";
  EXPECT_EQ(bowTrail()->starts.size(), starts + 1);
}

// How many lines of the log so far say the bow loosed its arrows.
size_t linesSaying(const char* text) {
  // A line counts once however often it contains the text, and the text may stand anywhere in the
  // line.
  size_t n = 0;
  for (const std::string& line : LogCapture::lines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}
size_t loosedLines() { return linesSaying("Bow - loosed"); }
size_t drawnLines() { return linesSaying("Bow - drawn"); }

TEST_F(BowTest, TheBowSaysOnceWhenItsArrowsAreInFlightAndNotForADrawItCancels) {
  // The capture begins before the first press, so the counts below cover the whole test.
  LogCapture log;
  // 10 ms give a tension of 15, far too little to shoot, so this release is a cancelled draw.
  hold(10);
  arrows->pointerReleased(640, 360, 0);
  for (int32_t i = 0; i < 20; ++i) arrows->updateBow(100);
  EXPECT_TRUE(fakeGame->launched.empty());
  EXPECT_EQ(loosedLines(), 0u);
  arrows->applyArrowBonus(4);
  hold(200);
  arrows->pointerReleased(640, 360, 0);
  // Short steps let the check inside see a line that comes too early. The loop also ends when the
  // bow goes idle without a shot, and then the size check below fails instead of the test hanging.
  while (fakeGame->launched.empty() && bow()->getState() != ap_GameBow::Idle) {
    EXPECT_EQ(loosedLines(), 0u) << "said before the arrows leave";
    arrows->updateBow(16);
  }
  ASSERT_EQ(fakeGame->launched.size(), 3u);
  EXPECT_EQ(loosedLines(), 1u) << "three arrows of one shot are one line";
  for (int32_t i = 0; i < 100 && bow()->getState() != ap_GameBow::Idle; ++i) arrows->updateBow(100);
  EXPECT_EQ(loosedLines(), 1u);
}

TEST_F(BowTest, TheBowSaysOnceWhenADrawReachesFullTensionAndNotForAWeakerOne) {
  LogCapture log;
  hold(40);
  arrows->pointerReleased(640, 360, 0);
  for (int32_t i = 0; i < 20; ++i) arrows->updateBow(100);
  EXPECT_EQ(drawnLines(), 0u) << "a weak draw, cancelled";
  hold(150);
  EXPECT_FLOAT_EQ(bow()->getTension(), 225.0f);
  EXPECT_EQ(drawnLines(), 0u) << "not yet full";
  // 150 + 49 = 199 ms give 298.5, just under full; the next millisecond brings exactly 300.
  ArrowClock::now() += 49;
  arrows->updateBow(16);
  EXPECT_EQ(drawnLines(), 0u) << "one ms short";
  ArrowClock::now() += 1;
  arrows->updateBow(16);
  EXPECT_FLOAT_EQ(bow()->getTension(), 300.0f);
  EXPECT_EQ(drawnLines(), 1u) << "full";
  for (int32_t i = 0; i < 5; ++i) {
    ArrowClock::now() += 100;
    arrows->updateBow(16);
  }
  EXPECT_EQ(drawnLines(), 1u) << "said once while the full draw is held";
  arrows->pointerReleased(640, 360, 0);
  for (int32_t i = 0; i < 100 && bow()->getState() != ap_GameBow::Idle; ++i) arrows->updateBow(100);
  EXPECT_EQ(loosedLines(), 1u);
  // 250 ms is more than the 200 a full draw takes, so this draw passes the mark within a single
  // update.
  hold(250);
  EXPECT_EQ(drawnLines(), 2u) << "said again for the next draw";
}

TEST_F(BowTest, ATripleBonusFiresThreeArrowsForOneBonusShot) {
  arrows->applyArrowBonus(4);
  EXPECT_TRUE(bow()->isTriple());
  EXPECT_FALSE(arrows->hasNoBonus());
  EXPECT_EQ(arrows->getBonusShots(), 5);
  shoot(200);
  ASSERT_EQ(fakeGame->launched.size(), 3u);
  // The triple bonus changes the number of arrows and not their kind, which stays 0. It is also
  // charged by the shot, so 5 become 4 although three arrows left.
  for (const ap_ArrowShot& shot : fakeGame->launched) EXPECT_EQ(shot.kind, 0);
  EXPECT_EQ(arrows->getBonusShots(), 4);
  EXPECT_EQ(active(0), 3);
}

TEST_F(BowTest, TheFifthBonusShotEndsTheBonusAndStopsTheLoopSound) {
  arrows->applyArrowBonus(7);
  EXPECT_EQ(bow()->getArrowKind(), 4);
  EXPECT_EQ(bow()->getLoopSoundId(), 73);
  EXPECT_EQ(bowTrail()->starts.back(), 4);
  for (int32_t shot = 1; shot <= 5; ++shot) {
    // The handle is read before the shot, because shoot() runs on until a new arrow is on the
    // string, and that arrow starts a loop with another handle.
    const int32_t handle = bow()->getLoopSoundHandle();
    shoot(200);
    EXPECT_NE(std::find(sounds->stopped.begin(), sounds->stopped.end(), handle), sounds->stopped.end())
        << "shot " << shot << " silences the fuse loop while no arrow is on the string";
    EXPECT_EQ(arrows->getBonusShots(), 5 - shot);
    if (shot < 5) {
      EXPECT_EQ(bow()->getLoopSoundId(), 73) << "shot " << shot;
      EXPECT_EQ(bow()->getArrowKind(), 4);
    }
  }
  EXPECT_EQ(bow()->getArrowKind(), 0);
  EXPECT_EQ(bow()->getLoopSoundId(), 243);
  EXPECT_EQ(bow()->getLoopSoundHandle(), -1);
  // One start comes with the bonus and one with each new arrow after shots 1 to 4. The fifth shot
  // puts a normal arrow on the string, so there are 5 starts and not 6.
  EXPECT_EQ(playsOf(73), 5);
  EXPECT_TRUE(arrows->hasNoBonus());
  ASSERT_EQ(fakeGame->launched.size(), 5u);
  for (const ap_ArrowShot& shot : fakeGame->launched) EXPECT_EQ(shot.kind, 4);
  EXPECT_EQ(active(4), 5);
}

TEST_F(BowTest, UnknownBonusTypesLeaveTheBowAsItWas) {
  for (int32_t type : {0, 1, 8, -3}) {
    arrows->applyArrowBonus(type);
    EXPECT_TRUE(arrows->hasNoBonus()) << type;
    EXPECT_EQ(arrows->getBonusShots(), 0) << type;
  }
  arrows->applyArrowBonus(5);
  EXPECT_TRUE(bow()->isMarker());
  // An unknown type must also leave a running bonus in place, not just fail to give a new one.
  arrows->applyArrowBonus(8);
  EXPECT_TRUE(bow()->isMarker());
  arrows->applyArrowBonus(3);
  EXPECT_FALSE(bow()->isMarker()) << "a new bonus replaces the current one";
  // The bonus type is not the arrow kind: type 3 gives kind 2, just as type 6 gives 3 and type 7
  // gives 4 in the other tests.
  EXPECT_EQ(bow()->getArrowKind(), 2);
}

TEST_F(BowTest, ASaveTakenWhileDrawingLoadsIdleAtRest) {
  arrows->applyArrowBonus(6);
  // Saves in the middle of a draw, at a tension of 150. The draw depends on a held pointer, which
  // a loaded game does not have, so only the bonus and its shots are expected back.
  hold(100);
  ASSERT_EQ(bow()->getState(), ap_GameBow::Aiming);
  com_Ref<com_ByteArray> bytes = bytesOf([&](mid_DataOutputStream* out) { arrows->saveState(out); });
  com_Ref<ArrowGame> otherGame(new ArrowGame());
  com_Ref<ap_GameArrows> loaded(new ap_GameArrows(otherGame.get(), services));
  otherGame->arrows = loaded.get();
  ASSERT_TRUE(readFrom(bytes.get(), [&](mid_DataInputStream* in) { loaded->loadState(in); }));
  EXPECT_EQ(loaded->getBow()->getState(), ap_GameBow::Idle);
  EXPECT_EQ(loaded->getBow()->getTension(), 0.0f);
  EXPECT_EQ(loaded->getBow()->getArrowKind(), 3);
  EXPECT_EQ(loaded->getBonusShots(), 5);
  EXPECT_TRUE(loaded->restorePointers());
  // The pointer set by hand is cleared while both objects still exist. `loaded` is declared after
  // the game and so is released before it.
  otherGame->arrows = nullptr;
}

TEST_F(BowTest, TheBowStartsLoweredAndRisesAlongItsPoseTimeLine) {
  EXPECT_FALSE(bow()->isRaised());
  EXPECT_EQ(bow()->getPoseTime(), 2700);
  arrows->setBowEnabled(true);
  // Enabling the bow jumps to 1300, where the rise begins. From there 500 ms lead to 1800, and the
  // next 500 stop at 2100, the raised rest, instead of 2300. Disabling runs on from 2100 and stops
  // at 2700, the lowered rest.
  EXPECT_EQ(bow()->getPoseTime(), 1300);
  arrows->updatePose(500);
  EXPECT_EQ(bow()->getPoseTime(), 1800);
  arrows->updatePose(500);
  EXPECT_EQ(bow()->getPoseTime(), 2100);
  arrows->setBowEnabled(false);
  arrows->updatePose(1000);
  EXPECT_EQ(bow()->getPoseTime(), 2700);
}

class BowSceneTest : public ArrowsFixture {
 protected:
  // A sample bow scene ("bow" or "bwg") as the build writes it.
  void loadSampleBow(const std::string& name = "bow") {
    std::ifstream in(MOLVANE_DATA_TEXT "/game/" + name + ".txt");
    ASSERT_TRUE(in) << "the sample bow's text";
    std::stringstream text;
    text << in.rdbuf();
    // The scene has to be in the fake game before makeArrows(), since the bow looks for its nodes
    // when it is made.
    fakeGame->scenes["/" + name + ".m3g"] = m3g(text.str());
    makeArrows();
  }
  static void expectAt(const m3g_Transform& t, float x, float y, float z) {
    // Transforms are stored by rows, so elements 3, 7 and 11 are the x, y and z of the
    // translation.
    EXPECT_NEAR(*t.get(3), x, 1e-4f);
    EXPECT_NEAR(*t.get(7), y, 1e-4f);
    EXPECT_NEAR(*t.get(11), z, 1e-4f);
  }
  // Every node the bow looks for, where its arrows leave, and the draw.
  // `liftDegrees` is the scene's tilt of "arrow_Dummy" about X.
  void expectAWorkingBow(const std::string& scene, float liftDegrees) {
    ASSERT_NE(bow()->getScene(), nullptr);
    ASSERT_NE(bow()->getArrowNode(), nullptr);
    ASSERT_NE(arrows->getMesh(0), nullptr);
    // The normal arrow is drawn from a copy of the string's.
    ASSERT_NE(arrows->getMesh(0)->getNode(), nullptr);
    EXPECT_NE(arrows->getMesh(0)->getNode(), bow()->getArrowNode());
    EXPECT_EQ(arrows->getMesh(0)->getNode()->userId, bow()->getArrowNode()->userId);
    EXPECT_EQ(fakeGame->loads.at(0), scene);
    // Lowered at once (2700): "bow_Dummy" one unit down; the slots leave
    // from the tip, one unit along the lifted arrow, tilted 5 degrees below
    // it.
    const float lift = liftDegrees * 0.017453292f;
    // With a lift of 14 degrees the tip is at y = cos 14 = 0.970 and z = -1 + sin 14 = -0.758,
    // while the arrow flies at 14 - 5 = 9 degrees.
    const float flight = (liftDegrees - 5.0f) * 0.017453292f;
    m3g_Transform slot[3];
    for (int32_t i = 0; i < 3; ++i) bow()->getArrowTransform(i, &slot[i]);
    expectAt(slot[0], 0.0f, std::cos(lift), -1.0f + std::sin(lift));
    expectAt(slot[1], -0.3f, std::cos(lift), -1.0f + std::sin(lift));
    expectAt(slot[2], 0.3f, std::cos(lift), -1.0f + std::sin(lift));
    // Elements 5 and 9 are the y and z parts of the transform's y axis, the direction an arrow
    // flies in: about 0.988 and 0.156 at 9 degrees.
    EXPECT_NEAR(*slot[0].get(5), std::cos(flight), 1e-5f);
    EXPECT_NEAR(*slot[0].get(9), std::sin(flight), 1e-5f);
    // A full draw pulls the arrow 0.6 back.
    arrows->pointerPressed(640, 360, 0);
    // 200 ms is the shortest hold that gives the full tension, so the arrow stands at its furthest
    // point back.
    ArrowClock::now() += 200;
    arrows->updateBow(16);
    float at[3];
    bow()->getArrowNode()->getTranslation(at);
    EXPECT_NEAR(at[1], -0.6f, 1e-4f);
  }
};

TEST_F(BowSceneTest, TheSampleBowHasEveryNodeTheBowLooksForAndDrawsItsArrowBack) {
  loadSampleBow();
  // The first level's bow lifts its arrows 14 degrees, so that a full draw
  // reaches its target.
  expectAWorkingBow("/bow.m3g", 14.0f);
}

// The shooting bonus level's bow works as the other; its limb glows in the
// second scope, which the level's texture draws additively.
TEST_F(BowSceneTest, TheBonusLevelsBowWorksAsTheOtherAndItsLimbGlows) {
  // Set before the arrows are made, because it decides that the bow loads /bwg.m3g instead of
  // /bow.m3g.
  fakeGame->bonusShootingLevel = true;
  loadSampleBow("bwg");
  expectAWorkingBow("/bwg.m3g", 14.0f);
  com_Ref<m3g_Node> limb;
  com_Ref<mid_String> name;
  mid_String::create(name.slot(), "limb");
  ap_UtilsM3G::findNode(limb.slot(), bow()->getScene(), name.get());
  ASSERT_TRUE(limb);
  EXPECT_EQ(limb->scope, 2);
}

TEST_F(BowTest, TheMarkerBonusLooksForATargetEveryQuarterSecondWhileTheBowIsFree) {
  arrows->applyArrowBonus(5);
  // The first search comes with the first update, without a wait; the 250 ms count from there.
  arrows->updateBow(100);
  ASSERT_EQ(fakeGame->cones.size(), 1u);
  EXPECT_EQ(fakeGame->cones[0], 5.0f);
  arrows->updateBow(100);
  arrows->updateBow(100);
  EXPECT_EQ(fakeGame->cones.size(), 1u) << "150 and 50 ms still to wait";
  // The 50 ms that were left run out within this step, so the second search comes 300 ms after the
  // first: the wait is checked once per update.
  arrows->updateBow(100);
  EXPECT_EQ(fakeGame->cones.size(), 2u);
  // Releasing: no search until the bow is free again.
  hold(200);
  arrows->pointerReleased(640, 360, 0);
  // Counted after the release, so searches made during the draw do not matter.
  const size_t before = fakeGame->cones.size();
  // Three updates take the release from 300 to 650, 750 and 850, still short of 1000, so the bow
  // stays busy throughout.
  for (int32_t i = 0; i < 3; ++i) arrows->updateBow(100);
  EXPECT_EQ(bow()->getState(), ap_GameBow::Releasing);
  EXPECT_EQ(fakeGame->cones.size(), before);
  EXPECT_EQ(arrows->getBonusShots(), 4);
  arrows->applyArrowBonus(2);
  while (bow()->getState() != ap_GameBow::Idle) arrows->updateBow(100);
  const size_t after = fakeGame->cones.size();
  // One second would be enough for several searches if the marker were still on.
  arrows->updateBow(1000);
  EXPECT_EQ(fakeGame->cones.size(), after) << "another bonus ends the marker's searches";
  EXPECT_FALSE(bow()->getAim().target.isValid());
}

TEST_F(BowTest, ASavedAngleThatIsNoNumberLoadsAsStraightAhead) {
  com_Ref<com_ByteArray> bytes = bytesOf([&](mid_DataOutputStream* out) { bow()->saveState(out); });
  // drawStartTension, targetAngle, reserved, then the aim angle and the
  // tension as big-endian floats.
  auto* data = bytes->data();
  // These four bytes are a quiet NaN as a big-endian float. NaN compares false with any bound, so
  // a range check written with < and > alone would let it through.
  const uint8_t nan[4] = {0x7F, 0xC0, 0x00, 0x00};
  for (int32_t i = 0; i < 4; ++i) {
    // Three 4-byte fields come first, so the aim angle fills bytes 12 to 15 and the tension bytes
    // 16 to 19. The load still succeeds; the two values are just replaced by 0.
    data[12 + i] = nan[i];
    data[16 + i] = nan[i];
  }
  ASSERT_TRUE(readFrom(bytes.get(), [&](mid_DataInputStream* in) { bow()->loadState(in); }));
  EXPECT_EQ(bow()->getAimAngle(), 0.0f);
  EXPECT_EQ(bow()->getTension(), 0.0f);
}

// The marker shows where arrows will aim, the object's active aim, even
// when the search referenced another of its aims.
TEST_F(BowTest, TheTargetMarkerSitsOnTheObjectsActiveAim) {
  ap_GameObject* object = placed(10, 0, 0);
  ASSERT_NE(object, nullptr);
  // The marker is given the address of this aim, so it is declared before the marker and outlives
  // it.
  ap_BowAim aim;
  aim.target.set(object, aimOf(object, 0));
  com_Ref<ap_GameMarkerTarget> marker(new ap_GameMarkerTarget(fakeGame.get(), &aim));
  // Appearing, looping, then hiding to take the target up.
  marker->update(250, true);
  marker->update(10, true);
  marker->update(250, true);
  ASSERT_TRUE(marker->hasTarget());
  // Neither aim is lethal: the last one that can be aimed at, the head,
  // at (0, 5, 2) of the object.
  const float* at = marker->getTargetPosition();
  EXPECT_NEAR(at[0], 10.0f, 1e-4f);
  EXPECT_NEAR(at[1], 5.0f, 1e-4f);
  EXPECT_NEAR(at[2], 2.0f, 1e-4f) << "the head, not the referenced body at 1";
  EXPECT_FLOAT_EQ(at[3], 1.0f);
  // The object moves: the marker follows its aim.
  object->setTransform(translation(-3, 0, 0));
  marker->update(16, true);
  // `at` was fetched before the move and is read again without a new call, so it must point at the
  // position the marker keeps up to date. The aim has no x offset, so the object's -3 is also the
  // marker's.
  EXPECT_NEAR(at[0], -3.0f, 1e-4f);
}
