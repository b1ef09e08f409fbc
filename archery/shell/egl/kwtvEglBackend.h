#pragma once

#include <EGL/egl.h>

#include "kwtv/kwtvGL.h"

// The GL context on the TV's screen: an EGL window surface on the platform's
// display id with an OpenGL ES 1 context (8-bit RGBA, 16-bit depth, 4
// samples) and swap interval 1. Main thread only.
class kwtvEglBackend : public kwtvGLBackend {
 public:
  bool openContext(int32_t displayId, kwtvGLTable* table) override;
  void swapBuffers() override;
  void closeContext() override;

 private:
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLSurface m_surface = EGL_NO_SURFACE;
  EGLContext m_context = EGL_NO_CONTEXT;
};
