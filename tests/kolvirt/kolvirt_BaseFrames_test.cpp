// The frame's development layer without a window: the frame time and the
// profiler's main-loop point, the frame-rate text at most every three
// seconds, the overlay only while switched on with its drawer made once,
// and the overlay's drawer made by the creation.
#include "kolvirt_BaseFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ozm_Debug.h"
#include "ozm_Profiler.h"
#include "ozm_ProfilerImpl.h"

namespace {

// Counts what the frame asks of its overlay's drawer.
class CountingDraw : public IDebugDraw {
 public:
  // Counts the calls, since the frame is expected to make its drawer ready once and not on each
  // draw.
  void init() override { ++inits; }
  void clear() override {}
  void setProjection(const glm::mat4&) override {}
  void setView(const glm::mat4&) override {}
  void setModel(const glm::mat4&) override {}
  void addLine(const glm::vec3&, const glm::vec3&, const glm::vec4&) override {}
  void addLine(const glm::vec3&, const glm::vec3&, uint32_t) override {}
  void addQuadFullViewport() override {}
  void draw() override {}
  int inits = 0;
};

class OverlayFrame : public TestBaseFrame {
 public:
  using TestBaseFrame::TestBaseFrame;
  // Keeps the width of each call, which shows both how often the overlay was drawn and that the
  // frame's own target info reached it.
  void onDrawDebug(const kw_vm_tagRenderTargetInfo& info) override { drawnWidths.push_back(info.width); }
  std::vector<int> drawnWidths;
};

struct Text {
  uint64_t at;
  int x, y;
  std::string text;
};
// Global because the text hook is a lambda without captures, passed as a plain function; it can
// reach no local of the test.
std::vector<Text> g_texts;
uint64_t g_now = 0;

class DevelopmentLayer : public testing::Test {
 protected:
  // The text hook and the profiler belong to the process, so they are reset here; otherwise a
  // later test would still draw into this one's list or be timed.
  void TearDown() override {
    ozm_DbgSetDrawTextFunc(nullptr, nullptr);
    ozm_ProfilerAttach(0);
  }
  ozm_Context context{11, nullptr};
};

// Compares the text of the names and answers the first match, or -1 when there is none.
int32_t pointNamed(const char* name) {
  const ozm_Profiler& p = ozm_Profiler::instance();
  for (int32_t i = 0; i < p.pointCount(); ++i)
    if (std::string(p.point(i).name) == name) return i;
  return -1;
}

TEST_F(DevelopmentLayer, OneMainLoopPointServesEveryFrameOfTheProcess) {
  OverlayFrame first(&context);
  // Counted after the first frame has registered its point, so any growth would come from the
  // second.
  const int32_t rows = ozm_Profiler::instance().pointCount();
  OverlayFrame second(&context);
  EXPECT_EQ(ozm_Profiler::instance().pointCount(), rows);
  EXPECT_EQ(first.mainLoopPoint, second.mainLoopPoint);
  EXPECT_EQ(first.mainLoopPoint, pointNamed("main-loop"));
}

TEST_F(DevelopmentLayer, TheMainLoopIsTimedByTheFrameTimeOnlyWhileAProfilerIsAttached) {
  OverlayFrame frame(&context);
  const ozm_Profiler& p = ozm_Profiler::instance();
  kw_vm_tagRenderTargetInfo info{};
  frame.onUpdate(info);
  frame.onAfterUpdate();
  // With no profiler attached, an update and its end must neither enter a point nor count a hit.
  EXPECT_EQ(p.point(frame.mainLoopPoint).frameHits, 0);
  EXPECT_EQ(p.currentDepth(), 0);

  ozm_ProfilerAttach(1);
  const int32_t frames = p.frameNumber();
  frame.onUpdate(info);
  EXPECT_EQ(p.frameNumber(), frames + 1);
  EXPECT_EQ(p.currentDepth(), 1);
  // Set between update and end so that the timing is exact: the end reports this value, 40 ms *
  // 1000 = 40000 microseconds, and not the time that really passed.
  frame.lastFrameTime = 40;
  frame.onAfterUpdate();
  EXPECT_EQ(p.currentDepth(), 0);
  EXPECT_EQ(p.point(frame.mainLoopPoint).frameHits, 1);
  // Milliseconds of the frame as the profiler's microseconds.
  EXPECT_EQ(p.point(frame.mainLoopPoint).frameTime, 40000u);
  // Left once: a second leave without an update changes nothing.
  frame.onAfterUpdate();
  EXPECT_EQ(p.point(frame.mainLoopPoint).frameHits, 1);
}

TEST_F(DevelopmentLayer, TheFrameTimeIsTheTickSinceThePreviousUpdate) {
  OverlayFrame frame(&context);
  // Pretends the last update was a million milliseconds ago. The check below allows 60000 ms on
  // top, so a slow machine does not fail it.
  frame.lastTick = int(ozm_DbgGetTickCount()) - 1000000;
  frame.onUpdate(kw_vm_tagRenderTargetInfo{});
  EXPECT_GE(frame.lastFrameTime, 1000000);
  EXPECT_LT(frame.lastFrameTime, 1000000 + 60000);
  EXPECT_LE(frame.lastTick, int(ozm_DbgGetTickCount()));
  frame.onAfterUpdate();
}

TEST_F(DevelopmentLayer, TheFrameRateGoesToTheDebugTextAtMostEveryThreeSecondsWhileSwitchedOn) {
  OverlayFrame frame(&context);
  g_texts.clear();
  ozm_DbgSetDrawTextFunc(
      [](void*, int x, int y, const char* text) {
        g_texts.push_back({g_now, x, y, text});
      },
      nullptr);
  ozm_DbgSetDrawTextWidthFunc([](void*, const char* text) { return int(std::string(text).size()) * 8; });
  ozm_DbgSetDrawTextHeightFunc([](void*) { return 12; });
  ozm_DbgSetDrawTextSurfaceWidthFunc([](void*) { return 1280; });
  // Leaves the clock at 15100, where the second loop goes on. Stamps are taken even while the text
  // is off, and of these 51 calls only 10 stay stored.
  for (g_now = 10000; g_now <= 15000; g_now += 100) frame.countFrame(g_now);
  EXPECT_TRUE(g_texts.empty());
  EXPECT_EQ(frame.fpsCounter.stored(), 10u);

  frame.fpsEnabled = true;
  for (; g_now <= 25000; g_now += 100) frame.countFrame(g_now);
  // The first call (at 15 100) shows the rate of the stamps so far; then
  // only once more than three seconds have passed since the last.
  std::vector<uint64_t> times;
  for (const Text& t : g_texts) times.push_back(t.at);
  // More than 3000 ms must have passed: at 18100 it is exactly 3000 since 15100, so the next text
  // comes at 18200. After 24400 the next would be at 27500, past the end of the loop.
  EXPECT_EQ(times, (std::vector<uint64_t>{15100, 18200, 21300, 24400}));
  for (const Text& t : g_texts) {
    EXPECT_EQ(t.text, " 10.0");
    // Right-aligned: five characters, the leading space included, at 8 pixels each put the text at
    // 1280 - 40 = 1240.
    EXPECT_EQ(t.x, 1280 - 5 * 8);
    EXPECT_EQ(t.y, 12);
  }
}

TEST_F(DevelopmentLayer, TheOverlayDrawsOnlyWhileSwitchedOnAndMakesItsDrawersProgramsOnce) {
  OverlayFrame frame(&context);
  kw_vm_tagRenderTargetInfo info{};
  info.width = 1280;
  frame.drawDebugOverlay(info);  // no drawer yet: nothing
  auto drawer = std::make_unique<CountingDraw>();
  // The frame takes ownership on the next line; this pointer stays valid as long as the frame
  // keeps the drawer.
  CountingDraw* counting = drawer.get();
  frame.debugDraw = std::move(drawer);
  frame.drawDebugOverlay(info);
  // A drawer that is present but switched off is not even initialised; that waits for the first
  // real draw.
  EXPECT_EQ(counting->inits, 0);
  EXPECT_TRUE(frame.drawnWidths.empty());
  frame.debugDrawEnabled = true;
  for (int i = 0; i < 3; ++i) frame.drawDebugOverlay(info);
  EXPECT_EQ(counting->inits, 1);
  EXPECT_EQ(frame.drawnWidths, (std::vector<int>{1280, 1280, 1280}));
}

TEST_F(DevelopmentLayer, CreationMakesTheOverlaysDrawerAndTheHooksThatCountTexts) {
  // Held by pointer so that it can be destroyed in the middle of the test, while the text
  // functions are still being called.
  auto frame = std::make_unique<OverlayFrame>(&context);
  EXPECT_EQ(frame->debugDraw, nullptr);
  frame->onCreate();
  EXPECT_NE(frame->debugDraw, nullptr);
  EXPECT_EQ(ozm_DbgDrawStringHeight(), 1);
  EXPECT_EQ(ozm_DbgDrawStringSurfaceWidth(), 10);
  ozm_DbgDrawString(0, 4, "a");
  ozm_DbgDrawString(0, 4, "b");
  // Both texts went to the same position and the count is 1, so it is not simply one per call.
  EXPECT_EQ(frame->debugTextCount, 1);
  frame.reset();
  ozm_DbgDrawString(0, 4, "after");  // reaches no destroyed frame
}

}  // namespace
