// The engine's graphics adaptation over EGL and OpenGL ES 2.0: one display,
// config, context and window surface for the program, render-target binding
// and the stereo-3D switch. Main thread only.
#pragma once

#include <cstdint>

#include "kw_vm_RenderTargetInfo.h"

// Bind flags.
enum : int {
  KW_HAL_BIND_DITHER = 0x4,
  KW_HAL_BIND_DEPTH = 0x40,
  KW_HAL_BIND_STENCIL = 0x80,
};

extern "C" {

// Stores a hint ("aa_disable", "aa_samples_preferred", "aa_samples_max"),
// replacing an earlier value. Set before createContext.
void kw_hal_m3g_OpenGLES_setHint(const char* name, const char* value);
// Creates the display (once), chooses the config and creates the context.
// Throws ozm::Exception 1 when the context record cannot be allocated and
// 10 when EGL refuses the context; other EGL failures are only logged.
// A record already there (another owner's) is released with its surface.
void kw_hal_m3g_OpenGLES_createContext(void* owner);
void kw_hal_m3g_OpenGLES_selectContext(void* unused);
// Releases the record and the display. An owner whose record a later
// createContext replaced has nothing left: the later one's stays. A null
// owner stands for whichever holds the record.
void kw_hal_m3g_OpenGLES_destroyContext(void* owner);
// 1 when bound; 0 when there is no context or the target could not be made
// or bound.
int kw_hal_m3g_OpenGLES_bindTarget(kw_vm_tagRenderTargetInfo* info, int flags);
// For the window target this presents the frame (glFinish, eglSwapBuffers).
int kw_hal_m3g_OpenGLES_releaseTarget(kw_vm_tagRenderTargetInfo* info);

void kw_hal_m3g_stereo3d_enable(int mode);
void kw_hal_m3g_stereo3d_disable();
int kw_hal_m3g_stereo3d_isEnabled();
int kw_hal_m3g_stereo3d_getModeCount();
int kw_hal_m3g_stereo3d_getMode();
// Test switch: the number of stereo modes getModeCount reports, 1 (the TV's
// one mode) unless a test sets it. With 0 the engine's stereo views fall
// back to software stereo (side by side or anaglyph) on a machine whose
// adaptation would otherwise always offer the TV's mode.
void kw_hal_m3g_stereo3d_setModeCountForTesting(int count);

}  // extern "C"

namespace kw_hal_qv_gles_impl {
// Parses a hint value as a decimal integer: leading blanks (space, tab,
// newline, carriage return, 160) skipped, one sign, digits up to the first
// other character.
int parseHintInt(const char* text);
// The multisample search over the sample-buffer counts of the chosen
// configs, in EGL's order (-1 where the query failed). Returns the index
// of the selected config, or -1 when none has sample buffers within max.
int selectBySampleBuffers(const int* sampleBuffers, int count, int preferred, int max);
// The config createContext takes from the sample-buffer counts of the
// listed configs, by the hints: the first without "aa_disable" hinted off
// or without any multisampled config, else by selectBySampleBuffers.
int selectConfigByHints(const int* sampleBuffers, int count);
// Forgets every hint (a test process that makes several frames).
void clearHintsForTesting();
}  // namespace kw_hal_qv_gles_impl
