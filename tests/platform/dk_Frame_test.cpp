/*
 * Tests how dk_Frame turns event codes into handler calls and counts frames in a time window, and
 * how dk_Framework keeps a frame in a block of its own. RecordingFrame notes the event code of
 * each handler it overrides, so a test can compare that list with the code it sent. Events go in
 * through process, or through the framework's callback, which takes the block and reports the
 * keep-running flag as 1 or 0.
 */
#include "dk_Frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "pl_TimeStd.h"

namespace {

// Records which handler ran, in order.
class RecordingFrame : public dk_Frame {
 public:
  using dk_Frame::dk_Frame;
  ~RecordingFrame() override { ++*destroyed; }

  void getDesiredFrameConfig(dk_FrameConfig&) override { calls.push_back(0); }
  void onCreate() override { calls.push_back(1); }
  void onDestroy() override { calls.push_back(2); }
  void onUpdate(const kw_vm_tagRenderTargetInfo&) override { calls.push_back(4); }
  void onKeyDown(const dk_KeyEvent&) override { calls.push_back(5); }
  void onKeyUp(const dk_KeyEvent&) override { calls.push_back(6); }
  void onPointerMove(const dk_PointerEvent&) override { calls.push_back(7); }
  void onWheel(const dk_WheelEvent&) override { calls.push_back(8); }
  void onAccelerometer(const dk_AccelerometerEvent&) override { calls.push_back(9); }
  void onSensorGyro(const dk_SensorGyroEvent&) override { calls.push_back(10); }
  void onSensorOrientation(const dk_SensorOrientationEvent&) override { calls.push_back(11); }
  void onPause() override { calls.push_back(12); }
  void onResume() override { calls.push_back(13); }

  std::vector<int> calls;
  // A pointer, so that a test can send the count to a variable that outlives the frame. The
  // default target is still valid while the destructor body runs.
  int* destroyed = &ownCount;
  int ownCount = 0;
};

// A record big enough for any event.
union AnyRecord {
  dk_FrameConfig config;
  dk_ResizeEvent resize;
  kw_vm_tagRenderTargetInfo target;
  dk_KeyEvent key;
  dk_SensorOrientationEvent orientation;
};

TEST(FrameDispatch, EachCodeReachesItsHandler) {
  ozm_Context context(11, nullptr);
  RecordingFrame frame(&context);
  // One zeroed record serves all the codes, because the recording handlers ignore its contents.
  AnyRecord record{};
  for (int code = 0; code <= 13; ++code) {
    if (code == DK_EVENT_RESIZE) continue;  // no override: checked below
    frame.calls.clear();
    EXPECT_TRUE(frame.process(static_cast<dk_EventCode>(code), &record)) << code;
    ASSERT_EQ(frame.calls, std::vector<int>{code}) << code;
  }
}

TEST(FrameDispatch, UnknownCodesCallNothingAndAnswerTheFlag) {
  ozm_Context context(11, nullptr);
  RecordingFrame frame(&context);
  // The answer follows the running flag, not whether a handler was found: 14 gives true here, and
  // -1 gives false once the flag is cleared.
  EXPECT_TRUE(frame.process(static_cast<dk_EventCode>(14), nullptr));
  frame.running = false;
  EXPECT_FALSE(frame.process(static_cast<dk_EventCode>(-1), nullptr));
  EXPECT_TRUE(frame.calls.empty());
}

TEST(FrameDispatch, ResizeStoresSizeWithoutDerivedHandler) {
  ozm_Context context(11, nullptr);
  RecordingFrame frame(&context);
  dk_ResizeEvent resize{1280, 720};
  frame.process(DK_EVENT_RESIZE, &resize);
  EXPECT_EQ(frame.width, 1280);
  EXPECT_EQ(frame.height, 720);
}

TEST(FrameFps, WindowStartsAtFirstUpdateAndResetsAfterTwoSeconds) {
  ozm_Context context(11, nullptr);
  RecordingFrame frame(&context);
  kw_vm_tagRenderTargetInfo target{};
  frame.process(DK_EVENT_UPDATE, &target);
  EXPECT_EQ(frame.frameCount, 1);
  EXPECT_NE(frame.fpsWindowStart, 0u);

  // The window start is kept in this unit, ozm_perf_now() divided by 1000. A start 1990 back
  // leaves 10 of the 2000 for the call, so the count rises from 1 to 2; a start 2100 back closes
  // the window and the count returns to 0.
  uint64_t now = ozm_perf_now() / 1000;
  frame.fpsWindowStart = now - 1990;  // still inside the window
  frame.updateFPS();
  EXPECT_EQ(frame.frameCount, 2);

  frame.fpsWindowStart = now - 2100;
  frame.updateFPS();
  EXPECT_EQ(frame.frameCount, 0);
  // The new start is read after now and may equal it, hence not strictly greater.
  EXPECT_GE(frame.fpsWindowStart, now);
}

TEST(Framework, DestroyRunsHandlerDestructorAndFreesTheBlock) {
  ozm_Context context(11, nullptr);
  void* block = dk_Framework<RecordingFrame>::create(&context);
  ASSERT_NE(block, nullptr);
  // The block begins with the context pointer, so the frame must be reached through frameOf and
  // not by casting the block.
  EXPECT_EQ(*static_cast<ozm_Context**>(block), &context);
  RecordingFrame* frame = dk_Framework<RecordingFrame>::frameOf(block);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frame) % 8, 0u);
  int destroyed = 0;
  // Must be set before the destroy event: the frame's own counter goes away with the block, and
  // frame may not be used after that.
  frame->destroyed = &destroyed;

  EXPECT_EQ(dk_Framework<RecordingFrame>::callback(DK_EVENT_CREATE, nullptr, block), 1);
  frame->running = false;
  EXPECT_EQ(dk_Framework<RecordingFrame>::callback(DK_EVENT_CREATE, nullptr, block), 0);
  // Destroy answers 1 although the frame is gone.
  EXPECT_EQ(dk_Framework<RecordingFrame>::callback(DK_EVENT_DESTROY, nullptr, block), 1);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
