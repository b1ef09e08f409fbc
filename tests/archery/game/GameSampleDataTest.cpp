// The game's sample scenes, built from their text in archery/app/data,
// carry what the level scene, the arrow meshes, the effects and the bow's
// markers look for.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "LevelWriter.h"
#include "SceneBuilder.h"
#include "SceneGame.h"
#include "ap_GameArrowMesh.h"
#include "ap_GameEffect.h"
#include "ap_GameEffects.h"
#include "ap_GameLevel.h"
#include "ap_GameSession.h"
#include "ap_LevelData.h"
#include "ap_UtilsM3G.h"
#include "m3g/m3g_Appearance.h"
#include "midp/mid_Random.h"

namespace {

// EXPECT_TRUE only records the failure, so a missing text file fails the test with its name and
// still returns an empty string to the caller. The name is relative to MOLVANE_DATA_TEXT.
std::string readText(const std::string& name) {
  std::ifstream in(std::string(MOLVANE_DATA_TEXT) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Each test gets a fresh game whose scene table is filled from text, and the tests then fetch
// scenes by path as the game classes do. The fixture also frees the level, so a test only has to
// assign it.
class GameSampleDataTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    game.reset(new SceneGame());
    // A scene's key is the path the game asks for and its value is the text: "ari" is read from
    // game/ari.txt and stored as "/ari.m3g". A scene that a test loads has to be in this list.
    for (const char* scene : {"l0", "ari", "arc", "are", "efh", "efe", "btm", "ara"})
      game->scenes["/" + std::string(scene) + ".m3g"] = readText("game/" + std::string(scene) + ".txt");
    // The fixed seed makes the session's random draws the same on each run.
    random.reset(new mid_Random(5));
    session.random = random.get();
  }
  void TearDown() override {
    // The effects test points this at an object held by its own body, which has ended by now, so
    // the link is cut before the game is dropped. The level goes after the game because
    // game->level may point to it.
    game->releaser = nullptr;
    game.reset();
    ap_LevelData::free(level);
    FrameworkTest::TearDown();
  }

  com_Ref<m3g_Node> load(const char* file) {
    com_Ref<m3g_Node> node;
    com_Ref<mid_String> name;
    mid_String::create(name.slot(), file);
    game->loadM3G(node.slot(), name.get(), nullptr, nullptr);
    return node;
  }

  // Returns null both when the name is missing and when it belongs to an object that is not a
  // node; the instance check is what makes the static_cast valid.
  static com_Ref<m3g_Node> find(m3g_Node* root, const char* name) {
    com_Ref<m3g_Object3D> found;
    root->find(nodeId(name), found.slot());
    com_Ref<m3g_Node> node;
    if (found && com_isInstance<m3g_Node>(found.get())) node = com_Ref<m3g_Node>(static_cast<m3g_Node*>(found.get()));
    return node;
  }

  com_Ref<SceneGame> game;
  com_Ref<mid_Random> random;
  ap_PlainSession session;
  ap_LevelData* level = nullptr;
};

TEST_F(GameSampleDataTest, LevelZerosSceneHoldsItsTargetPlaceAndThreeCulledParts) {
  levelwriter::LevelImage image;
  std::string error;
  ASSERT_TRUE(levelwriter::writeLevel(readText("l0.txt"), &image, &error)) << error;
  level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
  game->level = level;
  com_Ref<ap_GameLevel> scene(new ap_GameLevel(game.get(), &session));
  ASSERT_NE(scene->getWorldScene(), nullptr);
  com_Ref<ap_GamePlaceholder> target;
  scene->initPlaceholder(target.slot(), u"target_place");
  ASSERT_TRUE(target);
  m3g_Transform where;
  scene->getPlaceholderTransform(target.get(), 0, &where);
  // The transform is stored row by row, so the translation sits at indices 3, 7 and 11: this is y
  // (1*4+3), and the next is z (2*4+3).
  EXPECT_FLOAT_EQ(where.m[7], 20.0f);
  EXPECT_FLOAT_EQ(where.m[11], 1.5f);
  // The count is asserted first, because the loop below would pass without checking anything on an
  // empty list.
  ASSERT_EQ(scene->getBoxes().size(), 3u);
  for (const auto& box : scene->getBoxes()) {
    ASSERT_TRUE(box.node);
    EXPECT_GT(box.box.getSize(), 0.0f);
  }
}

TEST_F(GameSampleDataTest, EachArrowSceneGivesADrawableMeshWithItsTipAndEmitter) {
  struct Row {
    const char* file;
    bool emitter;
  };
  for (const Row row : {Row{"/ari.m3g", false}, Row{"/arc.m3g", true}, Row{"/are.m3g", true}}) {
    com_Ref<m3g_Node> world = load(row.file);
    ASSERT_TRUE(world) << row.file;
    com_Ref<m3g_Node> arrow = find(world.get(), "arrow");
    ASSERT_TRUE(arrow) << row.file;
    com_Ref<ap_GameArrowMesh> mesh(new ap_GameArrowMesh(game.get(), arrow.get()));
    // The tip is one unit ahead of the nock along +y.
    EXPECT_FLOAT_EQ(mesh->getRootToTip().m[7], -1.0f) << row.file;
    EXPECT_NEAR(mesh->getBBox().getSize(), 1.0f, 1e-4) << row.file;
    // The emitter transform must be identity exactly when the row expects no emitter, so one
    // comparison covers both cases.
    EXPECT_EQ(mesh->getEmitterToTip().isIdentity(), !row.emitter) << row.file;
    m3g_Transform view, at;
    at.postTranslate(0.0f, 0.0f, -10.0f);
    EXPECT_TRUE(mesh->draw(nullptr, view, at)) << row.file;
  }
}

TEST_F(GameSampleDataTest, TheEffectModelsPlayForTheirKeyTimes) {
  com_Ref<ap_GameEffects> effects(new ap_GameEffects(game.get(), &session));
  // The link lasts beyond this body, and TearDown clears it.
  game->releaser = effects.get();
  // Each pair is an effect type and the end of its model's animation range.
  for (const auto& [type, length] : {std::pair<int32_t, int32_t>{0, 400}, {7, 400}, {8, 900}}) {
    com_Ref<mid_Object> made;
    const m3g_Transform where;
    effects->createEffect(made.slot(), type, &where);
    ap_GameEffect* effect = static_cast<ap_GameEffect*>(made.get());
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->getModel(), nullptr) << type;
    EXPECT_EQ(effect->getAnimRange().max, length) << type;
  }
}

TEST_F(GameSampleDataTest, TheBowMarkersHaveTheirNodesAndALevelCameraAppearance) {
  com_Ref<m3g_Node> marks = load("/ara.m3g");
  ASSERT_TRUE(marks);
  EXPECT_TRUE(find(marks.get(), "aim_arrow"));
  EXPECT_TRUE(find(marks.get(), "aim_target"));
  ap_IntRange range;
  ap_UtilsM3G::collectAnimRanges(marks.get(), &range);
  EXPECT_EQ(range.max, 2400);
  com_Ref<m3g_Node> direction = load("/btm.m3g");
  ASSERT_TRUE(direction);
  com_Ref<m3g_Appearance> look;
  ap_UtilsM3G::findAppearance(look.slot(), direction.get(), 2);
  EXPECT_TRUE(look);
  ap_IntRange loop;
  ap_UtilsM3G::collectAnimRanges(direction.get(), &loop);
  EXPECT_EQ(loop.max, 1200);
}

}  // namespace
