// Level 0's sample scene and an arrow of the sample arrow meshes drawn on a
// real OpenGL ES 1 context, read back pixel by pixel.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "GLPixelsTest.h"
#include "LevelWriter.h"
#include "SceneBuilder.h"
#include "SceneGame.h"
#include "ap_GameArrowMesh.h"
#include "ap_GameLevel.h"
#include "ap_GameSession.h"
#include "ap_LevelData.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_World.h"
#include "midp/mid_Random.h"

namespace {

std::string readText(const std::string& name) {
  std::ifstream in(std::string(MOLVANE_DATA_TEXT) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class GamePixelsTest : public GLPixelsTest {
 protected:
  void TearDown() override {
    scene.reset();
    game.reset();
    ap_LevelData::free(level);
    GLPixelsTest::TearDown();
  }

  com_Ref<SceneGame> game{new SceneGame()};
  com_Ref<mid_Random> random{new mid_Random(9)};
  ap_PlainSession session;
  ap_LevelData* level = nullptr;
  com_Ref<ap_GameLevel> scene;
};

TEST_F(GamePixelsTest, LevelZeroAndAnArrowAcrossTheViewAreDrawn) {
  for (const char* file : {"l0", "arc"})
    game->scenes["/" + std::string(file) + ".m3g"] = readText("game/" + std::string(file) + ".txt");
  levelwriter::LevelImage image;
  std::string error;
  ASSERT_TRUE(levelwriter::writeLevel(readText("l0.txt"), &image, &error)) << error;
  level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
  game->level = level;
  session.random = random.get();
  scene.reset(new ap_GameLevel(game.get(), &session));
  m3g_World* world = scene->getWorldScene();
  ASSERT_NE(world, nullptr);
  // The level's own camera and light, as the game's renderer sets them.
  m3g_Camera* camera = world->getActiveCamera();
  ASSERT_NE(camera, nullptr);
  m3g_Transform cameraToWorld;
  ASSERT_TRUE(camera->getTransformTo(world, &cameraToWorld));
  com_Ref<m3g_Object3D> sun;
  world->find(nodeId("sun"), sun.slot());
  ASSERT_TRUE(sun);

  renderer->bindTarget(&target);
  renderer->setCamera(camera, &cameraToWorld);
  renderer->resetLights();
  renderer->addLight(static_cast<m3g_Light*>(sun.get()), nullptr);
  renderer->clear(world->getBackground());
  scene->renderBoxes(renderer);
  renderer->flush();
  // Sky above the hedges, the hedge wall ahead, the meadow below: the
  // materials' ambient colours under the white ambient sun, plus a fifth
  // from GL's own scene ambient (0.2).
  expectNear(pixel(640, 40), Rgb{140, 180, 230}, 8, "sky");
  expectNear(pixel(640, 360), Rgb{48, 115, 50}, 8, "hedges");
  expectNear(pixel(640, 700), Rgb{72, 168, 60}, 8, "meadow");
  for (const auto& box : scene->getBoxes()) EXPECT_TRUE(box.visible);

  // An arrow 5 units ahead at eye height, turned to lie across the view
  // from x -0.5 (its tip) to 0.5.
  com_Ref<m3g_Node> arrowScene;
  com_Ref<mid_String> file;
  mid_String::create(file.slot(), u"/arc.m3g");
  game->loadM3G(arrowScene.slot(), file.get(), nullptr, nullptr);
  com_Ref<m3g_Object3D> arrowNode;
  arrowScene->find(nodeId("arrow"), arrowNode.slot());
  ASSERT_TRUE(arrowNode);
  com_Ref<ap_GameArrowMesh> mesh(new ap_GameArrowMesh(game.get(), static_cast<m3g_Node*>(arrowNode.get())));
  m3g_Transform at;
  at.postTranslate(-0.5f, 5.0f, 1.6f);
  at.postRotate(90.0f, 0.0f, 0.0f, 1.0f);
  m3g_Transform view = cameraToWorld;
  ASSERT_TRUE(view.invert());
  EXPECT_TRUE(mesh->draw(renderer, view, at));
  renderer->flush();
  renderer->release();
  ASSERT_EQ(com_Exception::getPending(), nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // White shaft (ambient white on a white material) over the hedges; the
  // hedges above and beside it.
  expectNear(pixel(640, 360), Rgb{255, 255, 255}, 8, "arrow at the centre");
  expectNear(pixel(600, 360), Rgb{255, 255, 255}, 8, "arrow left of the centre");
  expectNear(pixel(640, 390), Rgb{48, 115, 50}, 8, "hedges below the arrow");
  expectNear(pixel(760, 360), Rgb{48, 115, 50}, 8, "hedges past the arrow's end");
}

}  // namespace
