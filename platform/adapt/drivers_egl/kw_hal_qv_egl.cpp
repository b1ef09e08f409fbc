// EGL surfaces and the window render target.
#include <cstdio>

#include "kw_hal_m3g_OpenGLES.h"
#include "kw_hal_qv_egl_impl.h"
#include "ozm_Log.h"
#include "qv_GL.h"

namespace kw_hal_qv_egl {

EGLDisplay eglDisplay = EGL_NO_DISPLAY;
static EGLSurface eglLastSurface = EGL_NO_SURFACE;
// The context current on this thread, as this file last made it or, after
// a refused switch, as EGL reported it. Every switch of the engine's
// programs goes through here, so the check before each frame needs no EGL
// query (which costs a system call in the dispatch library).
static thread_local EGLContext currentContext = EGL_NO_CONTEXT;

// The check lines the log reports: they name the checks, not this file's
// layout, so log readers can tell them apart.
enum : int {
  CHECK_MAKE_CURRENT = 45,
  CHECK_DESTROY_SURFACE = 171,
  CHECK_NATIVE_WINDOW = 181,
  CHECK_CREATE_SURFACE = 185,
};

void qv_eglCheck(bool condition, const char* text, int line) {
  EGLint error = eglGetError();
  if (condition && error == EGL_SUCCESS) return;
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "kw_hal_qv_egl.cpp(%d): eglerror %d: %s is %s\n", line, error, text,
                condition ? "TRUE" : "FALSE");
  ozm_Log::getLogOutput().write(buffer);
}

void setContextCurrent(EGLSurface surface, EGLContext context) {
  if (surface == eglLastSurface && context == currentContext) return;
  EGLBoolean ok = eglMakeCurrent(eglDisplay, surface, surface, context);
  qv_eglCheck(ok == EGL_TRUE, "eglMakeCurrent(kw_hal_qv_egl::eglDisplay, surface, surface, context)",
              CHECK_MAKE_CURRENT);
  eglLastSurface = surface;
  currentContext = ok == EGL_TRUE ? context : eglGetCurrentContext();
}

void setContextCurrentNone() {
  if (eglDisplay != EGL_NO_DISPLAY) {
    const EGLBoolean ok = eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    currentContext = ok == EGL_TRUE ? EGL_NO_CONTEXT : eglGetCurrentContext();
  }
  eglLastSurface = EGL_NO_SURFACE;
}

int EglWindowHalRenderTarget::recreate() { return kw_hal_qv_egl_impl::recreateWindowSurface(*info) ? 1 : 0; }

int EglWindowHalRenderTarget::bindTarget() {
  kw_hal_GraphicsContext* gc = kw_hal_qv_egl_impl::getEglGraphicsContext();
  setContextCurrent(gc->eglSurface, gc->eglContext);
  qv::gl::functions().glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 1;
}

int EglWindowHalRenderTarget::releaseTarget() {
  kw_hal_GraphicsContext* gc = kw_hal_qv_egl_impl::getEglGraphicsContext();
  qv::gl::functions().glFinish();
  eglSwapBuffers(eglDisplay, gc->eglSurface);
  return 1;
}

}  // namespace kw_hal_qv_egl

namespace kw_hal_qv_egl_impl {

using kw_hal_qv_egl::qv_eglCheck;

bool recreateWindowSurface(const kw_vm_tagRenderTargetInfo& info) {
  kw_hal_GraphicsContext* gc = getEglGraphicsContext();
  if (gc->eglSurface != EGL_NO_SURFACE) {
    kw_hal_qv_egl::setContextCurrentNone();
    EGLBoolean result = eglDestroySurface(kw_hal_qv_egl::eglDisplay, gc->eglSurface);
    qv_eglCheck(result == EGL_TRUE, "result", kw_hal_qv_egl::CHECK_DESTROY_SURFACE);
    gc->eglSurface = EGL_NO_SURFACE;
  }
  qv_eglCheck(info.pSurface != 0, "pTargetInfo->pSurface", kw_hal_qv_egl::CHECK_NATIVE_WINDOW);
  // No window to draw into: some EGL drivers crash on a null one.
  if (info.pSurface == 0) {
    gc->width = 0;
    gc->height = 0;
    return false;
  }
  gc->width = info.width;
  gc->height = info.height;
  gc->eglSurface = eglCreateWindowSurface(kw_hal_qv_egl::eglDisplay, gc->eglConfig,
                                          static_cast<EGLNativeWindowType>(info.pSurface), nullptr);
  qv_eglCheck(gc->eglSurface != EGL_NO_SURFACE, "kw_hal_qv_egl_impl::getEglGraphicsContext()->eglSurface",
              kw_hal_qv_egl::CHECK_CREATE_SURFACE);
  if (gc->eglSurface == EGL_NO_SURFACE) {
    // Forget the size so the next bind tries again instead of binding a
    // surface that does not exist.
    gc->width = 0;
    gc->height = 0;
    return false;
  }
  return true;
}

}  // namespace kw_hal_qv_egl_impl
