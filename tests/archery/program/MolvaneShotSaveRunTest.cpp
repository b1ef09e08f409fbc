// One shot in Molvane, seen through what the program saves: the saved
// mission resumes, the pointer comes to the screen's centre, presses, holds
// 250 ms and lets go, and the program is told to terminate, which saves the
// in-game menu with the running game's snapshot. That saved store is read
// back here by the game's own restore, on the same sample level, to look
// at the arrows the program had in flight.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "GoSim.h"
#include "MissionMenuTest.h"
#include "MolvaneRun.h"
#include "PngPixels.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"
#include "ap_APGameCanvas.h"
#include "ap_ArrowShot.h"
#include "ap_Game.h"
#include "ap_GameArrows.h"
#include "ap_GameScores.h"
#include "ap_MenuGame.h"
#include "ap_Midlet.h"
#include "common/com_LogSink.h"
#include "jgp_Window.h"

namespace fs = std::filesystem;

namespace mission_run {
// The saved mission's start (MolvaneMissionRunTest.cpp).
standin::ProgramRun runSavedMission(const fs::path& dir, const std::string& script);
void keepPicture(const fs::path& picture);
}  // namespace mission_run

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool ShotUnderThreadSanitizer = true;
#else
constexpr bool ShotUnderThreadSanitizer = false;
#endif

// The test process's own log lines while a game is restored.
std::string restoreLog;
void keepLine(const char* line) { restoreLog += std::string(line) + "\n"; }

// Resumes the mission once the pause panel (menu 2) is at rest on the
// screen, shoots at the centre once the game view is (the menu's second
// rest), pictures "shot.png" 70 ms after the release, and terminates the
// program at `end`: a line of the stand-in's script without its event. The
// release comes 50 ms after the bow says its draw is full, not at a moment
// of the wall clock: a machine that holds the program while the pointer is
// down would otherwise give the game too short a draw (or the press and
// the release in one frame), which shoots nothing. No picture is taken
// between the resume and the release: the stand-in plays scripted events
// on the thread that takes pictures, and a slow picture would hold the
// release back.
std::string shotScript(const std::string& end) {
  const std::string panel = menu_run::atRest(2, 1);
  const std::string game = menu_run::atRest(2, 2);
  return panel + "+0 mouse press 272 493 298\n" + panel + "+100 mouse release 272 493 298\n" + game +
         "+0 move 640 360\n" + game + "+100 mouse press 272 640 360\n" +
         "log=drawn+50 mouse release 272 640 360\n"
         "log=drawn+120 screenshot shot.png\n" +
         end + " message 3\n";
}

// The first run ends 100 ms after the bow says its arrow is in flight: on
// a loaded machine a release becomes a shot only some frames later, so
// 100 ms after the release the arrow may still be on the string. 100 ms
// of wall time is at most 100 ms of game, a small part of the flight.
constexpr const char* Loosed = "Bow - loosed";
constexpr const char* Drawn = "Bow - drawn";
const std::string FlyingEnd = "log=loosed+100";

// The second run ends when the mission clock reaches 6 s. The clock, not
// the wall clock, says how far the game got: a frame adds at most the
// canvas's longest step to it, so on a loaded machine 4500 ms of wall time
// after the release is less game time, and the arrow may still fly. The
// release comes about half a second of mission time after the mission
// plays (the press 100 ms after the frame that shows the game at rest, the
// draw by the bow's clock, 50 ms), so 6 s is some 5.5 s of game after it. The last line ends a run whose clock never
// gets there (in either run).
constexpr const char* LandedSecond = "Mission - clock=6s";
const std::string LandedEnd = "log=clock=6s+0";
const std::string Backstop = "log=playing+60000 message 3\n";

// The game shell of the test process over the sample levels and scenes,
// written from their text in archery/app/data, with the in-game menu.
class MolvaneShotSave : public MissionMenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    putMission({"hud", "bow", "l0", "target", "ari", "arc", "are", "efh", "efe", "btm", "ara"}, {"l0"});
  }
  // The program's saved store taken as this shell's own, the shell started
  // on it, and Resume pressed: the game restored from the program's
  // snapshot, given the one frame a restored game is given as it is made.
  ap_Game* resumeFrom(const fs::path& programDir) {
    const fs::path store = programDir / "save" / "resources.Settings";
    EXPECT_TRUE(fs::exists(store)) << store;
    fs::copy_file(store, platform->folder.file("resources.Settings"), fs::copy_options::overwrite_existing);
    start();
    EXPECT_EQ(menus()->getCurrentId(), 2);
    if (menus()->getCurrentId() != 2) return nullptr;
    EXPECT_TRUE(gameMenu()->isPaused()) << "the program terminated mid-mission comes back on the pause panel";
    EXPECT_EQ(canvas()->getCurLevel(), 0);
    for (int i = 0; i < 100 && gameMenu()->isInputBlocked(); ++i) tick(100);
    gameMenu()->pressItemIfAllowed(ap_MenuGame::Resume);
    restoreLog.clear();
    com_setLogLineSink(&keepLine);
    for (int i = 0; i < 200 && gameMenu()->getGame() == nullptr; ++i) tick(100);
    com_setLogLineSink(nullptr);
    EXPECT_EQ(restoreLog.find("does not restore"), std::string::npos) << restoreLog;
    ap_IGame* game = gameMenu()->getGame();
    return game != nullptr ? static_cast<ap_Game*>(game) : nullptr;
  }
};

TEST_F(MolvaneShotSave, ACentreShotFliesFromTheBowAndIsAMissAfterFourSeconds) {
  if (ShotUnderThreadSanitizer) GTEST_SKIP() << "the program's run is checked without ThreadSanitizer";
  test_scratch::Folder flying("molvane_shot_flying");
  const standin::ProgramRun first = mission_run::runSavedMission(flying.path(), shotScript(FlyingEnd) + Backstop);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_NE(first.err.find("Mission - playing"), std::string::npos) << first.err;
  ASSERT_NE(first.err.find(Drawn), std::string::npos) << "the press drew the bow to no full draw: " << first.err;
  ASSERT_NE(first.err.find(Loosed), std::string::npos) << "the press and release drew no shot: " << first.err;
  mission_run::keepPicture(flying.path() / "shot.png");
  // 70 ms after the release the bow stands low right of the middle and the
  // arrow (the bow's green) lies across the meadow beside it. Which pose
  // the picture catches, the arrow leaving or still on the string, depends
  // on the program's frames under Xvfb, so only its presence is checked.
  const test_support::PngImage shot = test_support::readPng(flying.path() / "shot.png");
  ASSERT_EQ(shot.width, 1280u);
  const int64_t bow = menu_run::countNear(shot, 66, 121, 57, 728, 420, 760, 720);
  EXPECT_GT(bow, 2000) << bow;
  const int64_t arrowPixels = menu_run::countNear(shot, 66, 121, 57, 600, 450, 728, 720) +
                              menu_run::countNear(shot, 66, 121, 57, 760, 450, 820, 720);
  EXPECT_GT(arrowPixels, 100) << arrowPixels;
  test_scratch::Folder landed("molvane_shot_landed");
  const standin::ProgramRun second = mission_run::runSavedMission(landed.path(), shotScript(LandedEnd) + Backstop);
  ASSERT_EQ(second.status, 0) << second.err;
  ASSERT_NE(second.err.find("Mission - playing"), std::string::npos) << second.err;
  ASSERT_NE(second.err.find(Drawn), std::string::npos) << "the press drew the bow to no full draw: " << second.err;
  ASSERT_NE(second.err.find(Loosed), std::string::npos) << "the press and release drew no shot: " << second.err;
  ASSERT_NE(second.err.find(LandedSecond), std::string::npos) << "the mission clock never reached 6 s: " << second.err;

  // 100 ms after the arrow left: one arrow of kind 0 in flight, aimed at
  // nothing.
  ap_Game* game = resumeFrom(flying.path());
  ASSERT_NE(game, nullptr);
  auto* arrows = static_cast<ap_GameArrows*>(game->getArrows());
  ASSERT_NE(arrows, nullptr);
  ASSERT_EQ(arrows->getPool(0)->countActive(), 1);
  for (int kind = 1; kind < ap_GameArrows::Kinds; ++kind) EXPECT_EQ(arrows->getPool(kind)->countActive(), 0) << kind;
  com_Ref<jgp_PoolEntity> first_arrow;
  arrows->getPool(0)->getFirstActive(first_arrow.slot());
  auto* arrow = static_cast<ap_GameArrow*>(first_arrow.get());
  ASSERT_NE(arrow, nullptr);
  EXPECT_FALSE(arrow->getShot().hitTarget.isValid()) << "the centre shot is predicted to strike something";
  const std::string targetBefore = gosim::dump(game->getObjects());
  EXPECT_NE(targetBefore.find("target id="), std::string::npos) << targetBefore;
  EXPECT_EQ(game->getScores()->getSuccessiveHits(), 0);

  // Start the shell again on the second run's store.
  midlet->destroyApp(true);
  com_clear(&midlet);
  jgp_RootWindow::setFocus(nullptr, false);
  jgp_RootWindow::destroy();

  // At 6 s of mission time, some 5.5 s of game after the release: the
  // arrow has gone back to its pool as a miss; the target stands, nothing
  // scored.
  game = resumeFrom(landed.path());
  ASSERT_NE(game, nullptr);
  arrows = static_cast<ap_GameArrows*>(game->getArrows());
  for (int kind = 0; kind < ap_GameArrows::Kinds; ++kind) EXPECT_EQ(arrows->getPool(kind)->countActive(), 0) << kind;
  EXPECT_GT(canvas()->getMissionTime(), 4500);
  EXPECT_EQ(canvas()->getMissionScore(), 0);
  EXPECT_EQ(game->getScores()->getSuccessiveHits(), 0);
  const std::string after = gosim::dump(game->getObjects());
  EXPECT_NE(after.find("target id="), std::string::npos) << after;
  EXPECT_EQ(after.find(" 3/0:"), std::string::npos) << "the target is not falling: " << after;
}

}  // namespace
