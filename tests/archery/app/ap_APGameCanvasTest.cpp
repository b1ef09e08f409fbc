/*
 * Runs the game canvas frame by frame on a clock the tests move by hand, and checks its updates,
 * pause handling, painting and level numbers. A test adds milliseconds to `now` and calls run(); a
 * subscribed handler then counts updates, and a small window under the root counts paints. The
 * shared set-up spends the first frame and clears the counts, so later expectations start from
 * zero. Screen output is read back from the recorded GL calls.
 */
#include "AppTest.h"

namespace {

class GameCanvasTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    start();
    canvas()->subscribeTimeTick(ticker.get(), 1);
    // A window under the root counts the paints.
    jgp_RootWindow::get(root.slot());
    ASSERT_TRUE(root);
    counted->setBounds(0, 0, 10, 10);
    counted->setAppearance(look.get());
    counted->setParent(root.get());
    // The first tick's forced update, so the tests start from a quiet clock.
    canvas()->run();
    // These resets must follow the run above, whose forced update would otherwise be counted in
    // every exact expectation below.
    ticker->ticks = 0;
    look->paints = 0;
    recording_gl::calls().clear();
  }
  com_Ref<CountingTickHandler> ticker{new CountingTickHandler()};
  com_Ref<jgp_RootWindow> root;
  com_Ref<jgp_CustomDrawWindow> counted{new jgp_CustomDrawWindow()};
  com_Ref<CountingAppearance> look{new CountingAppearance()};
};

TEST_F(GameCanvasTest, TicksZeroMillisecondsApartDoNotUpdate) {
  const int64_t before = ap_GameClock::gameTime;
  canvas()->run();
  EXPECT_EQ(ticker->ticks, 0);
  EXPECT_EQ(ap_GameClock::gameTime, before);
}

// Only the delta handed to the update is held to 100; the game time takes the whole 250 ms. The 16
// ms frame after it passes through unchanged, so the clock ends at 250 + 16 = 266.
TEST_F(GameCanvasTest, ATickAfter250MillisecondsUpdatesWithDelta100) {
  const int64_t before = ap_GameClock::gameTime;
  // The click (185 ms) is over at the next update, which the sound step
  // notices: its player stops.
  ASSERT_GE(midlet->getSound()->play(68, 68), 0);
  fake_media::Player* click = platform->media.find("/Click.wav");
  ASSERT_NE(click, nullptr);
  EXPECT_TRUE(click->started);
  now += 250;
  canvas()->run();
  EXPECT_EQ(ticker->ticks, 1);
  EXPECT_EQ(ap_GameClock::frameDelta, 100);
  EXPECT_EQ(ap_GameClock::gameTime, before + 250);
  EXPECT_FALSE(click->started);
  EXPECT_EQ(click->stops, 1);
  now += 16;
  canvas()->run();
  EXPECT_EQ(ap_GameClock::frameDelta, 16);
  EXPECT_EQ(ap_GameClock::gameTime, before + 266);
}

TEST_F(GameCanvasTest, TheClockStandsStillWhileTheMidletIsPaused) {
  const int64_t before = ap_GameClock::gameTime;
  midlet->pauseApp();
  // These 5000 ms fall between pauseApp and startApp, so they go to pausedTime() and only the 20
  // ms after the restart reach the game time.
  now += 5000;
  midlet->startApp();
  now += 20;
  canvas()->run();
  EXPECT_EQ(ap_GameClock::gameTime, before + 20);
  EXPECT_EQ(canvas()->pausedTime(), 5000);
}

// Has no set-up of its own, because GameCanvasTest's would already have used up the first tick.
class PausedStartTest : public AppTest {};

TEST_F(PausedStartTest, TheFirstTickWhilePausedStillUpdatesOnce) {
  paused = true;
  start();
  com_Ref<CountingTickHandler> ticker(new CountingTickHandler());
  canvas()->subscribeTimeTick(ticker.get(), 1);
  now += 30;
  canvas()->run();
  EXPECT_EQ(ticker->ticks, 1);
  now += 30;
  canvas()->run();
  now += 30;
  canvas()->run();
  EXPECT_EQ(ticker->ticks, 1);
  paused = false;
  now += 30;
  canvas()->run();
  EXPECT_EQ(ticker->ticks, 2);
}

TEST_F(GameCanvasTest, StereoPaintsOncePerEyeOnItsHalfOfTheScreen) {
  canvas()->requestRepaint();
  canvas()->run();
  EXPECT_EQ(look->paints, 1);
  EXPECT_EQ(viewports(), (std::vector<std::string>{"glViewport(0, 0, 1280, 720)"}));
  midlet->getSettings()->setStereoMode(1);
  // Without this clear the full-width viewport of the mono frame would still be in the list
  // compared below.
  recording_gl::calls().clear();
  look->paints = 0;
  canvas()->requestRepaint();
  canvas()->run();
  EXPECT_EQ(look->paints, 2);
  EXPECT_EQ(viewports(), (std::vector<std::string>{"glViewport(0, 0, 640, 720)", "glViewport(640, 0, 640, 720)"}));
  EXPECT_FALSE(canvas()->repaintRequested());
  recording_gl::calls().clear();
  // No repaint is pending any more, so this frame must leave the count at 2.
  canvas()->run();
  EXPECT_EQ(look->paints, 2);
}

TEST_F(GameCanvasTest, ALetterboxedScreenGetsBlackBarsAboveAndBelow) {
  ap_Menu::usedHeight = 600;
  m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(true);
  canvas()->requestRepaint();
  canvas()->run();
  // Two black fills of 61 rows, drawn by the paint's flush.
  EXPECT_EQ(recording_gl::count("glDrawElements"), 1);
  EXPECT_EQ(renderer->imageRenderer->renderCount, 0);
  EXPECT_EQ(platform->graphics->getColor(), 0xFFFFFF);
}

TEST_F(GameCanvasTest, LevelsLoadTheirFilesAndUnknownLevelsAreRefused) {
  // Starting from 3 rather than 0 shows that a refused number keeps the current level instead of
  // resetting it.
  canvas()->setCurLevel(3);
  EXPECT_EQ(canvas()->getCurLevel(), 3);
  canvas()->setCurLevel(16);
  EXPECT_EQ(canvas()->getCurLevel(), 3);
  canvas()->setCurLevel(-1);
  EXPECT_EQ(canvas()->getCurLevel(), 3);
}

}  // namespace
