// The level map end to end: Molvane on its sample data under the
// stand-in's X window, from a first start (the records as the program
// makes them: only the first level open) through the main menu's Play and
// the game-mode menu's Scenario to the map, with the remote's arrows; then
// a terminate message and a second start that comes back to the map.
// Observed are the logged menu changes and the screenshots: the curtain
// (texture "ml7") and the level signs (texture "ml1") by their colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FileContents.h"
#include "MolvaneRun.h"
#include "PngPixels.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"

namespace fs = std::filesystem;

namespace level_map_run {

using menu_run::atRest;
using menu_run::countNear;
using menu_run::runMolvane;
using menu_run::shownMenus;

#if defined(__SANITIZE_THREAD__)
constexpr bool MapUnderThreadSanitizer = true;
#else
constexpr bool MapUnderThreadSanitizer = false;
#endif

// The curtain in the columns x0..x1 above the buttons' bar.
int64_t curtain(const test_support::PngImage& image, unsigned x0, unsigned x1) {
  return countNear(image, 216, 119, 215, x0, 0, x1, 590, 40);
}
// The selected level's sign in the middle of the screen.
int64_t sign(const test_support::PngImage& image) { return countNear(image, 119, 156, 216, 480, 200, 800, 420, 12); }
// The OK button ("bt1") in the bottom right corner.
int64_t okButton(const test_support::PngImage& image) {
  return countNear(image, 153, 216, 119, 1000, 600, 1280, 720, 12);
}

std::string at(const std::string& milestone, int offset, const std::string& what) {
  return milestone + "+" + std::to_string(offset) + " " + what + "\n";
}
std::string click(const std::string& milestone, int offset, const char* where) {
  return at(milestone, offset, std::string("mouse press 272 ") + where) +
         at(milestone, offset + 100, std::string("mouse release 272 ") + where);
}
std::string key(const std::string& milestone, int offset, int code) {
  return at(milestone, offset, "key press " + std::to_string(code)) +
         at(milestone, offset + 100, "key release " + std::to_string(code));
}

// The main menu's Play and the game-mode menu's Scenario on the 1280 x 720
// screen; the remote's right and left keys.
const char* const Play = "368 208";
const char* const Scenario = "368 222";
constexpr int RightKey = 106;
constexpr int LeftKey = 105;

TEST(MolvaneLevelMap, ScenarioOpensTheMapWithTheLockedLevelsBehindTheCurtainAndARestartComesBack) {
  if (MapUnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_level_map");
  fs::create_directories(folder.path() / "save");
  // The first start plays the intro to its end; then Play on the main
  // menu (0), Scenario on the game modes (10), the map (3) at level 0;
  // right to the locked level 1 and back to level 0. Each picture and key
  // waits for the map's next rest on the screen: its strip on a level and
  // its signs still.
  std::string script = click(atRest(0, 1), 0, Play) + click(atRest(10, 1), 0, Scenario);
  script += at(atRest(3, 1), 0, "screenshot level0.png") + key(atRest(3, 1), 0, RightKey) +
            at(atRest(3, 2), 0, "screenshot level1.png") + key(atRest(3, 2), 0, LeftKey) +
            at(atRest(3, 3), 0, "screenshot back.png") + at(atRest(3, 3), 0, "message 3");
  const standin::ProgramRun first = runMolvane(folder.path(), script);
  ASSERT_EQ(first.status, 0) << test_support::readFile(folder.path() / "err.txt");
  EXPECT_EQ(shownMenus(first.err), (std::vector<int>{0, 10, 3})) << first.err;

  const standin::ProgramRun second =
      runMolvane(folder.path(), at(atRest(3, 1), 0, "screenshot after.png") + at(atRest(3, 1), 0, "message 3"));
  ASSERT_EQ(second.status, 0) << test_support::readFile(folder.path() / "err.txt");
  // Restored, not shown again: no menu change.
  EXPECT_EQ(shownMenus(second.err), std::vector<int>{}) << second.err;

  const test_support::PngImage level0 = test_support::readPng(folder.path() / "level0.png");
  const test_support::PngImage level1 = test_support::readPng(folder.path() / "level1.png");
  const test_support::PngImage back = test_support::readPng(folder.path() / "back.png");
  const test_support::PngImage after = test_support::readPng(folder.path() / "after.png");
  for (const test_support::PngImage* image : {&level0, &level1, &back, &after}) ASSERT_EQ(image->width, 1280u);
  // At level 0 its sign stands in the middle with the OK button; the
  // curtain starts half a step to the right, over level 1 and beyond.
  EXPECT_EQ(curtain(level0, 0, 760), 0);
  EXPECT_GT(curtain(level0, 860, 1280), 60000) << curtain(level0, 860, 1280);
  EXPECT_GT(sign(level0), 20000) << sign(level0);
  EXPECT_GT(okButton(level0), 2000) << okButton(level0);
  // At the locked level 1 the curtain fills the middle and OK is gone.
  EXPECT_GT(curtain(level1, 400, 880), 60000) << curtain(level1, 400, 880);
  EXPECT_EQ(curtain(level1, 0, 400), 0);
  EXPECT_LT(sign(level1), 500) << sign(level1);
  EXPECT_LT(okButton(level1), 200) << okButton(level1);
  // Back at level 0, and after the restart at the same place.
  for (const test_support::PngImage* image : {&back, &after}) {
    EXPECT_EQ(curtain(*image, 0, 760), 0);
    EXPECT_NEAR(curtain(*image, 860, 1280), curtain(level0, 860, 1280), 3000);
    EXPECT_NEAR(sign(*image), sign(level0), 3000);
    EXPECT_GT(okButton(*image), 2000) << okButton(*image);
  }
}

}  // namespace level_map_run
