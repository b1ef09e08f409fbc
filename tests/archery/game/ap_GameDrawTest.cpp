// The game root's drawing passes and walks, with spies behind the parts
// that log each draw with the camera scope it ran under.
#include <algorithm>
#include <string>

#include "RootTest.h"
#include "ap_GameObjectsWalker.h"
#include "kwtv/kwtvGL.h"
#include "m3g/M3gTest.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_World.h"

namespace {

// Turns the current camera's scope into a log suffix, so 6 gives "@6". Without graphics or a
// camera it gives "@none", so a draw made outside a camera shows up in the comparison instead of
// crashing.
std::string scopeOf(m3g_Graphics3D* g3d) {
  return g3d != nullptr && g3d->getCamera() != nullptr ? "@" + std::to_string(g3d->getCamera()->scope) : "@none";
}

// Logs each level draw with its scope, which lets a test tell the same draw in pass 1 from that in
// pass 2.
class DrawLevel : public SpyLevel {
 public:
  using SpyLevel::SpyLevel;
  // Leaves the output untouched when there is no world; this is how a test gets a level without
  // nodes or a camera.
  void getLevelRoot(m3g_Node** out) override {
    if (world) com_store(out, static_cast<m3g_Node*>(world.get()));
  }
  void renderBoxes(m3g_Graphics3D* g3d) override { log->add("level.boxes" + scopeOf(g3d)); }
  void renderEffects(m3g_Graphics3D* g3d) override { log->add("level.effects" + scopeOf(g3d)); }
  void renderRecordBoard(m3g_Graphics3D* g3d) override { log->add("level.board" + scopeOf(g3d)); }
  com_Ref<m3g_World> world;
};

// Logs the flags and the x translations that reach the arrows. Element 3 of the matrix is x, and
// the cast to int keeps the text short, so tests move their transforms by whole numbers.
class DrawArrows : public SpyArrows {
 public:
  using SpyArrows::SpyArrows;
  void renderArrows(m3g_Graphics3D*, const m3g_Transform& view, bool withExtra, const m3g_Transform& extra,
                    bool hideDirection) override {
    log->add("arrows.followed extra=" + std::to_string(withExtra) + " hide=" + std::to_string(hideDirection) + " x=" +
             std::to_string(static_cast<int>(extra.m[3])) + " view=" + std::to_string(static_cast<int>(view.m[3])));
  }
  void renderOverlay(m3g_Graphics3D*, const m3g_Transform&, bool withExtra, const m3g_Transform&) override {
    log->add("arrows.overlay extra=" + std::to_string(withExtra));
  }
  void renderTrails(m3g_Graphics3D* g3d, const m3g_Transform&) override { log->add("arrows.trails" + scopeOf(g3d)); }
  void renderAll(m3g_Graphics3D* g3d, const m3g_Transform&) override { log->add("arrows.all" + scopeOf(g3d)); }
  // Offers the walker a null node in place of a scene, and reports true unless the walker answers
  // Stop. LogWalker answers Continue to null, so the level walk goes on to the objects.
  bool walkScenes(ap_GameObjectsWalker* walker) override {
    log->add("arrows.walk");
    return walker->visitNode(nullptr) != ap_GameObjectsWalker::Stop;
  }
};

class DrawEffects : public SpyEffects {
 public:
  using SpyEffects::SpyEffects;
  void render(m3g_Graphics3D* g3d) override { log->add("effects" + scopeOf(g3d)); }
};

class DrawFlock : public ap_GameFlockPart {
 public:
  explicit DrawFlock(CallLog* log) : log(log) {}
  void render(m3g_Graphics3D* g3d) override { log->add("flock" + scopeOf(g3d)); }
  // Points into the log of the DrawParts that made this spy; the parts object has to outlive it.
  CallLog* log;
};

class DrawHUD : public SpyHUD {
 public:
  using SpyHUD::SpyHUD;
  // Marks a null graphics in the log. The HUD test calls render2D with null and still expects a
  // plain "hud.render", so the HUD must be handed a graphics from elsewhere.
  void render(m3g_Graphics3D* g3d) override { log->add(std::string("hud.render") + (g3d != nullptr ? "" : " null")); }
};

class DrawTooltips : public SpyTooltips {
 public:
  using SpyTooltips::SpyTooltips;
  void render(m3g_Graphics3D*, const m3g_Transform& camera) override {
    log->add("tooltips camera x=" + std::to_string(static_cast<int>(camera.m[3])));
  }
};

// Logs the transform's x and the flag as they arrive. Flash colours are written in decimal, so a
// test has to compare with the decimal text of its hex colour.
class DrawRenderer : public SpyRenderer {
 public:
  using SpyRenderer::SpyRenderer;
  void render(mid_Graphics*, const m3g_Transform* transform, bool flag) override {
    log->add("renderer.render x=" + std::to_string(static_cast<int>(transform->m[3])) +
             " flag=" + std::to_string(flag));
  }
  void flash(int32_t colour) override { log->add("renderer.flash " + std::to_string(colour)); }
};

// A player whose answers the test sets: `counts` decides whether a hit costs something, and
// `offset` is its x position.
class HurtPlayer : public SpyPlayer {
 public:
  using SpyPlayer::SpyPlayer;
  bool takeHit(const ap_AnimData&) override { return counts; }
  void getTransform(m3g_Transform* out) override {
    out->setIdentity();
    out->postTranslate(offset, 0.0f, 0.0f);
  }
  bool counts = true;
  float offset = 0.0f;
};

// Makes the drawing spies in place of the plain ones, all writing to one log, so the order between
// different parts can be compared. The raw pointers kept beside the returned references let a test
// reach a spy while the game holds it.
class DrawParts : public SpyParts {
 public:
  void makeHUD(ap_GameHUDPart** out, ap_IGame*) override { com_store(out, hud = new DrawHUD(&log)); }
  void makeLevel(ap_GameLevelPart** out, ap_IGame*) override {
    auto* made = new DrawLevel(&log);
    // The world is taken over when the part is made, so a test has to set it before buildDrawn; a
    // later change would not reach the level.
    made->world = world;
    com_store(out, level = made);
  }
  void makeArrows(ap_GameArrowsPart** out, ap_IGame*) override { com_store(out, arrows = new DrawArrows(&log)); }
  void makeEffects(ap_GameEffectsPart** out, ap_IGame*) override { com_store(out, new DrawEffects(&log)); }
  void makeFlock(ap_GameFlockPart** out, ap_IGame*) override { com_store(out, new DrawFlock(&log)); }
  void makeRenderer(ap_GameRendererPart** out, ap_IGame*) override {
    com_store(out, renderer = new DrawRenderer(&log));
  }
  // The chained assignment keeps the same player twice, as the base spy's pointer and as a
  // HurtPlayer whose answers can be changed.
  void makePlayer(ap_GamePlayerPart** out, ap_IGame*) override { com_store(out, player = hurt = new HurtPlayer(&log)); }
  void makeTooltips(ap_GameTooltipsPart** out, ap_IGame*) override {
    com_store(out, tooltips = new DrawTooltips(&log));
  }
  com_Ref<m3g_World> world;
  HurtPlayer* hurt = nullptr;
};

// A walker that logs what it meets and stops at the node named `stopAt`.
class LogWalker : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<LogWalker, mid_Object, ap_GameObjectsWalker>("LogWalker");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  explicit LogWalker(CallLog* log) : log(log) {}
  void begin() override { log->add("walk.begin"); }
  // Null is passed over without a log entry, since the arrows spy sends one. A named node is
  // logged before the stop test, so the node that ends the walk still appears in the log.
  int32_t visitNode(m3g_Node* node) override {
    if (node == nullptr) return Continue;
    log->add("node " + std::to_string(node->userId));
    return node->userId == stopAt ? Stop : Continue;
  }
  int32_t visitObject(ap_GameObject*) override {
    log->add("object");
    return Continue;
  }
  CallLog* log;
  // With -1 the walk is not stopped, as the tests number their nodes 1 and 2.
  int32_t stopAt = -1;
};

// Sets up recorded GL and a camera, and builds the game from the `draw` parts. Tests call
// buildDrawn after preparing the session and the world, then compare the log.
class GameDrawTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    kwtvGL::installTable(m3g_test_gl::table());
    g3d = m3g_Graphics3D::getInstance(true);
    // A scope different from the passes' 1 and 2, so the log shows which draws ran under the
    // caller's own scope and whether it was restored.
    camera->scope = 6;
    g3d->setCamera(camera.get(), nullptr);
  }
  void TearDown() override {
    // The game goes while the graphics instance and the GL table still exist; the instance is shut
    // down before its table is removed.
    game.reset();
    m3g_Graphics3D::shutdown();
    kwtvGL::uninstallTable();
    recording_gl::calls().clear();
    RootTest::TearDown();
  }
  // Writes the quiet level, builds the game on it with the drawing spies, and gives false if the
  // level could not be written. Calls logged during construction are dropped, so a test's expected
  // list starts at its own first call.
  bool buildDrawn() {
    const ap_LevelData* level = write(rootLevelText(QuietScript));
    if (level == nullptr) return false;
    game.reset(new ap_Game(level, false, &session, &draw));
    draw.log.calls.clear();
    return true;
  }
  std::vector<std::string>& log() { return draw.log.calls; }

  DrawParts draw;
  m3g_Graphics3D* g3d = nullptr;
  com_Ref<m3g_Camera> camera{new m3g_Camera()};
};

TEST_F(GameDrawTest, TheLevelViewDrawsTheArrowsThenTwoScopePassesThenTheTrails) {
  ASSERT_TRUE(buildDrawn());
  const m3g_Transform view;
  game->render3D(g3d, &view, false);
  // Both passes draw boxes, effects, flock and effects part in the same order; the record board is
  // in the first one alone. The arrows before and the trails after run under the camera's own
  // scope 6.
  const std::vector<std::string> expected = {"arrows.all@6", "level.boxes@1", "level.effects@1", "flock@1",
                                             "effects@1",    "level.board@1", "level.boxes@2",   "level.effects@2",
                                             "flock@2",      "effects@2",     "arrows.trails@6"};
  EXPECT_EQ(log(), expected);
  EXPECT_EQ(camera->scope, 6) << "the scope the camera had comes back";
}

TEST_F(GameDrawTest, OnTheShootingBonusLevelTheArrowsDrawInTheSecondPass) {
  // Set before the game is built, so that the game sees this level number from its construction
  // on.
  session.curLevel = 14;
  ASSERT_TRUE(buildDrawn());
  const m3g_Transform view;
  game->render3D(g3d, &view, false);
  // Compared with the usual order, the arrows leave the front, where they had scope 6, and open
  // the second pass under scope 2. The rest keeps its place.
  const std::vector<std::string> expected = {"level.boxes@1", "level.effects@1", "flock@1",        "effects@1",
                                             "level.board@1", "arrows.all@2",    "level.boxes@2",  "level.effects@2",
                                             "flock@2",       "effects@2",       "arrows.trails@6"};
  EXPECT_EQ(log(), expected);
}

// The owner's flag carries its transform to the bow; it and a running
// cinematic hide the aim's direction marker.
TEST_F(GameDrawTest, TheArrowsPassTakesTheOwnersTransformAndHidesTheDirectionDuringMovesAndCinematics) {
  ASSERT_TRUE(buildDrawn());
  m3g_Transform view, extra;
  view.postTranslate(4.0f, 0.0f, 0.0f);
  extra.postTranslate(9.0f, 0.0f, 0.0f);
  game->renderArrows(g3d, &view, false, &extra);
  game->renderArrows(g3d, &view, true, &extra);
  draw.cinematic->active = true;
  game->renderArrows(g3d, &view, false, &extra);
  // The extra transform's x=9 arrives in all three calls; the extra flag alone tells the bow
  // whether to use it. The direction is hidden in the second call by the flag and in the third by
  // the cinematic.
  const std::vector<std::string> expected = {"arrows.followed extra=0 hide=0 x=9 view=4",
                                             "arrows.followed extra=1 hide=1 x=9 view=4",
                                             "arrows.followed extra=0 hide=1 x=9 view=4"};
  EXPECT_EQ(log(), expected);
}

// The HUD is drawn once a frame: in the 2D layer, or in the overlay pass
// while the owner's menu moves in or out.
TEST_F(GameDrawTest, TheHUDIsDrawnInTheTwoDLayerOrInTheOverlayWhileTheMenuMoves) {
  ASSERT_TRUE(buildDrawn());
  m3g_Transform cameraInverse;
  // The pass is given the inverse of the camera, while the tooltips want the camera itself: a
  // shift of -3 inverted gives the x=3 expected below.
  cameraInverse.postTranslate(-3.0f, 0.0f, 0.0f);
  const m3g_Transform extra;
  game->renderOverlay3D(g3d, &cameraInverse, false, &extra);
  game->render2D(nullptr);
  std::vector<std::string> expected = {"arrows.overlay extra=0", "tooltips camera x=3", "hud.render"};
  EXPECT_EQ(log(), expected);
  log().clear();
  // Puts the menu into motion for the second half. The log is cleared after it so that calls made
  // by the transition itself don't count.
  game->updateMenuTransition(20, false, true);
  log().clear();
  game->renderOverlay3D(g3d, &cameraInverse, true, &extra);
  game->render2D(nullptr);
  // Both passes run in each half, so a HUD drawn by both would appear twice and one drawn by
  // neither would be missing.
  expected = {"arrows.overlay extra=1", "tooltips camera x=3", "hud.render"};
  EXPECT_EQ(log(), expected);
}

TEST_F(GameDrawTest, ThePaintGoesToTheRendererWithTheOwnersTransformAndFlag) {
  ASSERT_TRUE(buildDrawn());
  m3g_Transform moved;
  moved.postTranslate(7.0f, 0.0f, 0.0f);
  // The x of 7 and the set flag must come out unchanged at the renderer.
  game->paint(nullptr, &moved, true);
  const std::vector<std::string> expected = {"renderer.render x=7 flag=1"};
  EXPECT_EQ(log(), expected);
}

// Every hit that costs a heart flashes the screen in the hurt colour; one
// the player is spared does not.
TEST_F(GameDrawTest, AHitThatCountsFlashesTheScreenRed) {
  ASSERT_TRUE(buildDrawn());
  const ap_AnimData attack;
  game->hitPlayer(attack, nullptr);
  draw.hurt->counts = false;
  game->hitPlayer(attack, nullptr);
  int flashes = 0;
  // Counts the flash entries alone, so other calls logged by a hit don't matter. The colour
  // 0xFF0000 is logged as 16711680; two hits with one flash show that the spared one added none.
  for (const std::string& call : log()) flashes += call == "renderer.flash " + std::to_string(0xFF0000) ? 1 : 0;
  EXPECT_EQ(flashes, 1);
}

// The level walk: begun once, the level world's nodes, then the arrows'
// scenes, then the pooled objects; a stop in the world ends it.
TEST_F(GameDrawTest, TheLevelWalkGoesThroughTheWorldTheArrowsAndTheObjectsUntilStopped) {
  // A world numbered 1 with one child numbered 2, set before the build so that the level part
  // takes it over.
  draw.world = com_Ref<m3g_World>(new m3g_World());
  draw.world->userId = 1;
  com_Ref<m3g_Group> child(new m3g_Group());
  child->userId = 2;
  draw.world->addChild(child.get());
  ASSERT_TRUE(buildDrawn());
  com_Ref<LogWalker> walker(new LogWalker(&draw.log));
  game->walkLevel(walker.get());
  // Guards the line below, which would run past the end of a log with fewer than four entries.
  ASSERT_GE(log().size(), 4u);
  const std::vector<std::string> head(log().begin(), log().begin() + 4);
  const std::vector<std::string> expected = {"walk.begin", "node 1", "node 2", "arrows.walk"};
  EXPECT_EQ(head, expected);
  EXPECT_EQ(std::count(log().begin(), log().end(), "object"), 10) << "every pooled object, live or not: a pool of ten";
  log().clear();
  // Stopping at the child must also keep the walk from the arrows and the objects, so the log ends
  // with node 2.
  walker->stopAt = 2;
  game->walkLevel(walker.get());
  const std::vector<std::string> stopped = {"walk.begin", "node 1", "node 2"};
  EXPECT_EQ(log(), stopped);
}

// The player's world transform is the player's own moved by the level
// camera's place in its world; the camera is the world's active one.
TEST_F(GameDrawTest, ThePlayerStandsWhereTheLevelCameraStands) {
  draw.world = com_Ref<m3g_World>(new m3g_World());
  com_Ref<m3g_Camera> levelCamera(new m3g_Camera());
  levelCamera->setPerspective(60.0f, 1.7f, 0.1f, 100.0f);
  // The camera moves y and z and the player moves x, so the result shows from which of the two
  // each part came: 3 from the player, -2 and 1.6 from the camera.
  levelCamera->setTranslation(0.0f, -2.0f, 1.6f);
  draw.world->addChild(levelCamera.get());
  draw.world->setActiveCamera(levelCamera.get());
  ASSERT_TRUE(buildDrawn());
  com_Ref<m3g_Camera> got;
  game->getCamera(got.slot());
  EXPECT_EQ(got.get(), levelCamera.get());
  // Set after the build, which works because the player spy reads its offset at each call.
  draw.hurt->offset = 3.0f;
  m3g_Transform world;
  game->getPlayerWorldTransform(&world);
  EXPECT_FLOAT_EQ(world.m[3], 3.0f);
  EXPECT_FLOAT_EQ(world.m[7], -2.0f);
  EXPECT_FLOAT_EQ(world.m[11], 1.6f);
}

TEST_F(GameDrawTest, WithoutALevelWorldThereIsNoCameraAndThePlayerIsWhereItIs) {
  ASSERT_TRUE(buildDrawn());
  com_Ref<m3g_Camera> got;
  // The level spy stores no root here, so the game has no world to take a camera from and must
  // leave the slot empty.
  game->getCamera(got.slot());
  EXPECT_FALSE(got);
  draw.hurt->offset = -2.0f;
  m3g_Transform world;
  game->getPlayerWorldTransform(&world);
  EXPECT_FLOAT_EQ(world.m[3], -2.0f);
  EXPECT_FLOAT_EQ(world.m[7], 0.0f);
}

}  // namespace
