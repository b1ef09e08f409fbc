// A picture of raw pixels as the background: the renderer's own background
// takes a bitmap copied from them and the internal renderer clears with it,
// and the C entry does the same over a whole render-target record.
#include "core/qv_Throw.h"
#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Error.h"
#include "qv_GL.h"
#include "qv_MemoryObject.h"
#include "qv_Renderer.h"
#include "renderer/qv_RendererInternal.h"

namespace qv {

namespace {

// The bytes the pixels of a format hold: a level's size for the formats
// 96..107 (the low 12 bits name the format), none for any other, which the
// bitmap then refuses as an unknown format.
int32_t backgroundPixelBytes(int32_t format, int32_t width, int32_t height) {
  const int32_t id = format & 0x0FFF;
  if (id < IImageBase::ALPHA || id > IImageBase::DEPTH32) return 0;
  return ImageBaseImpl::levelSize(id, width, height);
}

}  // namespace

void RendererImpl::renderBackgroundImage(int32_t width, int32_t height, int32_t format, uint8_t* pixels) {
  // No texture holds a larger picture; refused before its pixels are copied.
  QV_REQUIRE(width <= MAX_VIEWPORT_DIMENSION && height <= MAX_VIEWPORT_DIMENSION, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("width > MAX_VIEWPORT_DIMENSION || height > MAX_VIEWPORT_DIMENSION"));
  if (!m_backgroundImageCleaner) m_backgroundImageCleaner = makeObject<ViewportCleanerImpl>();
  boost::intrusive_ptr<BitmapImpl> image =
      makeObject<BitmapImpl>(format, width, height, pixels, backgroundPixelBytes(format, width, height));
  // Also resets the crop to the whole picture.
  m_backgroundImageCleaner->setImage(image);
  // Drawn whether a target is bound or not, visible or not; only the
  // renderer's context must be the current one.
  kw_hal_m3g_OpenGLES_selectContext(this);
  m_internal->clear(m_backgroundImageCleaner.get());
}

boost::intrusive_ptr<BitmapImpl> RendererImpl::getBackgroundImage() const {
  return m_backgroundImageCleaner ? m_backgroundImageCleaner->getImage() : boost::intrusive_ptr<BitmapImpl>();
}

}  // namespace qv

extern "C" void Graphics3D_renderBackgroundImage(const kw_vm_tagRenderTargetInfo* info, int32_t width, int32_t height,
                                                 int32_t format, uint8_t* pixels) {
  QV_REQUIRE(info != nullptr, KW_OZM_EXCEPTION_NULL_POINTER, qv::failedCheck("!info"));
  qv::RendererImpl* renderer = qv::RendererImpl::getInstance();
  qv::gl::Functions& gl = qv::gl::functions();
  gl.glViewport(0, 0, info->width, info->height);
  gl.glScissor(0, 0, info->width, info->height);
  renderer->renderBackgroundImage(width, height, format, pixels);
  renderer->setViewport(renderer->getViewportX() - info->originX, renderer->getViewportY() - info->originY,
                        renderer->getViewportWidth(), renderer->getViewportHeight(), true);
}
