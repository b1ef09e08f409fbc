// The menus end to end: Molvane on its sample data under the stand-in's X
// window plays the intro logo with its fog, which a press cannot skip on
// the first run, and then shows the main menu's panels. A second run starts
// from the game the first one saved: the main menu comes back as it was,
// without the intro.
//
// The script follows what the program logs: the intro loaded, its final
// part reached (played or skipped), the main menu's first rest on the
// screen. The game's clock never runs ahead of the wall clock, so a shot
// taken as the final part begins is taken before the intro's last 800 ms
// can end, and a press as the intro loads comes long before it could end
// by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FileContents.h"
#include "MolvaneRun.h"
#include "PngPixels.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"

namespace fs = std::filesystem;

namespace menu_run {

#if defined(__SANITIZE_THREAD__)
constexpr bool MenusUnderThreadSanitizer = true;
#else
constexpr bool MenusUnderThreadSanitizer = false;
#endif

// The intro's fog colour (215, 216, 255), and the inner colours of the
// panels "zan" (left) and "znb" (right) as the sample textures draw them.
// The main menu's buttons lie on the panels' insides and count as the
// panel there: play, records and settings (tiles "bt1", "bt2", "bt3") on
// the left, help and quit ("bt4", "bt5") on the right.
int64_t fog(const test_support::PngImage& image) { return countNear(image, 215, 216, 255); }
int64_t leftPanel(const test_support::PngImage& image) {
  return countNear(image, 120, 72, 36, 0, 0, 640, 720) + countNear(image, 153, 216, 119, 0, 0, 640, 720) +
         countNear(image, 119, 216, 164, 0, 0, 640, 720) + countNear(image, 119, 212, 216, 0, 0, 640, 720);
}
int64_t rightPanel(const test_support::PngImage& image) {
  return countNear(image, 40, 70, 130, 640, 0, 1280, 720) + countNear(image, 216, 151, 119, 640, 0, 1280, 720) +
         countNear(image, 216, 119, 183, 640, 0, 1280, 720);
}

constexpr int64_t Screen = 1280 * 720;

// The box of the white title text in the sky above the panels (rows 0 to
// 159): width and height in pixels, 0 when there is none.
std::array<int, 2> titleBox(const test_support::PngImage& image) {
  int x0 = 1280, x1 = -1, y0 = 160, y1 = -1;
  for (unsigned y = 0; y < 160 && y < image.height; ++y)
    for (unsigned x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      if (p[0] <= 235 || p[1] <= 235 || p[2] <= 235) continue;
      x0 = std::min(x0, int(x));
      x1 = std::max(x1, int(x));
      y0 = std::min(y0, int(y));
      y1 = std::max(y1, int(y));
    }
  return x1 < 0 ? std::array<int, 2>{0, 0} : std::array<int, 2>{x1 - x0 + 1, y1 - y0 + 1};
}

TEST(MolvaneMenus, TheIntroPlaysInFogUnskippableOnTheFirstRunThenTheMainMenuPanelsAppear) {
  if (MenusUnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_menus");
  fs::create_directories(folder.path() / "save");
  // The left mouse button is the pointer's OK (code 272).
  const standin::ProgramRun first =
      runMolvane(folder.path(),
                 "log=Intro+0 screenshot intro_start.png\n"
                 "log=Intro+0 mouse press 272 640 360\n"
                 "log=Intro+100 mouse release 272 640 360\n"
                 "log=final+0 screenshot intro_final.png\n" +
                     atRest(0, 1) + "+0 screenshot menu.png\n" + atRest(0, 1) + "+0 message 3\n");
  ASSERT_EQ(first.status, 0) << test_support::readFile(folder.path() / "err.txt");
  // The press did not skip: the intro played to its final part.
  EXPECT_NE(first.err.find("Intro - played to its final part"), std::string::npos) << first.err;
  EXPECT_EQ(first.err.find("Intro - skipped"), std::string::npos) << first.err;
  const test_support::PngImage at1 = test_support::readPng(folder.path() / "intro_start.png");
  const test_support::PngImage at6 = test_support::readPng(folder.path() / "intro_final.png");
  const test_support::PngImage menu = test_support::readPng(folder.path() / "menu.png");
  ASSERT_EQ(at1.width, 1280u);
  ASSERT_EQ(at6.width, 1280u);
  ASSERT_EQ(menu.width, 1280u);
  // No panel while the intro plays (or before the first frame).
  EXPECT_LT(leftPanel(at1), 500);
  EXPECT_LT(rightPanel(at1), 500);
  // As the final part begins, after the press, the intro still plays: its
  // fogged scene fills most of the screen and the panels wait.
  EXPECT_GT(fog(at6), Screen / 2) << "fog pixels " << fog(at6);
  EXPECT_LT(leftPanel(at6), 500);
  // Then the main menu's panels are in place, the intro and its fog gone.
  EXPECT_GT(leftPanel(menu), 40000) << "left panel pixels " << leftPanel(menu);
  EXPECT_GT(rightPanel(menu), 40000) << "right panel pixels " << rightPanel(menu);
  EXPECT_LT(fog(menu), Screen / 20);
  // The title "*MOLVANE*" keeps its letters' proportions: nine characters
  // are about ten times as wide as high, and legible.
  const std::array<int, 2> title = titleBox(menu);
  EXPECT_GE(title[1], 12) << "title " << title[0] << " x " << title[1];
  EXPECT_GT(title[0], 6 * title[1]) << "title " << title[0] << " x " << title[1];
  EXPECT_LT(title[0], 14 * title[1]) << "title " << title[0] << " x " << title[1];

  // The first run saved the game at the idle main menu, so the next start
  // restores that menu as it was: the panels at once, and the intro (which
  // a visible main menu builds again as it loads) neither played nor
  // skipped.
  const standin::ProgramRun second =
      runMolvane(folder.path(), atRest(0, 1) + "+0 screenshot restored.png\n" + atRest(0, 1) + "+0 message 3\n");
  ASSERT_EQ(second.status, 0) << test_support::readFile(folder.path() / "err.txt");
  EXPECT_EQ(second.err.find("Intro - played"), std::string::npos) << second.err;
  EXPECT_EQ(second.err.find("Intro - skipped"), std::string::npos) << second.err;
  const test_support::PngImage restored = test_support::readPng(folder.path() / "restored.png");
  ASSERT_EQ(restored.width, 1280u);
  EXPECT_GT(leftPanel(restored), 40000) << "left panel pixels " << leftPanel(restored);
  EXPECT_GT(rightPanel(restored), 40000) << "right panel pixels " << rightPanel(restored);
  EXPECT_LT(fog(restored), Screen / 20) << "fog pixels " << fog(restored);
}

}  // namespace menu_run
