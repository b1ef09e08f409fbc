/*
 * Checks debug text drawing through replaceable hooks, along with a few small debug helpers. The
 * hooks are global and stay set until replaced, so the test that installs them removes them at its
 * end. The context pointer is given once, with the draw hook, and is handed to the measuring hooks
 * too.
 */
#include "ozm_Debug.h"

#include <gtest/gtest.h>

#include <string>

#include "ozm_Log.h"

namespace {

int g_context = 0;
std::string g_lastText;
void draw(void* context, int, int, const char* text) {
  EXPECT_EQ(context, &g_context);
  g_lastText = text;
}
// Counts 8 per character, so "abc" measures 24; a wrong context gives -1 and fails the comparison.
int width(void* context, const char* text) { return context == &g_context ? int(std::string(text).size()) * 8 : -1; }
int height(void*) { return 16; }
int surfaceWidth(void*) { return 1280; }
int surfaceHeight(void*) { return 720; }

TEST(DebugText, WithoutHooksNothingIsDrawnAndMeasuresAreZero) {
  // Only the draw hook is cleared here; the zero measures rely on the other hooks being unset as
  // well.
  ozm_DbgSetDrawTextFunc(nullptr, nullptr);
  ozm_DbgDrawString(0, 0, "ignored");
  EXPECT_EQ(ozm_DbgDrawStringWidth("abc"), 0);
  EXPECT_EQ(ozm_DbgDrawStringHeight(), 0);
  EXPECT_EQ(ozm_DbgDrawStringSurfaceWidth(), 0);
  EXPECT_EQ(ozm_DbgDrawStringSurfaceHeight(), 0);
}

TEST(DebugText, HooksReceiveTheirContext) {
  ozm_DbgSetDrawTextFunc(draw, &g_context);
  ozm_DbgSetDrawTextWidthFunc(width);
  ozm_DbgSetDrawTextHeightFunc(height);
  ozm_DbgSetDrawTextSurfaceWidthFunc(surfaceWidth);
  ozm_DbgSetDrawTextSurfaceHeightFunc(surfaceHeight);
  ozm_DbgDrawString(5, 6, "fps");
  EXPECT_EQ(g_lastText, "fps");
  EXPECT_EQ(ozm_DbgDrawStringWidth("abc"), 24);
  EXPECT_EQ(ozm_DbgDrawStringHeight(), 16);
  EXPECT_EQ(ozm_DbgDrawStringSurfaceWidth(), 1280);
  EXPECT_EQ(ozm_DbgDrawStringSurfaceHeight(), 720);
  // Without this, later tests in the same program would still call the functions above.
  ozm_DbgSetDrawTextFunc(nullptr, nullptr);
  ozm_DbgSetDrawTextWidthFunc(nullptr);
  ozm_DbgSetDrawTextHeightFunc(nullptr);
  ozm_DbgSetDrawTextSurfaceWidthFunc(nullptr);
  ozm_DbgSetDrawTextSurfaceHeightFunc(nullptr);
}

TEST(DebugFpu, DumpWritesOneLineThroughTheLogStream) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ozm_DumpFPUState("after load", 3), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FPU State: after load, 3: [FPU status not available]\n");
}

TEST(DebugMisc, HelpersAnswerTheirFixedValues) {
  int x = 0;
  EXPECT_EQ(ozm_nop(&x), &x);
  EXPECT_EQ(ozm_DbgStdIsMessageLoopLocked(), 0);
  EXPECT_EQ(ozm_DbgProcessAssert(), 0);
  uint64_t a = ozm_DbgGetTickCount();
  // Two calls may fall in the same tick, so equal values are allowed.
  EXPECT_GE(ozm_DbgGetTickCount(), a);
}

}  // namespace
