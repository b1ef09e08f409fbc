/*
 * Brings up an OpenGL ES context on a native window, presents its frames and takes it down again.
 * Opening goes through display, config, surface and context in that order, makes the context
 * current and then fills the caller's function table. Once the display is initialised, a failing
 * step calls closeContext, which copes with a half-open state because each handle holds its
 * EGL_NO_ value until it is created.
 */
#include "egl/kwtvEglBackend.h"

#include <cstdint>
#include <vector>

#include "common/com_LogStream.h"
#include "kwtvTrace.h"
#include "zelb.h"

namespace {

com_LogStream& errors() { return com_LogStream::get(com_LogStream::Error); }

void logEglFailure(const char* call) {
  // eglGetError reports on the latest EGL call of this thread and resets the code, so this must
  // run before any other EGL call.
  errors().write(call).write(" failed (error code: ").write(static_cast<int32_t>(eglGetError())).write(")!\n");
}

}  // namespace

bool kwtvEglBackend::openContext(int32_t displayId, kwtvGLTable* table) {
  // The stand-in's id without a window is no native window: EGL must not
  // be given it.
  if (displayId == ZELB_HEADLESS_DISPLAY_ID) {
    errors().write("No native window for EGL\n");
    return false;
  }
  m_display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (m_display == EGL_NO_DISPLAY) {
    logEglFailure("eglGetDisplay");
    return false;
  }
  if (!eglInitialize(m_display, nullptr, nullptr)) {
    logEglFailure("eglInitialize");
    // The display was never initialised, so it is forgotten here; closeContext then has nothing to
    // terminate.
    m_display = EGL_NO_DISPLAY;
    return false;
  }
  EGLint listed = 0;
  // With a null array EGL only reports how many configs exist, which sizes the buffer for the
  // search below.
  eglGetConfigs(m_display, nullptr, 0, &listed);
  // At least one element, since a null data pointer would make eglChooseConfig count matches
  // without writing them.
  std::vector<EGLConfig> configs(static_cast<std::size_t>(listed > 0 ? listed : 1));
  // The colour, depth and sample sizes are minimums, so configs with larger channels can match
  // too. That is why the real sizes are read back below before one is picked.
  const EGLint request[] = {EGL_RED_SIZE,
                            8,
                            EGL_GREEN_SIZE,
                            8,
                            EGL_BLUE_SIZE,
                            8,
                            EGL_ALPHA_SIZE,
                            8,
                            EGL_DEPTH_SIZE,
                            16,
                            EGL_SURFACE_TYPE,
                            EGL_WINDOW_BIT,
                            EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_ES_BIT,
                            EGL_SAMPLE_BUFFERS,
                            1,
                            EGL_SAMPLES,
                            4,
                            EGL_NONE};
  EGLint found = 0;
  // A failed search counts as zero matches and so shares the path for having no config.
  if (!eglChooseConfig(m_display, request, configs.data(), static_cast<EGLint>(configs.size()), &found)) found = 0;
  std::vector<int32_t> sizes(static_cast<std::size_t>(found) * 4);
  for (EGLint i = 0; i < found; ++i) {
    const EGLint attributes[4] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE};
    for (int c = 0; c < 4; ++c) {
      EGLint value = 0;
      eglGetConfigAttrib(m_display, configs[static_cast<std::size_t>(i)], attributes[c], &value);
      // Four sizes per config in the order red, green, blue, alpha: the alpha of config 2 is at 2
      // * 4 + 3 = 11. pickConfig reads the same memory as rows of four.
      sizes[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(c)] = value;
    }
  }
  const int32_t chosen = kwtvGL::pickConfig(reinterpret_cast<const int32_t(*)[4]>(sizes.data()), found);
  if (chosen < 0) {
    errors().write("EGL config not available\n");
    closeContext();
    return false;
  }
  const EGLConfig config = configs[static_cast<std::size_t>(chosen)];

  // The platform's display id is the native window (an X window id here).
  const EGLNativeWindowType window = static_cast<EGLNativeWindowType>(static_cast<uint32_t>(displayId));
  m_surface = eglCreateWindowSurface(m_display, config, window, nullptr);
  if (m_surface == EGL_NO_SURFACE) {
    logEglFailure("eglCreateWindowSurface");
    closeContext();
    return false;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
  if (m_context == EGL_NO_CONTEXT) {
    logEglFailure("eglCreateContext");
    closeContext();
    return false;
  }
  eglMakeCurrent(m_display, m_surface, m_surface, m_context);
  // The interval applies to the surface bound to the current context, so this has to follow
  // eglMakeCurrent.
  eglSwapInterval(m_display, 1);

// Expands once per listed entry to copy the library function's address into the table field of the
// same name.
#define KWTV_GL_FROM_LIBRARY(result, name, params, args) table->name = &::name;
  KWTV_GL_ENTRIES(KWTV_GL_FROM_LIBRARY)
#undef KWTV_GL_FROM_LIBRARY
  return true;
}

void kwtvEglBackend::swapBuffers() {
  if (m_display != EGL_NO_DISPLAY && m_surface != EGL_NO_SURFACE) eglSwapBuffers(m_display, m_surface);
}

void kwtvEglBackend::closeContext() {
  if (m_display == EGL_NO_DISPLAY) return;
  // Unbinding comes first: EGL only marks a current surface or context for deletion and keeps it
  // alive until it is released.
  eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
  if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
  eglTerminate(m_display);
  // The EGL library keeps per-thread state until the thread ends or
  // releases it; the main thread never ends before the process does.
  eglReleaseThread();
  // Cleared handles turn a later swapBuffers or second closeContext into a no-op and let
  // openContext start afresh.
  m_surface = EGL_NO_SURFACE;
  m_context = EGL_NO_CONTEXT;
  m_display = EGL_NO_DISPLAY;
  kwtv_trace("EGL terminated");
}
