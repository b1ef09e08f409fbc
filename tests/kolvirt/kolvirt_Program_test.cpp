// The kolvirt program as the TV runs it, under the stand-in with a copy of
// the generated data set: the splash once its own clock has played a second,
// the loaders and their report, a terminate message in the middle of the
// load, the cursor's hiding, the remote's arrows putting the motion
// remote's sensors to sleep, and a loader that fails. Times come from the
// stand-in's journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FileContents.h"
#include "LoopbackHttpServer.h"
#include "PngPixels.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"
#include "google/protobuf/text_format.h"
#include "ozm_StateFile.h"
#include "scores.pb.h"
#include "settings.pb.h"

namespace {

namespace fs = std::filesystem;

// The journal's lines that contain the text, with their times in ms.
std::vector<double> timesOf(const std::string& journal, const std::string& text) {
  std::vector<double> times;
  std::istringstream lines(journal);
  std::string line;
  while (std::getline(lines, line))
    if (line.find(text) != std::string::npos) times.push_back(std::stod(line));
  return times;
}

double firstTime(const std::string& journal, const std::string& text) {
  const std::vector<double> times = timesOf(journal, text);
  return times.empty() ? -1.0 : times.front();
}

class Kolvirt : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "save");
    fs::copy(KOLVIRT_DATA_DIR, dir / "data", fs::copy_options::recursive);
  }

  standin::ProgramRun run(const std::string& script, const std::string& analytics = std::string()) {
    standin::ChildOptions options;
    options.dir = dir;
    options.command = {KOLVIRT_PATH};
    options.script = script;
    options.timeoutSeconds = 120;
    options.workDir = dir / "data";
    options.env = {{"KWTV_MEDIA_OUTPUT", "silent"}, {"KWTV_SCREENSHOT_DIR", dir.string()}};
    if (analytics.empty())
      options.unset = {"KWTV_ANALYTICS_URL"};
    else
      options.env["KWTV_ANALYTICS_URL"] = analytics;
    return standin::run(options);
  }

  const test_scratch::Folder folder{"kolvirt"};
  const fs::path dir = folder.path();
};

const char* const kLoaderLines[] = {"loaded data/field", "loaded data/target", "loaded the field's preload",
                                    "loaded the saved state", "loaded the menu background"};

TEST_F(Kolvirt, ShowsTheSplashsGrownBallOnceItsClockHasPlayedASecond) {
  // The splash's clock, not the wall's, grows the ball: the picture is
  // taken when the program says that clock has played its first second.
  const standin::ProgramRun r =
      run("log=splash-second-played+0 screenshot splash.png\n"
          "log=splash-second-played+200 message 3\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const double drawn = firstTime(r.journal, "first frame drawn");
  const double played = firstTime(r.journal, "splash-second-played");
  ASSERT_GT(drawn, 0) << r.journal;
  EXPECT_GT(played, drawn);
  EXPECT_GT(firstTime(r.journal, "=> screenshot("), played);

  // The splash: its white ball in the middle of its dark green field.
  const auto picture = test_support::readPng(dir / "splash.png");
  ASSERT_EQ(picture.width, 1280u);
  const uint8_t* corner = picture.at(20, 20);
  EXPECT_EQ(corner[0], 0);
  EXPECT_EQ(corner[1], 96);
  EXPECT_EQ(corner[2], 32);
  const uint8_t* middle = picture.at(640, 360);
  EXPECT_GT(middle[0], 200);
  EXPECT_GT(middle[1], 200);
  EXPECT_GT(middle[2], 200);
  // The developer overlay is off unless configured: no safe-area frame.
  for (unsigned y : {100u, 360u, 600u}) EXPECT_EQ(picture.at(32, y)[0], 0) << y;
}

// Appends an integer key set to 1 to a configuration layer's text.
void switchOn(const fs::path& layer, const std::string& key) {
  std::ifstream in(layer);
  int names = 0, integers = 0;
  std::string line;
  while (std::getline(in, line)) {
    names += line.rfind("name:", 0) == 0;
    integers += line.rfind("integer:", 0) == 0;
  }
  std::ofstream(layer, std::ios::app) << "name: \"" << key
                                      << "\"\ninteger: 1\nvalue { type: ValueType_integer id: " << integers
                                      << " id_for_name: " << names << " }\n";
}

// A line of the overlay over the splash's field: the frame's lines add
// their colour to what is there.
bool magentaNear(const test_support::PngImage& p, unsigned x, unsigned y) {
  for (unsigned dx = 0; dx <= 2; ++dx)
    for (unsigned dy = 0; dy <= 2; ++dy) {
      const uint8_t* c = p.at(x + dx - 1, y + dy - 1);
      if (c[0] > 200 && c[2] > 200 && c[1] < 150) return true;
    }
  return false;
}

TEST_F(Kolvirt, TheOverlaySwitchedOnFramesTheTvsSafeAreaInMagentaOverTheSplash) {
  // The desktop layer decides integer keys before its parents.
  switchOn(dir / "data" / "config" / "simple_config.desktop.cfg", "debug.draw.enabled");
  const standin::ProgramRun r =
      run("log=splash-second-played+0 screenshot overlay.png\n"
          "log=splash-second-played+200 message 3\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto p = test_support::readPng(dir / "overlay.png");
  ASSERT_EQ(p.width, 1280u);
  // x = -0.95 and 0.95 of the picture (columns 32 and 1248); y = 0.9111111
  // and -0.9388889 (rows 31 and 697 from the top).
  for (unsigned y : {100u, 360u, 600u}) {
    EXPECT_TRUE(magentaNear(p, 32, y)) << y;
    EXPECT_TRUE(magentaNear(p, 1248, y)) << y;
  }
  for (unsigned x : {200u, 1000u}) {
    EXPECT_TRUE(magentaNear(p, x, 31)) << x;
    EXPECT_TRUE(magentaNear(p, x, 697)) << x;
  }
  // The diagonals at column 200.
  EXPECT_TRUE(magentaNear(p, 200, 605));
  EXPECT_TRUE(magentaNear(p, 200, 123));
  // The splash stays as it is outside the lines: no backdrop is drawn.
  const uint8_t* corner = p.at(20, 20);
  EXPECT_EQ(corner[0], 0);
  EXPECT_EQ(corner[1], 96);
  EXPECT_EQ(corner[2], 32);
  for (const auto& [x, y] : {std::pair{200u, 300u}, std::pair{1100u, 400u}, std::pair{640u, 60u}})
    EXPECT_EQ(p.at(x, y)[0], 0) << x << "," << y;
}

TEST_F(Kolvirt, RunsTheFourLoadersAndTheBackgroundLoadAndReportsEveryLoaderDone) {
  const standin::ProgramRun r = run("log=every+200 message 3\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[kolvirt] created: 4 loaders and the menu background loading"), std::string::npos);
  for (const char* what : kLoaderLines) EXPECT_GT(firstTime(r.journal, what), 0) << what << " never finished";
  EXPECT_NE(r.out.find("[kolvirt] every loader done"), std::string::npos);
}

TEST_F(Kolvirt, ATerminateInMidLoadWaitsForTheLoadersAndEndsCleanly) {
  // 100 ms after creation: the background loader waits 2 s before it loads.
  const standin::ProgramRun r = run("log=background+100 message 3\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string& j = r.journal;
  const double terminated = firstTime(j, "=> message(3");
  ASSERT_GT(terminated, 0);
  std::vector<double> loaded;
  for (const char* what : kLoaderLines) {
    const double at = firstTime(j, what);
    EXPECT_GT(at, 0) << what << " never finished";
    loaded.push_back(at);
  }
  const double slowest = *std::max_element(loaded.begin(), loaded.end());
  // The terminate came in the middle of the load...
  EXPECT_GT(slowest, terminated);
  // ... and the program waited for every loader, joined the analytics
  // sender, and then ended: the platform's finalize is its last call.
  // (How long the wait polls is the assets' unit test's business: it
  // steps an injected sleep.)
  const double waited = firstTime(j, "every loader finished");
  const double joined = firstTime(j, "analytics thread joined");
  const double finalized = firstTime(j, "ZELB_SYSTEM_Finalize");
  EXPECT_GT(waited, slowest);
  EXPECT_EQ(timesOf(j, "every loader finished").size(), 1u);
  EXPECT_GT(joined, waited);
  EXPECT_GT(finalized, joined);
  const std::vector<double> calls = timesOf(j, " T");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), finalized) << j;
}

TEST_F(Kolvirt, TheCursorHidesAfterFiveSecondsWithoutMovementAndAMoveShowsIt) {
  // The main menu shows the cursor when it comes (about 5.5 s after the
  // first frame), and the frame hides it again at once: nothing moved for
  // 5 s. A move in the menu, once its buttons have come to rest (frames
  // later), then shows it.
  const standin::ProgramRun r =
      run("log=main-menu-at-rest+0 move 300 200\n"
          "log=main-menu-at-rest+500 message 3\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string& j = r.journal;
  const double custom = firstTime(j, "ZELB_SYSTEM_SetCustomCursor(");
  const double moved = firstTime(j, "=> mouse(");
  ASSERT_GT(custom, 0) << j;
  ASSERT_GT(moved, 0) << j;
  // The first update shows the cursor (the splash hid it at creation); it
  // is hidden once 5 s passed without a move, the last call before the
  // move hides it and the first after shows it.
  double firstShown = -1.0, firstHidden = -1.0, lastBefore = -1.0, firstAfter = -1.0;
  bool hiddenBefore = false, shownAfter = false;
  std::istringstream lines(j);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("ZELB_SYSTEM_SetCursorShape(") == std::string::npos) continue;
    const double at = std::stod(line);
    const bool hides = line.find("SetCursorShape(9, 1, 0)") != std::string::npos;
    const bool shows = line.find("SetCursorShape(0, 1, 0)") != std::string::npos;
    if (shows && firstShown < 0) firstShown = at;
    if (hides && firstShown > 0 && firstHidden < 0) firstHidden = at;
    if (at < moved) {
      lastBefore = at;
      hiddenBefore = hides;
    } else if (firstAfter < 0) {
      firstAfter = at;
      shownAfter = shows;
    }
  }
  ASSERT_GT(firstShown, 0) << j;
  EXPECT_GE(firstHidden, firstShown + 5000) << j;
  EXPECT_GT(lastBefore, 0) << j;
  EXPECT_TRUE(hiddenBefore) << j;
  EXPECT_GT(firstAfter, moved) << j;
  EXPECT_TRUE(shownAfter) << j;
  EXPECT_NE(r.out.find("void hideCursor(void)"), std::string::npos);
  EXPECT_NE(r.out.find("void showCursor(void)"), std::string::npos);
}

TEST_F(Kolvirt, AnArrowKeyPutsTheMotionRemotesSensorsToSleep) {
  const standin::ProgramRun r =
      run("log=drawn+200 key press 106\n"
          "log=drawn+250 key release 106\n"
          "log=drawn+600 message 3\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const double pressed = firstTime(r.journal, "=> key(106, 0)");
  const double slept = firstTime(r.journal, "ZELB_MRCU_SleepSensor() -> 0");
  ASSERT_GT(pressed, 0) << r.journal;
  EXPECT_GT(slept, pressed) << r.journal;
}

TEST_F(Kolvirt, ALoaderThatFailsIsReportedAndEndsTheProgramWithStatusOne) {
  fs::remove(dir / "data" / "data" / "target.qv");
  const standin::ProgramRun r = run("log=drawn+20000 message 3\n");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // Errors go to the platform's log (standard error).
  EXPECT_NE(r.err.find("[kolvirt] loading data/target failed: type 8: 'data/target.qv' could not be loaded"),
            std::string::npos)
      << r.err;
  // Reported once every loader was done: the background loaded too.
  const double background = firstTime(r.journal, "loaded the menu background");
  const double reported = firstTime(r.journal, "loading data/target failed");
  EXPECT_GT(background, 0);
  EXPECT_GT(reported, background);
  EXPECT_EQ(firstTime(r.journal, "=> message(3"), -1.0) << "ended before the terminate message";
}

// The file a run that ends in the main menu leaves: checksum, version 2,
// length 17, the record "ui_state " with id 3.
const std::vector<uint8_t> kMainMenuState = {0x02, 0x52, 0x79, 0x2c, 0x02, 0x00, 0x00, 0x00, 0x11, 0x00,
                                             0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x75, 0x69, 0x5f, 0x73,
                                             0x74, 0x61, 0x74, 0x65, 0x20, 0x03, 0x00, 0x00, 0x00};

TEST_F(Kolvirt, AFirstRunShowsTheMainMenuThreeSecondsAfterTheWarmUpAndLeavesItInTheStateFile) {
  // No save directory yet: the program makes it.
  fs::remove_all(dir / "save");
  const standin::ProgramRun r =
      run("log=main-menu-at-rest+0 screenshot menu.png\n"
          "log=main-menu-at-rest+200 message 3\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string& j = r.journal;
  EXPECT_NE(r.out.find("[Menu][MainMenuScreen] show"), std::string::npos);
  // One warm-up step per frame (mono), then at least 3 s to the menu.
  std::vector<double> steps;
  for (const char* step : {"warm-up 1", "warm-up 2", "warm-up 3", "warm-up 4"}) {
    ASSERT_EQ(timesOf(j, step).size(), 1u) << step << j;
    steps.push_back(firstTime(j, step));
  }
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  const double menuShown = firstTime(j, "ui-state-3");
  ASSERT_GT(menuShown, 0) << j;
  EXPECT_GE(menuShown, steps.back() + 3000.0);
  EXPECT_GT(steps.front(), firstTime(j, "every loader done"));
  EXPECT_EQ(test_support::readBytes(dir / "save" / "state"), kMainMenuState);
  settings::Settings stored;
  ASSERT_TRUE(stored.ParseFromString(test_support::readFile(dir / "save" / "local_settings.binary")));
  EXPECT_TRUE(stored.has_first_run());
  EXPECT_FALSE(stored.first_run());
  // The renderer's programs were new: the cache was written after warm-up.
  ASSERT_TRUE(fs::exists(dir / "save" / "shader_cache"));
  EXPECT_GT(fs::file_size(dir / "save" / "shader_cache"), 0u);
  // The main menu over the field: no longer the splash's plain green.
  const auto picture = test_support::readPng(dir / "menu.png");
  ASSERT_EQ(picture.width, 1280u);
  const uint8_t* corner = picture.at(20, 20);
  EXPECT_FALSE(corner[0] == 0 && corner[1] == 96 && corner[2] == 32);
}

TEST_F(Kolvirt, ARestartWithTheSavedMainMenuRestoresItAndAChangedByteIsRefused) {
  struct Case {
    const char* name;
    int offset;  // -1: the file as saved
  };
  for (const Case c : {Case{"as saved", -1}, Case{"checksum", 1}, Case{"version", 4}, Case{"length", 8},
                       Case{"key", 20}, Case{"id", 28}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = kMainMenuState;
    if (c.offset >= 0) bytes[size_t(c.offset)] ^= 0x01;
    fs::remove_all(dir / "save");
    fs::create_directories(dir / "save");
    test_support::writeFile(dir / "save" / "state", std::string(bytes.begin(), bytes.end()));
    const standin::ProgramRun r = run("log=ui-state-3+300 message 3\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("applyLoadedState"), std::string::npos);
    EXPECT_GT(firstTime(r.journal, "ui-state-3"), 0) << r.journal;
    const uint32_t stored =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    const uint32_t computed = ozm_stateFileChecksum(bytes.data() + 4, bytes.size() - 4);
    const std::string refused =
        "checksum " + std::to_string(int32_t(computed)) + " not equal to expected " + std::to_string(int32_t(stored));
    EXPECT_EQ(r.out.find(refused) != std::string::npos, c.offset >= 0) << refused << "\n" << r.out;
    // Ending in the main menu writes the file as it should be.
    EXPECT_EQ(test_support::readBytes(dir / "save" / "state"), kMainMenuState);
  }
}

// The analytics hits whose body has the text.
size_t hitsWith(loopback::LoopbackHttpServer& server, const std::string& text) {
  size_t n = 0;
  for (const loopback::HttpRequest& request : server.requests()) n += request.body.find(text) != std::string::npos;
  return n;
}

scores::GameModeScore arcadeScore(const fs::path& file) {
  scores::Player player;
  EXPECT_TRUE(player.ParseFromString(test_support::readFile(file)));
  for (const scores::GameModeAndGameModeScore& mode : player.game_mode())
    if (mode.game_mode() == 0) return mode.score();
  ADD_FAILURE() << "no arcade record";
  return scores::GameModeScore();
}

// How many pixels of the box are white.
int whiteIn(const test_support::PngImage& p, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  int n = 0;
  for (unsigned y = y0; y < y1; ++y)
    for (unsigned x = x0; x < x1; ++x) {
      const uint8_t* c = p.at(x, y);
      n += c[0] > 220 && c[1] > 220 && c[2] > 220;
    }
  return n;
}

// An ink pixel of the pause popup's navy plate.
bool navy(const uint8_t* c) { return c[2] > c[0] + 30 && c[2] > c[1] + 20 && c[0] < 60; }

// Keeps a picture beside the test binary for a look.
void keep(const fs::path& picture) {
  std::error_code ignored;
  fs::copy_file(picture, "kolvirt-" + picture.filename().string(), fs::copy_options::overwrite_existing, ignored);
}

TEST_F(Kolvirt, AnArcadeGamePlayedToItsEndIsSavedScoredAndToldOnceAndARestartResumesIt) {
  // The automatic kicker plays: no ball is left after six misses.
  switchOn(dir / "data" / "config" / "simple_config.desktop.cfg", "debug.auto_kick");
  loopback::LoopbackHttpServer collector;
  const standin::ProgramRun r =
      run("log=main-menu-at-rest+0 key press 28\n"
          "log=main-menu-at-rest+0 key release 28\n"
          "log=hud-at-rest+0 screenshot playing.png\n"
          "log=hud-at-rest+0 key press 412\n"
          "log=hud-at-rest+0 key release 412\n"
          "log=pause-popup-open+0 screenshot paused.png\n"
          "log=pause-popup-open+0 key press 412\n"
          "log=pause-popup-open+0 key release 412\n"
          "log=pause-popup-closed+0 screenshot resumed.png\n"
          "log=endgame-popup-open+0 screenshot ended.png\n"
          "log=endgame-popup-open+0 message 3\n",
          collector.base());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* name : {"playing.png", "paused.png", "resumed.png", "ended.png"}) keep(dir / name);
  const std::string& j = r.journal;
  const double ended = firstTime(j, "ui-state-4");
  ASSERT_GT(ended, 0) << j;
  EXPECT_EQ(timesOf(j, "ui-state-2").size(), 1u) << j;
  // The back key while playing paused the game, the next one resumed it.
  EXPECT_EQ(timesOf(j, "game-paused").size(), 1u);
  EXPECT_EQ(timesOf(j, "game-resumed").size(), 1u);
  EXPECT_GT(firstTime(j, "game-resumed"), firstTime(j, "game-paused"));
  // The frames that showed it: the HUD at rest, the popup, the HUD again.
  EXPECT_EQ(timesOf(j, "pause-popup-open").size(), 1u) << j;
  EXPECT_EQ(timesOf(j, "pause-popup-closed").size(), 1u) << j;
  EXPECT_EQ(timesOf(j, "hud-at-rest").size(), 2u) << j;
  EXPECT_GT(firstTime(j, "pause-popup-open"), firstTime(j, "game-paused"));
  EXPECT_GT(firstTime(j, "pause-popup-closed"), firstTime(j, "game-resumed"));
  EXPECT_GT(firstTime(j, "endgame-popup-open"), ended);

  // Written when the game ended (the end-of-game menu writes none): the id,
  // the mode, then the mode's own records.
  const std::vector<uint8_t> state = test_support::readBytes(dir / "save" / "state");
  ozm_StateFileView view;
  ASSERT_EQ(ozm_readStateFile(state.data(), state.size(), &view), OZM_STATE_FILE_OK);
  const std::string body(reinterpret_cast<const char*>(view.body), view.bodySize);
  EXPECT_EQ(body.substr(0, 17), std::string("\x09\0\0\0ui_state \x02\0\0\0", 17));
  EXPECT_EQ(body.substr(17, 19), std::string("\x0b\0\0\0;game_mode \0\0\0\0", 19));
  EXPECT_GT(body.size(), 36u);

  const scores::GameModeScore score = arcadeScore(dir / "save" / "player_scores.binary");
  EXPECT_TRUE(score.has_today_best());
  EXPECT_TRUE(score.has_today_best_time());
  EXPECT_GT(score.today_best_time(), 1700000000);
  EXPECT_EQ(score.personal_best() > 0, score.has_personal_best());
  EXPECT_EQ(score.today_best(), score.personal_best());

  // The hits were sent before the sender stopped.
  EXPECT_EQ(hitsWith(collector, "ea=start-arcade"), 1u);
  EXPECT_EQ(hitsWith(collector, "ea=finish-arcade"), 1u);
  EXPECT_EQ(hitsWith(collector, "el=score"), 1u);

  // Back while playing brings the pause popup, back again takes it away.
  const auto playing = test_support::readPng(dir / "playing.png");
  const auto paused = test_support::readPng(dir / "paused.png");
  const auto resumed = test_support::readPng(dir / "resumed.png");
  EXPECT_FALSE(navy(playing.at(400, 250)));
  EXPECT_TRUE(navy(paused.at(400, 250)));
  EXPECT_FALSE(navy(resumed.at(400, 250)));
  // The HUD while playing: the clock's digits top left, the score's top
  // right, the remaining balls' icons on their dark strip in the middle.
  EXPECT_GT(whiteIn(playing, 110, 50, 235, 95), 100) << "clock";
  EXPECT_GT(whiteIn(playing, 1000, 50, 1170, 95), 100) << "score";
  EXPECT_GT(whiteIn(playing, 545, 60, 580, 88), 500) << "first ball icon";
  const uint8_t* strip = playing.at(520, 75);
  EXPECT_LT(int(strip[0]) + strip[1] + strip[2], 150) << "ball strip";

  // A restart goes straight into the saved game, which is over: the end of
  // game comes again, without a second finish hit or score change. Back
  // there leads to the main menu, back in the main menu ends the program.
  const std::string scoresBefore = test_support::readFile(dir / "save" / "player_scores.binary");
  const size_t cacheSize = fs::file_size(dir / "save" / "shader_cache");
  loopback::LoopbackHttpServer again;
  const standin::ProgramRun restart =
      run("log=endgame-popup-open+0 key press 412\n"
          "log=endgame-popup-open+0 key release 412\n"
          "log=main-menu-at-rest+0 key press 412\n"
          "log=main-menu-at-rest+0 key release 412\n",
          again.base());
  ASSERT_EQ(restart.status, 0) << restart.out << restart.err;
  const std::string& k = restart.journal;
  const double restored = firstTime(k, "ui-state-2");
  EXPECT_GT(restored, 0) << k;
  EXPECT_GT(firstTime(k, "ui-state-4"), restored);
  EXPECT_EQ(timesOf(k, "ui-state-3").size(), 1u) << k;
  EXPECT_GT(firstTime(k, "ui-state-3"), firstTime(k, "ui-state-4"));
  EXPECT_EQ(firstTime(k, "=> message(3"), -1.0);
  EXPECT_EQ(hitsWith(again, "ea=start-arcade"), 1u);
  EXPECT_EQ(hitsWith(again, "ea=finish-arcade"), 0u);
  EXPECT_EQ(test_support::readFile(dir / "save" / "player_scores.binary"), scoresBefore);
  // Ended in the main menu.
  EXPECT_EQ(test_support::readBytes(dir / "save" / "state"), kMainMenuState);
  // The cache of the first run was read and handed to the renderer.
  EXPECT_NE(restart.out.find("ShaderCache loaded. File size: " + std::to_string(cacheSize)), std::string::npos)
      << restart.out;
}

// The numbers of the program's "best-results-mode-N a b c" lines, in order:
// the mode, then the personal, today's and all-time bests.
std::vector<std::vector<int>> bestResultsShown(const std::string& journal) {
  std::vector<std::vector<int>> shown;
  std::istringstream lines(journal);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("best-results-mode-");
    if (at == std::string::npos) continue;
    std::istringstream numbers(line.substr(at + 18));
    std::vector<int> row(4);
    numbers >> row[0] >> row[1] >> row[2] >> row[3];
    shown.push_back(row);
  }
  return shown;
}

// Saved scores with numbers of each mode's own: arcade 1xx, best shot 2xx,
// time trial 3xx; today's bests set now so that they count as today's.
void seedScores(const fs::path& file) {
  const std::string now = std::to_string(std::time(nullptr));
  const std::string text =
      "game_mode { game_mode: 0 score { personal_best: 111 today_best: 101 today_best_time: " + now + " } }\n" +
      "game_mode { game_mode: 1 score { personal_best: 222 today_best: 202 today_best_time: " + now + " } }\n" +
      "game_mode { game_mode: 2 score { personal_best: 333 today_best: 303 today_best_time: " + now + " } }\n";
  scores::Player player;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &player));
  ASSERT_TRUE(test_support::writeFile(file, player.SerializeAsString()));
}

// How many pixels of the box differ between the two pictures.
int changedIn(const test_support::PngImage& a, const test_support::PngImage& b, unsigned x0, unsigned y0, unsigned x1,
              unsigned y1) {
  int n = 0;
  for (unsigned y = y0; y < y1; ++y)
    for (unsigned x = x0; x < x1; ++x) n += !std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y));
  return n;
}

// How many pixels of the box are the table's yellow.
int yellowIn(const test_support::PngImage& p, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  int n = 0;
  for (unsigned y = y0; y < y1; ++y)
    for (unsigned x = x0; x < x1; ++x) {
      const uint8_t* c = p.at(x, y);
      n += c[0] > 150 && c[1] > 150 && c[2] < 100;
    }
  return n;
}

TEST_F(Kolvirt, ArrowKeysInTheMainMenuShowTheSelectedModesSavedBestResults) {
  seedScores(dir / "save" / "player_scores.binary");
  // Right, right, left, left: arcade, time trial, best shot, time trial,
  // arcade (the buttons' fixed order). The first picture waits for the
  // menu's open slide to come to rest, however long it takes; each key and
  // picture after it for the frame that drew the last key's table.
  const standin::ProgramRun r =
      run("log=main-menu-at-rest+0 screenshot arcade.png\n"
          "log=main-menu-at-rest+0 key press 106\n"
          "log=main-menu-at-rest+0 key release 106\n"
          "log=best-results-drawn-2-mode-2+0 screenshot timetrial.png\n"
          "log=best-results-drawn-2-mode-2+0 key press 106\n"
          "log=best-results-drawn-2-mode-2+0 key release 106\n"
          "log=best-results-drawn-3-mode-1+0 screenshot bestshot.png\n"
          "log=best-results-drawn-3-mode-1+0 key press 105\n"
          "log=best-results-drawn-3-mode-1+0 key release 105\n"
          "log=best-results-drawn-4-mode-2+0 key press 105\n"
          "log=best-results-drawn-4-mode-2+0 key release 105\n"
          "log=best-results-drawn-5-mode-0+0 screenshot back.png\n"
          "log=best-results-drawn-5-mode-0+0 message 3\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* name : {"arcade.png", "timetrial.png", "bestshot.png", "back.png"}) keep(dir / name);
  const std::map<int, std::vector<int>> saved = {
      {0, {0, 111, 101, 111}}, {1, {1, 222, 202, 222}}, {2, {2, 333, 303, 333}}};
  std::vector<int> modes;
  for (const std::vector<int>& row : bestResultsShown(r.journal)) {
    ASSERT_EQ(saved.count(row[0]), 1u) << r.journal;
    EXPECT_EQ(row, saved.at(row[0]));
    if (modes.empty() || modes.back() != row[0]) modes.push_back(row[0]);
  }
  EXPECT_EQ(modes, (std::vector<int>{0, 2, 1, 2, 0})) << r.journal;
  // Each mode's table was drawn once, in the keys' order, numbered on.
  double drawnBefore = 0;
  for (const char* drawn : {"best-results-drawn-1-mode-0", "best-results-drawn-2-mode-2", "best-results-drawn-3-mode-1",
                            "best-results-drawn-4-mode-2", "best-results-drawn-5-mode-0"}) {
    EXPECT_EQ(timesOf(r.journal, drawn).size(), 1u) << drawn << "\n" << r.journal;
    EXPECT_GT(firstTime(r.journal, drawn), drawnBefore) << drawn;
    drawnBefore = firstTime(r.journal, drawn);
  }
  EXPECT_EQ(timesOf(r.journal, "best-results-drawn-6-").size(), 0u) << r.journal;

  // The table's numbers column (right of the plate): drawn, and other
  // digits for the other modes. (Back at arcade the picture is not compared
  // pixel for pixel: the plate can still be a few pixels off in its slide.)
  const auto arcade = test_support::readPng(dir / "arcade.png");
  const auto timetrial = test_support::readPng(dir / "timetrial.png");
  const auto bestshot = test_support::readPng(dir / "bestshot.png");
  const auto back = test_support::readPng(dir / "back.png");
  for (const auto* p : {&arcade, &timetrial, &bestshot, &back}) EXPECT_GT(yellowIn(*p, 1040, 255, 1085, 312), 40);
  EXPECT_GT(changedIn(arcade, timetrial, 1040, 255, 1085, 312), 40);
  EXPECT_GT(changedIn(timetrial, bestshot, 1040, 255, 1085, 312), 40);
}

// Stores the language choice as a later run finds it.
void seedLanguage(const fs::path& file, const std::string& language) {
  settings::Settings stored;
  ASSERT_TRUE(
      google::protobuf::TextFormat::ParseFromString("first_run: false language: \"" + language + "\"", &stored));
  ASSERT_TRUE(test_support::writeFile(file, stored.SerializeAsString()));
}

std::string storedLanguage(const fs::path& file) {
  settings::Settings stored;
  EXPECT_TRUE(stored.ParseFromString(test_support::readFile(file)));
  return stored.language();
}

// Once the menu's buttons are at rest: its picture, then from the arcade
// button four steps right to the language button, and OK.
std::string pictureAndPressLanguage(const std::string& picture) {
  return "log=main-menu-at-rest+0 screenshot " + picture +
         "\n"
         "log=main-menu-at-rest+500 key press 106\n"
         "log=main-menu-at-rest+600 key release 106\n"
         "log=main-menu-at-rest+800 key press 106\n"
         "log=main-menu-at-rest+900 key release 106\n"
         "log=main-menu-at-rest+1100 key press 106\n"
         "log=main-menu-at-rest+1200 key release 106\n"
         "log=main-menu-at-rest+1400 key press 106\n"
         "log=main-menu-at-rest+1500 key release 106\n"
         "log=main-menu-at-rest+1700 key press 28\n"
         "log=main-menu-at-rest+1800 key release 28\n";
}

TEST_F(Kolvirt, TheLanguageButtonStoresRussianAndDrawsCyrillicLabelsAndASecondPressStoresEnglish) {
  // Each picture is taken when the program says its menu has come to rest,
  // however slow the machine; the Russian one in the run that starts from
  // the stored choice (that the labels change at the press itself is the
  // menu's unit test's business).
  const fs::path settingsFile = dir / "save" / "local_settings.binary";
  seedLanguage(settingsFile, "eng");
  const standin::ProgramRun r = run(pictureAndPressLanguage("english.png") + "log=language-stored-rus+200 message 3\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(timesOf(r.journal, "language-stored-").size(), 1u) << r.journal;
  EXPECT_EQ(storedLanguage(settingsFile), "rus");

  // The next run starts in Russian; the button's press there is the second.
  const standin::ProgramRun again =
      run(pictureAndPressLanguage("russian.png") + "log=language-stored-eng+200 message 3\n");
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(timesOf(again.journal, "language-stored-").size(), 1u) << again.journal;
  EXPECT_EQ(storedLanguage(settingsFile), "eng");
  // Both pictures precede the presses of their runs.
  for (const std::string* journal : {&r.journal, &again.journal})
    EXPECT_LT(firstTime(*journal, "=> screenshot("), firstTime(*journal, "=> key(28")) << *journal;

  // The mode buttons' labels: in other letters, and not blank.
  for (const char* name : {"english.png", "russian.png"}) keep(dir / name);
  const auto english = test_support::readPng(dir / "english.png");
  const auto russian = test_support::readPng(dir / "russian.png");
  EXPECT_GT(changedIn(english, russian, 265, 225, 560, 390), 500);
  EXPECT_GT(whiteIn(english, 265, 225, 560, 390), 300);
  EXPECT_GT(whiteIn(russian, 265, 225, 560, 390), 300);
}

TEST_F(Kolvirt, KeysAfterAModeIsChosenAreIgnoredUntilTheGameIsOn) {
  loopback::LoopbackHttpServer collector;
  // OK chooses arcade; right and OK at once after it, before the game state
  // comes, and again while the menu closes over the game.
  const standin::ProgramRun r =
      run("log=main-menu-at-rest+0 key press 28\n"
          "log=main-menu-at-rest+0 key release 28\n"
          "log=main-menu-at-rest+0 key press 106\n"
          "log=main-menu-at-rest+0 key release 106\n"
          "log=main-menu-at-rest+0 key press 28\n"
          "log=main-menu-at-rest+0 key release 28\n"
          "log=ui-state-2+100 key press 106\n"
          "log=ui-state-2+150 key release 106\n"
          "log=ui-state-2+200 key press 28\n"
          "log=ui-state-2+250 key release 28\n"
          "log=ready-to-kick+500 message 3\n",
          collector.base());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string& j = r.journal;
  EXPECT_EQ(timesOf(j, "ui-state-2").size(), 1u) << j;
  EXPECT_GT(firstTime(j, "ready-to-kick"), 0) << j;
  for (const std::vector<int>& row : bestResultsShown(j)) EXPECT_EQ(row[0], 0) << "the mode changed\n" << j;
  EXPECT_EQ(hitsWith(collector, "ea=start-arcade"), 1u);
  EXPECT_EQ(hitsWith(collector, "ea=start-timetrial"), 0u);
}

}  // namespace
