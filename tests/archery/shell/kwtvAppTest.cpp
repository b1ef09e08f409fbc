/*
 * Drives the application object through the platform's key, mouse and message callbacks and checks
 * what comes out at the other end. The callbacks queue events, and step() hands them to the
 * current canvas, runs it and swaps if it drew. Results are read from a recording canvas, a
 * counting MIDlet, the journal of platform calls and the recorded GL calls. Environment variables
 * and the application directory are set before the application is made, and tests of the shutdown
 * destroy it before they read the journal.
 */
#include "kwtvApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ShellTest.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogSink.h"
#include "common/com_Ref.h"
#include "io/io_FileSystem.h"
#include "kwtvDirectories.h"
#include "kwtvGameModule.h"
#include "midp/mid_GameCanvas.h"
#include "midp/mid_MIDlet.h"
#include "midp/mid_Runnable.h"
#include "midp/mid_String.h"
#include "midp/mid_System.h"
#include "testmodule/kwtvTestModule.h"

namespace {

using recording_gl::calls;

// A game canvas that records every callback the shell delivers.
class RecordingCanvas : public mid_GameCanvas, public mid_Runnable {
 public:
  RecordingCanvas() : mid_GameCanvas(false) {}
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<RecordingCanvas, mid_GameCanvas, mid_Runnable>("RecordingCanvas");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }

  void run() override {
    seen.push_back("run");
    // What the screen graphics do when they draw: the step then swaps.
    if (draws) kwtvApp::instance()->screenSurface().drawn = true;
  }
  // The platform's request for a frame.
  void paint(mid_Graphics*) override {
    ++paints;
    if (paintDraws) kwtvApp::instance()->screenSurface().drawn = true;
  }
  void keyPressed(int32_t code) override { seen.push_back("pressed " + std::to_string(code)); }
  void keyReleased(int32_t code) override { seen.push_back("released " + std::to_string(code)); }
  void pointerPressed(int32_t x, int32_t y, int32_t) override { seen.push_back(at("pointerPressed", x, y)); }
  void pointerReleased(int32_t x, int32_t y, int32_t) override { seen.push_back(at("pointerReleased", x, y)); }
  void pointerDragged(int32_t x, int32_t y, int32_t) override { seen.push_back(at("pointerDragged", x, y)); }
  void pointerMoved(int32_t x, int32_t y) override { seen.push_back(at("pointerMoved", x, y)); }

  std::vector<std::string> seen;
  bool draws = false;
  int paints = 0;
  bool paintDraws = false;

 private:
  static std::string at(const char* what, int32_t x, int32_t y) {
    return std::string(what) + " " + std::to_string(x) + "," + std::to_string(y);
  }
};

// A MIDlet that counts its lifecycle calls.
class CountingMidlet : public mid_MIDlet {
 public:
  void saveState() override { ++saves; }
  void pauseApp() override { ++pauses; }
  void startApp() override { ++starts; }
  void destroyApp(bool) override { ++destroys; }
  int saves = 0, pauses = 0, starts = 0, destroys = 0;
};

// Keeps its own reference to the MIDlet, so the counters can still be read after the application
// has been destroyed.
class CountingModule : public kwtvGameModule {
 public:
  // Made on request, as a game module does: the MIDlet takes its peer
  // from the platform the shell has installed by then.
  void createMIDlet(mid_MIDlet** out) override {
    ++created;
    midlet.reset(new CountingMidlet());
    com_store(out, midlet.get());
  }
  com_Ref<CountingMidlet> midlet;
  int created = 0;
};

ZELB_ADDITIONAL_INPUT_INFO_T wheel(int32_t value) {
  ZELB_ADDITIONAL_INPUT_INFO_T info{};
  info.type = ZELB_INPUT_TYPE_RELATIVE;
  info.code = ZELB_INPUT_CODE_WHEEL;
  info.value = value;
  return info;
}

class App : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The path names the program, not its folder: app/Molvane leads to the data directory
    // app/data. It is set before the application is made.
    programPath = (scratch / "app" / "Molvane").string();
    kwtv_setApplicationDirectory(programPath.c_str());
  }
  void TearDown() override {
    // The application goes first, while the canvas it has as current and the set-up of the base
    // fixture still exist. Resetting does nothing when a test has already done it.
    app.reset();
    canvas.reset();
    ShellTest::TearDown();
  }

  void start() {
    char* argv[] = {programPath.data(), nullptr};
    app = std::make_unique<kwtvApp>(1, argv);
  }

  // Starts the application with a recording canvas as the current
  // displayable.
  void startWithCanvas() {
    start();
    canvas.reset(new RecordingCanvas());
    app->setCurrent(canvas.get());
  }

  void key(uint32_t code, ZELB_KEY_COND_T condition) { kwtv_onKeyEvent(code, condition, nullptr); }

  // Canvas callbacks other than the per-step run.
  std::vector<std::string> input() const {
    std::vector<std::string> out;
    for (const std::string& s : canvas->seen)
      if (s != "run") out.push_back(s);
    return out;
  }

  std::string programPath;
  // Outlives the application, as the program's module does.
  CountingModule module;
  std::unique_ptr<kwtvApp> app;
  com_Ref<RecordingCanvas> canvas;
};

TEST_F(App, SeventeenEventsBeforeAStepReachTheCanvasAsSixteenInOrder) {
  startWithCanvas();
  // Press and release the digit keys 1 to 9 in turn: 18 events, of which
  // the first 17 are posted.
  for (int i = 0; i < 17; ++i)
    key(static_cast<uint32_t>(2 + i / 2), i % 2 == 0 ? ZELB_KEY_COND_PRESSED : ZELB_KEY_COND_RELEASED);
  app->step();
  std::vector<std::string> expected;
  // Codes 49 to 56 are the characters 1 to 8, so eight pairs fill the sixteen places. The event
  // left over is the press of 9, which would be 57.
  for (int k = 0; k < 8; ++k) {
    expected.push_back("pressed " + std::to_string(49 + k));
    expected.push_back("released " + std::to_string(49 + k));
  }
  EXPECT_EQ(input(), expected);
  // The seventeenth was dropped, not kept for the next step.
  app->step();
  EXPECT_EQ(input(), expected);
}

TEST_F(App, SecondKeyWithoutReleaseReleasesTheFirst) {
  startWithCanvas();
  // One key is held at a time: the press of 108 first posts the release of 103, so two platform
  // events become three callbacks. The state 64 is 1 << 6, the bit of the second key alone.
  key(103, ZELB_KEY_COND_PRESSED);
  key(108, ZELB_KEY_COND_PRESSED);
  app->step();
  EXPECT_EQ(input(), (std::vector<std::string>{"pressed -509", "released -509", "pressed -510"}));
  EXPECT_EQ(app->getKeyStates(), 64);
}

TEST_F(App, ReleaseOfAnotherKeyStillReleasesTheHeldOne) {
  startWithCanvas();
  key(28, ZELB_KEY_COND_PRESSED);
  app->step();
  EXPECT_EQ(app->getKeyStates(), 256);
  // The released code need not be the held one: the first release of 105 lets go of key 28. By the
  // second nothing is held, so it posts nothing.
  key(105, ZELB_KEY_COND_RELEASED);
  key(105, ZELB_KEY_COND_RELEASED);
  app->step();
  EXPECT_EQ(input(), (std::vector<std::string>{"pressed -513", "released -513"}));
  EXPECT_EQ(app->getKeyStates(), 0);
}

TEST_F(App, RepeatCountsAsAPressAndKeysWithoutARowAreDropped) {
  startWithCanvas();
  // 30 has no key code and gives no callback, whereas 106 counts as pressed though no press came
  // before the repeat.
  key(30, ZELB_KEY_COND_PRESSED);
  key(106, ZELB_KEY_COND_REPEATED);
  app->step();
  EXPECT_EQ(input(), (std::vector<std::string>{"pressed -512"}));
}

struct WheelCase {
  int32_t value;
  std::vector<std::string> expected;
};

class Wheel : public App, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(Wheel, TurnPostsItsArrowKeyBeforeThePointerEvent) {
  startWithCanvas();
  // A turn of 1 posts the same code as key 103 and one of -1 the same as key 108; 0 posts no key.
  // The pointer event follows in each case.
  const ZELB_ADDITIONAL_INPUT_INFO_T info = wheel(GetParam().value);
  kwtv_onMouseEvent(100, 200, 0, ZELB_KEY_COND_RELATIVE, &info);
  app->step();
  EXPECT_EQ(input(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Turns, Wheel,
                         ::testing::Values(WheelCase{1, {"pressed -509", "pointerMoved 100,200"}},
                                           WheelCase{-1, {"pressed -510", "pointerMoved 100,200"}},
                                           WheelCase{0, {"pointerMoved 100,200"}}));

TEST_F(App, PointerPressWhilePressedIsIgnoredAndMovesBecomeDrags) {
  startWithCanvas();
  // Each call also posts a move at its position, as a drag while the button is held: the press
  // gives pressed and dragged at 10,20, the ignored second press only dragged at 11,21, and the
  // release gives released and then moved at 13,23. Five calls thus make seven callbacks.
  kwtv_onMouseEvent(10, 20, 272, ZELB_KEY_COND_PRESSED, nullptr);
  kwtv_onMouseEvent(11, 21, 272, ZELB_KEY_COND_PRESSED, nullptr);
  kwtv_onMouseEvent(12, 22, 0, ZELB_KEY_COND_MOVED, nullptr);
  kwtv_onMouseEvent(13, 23, 272, ZELB_KEY_COND_RELEASED, nullptr);
  kwtv_onMouseEvent(14, 24, 0, ZELB_KEY_COND_MOVED, nullptr);
  app->step();
  EXPECT_EQ(input(), (std::vector<std::string>{"pointerPressed 10,20", "pointerDragged 10,20", "pointerDragged 11,21",
                                               "pointerDragged 12,22", "pointerReleased 13,23", "pointerMoved 13,23",
                                               "pointerMoved 14,24"}));
}

TEST_F(App, PointerButtonOtherThanOkActsAsItsKey) {
  startWithCanvas();
  // Button 412 is handled like a key, giving -507, and its position is still reported; with no
  // pointer press held, that is a move and not a drag.
  kwtv_onMouseEvent(5, 6, 412, ZELB_KEY_COND_PRESSED, nullptr);
  app->step();
  EXPECT_EQ(input(), (std::vector<std::string>{"pressed -507", "pointerMoved 5,6"}));
}

TEST_F(App, StereoKeySwitchesTheTvThenAsksItsMode) {
  startWithCanvas();
  key(821, ZELB_KEY_COND_PRESSED);
  app->step();
  EXPECT_TRUE(app->isStereoActive());
  EXPECT_EQ(kwtvGL::isStereoOn(), 1);
  app.reset();
  const int setAfter = indexOf("ZELB_S3D_SetAllMode(1, 0) -> 0");
  const int askedAfter = indexOf("ZELB_S3D_GetGraphicMode(");
  ASSERT_GE(setAfter, 0);
  // The question has to be the very next platform call after the switch, so its index is compared
  // exactly.
  EXPECT_EQ(askedAfter, setAfter + 1);
  EXPECT_TRUE(input().empty());
}

TEST_F(App, PointerEventWithTheStereoCodeTogglesAndStillMoves) {
  startWithCanvas();
  kwtv_onMouseEvent(7, 8, 821, ZELB_KEY_COND_PRESSED, nullptr);
  app->step();
  EXPECT_TRUE(app->isStereoActive());
  EXPECT_EQ(input(), (std::vector<std::string>{"pointerMoved 7,8"}));
}

TEST_F(App, RefusedStereoSwitchDisablesStereoForGood) {
  // Forces -6 on one call only: the switch to (1, 0) is refused, while the fallback to (0, 0) is
  // answered with 0.
  setenv("KWTV_FORCE", "ZELB_S3D_SetAllMode=-6*1", 1);
  startWithCanvas();
  key(821, ZELB_KEY_COND_PRESSED);
  app->step();
  EXPECT_FALSE(app->isStereoSupported());
  EXPECT_FALSE(app->isStereoActive());
  key(821, ZELB_KEY_COND_PRESSED);
  app->step();
  app->quit();
  app.reset();
  int setCalls = 0;
  for (const std::string& call : journalCalls()) setCalls += call.rfind("ZELB_S3D_SetAllMode(", 0) == 0 ? 1 : 0;
  // The refused switch and the fallback to mono; neither the second 3D key
  // nor the quit and shutdown touch the TV's mode again.
  EXPECT_EQ(setCalls, 2);
  EXPECT_GE(indexOf("ZELB_S3D_SetAllMode(1, 0) -> -6"), 0);
  EXPECT_GE(indexOf("ZELB_S3D_SetAllMode(0, 0) -> 0"), 0);
}

TEST_F(App, TerminateMessageSavesTheMidletAndEndsTheLoopAfterTheStep) {
  start();
  app->Init(module);
  // The message is queued before the loop starts, so run can return: the step that takes it saves
  // the MIDlet and stops the loop. destroyApp comes only when the application is destroyed.
  kwtv_onMessageEvent(ZELB_MSG_TERMINATE, 0, nullptr, 0);
  app->run();
  EXPECT_FALSE(app->isRunning());
  EXPECT_EQ(module.midlet->saves, 1);
  EXPECT_EQ(module.midlet->destroys, 0);
  app.reset();
  EXPECT_EQ(module.midlet->destroys, 1);
}

TEST_F(App, OtherMessagesAreOnlyLogged) {
  start();
  app->Init(module);
  kwtv_onMessageEvent(4, 0, nullptr, 0);
  app->step();
  EXPECT_EQ(module.midlet->saves, 0);
  app->requestRunState(0);
  kwtv_onMessageEvent(ZELB_MSG_TERMINATE, 0, nullptr, 0);
  app->run();
  EXPECT_EQ(module.midlet->saves, 1);
}

TEST_F(App, ShutdownJoinsAnalyticsFinalisesMediaEndsEglAndFinalisesThePlatformLast) {
  kwtvTestModule testModule;
  // Sends the shell's trace lines to the platform log, which puts them in the same journal as the
  // platform calls and lets their order be compared.
  kwtv_setTraceSink(&traceToPlatformLog);
  start();
  app->Init(testModule);
  kwtv_onMessageEvent(ZELB_MSG_TERMINATE, 0, nullptr, 0);
  app->run();
  app.reset();

  const int saved = indexOf("ZELB_LOG_DBGPrint(\"test MIDlet state saved");
  const int joined = indexOf("ZELB_LOG_DBGPrint(\"analytics joined");
  const int finalised = indexOf("ZELB_MEDIA_Finalize()");
  const int egl = indexOf("ZELB_LOG_DBGPrint(\"EGL terminated");
  const int platform = indexOf("ZELB_SYSTEM_Finalize()");
  // indexOf gives -1 for a line that is not there. With saved at 0 or more and each following
  // index greater than the last, all five are proved present as well as ordered.
  ASSERT_GE(saved, 0);
  EXPECT_LT(saved, joined);
  EXPECT_LT(joined, finalised);
  EXPECT_LT(finalised, egl);
  EXPECT_LT(egl, platform);
  EXPECT_EQ(platform, static_cast<int>(journalCalls().size()) - 1);
  EXPECT_EQ(kwtvApp::instance(), nullptr);
}

TEST_F(App, StartUpOpensTheScreenAndNamesTheTwoCursors) {
  start();
  app->Init(module);
  const std::string data = (scratch / "app" / "data").string();
  EXPECT_EQ(indexOf("ZELB_SYSTEM_Initialize("), 0);
  EXPECT_EQ(indexOf("ZELB_SYSTEM_GetDisplayId("), 1);
  EXPECT_EQ(indexOf("ZELB_SYSTEM_SetResolution(1280, 720) -> 0"), 2);
  EXPECT_GE(indexOf("ZELB_SYSTEM_SetCustomCursor(\"9:" + data + "/cursor_a.cur@19,19 10:" + data +
                    "/cursor_b.cur@19,19\", 2) -> 0"),
            0);
  EXPECT_EQ(indexOf("ZELB_SYSTEM_SetCursorShape(9, 0, 0) -> 0"), indexOf("ZELB_SYSTEM_SetCustomCursor(") + 1);
  EXPECT_EQ(module.midlet->starts, 1);
  ASSERT_NE(io_FileSystem::get(), nullptr);
  const io_Path& base = io_FileSystem::get()->getBaseDirectory();
  EXPECT_EQ(std::u16string(base.chars(), static_cast<std::size_t>(base.length())),
            std::u16string(data.begin(), data.end()));
}

TEST_F(App, DataDirectoryWithoutRoomForTheCursorNameLeavesTheCursorsAlone) {
  // The folder is 246 characters long, its data directory 251 and the path of cursor_a.cur 264.
  // Start-up skips both cursors and still starts the MIDlet.
  const std::string deep = "/" + std::string(245, 'd') + "/Molvane";
  kwtv_setApplicationDirectory(deep.c_str());
  start();
  app->Init(module);
  EXPECT_EQ(indexOf("ZELB_SYSTEM_SetCustomCursor("), -1);
  EXPECT_EQ(module.midlet->starts, 1);
}

TEST_F(App, ExceptionLeftPendingEarlierDoesNotFailTheMidletFactory) {
  // This exception is pending before the application exists. The shell has to tell it from one
  // raised by the factory, or a good MIDlet would be discarded.
  com_Exception::raise(com_Exception::IOException);
  start();
  app->Init(module);
  EXPECT_EQ(module.created, 1);
  EXPECT_EQ(module.midlet->starts, 1);
  EXPECT_EQ(app->getMidlet(), module.midlet.get());
}

class FailingModule : public kwtvGameModule {
 public:
  void createMIDlet(mid_MIDlet** out) override {
    midlet.reset(new CountingMidlet());
    // The MIDlet is handed out before the exception is raised, so a non-null result does not prove
    // success: the shell must also look at the exception.
    com_store(out, midlet.get());
    com_Exception::raise(com_Exception::OutOfMemoryError);
  }
  com_Ref<CountingMidlet> midlet;
};

TEST_F(App, FactoryThatRaisesGivesNoMidletEvenWhenSomethingWasPendingBefore) {
  com_Exception::raise(com_Exception::IOException);
  FailingModule failing;
  start();
  app->Init(failing);
  EXPECT_EQ(app->getMidlet(), nullptr);
  EXPECT_EQ(failing.midlet->starts, 0);
  app.reset();
}

TEST_F(App, StepSwapsOnlyWhenTheScreenWasDrawn) {
  kwtvTestModule testModule;
  start();
  app->Init(testModule);
  calls().clear();
  app->step();
  app->step();
  // The colour is in 16.16 fixed point: 13107 / 65536 is 0.2, 39321 is 0.6, 26214 is 0.4 and 65536
  // is 1. It reaches GL once, though both steps clear and swap.
  EXPECT_EQ(recording_gl::count("glClearColorx(13107, 39321, 26214, 65536)"), 1);
  EXPECT_EQ(recording_gl::count("glClear("), 2);
  EXPECT_EQ(recording_gl::count("swapBuffers"), 2);
  EXPECT_EQ(recording_gl::count("glFinish"), 2);
  EXPECT_FALSE(app->screenSurface().drawn);
  // The test module is a local and would be gone before TearDown, so the application is destroyed
  // here.
  app.reset();
}

// At file level because the sink is a plain function that cannot capture; the lines outlast a
// test, so each user clears them first.
std::vector<std::string> loggedLines;
void keepLoggedLine(const char* line) { loggedLines.emplace_back(line); }

// The lines of the shell's log that name shown input.
std::vector<std::string> inputShownLines() {
  std::vector<std::string> out;
  for (const std::string& line : loggedLines)
    if (line.find("-shown") != std::string::npos) out.push_back(line);
  return out;
}

// The frame that first follows input is on the screen once the frame
// after it has been swapped too: only then is its line logged.
TEST_F(App, TheFirstFrameAfterInputIsLoggedOnceWithTheInputsTakenSoFarWhenTheNextFrameIsSwapped) {
  startWithCanvas();
  loggedLines.clear();
  com_setLogLineSink(&keepLoggedLine);
  canvas->draws = true;
  app->step();
  app->step();
  EXPECT_EQ(inputShownLines(), std::vector<std::string>{}) << "no input yet";
  // A press and a release count as two inputs, hence the 2 in the line. The number is a running
  // total since the start, not a count for the frame.
  key(103, ZELB_KEY_COND_PRESSED);
  key(103, ZELB_KEY_COND_RELEASED);
  app->step();
  EXPECT_EQ(inputShownLines(), std::vector<std::string>{}) << "swapped, but maybe not yet on the screen";
  app->step();
  EXPECT_EQ(inputShownLines(), std::vector<std::string>{"kwtvApp: input-2-shown"});
  // Input handled in a step that draws nothing waits for the next swap;
  // a message is no input. Nothing waited to be shown, so the canvas was
  // not asked for a frame.
  canvas->draws = false;
  // One platform event is one input, even though this press makes two canvas callbacks, so the
  // total goes from 2 to 3.
  kwtv_onMouseEvent(10, 20, 272, ZELB_KEY_COND_PRESSED, nullptr);
  kwtv_onMessageEvent(4, 0, nullptr, 0);
  app->step();
  EXPECT_EQ(inputShownLines().size(), 1u);
  EXPECT_EQ(canvas->paints, 0);
  canvas->draws = true;
  app->step();
  EXPECT_EQ(inputShownLines().size(), 1u);
  app->step();
  EXPECT_EQ(inputShownLines(), (std::vector<std::string>{"kwtvApp: input-2-shown", "kwtvApp: input-3-shown"}));
  // Input in each of two frames in a row: each frame's line follows the
  // swap after it.
  key(103, ZELB_KEY_COND_PRESSED);
  // This frame shows the press, input 4, and the next one the release, input 5. The swap of the
  // second frame completes the line of the first, and the swap after it completes the other.
  app->step();
  key(103, ZELB_KEY_COND_RELEASED);
  app->step();
  EXPECT_EQ(inputShownLines().size(), 3u);
  EXPECT_EQ(inputShownLines().back(), "kwtvApp: input-4-shown");
  app->step();
  EXPECT_EQ(inputShownLines().size(), 4u);
  EXPECT_EQ(inputShownLines().back(), "kwtvApp: input-5-shown");
  com_setLogLineSink(nullptr);
}

// A canvas that draws only when its input changes something: the frame
// that would put the last one on the screen is asked of it, once.
TEST_F(App, ACanvasThatDrawsNothingMoreIsAskedForTheFrameThatShowsItsLastOne) {
  startWithCanvas();
  loggedLines.clear();
  com_setLogLineSink(&keepLoggedLine);
  canvas->paintDraws = true;
  canvas->draws = true;
  key(103, ZELB_KEY_COND_PRESSED);
  app->step();
  canvas->draws = false;
  calls().clear();
  // The canvas's run draws nothing now, so the shell asks for a paint; that paint marks the
  // surface drawn, and its swap brings the line for input 1.
  app->step();
  EXPECT_EQ(canvas->paints, 1);
  EXPECT_EQ(recording_gl::count("swapBuffers"), 1);
  EXPECT_EQ(inputShownLines(), std::vector<std::string>{"kwtvApp: input-1-shown"});
  for (int i = 0; i < 3; ++i) app->step();
  EXPECT_EQ(canvas->paints, 1) << "nothing waits any more";
  EXPECT_EQ(recording_gl::count("swapBuffers"), 1);
  // A canvas that paints nothing either leaves the line waiting, asked
  // again each step, and the line comes with the next frame it draws.
  canvas->paintDraws = false;
  // This frame takes input 2. The two steps after it each ask for a paint in vain, raising the
  // count from 1 to 3, and the next drawn frame brings the line.
  canvas->draws = true;
  key(103, ZELB_KEY_COND_RELEASED);
  app->step();
  canvas->draws = false;
  app->step();
  app->step();
  EXPECT_EQ(canvas->paints, 3);
  EXPECT_EQ(inputShownLines().size(), 1u);
  canvas->draws = true;
  app->step();
  EXPECT_EQ(inputShownLines(), (std::vector<std::string>{"kwtvApp: input-1-shown", "kwtvApp: input-2-shown"}));
  com_setLogLineSink(nullptr);
}

TEST_F(App, StepWithoutARunnableOnlyDrainsTheQueue) {
  start();
  // The press is taken off the queue but, with no current canvas, sets no key state and causes no
  // swap.
  key(103, ZELB_KEY_COND_PRESSED);
  calls().clear();
  app->step();
  EXPECT_EQ(app->getKeyStates(), 0);
  EXPECT_EQ(recording_gl::count("swapBuffers"), 0);
}

TEST_F(App, MidletNotifyDestroyedEndsTheLoop) {
  start();
  app->Init(module);
  // Called outside a step, it takes effect at once: the state is saved and the application no
  // longer counts as running when the call returns.
  module.midlet->notifyDestroyed();
  EXPECT_FALSE(app->isRunning());
  EXPECT_EQ(module.midlet->saves, 1);
}

TEST_F(App, CanvasFacingAnswers) {
  start();
  EXPECT_EQ(app->getWidth(), 1280);
  EXPECT_EQ(app->getHeight(), 720);
  com_Ref<mid_String> title;
  app->getTitle(title.slot());
  ASSERT_TRUE(title);
  EXPECT_EQ(std::u16string(title->chars(), static_cast<std::size_t>(title->length())), u"DUVECanvas");
  // Game action 8 maps to -513, the code that key 28 posts, and matches that key's state bit, 1 <<
  // 8 or 256.
  EXPECT_EQ(app->getKeyCode(8), -513);
  EXPECT_EQ(app->isDoubleBuffered(), 1);
  com_Ref<mid_Displayable> current;
  app->getCurrent(current.slot());
  EXPECT_FALSE(current);
}

TEST_F(App, OpeningTheDisplaySetsTheInitialStatePastTheCache) {
  start();
  // The calls must come in this order. 32826 is GL_RESCALE_NORMAL, 65536 is 1.0 in fixed point,
  // and 16640 is 16384 + 256, the colour and depth bits.
  const std::vector<std::string> expected = {"openContext",
                                             "glLightModelxv(2899, ptr)",
                                             "glEnableClientState(32884)",
                                             "glClearDepthx(65536)",
                                             "glEnable(32826)",
                                             "glDisable(2977)",
                                             "glDepthMask(1)",
                                             "glClear(16640)",
                                             "glFinish()"};
  EXPECT_EQ(calls(), expected);
  // The cache learnt nothing from them: the first cached call still
  // reaches GL.
  calls().clear();
  kwtvGL::gl().glEnable(GL_RESCALE_NORMAL);
  kwtvGL::gl().glDepthMask(GL_TRUE);
  EXPECT_EQ(calls(), (std::vector<std::string>{"glEnable(32826)", "glDepthMask(1)"}));
}

TEST_F(App, EmptySaveDirectoryMeansTheWorkingDirectory) {
  // The forced -1 stands for a platform that gives no directory, and the shell then falls back to
  // the dot.
  setenv("KWTV_FORCE", "ZELB_SYSTEM_GetSaveDirectory=-1", 1);
  start();
  EXPECT_STREQ(app->getSaveDirectory(), ".");
}

TEST_F(App, SaveDirectoryIsThePlatformsAnswer) {
  start();
  EXPECT_EQ(std::string(app->getSaveDirectory()), (scratch / "save").string());
}

TEST_F(App, PausedRunStateDropsInputAndResumeRestartsTheMidlet) {
  start();
  app->Init(module);
  canvas.reset(new RecordingCanvas());
  app->setCurrent(canvas.get());
  app->requestRunState(1);
  app->step();
  EXPECT_EQ(module.midlet->pauses, 1);
  EXPECT_TRUE(kwtv_gamePaused);
  // This key arrives while paused and is dropped, not kept: the step after the resume delivers no
  // input. The MIDlet's second start comes from the resume, the first from Init.
  key(103, ZELB_KEY_COND_PRESSED);
  app->requestRunState(0);
  app->step();
  EXPECT_TRUE(input().empty());
  EXPECT_EQ(module.midlet->starts, 2);
  EXPECT_FALSE(kwtv_gamePaused);
}

// The only test of the binary that asks for the language: the shell reads
// it from the TV once and keeps it.
TEST_F(App, LocaleIsTheTvMenuLanguage) {
  // The TV's three-letter code is set before the start, and the property gives the two-letter ru.
  setenv("KWTV_LANGUAGE", "rus", 1);
  start();
  com_Ref<mid_String> key;
  mid_String::create(key.slot(), "microedition.locale");
  com_Ref<mid_String> locale;
  mid_System::getProperty(locale.slot(), key.get());
  ASSERT_TRUE(locale);
  EXPECT_EQ(std::u16string(locale->chars(), static_cast<std::size_t>(locale->length())), u"ru");
  unsetenv("KWTV_LANGUAGE");
}

}  // namespace
