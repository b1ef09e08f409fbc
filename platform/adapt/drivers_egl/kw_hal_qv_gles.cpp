// Render-target kinds: the common create check and the framebuffer target
// that renders into textures.
#include "kw_hal_qv_egl_impl.h"

#include "kw_hal_m3g_OpenGLES.h"
#include "qv_GL.h"

namespace kw_hal_qv_gles {

// Compares the record with the wanted stencil mode and size, and calls the virtual recreate only
// on a difference. A new record is zero-filled, so the first bind of a window with a real size,
// say 1280 by 720 against 0 by 0, creates its surface.
int HalRenderTarget::ensureCreated() {
  kw_hal_GraphicsContext* gc = kw_hal_qv_egl_impl::getEglGraphicsContext();
  // No stencil context is ever made here, so a stencil wish is never met.
  bool stencilSupported = gc->eglStencilContext != EGL_NO_CONTEXT;
  int wanted = ((flags & KW_HAL_BIND_STENCIL) != 0 && stencilSupported) ? 1 : 0;
  bool unchanged = wanted == gc->stencilMode && gc->width == info->width && gc->height == info->height;
  gc->stencilMode = wanted;
  return unchanged ? 1 : recreate();
}

int HalRenderTarget::recreate() { return 1; }
int HalRenderTarget::bindTarget() { return 1; }
int HalRenderTarget::releaseTarget() { return 1; }

int FboTextureHalRenderTarget::bindTarget() {
  qv::gl::Functions& gl = qv::gl::functions();
  kw_hal_GraphicsContext* gc = kw_hal_qv_egl_impl::getEglGraphicsContext();
  // The GL calls below act on the current context, so this must come first.
  kw_hal_qv_egl::setContextCurrent(gc->eglSurface, gc->eglContext);
  // The framebuffer is made on the first bind and reused until the record is released.
  if (gc->fbo == kw_hal_NoName) gl.glGenFramebuffers(1, &gc->fbo);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, gc->fbo);

  int count = info->colorTextureCount;
  if (count < 0) count = 0;
  // The record's texture and attachment arrays hold 16 entries; a larger count would write past
  // them.
  if (count > 16) count = 16;
  gc->colorAttachmentCount = count;
  for (int slot = 0; slot < count; ++slot) {
    GLuint texture = info->colorTextureNames[slot];
    GLuint attachment = GL_COLOR_ATTACHMENT0 + slot;
    // Skips a texture that is already attached. The zero-filled record cannot match at first,
    // since GL_COLOR_ATTACHMENT0 is not zero, so the first bind attaches even texture 0.
    if (gc->colorTextures[slot] == texture && gc->colorAttachments[slot] == attachment) continue;
    gc->colorTextures[slot] = texture;
    gc->colorAttachments[slot] = attachment;
    // GLES2 has one colour attachment point; the renderer binds at most one
    // colour texture.
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  }

  if (info->depthTextureName != 0) {
    if (gc->depthAttachment != info->depthTextureName) {
      gc->depthAttachment = info->depthTextureName;
      gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, gc->depthAttachment, 0);
    }
  } else if (gc->depthBufferWidth != info->width || gc->depthBufferHeight != info->height) {
    // The size is remembered so that later binds at the same size keep the existing depth storage.
    gc->depthBufferWidth = info->width;
    gc->depthBufferHeight = info->height;
    if (gc->depthAttachment == kw_hal_NoName) gl.glGenRenderbuffers(1, &gc->depthAttachment);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, gc->depthAttachment);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, info->width, info->height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gc->depthAttachment);
  }
  gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
  return 1;
}

int FboTextureHalRenderTarget::releaseTarget() {
  // Nothing is presented here; the rendered result stays in the attached textures.
  qv::gl::functions().glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 1;
}

}  // namespace kw_hal_qv_gles
