// The game root's debug draws over the real root with spy parts, on the
// recording GL table.
#include <string>
#include <vector>

#include "DebugOverlay.h"
#include "RootTest.h"
#include "ap_DebugLines.h"
#include "ap_DebugTools.h"
#include "kwtv/kwtvGL.h"
#include "m3g/M3gTest.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"

namespace {

// Runs the real game root against a recorded GL: the fixture binds a 1280 by 720 surface and a
// camera to the shared graphics instance and keeps a set of debug tools ready. The tests read the
// recorded calls, not pixels.
class GameDebugDrawTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // The table goes in before the graphics instance is made, and TearDown removes it only after
    // that instance has been shut down.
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
    // The game goes first, while the tools, the graphics instance and the GL table are still
    // there.
    game.reset();
    tools = com_Ref<ap_DebugTools>();
    m3g_Graphics3D::shutdown();
    kwtvGL::uninstallTable();
    recording_gl::calls().clear();
    RootTest::TearDown();
  }
  // Keeps just the draws in GL mode 1, which is line drawing; the comma in the prefix keeps out
  // longer mode numbers that begin with 1.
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
  // One line makes two vertices, and the rectangle below makes four edges of two vertices, so
  // eight. Those are the counts expected in the two draws at the end.
  lines->addLine(0, {0, 5, 0, 1}, {1, 5, 0, 1});
  lines->updateMesh(0);
  lines->addRect(3, {0, 0, 2, 2});
  lines->updateMesh(3);

  recording_gl::calls().clear();
  game->renderDebug3D(g3d);
  EXPECT_TRUE(lineDraws().empty()) << "no canvas, no tools given: nothing to draw";

  game->setDebugTools(tools.get());
  EXPECT_EQ(game->findDebugTools(), tools.get());
  // Clears what the first render recorded, so that the comparison sees one frame.
  recording_gl::calls().clear();
  game->renderDebug3D(g3d);
  EXPECT_EQ(lineDraws(), (std::vector<std::string>{"glDrawArrays(1, 0, 2)", "glDrawArrays(1, 0, 8)"}));
  game->setDebugTools(nullptr);
}

// The screen overlays the game root draws for its tools: the script's in
// modes 2 and 3, the scores' in mode 7; the spy level and arrows have none.
struct RootOverlayCase {
  const char* name;
  int32_t mode;
  std::vector<std::u16string> lines;
};

// Three groups give the total in "waves: 0 / 3". The third waits for the first, whose timer is far
// longer than the test, so it is counted but gets no line. The overlay prints the name field and
// not the id, which is why flag @on shows as "never".
const char* const OverlayScript =
    "script @script groups=@g,@rep,@later flags=@on,@zero win=@never\n"
    "group @g name=\"g\" timer=100000000 progress=1\n"
    "group @rep name=\"rep\" infinity=@inf entities=@e1,@e2 progress=1\n"
    "infinity @inf min=2 max=2 reach=1000\n"
    "entity @e1 type=OBJECT object=@a\n"
    "entity @e2 type=OBJECT object=@a\n"
    "group @later name=\"later\" timer=50 progress=1 prerequisites=@g\n"
    "flag @on name=\"never\" initial=1\n"
    "flag @zero name=\"zero\" initial=0 items=@g\n"
    "condition @never forbidden=@on\n";

class RootOverlayTest : public RootTest, public ::testing::WithParamInterface<RootOverlayCase> {};

TEST_P(RootOverlayTest, EachDisplayModeShowsItsOwnOverlay) {
  const RootOverlayCase& c = GetParam();
  ASSERT_TRUE(build(OverlayScript));
  // Two hits on the streak, and a quarter of the repeating group's reach.
  ap_ScoreHit hit;
  hit.aim = game->getLevelData()->getObject(0).getType().getAim(0);
  game->processArrowHit(&hit, 1);
  game->processArrowHit(&hit, 1);
  // The group's reach is 1000, so 250 gives the 25% expected in mode 2.
  game->update(250, false);
  DebugOverlay overlay;
  overlay.show(c.mode);
  EXPECT_TRUE(game->renderDebug2D(overlay.graphics.get()).empty()) << "no tools, no overlay";
  game->setDebugTools(overlay.tools.get());
  EXPECT_EQ(game->renderDebug2D(overlay.graphics.get()), overlay.expected(c.lines));
  // The overlay is a local that dies with this body, while the game lives until TearDown, so the
  // game must let go of its tools here.
  game->setDebugTools(nullptr);
}

// An empty list means that the mode draws nothing even with tools set. The case name becomes part
// of the test name, so it has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, RootOverlayTest,
    ::testing::Values(RootOverlayCase{"Off", 0, {}},
                      RootOverlayCase{
                          "Waves", 2, {u"waves: 0 / 3", u"g", u"rep; infinite; maxActive: 2; progress: 25%"}},
                      RootOverlayCase{"Flags", 3, {u"never: true", u"zero: false"}},
                      RootOverlayCase{"LevelEffects", 4, {}}, RootOverlayCase{"LevelBoxes", 5, {}},
                      RootOverlayCase{"Arrows", 6, {}}, RootOverlayCase{"Scores", 7, {u"numOfSuccessiveHits_ = 2"}}),
    [](const ::testing::TestParamInfo<RootOverlayCase>& info) { return std::string(info.param.name); });

}  // namespace
