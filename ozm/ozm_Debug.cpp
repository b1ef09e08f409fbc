/*
 * Forwards debug text and text measurements to installed callbacks, and provides a tick count and
 * a fixed FPU report. The callbacks sit in plain globals without locking, so installing them must
 * not overlap with drawing on another thread. Without a callback, drawing does nothing and
 * measures are 0.
 */
#include "ozm_Debug.h"

#include <cstdio>

#include "ozm_Log.h"
#include "pl_TimeStd.h"

namespace {
ozm_DbgDrawTextFunc g_drawTextFunc = nullptr;
// Set only along with the draw function but handed to the measuring hooks as well, so a new draw
// function with another context changes what they receive.
void* g_drawTextContext = nullptr;
ozm_DbgDrawTextWidthFunc g_drawTextWidthFunc = nullptr;
ozm_DbgDrawTextMetricFunc g_drawTextHeightFunc = nullptr;
ozm_DbgDrawTextMetricFunc g_drawTextSurfaceWidthFunc = nullptr;
ozm_DbgDrawTextMetricFunc g_drawTextSurfaceHeightFunc = nullptr;

int metric(ozm_DbgDrawTextMetricFunc f) { return f != nullptr ? f(g_drawTextContext) : 0; }
}  // namespace

extern "C" {

void ozm_DbgSetDrawTextFunc(ozm_DbgDrawTextFunc function, void* context) {
  g_drawTextFunc = function;
  g_drawTextContext = context;
}
void ozm_DbgSetDrawTextWidthFunc(ozm_DbgDrawTextWidthFunc function) { g_drawTextWidthFunc = function; }
void ozm_DbgSetDrawTextHeightFunc(ozm_DbgDrawTextMetricFunc function) { g_drawTextHeightFunc = function; }
void ozm_DbgSetDrawTextSurfaceWidthFunc(ozm_DbgDrawTextMetricFunc function) { g_drawTextSurfaceWidthFunc = function; }
void ozm_DbgSetDrawTextSurfaceHeightFunc(ozm_DbgDrawTextMetricFunc function) { g_drawTextSurfaceHeightFunc = function; }

void ozm_DbgDrawString(int x, int y, const char* text) {
  if (g_drawTextFunc != nullptr) g_drawTextFunc(g_drawTextContext, x, y, text);
}
int ozm_DbgDrawStringWidth(const char* text) {
  return g_drawTextWidthFunc != nullptr ? g_drawTextWidthFunc(g_drawTextContext, text) : 0;
}
int ozm_DbgDrawStringHeight() { return metric(g_drawTextHeightFunc); }
int ozm_DbgDrawStringSurfaceWidth() { return metric(g_drawTextSurfaceWidthFunc); }
int ozm_DbgDrawStringSurfaceHeight() { return metric(g_drawTextSurfaceHeightFunc); }

// Whole division drops the remainder: a clock value of 2500999 gives 2500.
uint64_t ozm_DbgGetTickCount() { return ozm_perf_now() / 1000; }
// This and the two functions after it have fixed behaviour: two answer 0, and ozm_nop hands its
// argument back unchanged.
int ozm_DbgStdIsMessageLoopLocked() { return 0; }
void* ozm_nop(void* pointer) { return pointer; }
int ozm_DbgProcessAssert() { return 0; }

}  // extern "C"

void ozm_PrintFPUStatus(ozm_Output& out) { out.write("[FPU status not available]"); }

int ozm_DumpFPUState(const char* label, int value) {
  ozm_Output& log = ozm_Log::getLogOutput();
  // Enough for the longest 32-bit value, "-2147483648", which takes 12 bytes with its terminator.
  char number[16];
  std::snprintf(number, sizeof(number), "%d", value);
  // For label "init" and value 3 the line reads "FPU State: init, 3: [FPU status not available]".
  log.write("FPU State: ");
  log.write(label);
  log.write(", ");
  log.write(number);
  log.write(": ");
  ozm_PrintFPUStatus(log);
  log.write("\n");
  return 0;
}
