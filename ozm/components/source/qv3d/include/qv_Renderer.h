// The public face of the engine renderer: binds a target (the TV window
// record), keeps viewport, depth range, camera and immediate lights, and
// hands clears and draws to its GL-side companion. Main thread only (the
// thread that made the EGL context current).
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "kw_vm_RenderTargetInfo.h"
#include "qv_Bitmap.h"
#include "qv_Camera.h"
#include "qv_Exterior.h"
#include "qv_ImageBase.h"
#include "qv_IndexBuffer.h"
#include "qv_Light.h"
#include "qv_Matrix.h"
#include "qv_MemoryObject.h"
#include "qv_Scene.h"
#include "qv_SceneNode.h"
#include "qv_VertexBuffer.h"
#include "qv_ViewportCleaner.h"

namespace qv {

class RendererInternal;
class RenderPassImpl;

struct IRenderer {
  enum : int32_t {
    DITHER = 0x4,
    DEPTH_BUFFER = 0x40,
    STENCIL = 0x80,
    // Validate programs before drawing and report attributes that the
    // vertex buffer lacks.
    VALIDATE = 0x100,
    // Keep the batch order of the previous frame.
    REUSE_BATCH_ORDER = 0x200,
  };
};

class RendererImpl : public MemoryObject {
 public:
  static constexpr int32_t MAX_VIEWPORT_DIMENSION = 4096;
  static constexpr int32_t MAX_LIGHTS = 8;

  enum : uint32_t {
    FLAG_hintsMask = 0xFFFF,
    FLAG_isPlatformTarget = 0x10000,
    FLAG_isTargetBound = 0x20000,
    FLAG_isScissorOn = 0x40000,
    FLAG_isVisible = 0x80000,
    FLAG_isDrawn = 0x100000,
    FLAG_drawKindMask = 0x6000000,
    FLAG_drawWorld = 0x2000000,
    FLAG_drawNode = 0x4000000,
    FLAG_drawImmediate = 0x6000000,
  };

  // Registers itself as the instance getInstance answers (a second one
  // logs a warning and replaces the first there).
  RendererImpl();
  ~RendererImpl() override;
  RendererImpl(const RendererImpl&) = delete;
  RendererImpl& operator=(const RendererImpl&) = delete;

  // The newest renderer, made when there is none. No reference is added.
  static RendererImpl* getInstance();

  void bindTarget(const kw_vm_tagRenderTargetInfo* info, int32_t hints);
  // An image (BitmapImpl) or an off-screen RenderTargetImpl: the renderer
  // draws into their GL textures through a framebuffer.
  void bindTarget(QVBaseImpl* target, int32_t hints);
  // Presents (window) only when something was drawn or cleared since the
  // bind.
  void releaseTarget();

  void setViewport(int32_t x, int32_t y, int32_t width, int32_t height, bool force = false);
  void setDepthRange(float fNear, float fFar);

  void setCamera(CameraImpl* camera, const MatrixBase* transform);
  int32_t addLight(LightImpl* light, const MatrixBase* transform);
  void setLight(int32_t index, LightImpl* light, const MatrixBase* transform);
  boost::intrusive_ptr<LightImpl> getLight(int32_t index, MatrixBase* transform) const;
  int32_t getLightCount() const { return m_lightsCount; }
  void resetLights();

  void clear(ViewportCleanerImpl* background);
  void render(SceneImpl* world);
  void render(SceneNodeImpl* node, const MatrixBase* transform);
  void render(VertexBufferImpl* vb, IndexBufferImpl* ib, ExteriorImpl* app, const MatrixBase* transform, int32_t scope);
  // Draws the pass's world into its target in one call, then puts back the
  // renderer's camera, lights, viewport and depth range and the world's
  // camera and background. Requires an unbound renderer and leaves it
  // unbound, also when the drawing fails.
  void render(RenderPassImpl* renderPass);

  // The one-time check of the GL implementation (run by the first bind).
  void checkGLInfo();
  void resetDevice();
  void invalidateResources(bool deleteOld);

  // The program-binary blob: its size; copied into `buffer` when given (its
  // length must equal the size, else type 2 "Bad buffer size").
  int32_t getShaderCacheData(m3g_MemBuffer<uint8_t>* buffer);
  void setShaderCacheData(const m3g_MemBuffer<uint8_t>* buffer);
  bool shaderCacheUpdated();

  void setMaxAnisotropyUserLimit(int32_t limit) { m_anisotropyUserLimit = limit; }
  void set_useHardwareIndices(bool enable);
  void prof_enableDrawCalls(bool enable);
  void prof_enableBatchSort(bool enable);
  void prof_enableTextures(bool enable);
  void prof_limitPrimitiveCountInEachGLDrawCall(bool enable);
  void prof_limitPrimitiveCountInEachGLDrawCall_Value(int32_t value);
  // The internal renderer; its first field is the draw count.
  RendererInternal* prof_getRendererStats() { return m_internal; }

  // The shared unit quad (created on first request).
  boost::intrusive_ptr<VertexBufferImpl> getQuadVB();
  boost::intrusive_ptr<IndexBufferImpl> getQuadIB();

  // Clears with a picture of raw pixels (format 96..107, the low 12 bits
  // naming it, NO_MIPMAPS allowed) filling the viewport: the pixels are
  // copied into a bitmap of the renderer's own background, and the internal
  // renderer clears with it at once, bound target or not. Sides above 4096
  // are an illegal argument before anything is made; the bitmap's and the
  // background's own checks (null pixels, sides below 1, an unknown or
  // one-channel format) pass through.
  void renderBackgroundImage(int32_t width, int32_t height, int32_t format, uint8_t* pixels);
  // The picture the last renderBackgroundImage drew; empty before the first.
  boost::intrusive_ptr<BitmapImpl> getBackgroundImage() const;

  // What the internal renderer reads.
  uint32_t getFlags() const { return m_flags; }
  float getDepthNear() const { return m_depthNear; }
  float getDepthFar() const { return m_depthFar; }
  CameraImpl* getCamera() const { return m_camera.get(); }
  const MatrixBase& getViewTransform() const { return m_viewTransform; }
  int32_t getStoredLightCount() const { return m_storedLightsCount; }
  LightImpl* getStoredLight(int32_t index) const { return m_lights[index].get(); }
  const MatrixBase& getStoredLightTransform(int32_t index) const { return m_lightTransforms[index]; }
  int32_t getMaxVertexAttributes() const { return m_maxVertexAttributes; }
  bool isShaderCachingEnabled() const { return m_shaderCaching; }
  bool isDepthTextureSupported() const { return m_depthTextureSupported; }
  bool isAnisotropySupported() const { return m_anisotropySupported; }
  int32_t getMaxAnisotropy() const { return m_maxAnisotropy; }
  int32_t getMaxAnisotropyUserLimit() const { return m_anisotropyUserLimit; }
  // Nonzero: images drop their pixels from main memory once uploaded.
  // Nothing in the system changes it.
  static int32_t sm_resourcePolicy;
  bool isAlphaWriteDisabled() const { return m_alphaWriteDisabled; }
  // Set once by the game right after construction.
  void setAlphaWriteDisabled(bool disabled) { m_alphaWriteDisabled = disabled; }
  int32_t getViewportX() const { return m_viewport[0]; }
  int32_t getViewportY() const { return m_viewport[1]; }
  int32_t getViewportWidth() const { return m_viewport[2]; }
  int32_t getViewportHeight() const { return m_viewport[3]; }
  const kw_vm_tagRenderTargetInfo& getTargetInfo() const { return m_info; }

 private:
  // What every successful bind does once the HAL bound the record.
  void finishBind(const kw_vm_tagRenderTargetInfo& record);
  // Gives the image a GL texture of the current resource generation that a
  // framebuffer can render into.
  void prepareTargetImage(ImageBaseImpl* image);
  void applyViewport(int32_t x, int32_t y, int32_t width, int32_t height, bool force);
  bool canDraw(const CameraImpl* camera) const;

  static RendererImpl* m_instance;

  bool m_glInfoDone = false;
  kw_vm_tagRenderTargetInfo m_info;
  uint32_t m_flags = FLAG_isVisible | FLAG_drawWorld;
  int32_t m_viewport[4] = {0, 0, 0, 0};
  float m_depthNear = 0.0f;
  float m_depthFar = 1.0f;
  boost::intrusive_ptr<CameraImpl> m_camera;
  MatrixBase m_viewTransform;
  boost::intrusive_ptr<LightImpl> m_lights[MAX_LIGHTS];
  MatrixBase m_lightTransforms[MAX_LIGHTS];
  int32_t m_lightsCount = 0;
  int32_t m_storedLightsCount = 0;
  // Owned.
  RendererInternal* m_internal = nullptr;
  boost::intrusive_ptr<IndexBufferImpl> m_quadIB;
  boost::intrusive_ptr<VertexBufferImpl> m_quadVB;
  // renderBackgroundImage's background, made on its first call.
  boost::intrusive_ptr<ViewportCleanerImpl> m_backgroundImageCleaner;
  bool m_anisotropySupported = false;
  int32_t m_maxAnisotropy = 0;
  int32_t m_anisotropyUserLimit = 8;
  bool m_alphaWriteDisabled = false;
  bool m_shaderCaching = false;
  bool m_depthTextureSupported = false;
  int32_t m_maxVertexAttributes = 0;
};

// Whether the space-separated extension list holds exactly `name`; logs
// the answer at level 2.
int32_t CheckExtension(const char* name, const char* extensions);

}  // namespace qv

// The background picture for callers outside the engine's classes: the
// current renderer (made when there is none) draws the pixels over the
// whole record (viewport and scissor 0, 0, its width and height), then puts
// its own viewport back, moved by minus the record's origin, with the
// viewport's checks (sides 1..4096, else an illegal argument after the
// picture was drawn). A null record is a null-pointer exception.
extern "C" void Graphics3D_renderBackgroundImage(const kw_vm_tagRenderTargetInfo* info, int32_t width, int32_t height,
                                                 int32_t format, uint8_t* pixels);
