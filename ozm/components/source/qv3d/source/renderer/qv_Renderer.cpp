/*
 * Keeps the state of a renderer (bound target, viewport, depth range, camera, lights) and checks
 * each call before RendererInternal does the drawing. A frame binds a target, sets viewport and
 * camera, clears or renders, and releases the target; binding twice without a release is refused.
 * Both bindTarget forms end in finishBind, which resets the viewport and the flags that the draw
 * calls test. Drawing sets FLAG_isDrawn, and releaseTarget calls the platform release only when it
 * is set. A render pass runs this whole sequence itself, so it must start with nothing bound, and
 * puts the earlier state back afterwards.
 */
#include "qv_Renderer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/qv_Throw.h"
#include "images/qv_TextureUpload.h"
#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "qv_ClassId.h"
#include "qv_GL.h"
#include "qv_MemoryObjectBase.h"
#include "qv_RenderPass.h"
#include "qv_RenderTarget.h"
#include "qv_Set.h"
#include "qv_VertexArray.h"
#include "renderer/qv_RendererInternal.h"
#include "renderer/qv_SceneCache.h"

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

namespace qv {

// The renderer made last. The constructor stores itself here and the destructor clears it only if
// it is still the one stored.
RendererImpl* RendererImpl::m_instance = nullptr;

namespace {

constexpr float ZUNFIXED_0 = 0.0f;
constexpr float ZUNFIXED_1 = 1.0f;

bool hasFlag(uint32_t flags, uint32_t flag) { return (flags & flag) != 0; }

// glGetString returns null on an error, for example without a current context. The empty string
// lets callers pass the result on to strcmp and %s unchecked.
const char* glText(GLenum name) {
  const GLubyte* text = gl::functions().glGetString(name);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

// Walks the space-separated list word by word. A plain substring search would be wrong, because
// one extension's name can be the beginning of another's. A null list counts as empty.
int32_t CheckExtension(const char* name, const char* extensions) {
  const size_t length = std::strlen(name);
  const char* p = extensions != nullptr ? extensions : "";
  bool found = false;
  while (*p != '\0' && !found) {
    while (*p == ' ') ++p;
    const char* end = p;
    while (*end != '\0' && *end != ' ') ++end;
    // The length has to match as well as the text: "GL_OES_depth" compares equal to the first 12
    // characters of "GL_OES_depth_texture", but 12 is not 20, so it isn't found.
    if (size_t(end - p) == length && std::strncmp(p, name, length) == 0) found = true;
    p = end;
  }
  ozm_log_internal(2, found ? "%s - supported\n" : "%s - NOT supported\n", name);
  return found ? 1 : 0;
}

RendererImpl::RendererImpl() {
  std::memset(&m_info, 0, sizeof m_info);
  m_info.context = this;
  // A format of -1 stands for no target; releaseTarget puts it back to that.
  m_info.format = -1;
  kw_hal_m3g_OpenGLES_createContext(this);
  m_internal = new (std::nothrow) RendererInternal(this);
  QV_REQUIRE(m_internal, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!m_internal"));
  // Worlds made from now on keep their render list in a scene cache.
  setRenderListFactory(&SceneCache::makeForWorld);
  if (m_instance != nullptr) ozm_log_internal(2, "Warning: creating second instance of Renderer...\n");
  m_instance = this;
}

RendererImpl::~RendererImpl() {
  // A renderer made later is the instance now and stays it.
  if (m_instance == this) m_instance = nullptr;
  // Lights, camera, quad buffers, cleaner and m_internal all go before the context is destroyed,
  // so that whatever they free through GL on the way out still has a context to be freed in.
  for (int32_t i = MAX_LIGHTS - 1; i >= 0; --i) m_lights[i].reset();
  m_camera.reset();
  m_quadIB.reset();
  m_quadVB.reset();
  m_backgroundImageCleaner.reset();
  delete m_internal;
  m_internal = nullptr;
  kw_hal_m3g_OpenGLES_destroyContext(m_info.context);
  ozm_log_internal(2, "QV :: Destory Renderer...\n");
}

RendererImpl* RendererImpl::getInstance() {
  if (m_instance == nullptr) {
    // The instance is not counted: it lives until the process ends.
    RendererImpl* renderer = factory<RendererImpl>::make();
    // The constructor has already put the new object in m_instance, so only the reference is left
    // to take here.
    intrusive_ptr_add_ref(renderer);
  }
  return m_instance;
}

// ---- targets ----------------------------------------------------------------------------

void RendererImpl::bindTarget(const kw_vm_tagRenderTargetInfo* info, int32_t flags) {
  m_internal->drawCount = 0;
  QV_REQUIRE(info, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!info"));
  QV_REQUIRE(!hasFlag(m_flags, FLAG_isTargetBound), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("FLAG_TEST(FLAG_isTargetBound)"));
  // The mask leaves bits 1 to 9 for hints: 0x3FE passes, while 0x1 and 0x400 are refused.
  QV_REQUIRE((flags & 0xFFFFFC01) == 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("0 != (flags & 0xFFFFFC01)"));
  // Compared unsigned: a negative size is as wrong as a huge one.
  QV_REQUIRE(uint32_t(info->width) <= uint32_t(MAX_VIEWPORT_DIMENSION) &&
                 uint32_t(info->height) <= uint32_t(MAX_VIEWPORT_DIMENSION),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("info->width > MAX_VIEWPORT_DIMENSION || info->height > MAX_VIEWPORT_DIMENSION"));
  // The upper 16 bits are kept and the lower half is rebuilt from this call's hints, so hints of
  // the previous target don't carry over.
  m_flags = (m_flags & 0xFFFF0000u) | (uint32_t(flags) & FLAG_hintsMask);
  // The platform call takes a pointer it may write through, so it works on a copy, and finishBind
  // then reads that copy rather than the caller's const record.
  kw_vm_tagRenderTargetInfo record = *info;
  QV_REQUIRE(kw_hal_m3g_OpenGLES_bindTarget(&record, int(m_flags)) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
  finishBind(record);
  // Has to follow finishBind, which clears this flag. The overload for textures leaves it cleared,
  // and that is how the two kinds of target differ afterwards.
  m_flags |= FLAG_isPlatformTarget;
}

// The common end of both bindTarget forms, run once the platform has accepted the target. It takes
// over the record, sets viewport and scissor to the target's own area, resets the internal cache
// and marks the target as bound, visible and not yet drawn. A viewport set before binding is
// overwritten here.
void RendererImpl::finishBind(const kw_vm_tagRenderTargetInfo& record) {
  m_info = record;
  m_info.context = this;
  // A viewport of 0 x 0 means the whole target. If just one of the two sizes is zero, the record
  // is taken as it is.
  if (m_info.viewportWidth == 0 && m_info.viewportHeight == 0) {
    m_info.viewportWidth = m_info.width;
    m_info.viewportHeight = m_info.height;
  }
  if (!m_glInfoDone) checkGLInfo();
  m_viewport[0] = m_info.viewportX;
  m_viewport[1] = m_info.viewportY;
  m_viewport[2] = m_info.viewportWidth;
  m_viewport[3] = m_info.viewportHeight;
  // The renderer's y runs down from the top, GL's up from the bottom.
  const int32_t y = m_info.height - m_viewport[1] - m_viewport[3];
  // In a target 480 high, a viewport at y 20 with height 100 gets the GL y 480 - 20 - 100 = 360.
  gl::functions().glViewport(m_viewport[0], y, m_viewport[2], m_viewport[3]);
  gl::functions().glScissor(m_viewport[0], y, m_viewport[2], m_viewport[3]);
  m_internal->reset_cache(false);
  m_flags &= ~uint32_t(FLAG_isPlatformTarget);
  m_flags |= FLAG_isTargetBound | FLAG_isVisible;
  m_flags &= ~uint32_t(FLAG_isDrawn);
}

// Makes sure the image has a GL texture of the current resource generation that a framebuffer can
// render into. An image whose name carries the current time stamp is left alone, contents
// included; otherwise a new texture is made. The context must be current and checkGLInfo must have
// run, because the depth check reads what that found.
void RendererImpl::prepareTargetImage(ImageBaseImpl* image) {
  const int32_t format = image->getImageFormat();
  QV_REQUIRE(!((format == IImageBase::DEPTH16 || format == IImageBase::DEPTH24) && !m_depthTextureSupported),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, withMessage("Platform doesn't support depth textures"));
  if (image->getNameGL() != 0 && image->getGenerationGL() == g_qvResourceTimeStamp) return;
  // Depth 24 is stored in 32-bit words; a format GL cannot render into
  // (ETC) falls back to plain RGBA.
  TextureFormatGL upload = textureFormatGL(format == IImageBase::DEPTH24 ? IImageBase::DEPTH32 : format);
  if (upload.format == 0 || upload.compressed) upload = {GL_RGBA, GL_UNSIGNED_BYTE, false};
  const GLenum glFormat = upload.format;
  const GLenum glType = upload.type;
  gl::Functions& gl = gl::functions();
  // A name from an earlier generation is deleted only if g_qvDeleteInvalidatedResource says so.
  // Otherwise it is simply replaced, since the number may mean nothing, or another texture, in the
  // present context.
  if (image->getNameGL() != 0 && g_qvDeleteInvalidatedResource) {
    const GLuint old = image->getNameGL();
    gl.glDeleteTextures(1, &old);
  }
  GLuint name = 0;
  gl.glGenTextures(1, &name);
  gl.glBindTexture(GL_TEXTURE_2D, name);
  // Only a Bitmap offers its pixels as the first contents. With a null pointer glTexImage2D
  // allocates the storage and leaves the contents undefined until something is rendered or
  // cleared.
  const BitmapImpl* bitmap = image->getO3DType() == O3D_Bitmap ? static_cast<const BitmapImpl*>(image) : nullptr;
  const uint8_t* pixels = bitmap != nullptr ? bitmap->getPixels() : nullptr;
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(glFormat), image->getWidth(), image->getHeight(), 0, glFormat, glType,
                  pixels);
  // A framebuffer texture has one level: sampling it must not wait for
  // mipmaps that rendering never makes.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // OpenGL ES 2.0 samples textures whose sides aren't powers of two only with edge clamping and no
  // mipmap filter, and a target may have any size.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
  // The stamp is what the early return above compares, so the next bind reuses this texture until
  // the generation changes.
  image->setNameGL(name, g_qvResourceTimeStamp);
}

// Renders into a Bitmap or a RenderTarget by filling a platform record with the GL names of their
// textures. Other target types are refused as an illegal argument, and so are the STENCIL and
// VALIDATE hints, which the platform form doesn't reject by name. The size limit is checked before
// any GL work is done.
void RendererImpl::bindTarget(QVBaseImpl* target, int32_t flags) {
  m_internal->drawCount = 0;
  QV_REQUIRE(!hasFlag(m_flags, FLAG_isTargetBound), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("FLAG_TEST(FLAG_isTargetBound)"));
  QV_REQUIRE(
      (flags & int32_t(0xFFFFFC01)) == 0 && (flags & IRenderer::STENCIL) == 0 && (flags & IRenderer::VALIDATE) == 0,
      KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
      failedCheck("0 != (flags & 0xFFFFFC01) || 0 != (flags & IRenderer::STENCIL) || 0 != (flags & "
                  "IRenderer::VALIDATE)"));
  const int32_t type = target != nullptr ? target->getO3DType() : 0;
  kw_vm_tagRenderTargetInfo record;
  std::memset(&record, 0, sizeof record);
  if (type == O3D_Bitmap) {
    BitmapImpl* image = static_cast<BitmapImpl*>(target);
    const int32_t width = image->getWidth();
    const int32_t height = image->getHeight();
    QV_REQUIRE(width <= MAX_VIEWPORT_DIMENSION && height <= MAX_VIEWPORT_DIMENSION, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("width > MAX_VIEWPORT_DIMENSION || height > MAX_VIEWPORT_DIMENSION"));
    // Nothing is bound yet, so the context has to be made current by hand before any GL call.
    // checkGLInfo comes next, because prepareTargetImage decides about depth textures from its
    // result.
    kw_hal_m3g_OpenGLES_selectContext(this);
    if (!m_glInfoDone) checkGLInfo();
    prepareTargetImage(image);
    record.format = image->getImageFormat();
    record.width = width;
    record.height = height;
    record.colorTextureNames[0] = image->getNameGL();
    record.colorTextureCount = 1;
  } else if (type == O3D_RenderTarget) {
    RenderTargetImpl* renderTarget = static_cast<RenderTargetImpl*>(target);
    QV_REQUIRE(renderTarget->ready(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("renderTarget->ready() == false"));
    const int32_t count = renderTarget->numColorAttachments();
    QV_REQUIRE(count <= 1, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               withMessage("MRT is only supported under OpenGL ES 3.0 and above"));
    const boost::intrusive_ptr<BitmapImpl> depth = renderTarget->getDepthAttachment();
    // The first colour attachment gives the size and format of the target; one with only a depth
    // attachment takes them from that image instead.
    const boost::intrusive_ptr<BitmapImpl> sized = count > 0 ? renderTarget->getColorAttachment(0) : depth;
    const int32_t width = sized->getWidth();
    const int32_t height = sized->getHeight();
    QV_REQUIRE(width <= MAX_VIEWPORT_DIMENSION && height <= MAX_VIEWPORT_DIMENSION, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("width > MAX_VIEWPORT_DIMENSION || height > MAX_VIEWPORT_DIMENSION"));
    kw_hal_m3g_OpenGLES_selectContext(this);
    if (!m_glInfoDone) checkGLInfo();
    for (int32_t i = 0; i < count; ++i) {
      BitmapImpl* colour = renderTarget->getColorAttachment(i).get();
      prepareTargetImage(colour);
      record.colorTextureNames[i] = colour->getNameGL();
    }
    if (depth) prepareTargetImage(depth.get());
    record.format = sized->getImageFormat();
    record.width = width;
    record.height = height;
    record.colorTextureCount = count;
    record.depthTextureName = depth ? depth->getNameGL() : 0;
  } else {
    fail(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace(), __FILE__, __LINE__);
  }
  record.viewportWidth = record.width;
  record.viewportHeight = record.height;
  // A framebuffer rendering into the textures.
  record.targetType = 2;
  record.pColorBuffer = nullptr;
  record.context = this;
  m_flags = (m_flags & 0xFFFF0000u) | (uint32_t(flags) & FLAG_hintsMask);
  QV_REQUIRE(kw_hal_m3g_OpenGLES_bindTarget(&record, int(m_flags)) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
  finishBind(record);
}

// Ends what bindTarget began. The platform release is skipped when nothing was cleared or drawn,
// for example when the viewport lay outside the target. FLAG_isDrawn stays set until the next bind
// clears it, so this should be called once for each bind.
void RendererImpl::releaseTarget() {
  if (hasFlag(m_flags, FLAG_isDrawn)) kw_hal_m3g_OpenGLES_releaseTarget(&m_info);
  m_flags &= ~uint32_t(FLAG_isTargetBound);
  m_info.format = -1;
}

// ---- viewport and depth range ---------------------------------------------------------------

void RendererImpl::setViewport(int32_t x, int32_t y, int32_t width, int32_t height, bool force) {
  QV_REQUIRE(width >= 1 && height >= 1 && width <= MAX_VIEWPORT_DIMENSION && height <= MAX_VIEWPORT_DIMENSION,
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  // Without a target there is no size to clip against, so the values are only stored. finishBind
  // replaces them with the target's viewport, so a viewport meant for drawing has to be set after
  // the bind.
  if (!hasFlag(m_flags, FLAG_isTargetBound)) {
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
    return;
  }
  applyViewport(x, y, width, height, force);
}

// Moves the viewport by the target's origin, passes it to GL whole and limits drawing with the
// scissor instead. In a target 640 wide, x = -20 with width 100 keeps glViewport at -20 and 100,
// so the picture isn't squeezed, while the scissor runs from 0 to 80. The scissor is cut once
// against the target and once against the target's own viewport.
void RendererImpl::applyViewport(int32_t x, int32_t y, int32_t width, int32_t height, bool force) {
  x += m_info.originX;
  y += m_info.originY;
  // m_viewport holds values with the origin already added, so the comparison has to come after the
  // addition. `force` sends them to GL even when they are equal.
  if (!force && x == m_viewport[0] && y == m_viewport[1] && width == m_viewport[2] && height == m_viewport[3]) return;
  m_viewport[0] = x;
  m_viewport[1] = y;
  m_viewport[2] = width;
  m_viewport[3] = height;
  const int32_t W = m_info.width;
  const int32_t H = m_info.height;
  gl::Functions& gl = gl::functions();
  gl.glViewport(x, H - height - y, width, height);
  int32_t x0 = std::max(x, 0);
  int32_t y0 = std::max(y, 0);
  int32_t x1 = std::min(x + width, W);
  int32_t y1 = std::min(y + height, H);
  // Nothing of the viewport is left inside the target. With the flag cleared, clear and the render
  // calls return early without an error, until a later viewport is visible again.
  if (x1 - x0 < 1 || y1 - y0 < 1) {
    m_flags &= ~uint32_t(FLAG_isVisible);
    return;
  }
  x0 = std::max(x0, m_info.viewportX);
  y0 = std::max(y0, m_info.viewportY);
  x1 = std::min(x1, m_info.viewportX + m_info.viewportWidth);
  y1 = std::min(y1, m_info.viewportY + m_info.viewportHeight);
  if (x1 - x0 < 1 || y1 - y0 < 1) {
    m_flags &= ~uint32_t(FLAG_isVisible);
    return;
  }
  m_flags |= FLAG_isVisible;
  // The bottom edge becomes GL's y: with H = 480, y0 = 10 and y1 = 110 the box starts at 370 and
  // is 100 high.
  gl.glScissor(x0, H - y1, x1 - x0, y1 - y0);
  gl.glEnable(GL_SCISSOR_TEST);
  m_flags |= FLAG_isScissorOn;
}

// Only stores the two values and makes no GL call. Both must lie in 0..1, but near may be greater
// than far, as their order isn't checked.
void RendererImpl::setDepthRange(float fNear, float fFar) {
  QV_REQUIRE(!(fNear < ZUNFIXED_0) && !(fNear > ZUNFIXED_1) && !(fFar < ZUNFIXED_0) && !(fFar > ZUNFIXED_1),
             KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("fNear < ZUNFIXED_0 || fNear > ZUNFIXED_1 || fFar < ZUNFIXED_0 || fFar > ZUNFIXED_1"));
  m_depthNear = fNear;
  m_depthFar = fFar;
}

// ---- camera and lights ----------------------------------------------------------------------

void RendererImpl::setCamera(CameraImpl* camera, const MatrixBase* transform) {
  if (transform != nullptr) {
    // The argument places the camera in the world, and drawing needs the opposite direction.
    // Inverting a copy means that a matrix without an inverse raises the error before the old view
    // transform or camera is touched.
    MatrixBase inverse(*transform);
    QV_REQUIRE(inverse.invert(), KW_OZM_EXCEPTION_ARITHMETIC, failedCheck("!m_viewTransform.invert()"));
    m_viewTransform.set(inverse);
  } else {
    m_viewTransform.setIdentity();
  }
  // A frame's usual camera is the last frame's: the count is left as it is.
  if (m_camera.get() != camera) m_camera = camera;
}

// Returns the index of the new light. Once MAX_LIGHTS are stored, further lights are counted but
// not kept: the first surplus call returns MAX_LIGHTS as its index and the count still grows, so
// callers see consistent numbers.
int32_t RendererImpl::addLight(LightImpl* light, const MatrixBase* transform) {
  QV_REQUIRE(light, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!light"));
  if (m_storedLightsCount >= MAX_LIGHTS) return m_lightsCount++;
  const int32_t slot = m_storedLightsCount++;
  m_lights[slot] = light;
  if (transform != nullptr) {
    m_lightTransforms[slot].set(*transform);
  } else {
    m_lightTransforms[slot].setIdentity();
  }
  ++m_lightsCount;
  return slot;
}

// An index of a light that was counted but not stored is accepted and ignored. A null light
// empties the slot without moving the others, so the indices handed out by addLight stay valid.
void RendererImpl::setLight(int32_t index, LightImpl* light, const MatrixBase* transform) {
  QV_REQUIRE(index >= 0 && index < m_lightsCount, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index < 0 || index >= m_lightsCount"));
  if (index >= m_storedLightsCount) return;
  m_lights[index] = light;
  if (light != nullptr && transform != nullptr) {
    m_lightTransforms[index].set(*transform);
  } else {
    m_lightTransforms[index].setIdentity();
  }
}

// For a light that was counted but not stored this returns null and leaves `transform` unwritten,
// so callers must check the pointer before using the matrix.
boost::intrusive_ptr<LightImpl> RendererImpl::getLight(int32_t index, MatrixBase* transform) const {
  QV_REQUIRE(index >= 0 && index < getLightCount(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("(index < 0) || (index >= getLightCount())"));
  if (index >= MAX_LIGHTS) return nullptr;
  if (transform != nullptr) transform->set(m_lightTransforms[index]);
  return m_lights[index];
}

void RendererImpl::resetLights() {
  for (int32_t i = MAX_LIGHTS - 1; i >= 0; --i) m_lights[i].reset();
  m_lightsCount = 0;
  m_storedLightsCount = 0;
}

// ---- clearing and drawing ---------------------------------------------------------------------

bool RendererImpl::canDraw(const CameraImpl* camera) const {
  // With near equal to far the view volume has no depth and a projection would divide by zero, so
  // such a camera draws nothing rather than failing.
  return hasFlag(m_flags, FLAG_isVisible) && camera->getNear() != camera->getFar();
}

void RendererImpl::clear(ViewportCleanerImpl* background) {
  // Clearing without a target is an error, but clearing an invisible viewport is a silent no-op
  // that leaves FLAG_isDrawn as it was.
  QV_REQUIRE(hasFlag(m_flags, FLAG_isTargetBound), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("!FLAG_TEST(FLAG_isTargetBound)"));
  if (!hasFlag(m_flags, FLAG_isVisible)) return;
  kw_hal_m3g_OpenGLES_selectContext(this);
  m_internal->clear(background);
  m_flags |= FLAG_isDrawn;
}

void RendererImpl::render(SceneImpl* pWorld) {
  QV_REQUIRE(pWorld != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("0 == pWorld"));
  QV_REQUIRE(hasFlag(m_flags, FLAG_isTargetBound), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("!FLAG_TEST(FLAG_isTargetBound)"));
  // Not counted: the world holds its camera, and setCamera takes a
  // counted reference before anything of the frame could drop it.
  CameraImpl* pCamera = pWorld->getActiveCamera().get();
  QV_REQUIRE(pCamera, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!pCamera"));
  QV_REQUIRE(pCamera->isChildOf(pWorld), KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!pCamera->isChildOf(pWorld)"));
  if (!canDraw(pCamera)) return;
  // The drawing kind is a field of several bits, so the old value is masked out before the new one
  // goes in; otherwise the kinds of two calls would mix.
  m_flags = (m_flags & ~uint32_t(FLAG_drawKindMask)) | FLAG_drawWorld;
  m_internal->render(pWorld);
  m_flags |= FLAG_isDrawn;
}

void RendererImpl::render(SceneNodeImpl* node, const MatrixBase* transform) {
  QV_REQUIRE(node != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("0 == node"));
  const uint32_t type = uint32_t(node->getO3DType());
  // The first three tests ask whether the type contains all bits of the class id, so types that
  // extend those bits pass as well. A Billboard has to match exactly.
  const bool drawable = (type & uint32_t(O3D_RasterText)) == uint32_t(O3D_RasterText) ||
                        (type & uint32_t(O3D_Mesh)) == uint32_t(O3D_Mesh) ||
                        (type & uint32_t(O3D_Set)) == uint32_t(O3D_Set) || type == uint32_t(O3D_Billboard);
  QV_REQUIRE(drawable, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  QV_REQUIRE(hasFlag(m_flags, FLAG_isTargetBound) && m_camera, KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("!FLAG_TEST(FLAG_isTargetBound) || !m_camera"));
  if (!canDraw(m_camera.get())) return;
  kw_hal_m3g_OpenGLES_selectContext(this);
  m_flags = (m_flags & ~uint32_t(FLAG_drawKindMask)) | FLAG_drawNode;
  m_internal->render(node, transform);
  m_flags |= FLAG_isDrawn;
}

// Draws one mesh part at once with the camera and lights set on the renderer. Errors are raised
// for missing objects, a missing target or camera, and indices beyond the vertices: 4 vertices
// allow a highest index of 3.
void RendererImpl::render(VertexBufferImpl* vb, IndexBufferImpl* ib, ExteriorImpl* app, const MatrixBase* transform,
                          int32_t scope) {
  QV_REQUIRE(vb != 0 && ib != 0 && app != 0, KW_OZM_EXCEPTION_NULL_POINTER,
             failedCheck("0 == vb || 0 == ib || 0 == app"));
  QV_REQUIRE(hasFlag(m_flags, FLAG_isTargetBound) && m_camera, KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("!FLAG_TEST(FLAG_isTargetBound) || !m_camera"));
  // The vertex count is unsigned: meshes of 32768..65535 vertices draw.
  QV_REQUIRE(ib->getMaxIndex() < vb->getVertexCount(), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("ib->getMaxIndex() >= vb->getVertexCount()"));
  // Scopes are bit masks that must share a bit with the camera's: scope 2 with camera scope 1
  // gives 0, so nothing is drawn and no error is raised.
  if (!canDraw(m_camera.get()) || (scope & m_camera->getScope()) == 0) return;
  kw_hal_m3g_OpenGLES_selectContext(this);
  m_flags = (m_flags & ~uint32_t(FLAG_drawKindMask)) | FLAG_drawImmediate;
  m_internal->render(vb, ib, app, transform, scope);
  m_flags |= FLAG_isDrawn;
}

// ---- render passes ----------------------------------------------------------------------------

void RendererImpl::render(RenderPassImpl* renderPass) {
  QV_REQUIRE(renderPass != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("0 == renderPass"));
  // Counted references keep the target and the world alive until the end, since both are still
  // used after the drawing.
  const boost::intrusive_ptr<QVBaseImpl> target = renderPass->getTarget();
  const boost::intrusive_ptr<SceneImpl> world = renderPass->getWorld();
  QV_REQUIRE(target && world && renderPass->getCamera(), KW_OZM_EXCEPTION_NULL_POINTER,
             failedCheck("0 == target || !renderPass->getWorld()|| !renderPass->getCamera()"));
  QV_REQUIRE(!hasFlag(m_flags, FLAG_isTargetBound), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("FLAG_TEST(FLAG_isTargetBound)"));
  const int32_t type = target->getO3DType();
  ImageBaseImpl* image = nullptr;
  if (type == O3D_Bitmap) {
    image = static_cast<BitmapImpl*>(target.get());
  } else if (type == O3D_RenderTarget) {
    // A target with only a depth attachment has no colour image to mark.
    image = static_cast<RenderTargetImpl*>(target.get())->getTarget().get();
  } else {
    fail(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace(), __FILE__, __LINE__);
  }
  // Textures sampling the image see it as updated.
  if (image != nullptr) image->bumpChangeCount();
  kw_hal_m3g_OpenGLES_selectContext(this);

  const boost::intrusive_ptr<CameraImpl> savedWorldCamera = world->getActiveCamera();
  const boost::intrusive_ptr<ViewportCleanerImpl> savedBackground = world->getBackground();
  world->setActiveCamera(renderPass->getCamera());
  // A pass without a background keeps the one the world already has.
  if (renderPass->getBackground()) world->setBackground(renderPass->getBackground());

  // The immediate-mode state. The camera is restored from its node's own
  // transform, not from the matrix once given to setCamera.
  const boost::intrusive_ptr<CameraImpl> savedCamera = m_camera;
  MatrixBase savedCameraTransform;
  if (savedCamera) savedCamera->getTransform(&savedCameraTransform);
  const int32_t savedLightCount = getLightCount();
  std::vector<boost::intrusive_ptr<LightImpl>> savedLights(static_cast<size_t>(savedLightCount));
  std::vector<MatrixBase> savedLightTransforms(static_cast<size_t>(savedLightCount));
  for (int32_t i = 0; i < savedLightCount; ++i) savedLights[size_t(i)] = getLight(i, &savedLightTransforms[size_t(i)]);
  const int32_t savedViewport[4] = {m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]};
  const float savedNear = m_depthNear;
  const float savedFar = m_depthFar;
  // The pass starts with no lights in the renderer's slots, so those set for immediate drawing
  // don't reach into its world.
  resetLights();

  auto restore = [&]() {
    // addLight appends, so whatever lights the pass left have to go first; otherwise the saved
    // ones would land behind them at other indices.
    resetLights();
    setCamera(savedCamera.get(), &savedCameraTransform);
    for (int32_t i = 0; i < savedLightCount; ++i)
      addLight(savedLights[size_t(i)].get(), &savedLightTransforms[size_t(i)]);
    // Nothing is bound now, so the viewport is only stored; it goes back as
    // it was even when it was never set (0 x 0 before the first bind).
    std::memcpy(m_viewport, savedViewport, sizeof m_viewport);
    setDepthRange(savedNear, savedFar);
    world->setActiveCamera(savedWorldCamera);
    world->setBackground(savedBackground);
  };

  try {
    // The order matters: binding resets the viewport to the whole target, so the pass's own
    // viewport can only be set afterwards, and it is clipped against the target just bound.
    bindTarget(target.get(), renderPass->getHints());
    setViewport(renderPass->getViewportX(), renderPass->getViewportY(), renderPass->getViewportWidth(),
                renderPass->getViewportHeight(), false);
    setDepthRange(renderPass->getDepthRangeNear(), renderPass->getDepthRangeFar());
    render(world.get());
  } catch (...) {
    // Later frames must be able to bind again, and the renderer and the
    // world must not keep the pass's state: release and restore what can
    // be, then report the first failure.
    if (hasFlag(m_flags, FLAG_isTargetBound)) releaseTarget();
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
  // Must come before restore(), which copies the old viewport straight into m_viewport and would
  // leave GL out of step with it if a target were still bound.
  releaseTarget();
  restore();
}

// ---- capabilities and forwarding -----------------------------------------------------------------

void RendererImpl::checkGLInfo() {
  // Set before the queries, so they run once per renderer. The callers test this flag and must
  // have a current context, as every answer comes from GL. An extension that isn't found leaves
  // its member at the value it had.
  m_glInfoDone = true;
  gl::Functions& gl = gl::functions();
  ozm_log_internal(2, "GL Version: %s, vendor: %s, renderer: %s\n", glText(GL_VERSION), glText(GL_VENDOR),
                   glText(GL_RENDERER));
  ozm_log_internal(2, "GLSL Version: %s\n", glText(GL_SHADING_LANGUAGE_VERSION));
  const char* extensions = glText(GL_EXTENSIONS);
  ozm_log_internal(2, "GL Extensions: %s\n", extensions);
  if (CheckExtension("GL_EXT_texture_filter_anisotropic", extensions)) {
    m_anisotropySupported = true;
    GLint maximum = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
    m_maxAnisotropy = maximum;
    ozm_log_internal(2, "GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT: %d\n", m_maxAnisotropy);
  }
  if (CheckExtension("GL_OES_get_program_binary", extensions) &&
      std::strcmp(glText(GL_RENDERER), "PowerVR SGX 540") != 0) {
    // On that GPU the extension is listed but its binaries are not usable.
    m_shaderCaching = true;
    ozm_log_internal(2, "Shader caching enabled\n");
  }
  m_depthTextureSupported = CheckExtension("GL_OES_depth_texture", extensions) != 0;
  ozm_log_internal(2, "Depth texture supported: %s\n", m_depthTextureSupported ? "yes" : "no");
  GLint attributes = 0;
  gl.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
  m_maxVertexAttributes = attributes;
  ozm_log_internal(2, "Max vertex attributes: %d\n", m_maxVertexAttributes);
}

void RendererImpl::resetDevice() {
  if (!m_glInfoDone) checkGLInfo();
  m_internal->resetDevice();
}

void RendererImpl::invalidateResources(bool deleteOld) { m_internal->invalidateResources(deleteOld); }

int32_t RendererImpl::getShaderCacheData(m3g_MemBuffer<uint8_t>* buffer) {
  return m_internal->getShaderProgramCacheData(buffer);
}

void RendererImpl::setShaderCacheData(const m3g_MemBuffer<uint8_t>* buffer) {
  m_internal->setShaderProgramCacheData(buffer);
}

bool RendererImpl::shaderCacheUpdated() { return m_internal->shaderCacheUpdated(); }

void RendererImpl::set_useHardwareIndices(bool enable) { m_internal->useHardwareIndices = enable; }
void RendererImpl::prof_enableDrawCalls(bool enable) { m_internal->enableDrawCalls = enable; }
void RendererImpl::prof_enableBatchSort(bool enable) { m_internal->enableBatchSort = enable; }
void RendererImpl::prof_enableTextures(bool enable) { m_internal->enableTextures = enable; }
void RendererImpl::prof_limitPrimitiveCountInEachGLDrawCall(bool enable) {
  m_internal->limitPrimitiveCountInEachGLDrawCall = enable;
}
void RendererImpl::prof_limitPrimitiveCountInEachGLDrawCall_Value(int32_t value) {
  m_internal->limitPrimitiveCountValue = value;
}

// Makes the shared unit square on first use and returns the same buffer afterwards. The corners
// (0,1), (1,1), (0,0), (1,0) are in zigzag order, which getQuadIB relies on.
boost::intrusive_ptr<VertexBufferImpl> RendererImpl::getQuadVB() {
  if (!m_quadVB) {
    auto positions = makeObject<VertexArrayImpl>(4, 3, int32_t(GL_FLOAT));
    const float corners[12] = {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0};
    positions->set(0, 4, m3g_MemBuffer<float>(const_cast<float*>(corners), 12, false));
    auto vb = makeObject<VertexBufferImpl>();
    vb->setPositions(positions, 1.0f, nullptr);
    m_quadVB = vb;
  }
  return m_quadVB;
}

boost::intrusive_ptr<IndexBufferImpl> RendererImpl::getQuadIB() {
  if (!m_quadIB) {
    m3g_MemBuffer<int32_t> lengths(1);
    // One strip of 4 vertices starting at index 0, which gives the triangles 0-1-2 and 1-2-3 over
    // the corners of getQuadVB. Changing the corner order there would break the square.
    lengths[0] = 4;
    m_quadIB = makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), lengths, 0);
  }
  return m_quadIB;
}

}  // namespace qv
