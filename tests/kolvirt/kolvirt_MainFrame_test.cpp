// The soccer frame without a window: where remote, pointer, wheel and
// sensor input go, the cursor's hiding, the view camera, the antialiasing
// hints, a game mode's wiring, pause and resume, the loaders' report, the
// lines that say what a frame drew, and the main-menu background's camera
// on a copy of the generated data set.
// What the stand-in was asked is read from its journal.
#include "kolvirt_MainFrame.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RecordedEvents.h"
#include "ScratchFolder.h"
#include "SimpleConfig.h"
#include "WaitUntil.h"
#include "kolvirt_GameModes.h"
#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Debug.h"
#include "ozm_Log.h"
#include "ozm_Profiler.h"
#include "ozm_ProfilerImpl.h"
#include "qv_Storage.h"
#include "simple_config.pb.h"
#include "zelb.h"

namespace {

namespace fs = std::filesystem;

using kolvirt_test::record;

class RecordingState : public UIState {
 public:
  void onKeyDown(const dk_KeyEvent& e) override { record("state down " + std::to_string(e.keyCode)); }
  void onKeyUp(const dk_KeyEvent& e) override { record("state up " + std::to_string(e.keyCode)); }
  void onWheel(const dk_WheelEvent& e) override { record("state wheel " + std::to_string(e.delta)); }
  void back() override { record("state back"); }
  void pause() override { record(name + " pause"); }
  void resume() override { record(name + " resume"); }
  bool cursorForcedHidden() const override { return hideCursor; }
  boost::intrusive_ptr<qv::CameraImpl> getBackgroundCamera() override { return camera; }
  // No id the saved state records: a pause writes no file.
  int32_t getName() const override { return -1; }
  std::string name = "current";
  bool hideCursor = false;
  boost::intrusive_ptr<qv::CameraImpl> camera;
};

class RecordingMenu : public menu::Menu {
 public:
  void onPointerMove(const dk_PointerEvent* e) override { record("menu pointer " + std::to_string(e->x)); }
};

class RecordingSensors : public SensorListener {
 public:
  void onAccelerometer(const dk_AccelerometerEvent&) override { record("mode accelerometer"); }
  void onSensorGyro(const dk_SensorGyroEvent&) override { record("mode gyro"); }
  void onSensorOrientation(const dk_SensorOrientationEvent&) override { record("mode orientation"); }
};

// A game mode whose start is only recorded (the field need not be loaded).
class RecordingMode : public BaseGameMode {
 public:
  RecordingMode(AssetsImpl& assets, Field& field) : BaseGameMode(assets, field) {}
  void onAccelerometer(const dk_AccelerometerEvent&) override { record("mode accelerometer"); }
  void onSensorGyro(const dk_SensorGyroEvent&) override { record("mode gyro"); }
  void onSensorOrientation(const dk_SensorOrientationEvent&) override { record("mode orientation"); }
  void init() override { record(std::string("mode init, hud ") + (hud != nullptr ? "set" : "unset")); }
  void ready() override { record("mode ready"); }
  int32_t getGameModeType() override { return 0; }
  void validate() override {}
  void goal() override {}
  Game& getGame() override { return game; }
  Game game;
};

// The stand-in reads its journal's name at the first platform call: one
// journal for the whole binary, each test reading what came after its start.
class Journal : public testing::Environment {
 public:
  void SetUp() override {
    path = fs::temp_directory_path() / ("kolvirt_frame_journal_" + std::to_string(getpid()) + ".txt");
    setenv("KWTV_JOURNAL", path.c_str(), 1);
  }
  void TearDown() override { fs::remove(path); }
  static inline fs::path path;
};

std::string journalFrom(std::uintmax_t offset) {
  std::ifstream in(Journal::path);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  return offset < text.size() ? text.substr(offset) : std::string();
}

std::uintmax_t journalSize() { return fs::exists(Journal::path) ? fs::file_size(Journal::path) : 0; }

class Frame : public testing::Test {
 protected:
  void SetUp() override {
    kolvirt_test::listen(&events);
    fs::copy(KOLVIRT_DATA_DIR, folder.path() / "data", fs::copy_options::recursive);
    previous = fs::current_path();
    fs::current_path(folder.path() / "data");
    kw_hal_qv_gles_impl::clearHintsForTesting();
  }
  void TearDown() override {
    frame.reset();
    fs::current_path(previous);
    kolvirt_test::listen(nullptr);
  }

  // Adds an integer key to the desktop layer, which decides integer keys
  // before its parents.
  void setKey(std::string key, int value) {
    const char* path = "config/simple_config.desktop.cfg";
    simple_config::Config config;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text.str(), &config));
    for (int i = 0; i < config.name_size(); ++i) {
      if (config.name(i) != key) continue;
      ASSERT_EQ(config.value(i).type(), simple_config::ValueType_integer);
      config.set_integer(config.value(i).id(), value);
      key.clear();
    }
    auto* entry = key.empty() ? nullptr : config.add_value();
    if (entry != nullptr) {
      entry->set_type(simple_config::ValueType_integer);
      entry->set_id(config.integer_size());
      entry->set_id_for_name(config.name_size());
      config.add_name(key);
      config.add_integer(value);
    }
    std::string out;
    ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(config, &out));
    std::ofstream(path) << out;
  }

  // A frame whose creation is taken as done, with a recording state and
  // menu in place of the real ones and a clock the test moves.
  void make() {
    frame = std::make_unique<MainFrame>(&context);
    frame->shutdownProtobuf = false;
    frame->nowMs = [this] { return nowMs; };
    frame->width = 1280;
    frame->height = 720;
    auto state = std::make_unique<RecordingState>();
    currentState = state.get();
    frame->currentUIState = std::move(state);
    frame->menu = std::make_unique<RecordingMenu>();
  }
  void create() {
    frame->created = true;
    frame->navigationMrcuOnly = ApplicationConfig::instance_->getBool("menu.navigation_mrcu_only", false);
  }

  // Runs `input` on a thread of its own while the test holds the frame
  // mutex: the input must wait for the mutex, which the mutex's waiter
  // count shows without a timed window, and end once it is released.
  void expectWaitsForTheFrameMutex(const std::function<void()>& input) {
    std::unique_lock lock(frame->frame_mutex);
    std::atomic<bool> returned{false};
    std::thread thread([&] {
      input();
      returned = true;
    });
    // Either event ends the wait: an input that takes no lock returns at
    // once and fails here instead of at the wait's limit.
    EXPECT_TRUE(test_support::waitUntil([&] { return frame->frame_mutex.waiters() == 1 || returned.load(); }));
    EXPECT_EQ(frame->frame_mutex.waiters(), 1);
    EXPECT_FALSE(returned.load()) << "returned while the test held the frame mutex";
    lock.unlock();
    thread.join();
    EXPECT_EQ(frame->frame_mutex.waiters(), 0);
  }

  static dk_KeyEvent key(int code, int source = 0) { return dk_KeyEvent{source, code, 0, 0, 0}; }
  static dk_PointerEvent pointer(int x) { return dk_PointerEvent{1, x, 5}; }
  // Runs the update's cursor step over `seconds` in frames of 100 ms.
  void frames(float seconds) {
    for (int i = 0; i < int(seconds * 10 + 0.5f); ++i) {
      nowMs += 100;
      frame->updateCursor(0.1f);
    }
  }

  ozm_Context context{11, nullptr};
  const test_scratch::Folder folder{"kolvirt_frame"};
  fs::path previous;
  std::vector<std::string> events;
  std::unique_ptr<MainFrame> frame;
  RecordingState* currentState = nullptr;
  uint64_t nowMs = 100000;
};

using Events = std::vector<std::string>;

TEST_F(Frame, KeysWheelAndSensorsAreIgnoredUntilTheFrameIsCreated) {
  make();
  auto mode = std::make_shared<RecordingSensors>();
  frame->sensorListener = mode;
  frame->onKeyDown(key(DK_KEY_OK));
  frame->onKeyUp(key(DK_KEY_BACK));
  frame->onWheel(dk_WheelEvent{0, 3});
  frame->onPointerMove(pointer(7));
  frame->onAccelerometer(dk_AccelerometerEvent{1, 2, 3});
  EXPECT_EQ(events, Events{});
  create();
  frame->onKeyDown(key(DK_KEY_OK));
  frame->onWheel(dk_WheelEvent{0, 3});
  frame->onAccelerometer(dk_AccelerometerEvent{1, 2, 3});
  EXPECT_EQ(events, (Events{"state down 62", "state wheel 3", "mode accelerometer"}));
}

TEST_F(Frame, TheWheelWaitsForTheFrameMutexAsKeysDo) {
  make();
  create();
  expectWaitsForTheFrameMutex([this] { frame->onWheel(dk_WheelEvent{0, -1}); });
  EXPECT_EQ(events, Events{"state wheel -1"});
}

TEST_F(Frame, KeysAndThePointerWaitForTheFrameMutex) {
  make();
  create();
  const struct {
    const char* name;
    std::function<void(MainFrame&)> input;
    Events recorded;
  } cases[] = {
      {"key down", [](MainFrame& f) { f.onKeyDown(key(DK_KEY_OK)); }, {"state down 62"}},
      {"back released", [](MainFrame& f) { f.onKeyUp(key(DK_KEY_BACK)); }, {"state back", "state up 63"}},
      {"pointer move", [](MainFrame& f) { f.onPointerMove(pointer(7)); }, {"menu pointer 7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    expectWaitsForTheFrameMutex([&] { c.input(*frame); });
    EXPECT_EQ(events, c.recorded);
  }
}

TEST_F(Frame, BackReleasedCallsBackThenKeyUp) {
  make();
  create();
  frame->onKeyUp(key(DK_KEY_BACK));
  frame->onKeyUp(key(DK_KEY_OK));
  EXPECT_EQ(events, (Events{"state back", "state up 63", "state up 62"}));
}

TEST_F(Frame, WithNavigationByMotionRemoteOnlyTheRemotesOkStaysAwayButBackAndPointerOkArrive) {
  setKey("menu.navigation_mrcu_only", 1);
  make();
  create();
  frame->onKeyDown(key(DK_KEY_OK));
  frame->onKeyDown(key(DK_KEY_BACK));
  frame->onKeyDown(key(DK_KEY_POINTER_OK, 1));
  frame->onKeyDown(key(DK_KEY_LEFT));
  EXPECT_EQ(events, (Events{"state down 63", "state down 65"}));
}

TEST_F(Frame, AnArrowKeySleepsTheSensorsAndMakesThePointerInertForThreeSeconds) {
  make();
  create();
  const auto mark = journalSize();
  frame->onKeyDown(key(DK_KEY_RIGHT));
  EXPECT_EQ(events, Events{"state down -4"});
  EXPECT_NE(journalFrom(mark).find("ZELB_MRCU_SleepSensor()"), std::string::npos) << journalFrom(mark);
  events.clear();
  frames(1.0f);
  frame->onPointerMove(pointer(1));  // 1 s after: the timer still runs
  frames(1.9f);
  frame->onPointerMove(pointer(2));  // 2.9 s
  frames(0.2f);
  frame->onPointerMove(pointer(3));  // 3.1 s: the timer has run out
  EXPECT_EQ(events, Events{"menu pointer 3"});
}

TEST_F(Frame, ThePointerNeverReachesTheMenuWithinASecondOfAnArrowKey) {
  make();
  create();
  frame->onKeyDown(key(DK_KEY_UP));
  events.clear();
  frame->arrowKeyTimer = 0.0f;  // as if the frames had run the timer out
  nowMs += 999;
  frame->onPointerMove(pointer(1));
  nowMs += 1;
  frame->onPointerMove(pointer(2));
  EXPECT_EQ(events, Events{"menu pointer 2"});
}

TEST_F(Frame, FiveSecondsWithoutPointerMovementHideTheCursorAndAMoveShowsIt) {
  make();
  create();
  const auto mark = journalSize();
  frames(4.9f);
  EXPECT_EQ(journalFrom(mark).find("SetCursorShape"), std::string::npos);
  // Whole seconds of frame times added up fall a float's breadth short of
  // 5: the frame after the one that reaches it hides the cursor.
  frames(0.3f);
  const std::string hidden = journalFrom(mark);
  const size_t custom = hidden.find("ZELB_SYSTEM_SetCustomCursor(");
  const size_t shape = hidden.find("ZELB_SYSTEM_SetCursorShape(9, 1, 0)");
  EXPECT_NE(custom, std::string::npos) << hidden;
  EXPECT_NE(shape, std::string::npos) << hidden;
  EXPECT_LT(custom, shape);
  EXPECT_FALSE(frame->cursorVisible);
  frames(3.0f);
  EXPECT_EQ(journalFrom(mark).find("ZELB_SYSTEM_SetCursorShape(9, 1, 0)", shape + 1), std::string::npos)
      << "hidden once";

  const auto moved = journalSize();
  frame->onPointerMove(pointer(5));
  frames(0.1f);
  EXPECT_NE(journalFrom(moved).find("ZELB_SYSTEM_SetCursorShape(0, 1, 0)"), std::string::npos) << journalFrom(moved);
  EXPECT_TRUE(frame->cursorVisible);
}

TEST_F(Frame, AStateThatForcesTheCursorHiddenKeepsItHiddenAfterAMove) {
  make();
  create();
  frames(5.3f);
  ASSERT_FALSE(frame->cursorVisible);
  currentState->hideCursor = true;
  const auto mark = journalSize();
  frame->onPointerMove(pointer(5));
  frames(0.5f);
  EXPECT_EQ(journalFrom(mark).find("SetCursorShape(0"), std::string::npos);
  EXPECT_FALSE(frame->cursorVisible);
}

TEST_F(Frame, WithoutABackgroundCameraEveryUpdateDrawsThroughAFreshDefaultCamera) {
  make();
  frame->mainRenderView = new qv::s3d::MainRenderViewImpl();
  boost::intrusive_ptr<qv::CameraImpl> first = frame->selectViewCamera();
  boost::intrusive_ptr<qv::CameraImpl> second = frame->selectViewCamera();
  ASSERT_TRUE(first);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(frame->mainRenderView->m_camera.get(), second.get());
  float fov, aspect, zNear, zFar;
  second->getPerspective(fov, aspect, zNear, zFar);
  EXPECT_EQ(fov, 90.0f);
  EXPECT_EQ(aspect, 1.0f);
  EXPECT_EQ(zNear, 100.0f);
  EXPECT_EQ(zFar, 10000.0f);
}

TEST_F(Frame, TheStatesBackgroundCameraGetsTheConfiguredStereoSettings) {
  setKey("render.s3d.focal_distance_used", 0);
  make();
  frame->mainRenderView = new qv::s3d::MainRenderViewImpl();
  currentState->camera = new qv::CameraImpl();
  currentState->camera->setFocalDistance(3.0f);
  EXPECT_EQ(frame->selectViewCamera().get(), currentState->camera.get());
  EXPECT_EQ(frame->mainRenderView->m_camera.get(), currentState->camera.get());
  // The data set configures both distances (floats: its base layer decides).
  const PlatformConfig& config = *ApplicationConfig::instance_;
  ASSERT_TRUE(config.hasFloat("render.s3d.eye_separation"));
  EXPECT_NE(config.getFloat("render.s3d.eye_separation"), 0.0f);
  EXPECT_EQ(currentState->camera->getEyeSeparation(), config.getFloat("render.s3d.eye_separation"));
  EXPECT_EQ(currentState->camera->getFocalDistance(), config.getFloat("render.s3d.focal_distance"));
  EXPECT_FALSE(currentState->camera->isFocalDistanceUsed());
}

struct AntialiasingCase {
  const char* name;
  int enabled;  // -1: the key absent
  std::vector<int> sampleBuffers;
  int selected;
};

class Antialiasing : public Frame, public testing::WithParamInterface<AntialiasingCase> {};

TEST_P(Antialiasing, TheConfigFollowsTheSetting) {
  const AntialiasingCase& c = GetParam();
  if (c.enabled >= 0) setKey("render.fullscreen_aa.enabled", c.enabled);
  make();
  EXPECT_EQ(kw_hal_qv_gles_impl::selectConfigByHints(c.sampleBuffers.data(), int(c.sampleBuffers.size())), c.selected);
}

INSTANTIATE_TEST_SUITE_P(Settings, Antialiasing,
                         testing::Values(AntialiasingCase{"OffGivesTheFirstConfig", 0, {0, 1, 0, 1, 0}, 0},
                                         AntialiasingCase{"AbsentGivesTheFirstConfig", -1, {0, 1, 0, 1, 0}, 0},
                                         AntialiasingCase{
                                             "OnWithoutCountsGivesTheLastMultisampled", 1, {0, 1, 0, 1, 0}, 3},
                                         AntialiasingCase{"OnWithNoMultisampledConfigGivesTheFirst", 1, {0, 0, 0}, 0}),
                         [](const testing::TestParamInfo<AntialiasingCase>& info) { return info.param.name; });

TEST_F(Antialiasing, SampleCountsAreHandedOnAsDecimalHints) {
  setKey("render.fullscreen_aa.enabled", 1);
  setKey("render.fullscreen_aa.samples.preferred", 4);
  setKey("render.fullscreen_aa.samples.max", 4);
  make();
  const std::vector<int> samples{0, 2, 4, 8, 4, 2};
  EXPECT_EQ(kw_hal_qv_gles_impl::selectConfigByHints(samples.data(), int(samples.size())), 2);
}

TEST_F(Frame, AGameModeIsWiredInitialisedReadiedAndHearsTheSensorsWhileItLives) {
  make();
  create();
  // The frame's own assets and field come with its create event, which
  // this test leaves out.
  AssetsImpl assets;
  Field field(&frame->physicsManager, 0.01f, [](const char*) { return boost::intrusive_ptr<qv::SceneImpl>(); });
  frame->gameHud = std::make_unique<GameHud>();
  auto mode = std::make_shared<RecordingMode>(assets, field);
  EXPECT_EQ(frame->createGameMode(mode).get(), mode.get());
  EXPECT_EQ(mode->hud, frame->gameHud.get());
  frame->onSensorGyro(dk_SensorGyroEvent{});
  frame->onSensorOrientation(dk_SensorOrientationEvent{});
  mode.reset();
  frame->onSensorGyro(dk_SensorGyroEvent{});
  EXPECT_EQ(events, (Events{"mode init, hud set", "mode ready", "mode gyro", "mode orientation"}));
}

TEST_F(Frame, PausePausesThePendingStateWhenThereIsOneAndResumeTheCurrent) {
  make();
  create();
  frame->onPause();
  EXPECT_FALSE(frame->active.load());
  auto pending = std::make_unique<RecordingState>();
  pending->name = "pending";
  frame->pendingUIState = std::move(pending);
  frame->onPause();
  frame->onResume();
  EXPECT_TRUE(frame->active.load());
  EXPECT_EQ(events, (Events{"current pause", "pending pause", "current resume"}));
}

TEST_F(Frame, AFailedLoaderIsReportedOnceAllAreDoneAndStopsTheProgramWithStatusOne) {
  make();
  create();
  frame->assets = std::make_unique<AssetsImpl>();
  AssetsImpl* assets = frame->assets.get();
  std::atomic<bool> release{false};
  frame->loaders.push_back(makeAssetAsyncLoader(assets, [assets] { assets->getQVScene("data/gone"); }));
  frame->loaders.push_back(makeAssetAsyncLoader(assets, [&] {
    while (!release) std::this_thread::yield();
  }));
  ASSERT_TRUE(test_support::waitUntil([&] { return frame->loaders.front()->isDone(); }));
  frame->checkLoaders();
  EXPECT_TRUE(frame->running.load()) << "reported only when every loader is done";
  release = true;
  ASSERT_TRUE(test_support::waitUntil([&] { return frame->loaders.back()->isDone(); }));
  frame->checkLoaders();
  EXPECT_FALSE(frame->running.load());
  EXPECT_EQ(MainFrame::exitStatus.load(), 1);
  EXPECT_EQ(frame->loaderFailure(), "data/field: type 8: 'data/gone.qv' could not be loaded");
  MainFrame::exitStatus.store(0);
}

TEST_F(Frame, TheDebugTextHooksCountTextsOfALineAndGoWithTheFrame) {
  make();
  frame->installDebugTextHooks();
  ozm_DbgDrawString(0, 7, "a");
  ozm_DbgDrawString(5, 7, "b");
  ozm_DbgDrawString(9, 7, "c");
  EXPECT_EQ(frame->debugTextCount, 2);
  ozm_DbgDrawString(0, 8, "d");
  EXPECT_EQ(frame->debugTextCount, 0);
  EXPECT_EQ(frame->debugTextY, 8);
  EXPECT_EQ(ozm_DbgDrawStringWidth("abc"), 1);
  EXPECT_EQ(ozm_DbgDrawStringSurfaceHeight(), 10);
  frame.reset();
  ozm_DbgDrawString(0, 9, "after");  // reaches no destroyed frame
}

TEST_F(Frame, TheConfigurationSwitchesTheOverlayAndTheFrameRateText) {
  make();
  EXPECT_FALSE(frame->debugDrawEnabled);
  EXPECT_FALSE(frame->fpsEnabled);
  frame.reset();
  setKey("debug.draw.enabled", 1);
  setKey("debug.fps.enabled", 1);
  make();
  EXPECT_TRUE(frame->debugDrawEnabled);
  EXPECT_TRUE(frame->fpsEnabled);
}

TEST_F(Frame, EveryUpdateStampsTheFrameRateCounterByTheFramesClock) {
  make();
  create();
  for (int i = 0; i < 5; ++i) {
    nowMs += 40;
    frame->onUpdate(kw_vm_tagRenderTargetInfo{});
  }
  EXPECT_EQ(frame->fpsCounter.stored(), 5u);
  EXPECT_STREQ(frame->fpsCounter.getStr(), " 25.0");
}

// The frame's steps around the moments a frame drew, which it keeps to
// itself.
struct DrawnSet : MainFrame {
  using MainFrame::DrawnMoments;
  static DrawnMoments moments(MainFrame& frame) { return (frame.*(&DrawnSet::momentsOfThisFrame))(); }
  static void presented(MainFrame& frame, const DrawnMoments& drawn) { (frame.*(&DrawnSet::framePresented))(drawn); }
};
using Moments = DrawnSet::DrawnMoments;

// The frame's lines of moments a frame drew, as the log prints them.
int recordDrawnLines(int, const char* text) {
  const std::string line(text);
  for (const char* stem : {"-at-rest", "splash-second", "-popup-", "best-results-drawn"})
    if (line.find(stem) != std::string::npos) record(text);
  return 0;
}

class DrawnLines : public Frame {
 protected:
  void SetUp() override {
    Frame::SetUp();
    ozm_log_setcopy(&recordDrawnLines);
    make();
    create();
  }
  void TearDown() override {
    ozm_log_setcopy(nullptr);
    Frame::TearDown();
  }
  // One update, then its frame presented as having drawn the main menu at
  // rest or not. Without a renderer the update itself presents nothing:
  // the test says what the frame drew, in the state the update left.
  void frameShowing(bool menuAtRest) {
    nowMs += 40;
    frame->onUpdate(kw_vm_tagRenderTargetInfo{});
    Moments drawn = DrawnSet::moments(*frame);
    drawn.mainMenuAtRest = menuAtRest;
    DrawnSet::presented(*frame, drawn);
  }
};

// A present only hands the frame over; the frame is on the screen once
// the frame after it has been presented, and only then is its moment told.
struct MomentCase {
  const char* name;
  void (*set)(Moments&);
  const char* line;
};

class DrawnMoment : public DrawnLines, public testing::WithParamInterface<MomentCase> {};

TEST_P(DrawnMoment, IsToldOnceTheFrameAfterTheOneThatDrewItHasBeenPresented) {
  Moments drawn;
  GetParam().set(drawn);
  DrawnSet::presented(*frame, Moments{});
  DrawnSet::presented(*frame, drawn);
  EXPECT_EQ(events, Events{}) << "presented, but maybe not yet on the screen";
  DrawnSet::presented(*frame, drawn);
  EXPECT_EQ(events, Events{GetParam().line});
  DrawnSet::presented(*frame, drawn);
  EXPECT_EQ(events, Events{GetParam().line}) << "once";
}

INSTANTIATE_TEST_SUITE_P(
    Each, DrawnMoment,
    testing::Values(
        MomentCase{"SplashSecond", [](Moments& m) { m.splashSecondPlayed = true; }, "[kolvirt] splash-second-played\n"},
        MomentCase{"MainMenuAtRest", [](Moments& m) { m.mainMenuAtRest = true; }, "[kolvirt] main-menu-at-rest\n"},
        MomentCase{"HudAtRest", [](Moments& m) { m.hudAtRest = true; }, "[kolvirt] hud-at-rest\n"},
        MomentCase{"PausePopupOpen", [](Moments& m) { m.pausePopupOpen = true; }, "[kolvirt] pause-popup-open\n"},
        MomentCase{"EndgamePopupOpen", [](Moments& m) { m.endgamePopupOpen = true; }, "[kolvirt] endgame-popup-open\n"},
        MomentCase{"BestResults",
                   [](Moments& m) {
                     m.bestResults = 3;
                     m.bestResultsMode = 1;
                   },
                   "[kolvirt] best-results-drawn-3-mode-1\n"}),
    [](const testing::TestParamInfo<MomentCase>& info) { return std::string(info.param.name); });

TEST_F(DrawnLines, APopupClosedIsToldOnceTheFrameAfterTheFirstWithoutItHasBeenPresented) {
  Moments open;
  open.pausePopupOpen = true;
  for (int i = 0; i < 3; ++i) DrawnSet::presented(*frame, open);
  ASSERT_EQ(events, Events{"[kolvirt] pause-popup-open\n"});
  DrawnSet::presented(*frame, Moments{});
  EXPECT_EQ(events.size(), 1u) << "the closed popup's frame is presented, but maybe not yet on the screen";
  DrawnSet::presented(*frame, Moments{});
  EXPECT_EQ(events, (Events{"[kolvirt] pause-popup-open\n", "[kolvirt] pause-popup-closed\n"}));
}

TEST_F(DrawnLines, TheMainMenusRestIsToldOncePerStateAndAgainWhenTheMenuComesBackInANewState) {
  const Events told{"[kolvirt] main-menu-at-rest\n"};
  frameShowing(false);
  frameShowing(true);
  EXPECT_EQ(events, Events{});
  frameShowing(true);
  EXPECT_EQ(events, told);
  // Still at rest, then hidden by a popup and back at rest: the same state
  // said it already.
  for (bool menuAtRest : {true, false, true, true}) frameShowing(menuAtRest);
  EXPECT_EQ(events, told);
  // The menu is left for another state, and that state's menu comes to
  // rest in its turn.
  frame->pendingUIState = std::make_unique<RecordingState>();
  frameShowing(false);
  frameShowing(false);
  EXPECT_EQ(events, told);
  frameShowing(true);
  frameShowing(true);
  EXPECT_EQ(events, (Events{told[0], told[0]}));
  frameShowing(true);
  EXPECT_EQ(events.size(), 2u);
}

// The told rest belongs to the state that drew the frame: a frame of the
// state just left reaches the screen after the next state is installed,
// and that state's rest was told already.
TEST_F(DrawnLines, ALeftStatesLastFrameThatReachesTheScreenAfterTheNextStateCameIsNotToldAgain) {
  frameShowing(true);
  frameShowing(true);
  ASSERT_EQ(events, Events{"[kolvirt] main-menu-at-rest\n"});
  frame->pendingUIState = std::make_unique<RecordingState>();
  frameShowing(false);
  frameShowing(false);
  EXPECT_EQ(events.size(), 1u);
}

// Depth of a point by name in the profiler's table; -1 when there is none.
const ozm_Profiler::Point* profilerPoint(const char* name) {
  const ozm_Profiler& p = ozm_Profiler::instance();
  for (int32_t i = 0; i < p.pointCount(); ++i)
    if (std::string(p.point(i).name) == name) return &p.point(i);
  return nullptr;
}

TEST_F(Frame, AnUpdateIsTimedUnderItsFourProfilerPointsNestedInTheirOrder) {
  make();
  create();
  ozm_ProfilerAttach(1);
  kw_vm_tagRenderTargetInfo info{};
  info.width = 1280;
  info.height = 720;
  frame->onUpdate(info);
  frame->onUpdate(info);
  ozm_ProfilerAttach(0);
  const char* names[] = {"main-loop", "onUpdate", "render", "render-world"};
  int32_t depth = -1;
  for (const char* name : names) {
    const ozm_Profiler::Point* point = profilerPoint(name);
    ASSERT_NE(point, nullptr) << name;
    EXPECT_EQ(point->frameHits, 1) << name;
    EXPECT_GE(point->totalHits, 2) << name;
    EXPECT_EQ(point->nesting, 0) << name;
    // Each inside the one before.
    EXPECT_GT(point->depth, depth) << name;
    depth = point->depth;
  }
  EXPECT_EQ(ozm_Profiler::instance().currentDepth(), 0);
}

// The background on the data set's field, its loader without the delay.
class Background : public Frame {
 protected:
  void setTransitionTime(const char* seconds) {
    std::ofstream("config/menu/camera_transition.cfg") << "transition_time: " << seconds << "\n";
  }
  void start() {
    background = std::make_unique<MainFrame::MainMenuBackground>(assets, nullptr, 0);
    ASSERT_TRUE(test_support::waitUntil([&] { return background->loader->isDone(); }));
    ASSERT_EQ(background->loader->failure(), "");
    ASSERT_TRUE(background->world());
    target = static_cast<qv::CameraImpl*>(background->world()->findByName("Camera_main_menu").get());
    ASSERT_TRUE(target);
  }
  float distanceToTarget() {
    const AncestorSpaceTransform goal = getAncestorSpaceTransform(*target);
    Vec3 at;
    background->menuCamera->getTranslation(&at[0], &at[1], &at[2]);
    float sum = 0;
    for (int i = 0; i < 3; ++i) sum += (at[i] - goal.translation[i]) * (at[i] - goal.translation[i]);
    return std::sqrt(sum);
  }
  void steps(int count, float seconds) {
    for (int i = 0; i < count; ++i) background->update(UpdateTime{0, seconds});
  }

  AssetsImpl assets;
  std::unique_ptr<MainFrame::MainMenuBackground> background;
  boost::intrusive_ptr<qv::CameraImpl> target;
};

TEST_F(Background, TheLoaderPutsItsOwnCameraAtTheMenuViewOfAnOpaqueField) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(background->world()->getActiveCamera().get(), background->menuCamera.get());
  EXPECT_EQ(background->menuCamera->getUserID(), background->world()->findByName("the_camera")->getUserID());
  EXPECT_FALSE(background->transition);
  EXPECT_LT(distanceToTarget(), 1e-3f);
  EXPECT_EQ(background->world()->getBackground()->getColor()[3], 1.0f);
}

TEST_F(Background, AOneSecondGlideReachesTheMenuViewAboutASecondAfterReset) {
  setTransitionTime("1.0");
  ASSERT_NO_FATAL_FAILURE(start());
  background->menuCamera->setTranslation(0, -3000, 500);
  background->reset();
  ASSERT_TRUE(background->transition);
  const float away = distanceToTarget();
  EXPECT_GT(away, 100.0f);
  steps(45, 0.02f);  // 900 ms
  EXPECT_TRUE(background->transition->playing.load());
  EXPECT_GT(distanceToTarget(), 0.001f * away);
  EXPECT_LT(distanceToTarget(), 0.05f * away);
  steps(5, 0.02f);  // 1000 ms
  EXPECT_FALSE(background->transition->playing.load());
  EXPECT_LT(distanceToTarget(), 0.5f);
}

TEST_F(Background, DestroyingTheGlideEarlySnapsTheCameraToTheMenuView) {
  setTransitionTime("1.0");
  ASSERT_NO_FATAL_FAILURE(start());
  background->menuCamera->setTranslation(0, -3000, 500);
  background->reset();
  steps(5, 0.02f);
  EXPECT_GT(distanceToTarget(), 100.0f);
  background->transition.reset();
  EXPECT_LT(distanceToTarget(), 1e-3f);
}

struct SnapCase {
  const char* name;
  const char* seconds;  // null: no file at all
};

class ShortGlide : public Background, public testing::WithParamInterface<SnapCase> {};

TEST_P(ShortGlide, SnapsTheCameraWithoutATransition) {
  if (GetParam().seconds)
    setTransitionTime(GetParam().seconds);
  else
    fs::remove("config/menu/camera_transition.cfg");
  ASSERT_NO_FATAL_FAILURE(start());
  background->menuCamera->setTranslation(0, -3000, 500);
  background->reset();
  EXPECT_FALSE(background->transition);
  EXPECT_LT(distanceToTarget(), 1e-3f);
  steps(3, 0.02f);
  EXPECT_LT(distanceToTarget(), 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortGlide,
                         testing::Values(SnapCase{"Zero", "0"}, SnapCase{"Missing", nullptr},
                                         SnapCase{"BelowThreeMilliseconds", "0.0029"}, SnapCase{"Negative", "-1"}),
                         [](const testing::TestParamInfo<SnapCase>& info) { return info.param.name; });

TEST_F(Background, WithoutAMenuCameraThereIsNoGlideAndTheCameraStays) {
  ASSERT_NO_FATAL_FAILURE(start());
  target->setUserID(0);
  background->menuCamera->setTranslation(1, 2, 3);
  background->reset();
  EXPECT_FALSE(background->transition);
  Vec3 at;
  background->menuCamera->getTranslation(&at[0], &at[1], &at[2]);
  EXPECT_EQ(at, (Vec3{1, 2, 3}));
}

// The field's loader and the background's both change the field world:
// the background waits until the field's loader is over, whatever its end.
TEST_F(Background, LeavesTheFieldWorldAloneUntilTheFieldsLoaderIsOver) {
  std::mutex lock;
  std::vector<std::string> order;
  std::atomic<bool> release{false};
  std::promise<void> over;
  std::shared_future<void> fieldLoaded = over.get_future().share();
  auto fieldLoader = makeAssetAsyncLoader(
      &assets,
      [&] {
        while (!release) std::this_thread::yield();
        std::lock_guard hold(lock);
        // Nothing of the background's is in the world yet.
        order.push_back(assets.getQVScene("data/field")->findByName("the_camera") ? "camera before the field"
                                                                                  : "field");
      },
      std::move(over));
  background = std::make_unique<MainFrame::MainMenuBackground>(assets, nullptr, 0, fieldLoaded);
  // Either event ends the wait: a background that does not wait for the
  // field's loader is done at once and fails here, not at the wait's limit.
  EXPECT_TRUE(
      test_support::waitUntil([&] { return background->waitingForField.load() || background->loader->isDone(); }));
  EXPECT_TRUE(background->waitingForField.load());
  EXPECT_FALSE(background->loader->isDone());
  EXPECT_FALSE(background->world());
  release = true;
  ASSERT_TRUE(test_support::waitUntil([&] { return background->loader->isDone(); }));
  EXPECT_FALSE(background->waitingForField.load());
  ASSERT_EQ(background->loader->failure(), "");
  ASSERT_TRUE(background->world());
  EXPECT_EQ(order, std::vector<std::string>{"field"});
  EXPECT_TRUE(background->world()->findByName("the_camera"));
}

TEST_F(Background, AFieldLoaderThatFailsStillLetsTheBackgroundLoad) {
  std::promise<void> over;
  std::shared_future<void> fieldLoaded = over.get_future().share();
  auto fieldLoader = makeAssetAsyncLoader(
      &assets, [] { throw std::runtime_error("no field"); }, std::move(over));
  background = std::make_unique<MainFrame::MainMenuBackground>(assets, nullptr, 0, fieldLoaded);
  ASSERT_TRUE(test_support::waitUntil([&] { return background->loader->isDone(); }));
  EXPECT_EQ(background->loader->failure(), "");
  EXPECT_TRUE(background->world());
}

// Loader 3's work, which the frame keeps to itself.
struct FieldPreload : MainFrame {
  static void run(MainFrame& frame) { (frame.*(&FieldPreload::preloadField))(); }
  // The frame's field over its assets, and loader 3 preloading it.
  static void start(MainFrame& frame) {
    AssetsImpl* assets = frame.assets.get();
    frame.field = std::make_unique<Field>(&frame.physicsManager, frame.physicsScale,
                                          [assets](const char* name) { return assets->getQVScene(name); });
    std::promise<void> over;
    frame.fieldLoaded = over.get_future().share();
    frame.loaders.push_back(makeAssetAsyncLoader(
        assets, [&frame] { run(frame); }, std::move(over)));
  }
};

// The frame's field on the data set: preloaded by loader 3's work with the
// configured bias, its flashes run by the background's update.
TEST_F(Frame, TheFieldsPreloadBuildsItsWorldAndTakesTheConfiguredBias) {
  setKey("field.visual.texture_mipmap_lodbias", -1);
  make();
  frame->assets = std::make_unique<AssetsImpl>();
  AssetsImpl* assets = frame->assets.get();
  FieldPreload::start(*frame);
  auto background = std::make_unique<MainFrame::MainMenuBackground>(*assets, frame.get(), 0, frame->fieldLoaded);
  ASSERT_TRUE(test_support::waitUntil([&] { return background->loader->isDone(); }));
  // The field loader keeps its promise before its task is marked done: the
  // background can finish in between.
  ASSERT_TRUE(test_support::waitUntil([&] { return frame->loaders.back()->isDone(); }));
  ASSERT_EQ(frame->loaders.back()->failure(), "");
  Field& field = *frame->field;
  EXPECT_EQ(field.visual->scene, assets->getQVScene("data/field"));
  EXPECT_EQ(background->world(), field.visual->scene);
  ASSERT_TRUE(field.physical->world);
  EXPECT_TRUE(field.physical->innerTrigger && field.physical->outerTrigger && field.physical->netTrigger);
  EXPECT_EQ(field.stadium.field().visual().texture_mipmap_lodbias(), -1.0f);
  EXPECT_EQ(field.visual->fieldTextureBias, -1.0f);
  EXPECT_EQ(field.visual->markingTextureBias, -1.0f);
  ASSERT_EQ(field.visual->particles.systems.size(), 4u);
  background->update(UpdateTime{1500, 0.1f});
  for (const auto& system : field.visual->particles.systems) EXPECT_FLOAT_EQ(system->time, 101.5f);
  background.reset();
  frame->loaders.clear();
}

// The frame's loaders on the data set, then an arcade game made from what
// they built, stepped as the game screen steps it: the keeper first, then
// the mode.
TEST_F(Frame, TheBackgroundPutsTheKeeperOnTheFieldAndAnArcadeGameGetsAKeeperThatSaves) {
  make();
  create();
  frame->assets = std::make_unique<AssetsImpl>();
  AssetsImpl* assets = frame->assets.get();
  assets->loadKeeper();
  // As the create event finds it.
  assets->ballMesh =
      static_cast<qv::MeshImpl*>(qv::StorageImpl::instance()->getScene("./data/ball.qv")->findByName("ball_00").get());
  ASSERT_TRUE(assets->ballMesh);
  FieldPreload::start(*frame);
  frame->menuBackgrounds.push_back(
      std::make_shared<MainFrame::MainMenuBackground>(*assets, frame.get(), 0, frame->fieldLoaded));
  AsyncTask& loader = *frame->menuBackgrounds.front()->loader;
  ASSERT_TRUE(test_support::waitUntil([&] { return loader.isDone(); }));
  ASSERT_EQ(loader.failure(), "");
  ASSERT_TRUE(frame->keeper);
  ASSERT_TRUE(frame->keeperController);
  EXPECT_EQ(frame->keeperController->keeper, frame->keeper.get());
  EXPECT_EQ(frame->keeper->skinned, assets->keeperSkinned.get());
  EXPECT_EQ(frame->keeper->node->getParent(), frame->field->visual->scene.get());
  // The controller's tables come from the data set.
  EXPECT_FALSE(frame->keeperController->actionData.defendedSquares.empty());
  EXPECT_FALSE(frame->keeperController->actionData.timeSegments.empty());
  EXPECT_EQ(frame->keeperController->actionData.gravity, 980.0f);

  std::srand(58);
  frame->gameHud = std::make_unique<GameHud>();
  auto arcade =
      std::make_shared<Arcade>(*assets, *frame->field, frame->textDrawer.get(), frame->keeper, frame->keeperController);
  arcade->record.dontLooseBalls = true;
  arcade->physicsClock = [this] { return nowMs * 1000; };
  testing::internal::CaptureStdout();
  std::shared_ptr<BaseGameMode> mode;
  EXPECT_NO_THROW(mode = frame->createGameMode(arcade));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("[GAME] no keeper on the field"), std::string::npos) << out;
  ASSERT_TRUE(mode);
  ASSERT_TRUE(arcade->keeper.skeletonBodies);
  EXPECT_EQ(arcade->keeper.skeletonBodies->bodies.size(), size_t(assets->keeperAnimation.bones.length()));

  arcade->autoKick = true;
  const auto capsules = [&] {
    std::vector<btVector3> at;
    for (btRigidBody* body : arcade->keeper.skeletonBodies->bodies) {
      btTransform place;
      body->getMotionState()->getWorldTransform(place);
      at.push_back(place.getOrigin());
    }
    return at;
  };
  int32_t ms = 0;
  int kicks = 0;
  bool wasPending = false;
  std::string save;
  std::vector<btVector3> atSaveStart;
  float moved = 0;
  // A save is played for a third of a second.
  for (int i = 0, savingFrames = 0; i < 30 * 40 && savingFrames < 10; ++i) {
    nowMs += 33;
    ms += 33;
    frame->keeperController->update(33);
    mode->update(UpdateTime{ms, 0.033f});
    const bool pending = frame->keeperController->shotPending;
    if (pending && !wasPending) ++kicks;
    wasPending = pending;
    if (!frame->keeperController->saving) continue;
    if (savingFrames++ == 0) {
      save = frame->keeper->animations.current.group + " " + frame->keeper->animations.current.clip;
      atSaveStart = capsules();
      continue;
    }
    const std::vector<btVector3> now = capsules();
    for (size_t b = 0; b < now.size(); ++b) moved = std::max(moved, (now[b] - atSaveStart[b]).length());
  }
  EXPECT_GT(kicks, 0);
  ASSERT_FALSE(save.empty()) << "no save in " << kicks << " kicks";
  EXPECT_TRUE(save.rfind("left ", 0) == 0 || save.rfind("right ", 0) == 0) << save;
  // Metres: a diving keeper's hands go further than a few centimetres.
  EXPECT_GT(moved, 0.1f) << save;
  mode.reset();
  arcade.reset();
  frame->menuBackgrounds.clear();
  frame->loaders.clear();
}

TEST_F(Background, ANodeOfThatNameThatIsNoCameraGivesNoGlide) {
  ASSERT_NO_FATAL_FAILURE(start());
  target->setUserID(0);
  boost::intrusive_ptr<qv::SetImpl> impostor(new qv::SetImpl());
  impostor->setUserIDFromName("Camera_main_menu");
  background->world()->addChild(impostor);
  background->reset();
  EXPECT_FALSE(background->transition);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new Journal);
  return RUN_ALL_TESTS();
}
