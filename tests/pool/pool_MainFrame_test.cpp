// The pool frame's update skeleton on a stepped clock, without a window:
// frame pacing, the cursor and background timers, the loading branch with
// its load task, the bots-play keys and teardown during a load. No renderer
// exists here, so nothing is drawn; everything else runs as in the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "ScratchFolder.h"
#include "dk_Main.h"
#include "ozm_Profiler.h"
#include "pool_MainFrame.h"
#include "pool_Options.h"
#include "pool_SteppedClock.h"
#include "zelb.h"

namespace pool {
namespace {

using pool_test::SteppedClock;

// The frame's first loading stage starts the media channels: the platform
// runs, headless and silent, for the whole binary.
class HeadlessPlatform : public testing::Environment {
 public:
  void SetUp() override {
    setenv("KWTV_HEADLESS", "1", 1);
    setenv("KWTV_MEDIA_OUTPUT", "silent", 1);
    // The analytics client keeps its id in the save folder: a fresh one.
    save = std::make_unique<test_scratch::Folder>("pool_mainframe_save");
    setenv("KWTV_SAVE_DIR", save->path().c_str(), 1);
    static const ZELB_CALLBACKS_T callbacks{};
    ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
  }
  void TearDown() override {
    ZELB_SYSTEM_Finalize();
    unsetenv("KWTV_SAVE_DIR");
    save.reset();
  }
  std::unique_ptr<test_scratch::Folder> save;
};
const testing::Environment* const platformEnvironment = testing::AddGlobalTestEnvironment(new HeadlessPlatform);

constexpr const char* kDataDirectory = POOL_DATA_DIR "/";

class FrameUpdate : public testing::Test {
 protected:
  void SetUp() override {
    resetStartOptions();
    makeFrame();
  }
  void TearDown() override {
    frame.reset();
    resetStartOptions();
  }

 public:
  // A frame made after the start-up options were parsed, as the program
  // makes it.
  void makeFrame() {
    frame.reset();
    frame = std::make_unique<MainFrame>(&context);
    frame->dataDirectory = kDataDirectory;
    frame->saveDirectory = save.path().string();
    frame->setClock(clock);
    frame->config.values.mouse_idle_time_hides_cursor = 0.05f;
    frame->config.values.autoplay_enabled = false;
    frame->load_early();
  }

  // One update `ms` after the previous frame start.
  void updateAfter(uint64_t ms) {
    clock.now += ms * 1000;
    frame->onUpdate(target);
  }

  ozm_Context context{dk_ApplicationMemoryUser, nullptr};
  SteppedClock clock{10'000'000};
  // Each test's own save folder: no match saved by one reaches another.
  test_scratch::Folder save{"pool_frame"};
  std::unique_ptr<MainFrame> frame;
  kw_vm_tagRenderTargetInfo target{};
};

TEST_F(FrameUpdate, PacesTwentyMillisecondsAndClampsAStallToOneSecond) {
  frame->match.state = GameState::MainMenu;
  updateAfter(5);
  EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{15});
  EXPECT_FLOAT_EQ(frame->frame_time, 0.020f);
  clock.sleeps.clear();
  updateAfter(3000);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_FLOAT_EQ(frame->frame_time, 1.0f);
}

TEST_F(FrameUpdate, CursorHidesOnceWhenIdleAndShowsAfterAPointerMove) {
  frame->match.state = GameState::MainMenu;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 6; ++i) updateAfter(20);
  std::string idle = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(frame->cursor_shown);
  size_t hide = idle.find("void hideCursor(void)\n");
  ASSERT_NE(hide, std::string::npos) << idle;
  EXPECT_EQ(idle.find("void hideCursor(void)\n", hide + 1), std::string::npos) << "hidden twice";

  frame->onPointerMove(dk_PointerEvent{1, 100, 100});
  EXPECT_FALSE(frame->cursor_shown) << "shown only by the next update";
  testing::internal::CaptureStdout();
  updateAfter(20);
  std::string moved = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(frame->cursor_shown);
  EXPECT_NE(moved.find("void showCursor(void)\n"), std::string::npos) << moved;
}

TEST_F(FrameUpdate, InTheBackgroundEachUpdateSleeps200Milliseconds) {
  frame->match.state = GameState::MainMenu;
  frame->onPause();
  updateAfter(30);
  EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{200});
  frame->onResume();
  clock.sleeps.clear();
  updateAfter(30);
  EXPECT_TRUE(clock.sleeps.empty());

  durnsey_bots_test = true;
  frame->onPause();
  updateAfter(30);
  EXPECT_TRUE(clock.sleeps.empty()) << "bots-play keeps running in the background";
}

TEST_F(FrameUpdate, IdlingInTheMenuStartsTheDemoAndAKeyEndsItAtTheNextUpdate) {
  frame->config.values.autoplay_enabled = true;
  frame->config.values.autoplay_time = 0.05f;
  frame->load_early();
  frame->match.state = GameState::MainMenu;
  for (int i = 0; i < 3; ++i) updateAfter(20);
  EXPECT_FALSE(frame->match.autoplay.autoplay_running) << "0.06 s idle, counted but not yet seen";
  updateAfter(20);
  EXPECT_TRUE(frame->match.autoplay.autoplay_running);
  updateAfter(20);
  ASSERT_EQ(frame->match.state, GameState::Aiming) << "the computer has placed the cue ball";
  EXPECT_NE(frame->bot.state, Bot::Wait);

  frame->onKeyDown(dk_KeyEvent{0, DK_KEY_OK, 0, 0, 0});
  EXPECT_EQ(frame->match.state, GameState::Aiming) << "the key only ends the demo";
  updateAfter(20);
  EXPECT_FALSE(frame->match.autoplay.autoplay_running);
  EXPECT_EQ(frame->bot.state, Bot::Wait);
  // MenuEnter, then the same update's step enters the menu.
  EXPECT_EQ(frame->match.state, GameState::MainMenu);
}

// The frame's analytics client reports the start and the help screen to the
// collection endpoint of the environment (a loopback server here).
TEST_F(FrameUpdate, EnteringHelpSendsTheHelpEventAfterThePageView) {
  loopback::LoopbackHttpServer server;
  // The set-up's frame (and its sender) goes before the endpoint is set.
  frame.reset();
  setenv("KWTV_ANALYTICS_URL", server.base().c_str(), 1);
  frame = std::make_unique<MainFrame>(&context);
  frame->dataDirectory = kDataDirectory;
  frame->saveDirectory = save.path().string();
  frame->setClock(clock);
  frame->config.values.autoplay_enabled = false;
  frame->config.values.analytics_agent = "durnsey-frame-test";
  frame->load_early();
  frame->match.state = GameState::MainMenu;
  frame->match.setGameState(GameState::HelpEnter);
  updateAfter(20);
  EXPECT_EQ(frame->match.state, GameState::Help);
  const bool received = server.waitForRequests(2);
  unsetenv("KWTV_ANALYTICS_URL");
  ASSERT_TRUE(received);
  const std::vector<loopback::HttpRequest> requests = server.requests();
  EXPECT_NE(requests[0].body.find("&t=pageview&"), std::string::npos) << requests[0].body;
  const size_t cid = requests[0].body.find("cid=");
  ASSERT_NE(cid, std::string::npos);
  EXPECT_EQ(requests[0].body.find('&', cid) - cid - 4, 36u) << requests[0].body;
  EXPECT_NE(requests[1].body.find("&ec=ui&ea=help&el=timestamp&ev="), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[0].head.find("User-Agent: durnsey-frame-test\r\n"), std::string::npos) << requests[0].head;
  EXPECT_EQ(requests.size(), 2u);
}

// Updates 20 ms apart until the frame leaves Loading; answers the count.
int updatesUntilLoaded(FrameUpdate& test, MainFrame& frame, int limit) {
  for (int i = 1; i <= limit; ++i) {
    test.updateAfter(20);
    if (frame.match.state != GameState::Loading) return i;
    // The load thread finishes in its own time; the frame only polls.
    if (frame.load_task && !frame.load_task->isDone()) std::this_thread::yield();
  }
  return -1;
}

TEST_F(FrameUpdate, LoadStartsAtTheSecondSplashFrameAndEndsInTheMenu) {
  frame->setGameState(GameState::Loading);
  updateAfter(20);
  EXPECT_EQ(frame->first_render_completed, 1);
  EXPECT_FALSE(frame->load_task);
  EXPECT_EQ(frame->match.state, GameState::Loading);
  // The second splash frame starts the task. With nothing to load it may
  // be done within the same update, which then (a frame time past 0.01 s)
  // already ends the loading.
  int updates = 1 + updatesUntilLoaded(*this, *frame, 100000);
  EXPECT_GE(updates, 2);
  EXPECT_EQ(frame->match.state, GameState::MenuMusic);
  EXPECT_FALSE(frame->load_task);
  EXPECT_EQ(frame->first_render_completed, std::min(updates, 3));
  // The playing updates run the menu states of the match, one a step.
  updateAfter(20);
  EXPECT_EQ(frame->match.state, GameState::MenuEnter);
  updateAfter(20);
  EXPECT_EQ(frame->match.state, GameState::MainMenu);
}

TEST_F(FrameUpdate, EndgameTestcaseIsAppliedOnlyAfterTheLoadEnded) {
  durnsey_testcase_name = "endgame";
  frame->setGameState(GameState::Loading);
  ASSERT_GE(updatesUntilLoaded(*this, *frame, 100000), 2);
  EXPECT_EQ(frame->match.state, GameState::EndgameEnter);
  EXPECT_FALSE(frame->load_task);
}

TEST_F(FrameUpdate, DestroyDuringTheLoadWaitsForTheLoadTask) {
  frame->setGameState(GameState::Loading);
  updateAfter(20);
  updateAfter(20);
  frame->onDestroy();
  EXPECT_FALSE(frame->load_task);
  frame.reset();
}

TEST_F(FrameUpdate, ItsMatchRunsAtTheParsedTimeFactor) {
  durnsey_time_factor = 8.0f;
  makeFrame();
  EXPECT_FLOAT_EQ(frame->match.startOptions.timeFactor, 8.0f);
  EXPECT_FALSE(frame->match.startOptions.paused);
  frame->match.state = GameState::RackOver;
  updateAfter(20);
  EXPECT_NEAR(frame->match.round_over_animation_timer, 0.020f * 8.0f / 3.0f, 1e-5f);
}

TEST_F(FrameUpdate, BotsPlayKeysPauseAndChangeTheTimeFactor) {
  durnsey_bots_test = true;
  makeFrame();
  frame->match.state = GameState::MainMenu;
  struct Step {
    int key;
    bool paused;
    float factor;
  } steps[] = {{DK_KEY_BACK, true, 1.0f},  {DK_KEY_UP, true, 2.0f},    {DK_KEY_BACK, false, 2.0f},
               {DK_KEY_DOWN, false, 1.0f}, {DK_KEY_DOWN, false, 0.0f}, {DK_KEY_DOWN, false, -1.0f}};
  for (const Step& step : steps) {
    frame->onKeyDown(dk_KeyEvent{0, step.key, 0, 0, 0});
    EXPECT_EQ(frame->match.startOptions.paused, step.paused) << step.key;
    EXPECT_FLOAT_EQ(frame->match.startOptions.timeFactor, step.factor) << step.key;
  }
  // The keys' changes outlast a pause of the program.
  frame->onKeyDown(dk_KeyEvent{0, DK_KEY_BACK, 0, 0, 0});
  frame->onPause();
  frame->onResume();
  EXPECT_TRUE(frame->match.startOptions.paused);
  EXPECT_FLOAT_EQ(frame->match.startOptions.timeFactor, -1.0f);

  frame->match.startOptions.botsPlay = false;
  frame->onKeyDown(dk_KeyEvent{0, DK_KEY_UP, 0, 0, 0});
  EXPECT_FLOAT_EQ(frame->match.startOptions.timeFactor, -1.0f) << "only in bots-play mode";
}

TEST_F(FrameUpdate, TestModeEndsTheProgramAfterTheFirstPlayingUpdate) {
  struct Case {
    bool dontQuit;
    bool running;
  } cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    durnsey_test = true;
    durnsey_test_dont_quit_after_update = c.dontQuit;
    frame->running = true;
    frame->match.state = GameState::Loading;
    updateAfter(20);
    EXPECT_TRUE(frame->running.load()) << "not while loading";
    // The second loading frame starts the load on its own thread: it must
    // have ended before the test moves the match on by hand, as the frame
    // itself only does once the load is done.
    if (frame->load_task) frame->load_task->join();
    frame->match.state = GameState::MainMenu;
    updateAfter(20);
    EXPECT_EQ(frame->running.load(), c.running);
  }
}

}  // namespace
}  // namespace pool

namespace pool {
namespace {

// With --profiler the frame prints the profiler's table every 3 s: a title
// row, then one line per point with its figures; never an empty line.
TEST(FrameProfiler, PrintsItsTableOfPointsEveryThreeSeconds) {
  resetStartOptions();
  ozm_ProfilerAttach(0);
  durnsey_profiler = true;
  ozm_Context context{dk_ApplicationMemoryUser, nullptr};
  SteppedClock clock{10'000'000};
  test_scratch::Folder save("pool_frame");
  auto frame = std::make_unique<MainFrame>(&context);
  frame->dataDirectory = kDataDirectory;
  frame->saveDirectory = save.path().string();
  frame->setClock(clock);
  frame->config.values.autoplay_enabled = false;
  frame->load_early();
  frame->load();
  frame->match.state = GameState::MainMenu;
  kw_vm_tagRenderTargetInfo target{};
  testing::internal::CaptureStdout();
  // 160 updates of 20 ms: one print after the first 3 s.
  for (int i = 0; i < 160; ++i) {
    clock.now += 20'000;
    frame->onUpdate(target);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  frame.reset();
  ozm_ProfilerAttach(0);
  resetStartOptions();
  const size_t title = out.find("Stats #");
  ASSERT_NE(title, std::string::npos) << out;
  // The point's name padded to 32 columns, then its figures.
  const size_t game = out.find("\n0 game", title);
  ASSERT_NE(game, std::string::npos) << out;
  const std::string row = out.substr(game + 1, out.find('\n', game + 1) - game - 1);
  EXPECT_GT(row.size(), 32u) << row;
  EXPECT_NE(out.find("\n0 render", title), std::string::npos) << out;
  EXPECT_EQ(out.find("\n\n"), std::string::npos) << out;
}

struct PrintCase {
  uint64_t stepMs;
  int updates;
  int prints;
};

class FrameProfilerPace : public testing::TestWithParam<PrintCase> {};

// The table is printed only once more than 3 s have passed since the last
// print (or the first loading stage), however the updates come.
TEST_P(FrameProfilerPace, PrintsAtMostEveryThreeSeconds) {
  const PrintCase& c = GetParam();
  resetStartOptions();
  ozm_ProfilerAttach(0);
  durnsey_profiler = true;
  ozm_Context context{dk_ApplicationMemoryUser, nullptr};
  SteppedClock clock{10'000'000};
  test_scratch::Folder save("pool_frame");
  auto frame = std::make_unique<MainFrame>(&context);
  frame->dataDirectory = kDataDirectory;
  frame->saveDirectory = save.path().string();
  frame->setClock(clock);
  frame->config.values.autoplay_enabled = false;
  frame->load_early();
  frame->load();
  frame->match.state = GameState::MainMenu;
  kw_vm_tagRenderTargetInfo target{};
  testing::internal::CaptureStdout();
  for (int i = 0; i < c.updates; ++i) {
    clock.now += c.stepMs * 1000;
    frame->onUpdate(target);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  frame.reset();
  ozm_ProfilerAttach(0);
  resetStartOptions();
  int prints = 0;
  for (size_t at = out.find("Stats #"); at != std::string::npos; at = out.find("Stats #", at + 1)) ++prints;
  EXPECT_EQ(prints, c.prints) << out;
}

INSTANTIATE_TEST_SUITE_P(Table, FrameProfilerPace,
                         testing::Values(PrintCase{20, 150, 0}, PrintCase{20, 151, 1}, PrintCase{20, 475, 3},
                                         PrintCase{1000, 10, 2}, PrintCase{3000, 4, 2}));

// Profile points cost nothing until a profiler is attached, so the frame
// attaches one only when --profiler asked for figures.
TEST(FrameProfiler, AttachedOnlyWithTheProfilerOption) {
  for (bool option : {false, true}) {
    resetStartOptions();
    ozm_ProfilerAttach(0);
    durnsey_profiler = option;
    ozm_Context context{dk_ApplicationMemoryUser, nullptr};
    MainFrame frame(&context);
    EXPECT_EQ(ozm_profilerAttached != 0, option);
  }
  ozm_ProfilerAttach(0);
  resetStartOptions();
}

}  // namespace
}  // namespace pool
