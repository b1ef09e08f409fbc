#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FrameworkTest.h"
#include "GridWorld.h"
#include "LevelWriter.h"
#include "ap_GameArrows.h"
#include "ap_GameObject.h"
#include "ap_GameRenderer.h"
#include "ap_IGame.h"
#include "ap_LevelData.h"
#include "ap_RES.h"
#include "common/ap_HashContainer.h"
#include "common/com_ByteArray.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// The game as the renderer asks it: the player's place and hurt flash,
// the cinematic's transform, where arrows leave the bow and the level.
class ViewGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<ViewGame, mid_Object, ap_IGame>("ViewGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void loadM3G(m3g_Node** /*out*/, const mid_String*, const mid_String*, const mid_String*) override {}
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return false; }
  const ap_LevelData* getLevelData() override { return level; }
  void getPlayerWorldTransform(m3g_Transform* out) override { *out = player; }
  float getPlayerHurtFlash() override { return hurt; }
  bool getCinematicTransform(m3g_Transform* out) override {
    if (cinematic) *out = cinematicTransform;
    return cinematic;
  }
  void getArrowStartTransform(m3g_Transform* out) override { out->setIdentity(); }

  const ap_LevelData* level = nullptr;
  m3g_Transform player;
  float hurt = 0.0f;
  bool cinematic = false;
  m3g_Transform cinematicTransform;
};

m3g_Transform at(float x, float y, float z) {
  m3g_Transform t;
  t.postTranslate(x, y, z);
  return t;
}

float tx(const m3g_Transform& t, int axis) { return *t.get(axis * 4 + 3); }

// A real arrow launched at `where` without speed, so that it stays there,
// whose shot predicts its hit at `hit`.
com_Ref<ap_GameArrow> stillArrow(ap_IGame* game, const m3g_Transform& where, const m3g_Transform& hit) {
  com_Ref<ap_GameArrow> arrow(new ap_GameArrow(nullptr, game, ap_GameArrowServices()));
  ap_ArrowShot shot;
  shot.startTransform = where;
  shot.hitTransform = hit;
  arrow->launch(shot);
  return arrow;
}

class RendererTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    levelwriter::LevelImage image;
    std::string error;
    ASSERT_TRUE(
        levelwriter::writeLevel("level @root scene=\"/t.m3g\" rate=10 chase_distance=5.0 chase_range=3.0 "
                                "script=@script\n"
                                "script @script groups=@wave\n"
                                "group @wave name=\"wave\"\n",
                                &image, &error))
        << error;
    level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
    ASSERT_NE(level, nullptr);
    game->level = level;
    renderer.reset(new ap_GameRenderer(game.get()));
  }
  void TearDown() override {
    renderer.reset();
    ap_LevelData::free(level);
    FrameworkTest::TearDown();
  }
  m3g_Transform view() {
    m3g_Transform t;
    renderer->getViewTransform(&t);
    return t;
  }

  ap_LevelData* level = nullptr;
  com_Ref<ViewGame> game{new ViewGame()};
  com_Ref<ap_GameRenderer> renderer;
};

TEST(RendererShakeTest, TheShakeDiesOutWithTheHurtFlash) {
  EXPECT_NEAR(ap_GameRenderer::shakeOffset(1.0f), 0.2492f, 1e-4f);
  EXPECT_NEAR(ap_GameRenderer::shakeOffset(0.5f), -0.0550f, 1e-4f);
  EXPECT_EQ(ap_GameRenderer::shakeOffset(0.01f), 0.0f);
  EXPECT_EQ(ap_GameRenderer::shakeOffset(0.0f), 0.0f);
}

TEST_F(RendererTest, StandingTheCameraIsThePlayerShakenWhileHurt) {
  game->player = at(3, 0, 1);
  renderer->update(20);
  EXPECT_EQ(tx(view(), 0), 3.0f);
  EXPECT_EQ(tx(view(), 2), 1.0f);
  game->hurt = 1.0f;
  renderer->update(20);
  EXPECT_NEAR(tx(view(), 2), 1.0f + 0.2492f, 1e-4f);
  EXPECT_EQ(tx(view(), 0), 3.0f);
}

TEST_F(RendererTest, TheChaseStartsAtThePlayerAndGlidesToTheLeashInHalfASecond) {
  // The chase point is the arrow's place moved back 2 and down 1.5: y 18.
  com_Ref<ap_GameArrow> arrow = stillArrow(game.get(), at(0, 20, 1.5f), at(0, 30, 0));
  renderer->setFollowedArrow(arrow.get());
  EXPECT_EQ(renderer->getFollowedArrow(), arrow.get());
  EXPECT_TRUE(renderer->isFollowingArrow());
  renderer->update(100);
  EXPECT_EQ(tx(view(), 1), 0.0f) << "at the player on the first frame";
  // Beyond the near distance 5 the leash approaches 5 + 3.
  const float leash = 5.0f + 3.0f * (1.0f - std::exp(-13.0f / 3.0f));
  for (int i = 0; i < 4; ++i) renderer->update(100);
  EXPECT_EQ(renderer->getFollowTime(), 500);
  const float s = 0.8f, smooth = 3 * s * s - 2 * s * s * s;
  EXPECT_NEAR(tx(view(), 1), smooth * leash, 1e-4f) << "400 ms in";
  renderer->update(100);
  EXPECT_NEAR(tx(view(), 1), leash, 1e-4f);
  EXPECT_EQ(tx(view(), 0), 0.0f);
}

TEST_F(RendererTest, ANearTargetShortensTheLeash) {
  // The hit 10 away: d = 3, under 5 + 3: range 2, near max(1, 2) = 2.
  com_Ref<ap_GameArrow> arrow = stillArrow(game.get(), at(0, 20, 1.5f), at(0, 10, 0));
  renderer->setFollowedArrow(arrow.get());
  for (int i = 0; i < 6; ++i) renderer->update(100);
  EXPECT_NEAR(tx(view(), 1), 2.0f + 2.0f * (1.0f - std::exp(-16.0f / 2.0f)), 1e-4f);
  // d = 12 - 7 - ... a hit 16 away: d = 9, not under 8: the level's leash.
  ap_ArrowShot further = arrow->getShot();
  further.hitTransform = at(0, 16, 0);
  arrow->launch(further);
  renderer->update(100);
  EXPECT_NEAR(tx(view(), 1), 5.0f + 3.0f * (1.0f - std::exp(-13.0f / 3.0f)), 1e-4f);
}

TEST_F(RendererTest, AFollowedObjectFreezesTheCameraAndACinematicOverridesIt) {
  game->player = at(1, 2, 3);
  renderer->update(20);
  com_Ref<ap_GameArrow> arrow = stillArrow(game.get(), m3g_Transform(), m3g_Transform());
  renderer->setFollowedArrow(arrow.get());
  renderer->update(20);
  EXPECT_EQ(renderer->getFollowTime(), 20);
  const float held = tx(view(), 0);
  gridworld::World world;
  std::string error;
  ASSERT_TRUE(world.build({{"mover", {0, 10, 0}, {0, 10, 0}, 0}}, &error)) << error;
  renderer->setFollowedObject(world.objects[0].get());
  EXPECT_EQ(renderer->getFollowedObject(), world.objects[0].get());
  game->player = at(9, 9, 9);
  renderer->update(20);
  EXPECT_EQ(tx(view(), 0), held) << "still while the object is watched";
  EXPECT_FALSE(renderer->isFollowingArrow());
  EXPECT_EQ(renderer->getFollowTime(), 0);
  game->cinematic = true;
  game->cinematicTransform = at(-4, 0, 0);
  renderer->update(20);
  EXPECT_EQ(tx(view(), 0), -4.0f);
  game->cinematic = false;
  renderer->update(20);
  EXPECT_EQ(tx(view(), 0), -4.0f) << "frozen where the cinematic left it";
  renderer->setFollowedObject(nullptr);
  renderer->update(20);
  EXPECT_EQ(tx(view(), 0), 9.0f) << "standing";
}

TEST_F(RendererTest, TheFlashFadesFrom128ToNothingInASecond) {
  renderer->flash(0x00FF0000);
  EXPECT_EQ(renderer->getFlashAlpha(), 128);
  EXPECT_EQ(renderer->getFlashColour(), 0x00FF0000);
  renderer->update(500);
  EXPECT_EQ(renderer->getFlashAlpha(), 64);
  renderer->update(500);
  EXPECT_EQ(renderer->getFlashAlpha(), 0);
  renderer->update(500);
  EXPECT_EQ(renderer->getFlashAlpha(), 0);
}

struct ViewCase {
  const char* name;
  float box[4];
  bool outside;
};

class OutsideViewTest : public RendererTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(OutsideViewTest, ABoxIsOutsideWhenItLiesBehindTheEyeOrBesideTheSlopes) {
  // The eye at (0, 2): slopes of 1 on both sides.
  renderer->computeViewSlopes(m3g_Transform(), at(0, 2, 1), 1.0f, 0, false);
  EXPECT_EQ(renderer->getViewPoint()[1], 2.0f);
  EXPECT_EQ(renderer->isOutsideView(GetParam().box), GetParam().outside);
}

INSTANTIATE_TEST_SUITE_P(Boxes, OutsideViewTest,
                         ::testing::Values(ViewCase{"Straddling", {-1, 10, 2, 1}, false},
                                           ViewCase{"FarEdgeBehind", {-1, -5, 2, 6.995f}, true},
                                           ViewCase{"FarEdgeJustAhead", {-1, -5, 2, 7.02f}, false},
                                           ViewCase{"RightOfTheView", {10, 5, 1, 1}, true},
                                           ViewCase{"TouchingTheRightSlope", {4, 5, 1, 1}, false},
                                           ViewCase{"LeftOfTheView", {-10, 5, 1, 1}, true},
                                           ViewCase{"TouchingTheLeftSlope", {-5, 5, 1, 1}, false}),
                         [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

TEST_F(RendererTest, AStereoEyeTurnsItsSlopesApart) {
  ASSERT_TRUE(ap_RES::getStereoSkew());
  const double e = std::atan2(ap_RES::getStereoDepth() * 0.5, static_cast<double>(ap_RES::getStereoConvergence()));
  const float lo = static_cast<float>(std::tan(std::atan(1.0) - e)),
              hi = static_cast<float>(std::tan(std::atan(1.0) + e));
  renderer->computeViewSlopes(m3g_Transform(), m3g_Transform(), 1.0f, 1, true);
  EXPECT_EQ(renderer->getRightSlope(), hi);
  EXPECT_EQ(renderer->getLeftSlope(), lo);
  renderer->computeViewSlopes(m3g_Transform(), m3g_Transform(), 1.0f, 2, true);
  EXPECT_EQ(renderer->getRightSlope(), lo);
  EXPECT_EQ(renderer->getLeftSlope(), hi);
  renderer->computeViewSlopes(m3g_Transform(), m3g_Transform(), 1.0f, 2, false);
  EXPECT_EQ(renderer->getRightSlope(), 1.0f);
  EXPECT_EQ(renderer->getLeftSlope(), 1.0f);
}

com_Ref<com_ByteArray> saved(ap_GameRenderer* renderer) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(64));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  renderer->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return array;
}

bool loadInto(ap_GameRenderer* renderer, com_ByteArray* array) {
  com_Ref<mid_ByteArrayInputStream> bytes(new mid_ByteArrayInputStream(array));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(bytes.get()));
  renderer->loadState(in.get());
  return !in->hasError();
}

TEST_F(RendererTest, TheSavedRecordReadsBackAndAFlashPastASecondFailsTheStream) {
  game->player = at(1, 2, 3);
  renderer->update(20);
  renderer->flash(0x123456);
  renderer->update(100);
  com_Ref<com_ByteArray> bytes = saved(renderer.get());
  // Arrow id -1, follow time 0, object id -1, two transforms, flash time
  // 900, colour.
  ASSERT_GE(bytes->length(), 16);
  com_Ref<ap_GameRenderer> other(new ap_GameRenderer(game.get()));
  EXPECT_TRUE(loadInto(other.get(), bytes.get()));
  EXPECT_TRUE(other->restorePointers());
  EXPECT_EQ(other->getFlashAlpha(), 900 * 128 / 1000);
  EXPECT_EQ(other->getFlashColour(), 0x123456);
  m3g_Transform t;
  other->getViewTransform(&t);
  EXPECT_EQ(tx(t, 1), 2.0f);
  // The flash time is the int before the colour, the last two of the record.
  uint8_t* data = bytes->data();
  const int32_t n = bytes->length();
  data[n - 8] = 0;
  data[n - 7] = 0;
  data[n - 6] = 0x03;
  data[n - 5] = 0xE9;
  com_Ref<ap_GameRenderer> third(new ap_GameRenderer(game.get()));
  EXPECT_FALSE(loadInto(third.get(), bytes.get()));
  EXPECT_EQ(third->getFlashAlpha(), 128) << "clamped to 1000";
  // An arrow id nothing answers to cannot be restored.
  data[0] = 0;
  data[1] = 0;
  data[2] = 0;
  data[3] = 5;
  com_Ref<ap_GameRenderer> fourth(new ap_GameRenderer(game.get()));
  loadInto(fourth.get(), bytes.get());
  EXPECT_FALSE(fourth->restorePointers());
}

TEST_F(RendererTest, AFollowedArrowIsSavedByItsIdAndFoundAgainOnlyAsAnArrow) {
  com_Ref<ap_GameArrow> arrow = stillArrow(game.get(), at(0, 20, 1.5f), at(0, 30, 0));
  arrow->onTake();
  ASSERT_GE(arrow->getId(), 0);
  renderer->setFollowedArrow(arrow.get());
  renderer->update(100);
  com_Ref<com_ByteArray> bytes = saved(renderer.get());
  const uint8_t* data = bytes->data();
  EXPECT_EQ(data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3], arrow->getId());

  com_Ref<ap_HashContainer> table(new ap_HashContainer(16));
  ap_GameObject::setFallbackRestoreTable(table.get());
  ASSERT_TRUE(table->put(arrow->getId(), arrow.get()));
  com_Ref<ap_GameRenderer> other(new ap_GameRenderer(game.get()));
  ASSERT_TRUE(loadInto(other.get(), bytes.get()));
  EXPECT_TRUE(other->restorePointers());
  EXPECT_EQ(other->getFollowedArrow(), arrow.get());
  EXPECT_EQ(other->getFollowTime(), 100);

  // The same id naming something that is no arrow is not followed.
  com_Ref<ap_GameRenderer> stranger(new ap_GameRenderer(game.get()));
  com_Ref<ap_HashContainer> wrong(new ap_HashContainer(16));
  ASSERT_TRUE(wrong->put(arrow->getId(), stranger.get()));
  ap_GameObject::setFallbackRestoreTable(wrong.get());
  com_Ref<ap_GameRenderer> third(new ap_GameRenderer(game.get()));
  ASSERT_TRUE(loadInto(third.get(), bytes.get()));
  EXPECT_FALSE(third->restorePointers());
  EXPECT_EQ(third->getFollowedArrow(), nullptr);
  ap_GameObject::setFallbackRestoreTable(nullptr);
}

}  // namespace
