// The renderer's frame: what it clears and fills, which camera and view
// slopes each of the game's drawing passes sees, and their order, with the
// GL calls recorded and the game a fake that marks its passes in the same
// record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LevelWriter.h"
#include "ap_DebugHooks.h"
#include "ap_GameRenderer.h"
#include "ap_IGame.h"
#include "ap_LevelData.h"
#include "ap_RES.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "kwtv/kwtvGL.h"
#include "m3g/M3gTest.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_String.h"

namespace {

// A game that marks each of its drawing passes in the GL record, with what
// the renderer had set up for it: the camera, its scope, where the view
// matrix puts the world's origin along x, and the view slopes.
class PassGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<PassGame, mid_Object, ap_IGame>("PassGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture1,
               const mid_String* texture2) override {
    std::string name;
    for (const mid_String* s : {file, texture1, texture2}) {
      if (s != nullptr)
        for (int32_t i = 0; i < s->length(); ++i) name += static_cast<char>(s->charAt(i));
      name += "|";
    }
    loads.push_back(name);
    if (frame) com_store(out, static_cast<m3g_Node*>(frame.get()));
  }
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return bonusShooting; }
  const ap_LevelData* getLevelData() override { return level; }
  void getLevelRoot(m3g_Node** out) override { com_store(out, static_cast<m3g_Node*>(world.get())); }
  void getCamera(m3g_Camera** out) override { com_store(out, camera.get()); }
  void getPlayerWorldTransform(m3g_Transform* out) override { *out = player; }
  void walkLevel(ap_GameObjectsWalker* walker) override {
    walker->begin();
    ap_UtilsM3G::walk(world.get(), walker);
  }
  void render3D(m3g_Graphics3D* g3d, const m3g_Transform* view, bool flag) override {
    mark("render3D", g3d, view, flag);
  }
  void renderArrows(m3g_Graphics3D* g3d, const m3g_Transform* view, bool flag, const m3g_Transform*) override {
    mark("renderArrows", g3d, view, flag);
  }
  void renderOverlay3D(m3g_Graphics3D* g3d, const m3g_Transform* view, bool flag, const m3g_Transform*) override {
    mark("renderOverlay3D", g3d, view, flag);
  }
  // Like any drawing, the 2D layer first draws what the 2D batch holds.
  void render2D(mid_Graphics* graphics) override {
    m3g_Graphics3D::getInstance(true)->flush();
    recording_gl::calls().push_back("pass render2D");
    passes.push_back({"render2D", false, 0, 0, 0, 0, false, graphics->getAlpha(), graphics->getColor()});
  }

  struct Pass {
    std::string name;
    bool levelCamera;
    int32_t scope;
    float originX;
    float rightSlope, leftSlope;
    bool flag;
    int32_t alpha, colour;
  };
  void mark(const char* name, m3g_Graphics3D* g3d, const m3g_Transform* view, bool flag) {
    recording_gl::calls().push_back(std::string("pass ") + name);
    float origin[4] = {0, 0, 0, 1};
    g3d->cameraTransform.transform(origin);
    (void)view;
    passes.push_back({name, g3d->getCamera() == camera.get(), camera->scope, origin[0],
                      renderer != nullptr ? renderer->getRightSlope() : 0.0f,
                      renderer != nullptr ? renderer->getLeftSlope() : 0.0f, flag, 0, 0});
  }

  const ap_LevelData* level = nullptr;
  com_Ref<m3g_World> world{new m3g_World()};
  com_Ref<m3g_Camera> camera{new m3g_Camera()};
  com_Ref<m3g_World> frame;
  m3g_Transform player;
  bool bonusShooting = false;
  ap_GameRenderer* renderer = nullptr;
  std::vector<std::string> loads;
  std::vector<Pass> passes;
};

// A mesh of one submesh (no geometry: it is walked, not drawn).
com_Ref<m3g_Mesh> meshOf(m3g_Appearance* appearance, int32_t scope) {
  m3g_IndexBuffer* none[1] = {nullptr};
  m3g_Appearance* appearances[1] = {appearance};
  com_Ref<m3g_Mesh> mesh(new m3g_Mesh());
  mesh->init(nullptr, none, 1, appearances, 1);
  mesh->scope = scope;
  return mesh;
}

class RendererPassTest : public GLRecordingTest {
 protected:
  void SetUp() override {
    GLRecordingTest::SetUp();
    ap_RES::init(1280, 720);
    surface.width = surface.clipWidth = 1280;
    surface.height = surface.clipHeight = 720;
    graphics = com_Ref<mid_Graphics>(new mid_Graphics(&surface));
    game->camera->setPerspective(60.0f, 1280.0f / 720.0f, 0.1f, 100.0f);
    ap_RES::fitCamera(game->camera.get(), true, true);
    game->world->addChild(game->camera.get());
    game->world->setActiveCamera(game->camera.get());
    game->player.postTranslate(0.0f, 0.0f, 1.6f);
  }
  void TearDown() override {
    renderer.reset();
    kwtvGL::selectEye(0);
    kwtvGL::setStereoOn(0);
    graphics = com_Ref<mid_Graphics>();
    ap_LevelData::free(level);
    ap_RES::release();
    GLRecordingTest::TearDown();
  }
  void make(const std::string& fields) {
    levelwriter::LevelImage image;
    std::string error;
    ASSERT_TRUE(levelwriter::writeLevel("level @root scene=\"/t.m3g\" rate=10" + fields +
                                            " script=@script\nscript @script groups=@wave\ngroup @wave name=\"wave\"\n",
                                        &image, &error))
        << error;
    level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
    ASSERT_NE(level, nullptr);
    game->level = level;
    renderer.reset(new ap_GameRenderer(game.get()));
    game->renderer = renderer.get();
  }
  // The recorded calls from the first draw on, drawing calls as "draw" and
  // the passes' marks as their names; state calls left out.
  std::vector<std::string> drawsAndPasses() const {
    std::vector<std::string> out;
    for (const std::string& call : calls()) {
      if (call.rfind("pass ", 0) == 0)
        out.push_back(call.substr(5));
      else if (call.rfind("glDrawArrays", 0) == 0 || call.rfind("glDrawElements", 0) == 0)
        out.push_back("draw");
    }
    return out;
  }
  const PassGame::Pass* pass(const std::string& name) const {
    for (const PassGame::Pass& p : game->passes)
      if (p.name == name) return &p;
    return nullptr;
  }

  m3g_Surface surface;
  com_Ref<mid_Graphics> graphics;
  ap_LevelData* level = nullptr;
  com_Ref<PassGame> game{new PassGame()};
  com_Ref<ap_GameRenderer> renderer;
};

TEST_F(RendererPassTest, AFrameFillsClearsDrawsTheThreePassesFlashesAndThenTheTwoDLayer) {
  make(" fill=1 fill_colour=0x102030");
  renderer->update(20);
  renderer->flash(0xFF0000);
  calls().clear();
  const m3g_Transform identity;
  renderer->render(graphics.get(), &identity, false);
  // The fill's quad, the depth clear's quad, the passes, the flash's quad
  // (flushed with the full viewport before the 2D layer draws).
  const std::vector<std::string> expected = {"draw", "draw",    "render3D", "renderArrows", "renderOverlay3D",
                                             "draw", "render2D"};
  EXPECT_EQ(drawsAndPasses(), expected);
  ASSERT_EQ(game->passes.size(), 4u);
  for (const PassGame::Pass& p : game->passes) {
    if (p.name == "render2D") continue;
    EXPECT_TRUE(p.levelCamera) << p.name;
    EXPECT_EQ(p.scope, -1) << p.name << ": the level camera sees every scope";
    EXPECT_FALSE(p.flag) << p.name;
  }
  // The 2D layer finds the graphics as it was: opaque white.
  EXPECT_EQ(pass("render2D")->alpha, 255);
  EXPECT_EQ(pass("render2D")->colour, 0xFFFFFF);
}

TEST_F(RendererPassTest, WithoutFillOrFlashOnlyTheDepthIsClearedAroundThePasses) {
  make("");
  renderer->update(20);
  calls().clear();
  const m3g_Transform identity;
  renderer->render(graphics.get(), &identity, true);
  const std::vector<std::string> expected = {"draw", "render3D", "renderArrows", "renderOverlay3D", "render2D"};
  EXPECT_EQ(drawsAndPasses(), expected);
  EXPECT_TRUE(pass("render3D")->flag) << "the owner's flag reaches the passes";
  // The clear is a depth-only quad: colour writes are off while it draws.
  bool colourMasked = false;
  for (const std::string& call : calls()) {
    if (call == "glColorMask(0, 0, 0, 0)") colourMasked = true;
    if (call.rfind("pass ", 0) == 0) break;
  }
  EXPECT_TRUE(colourMasked);
}

TEST_F(RendererPassTest, TheFlashFadesFromHalfCoverOutInASecond) {
  make("");
  renderer->flash(0x00FF00);
  EXPECT_EQ(renderer->getFlashAlpha(), 128);
  renderer->update(500);
  EXPECT_EQ(renderer->getFlashAlpha(), 64);
  calls().clear();
  renderer->render(graphics.get(), nullptr, false);
  std::vector<std::string> withFlash = drawsAndPasses();
  renderer->update(500);
  calls().clear();
  renderer->render(graphics.get(), nullptr, false);
  EXPECT_EQ(drawsAndPasses().size() + 1, withFlash.size()) << "no flash quad once the second is over";
}

// In stereo only the level view is drawn from the eye's place, with the
// slopes turned apart; the arrows and the overlay are drawn from the
// centre with the plain slope.
TEST_F(RendererPassTest, OnlyTheLevelViewIsDrawnFromTheStereoEye) {
  make("");
  renderer->update(20);
  graphics->setStereoMode(1);
  graphics->setStereoEye(1);
  const m3g_Transform identity;
  renderer->render(graphics.get(), &identity, false);
  const PassGame::Pass* level = pass("render3D");
  const PassGame::Pass* arrows = pass("renderArrows");
  const PassGame::Pass* overlay = pass("renderOverlay3D");
  ASSERT_TRUE(level && arrows && overlay);
  // The left eye stands left of the centre (and skewed): the world's
  // origin lies further right in its view.
  m3g_Transform eyeView = game->player;
  ap_RES::applyEyeOffset(graphics.get(), &eyeView);
  ASSERT_TRUE(eyeView.invert());
  float origin[4] = {0, 0, 0, 1};
  eyeView.transform(origin);
  EXPECT_NEAR(level->originX, origin[0], 1e-5f);
  EXPECT_GT(level->originX - arrows->originX, 0.05f);
  EXPECT_NEAR(arrows->originX, 0.0f, 1e-6f);
  EXPECT_EQ(arrows->originX, overlay->originX);
  const float slope = ap_RES::getViewSlope();
  EXPECT_GT(level->rightSlope, slope);
  EXPECT_LT(level->leftSlope, slope);
  EXPECT_FLOAT_EQ(arrows->rightSlope, slope);
  EXPECT_FLOAT_EQ(arrows->leftSlope, slope);
  EXPECT_FLOAT_EQ(overlay->rightSlope, slope);
}

TEST_F(RendererPassTest, TheOwnersTransformGoesInFrontOfTheCamera) {
  make("");
  game->player.setIdentity();
  game->player.postTranslate(2.0f, 0.0f, 0.0f);
  renderer->update(20);
  m3g_Transform moved;
  moved.postTranslate(3.0f, 0.0f, 0.0f);
  renderer->render(graphics.get(), &moved, true);
  // The camera stands at x 5: the world's origin 5 to its left.
  EXPECT_NEAR(pass("renderArrows")->originX, -5.0f, 1e-5f);
  EXPECT_NEAR(renderer->getViewPoint()[0], 5.0f, 1e-5f);
}

// The light is white and ambient, seen by every scope; the background
// clears depth only.
TEST_F(RendererPassTest, TheRenderersOwnLightAndBackground) {
  make("");
  ASSERT_NE(renderer->getLight(), nullptr);
  EXPECT_EQ(renderer->getLight()->getMode(), m3g_Light::AMBIENT);
  EXPECT_EQ(renderer->getLight()->scope, -1);
  for (int32_t c : renderer->getLight()->color) EXPECT_EQ(c, 0xFFFF);
  ASSERT_NE(renderer->getBackground(), nullptr);
  EXPECT_FALSE(renderer->getBackground()->isColorClearEnabled());
  EXPECT_TRUE(renderer->getBackground()->isDepthClearEnabled());
  EXPECT_EQ(renderer->getFrame(), nullptr);
  EXPECT_TRUE(game->loads.empty()) << "no frame scene outside the shooting bonus level";
  renderer->render(graphics.get(), nullptr, false);
  ASSERT_EQ(m3g_Graphics3D::getInstance(false)->lightCount, 1);
  EXPECT_EQ(m3g_Graphics3D::getInstance(false)->lights[0], renderer->getLight());
}

TEST_F(RendererPassTest, TheShootingBonusLevelDrawsItsFrameSceneOverTheLevelView) {
  game->bonusShooting = true;
  game->frame = com_Ref<m3g_World>(new m3g_World());
  com_Ref<m3g_Camera> frameCamera(new m3g_Camera());
  frameCamera->scope = 2;
  game->frame->addChild(frameCamera.get());
  game->frame->setActiveCamera(frameCamera.get());
  make("");
  ASSERT_EQ(game->loads.size(), 1u);
  EXPECT_EQ(game->loads[0], "/frm.m3g||/stp.ctx|");
  ASSERT_EQ(renderer->getFrame(), game->frame.get());
  EXPECT_EQ(game->frame->getBackground(), renderer->getBackground());
  EXPECT_EQ(frameCamera->scope, -1);
  renderer->update(20);
  calls().clear();
  renderer->render(graphics.get(), nullptr, false);
  // The frame world clears its depth (a quad) between the level view and
  // the arrows.
  const std::vector<std::string> expected = {"draw", "render3D", "draw", "renderArrows", "renderOverlay3D", "render2D"};
  EXPECT_EQ(drawsAndPasses(), expected);
  EXPECT_TRUE(pass("renderArrows")->levelCamera) << "the level camera is set again after the frame";
}

// The fog: linear, of the level's colour and distances, shared by every
// mesh's first appearance; "nofog" groups get copies without fog.
TEST_F(RendererPassTest, TheLevelsFogGoesOnEveryMeshButBelowANofogGroup) {
  auto meshWith = [](m3g_Appearance* appearance, int32_t scope) { return meshOf(appearance, scope); };
  com_Ref<m3g_Appearance> shared(new m3g_Appearance());
  com_Ref<m3g_Appearance> sheltered(new m3g_Appearance());
  com_Ref<m3g_Fog> old(new m3g_Fog());
  com_store(&sheltered->fog, old.get());
  sheltered->layerWord |= m3g_Appearance::FogBit;
  com_Ref<m3g_Mesh> open = meshWith(shared.get(), 1);
  com_Ref<m3g_Mesh> inside = meshWith(sheltered.get(), 1);
  com_Ref<m3g_Mesh> bare(new m3g_Mesh());
  com_Ref<m3g_Group> nofog(new m3g_Group());
  nofog->userId = ap_UtilsAlg::hash(u"nofog");
  nofog->addChild(inside.get());
  game->world->addChild(open.get());
  game->world->addChild(nofog.get());
  game->world->addChild(bare.get());
  make(" fog=1 fog_colour=0x8040FF fog_near=12 fog_far=80");
  m3g_Fog* fog = renderer->getFog();
  ASSERT_NE(fog, nullptr);
  EXPECT_EQ(fog->mode, m3g_Fog::LINEAR);
  EXPECT_EQ(fog->color[0], 0x80 * 257);
  EXPECT_EQ(fog->color[1], 0x40 * 257);
  EXPECT_EQ(fog->color[2], 0xFF * 257);
  EXPECT_EQ(fog->color[3], 0);
  EXPECT_EQ(fog->nearDistance, 12.0f);
  EXPECT_EQ(fog->farDistance, 80.0f);
  EXPECT_EQ(shared->fog, fog);
  EXPECT_NE(shared->layerWord & m3g_Appearance::FogBit, 0);
  // Below "nofog": a copy without fog, the scene's own appearance kept.
  m3g_Appearance* copy = inside->getAppearance(0);
  ASSERT_NE(copy, sheltered.get());
  EXPECT_EQ(copy->fog, nullptr);
  EXPECT_EQ(copy->layerWord & m3g_Appearance::FogBit, 0);
  EXPECT_EQ(sheltered->fog, old.get());
}

TEST_F(RendererPassTest, WithoutFogOnlyTheNofogGroupsLoseTheirFog) {
  com_Ref<m3g_Appearance> plain(new m3g_Appearance());
  com_Ref<m3g_Mesh> mesh = meshOf(plain.get(), 2);
  game->world->addChild(mesh.get());
  make("");
  EXPECT_EQ(renderer->getFog(), nullptr);
  EXPECT_EQ(plain->fog, nullptr);
  EXPECT_EQ(plain->layerWord & m3g_Appearance::FogBit, 0);
}

// Debug tools whose free camera stands `offset` units along x, in front of
// whatever camera it is given, while it is on.
class FreeCameraTools : public ap_DebugHooks {
 public:
  void applyFreeCamera(m3g_Transform* transform) override {
    if (!on) return;
    m3g_Transform moved;
    moved.postTranslate(offset, 0.0f, 0.0f);
    moved.postMultiply(*transform);
    *transform = moved;
  }
  bool isFreeCamera() const override { return on; }
  bool on = false;
  float offset = 4.0f;
};

TEST_F(RendererPassTest, TheFreeCameraGoesInFrontOfEveryPassCameraOnlyWhileOn) {
  make("");
  game->player.setIdentity();
  game->player.postTranslate(2.0f, 0.0f, 0.0f);
  renderer->update(20);
  com_Ref<FreeCameraTools> tools(new FreeCameraTools());
  renderer->setDebugTools(tools.get());
  renderer->render(graphics.get(), nullptr, false);
  EXPECT_NEAR(pass("render3D")->originX, -2.0f, 1e-5f);
  EXPECT_NEAR(renderer->getViewPoint()[0], 2.0f, 1e-5f);

  tools->on = true;
  game->passes.clear();
  renderer->render(graphics.get(), nullptr, false);
  for (const char* name : {"render3D", "renderArrows", "renderOverlay3D"}) {
    ASSERT_NE(pass(name), nullptr) << name;
    EXPECT_NEAR(pass(name)->originX, -6.0f, 1e-5f) << name;
  }
  EXPECT_NEAR(renderer->getViewPoint()[0], 6.0f, 1e-5f);
  renderer->setDebugTools(nullptr);
}

// Boxes behind the eye and far beside the view: culled, except while the
// free camera looks around.
TEST_F(RendererPassTest, NothingIsOutsideTheViewWhileTheFreeCameraIsOn) {
  make("");
  renderer->update(20);
  renderer->render(graphics.get(), nullptr, false);
  const float behind[4] = {-1.0f, -30.0f, 2.0f, 2.0f};
  const float beside[4] = {500.0f, 10.0f, 1.0f, 1.0f};
  com_Ref<FreeCameraTools> tools(new FreeCameraTools());
  renderer->setDebugTools(tools.get());
  EXPECT_TRUE(renderer->isOutsideView(behind));
  EXPECT_TRUE(renderer->isOutsideView(beside));
  tools->on = true;
  EXPECT_FALSE(renderer->isOutsideView(behind));
  EXPECT_FALSE(renderer->isOutsideView(beside));
  tools->on = false;
  EXPECT_TRUE(renderer->isOutsideView(behind));
  renderer->setDebugTools(nullptr);
}

}  // namespace
