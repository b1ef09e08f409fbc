// The game root's debug draws over the real root with spy parts, on the
// recording GL table.
#include <string>
#include <vector>

#include "RootTest.h"
#include "ap_DebugLines.h"
#include "ap_DebugTools.h"
#include "kwtv/kwtvGL.h"
#include "m3g/M3gTest.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"

namespace {

class GameDebugDrawTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    kwtvGL::installTable(m3g_test_gl::table());
    g3d = m3g_Graphics3D::getInstance(true);
    surface.width = surface.clipWidth = 1280;
    surface.height = surface.clipHeight = 720;
    camera->setPerspective(60.0f, 1280.0f / 720.0f, 0.1f, 100.0f);
    g3d->setCamera(camera.get(), nullptr);
    g3d->bindTarget(&surface);
    tools = com_Ref<ap_DebugTools>(new ap_DebugTools(0, 1280, 720));
  }
  void TearDown() override {
    game.reset();
    tools = com_Ref<ap_DebugTools>();
    m3g_Graphics3D::shutdown();
    kwtvGL::uninstallTable();
    recording_gl::calls().clear();
    RootTest::TearDown();
  }
  std::vector<std::string> lineDraws() const {
    std::vector<std::string> out;
    for (const std::string& call : recording_gl::calls())
      if (call.rfind("glDrawArrays(1,", 0) == 0) out.push_back(call);
    return out;
  }

  m3g_Surface surface;
  m3g_Graphics3D* g3d = nullptr;
  com_Ref<m3g_Camera> camera{new m3g_Camera()};
  com_Ref<ap_DebugTools> tools;
};

// What the grid and the objects put into the lists is drawn with the level
// view, only when the game has tools.
TEST_F(GameDebugDrawTest, TheLevelViewEndsWithTheDebugLinesOfTheGamesTools) {
  ASSERT_TRUE(build(QuietScript));
  ap_DebugLines* lines = tools->getDebugLines();
  ASSERT_NE(lines, nullptr);
  lines->addLine(0, {0, 5, 0, 1}, {1, 5, 0, 1});
  lines->updateMesh(0);
  lines->addRect(3, {0, 0, 2, 2});
  lines->updateMesh(3);

  recording_gl::calls().clear();
  game->renderDebug3D(g3d);
  EXPECT_TRUE(lineDraws().empty()) << "no canvas, no tools given: nothing to draw";

  game->setDebugTools(tools.get());
  EXPECT_EQ(game->findDebugTools(), tools.get());
  recording_gl::calls().clear();
  game->renderDebug3D(g3d);
  EXPECT_EQ(lineDraws(), (std::vector<std::string>{"glDrawArrays(1, 0, 2)", "glDrawArrays(1, 0, 8)"}));
  game->setDebugTools(nullptr);
}

}  // namespace
