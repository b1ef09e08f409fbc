// Debug hooks: on-screen debug text drawn by whoever installs the hooks (the
// application frames do in onCreate), tick count and FPU reports.
#pragma once

#include <cstdint>

class ozm_Output;

// Every hook gets the context given to ozm_DbgSetDrawTextFunc first.
typedef void (*ozm_DbgDrawTextFunc)(void* context, int x, int y, const char* text);
typedef int (*ozm_DbgDrawTextWidthFunc)(void* context, const char* text);
typedef int (*ozm_DbgDrawTextMetricFunc)(void* context);

extern "C" {

void ozm_DbgSetDrawTextFunc(ozm_DbgDrawTextFunc function, void* context);
void ozm_DbgSetDrawTextWidthFunc(ozm_DbgDrawTextWidthFunc function);
void ozm_DbgSetDrawTextHeightFunc(ozm_DbgDrawTextMetricFunc function);
void ozm_DbgSetDrawTextSurfaceWidthFunc(ozm_DbgDrawTextMetricFunc function);
void ozm_DbgSetDrawTextSurfaceHeightFunc(ozm_DbgDrawTextMetricFunc function);

// Without a hook: nothing drawn, and 0 for every measure.
void ozm_DbgDrawString(int x, int y, const char* text);
int ozm_DbgDrawStringWidth(const char* text);
int ozm_DbgDrawStringHeight();
int ozm_DbgDrawStringSurfaceWidth();
int ozm_DbgDrawStringSurfaceHeight();

// Milliseconds of the monotonic clock.
uint64_t ozm_DbgGetTickCount();
int ozm_DbgStdIsMessageLoopLocked();
void* ozm_nop(void* pointer);
// Assertion hook: has no effect.
int ozm_DbgProcessAssert();

}  // extern "C"

void ozm_PrintFPUStatus(ozm_Output& out);
int ozm_DumpFPUState(const char* label, int value);
