// The durnsey program run as a process on the stand-in: its argument log,
// the first-run settings file, the loading marks in order (on the load
// thread and inline), the paused start, the terminate message and a stop on
// missing configuration. Each run works in a copy of the generated data
// directory with a save directory of its own. Runs end by themselves
// (--test ends the program after its first playing update) or by a
// scripted message; no case waits for a moment on the wall clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DurnseyRun.h"
#include "FileContents.h"
#include "StandInProcess.h"

namespace fs = std::filesystem;

namespace {

using pool_test::Durnsey;
using standin::count;
using standin::ProgramRun;
using test_support::readFile;

TEST_F(Durnsey, LogsItsArgumentVector) {
  ProgramRun r = run({"a", "--profiler", "b", "--test"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.find("arv:\n    <a>\n    <--profiler>\n    <b>\n    <--test>\n"), std::string::npos) << r.out;
}

TEST_F(Durnsey, FirstRunWritesTheDefaultSettingsAndTheSecondReadsThemBack) {
  ASSERT_TRUE(fs::is_empty(dir / "save"));
  ProgramRun first = run({"--test"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string settings = readFile(dir / "save" / "settings");
  EXPECT_EQ(settings.rfind("---", 0), 0u) << settings;
  ASSERT_GE(settings.size(), 4u);
  EXPECT_EQ(settings.substr(settings.size() - 4), "...\n") << settings;
  EXPECT_NE(settings.find("lang: en"), std::string::npos) << settings;
  EXPECT_NE(readFile(dir / "data" / "settings-default.yaml").find("lang: en"), std::string::npos);
  EXPECT_NE(first.find("opening 'settings-default.yaml'"), std::string::npos);

  ProgramRun second = run({"--test"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.find("opening 'settings-default.yaml'"), std::string::npos) << second.out;
  EXPECT_EQ(readFile(dir / "save" / "settings"), settings);
}

TEST_F(Durnsey, MalformedSettingsAreReplacedByTheDefaults) {
  std::ofstream(dir / "save" / "settings") << "settings: [unclosed\n";
  ProgramRun r = run({"--test"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("yaml: settings: parse error at line"), std::string::npos) << r.err;
  EXPECT_NE(readFile(dir / "save" / "settings").find("lang: en"), std::string::npos);
}

TEST_F(Durnsey, LoadsOnItsThreadAfterTheSecondSplashFrame) {
  ProgramRun r = run({"--test"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectInOrder(r, {"event_prof: ", "load_early-start", "load_early-finish",
                    "setGameState: 0, timestamp: ", "onCreate-finish", "onUpdate-first", "first_render_completed",
                    "second_render_completed", "load-start", "load_textures-start", "load_layers-finish", "load-finish",
                    "load_task: time_since_load_completed: ", "setGameState: 1, timestamp: ", "first_regular_update",
                    "first_regular_update_completed", "onDestroy\n"});
  EXPECT_EQ(count(r.out, "load-start"), 1u);
  EXPECT_EQ(count(r.out, "onDestroy\n"), 1u);
}

TEST_F(Durnsey, NoAsyncLoadLoadsInsideCreate) {
  ProgramRun r = run({"--no-async-load", "--test"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectInOrder(r, {"load_early-finish", "load-start", "load-finish", "setGameState: 1, timestamp: ", "onCreate-finish",
                    "onUpdate-first", "first_regular_update", "onDestroy\n"});
  EXPECT_EQ(r.find("setGameState: 0,"), std::string::npos);
  EXPECT_EQ(r.find("first_render_completed"), std::string::npos);
  EXPECT_EQ(r.find("load_task:"), std::string::npos);
}

TEST_F(Durnsey, EndgameTestcaseEntersTheEndOfMatchAfterLoading) {
  for (const char* loading : {"", "--no-async-load"}) {
    std::vector<std::string> args{"--testcase", "endgame", "--test"};
    if (loading[0] != '\0') args.push_back(loading);
    ProgramRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    expectInOrder(r, {"load-finish", "setGameState: 22, timestamp: ", "first_regular_update"});
    EXPECT_EQ(r.find("setGameState: 1,"), std::string::npos) << loading;
  }
}

TEST_F(Durnsey, TerminateMessageDestroysTheFrameAndExitsZero) {
  // Whatever the frame is doing when the message comes (loading or playing),
  // it is destroyed once and the program ends normally.
  ProgramRun r = run({}, "resolution+1500 message 3\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.out, "onDestroy\n"), 1u) << r.out;
  EXPECT_NE(r.err.find("[*] This application will be terminated soon."), std::string::npos);
  size_t destroyed = r.out.find("onDestroy\n");
  ASSERT_NE(destroyed, std::string::npos);
  EXPECT_LT(r.out.find("onCreate-finish"), destroyed);
  EXPECT_NE(r.journal.find("ZELB_SYSTEM_Finalize("), std::string::npos);
}

TEST_F(Durnsey, TestPauseCopiesTheLogAndOpensNoWindow) {
  pid_t child = start({"a", "--test-pause"}, "");
  fs::path log = dir / "data" / "ozm.log";
  // Waits for the named event (the log copy's first line), not for a time.
  for (int i = 0; i < 1200 && readFile(log).find("Now duplicating ozm output to file 'ozm.log'") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The program sleeps for ever: it is stopped here.
  kill(child, SIGTERM);
  ProgramRun r = finish(child);
  EXPECT_NE(readFile(log).find("Now duplicating ozm output to file 'ozm.log'"), std::string::npos);
  EXPECT_NE(r.find("    <a>\n    <--test-pause>\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.journal.find("ZELB_SYSTEM_GetDisplayId("), std::string::npos) << r.journal;
  EXPECT_EQ(r.journal.find("ZELB_SYSTEM_SetResolution("), std::string::npos);
  EXPECT_EQ(r.find("creating egl context"), std::string::npos);
  EXPECT_EQ(r.find("onCreate"), std::string::npos);
}

struct BrokenData {
  const char* name;
  const char* file;
  const char* text;
  const char* logged;
};

class DurnseyBrokenData : public Durnsey, public testing::WithParamInterface<BrokenData> {};

TEST_P(DurnseyBrokenData, StopsWithOneLineAndANonZeroStatus) {
  const BrokenData& c = GetParam();
  if (c.text == nullptr)
    fs::remove(dir / "data" / c.file);
  else
    std::ofstream(dir / "data" / c.file) << c.text;
  // A saved match is kept: the program never had a match to save. What a
  // kill during an earlier save left beside it goes.
  std::ofstream(dir / "save" / "state") << "a saved match";
  std::ofstream(dir / "save" / "state.tmp") << "half a saved";
  ProgramRun r = run({"--test"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(readFile(dir / "save" / "state"), "a saved match");
  EXPECT_FALSE(fs::exists(dir / "save" / "state.tmp"));
  EXPECT_NE(r.err.find(c.logged), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("durnsey: the configuration could not be loaded: stopping"), std::string::npos) << r.err;
  EXPECT_EQ(count(r.out, "onDestroy\n"), 1u);
  EXPECT_EQ(r.find("onCreate-finish"), std::string::npos);
}

// A number that is not a number stops the program as a missing key does,
// instead of letting it play with balls of radius 0.
TEST_F(Durnsey, NumberKeyThatIsNotANumberStopsWithStatusTwo) {
  std::string main = readFile(dir / "data" / "main.yaml");
  const size_t at = main.find("ball_radius_scale: 1.08");
  ASSERT_NE(at, std::string::npos) << main;
  main.replace(at, std::string("ball_radius_scale: 1.08").size(), "ball_radius_scale: banana");
  std::ofstream(dir / "data" / "main.yaml") << main;
  std::ofstream(dir / "save" / "state") << "a saved match";
  ProgramRun r = run({"--test"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("config: main.yaml: key 'game/ball_radius_scale' is not a number: 'banana'"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("durnsey: the configuration could not be loaded: stopping"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir / "save" / "state"), "a saved match");
  EXPECT_EQ(r.find("onCreate-finish"), std::string::npos);
}

// Without a display to draw on (no X server, an unreachable one, or the
// stand-in told to run headless) the program says so in one line and ends
// with status 3, keeping the saved match.
struct NoDisplay {
  const char* name;
  std::map<std::string, std::string> env;
  std::vector<std::string> unset;
};

class DurnseyWithoutDisplay : public Durnsey, public testing::WithParamInterface<NoDisplay> {};

TEST_P(DurnseyWithoutDisplay, SaysSoInOneLineAndExitsThree) {
  std::ofstream(dir / "save" / "state") << "a saved match";
  standin::ChildOptions options;
  options.dir = dir;
  options.command = {DURNSEY_PATH};
  options.timeoutSeconds = 60;
  options.workDir = dir / "data";
  options.env = GetParam().env;
  options.unset = GetParam().unset;
  ProgramRun r = standin::run(options);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(count(r.err, "durnsey: cannot draw on the display (is there one?): stopping\n"), 1u) << r.err;
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir / "save" / "state"), "a saved match");
  EXPECT_EQ(count(r.out, "onDestroy\n"), 1u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Table, DurnseyWithoutDisplay,
                         testing::Values(NoDisplay{"Headless", {{"KWTV_HEADLESS", "1"}}, {}},
                                         NoDisplay{"NoDisplayVariable", {}, {"DISPLAY", "KWTV_HEADLESS"}},
                                         NoDisplay{"UnreachableDisplay", {{"DISPLAY", ":97"}}, {"KWTV_HEADLESS"}}),
                         [](const testing::TestParamInfo<NoDisplay>& info) { return std::string(info.param.name); });

// The program's own lines reach the platform's log, so a script waits for
// them: this run ends by a terminate message sent on one of them.
TEST_F(Durnsey, ScriptsWaitForTheProgramsOwnLogLines) {
  ProgramRun r = finish(start({}, "log=first_regular_update_completed+0 message 3\n", DURNSEY_PATH, 60));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("event_prof:"), std::string::npos) << r.err;
  expectInOrder(r, {"first_regular_update_completed", "onDestroy\n"});
}

// In the main menu, back asks whether to leave; right moves to "yes" and OK
// ends the program, with status 0 and without the TV's terminate message.
// Each key waits for the frame that shows what it is for.
TEST_F(Durnsey, YesInTheMainMenusLeaveQuestionEndsTheProgramWithStatusZero) {
  const std::string script =
      "log=main-menu-drawn+0 key press 412\n"
      "log=main-menu-drawn+0 key release 412\n"
      "log=leave-question-not-drawn+0 key press 106\n"
      "log=leave-question-not-drawn+0 key release 106\n"
      "log=leave-question-yes-drawn+0 key press 28\n"
      "log=leave-question-yes-drawn+0 key release 28\n";
  ProgramRun r = finish(start({}, script, DURNSEY_PATH, 120));
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t menu = r.find("setGameState: 3,");
  ASSERT_NE(menu, std::string::npos) << r.out;
  expectInOrder(r, {"setGameState: 3,", "durnsey: main-menu-drawn\n", "durnsey: leave-question-not-drawn\n",
                    "durnsey: leave-question-yes-drawn\n", "onDestroy\n"});
  EXPECT_EQ(r.find("setGameState: 1,", menu), std::string::npos) << "the program ended from the main menu";
  EXPECT_EQ(r.find("leave-question-none"), std::string::npos) << "a key answer is always highlighted";
}

INSTANTIATE_TEST_SUITE_P(Table, DurnseyBrokenData,
                         testing::Values(BrokenData{"MissingMainKey", "main.yaml", "game:\n  ball_radius_scale: 1\n",
                                                    "config: main.yaml: missing key 'physics'"},
                                         BrokenData{"MissingScreen", "screens.yaml", "rules:\n  controls: {}\n",
                                                    "config: screens.yaml: missing key 'help'"},
                                         BrokenData{"MalformedPlatform", "platform.yaml", "analytics: [\n",
                                                    "config: platform.yaml: missing key 'analytics'"},
                                         BrokenData{"MissingTextures", "textures.yaml", nullptr,
                                                    "config: cannot read 'textures.yaml'"},
                                         BrokenData{"ScreenPictureMissingFromTheTextureList", "textures.yaml",
                                                    "ui/back-normal:\n  localized: False\n",
                                                    "config: screens.yaml: missing key 'textures.yaml: "
                                                    "ui/answer-not-normal'"}),
                         [](const testing::TestParamInfo<BrokenData>& info) { return std::string(info.param.name); });

}  // namespace
