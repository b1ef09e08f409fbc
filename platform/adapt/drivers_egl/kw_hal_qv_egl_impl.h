// Internal state of the graphics adaptation shared by its modules.
#pragma once

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "kw_vm_RenderTargetInfo.h"

// The program's one graphics context, allocated zero-filled with
// ozm_pl_alloc. GL names that are "none" hold -1 (as GLuint all bits set).
struct kw_hal_GraphicsContext {
  void* owner;
  int stencilMode;
  int width;
  int height;
  GLuint fbo;
  GLuint colorTextures[16];
  GLuint colorAttachments[16];
  int colorAttachmentCount;
  GLuint depthAttachment;
  int depthBufferWidth;
  int depthBufferHeight;
  GLuint secondFbo;
  GLuint secondRenderbuffers[2];
  EGLSurface eglSurface;
  void* pixmapPixels;
  EGLConfig eglConfig;
  EGLContext eglContext;
  EGLConfig eglStencilConfig;
  EGLContext eglStencilContext;
};

inline constexpr GLuint kw_hal_NoName = static_cast<GLuint>(-1);

namespace kw_hal_qv_egl {
extern EGLDisplay eglDisplay;
void setContextCurrent(EGLSurface surface, EGLContext context);
void setContextCurrentNone();
// Logs one line to the engine log stream when the condition failed or EGL
// reports an error; the caller goes on either way.
void qv_eglCheck(bool condition, const char* text, int line);
}  // namespace kw_hal_qv_egl

namespace kw_hal_qv_egl_impl {
kw_hal_GraphicsContext* getEglGraphicsContext();
// Destroys the window surface (if any) and makes a new one on the info's
// native window; false when there is no native window or EGL refused.
bool recreateWindowSurface(const kw_vm_tagRenderTargetInfo& info);
}  // namespace kw_hal_qv_egl_impl

namespace kw_hal_qv_gles {

// A render target of one kind; points at the info it serves for the
// duration of a bind. Each returns non-zero on success.
class HalRenderTarget {
 public:
  virtual int ensureCreated();
  virtual int recreate();
  virtual int bindTarget();
  virtual int releaseTarget();

  kw_vm_tagRenderTargetInfo* info = nullptr;
  int flags = 0;
};

class FboTextureHalRenderTarget : public HalRenderTarget {
 public:
  int bindTarget() override;
  int releaseTarget() override;
};

}  // namespace kw_hal_qv_gles

namespace kw_hal_qv_egl {

class EglWindowHalRenderTarget : public kw_hal_qv_gles::HalRenderTarget {
 public:
  int recreate() override;
  int bindTarget() override;
  int releaseTarget() override;
};

}  // namespace kw_hal_qv_egl

namespace kw_hal_qv_gles_impl {
kw_hal_qv_gles::HalRenderTarget* getRenderTarget(kw_vm_tagRenderTargetInfo* info);
}
