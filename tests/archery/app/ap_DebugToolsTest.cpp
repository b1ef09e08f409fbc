/*
 * Drives an ap_DebugTools object with presses, drags and timed update calls, then checks its
 * options, menu, overlay text, touch marks and free camera through its getters. The fixture builds
 * the tools for start time 1000 and a 1280 x 720 screen, and the times and pixel edges in the
 * tests follow from those numbers. Options, set through a menu row or setOption, decide what a
 * later press, update or overlay block does. The pause flag, frame step and render counters are
 * static state that outlives a test, so whatever a test changes there has to be put back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "ap_APGameCanvas.h"
#include "ap_DebugLines.h"
#include "ap_DebugTools.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_ImageRenderer.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_StringBuffer.h"

namespace {

constexpr int32_t W = 1280;
constexpr int32_t H = 720;

// Handed to the canvas as the pause callback. Play time grows while the callback returns false and
// stands still while it returns true.
bool notPaused() { return false; }
bool paused() { return true; }

// Narrows each 16-bit character to a char, which keeps the text intact only for ASCII, as the
// overlay strings compared here are.
std::string text(const mid_StringBuffer* buffer) {
  std::string out;
  for (int32_t i = 0; i < buffer->length(); ++i) out += static_cast<char>(buffer->charAt(i));
  return out;
}

class DebugToolsTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    // Play time depends on this flag, so it is set before any test can call update.
    ap_APGameCanvas::setPauseFlag(&notPaused);
    tools = com_Ref<ap_DebugTools>(new ap_DebugTools(1000, W, H));
  }
  void TearDown() override {
    // The tools go first, while the canvas and framework state they were built in still exist.
    tools = com_Ref<ap_DebugTools>();
    ap_APGameCanvas::setPauseFlag(nullptr);
    FrameworkTest::TearDown();
  }
  // Block 0 holds the lines chosen by the Show option (rates, frame delay or play time); block 1
  // holds the render counters and the heap figures.
  std::string overlay(int32_t block) {
    com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer());
    tools->composeOverlayText(block, buffer.get());
    return text(buffer.get());
  }
  com_Ref<ap_DebugTools> tools;
};

TEST_F(DebugToolsTest, StartsWithTheDelayLineAndTheRenderCountersOn) {
  EXPECT_EQ(tools->getOption(ap_DebugTools::Show), 2);
  EXPECT_EQ(tools->getOption(ap_DebugTools::TriCount), 1);
  // Leaves out 0 and 2, the options that do not start at zero.
  for (int32_t i : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) EXPECT_EQ(tools->getOption(i), 0) << i;
  EXPECT_STREQ(tools->option(12).names[9], "GAMEPLAY DUMP: SOUNDS");
  EXPECT_EQ(tools->option(12).count, 10);
  EXPECT_EQ(tools->option(10).count, 5);
  // The literal does not fit a signed 32-bit integer, hence the unsigned suffix and the cast.
  EXPECT_EQ(tools->getTextColor(), static_cast<int32_t>(0xFFAF007Fu));
  ASSERT_NE(tools->getDebugLines(), nullptr);
  EXPECT_FALSE(tools->isMenuOpen());
}

TEST_F(DebugToolsTest, TheCornerButtonOpensAndClosesTheMenuAndKeepsItsDragAndRelease) {
  // Just outside the 60 x 60 corner: not taken.
  EXPECT_EQ(tools->pointerPressed(W - 61, 0), 0);
  EXPECT_FALSE(tools->isMenuOpen());
  EXPECT_EQ(tools->pointerReleased(W - 61, 0), 0);
  // x = 1280 - 60 = 1220 and y = 59 are the first column and the last row inside the corner.
  EXPECT_EQ(tools->pointerPressed(W - 60, 59), 1);
  EXPECT_TRUE(tools->isMenuOpen());
  // The press that began in the corner owns the pointer until its release, so a drag far away from
  // the corner still returns 1.
  EXPECT_EQ(tools->pointerDragged(10, 600), 1);
  EXPECT_EQ(tools->pointerReleased(10, 600), 1);
  // Released: the next drag is not the tools'.
  EXPECT_EQ(tools->pointerDragged(10, 600), 0);
  EXPECT_EQ(tools->pointerPressed(W - 1, 0), 1);
  EXPECT_FALSE(tools->isMenuOpen());
  EXPECT_EQ(tools->pointerPressed(W - 60, 60), 0);
}

struct MenuPress {
  // Rows are 30 pixels high and start at y = 20, so the option is (y - 20) / 30: 49 gives 0, 50
  // gives 1 and 379 gives 11. Above 20, or from 440 on, there is no row.
  int32_t y;
  int32_t option;  // -1: none
};
class MenuPressTest : public DebugToolsTest, public ::testing::WithParamInterface<MenuPress> {};

TEST_P(MenuPressTest, StepsTheOptionOfItsLine) {
  // Opens the menu, then ends that touch, so that the press under test starts a new one.
  tools->pointerPressed(W - 1, 0);
  tools->pointerReleased(W - 1, 0);
  int32_t before[ap_DebugTools::OptionCount];
  for (int32_t i = 0; i < ap_DebugTools::OptionCount; ++i) before[i] = tools->getOption(i);
  // The open menu takes the press even where no row lies under it, so 1 is expected for the -1
  // cases too.
  EXPECT_EQ(tools->pointerPressed(600, GetParam().y), 1);
  for (int32_t i = 0; i < ap_DebugTools::OptionCount; ++i) {
    const int32_t count = tools->option(i).count;
    // A step moves to the next value and wraps at the option's count; the other options must keep
    // theirs. Show goes from 2 to 3, for example.
    EXPECT_EQ(tools->getOption(i), i == GetParam().option ? (before[i] + 1) % count : before[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MenuPressTest,
                         ::testing::Values(MenuPress{49, 0}, MenuPress{20, 0}, MenuPress{50, 1}, MenuPress{19, -1},
                                           MenuPress{20 + 30 * 13, 13}, MenuPress{50 + 30 * 13, -1},
                                           MenuPress{20 + 30 * 11 + 29, 11}));

TEST_F(DebugToolsTest, SteppingOption0From3WrapsToShowOff) {
  tools->setOption(ap_DebugTools::Show, 3);
  tools->menuPressed(25);
  EXPECT_EQ(tools->getOption(ap_DebugTools::Show), 0);
  EXPECT_STREQ(tools->option(ap_DebugTools::Show).currentName(), "SHOW OFF");
  EXPECT_EQ(overlay(0), "");
}

TEST_F(DebugToolsTest, TheOverlayShowsTheRenderCountersAndTheHeap) {
  // These counters are static, so they are set to known values here and zeroed again at the end of
  // the test.
  m3g_Graphics3D::triangleCount = 1234;
  m3g_Graphics3D::drawCallCount = 56;
  m3g_Graphics3D::textureUploads = 7;
  const std::string counters = overlay(1);
  // rfind with position 0 can match only at the start, which makes this a prefix test. The texture
  // and allocation figures in between vary with the process and are not compared.
  EXPECT_EQ(counters.rfind("TRI COUNT: 1234; DIPS: 56; TEXTURES: ", 0), 0u) << counters;
  EXPECT_NE(counters.find("; ALLOCS: "), std::string::npos);
  // The expected tail is 14 characters long, counting the line feed.
  EXPECT_EQ(counters.substr(counters.size() - 14), "; T-ALLOCS: 7\n");
  tools->setOption(ap_DebugTools::TriCount, 0);
  EXPECT_EQ(overlay(1), "");
  tools->setOption(ap_DebugTools::HeapUsage, 1);
  const std::string heap = overlay(1);
  EXPECT_EQ(heap.rfind("HEAP CURRENT: ", 0), 0u);
  EXPECT_NE(heap.find(" BTS\nHEAP PEAK: "), std::string::npos);
  m3g_Graphics3D::triangleCount = 0;
  m3g_Graphics3D::drawCallCount = 0;
  m3g_Graphics3D::textureUploads = 0;
}

TEST_F(DebugToolsTest, FrameRatesAreSampledOnceMoreThanASecondHasPassed) {
  // 61 frames in 1017 ms: the last one crosses the second.
  int64_t t = 1000;
  // Sixty steps of 16 ms end at 1960, only 960 ms after the start, so no rate has been sampled
  // yet.
  for (int32_t i = 0; i < 60; ++i) tools->update(t += 16);
  EXPECT_EQ(tools->getLastRate(), 0.0f);
  tools->update(t += 57);
  // The 61st frame comes at 2017, 1017 ms after the start, and is itself counted. With one sample
  // taken, the average equals the last rate.
  EXPECT_FLOAT_EQ(tools->getLastRate(), 61.0f / 1017.0f * 1000.0f);
  EXPECT_FLOAT_EQ(tools->getAverageRate(), tools->getLastRate());
  EXPECT_EQ(tools->getFrameDelay(), 57);
  EXPECT_EQ(overlay(0), "CUR R-FDELAY: 57 MS\n");
  tools->setOption(ap_DebugTools::Show, 1);
  // 61 / 1017 x 1000 is about 59.98, so the text shows the rounded rate; cutting off the fraction
  // would give 59.
  EXPECT_EQ(overlay(0), "AVERAGE R-FPS: 60\nLAST R-FPS: 60\n");
  // The delay graph holds the delays, oldest at the left.
  EXPECT_EQ(tools->getDelayGraph().at(W - 1), 57);
  EXPECT_EQ(tools->getDelayGraph().at(W - 2), 16);
}

TEST_F(DebugToolsTest, PlayTimeCountsUnpausedFrameStepsAndShowsItsMilliseconds) {
  ap_GameClock::frameDelta = 50;
  // 100 updates with a frame step of 50 make 5000 ms.
  for (int32_t i = 0; i < 100; ++i) tools->update(1000 + 50 * i);
  tools->setOption(ap_DebugTools::Show, 3);
  EXPECT_EQ(tools->getPlayTime(), 5000);
  EXPECT_EQ(overlay(0), "TIME: 5 sec; 000 msec\n");
  // The time argument jumps from 5950 to 7000 here, yet only 5 x 50 = 250 ms are added: play time
  // sums the frame step and not the differences between update times.
  for (int32_t i = 0; i < 5; ++i) tools->update(7000 + 50 * i);
  EXPECT_EQ(overlay(0), "TIME: 5 sec; 250 msec\n");
  ap_APGameCanvas::setPauseFlag(&paused);
  tools->update(9000);
  EXPECT_EQ(tools->getPlayTime(), 5250);
  ap_GameClock::frameDelta = 0;
}

TEST_F(DebugToolsTest, TheHundredAndFirstTouchMarkReplacesTheOldest) {
  tools->setOption(ap_DebugTools::TouchPoints, 1);
  // Drags leave marks even without a press before them. The marks get x = 0 to 99, so a mark's x
  // tells its age.
  for (int32_t i = 0; i < 100; ++i) tools->pointerDragged(i, 300);
  EXPECT_EQ(tools->getMarkCount(), 100);
  EXPECT_EQ(tools->getMark(0).x, 0);
  tools->pointerPressed(500, 400);
  EXPECT_EQ(tools->getMarkCount(), 100);
  // Index 0 is the oldest mark: x = 0 has been dropped and the rest moved down by one. Kind 0 is a
  // press and kind 1 a drag.
  EXPECT_EQ(tools->getMark(0).x, 1);
  EXPECT_EQ(tools->getMark(99).x, 500);
  EXPECT_EQ(tools->getMark(99).kind, 0);
  EXPECT_EQ(tools->getMark(98).kind, 1);
}

struct AreaCase {
  int32_t x, y, area;
};
class AreaTest : public DebugToolsTest, public ::testing::WithParamInterface<AreaCase> {};

// Presses in area 5 first, so that the dead middle has a known earlier area to keep.
TEST_P(AreaTest, ThePressPicksItsThirdOfTheScreen) {
  tools->setOption(ap_DebugTools::FreeCamera, 1);
  tools->pointerPressed(W / 2, 10);
  ASSERT_EQ(tools->getCameraArea(), 5);
  EXPECT_EQ(tools->pointerPressed(GetParam().x, GetParam().y), 1);
  EXPECT_EQ(tools->getCameraArea(), GetParam().area);
}

// The middle third of the height starts at 720 / 3 = 240, and at the side edges it is split once
// more at 360, which still belongs to the upper half. The top and bottom bands are split by x into
// left, right and middle.
INSTANTIATE_TEST_SUITE_P(Table, AreaTest,
                         ::testing::Values(AreaCase{10, 240, 1}, AreaCase{10, 360, 1}, AreaCase{10, 361, 2},
                                           AreaCase{10, 10, 3}, AreaCase{1200, 10, 4}, AreaCase{640, 10, 5},
                                           AreaCase{640, 700, 6}, AreaCase{10, 700, 7}, AreaCase{1270, 700, 8},
                                           AreaCase{1270, 300, 9}, AreaCase{1270, 400, 10},
                                           // The dead middle keeps the area held before.
                                           AreaCase{640, 360, 5}));

TEST_F(DebugToolsTest, HoldingTurnUpClampsThePitchAndSwitchingOffResetsTheCamera) {
  tools->setOption(ap_DebugTools::FreeCamera, 1);
  tools->pointerPressed(10, 300);
  for (int32_t i = 0; i < 20; ++i) tools->update(1000 + 16 * i);
  // Twenty steps in this area would pass the limit, so the pitch stops at 89 degrees.
  EXPECT_EQ(tools->getPitch(), 89.0f);
  tools->pointerReleased(10, 300);
  EXPECT_EQ(tools->getCameraArea(), 0);
  // Forward with yaw 90: the step turns from +y to -x.
  tools->pointerPressed(10, 10);
  // Yaw turns 5 degrees an update, so 18 updates give 90.
  for (int32_t i = 0; i < 18; ++i) tools->update(2000 + 16 * i);
  EXPECT_EQ(tools->getYaw(), 90.0f);
  tools->pointerReleased(10, 10);
  // Setting the option to 1 again while it is on keeps the yaw and pitch reached so far, which the
  // next step depends on.
  tools->setOption(ap_DebugTools::FreeCamera, 1);
  tools->pointerPressed(W / 2, 10);
  tools->update(3000);
  const float* p = tools->getCameraPosition();
  EXPECT_NEAR(p[0], -0.8f * std::cos(89.0f * 3.14159265f / 180.0f), 1e-4f);
  m3g_Transform expected;
  // The order matters: position first, then yaw about z, then pitch about x.
  expected.postTranslate(p[0], p[1], p[2]);
  expected.postRotate(90.0f, 0, 0, 1);
  expected.postRotate(89.0f, 1, 0, 0);
  float a[16], b[16];
  expected.getArray(a, 16);
  tools->getFreeCameraTransform().getArray(b, 16);
  for (int32_t i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-5f) << i;
  tools->setOption(ap_DebugTools::FreeCamera, 0);
  // The pose is read after one more update with the option off.
  tools->update(3016);
  EXPECT_EQ(tools->getPitch(), 0.0f);
  EXPECT_EQ(tools->getYaw(), 0.0f);
  EXPECT_EQ(tools->getCameraPosition()[3], 0.0f);
  tools->getFreeCameraTransform().getArray(b, 16);
  EXPECT_EQ(b[0], 1.0f);
  EXPECT_EQ(b[3], 0.0f);
}

TEST_F(DebugToolsTest, StepsOfTheTraceAndGridOptionsEmptyTheirLists) {
  ap_DebugLines* lines = tools->getDebugLines();
  const ap_DebugLines::Point p{0, 0, 0, 1};
  // Each line adds two points, even when both ends are the same, so every list starts this test
  // with a count of 2.
  for (int32_t list = 0; list < 4; ++list) lines->addLine(list, p, p);
  tools->menuPressed(20 + 30 * 10);
  EXPECT_EQ(tools->getGridMode(), 1);
  // Option 10, the grid, empties list 3 alone; option 9, the trace, empties lists 0 to 2.
  EXPECT_EQ(lines->getPointCount(3), 0);
  EXPECT_EQ(lines->getPointCount(0), 2);
  tools->menuPressed(20 + 30 * 9);
  EXPECT_EQ(tools->getTraceMode(), 1);
  for (int32_t list = 0; list < 3; ++list) EXPECT_EQ(lines->getPointCount(list), 0);
  tools->menuPressed(20 + 30 * 6);
  EXPECT_TRUE(tools->isTraceFrame());
  // A trace request lasts for one frame, and endFrame is what takes it back.
  tools->endFrame(nullptr);
  EXPECT_FALSE(tools->isTraceFrame());
}

}  // namespace

namespace {

TEST_F(DebugToolsTest, TheFreeCameraIsPutBeforeTheMenusCameraOnlyWhileOn) {
  m3g_Transform camera;
  camera.postTranslate(1.0f, 2.0f, 3.0f);
  m3g_Transform seen = camera;
  tools->applyFreeCamera(&seen);
  float a[16], b[16];
  camera.getArray(a, 16);
  seen.getArray(b, 16);
  // With the option off the transform must come back untouched, so the comparison is exact.
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(a[i], b[i]) << i;
  tools->setOption(ap_DebugTools::FreeCamera, 1);
  tools->pointerPressed(10, 10);
  for (int32_t i = 0; i < 3; ++i) tools->update(1000 + 16 * i);
  ASSERT_EQ(tools->getYaw(), 15.0f);
  seen = camera;
  tools->applyFreeCamera(&seen);
  m3g_Transform expected = tools->getFreeCameraTransform();
  // The free camera is the left factor: the result is free x camera.
  expected.postMultiply(camera);
  expected.getArray(a, 16);
  seen.getArray(b, 16);
  for (int32_t i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << i;
  // The menu's camera is a pure translation with 1 in this element, while a yaw of 15 degrees
  // makes it about 0.966. This shows that the matching matrices are not simply the unchanged
  // camera.
  EXPECT_NE(a[0], 1.0f);
}

TEST_F(DebugToolsTest, ATextBoxIsOneTranslucentBlueSpriteOfAWhiteTextureInTheScene) {
  m3g_Graphics3D* graphics = m3g_Graphics3D::getInstance(true);
  m3g_Transform place;
  place.postTranslate(0.0f, 0.0f, -5.0f);
  tools->drawDebugBox(graphics, place, 10.0f, 20.0f, 30.0f, 40.0f);
  m3g_ImageRenderer* batch = graphics->imageRenderer;
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->renderCount, 1);
  // The colour is packed as alpha, red, green, blue: alpha 0x7F is about half, and only blue is
  // set.
  EXPECT_EQ(batch->color, 0x7F0000FF);
  EXPECT_EQ(batch->lastDrawType_, m3g_ImageRenderer::SceneSprites);
  ASSERT_NE(batch->appearance, nullptr);
  const m3g_Texture2D* texture = batch->appearance->textures[0];
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->imageFilter, m3g_Texture2D::FILTER_LINEAR);
  EXPECT_EQ(texture->wrapS, m3g_Texture2D::WRAP_CLAMP);
  EXPECT_EQ(texture->wrapT, m3g_Texture2D::WRAP_CLAMP);
  EXPECT_EQ(batch->appearance->compositingMode, graphics->compositing2D);
  // Ends the instance obtained above, so that later tests do not find this sprite state.
  m3g_Graphics3D::shutdown();
}

}  // namespace
