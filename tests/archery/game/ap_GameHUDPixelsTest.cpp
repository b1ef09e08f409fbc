#include <GLES/gl.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "GLPixelsTest.h"
#include "HudTest.h"
#include "MemoryFiles.h"
#include "ap_GameTutorial.h"
#include "io/io_FileSystem.h"
#include "jgp_RasterFont.h"
#include "jgp_Window.h"
#include "qv_ImageFixtures.h"

namespace hud_pixels_test {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The HUD game of HudTest with a font for its labels.
class FontGame : public HudGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<FontGame, HudGame>("FontGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  ~FontGame() override { com_clear(&font); }
  void getAuxObject(jgp_RasterFont** out) override { com_store(out, font); }
  jgp_RasterFont* font = nullptr;
};

// The HUD drawn by the renderer on a real OpenGL ES 1 context over a black
// level, read back: what a running mission shows of it.
class HudPixelsTest : public GLPixelsTest {
 protected:
  void SetUp() override {
    GLPixelsTest::SetUp();
    source = archery_test::mountDataFolder();
    const std::string font = readFile(std::string(MOLVANE_DATA_DIR) + "/dbg.r2x");
    ASSERT_FALSE(font.empty());
    source->put("/data/dbg.r2x", font);
    ap_RES::init(Width, Height);
    game.reset(new FontGame());
    com_Ref<mid_String> name(new mid_String("/dbg.r2x"));
    jgp_RasterFont::load(&game->font, name.get(), 0, 0, 0);
    ASSERT_NE(game->font, nullptr);
    com_Ref<m3g_World> world = loadTextScene<m3g_World>(hudSceneText());
    ASSERT_TRUE(world);
    com_store(&game->world, world.get());
    // The gauge starts empty: the top row shows only hearts and digits.
    game->progressMax = 10;
    session.settings = &settings;
  }
  void TearDown() override {
    if (hud) hud->release();
    hud.reset();
    game.reset();
    ap_RES::release();
    jgp_RootWindow::destroy();
    jgp_RasterFont::destroyCache();
    io_FileSystem::destroy();
    GLPixelsTest::TearDown();
  }
  void makeHUD() {
    hud.reset(new ap_GameHUD(game.get(), &session));
    hud->initAfterListener();
    // Items settle: enabled ones at the end of their showing interval.
    ap_GameClock::frameDelta = 100;
    for (int32_t i = 0; i < 10; ++i) hud->update(100);
  }
  // Draws the HUD over black and reads the screen back.
  void draw() {
    renderer->bindTarget(&target);
    m3g_Graphics3D::clearQuad(true, true, 0, 0, 0, 0x10000);
    hud->render(renderer);
    renderer->flush();
    screen.assign(static_cast<std::size_t>(Width) * Height * 4, 0);
    glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, screen.data());
    renderer->release();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // Lit pixels in the screen rectangle, y counted down from the top.
  int32_t lit(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) {
        const uint8_t* p = &screen[(static_cast<std::size_t>(Height - 1 - y) * Width + x) * 4];
        if (p[0] + p[1] + p[2] > 300) ++n;
      }
    return n;
  }
  // The screen position of a node's origin.
  void at(const char16_t* name, int32_t* x, int32_t* y) {
    com_Ref<m3g_Node> node;
    hud->findNode(node.slot(), name);
    ASSERT_TRUE(node);
    const float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float p[2] = {0.0f, 0.0f};
    ap_RES::projectPoint(hud->getWorld()->getActiveCamera(), node.get(), origin, p);
    *x = static_cast<int32_t>((p[0] * 0.5f + 0.5f) * Width);
    *y = static_cast<int32_t>((0.5f - p[1] * 0.5f) * Height);
  }
  // Keeps the picture when HUD_PICTURE names a file.
  void keep() const {
    const char* file = std::getenv("HUD_PICTURE");
    if (file == nullptr) return;
    qvtool::PngDesc png;
    png.width = Width;
    png.height = Height;
    png.colorType = 2;
    for (int32_t y = Height - 1; y >= 0; --y)
      for (int32_t x = 0; x < Width; ++x)
        for (int c = 0; c < 3; ++c) png.samples.push_back(screen[(static_cast<std::size_t>(y) * Width + x) * 4 + c]);
    const qvtool::Bytes bytes = qvtool::writePng(png);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  com_Ref<archery_test::MemorySource> source;
  ap_PlainSession session;
  ap_Settings settings;
  com_Ref<FontGame> game;
  com_Ref<ap_GameHUD> hud;
  std::vector<uint8_t> screen;
};

}  // namespace hud_pixels_test

using hud_pixels_test::HudPixelsTest;

TEST_F(HudPixelsTest, TheHeartsShowThePlayersHealthAtTheirNode) {
  makeHUD();
  int32_t x = 0, y = 0;
  at(u"Hearts", &x, &y);
  // The row of ten runs right from the node.
  hud->showHearts(10);
  draw();
  const int32_t all = lit(x - 30, y - 30, x + 420, y + 30);
  hud->showHearts(3);
  draw();
  const int32_t three = lit(x - 30, y - 30, x + 420, y + 30);
  hud->showHearts(0);
  draw();
  const int32_t none = lit(x - 30, y - 30, x + 420, y + 30);
  EXPECT_GT(all, 5000);
  EXPECT_NEAR(static_cast<double>(three) / all, 0.3, 0.05);
  EXPECT_EQ(none, 0);
}

TEST_F(HudPixelsTest, TheScoreDigitsAreDrawnAtTheirNodes) {
  session.missionScore = 12345;
  hud.reset();
  makeHUD();
  hud->showHearts(7);
  draw();
  keep();
  for (const char16_t* name : {u"text_digit01", u"text_digit02", u"text_digit03", u"text_digit04", u"text_digit05"}) {
    int32_t x = 0, y = 0;
    at(name, &x, &y);
    EXPECT_GT(lit(x - 25, y - 25, x + 25, y + 25), 20) << "a digit at " << x << "," << y;
  }
  // The countdown is the bonus game's: in a mission its row stays dark.
  int32_t x = 0, y = 0;
  at(u"text_bntime03", &x, &y);
  EXPECT_EQ(lit(x - 25, y - 25, x + 25, y + 25), 0);
}

namespace hud_pixels_test {

// The font game that hands out the tutorial's pointer scene for "/tut.m3g"
// and the HUD scene for every other file.
class TutorialSceneGame : public FontGame {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<TutorialSceneGame, FontGame>("TutorialSceneGame");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  ~TutorialSceneGame() override { com_clear(&pointerScene); }
  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* texture1,
               const mid_String* texture2) override {
    const std::u16string name = file != nullptr ? std::u16string(file->chars(), file->length()) : u"";
    if (name == u"/tut.m3g")
      com_store(out, pointerScene);
    else
      FontGame::loadM3G(out, file, texture1, texture2);
  }
  m3g_World* pointerScene = nullptr;
};

}  // namespace hud_pixels_test

using hud_pixels_test::FontGame;
using hud_pixels_test::TutorialSceneGame;

TEST_F(HudPixelsTest, WhileTheTutorialRunsOnlyItsPointerIsDrawnAtTheTipItPressesAt) {
  com_Ref<TutorialSceneGame> tutorialGame(new TutorialSceneGame());
  com_store(&tutorialGame->font, game->font);
  com_store(&tutorialGame->world, game->world);
  game = com_Ref<FontGame>(tutorialGame.get());
  com_Ref<m3g_World> pointer = loadTextScene<m3g_World>(hud_pixels_test::readFile(AP_TUTORIAL_SCENE_TEXT));
  ASSERT_TRUE(pointer);
  com_store(&tutorialGame->pointerScene, pointer.get());
  makeHUD();
  int32_t hx = 0, hy = 0;
  at(u"Hearts", &hx, &hy);
  hud->showHearts(10);
  draw();
  EXPECT_GT(lit(hx - 30, hy - 30, hx + 420, hy + 30), 5000) << "the hearts before the tutorial";

  hud->createTutorial();
  ASSERT_NE(hud->getTutorial(), nullptr);
  EXPECT_EQ(tutorialGame->states.back(), 7);
  // To the first press: the pointer rests on the bow.
  for (int32_t t = 0; t < 1500; t += 100) hud->update(100);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(hud->getTutorial()->getTipPoint(&x, &y));
  draw();
  keep();
  EXPECT_GT(lit(x - 15, y - 15, x + 15, y + 15), 700) << "the pointer around its tip " << x << "," << y;
  // The marker is centred on the tip: the events land where it shows.
  int64_t sumX = 0, sumY = 0, count = 0;
  for (int32_t py = y - 60; py < y + 60; ++py)
    for (int32_t px = x - 60; px < x + 60; ++px)
      if (lit(px, py, px + 1, py + 1) == 1) {
        sumX += px;
        sumY += py;
        ++count;
      }
  ASSERT_GT(count, 0);
  EXPECT_NEAR(static_cast<double>(sumX) / count, x, 2.0);
  EXPECT_NEAR(static_cast<double>(sumY) / count, y, 2.0);
  EXPECT_EQ(lit(x + 40, y - 15, x + 70, y + 15), 0) << "nothing right of the pointer";
  EXPECT_EQ(lit(hx - 30, hy - 30, hx + 420, hy + 30), 0) << "the HUD's own first pass waits";

  // Cut short, the HUD draws itself again while the pointer shrinks away;
  // once the closing part is over the pointer is gone.
  hud->finishTutorial();
  draw();
  EXPECT_GT(lit(hx - 30, hy - 30, hx + 420, hy + 30), 5000);
  EXPECT_GT(lit(x - 15, y - 15, x + 15, y + 15), 700) << "frozen where it was";
  for (int32_t t = 0; t < 2500; t += 100) hud->update(100);
  EXPECT_TRUE(hud->getTutorial()->isOver());
  draw();
  EXPECT_EQ(lit(x - 30, y - 30, x + 30, y + 30), 0);
  EXPECT_EQ(tutorialGame->states.back(), 0);
}
