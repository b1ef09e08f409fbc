// The internal renderer's life and its drawing entry points: construction
// with the default texture, the GL state cache and its reset, the cache of
// generated programs (whose programs may be released on any thread), and
// the drawing of a world, of a node and of one mesh. The frame walk, state
// application, programs, uniforms, attributes, draws and texture units
// each have a file of their own beside this one.
#include "renderer/qv_RendererInternal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_Bitmap.h"
#include "qv_Camera.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qv_Texture2D.h"

namespace qv {

namespace {

// Guards every renderer's cache of generated programs and the owner links
// of the programs in it (a program may be released on any thread). Take it
// only through a std::lock_guard: a throwing push_back must not leave it
// locked.
ozm_mutex g_shaderProgramCacheMutex;

}  // namespace

// ---- construction --------------------------------------------------------------------

RendererInternal::RendererInternal(RendererImpl* owner) : m_owner(owner) {
  const uint32_t white = 0xFFFFFFFFu;
  m_defaultTexture = makeObject<Texture2DImpl>(
      boost::intrusive_ptr<ImageBaseImpl>(BitmapImpl::createFromIntArray(1, 1, &white, 1, false)));
  resetStateCache();
  ShaderProgramImpl::setCacheRemoval(&RendererInternal::removeShaderProgramFromCache);
}

RendererInternal::~RendererInternal() {
  m_defaultTexture.reset();
  std::lock_guard<ozm_mutex> lock(g_shaderProgramCacheMutex);
  // A program released after this renderer must not reach it.
  for (ShaderCacheEntry& entry : m_programCache) entry.program->setCacheOwner(nullptr);
  m_programCache.clear();
}

void RendererInternal::resetStateCache() {
  m_frameGL = &gl::functions();
  m_activeTexture = -1;
  for (int64_t& bound : m_boundTextures) bound = kUnknownTexture;
  m_lastCompositing = AppliedCompositing();
  m_lastPolygon = AppliedPolygon();
  m_values = AppliedValues();
  m_enabledAttribMask = 0;
  m_currentProgram = -1;
  m_elementBufferUnbound = false;
}

void RendererInternal::disableAllAttribArrays() {
  // The entry is read once: the compiler cannot see that the calls leave
  // the table as it is, and would read it again after each of them.
  auto* const disable = frameGL().glDisableVertexAttribArray;
  const int32_t count = m_owner->getMaxVertexAttributes();
  for (int32_t i = 0; i < count; ++i) disable(GLuint(i));
}

void RendererInternal::unbindElementBuffer() {
  if (m_elementBufferUnbound) return;
  frameGL().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  m_elementBufferUnbound = true;
}

void RendererInternal::reset_cache(bool disableArrays) {
  resetStateCache();
  if (disableArrays) disableAllAttribArrays();
}

void RendererInternal::resetDevice() {
  m_frameGL = &gl::functions();
  gl::Functions& gl = frameGL();
  gl.glUseProgram(0);
  disableAllAttribArrays();
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glDepthFunc(GL_LEQUAL);
  gl.glDepthMask(GL_TRUE);
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.glDisable(GL_BLEND);
  gl.glDisable(GL_STENCIL_TEST);
  gl.glDisable(GL_POLYGON_OFFSET_FILL);
  gl.glCullFace(GL_BACK);
  gl.glEnable(GL_CULL_FACE);
  gl.glFrontFace(GL_CCW);
  resetStateCache();
}

void RendererInternal::invalidateResources(bool deleteOld) {
  invalidateGLResources(deleteOld);
  resetStateCache();
}

// ---- generated programs ----------------------------------------------------------------

ShaderProgramImpl* RendererInternal::findCachedProgram(uint32_t key) {
  std::lock_guard<ozm_mutex> lock(g_shaderProgramCacheMutex);
  for (const ShaderCacheEntry& entry : m_programCache) {
    if (entry.key == key) return entry.program;
  }
  return nullptr;
}

void RendererInternal::insertCachedProgram(uint32_t key, ShaderProgramImpl* program) {
  std::lock_guard<ozm_mutex> lock(g_shaderProgramCacheMutex);
  // Entry first: when it cannot be stored the program keeps no owner that
  // does not list it.
  m_programCache.push_back({key, program});
  program->setCacheOwner(this);
}

void RendererInternal::removeShaderProgramFromCache(ShaderProgramImpl* program) {
  std::lock_guard<ozm_mutex> lock(g_shaderProgramCacheMutex);
  if (RendererInternal* owner = static_cast<RendererInternal*>(program->getCacheOwner())) {
    std::vector<ShaderCacheEntry>& entries = owner->m_programCache;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [program](const ShaderCacheEntry& e) { return e.program == program; }),
                  entries.end());
  }
}

// ---- drawing entry points -------------------------------------------------------------

void RendererInternal::render(SceneImpl* world) {
  // The clear starts the frame from unknown GL state: it forgets the state
  // cache and disables the attribute arrays (the front end reaches here
  // only for a bound, visible target, which the clear needs as well).
  m_owner->clear(world->getBackground().get());
  // The world holds its camera, and setCamera takes it as well; setCamera
  // inverts a copy of the matrix before anything could make it again.
  CameraImpl* camera = world->getActiveCamera().get();
  m_owner->setCamera(camera, camera->getWorldMatrix(nullptr));
  world->update(m_owner);
  // The type compared rather than cast: a dynamic cast walks the type's
  // bases every frame, and nothing derives from the scene cache.
  RenderList* list = world->getRenderList();
  if (list != nullptr && typeid(*list) == typeid(SceneCache)) {
    drawOrdered(*static_cast<SceneCache*>(list), camera, true);
    return;
  }
  // A world made before any renderer installed the scene-cache factory
  // has a list that holds nothing: draw it through a list of its own.
  SceneCache temporary(world);
  temporary.update(world);
  drawOrdered(temporary, camera, true);
}

void RendererInternal::render(SceneNodeImpl* node, const MatrixBase* transform) {
  reset_cache(true);
  MatrixBase savedTransform;
  node->getTransform(&savedTransform);
  float scale[3];
  float translation[3];
  float angle;
  float axis[3];
  {
    m3g_MemBuffer<float> values(3);
    node->getScale(values);
    std::memcpy(scale, values.data(), sizeof scale);
  }
  node->getTranslation(&translation[0], &translation[1], &translation[2]);
  node->getOrientation(angle, axis[0], axis[1], axis[2]);

  node->setScale(1.0f, 1.0f, 1.0f);
  node->setTranslation(0.0f, 0.0f, 0.0f);
  node->setOrientation(0.0f, 0.0f, 0.0f, 1.0f);
  MatrixBase given;
  if (transform != nullptr) given.set(*transform);
  node->setTransformInternal(&given);

  struct Restore {
    SceneNodeImpl* node;
    const MatrixBase& transform;
    const float* scale;
    const float* translation;
    float angle;
    const float* axis;
    ~Restore() {
      node->setScale(scale[0], scale[1], scale[2]);
      node->setTranslation(translation[0], translation[1], translation[2]);
      node->setOrientation(angle, axis[0], axis[1], axis[2]);
      node->setTransformInternal(&transform);
    }
  } restore{node, savedTransform, scale, translation, angle, axis};

  SceneCache cache(node);
  cache.update(node);
  drawOrdered(cache, m_owner->getCamera(), false);
}

void RendererInternal::render(VertexBufferImpl* vb, IndexBufferImpl* ib, ExteriorImpl* app, const MatrixBase* transform,
                              int32_t scope) {
  // An immediate draw is a frame of its own, and the state cache stays.
  m_frameGL = &gl::functions();
  frameGL().glDepthRangef(m_owner->getDepthNear(), m_owner->getDepthFar());
  Batch batch;
  batch.appearance = app;
  batch.ibuffer = ib;
  batch.vbuffer = vb;
  batch.depthKey = 1e9f;
  MatrixBase projection;
  CameraImpl* camera = m_owner->getCamera();
  camera->getProjection(&projection);
  batch.transform.view = &m_owner->getViewTransform();
  batch.transform.projection = &projection;
  if (transform != nullptr) batch.transform.model.set(*transform);

  Lights lights;
  Context ctx;
  ctx.renderer = m_owner;
  ctx.vbuffer = vb;
  ctx.lights = &lights;
  ctx.transform = &batch.transform;
  if ((scope & camera->getScope()) == 0) return;
  GetImmediateLights(lights, scope);
  if (!applyBatch(&batch, ctx)) return;
  // The vertex count is unsigned (up to 65535): a mesh of 32768 vertices
  // or more must not be refused as if its count were negative.
  QV_REQUIRE(ib->getMaxIndex() < vb->getVertexCount(), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("ib->getMaxIndex() >= vb->getVertexCount()"));
  drawIndexBuffer(ib);
}

}  // namespace qv
