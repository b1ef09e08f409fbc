// A mission from the menus end to end: Molvane starts from a saved game
// whose current menu is the in-game menu on its pause panel (the way a
// program that was closed mid-mission comes back), a press on "Resume"
// builds the game of the sample level l0, and the mission plays.
//
// The script follows what the program logs: the in-game menu (menu 2) at
// rest on its pause panel, then at rest again once the view has moved into
// the game and the mission plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FileContents.h"
#include "MolvaneRun.h"
#include "PngPixels.h"
#include "RmsStore.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"

namespace fs = std::filesystem;

namespace mission_run {

using menu_run::atRest;
using menu_run::countNear;
using menu_run::inputShown;

#if defined(__SANITIZE_THREAD__)
constexpr bool MissionUnderThreadSanitizer = true;
#else
constexpr bool MissionUnderThreadSanitizer = false;
#endif

// The menu manager's saved part: scene time 0, menu 2 alone, visible and
// idle, then the in-game menu's own part (paused, no snapshot, nothing kept
// for a bonus stage), current menu 2, back stack [-1].
const char* const SavedMenus =
    "00000000"
    "00"
    "00"
    "00"
    "01"
    "01"
    "00000001"
    "00000000"
    "00000000"
    "00000AF0"
    "00000AF0"
    "FFFFFFFF"
    "00"
    "00"
    "FFFFFFFF"
    "01"
    "FFFFFFFF"
    "00000000"
    "00000000"
    "00000000"
    "00000000"
    "FFFFFFFF"
    "FFFFFFFF"
    "0000000000000000"
    "00000002"
    "00000001"
    "FFFFFFFF";

void writeSavedMission(const fs::path& save) {
  rms::StoreImage image;
  std::string error;
  ASSERT_TRUE(rms::parseText(
      std::string("record 1 empty\nrecord 2 empty\nsaved 3 level=0 mode=0 menus=") + SavedMenus + " uid=0\n", &image,
      &error))
      << error;
  const std::vector<uint8_t> bytes = rms::encode(image);
  fs::create_directories(save);
  std::FILE* f = std::fopen((save / "resources.Settings").string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Molvane run from the saved mission in `dir` with the script, its log
// lines on standard error and its screenshots in `dir`.
standin::ProgramRun runSavedMission(const fs::path& dir, const std::string& script) {
  writeSavedMission(dir / "save");
  return menu_run::runMolvane(dir, script);
}

// A press on "Resume", the pause panel's top left button, once the panel
// is at rest; the left mouse button is the pointer's OK (code 272).
std::string resume() {
  return atRest(2, 1) + "+0 mouse press 272 493 298\n" + atRest(2, 1) + "+100 mouse release 272 493 298\n";
}

// One shot after `at`: the pointer comes to the screen's centre, presses,
// holds 250 ms and lets go (three inputs); pictures of the frames after it
// are kept for looking at.
std::string shot(const std::string& at) {
  return at + "+200 move 640 360\n" + at + "+300 mouse press 272 640 360\n" + at + "+550 mouse release 272 640 360\n" +
         at + "+600 screenshot f1.png\n" + at + "+750 screenshot flying.png\n" + at + "+1100 screenshot f2.png\n";
}

TEST(MolvaneMission, ASavedMissionComesBackOnThePausePanelAndResumePlaysTheSampleLevel) {
  if (MissionUnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_mission");
  const standin::ProgramRun run =
      runSavedMission(folder.path(), atRest(2, 1) + "+0 screenshot panel.png\n" + resume() + atRest(2, 2) +
                                         "+0 screenshot mission.png\n" + atRest(2, 2) + "+0 message 3\n");
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");
  // No intro: the saved game came back.
  EXPECT_EQ(run.err.find("Intro - loaded"), std::string::npos) << run.err;
  // The press built the mission's game and the view moved into it.
  const size_t made = run.err.find("ap_Game::ap_Game() starts");
  const size_t playing = run.err.find("Mission - playing");
  ASSERT_NE(made, std::string::npos) << run.err;
  ASSERT_NE(playing, std::string::npos) << run.err;
  EXPECT_LT(made, playing);
  const test_support::PngImage panel = test_support::readPng(folder.path() / "panel.png");
  const test_support::PngImage mission = test_support::readPng(folder.path() / "mission.png");
  ASSERT_EQ(panel.width, 1280u);
  ASSERT_EQ(mission.width, 1280u);
  // The pause panel's "Resume" face (texture bt1).
  EXPECT_GT(countNear(panel, 153, 216, 119), 2000) << countNear(panel, 153, 216, 119);
  // Playing, the panel and its buttons are gone: the game draws alone.
  EXPECT_LT(countNear(mission, 153, 216, 119), 200) << countNear(mission, 153, 216, 119);
}

// The same saved mission resumed: the game draws the level, the bow and
// the HUD. Then one shot (the pointer comes to the screen's centre,
// presses, holds 250 ms and lets go) runs through the program; which frames
// the pictures after it catch depends on the program's frame rate under
// Xvfb, so they are kept for looking at, not checked.
TEST(MolvaneMission, AResumedMissionDrawsTheLevelTheBowAndTheHeartsAndAShotRunsThrough) {
  if (MissionUnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_shot");
  const standin::ProgramRun run = runSavedMission(
      folder.path(), resume() + atRest(2, 2) + "+0 screenshot before.png\n" + shot(atRest(2, 2)) +
                         // The frame after the shot's five inputs.
                         inputShown(5) + "+0 screenshot after.png\n" + inputShown(5) + "+0 message 3\n");
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");
  ASSERT_NE(run.err.find("Mission - playing"), std::string::npos) << run.err;
  const test_support::PngImage before = test_support::readPng(folder.path() / "before.png");
  ASSERT_EQ(before.width, 1280u);
  // The level of the sample mission: the meadow and the hedge wall.
  EXPECT_GT(countNear(before, 60, 140, 52, 0, 450, 1280, 720), 300000);
  EXPECT_GT(countNear(before, 38, 96, 44, 0, 355, 1280, 415), 60000);
  // The HUD's ten hearts at their node, top left.
  EXPECT_GT(countNear(before, 255, 255, 255, 40, 30, 450, 75), 10000);
  // The bow, low right of the middle.
  const int64_t bow = countNear(before, 66, 121, 57, 720, 420, 800, 720);
  EXPECT_GT(bow, 2000) << bow;
  // The sky is painted anew in every frame, before the shot and after it:
  // the band above the hearts and the one between them and the hedge are
  // the level's fill colour, not what an earlier screen (the pause panel,
  // the menus) left in the buffer. Text drawn there each frame would
  // otherwise pile up on the earlier frames' text.
  const test_support::PngImage after = test_support::readPng(folder.path() / "after.png");
  ASSERT_EQ(after.width, 1280u);
  for (const test_support::PngImage* picture : {&before, &after}) {
    const int64_t top = countNear(*picture, 140, 180, 230, 0, 0, 1280, 28);
    EXPECT_GT(top, 1280 * 28 * 95 / 100) << top;
    const int64_t middle = countNear(*picture, 140, 180, 230, 0, 90, 1280, 350);
    EXPECT_GT(middle, 1280 * 260 * 95 / 100) << middle;
  }
}

// Keeps a run's picture when MOLVANE_MISSION_PICTURES names a folder.
void keepPicture(const fs::path& picture) {
  const char* dir = std::getenv("MOLVANE_MISSION_PICTURES");
  if (dir == nullptr) return;
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  fs::copy_file(picture, fs::path(dir) / picture.filename(), fs::copy_options::overwrite_existing, ignored);
}

// The resumed mission of the sample level as the program draws it: the
// HUD's score digits (score 0: "00000") in the game's own digit font and
// the ten hearts, each where the HUD's camera projects its node at 1280 x
// 720 (the in-process mission pictures check the projection itself), and
// the level's target board ahead on its placeholder.
TEST(MolvaneMission, ARunningMissionShowsTheScoreDigitsTheHeartsAndTheTarget) {
  if (MissionUnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder folder("molvane_hud");
  const standin::ProgramRun run = runSavedMission(
      folder.path(), resume() + atRest(2, 2) + "+0 screenshot hud.png\n" + atRest(2, 2) + "+0 message 3\n");
  ASSERT_EQ(run.status, 0) << test_support::readFile(folder.path() / "err.txt");
  ASSERT_NE(run.err.find("Mission - playing"), std::string::npos) << run.err;
  keepPicture(folder.path() / "hud.png");
  // The target's scene has every node its object type looks up, and the
  // target was put into play with its aims and box.
  EXPECT_NE(run.err.find("Calculating RCBox..."), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Node aim is not found"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("failed to create bbox"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("must be mesh"), std::string::npos) << run.err;
  const test_support::PngImage hud = test_support::readPng(folder.path() / "hud.png");
  ASSERT_EQ(hud.width, 1280u);
  ASSERT_EQ(hud.height, 720u);
  // text_digit01 to text_digit05, on the top row right.
  for (unsigned x : {959u, 1012u, 1065u, 1118u, 1172u}) {
    // A glyph's strokes, not a filled label.
    const int64_t digit = countNear(hud, 255, 255, 255, x - 25, 26, x + 25, 76);
    EXPECT_GT(digit, 40) << "a digit at " << x;
    EXPECT_LT(digit, 50 * 50 / 2) << "a digit at " << x;
  }
  // The bonus game's countdown row (text_bntime01 to 05) stays dark.
  EXPECT_EQ(countNear(hud, 255, 255, 255, 900, 80, 1230, 140), 0);
  // The ten hearts from their node, 0.6 apart, that is 40 pixels: each lit,
  // the sky between them.
  for (unsigned heart = 0; heart < 10; ++heart) {
    const unsigned x = 68 + 40 * heart;
    EXPECT_GT(countNear(hud, 255, 255, 255, x - 12, 39, x + 12, 63), 400) << "heart " << heart;
    if (heart < 9) {
      EXPECT_LT(countNear(hud, 255, 255, 255, x + 19, 43, x + 22, 59), 5) << "after heart " << heart;
    }
  }
  // The target board on its placeholder 20 ahead: its red ring and gold
  // middle, near the screen's middle.
  EXPECT_GT(countNear(hud, 220, 40, 40, 600, 340, 680, 430), 60) << countNear(hud, 220, 40, 40, 600, 340, 680, 430);
  EXPECT_GT(countNear(hud, 250, 210, 40, 600, 340, 680, 430), 20) << countNear(hud, 250, 210, 40, 600, 340, 680, 430);
}

}  // namespace mission_run
