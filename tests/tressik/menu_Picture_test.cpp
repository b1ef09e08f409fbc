// Menu screens and the text drawer in the 1280 x 720 TV window, checked in
// the stand-in's screenshots: a screen's label shows in the generated font
// where its placeholder projects, a drawer text sits at its fraction of the
// picture at one pixel per unit, and screens always draw in front of the
// game picture. Screenshots come from the stand-in's script on its virtual
// clock: each step of the clock takes the next one, after a frame was
// presented.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "L10n.h"
#include "Platform.h"
#include "PngPixels.h"
#include "ScratchFolder.h"
#include "menu_HUDScreen.h"
#include "menu_IngameMenu.h"
#include "menu_MainMenuScreen.h"
#include "menu_Menu.h"
#include "menu_TestScreens.h"
#include "qv_TestWindow.h"

namespace {

using menu_test::kControlsScene;
using menu_test::kDefaultFont;
using menu_test::SceneScreen;
using qvtest::TestWindow;

// The script's screenshots, one a millisecond of the virtual clock.
constexpr int kShots = 8;
test_scratch::Folder* shotFolder = nullptr;

// A box of pixels, inclusive.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < left; }
  void add(int x, int y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  float centreX() const { return (left + right) / 2.0f; }
  float centreY() const { return (top + bottom) / 2.0f; }
};

// The fonts draw white: a text pixel is bright in all three channels; the
// background (0, 0, 48) and the button's plate (40, 120, 40) are not.
bool isText(const test_support::PngImage& image, int x, int y) {
  const uint8_t* p = image.at(unsigned(x), unsigned(y));
  return p[0] > 160 && p[1] > 160 && p[2] > 160;
}

// Bright pixels inside `area`.
Box inkIn(const test_support::PngImage& image, const Box& area) {
  Box ink;
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x)
      if (isText(image, x, y)) ink.add(x, y);
  return ink;
}

int inkInRow(const test_support::PngImage& image, const Box& box, int y) {
  int count = 0;
  for (int x = box.left; x <= box.right; ++x) count += isText(image, x, y) ? 1 : 0;
  return count;
}

class MenuPicture : public testing::Test {
 protected:
  void SetUp() override { menu_test::enterDataFolder(); }
  void TearDown() override { qvtest::releaseTargetIfBound(renderer); }

  // Draws one frame of the screen and the drawer, presents it and takes
  // the next screenshot.
  test_support::PngImage frame(SceneScreen& screen, TextDrawer& drawer) {
    renderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER);
    screen.renderTarget = TestWindow::record;
    clock.step(16);
    screen.update();
    screen.render(renderer.get());
    drawer.draw(renderer.get());
    renderer->releaseTarget();
    return nextShot();
  }
  // One frame of the menu root over a game picture it does not clear:
  // the root's clock moves on by `ms`, its screens update and draw.
  test_support::PngImage rootFrame(menu::Menu& root, uint64_t& nowMs, uint64_t ms, TextDrawer& drawer,
                                   qv::ViewportCleanerImpl& gamePicture) {
    renderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER);
    renderer->clear(&gamePicture);
    nowMs += ms;
    root.update();
    root.render(TestWindow::record, renderer.get(), drawer);
    renderer->releaseTarget();
    return nextShot();
  }
  // The main menu at rest, drawn by the menu root in English and then in
  // Russian, as the player sees it once it has slid in.
  std::pair<test_support::PngImage, test_support::PngImage> mainMenuAtRestInBothLanguages() {
    uint64_t nowMs = 1000;
    menu::Menu root([&] { return nowMs; });
    TextDrawer drawer(kDefaultFont);
    menu::MainMenuScreen screen(root.timeController, drawer);
    root.addScreen(&screen);
    screen.load();
    screen.onLoaded();
    _l10n.setEnglish();
    root.show(screen);
    auto gamePicture = qv::makeObject<qv::ViewportCleanerImpl>();
    gamePicture->setColor(0xFF000030u);
    std::pair<test_support::PngImage, test_support::PngImage> pictures;
    for (int i = 0; i < 10; ++i) pictures.first = rootFrame(root, nowMs, 250, drawer, *gamePicture);
    keepShot("english");
    _l10n.setRussian();
    for (int i = 0; i < 2; ++i) pictures.second = rootFrame(root, nowMs, 250, drawer, *gamePicture);
    keepShot("russian");
    return pictures;
  }
  // With TRESSIK_MENU_PICTURES naming a folder, the last shot is kept
  // there under the test's name and `what`, for a person to look at.
  void keepShot(const char* what) {
    const char* folder = std::getenv("TRESSIK_MENU_PICTURES");
    if (folder == nullptr) return;
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::copy_file(shotFolder->file("menu-" + std::to_string(shot) + ".png"),
                               std::filesystem::path(folder) / (name + "-" + what + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  test_support::PngImage nextShot() {
    EXPECT_TRUE(zelb::platform().advanceScriptClock(std::chrono::milliseconds(1)));
    ++shot;
    return test_support::readPng(shotFolder->file("menu-" + std::to_string(shot) + ".png"));
  }

  menu_test::SteppedClock clock;
  // The script's clock runs on across the tests: so does the count.
  static inline int shot = 0;
  static inline boost::intrusive_ptr<qv::RendererImpl>& renderer = TestWindow::theRenderer;
};

TEST_F(MenuPicture, LabelAndDrawerTextShowInTheGeneratedFontWhereTheyBelong) {
  TextDrawer drawer(kDefaultFont);
  SceneScreen screen(clock.controller, drawer, kControlsScene);
  screen.load();
  screen.onLoaded();
  menu::ButtonXXX2* button = screen.addButton("button");
  ASSERT_TRUE(button->label);
  button->setLabelText("L");
  screen.show();
  TextDrawer::Text* text = drawer.addText(drawer.getFont(""));
  text->node->setFont(0, text->font, -1);
  text->node->setAlignment(qv::RasterTextImpl::ALIGN_HCENTER | qv::RasterTextImpl::ALIGN_VCENTER);
  const int16_t l = 'L';
  text->node->setText(&l, 1);
  text->position[0] = 0.5f;
  text->position[1] = 0.5f;

  // The label's placeholder, 0.1 in front of the button at (0, -6, 0), seen
  // by the scene's camera (60 degrees, 24 units away): 26.09 pixels a unit,
  // centred at (640, 516.5).
  const float pixelsPerUnit = 360.0f / (23.9f * std::tan(30.0f * 3.14159265f / 180.0f));
  const float labelX = 640.0f, labelY = 360.0f + 6.0f * pixelsPerUnit;
  const float glyphPixels = float(button->label->rasterText->getHeight()) * 0.04f * pixelsPerUnit;
  const int drawerWidth = text->node->getWidth(), drawerHeight = text->node->getHeight();
  const Box labelArea{500, 440, 780, 600}, drawerArea{600, 320, 680, 400};

  test_support::PngImage image;
  for (int attempt = 0; attempt < kShots; ++attempt) {
    image = frame(screen, drawer);
    // A shot may still show the frame before: the next one is taken after
    // the next frame.
    if (image.width == 1280 && !inkIn(image, labelArea).empty() && !inkIn(image, drawerArea).empty()) break;
  }
  ASSERT_EQ(image.width, 1280u) << "no screenshot";
  ASSERT_EQ(image.height, 720u);
  if (const char* keep = std::getenv("TRESSIK_MENU_PICTURE")) {
    std::filesystem::copy_file(shotFolder->file("menu-" + std::to_string(shot) + ".png"), keep,
                               std::filesystem::copy_options::overwrite_existing);
  }

  const Box label = inkIn(image, labelArea);
  ASSERT_FALSE(label.empty()) << "no label text";
  EXPECT_NEAR(label.centreX(), labelX, 4.0f);
  EXPECT_NEAR(label.centreY(), labelY, 4.0f);
  EXPECT_LE(label.bottom - label.top + 1, glyphPixels + 2.0f);
  EXPECT_GE(label.bottom - label.top + 1, glyphPixels * 0.5f);
  // Upright: the foot of the "L" is its widest row.
  EXPECT_GT(inkInRow(image, label, label.bottom), 2 * inkInRow(image, label, label.top));
  // The plate shows around the text.
  const uint8_t* plate = image.at(unsigned(labelX - 100), unsigned(labelY));
  EXPECT_EQ(plate[0], 40);
  EXPECT_EQ(plate[1], 120);
  EXPECT_EQ(plate[2], 40);

  // The drawer's "L" lies inside its text box around the centre, at one
  // pixel per text unit.
  const Box ink = inkIn(image, drawerArea);
  ASSERT_FALSE(ink.empty()) << "no drawer text";
  const Box textBox{640 - drawerWidth / 2 - 1, 360 - drawerHeight / 2 - 1, 640 + (drawerWidth + 1) / 2 + 1,
                    360 + (drawerHeight + 1) / 2 + 1};
  EXPECT_TRUE(textBox.contains(ink.left, ink.top) && textBox.contains(ink.right, ink.bottom))
      << ink.left << "," << ink.top << " - " << ink.right << "," << ink.bottom;
  EXPECT_GE(ink.bottom - ink.top + 1, drawerHeight / 2);
  EXPECT_GT(inkInRow(image, ink, ink.bottom), 2 * inkInRow(image, ink, ink.top));

  // No text anywhere else.
  int stray = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x)
      if (isText(image, x, y) && !label.contains(x, y) && !ink.contains(x, y)) ++stray;
  EXPECT_EQ(stray, 0);
}

TEST_F(MenuPicture, RenderAlwaysSetsTheMenuDepthRange) {
  TextDrawer drawer(kDefaultFont);
  SceneScreen screen(clock.controller, drawer, kControlsScene);
  renderer->bindTarget(&TestWindow::record, qv::IRenderer::DEPTH_BUFFER);
  const auto expectMenuRange = [&](const char* when) {
    renderer->setDepthRange(0.5f, 1.0f);
    screen.render(renderer.get());
    EXPECT_EQ(renderer->getDepthNear(), 0.0f) << when;
    EXPECT_EQ(renderer->getDepthFar(), 0.5f) << when;
  };
  expectMenuRange("hidden, no scene");
  screen.show();
  expectMenuRange("shown, no scene");
  // Loaded on its thread, but not yet taken over by an update: the scene
  // is not drawn before the load is complete.
  screen.loadAsync();
  screen.waitForLoad();
  const int32_t drawsWhileLoading = renderer->prof_getRendererStats()->drawCount;
  expectMenuRange("shown, load not taken over");
  EXPECT_EQ(renderer->prof_getRendererStats()->drawCount, drawsWhileLoading);
  screen.update();
  ASSERT_TRUE(screen.isLoaded());
  screen.hide();
  expectMenuRange("hidden with its scene");
  screen.show();
  const int32_t drawsBefore = renderer->prof_getRendererStats()->drawCount;
  expectMenuRange("shown with its scene");
  EXPECT_GT(renderer->prof_getRendererStats()->drawCount, drawsBefore);
  renderer->releaseTarget();
}

// The main menu in Russian, drawn by the menu root: the mode buttons'
// labels and the best-results title show in ink where the scene puts them,
// and the Russian "АРКАДА" is not the English "ARCADE".
TEST_F(MenuPicture, MainMenuShowsItsRussianLabelsInTheGeneratedFont) {
  uint64_t nowMs = 1000;
  menu::Menu root([&] { return nowMs; });
  TextDrawer drawer(kDefaultFont);
  menu::MainMenuScreen screen(root.timeController, drawer);
  root.addScreen(&screen);
  screen.load();
  screen.onLoaded();
  _l10n.setEnglish();
  root.show(screen);
  // The game picture behind the menu, which does not clear.
  auto gamePicture = qv::makeObject<qv::ViewportCleanerImpl>();
  gamePicture->setColor(0xFF000030u);
  auto draw = [&] { return rootFrame(root, nowMs, 250, drawer, *gamePicture); };
  // The arcade button sits at (-8, 5) once the menu has slid in, its
  // label 0.1 in front; the title at (7, 8).
  const Box arcadeArea{280, 180, 580, 280}, titleArea{640, 120, 1010, 185};
  test_support::PngImage english, russian;
  for (int i = 0; i < 10; ++i) english = draw();
  const Box englishInk = inkIn(english, arcadeArea);
  _l10n.setRussian();
  for (int i = 0; i < 2; ++i) russian = draw();
  ASSERT_EQ(russian.width, 1280u) << "no screenshot";
  if (const char* keep = std::getenv("TRESSIK_MAIN_MENU_PICTURE"))
    std::filesystem::copy_file(shotFolder->file("menu-" + std::to_string(shot) + ".png"), keep,
                               std::filesystem::copy_options::overwrite_existing);
  const Box russianInk = inkIn(russian, arcadeArea);
  ASSERT_FALSE(englishInk.empty());
  ASSERT_FALSE(russianInk.empty());
  EXPECT_FALSE(inkIn(russian, titleArea).empty());
  // Same place, another word.
  EXPECT_NEAR(russianInk.centreX(), englishInk.centreX(), 12.0f);
  bool differs = false;
  for (int y = arcadeArea.top; y <= arcadeArea.bottom && !differs; ++y)
    for (int x = arcadeArea.left; x <= arcadeArea.right && !differs; ++x)
      differs = isText(english, x, y) != isText(russian, x, y);
  EXPECT_TRUE(differs);
}

// The main menu's plates in the left column, drawn in (40, 120, 40), and
// the ink over and around each: one entry a plate, top to bottom.
struct PlateAndInk {
  Box plate;
  Box ink;
};

bool isPlate(const test_support::PngImage& image, int x, int y) {
  const uint8_t* p = image.at(unsigned(x), unsigned(y));
  return std::abs(p[0] - 40) <= 3 && std::abs(p[1] - 120) <= 3 && std::abs(p[2] - 40) <= 3;
}

std::vector<PlateAndInk> leftColumnPlates(const test_support::PngImage& image) {
  // The column of buttons lies left of the picture's centre; the plates
  // are two units high, two and a half apart, so rows of plate pixels
  // fall into one band a plate.
  const int columnRight = 639;
  std::vector<PlateAndInk> plates;
  bool inBand = false;
  for (int y = 0; y < 720; ++y) {
    Box row;
    for (int x = 0; x <= columnRight; ++x)
      if (isPlate(image, x, y)) row.add(x, y);
    if (row.empty()) {
      inBand = false;
      continue;
    }
    if (!inBand) plates.push_back(PlateAndInk{});
    inBand = true;
    plates.back().plate.add(row.left, y);
    plates.back().plate.add(row.right, y);
  }
  // A text centred on its plate keeps more than six pixels from the
  // plate's top and bottom and from its neighbours, so the ink searched a
  // little above and below the band and across the whole column belongs
  // to this plate, wherever its text may run.
  for (PlateAndInk& p : plates)
    p.ink = inkIn(image, Box{0, std::max(0, p.plate.top - 6), columnRight, std::min(719, p.plate.bottom + 6)});
  return plates;
}

TEST_F(MenuPicture, MainMenuButtonLabelsLieInsideTheirPlatesInBothLanguages) {
  const auto [english, russian] = mainMenuAtRestInBothLanguages();
  for (const auto* picture : {&english, &russian}) {
    const char* language = picture == &english ? "English" : "Russian";
    ASSERT_EQ(picture->width, 1280u) << "no screenshot";
    const std::vector<PlateAndInk> plates = leftColumnPlates(*picture);
    // Arcade, time trial, best shot and the language switch at least.
    ASSERT_GE(plates.size(), 4u) << language;
    for (size_t i = 0; i < plates.size(); ++i) {
      const Box& plate = plates[i].plate;
      const Box& ink = plates[i].ink;
      if (ink.empty()) continue;  // an unlabelled plate is the next test's
      EXPECT_TRUE(plate.contains(ink.left, ink.top) && plate.contains(ink.right, ink.bottom))
          << language << " plate " << i << ": ink " << ink.left << "," << ink.top << " - " << ink.right << ","
          << ink.bottom << ", plate " << plate.left << "," << plate.top << " - " << plate.right << "," << plate.bottom;
      // Centred on its plate, whatever the word's length.
      EXPECT_NEAR(ink.centreX(), plate.centreX(), 6.0f) << language << " plate " << i;
    }
  }
}

// The best-results title over its table's back plate, drawn in (20, 60, 20)
// right of the buttons: centred on the plate, inside its width, and clear
// of the wire ball, which draws white like the text.
TEST_F(MenuPicture, MainMenuTitleIsCentredOverTheResultsPlateInBothLanguages) {
  const auto [english, russian] = mainMenuAtRestInBothLanguages();
  for (const auto* picture : {&english, &russian}) {
    const char* language = picture == &english ? "English" : "Russian";
    ASSERT_EQ(picture->width, 1280u) << "no screenshot";
    Box back;
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x) {
        const uint8_t* p = picture->at(unsigned(x), unsigned(y));
        if (p[0] == 20 && p[1] == 60 && p[2] == 20) back.add(x, y);
      }
    ASSERT_FALSE(back.empty()) << language;
    // The title's line lies above the plate; of the rest only the wire
    // ball may come into these rows, and it must not touch the line.
    const Box title = inkIn(*picture, Box{back.left - 100, back.top - 100, back.right + 100, back.top - 1});
    ASSERT_FALSE(title.empty()) << language;
    EXPECT_NEAR(title.centreX(), back.centreX(), 6.0f) << language;
    EXPECT_GE(title.left, back.left) << language;
    EXPECT_LE(title.right, back.right) << language;
    // A line of text, not text run into the ball.
    EXPECT_LE(title.bottom - title.top + 1, 30) << language;
  }
}

TEST_F(MenuPicture, EveryMainMenuPlateCarriesALabelInBothLanguages) {
  const auto [english, russian] = mainMenuAtRestInBothLanguages();
  for (const auto* picture : {&english, &russian}) {
    const char* language = picture == &english ? "English" : "Russian";
    ASSERT_EQ(picture->width, 1280u) << "no screenshot";
    const std::vector<PlateAndInk> plates = leftColumnPlates(*picture);
    ASSERT_GE(plates.size(), 4u) << language;
    for (size_t i = 0; i < plates.size(); ++i) {
      const Box& plate = plates[i].plate;
      EXPECT_FALSE(plates[i].ink.empty()) << language << " plate " << i << " at " << plate.left << "," << plate.top
                                          << " - " << plate.right << "," << plate.bottom << " shows no text";
    }
  }
}

// The HUD during a game, written by its presenter as a game mode does every
// frame: the timer's and the score's digits show in ink at their places,
// and of the four ball icons the two that three balls left show, the
// other two do not.
TEST_F(MenuPicture, HudShowsTimerScoreAndBallIconsAtTheirNodes) {
  uint64_t nowMs = 1000;
  menu::Menu root([&] { return nowMs; });
  _l10n.setEnglish();
  TextDrawer drawer(kDefaultFont);
  menu::HUDScreen hud(root.timeController, drawer);
  root.addScreen(&hud);
  hud.load();
  hud.onLoaded();
  menu::IngameMenu ingame(root, hud);
  ingame.onHUDLoaded();
  ingame.hudPresenter->ballsVisible = true;
  ingame.show();
  auto gamePicture = qv::makeObject<qv::ViewportCleanerImpl>();
  gamePicture->setColor(0xFF300000u);
  test_support::PngImage picture;
  int secondsLeft = 90;
  for (int i = 0; i < 6; ++i) {
    ingame.hudPresenter->showTime(secondsLeft--);
    ingame.hudPresenter->showScore(i < 3 ? 0 : 250);
    ingame.hudPresenter->showBalls(3);
    picture = rootFrame(root, nowMs, 200, drawer, *gamePicture);
  }
  ASSERT_EQ(picture.width, 1280u) << "no screenshot";
  if (const char* keep = std::getenv("TRESSIK_HUD_PICTURE"))
    std::filesystem::copy_file(shotFolder->file("menu-" + std::to_string(shot) + ".png"), keep,
                               std::filesystem::copy_options::overwrite_existing);
  // The camera (60 degrees, 24 units away) shows 25.98 pixels a unit at
  // the HUD's plane, the origin at the picture's centre.
  auto toPixels = [](float x, float y) {
    return std::pair<int, int>{int(std::lround(640 + x * 25.98f)), int(std::lround(360 - y * 25.98f))};
  };
  auto around = [](std::pair<int, int> at, int halfWidth, int halfHeight) {
    return Box{at.first - halfWidth, at.second - halfHeight, at.first + halfWidth, at.second + halfHeight};
  };
  // "01:25" and "250": texts centred on their nodes, about a unit high.
  const Box timerInk = inkIn(picture, around(toPixels(-18, 11), 120, 40));
  const Box scoreInk = inkIn(picture, around(toPixels(18, 11), 120, 40));
  ASSERT_FALSE(timerInk.empty());
  ASSERT_FALSE(scoreInk.empty());
  EXPECT_NEAR(timerInk.centreX(), toPixels(-18, 11).first, 12.0f);
  EXPECT_NEAR(timerInk.centreY(), toPixels(-18, 11).second, 14.0f);
  EXPECT_NEAR(scoreInk.centreX(), toPixels(18, 11).first, 12.0f);
  EXPECT_NEAR(scoreInk.centreY(), toPixels(18, 11).second, 14.0f);
  EXPECT_GT(timerInk.right - timerInk.left, scoreInk.right - scoreInk.left) << "five characters against three";
  // The white icons, 1.5 units square, at x -3, -1, 1, 3 of the row.
  for (int i = 0; i < 4; ++i) {
    const Box ink = inkIn(picture, around(toPixels(-3.0f + 2.0f * float(i), 11), 15, 15));
    EXPECT_EQ(!ink.empty(), i < 2) << "icon " << i;
    if (i < 2) {
      EXPECT_GT(ink.right - ink.left, 25) << "icon " << i;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The stand-in reads its script when the window's platform starts.
  static test_scratch::Folder folder("menu_picture");
  shotFolder = &folder;
  const std::string script = folder.file("shots.script");
  std::ofstream lines(script);
  for (int i = 1; i <= 4 * kShots + 48; ++i) lines << i << " screenshot menu-" << i << ".png\n";
  lines.close();
  setenv("KWTV_SCRIPT", script.c_str(), 1);
  setenv("KWTV_SCREENSHOT_DIR", folder.path().c_str(), 1);
  zelb::platform().useVirtualScriptClock(true);
  testing::AddGlobalTestEnvironment(new TestWindow);
  return RUN_ALL_TESTS();
}
