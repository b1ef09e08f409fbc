// The kolvirt program as the TV runs it, under the stand-in with a copy of
// the generated data set: the splash once its own clock has played a second,
// the loaders and their report, a terminate message in the middle of the
// load, the cursor's hiding, the remote's arrows putting the motion
// remote's sensors to sleep, and a loader that fails. Times come from the
// stand-in's journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PngPixels.h"
#include "ScratchFolder.h"
#include "StandInProcess.h"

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

  standin::ProgramRun run(const std::string& script) {
    standin::ChildOptions options;
    options.dir = dir;
    options.command = {KOLVIRT_PATH};
    options.script = script;
    options.timeoutSeconds = 120;
    options.workDir = dir / "data";
    options.env = {{"KWTV_MEDIA_OUTPUT", "silent"}, {"KWTV_SCREENSHOT_DIR", dir.string()}};
    options.unset = {"KWTV_ANALYTICS_URL"};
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
  const standin::ProgramRun r =
      run("log=drawn+5800 move 300 200\n"
          "log=drawn+6300 message 3\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string& j = r.journal;
  const double custom = firstTime(j, "ZELB_SYSTEM_SetCustomCursor(");
  const double hidden = firstTime(j, "ZELB_SYSTEM_SetCursorShape(9, 1, 0)");
  const double moved = firstTime(j, "=> mouse(");
  const double shown = firstTime(j, "ZELB_SYSTEM_SetCursorShape(0, 1, 0)");
  ASSERT_GT(custom, 0) << j;
  ASSERT_GT(hidden, 0) << j;
  ASSERT_GT(moved, 0) << j;
  EXPECT_LE(custom, hidden);
  EXPECT_LT(hidden, moved);
  EXPECT_GT(shown, moved) << j;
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

}  // namespace
