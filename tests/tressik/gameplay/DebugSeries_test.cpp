// The overlay's frame-rate text and its timed series.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugSeries.h"
#include "ozm_Debug.h"

namespace {

TEST(FpsCounter, TwoStampsFortyMillisecondsApartShowTwentyFive) {
  FpsCounter fps;
  fps.push(1000);
  fps.push(1040);
  EXPECT_STREQ(fps.getStr(), " 25.0");
  EXPECT_EQ(fps.lastFrameDuration, 40u);
}

TEST(FpsCounter, CountsOnlyTheLastSecondAndAtMostAHundredStamps) {
  FpsCounter fps;
  for (uint64_t t = 0; t <= 3000; t += 20) fps.push(t);
  // Stamps within 999 ms of the newest: 2020 .. 3000.
  EXPECT_EQ(fps.stored(), 50u);
  EXPECT_STREQ(fps.getStr(), " 50.0");
  FpsCounter fast;
  for (uint64_t t = 0; t < 500; t += 2) fast.push(t);
  EXPECT_EQ(fast.stored(), FpsCounter::kStamps);
  EXPECT_STREQ(fast.getStr(), " 500.0");
}

// The old fixed buffer of 8 characters overflowed from a million frames a
// second on; equal stamps give an endless rate.
TEST(FpsCounter, AnyRateFitsItsText) {
  FpsCounter equal;
  equal.push(7);
  equal.push(7);
  EXPECT_STREQ(equal.getStr(), " inf");
  FpsCounter lots;
  for (int i = 0; i < 100; ++i) lots.push(5 + (i == 99 ? 1 : 0));
  EXPECT_STREQ(lots.getStr(), " 99000.0");
  FpsCounter none;
  EXPECT_STREQ(none.getStr(), " 0.0");
  none.push(1);
  EXPECT_STREQ(none.getStr(), " 0.0");
}

// The runtime's debug text output as a test sees it: texts a fixed 9
// pixels per character wide and 16 high on a surface 1280 wide.
struct DrawnText {
  int x, y;
  std::string text;
};
std::vector<DrawnText> g_drawn;

class TextHooks {
 public:
  TextHooks() {
    g_drawn.clear();
    ozm_DbgSetDrawTextFunc([](void*, int x, int y, const char* text) { g_drawn.push_back({x, y, text}); }, nullptr);
    ozm_DbgSetDrawTextWidthFunc([](void*, const char* text) { return int(9 * std::strlen(text)); });
    ozm_DbgSetDrawTextHeightFunc([](void*) { return 16; });
    ozm_DbgSetDrawTextSurfaceWidthFunc([](void*) { return 1280; });
  }
  ~TextHooks() {
    ozm_DbgSetDrawTextFunc(nullptr, nullptr);
    ozm_DbgSetDrawTextWidthFunc(nullptr);
    ozm_DbgSetDrawTextHeightFunc(nullptr);
    ozm_DbgSetDrawTextSurfaceWidthFunc(nullptr);
  }
};

TEST(FpsCounter, DisplaysItsRateEndingAtTheSurfacesRightEdgeOneTextHeightDown) {
  TextHooks hooks;
  FpsCounter fps;
  fps.display();
  fps.push(1000);
  fps.display();
  EXPECT_TRUE(g_drawn.empty());
  fps.push(1040);
  fps.display();
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].text, " 25.0");
  EXPECT_EQ(g_drawn[0].x, 1280 - 9 * 5);
  EXPECT_EQ(g_drawn[0].y, 16);
}

TEST(Meterings, ANewWindowForgetsOlderMeterings) {
  debug_draw::Meterings series;
  for (uint64_t t = 0; t < 100; t += 10) series.meterings.push_back({t, float(t)});
  series.setWindow(45, 145);
  ASSERT_EQ(series.meterings.size(), 5u);
  EXPECT_EQ(series.meterings.front().time, 50u);
  EXPECT_EQ(series.start, 45u);
  EXPECT_EQ(series.end, 145u);
}

}  // namespace
