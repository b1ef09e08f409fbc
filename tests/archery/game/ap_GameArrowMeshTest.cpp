/*
 * Checks an arrow's mesh and its particle trail against small scenes written as text. The mesh
 * tests register a scene with SceneGame, load it back, hand its arrow node to ap_GameArrowMesh,
 * and then read the copied node, the offset transforms or the extents that draw leaves in the
 * game. The effect tests take ap_GameArrowEffect through start, setTransform, update and stop and
 * look at its two particle systems. Each fixture makes a new SceneGame in SetUp and releases it
 * after the object built on it.
 */
#include "ap_GameArrowMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SceneBuilder.h"
#include "SceneGame.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Particles.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_Random.h"

namespace {

// An arrow two units wide and high with its tip one unit ahead (-z) of its
// root and, when asked, its particle emitter half a unit behind.
std::string arrowSceneText(bool tip, bool emitter) {
  std::string children = "@box";
  // Corners at 100 times the buffer scale of 0.01 reach from -1 to 1 on each axis, the two-unit
  // width that the drawing tests multiply by the expected scale.
  std::string text =
      "vertexarray @quad size=2 components=3 values=-100,-100,-100,100,-100,100,-100,100,-100,100,100,100\n"
      "strips @ib encoding=0 first=0 lengths=4\n"
      "appearance @ap\n"
      "vertexbuffer @vb positions=@quad scale=0.01\n"
      "mesh @box name=bbox buffer=@vb submeshes=@ib:@ap\n";
  if (tip) {
    text += "group @tip name=arrow_tip translation=0,0,-1\n";
    children += ",@tip";
  }
  if (emitter) {
    text += "group @emitter name=particle_emitter translation=0,0,0.5\n";
    children += ",@emitter";
  }
  text += "group @arrow name=arrow children=" + children + "\nworld @w children=@arrow\n";
  return text;
}

class GameArrowMeshTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    game.reset(new SceneGame());
  }
  void TearDown() override {
    mesh.reset();
    game.reset();
    FrameworkTest::TearDown();
  }

  // The scene has to be registered before loadM3G asks for its path. The original reference is
  // kept so that a test can compare the mesh's copy with its source.
  void build(bool tip, bool emitter) {
    game->scenes["/ara.m3g"] = arrowSceneText(tip, emitter);
    com_Ref<m3g_Node> world;
    com_Ref<mid_String> file;
    mid_String::create(file.slot(), u"/ara.m3g");
    game->loadM3G(world.slot(), file.get(), nullptr, nullptr);
    ASSERT_TRUE(world);
    com_Ref<m3g_Object3D> found;
    world->find(nodeId("arrow"), found.slot());
    ASSERT_TRUE(found);
    // find yields a plain object; the cast holds because the scene text declares arrow as a group,
    // which is a node.
    original = com_Ref<m3g_Node>(static_cast<m3g_Node*>(found.get()));
    mesh.reset(new ap_GameArrowMesh(game.get(), original.get()));
  }

  com_Ref<SceneGame> game;
  com_Ref<m3g_Node> original;
  com_Ref<ap_GameArrowMesh> mesh;
};

struct DepthRow {
  float depth;
  float scale;
};

class ArrowDepth : public GameArrowMeshTest, public ::testing::WithParamInterface<DepthRow> {};

TEST_P(ArrowDepth, FarArrowsAreDrawnLarger) {
  build(true, false);
  const DepthRow row = GetParam();
  EXPECT_FLOAT_EQ(ap_GameArrowMesh::distanceScale(row.depth), row.scale);
  // The view looks down -z from the origin; the arrow's tip at that depth.
  m3g_Transform view, arrow;
  arrow.postTranslate(0.0f, 0.0f, -row.depth);
  EXPECT_TRUE(mesh->draw(nullptr, view, arrow));
  ASSERT_EQ(game->extents.size(), 1u);
  // The box is two units wide at scale 1.
  EXPECT_NEAR(game->extents[0][2], 2.0f * row.scale, 1e-4);
  // The arrow grows about its centre: at scale 2 the left edge moves from -1 to -2 while the width
  // goes from 2 to 4.
  EXPECT_NEAR(game->extents[0][0], -row.scale, 1e-4);
}

// The rows up to depth 5 keep the plain size. Growth then slows down: 9 more units reach scale 2,
// but another 27 are needed for scale 3.
INSTANTIATE_TEST_SUITE_P(Table, ArrowDepth,
                         ::testing::Values(DepthRow{-3.0f, 1.0f}, DepthRow{3.0f, 1.0f}, DepthRow{5.0f, 1.0f},
                                           DepthRow{14.0f, 2.0f}, DepthRow{41.0f, 3.0f}));

TEST_F(GameArrowMeshTest, TheDepthIsTakenInViewSpace) {
  build(true, false);
  // A view moved 9 units back: an arrow at world z -5 is 14 deep.
  m3g_Transform view, arrow;
  view.postTranslate(0.0f, 0.0f, -9.0f);
  arrow.postTranslate(0.0f, 0.0f, -5.0f);
  EXPECT_TRUE(mesh->draw(nullptr, view, arrow));
  // Depth 14 gives scale 2 and so a width of 4. Taken from the arrow's own z of -5, the scale
  // would be 1 and the width 2.
  EXPECT_NEAR(game->extents.at(0)[2], 4.0f, 1e-4);
}

TEST_F(GameArrowMeshTest, AnArrowOutsideTheViewIsNotDrawn) {
  build(true, false);
  game->outside = true;
  m3g_Transform view, arrow;
  EXPECT_FALSE(mesh->draw(nullptr, view, arrow));
}

TEST_F(GameArrowMeshTest, TheMeshIsACopyWithItsBoxHiddenAndTheTipOffsets) {
  build(true, true);
  ASSERT_NE(mesh->getNode(), nullptr);
  EXPECT_NE(mesh->getNode(), original.get());
  com_Ref<m3g_Node> box;
  mesh->findNode(box.slot(), u"bbox", true);
  ASSERT_TRUE(box);
  EXPECT_FALSE(box->isRenderingEnabled());
  // The source scene keeps its box shown.
  com_Ref<m3g_Object3D> sourceBox;
  original->find(nodeId("bbox"), sourceBox.slot());
  EXPECT_TRUE(static_cast<m3g_Node*>(sourceBox.get())->isRenderingEnabled());
  // The root lies one unit behind the tip: +1 in the tip's space.
  EXPECT_FLOAT_EQ(mesh->getRootToTip().m[11], 1.0f);
  EXPECT_FLOAT_EQ(mesh->getTipToRoot().m[11], -1.0f);
  EXPECT_FLOAT_EQ(mesh->getEmitterToRoot().m[11], 0.5f);
  // Element 11 is the z translation: 0.5 from emitter to root plus 1 from root to tip.
  EXPECT_FLOAT_EQ(mesh->getEmitterToTip().m[11], 1.5f);
}

TEST_F(GameArrowMeshTest, WithoutAnEmitterNodeTheTrailLeavesFromTheTip) {
  build(true, false);
  // Both emitter transforms stay identity although the tip still lies one unit from the root, so
  // the tip's offset must not leak into them.
  EXPECT_TRUE(mesh->getEmitterToRoot().isIdentity());
  EXPECT_TRUE(mesh->getEmitterToTip().isIdentity());
  com_Ref<m3g_Node> none;
  mesh->findNode(none.slot(), u"particle_emitter", false);
  EXPECT_FALSE(none);
}

TEST_F(GameArrowMeshTest, WithoutATipTheRootIsTheTip) {
  build(false, false);
  EXPECT_TRUE(mesh->getRootToTip().isIdentity());
  EXPECT_TRUE(mesh->getTipToRoot().isIdentity());
  m3g_Transform view, arrow;
  EXPECT_TRUE(mesh->draw(nullptr, view, arrow));
}

class GameArrowEffectTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    game.reset(new SceneGame());
    random.reset(new mid_Random(11));
    trail.reset(new ap_GameArrowEffect(game.get(), random.get()));
  }
  void TearDown() override {
    trail.reset();
    game.reset();
    FrameworkTest::TearDown();
  }

  com_Ref<SceneGame> game;
  com_Ref<mid_Random> random;
  com_Ref<ap_GameArrowEffect> trail;
};

TEST_F(GameArrowEffectTest, TheThreeTexturesAreLoadedAndPutAtTheOrigin) {
  // Nothing has been started yet, so the constructor does the loading. Comparing whole lists fixes
  // the order as well as the names.
  EXPECT_EQ(game->textures, (std::vector<std::string>{"/efag.ctx", "/efab.ctx", "/crt.ctx"}));
  for (m3g_Texture2D* t : {trail->getGoldTexture(), trail->getBlueTexture(), trail->getSparkTexture()}) {
    ASSERT_NE(t, nullptr);
    float at[3];
    t->getTranslation(at);
    EXPECT_EQ(at[0], 0.0f);
    EXPECT_EQ(at[1], 0.0f);
    EXPECT_EQ(at[2], 0.0f);
  }
  EXPECT_EQ(trail->getCurrent(), trail->getTrail());
  EXPECT_EQ(trail->getTrail()->getParticles().size(), 100u);
  EXPECT_EQ(trail->getSparks()->getParticles().size(), 100u);
}

TEST_F(GameArrowEffectTest, EachKindPicksItsSystemAndTexture) {
  struct Row {
    int32_t kind;
    m3g_Particles* system;
    m3g_Texture2D* texture;
  };
  const Row rows[] = {{2, trail->getTrail(), trail->getGoldTexture()},
                      {3, trail->getTrail(), trail->getBlueTexture()},
                      {4, trail->getSparks(), trail->getSparkTexture()}};
  // The rows run on one effect with no stop in between: going from 2 to 3 has to swap the texture
  // on the same system, and going on to 4 has to silence the trail as the sparks start.
  for (const Row& row : rows) {
    trail->start(row.kind);
    EXPECT_TRUE(trail->isActive()) << row.kind;
    EXPECT_EQ(trail->getCurrent(), row.system) << row.kind;
    EXPECT_TRUE(row.system->isEmitting()) << row.kind;
    EXPECT_EQ(row.system->appearance->textures[0], row.texture) << row.kind;
    m3g_Particles* other = row.system == trail->getTrail() ? trail->getSparks() : trail->getTrail();
    EXPECT_FALSE(other->isEmitting()) << row.kind;
  }
}

TEST_F(GameArrowEffectTest, StartingAPlainOrFireArrowOnlyStopsTheRunningTrail) {
  for (int32_t kind : {0, 1}) {
    // A running spark trail comes first, so that the checks below show it being stopped.
    trail->start(4);
    trail->start(kind);
    EXPECT_FALSE(trail->isActive()) << kind;
    EXPECT_FALSE(trail->getSparks()->isEmitting()) << kind;
    EXPECT_FALSE(trail->getTrail()->isEmitting()) << kind;
  }
}

TEST_F(GameArrowEffectTest, SetTransformBeforeAnyStartLeavesTheTrailWhereItIs) {
  m3g_Transform moved;
  moved.postTranslate(3.0f, 4.0f, 5.0f);
  trail->setTransform(moved);
  EXPECT_TRUE(trail->getTransform().isIdentity());
  trail->start(4);
  trail->setTransform(moved);
  EXPECT_FLOAT_EQ(trail->getTransform().m[3], 3.0f);
  trail->update(20);
  // Sparks leave from the emitter with at most 0.475 u/s: within 0.01 of it
  // after 20 ms.
  int32_t seen = 0;
  for (const m3g_Particle& p : trail->getSparks()->getParticles()) {
    if (!p.alive) continue;
    ++seen;
    // Positions are 16.16 fixed point, hence the division. At 0.475 u/s a spark covers 0.0095
    // units in 20 ms, about half the tolerance.
    EXPECT_NEAR(p.x / 65536.0f, 3.0f, 0.02f);
    EXPECT_NEAR(p.y / 65536.0f, 4.0f, 0.02f);
    EXPECT_NEAR(p.z / 65536.0f, 5.0f, 0.02f);
  }
  EXPECT_GT(seen, 0);
  // Stopped, the living sparks fade out.
  trail->stop();
  // Stopping ends the emission, while the living particles still need updates to run out. The cap
  // of 100 steps, 2 seconds in all, keeps the loop finite if they do not.
  for (int i = 0; i < 100 && trail->getSparks()->getLiveCount() > 0; ++i) trail->update(20);
  EXPECT_EQ(trail->getSparks()->getLiveCount(), 0);
}

}  // namespace
