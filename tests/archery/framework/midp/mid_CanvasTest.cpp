/*
 * Checks that canvases, displays and midlets hand their work to the current platform. A fake
 * platform answers with fixed values and logs the calls it gets as text, so a test compares the
 * log with the expected sequence. The last test runs with no platform at all and expects neutral
 * answers.
 */
#include "midp/mid_Canvas.h"

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "FrameworkTest.h"
#include "midp/mid_Display.h"
#include "midp/mid_GameCanvas.h"
#include "midp/mid_MIDlet.h"

namespace {

// Overrides nothing but paint, so input events land in the handlers inherited from mid_Canvas.
class PaintOnlyCanvas : public mid_Canvas {
 public:
  void paint(mid_Graphics*) override { ++paints; }
  int paints = 0;
};

class Midlet : public mid_MIDlet {
 public:
  void saveState() override {}
  void pauseApp() override {}
  void startApp() override {}
  void destroyApp(bool) override {}
};

class Fronts : public FrameworkTest {
 protected:
  // Lives as long as the fixture, so a platform is in place before the test body creates its
  // canvases, and the call log starts empty for the next test.
  FakePlatform platform;
};

TEST_F(Fronts, CanvasThatOverridesOnlyPaintIgnoresInput) {
  com_Ref<PaintOnlyCanvas> canvas(new PaintOnlyCanvas());
  mid_Canvas* asCanvas = canvas.get();
  asCanvas->keyPressed(-509);
  asCanvas->keyReleased(-509);
  asCanvas->pointerPressed(1, 2, 0);
  asCanvas->pointerDragged(3, 4, 0);
  asCanvas->pointerReleased(3, 4, 0);
  asCanvas->pointerMoved(5, 6);
  asCanvas->paint(nullptr);
  EXPECT_EQ(canvas->paints, 1);
  EXPECT_TRUE(platform.calls.empty());
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

// The fake's key answers lie 1000 away from the question, 50 to 1050 and 1008 to 8, which tells
// the two directions apart. A repaint without arguments covers the full 1280 by 720 area.
TEST_F(Fronts, CanvasPassesItsOperationsToThePlatformPeer) {
  com_Ref<PaintOnlyCanvas> canvas(new PaintOnlyCanvas());
  EXPECT_EQ(canvas->getWidth(), 1280);
  EXPECT_EQ(canvas->getHeight(), 720);
  EXPECT_EQ(canvas->getGameAction(50), 1050);
  EXPECT_EQ(canvas->getKeyCode(1008), 8);
  canvas->repaint();
  canvas->setFullScreenMode(true);
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"repaint 0,0,1280,720", "fullScreen on"}));
}

TEST_F(Fronts, GameCanvasAsksForAGameCanvasPeerAndPaintsThroughIt) {
  com_Ref<mid_GameCanvas> canvas(new mid_GameCanvas(true));
  EXPECT_EQ(platform.gameCanvasPeers, 1);
  // The flag is the constructor argument, passed on when the peer is made.
  EXPECT_TRUE(platform.lastSuppress);
  canvas->paint(nullptr);
  canvas->flushGraphics();
  EXPECT_EQ(canvas->getKeyStates(), 64);
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"peer paint", "flushGraphics"}));
}

TEST_F(Fronts, DisplayHasNoCurrentBeforeOneIsSet) {
  Midlet midlet;
  mid_Display* display = mid_Display::getDisplay(&midlet);
  ASSERT_NE(display, nullptr);
  com_Ref<mid_Displayable> current;
  display->getCurrent(current.slot());
  EXPECT_EQ(current.get(), nullptr);

  com_Ref<PaintOnlyCanvas> canvas(new PaintOnlyCanvas());
  display->setCurrent(canvas.get());
  display->getCurrent(current.slot());
  EXPECT_EQ(current.get(), canvas.get());
  EXPECT_EQ(display->isColor(), 1);
}

TEST_F(Fronts, MidletNotifyDestroyedReachesThePlatform) {
  com_Ref<Midlet> midlet(new Midlet());
  midlet->notifyDestroyed();
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"notifyDestroyed"}));
}

// Uses plain TEST instead of the fixture, since the fixture's member would supply a platform.
TEST(FrontsWithoutPlatform, AnswerNeutrallyInsteadOfFailing) {
  // Stops here if a platform is still registered, because the zero, -1 and null answers below hold
  // just for the case without one.
  ASSERT_EQ(mid_Platform::get(), nullptr);
  com_Ref<PaintOnlyCanvas> canvas(new PaintOnlyCanvas());
  EXPECT_EQ(canvas->getWidth(), 0);
  canvas->repaint();
  com_Ref<Midlet> midlet(new Midlet());
  EXPECT_EQ(midlet->checkPermission(nullptr), -1);
  midlet->notifyDestroyed();
  EXPECT_EQ(mid_Display::getDisplay(midlet.get()), nullptr);
}

}  // namespace
