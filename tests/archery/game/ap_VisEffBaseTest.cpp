/*
 * Tests the visibility effects that ap_VisEffBase::create hands out: a plain one that only follows
 * its active flag, and a blinking one that drives the alpha of a material. The tests pass frame
 * times to update and read the result through the getters. They then call apply, whose return
 * value says whether the object shows and which puts the alpha into the material's colours. State
 * goes through saveState and loadState over in-memory byte streams, and attach is tried on small
 * scene trees. No clock is involved and the random source has a fixed seed, so runs repeat
 * exactly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FrameworkTest.h"
#include "SceneBuilder.h"
#include "ap_VisEffBase.h"
#include "common/com_ByteArray.h"
#include "m3g/m3g_Material.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

class VisEffTest : public FrameworkTest {
 protected:
  // Returns null if type 1 is not a blinking effect, which callers may assert on. The generator is
  // set before the effect is handed out, because an active update may draw a target from it at
  // once.
  com_Ref<ap_VisEffBlinking> blinking() {
    com_Ref<ap_VisEffBase> made;
    ap_VisEffBase::create(made.slot(), 1);
    com_Ref<ap_VisEffBlinking> effect;
    com_guardedCast(effect.slot(), made.get());
    if (effect) effect->setRandom(random.get());
    return effect;
  }
  // googletest builds the fixture anew for each test, so every test starts at the beginning of
  // seed 5's sequence. Two effects made within one test share this generator.
  com_Ref<mid_Random> random{new mid_Random(5)};
};

struct KindCase {
  int32_t type;
  const char* className;
};

// Adds the parameter to the fixture in a class of its own, so that VisEffTest itself stays usable
// with TEST_F.
class VisEffKinds : public VisEffTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(VisEffKinds, TheTypeChoosesTheEffectAndAnUnknownOneIsPlain) {
  com_Ref<ap_VisEffBase> effect;
  ap_VisEffBase::create(effect.slot(), GetParam().type);
  ASSERT_TRUE(effect);
  EXPECT_STREQ(effect->getClass()->name, GetParam().className);
  EXPECT_TRUE(effect->isVisible());
}

// Only type 1 blinks. The values 2, 7 and -1 cover unknown types just above, well above and below
// the known ones.
INSTANTIATE_TEST_SUITE_P(Table, VisEffKinds,
                         ::testing::Values(KindCase{0, "ap_VisEffBase"}, KindCase{1, "ap_VisEffBlinking"},
                                           KindCase{2, "ap_VisEffBase"}, KindCase{-1, "ap_VisEffBase"},
                                           KindCase{7, "ap_VisEffBase"}));

TEST_F(VisEffTest, ThePlainEffectShowsWithItsAreaAndSavesThatAlone) {
  com_Ref<ap_VisEffBase> effect;
  ap_VisEffBase::create(effect.slot(), 0);
  effect->update(33, false);
  EXPECT_FALSE(effect->apply());
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(16));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  effect->saveState(out.get());
  com_Ref<com_ByteArray> record;
  bytes->toByteArray(record.slot());
  EXPECT_EQ(record->length(), 1);
  // Switched on after the save, so the false expected after loading can only come from the
  // record's single byte.
  effect->update(33, true);
  EXPECT_TRUE(effect->apply());
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(record.get()));
  com_Ref<mid_DataInputStream> data(new mid_DataInputStream(in.get()));
  effect->loadState(data.get());
  EXPECT_FALSE(effect->apply());
}

// An effect that was never active has no fade-out time to use up, so it skips the flicker that
// follows an active phase.
TEST_F(VisEffTest, AFreshEffectUpdatedInactiveTurnsDarkAtOnce) {
  com_Ref<ap_VisEffBlinking> effect = blinking();
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->getAlpha(), 255);
  effect->update(33, false);
  EXPECT_EQ(effect->getAlpha(), 0);
  EXPECT_EQ(effect->getFadeOut(), 0);
  EXPECT_FALSE(effect->apply());
  EXPECT_EQ(effect->getMaterial()->getColor(m3g_Material::DIFFUSE), 0);
}

TEST_F(VisEffTest, WhileActiveItShimmersBetween192And255WithANewTargetEvery100Ms) {
  com_Ref<ap_VisEffBlinking> effect = blinking();
  std::vector<int32_t> targets;
  int32_t previousTarget = -1, sinceChange = 0;
  for (int i = 0; i < 3000; ++i) {
    const int32_t alpha = effect->getAlpha();
    effect->update(10, true);
    EXPECT_TRUE(effect->apply());
    EXPECT_EQ(effect->getFadeOut(), 600);
    const int32_t target = effect->getTarget();
    EXPECT_GE(target, 192);
    EXPECT_LE(target, 255);
    // Towards the target by at most the frame time.
    const int32_t moved = effect->getAlpha() - alpha;
    EXPECT_LE(std::abs(moved), 10);
    // Alpha was read before the update and the target after it, so a target drawn in this very
    // update already sets the direction. At the target itself there is no direction to check.
    if (alpha != target) {
      EXPECT_EQ(moved > 0, target > alpha) << i;
    }
    // The countdown reads 100 only straight after a draw, then loses 10 per update, so the next
    // draw comes ten updates later. The first draw, at i = 0, has no earlier one to measure from.
    if (effect->getCountdown() == 100) {
      if (i > 0) {
        EXPECT_EQ(sinceChange, 10) << i;
      }
      sinceChange = 0;
      targets.push_back(target);
    }
    ++sinceChange;
    previousTarget = target;
  }
  (void)previousTarget;
  // 300 draws of 64 values spread over the whole interval.
  EXPECT_EQ(targets.size(), 300u);
  // Whether both ends turn up depends on the seed: with even draws, 300 of them miss a given end
  // with a chance of (63/64)^300, a little under 1 in 100.
  EXPECT_EQ(*std::min_element(targets.begin(), targets.end()), 192);
  EXPECT_EQ(*std::max_element(targets.begin(), targets.end()), 255);
  // Applying puts the level into all four channels of both colours.
  const uint32_t a = static_cast<uint32_t>(effect->getAlpha());
  // A level of 200 (0xC8) gives 0xC8C8C8C8. The sum is unsigned because such a level shifted by 24
  // does not fit a signed int.
  EXPECT_EQ(static_cast<uint32_t>(effect->getMaterial()->getColor(m3g_Material::AMBIENT)),
            a << 24 | a << 16 | a << 8 | a);
  EXPECT_EQ(effect->getMaterial()->getColor(m3g_Material::DIFFUSE),
            effect->getMaterial()->getColor(m3g_Material::AMBIENT));
}

TEST_F(VisEffTest, AnActiveUpdateWithoutTimeStillMovesByOne) {
  com_Ref<ap_VisEffBlinking> effect = blinking();
  effect->update(0, true);
  // The countdown was 0: a target was drawn.
  const int32_t target = effect->getTarget();
  // The effect starts at 255, so a target of 255 would leave it nowhere to move and the step of
  // one could not be seen.
  ASSERT_NE(target, 255) << "seed 5 draws below 255";
  EXPECT_EQ(effect->getAlpha(), 254);
  // The first call set the countdown to 100 and no time has passed since, so the target stays.
  effect->update(0, true);
  EXPECT_EQ(effect->getAlpha(), 253);
  EXPECT_EQ(effect->getTarget(), target);
}

// One active update sets the fade-out to 600, and each inactive one takes off 33. At 567 the
// hundreds digit is 5, odd, so alpha is 0; at 468 it is 4, even, so alpha is 255.
TEST_F(VisEffTest, DeactivatedItFlickersOutIn600MsByTheParityOfTheHundreds) {
  com_Ref<ap_VisEffBlinking> effect = blinking();
  effect->update(33, true);
  const int32_t expectedFade[] = {567, 534, 501, 468, 435, 402, 369, 336, 303, 270,
                                  237, 204, 171, 138, 105, 72,  39,  6,   -27};
  for (int32_t fade : expectedFade) {
    effect->update(33, false);
    EXPECT_EQ(effect->getFadeOut(), fade);
    // Truncating division: -27 / 100 is 0, even.
    EXPECT_EQ(effect->getAlpha(), (fade / 100) % 2 == 0 ? 255 : 0) << fade;
    EXPECT_TRUE(effect->apply()) << fade;
  }
  // The step that went below zero still showed; only the next update finds the time used up, sets
  // it to 0 and hides the object.
  effect->update(33, false);
  EXPECT_EQ(effect->getFadeOut(), 0);
  EXPECT_EQ(effect->getAlpha(), 0);
  EXPECT_FALSE(effect->apply());
}

TEST_F(VisEffTest, TheSavedRecordIsFourIntsAndTheFlagAndLoadsClamped) {
  com_Ref<ap_VisEffBlinking> effect = blinking();
  // Leaves values a fresh effect does not have, such as a fade-out of 567 and an alpha of 0, so a
  // load that did nothing would be noticed.
  for (int i = 0; i < 7; ++i) effect->update(33, true);
  effect->update(33, false);
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(32));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  effect->saveState(out.get());
  com_Ref<com_ByteArray> record;
  bytes->toByteArray(record.slot());
  // Four ints of 4 bytes and a flag of 1 byte.
  ASSERT_EQ(record->length(), 17);
  com_Ref<ap_VisEffBlinking> copy = blinking();
  com_Ref<mid_ByteArrayInputStream> in(new mid_ByteArrayInputStream(record.get()));
  com_Ref<mid_DataInputStream> data(new mid_DataInputStream(in.get()));
  copy->loadState(data.get());
  EXPECT_FALSE(data->hasError());
  EXPECT_EQ(copy->getCountdown(), effect->getCountdown());
  EXPECT_EQ(copy->getAlpha(), effect->getAlpha());
  EXPECT_EQ(copy->getTarget(), effect->getTarget());
  EXPECT_EQ(copy->getFadeOut(), effect->getFadeOut());
  EXPECT_EQ(copy->apply(), effect->apply());

  // Each field out of range in turn (the ones before it in range): it is
  // clamped to its limit and the stream is marked.
  struct Wild {
    // In record order: countdown, alpha, target, fade-out. The array got below uses the same
    // order, so field indexes both.
    int32_t values[4];
    int32_t field, clamped;
  };
  for (const Wild& c : {Wild{{500, 1, 1, 1}, 0, 100}, Wild{{-4, 1, 1, 1}, 0, 0}, Wild{{50, 300, 1, 1}, 1, 255},
                        Wild{{50, 9, 256, 1}, 2, 255}, Wild{{50, 9, 200, 601}, 3, 600}}) {
    com_Ref<mid_ByteArrayOutputStream> wild(new mid_ByteArrayOutputStream(32));
    com_Ref<mid_DataOutputStream> w(new mid_DataOutputStream(wild.get()));
    for (int32_t v : c.values) w->writeInt(v);
    w->writeBoolean(true);
    com_Ref<com_ByteArray> wildRecord;
    wild->toByteArray(wildRecord.slot());
    com_Ref<mid_ByteArrayInputStream> wildIn(new mid_ByteArrayInputStream(wildRecord.get()));
    com_Ref<mid_DataInputStream> wildData(new mid_DataInputStream(wildIn.get()));
    copy->loadState(wildData.get());
    EXPECT_TRUE(wildData->hasError()) << c.field;
    const int32_t got[4] = {copy->getCountdown(), copy->getAlpha(), copy->getTarget(), copy->getFadeOut()};
    EXPECT_EQ(got[c.field], c.clamped) << c.field;
    // Fields before the bad one must arrive unchanged; those after it are not checked.
    for (int32_t k = 0; k < c.field; ++k) EXPECT_EQ(got[k], c.values[k]) << c.field;
  }
}

TEST_F(VisEffTest, AttachingPutsItsMaterialIntoACopyOfTheFirstScopeTwoAppearance) {
  com_Ref<m3g_Appearance> shared(new m3g_Appearance()), other(new m3g_Appearance());
  auto root = namedGroup("root");
  auto glowing = namedMesh("a", 2, shared.get());
  auto alsoGlowing = namedMesh("b", 3, other.get());
  auto plain = namedMesh("c", 1, other.get());
  // The scope acts as a bit mask: 2 and 3 both contain bit 2, while 1 does not. The plain mesh
  // comes first to show that it is passed over.
  adopt(root.get(), {plain.get(), glowing.get(), alsoGlowing.get()});
  com_Ref<ap_VisEffBlinking> effect = blinking();
  effect->attach(root.get());
  m3g_Appearance* copy = glowing->getAppearance(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, shared.get()) << "the level's own appearance is left alone";
  EXPECT_EQ(copy->material, effect->getMaterial());
  // The second matching mesh gets the same copy in place of its own appearance, so one material
  // drives both.
  EXPECT_EQ(alsoGlowing->getAppearance(0), copy);
  EXPECT_EQ(plain->getAppearance(0), other.get());
  EXPECT_EQ(shared->material, nullptr);
}

TEST_F(VisEffTest, ASubtreeWithoutAScopeTwoAppearanceIsLeftAlone) {
  com_Ref<m3g_Appearance> look(new m3g_Appearance());
  auto root = namedGroup("root");
  auto mesh = namedMesh("a", 1, look.get());
  adopt(root.get(), {mesh.get()});
  com_Ref<ap_VisEffBlinking> effect = blinking();
  // With nothing to attach to, the effect must still update and report itself visible.
  effect->attach(root.get());
  effect->update(33, true);
  EXPECT_TRUE(effect->apply());
  EXPECT_EQ(mesh->getAppearance(0), look.get());
  EXPECT_EQ(look->material, nullptr);
}

}  // namespace
