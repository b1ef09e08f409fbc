#include "renderer/qv_RendererInternal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "ozm_Memory.h"
#include "ozm_Profiler.h"
#include "qv_Billboard.h"
#include "qv_Bitmap.h"
#include "qv_Camera.h"
#include "qv_ClassId.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"
#include "qv_Texture2D.h"

#ifndef GL_PROGRAM_BINARY_LENGTH_OES
#define GL_PROGRAM_BINARY_LENGTH_OES 0x8741
#endif

namespace qv {

namespace {

// Guards every renderer's cache of generated programs and the owner links
// of the programs in it (a program may be released on any thread). Take it
// only through a std::lock_guard: a throwing push_back must not leave it
// locked.
ozm_mutex g_shaderProgramCacheMutex;

// Marks a cache entry whose GL state is unknown (distinct from null, which
// means "known to be nothing").
const void* const kInvalid = reinterpret_cast<const void*>(~uintptr_t(0));

constexpr int32_t MESSAGE_BYTES = 2048;
constexpr int32_t INFO_LOG_BYTES = 1024;

[[noreturn]] void throwShaderError(int line, const char* format, const char* argument) {
  char message[MESSAGE_BYTES];
  std::snprintf(message, sizeof message, format, argument);
  fail(KW_OZM_EXCEPTION_SHADER, withMessage(message), __FILE__, line);
}

// Reads the info log of a shader or a program (getter: GL's reader for
// the one or the other) into log, terminated whatever length GL reports.
void readInfoLog(void (*getter)(GLuint, GLsizei, GLsizei*, GLchar*), GLuint name, char (&log)[INFO_LOG_BYTES]) {
  GLsizei length = 0;
  getter(name, INFO_LOG_BYTES, &length, log);
  log[std::clamp<GLsizei>(length, 0, INFO_LOG_BYTES - 1)] = '\0';
}

std::string terminated(const ozm_BasicString<char>& text) { return std::string(text.data(), size_t(text.length())); }

int32_t typeCodeOf(GLenum type) {
  switch (type) {
    case GL_FLOAT: return 320;
    case GL_BOOL: return 321;
    case GL_INT: return 322;
    case GL_FLOAT_VEC2: return 323;
    case GL_FLOAT_VEC3: return 324;
    case GL_FLOAT_VEC4: return 325;
    case GL_BOOL_VEC2: return 326;
    case GL_BOOL_VEC3: return 327;
    case GL_BOOL_VEC4: return 328;
    case GL_INT_VEC2: return 329;
    case GL_INT_VEC3: return 330;
    case GL_INT_VEC4: return 331;
    case GL_FLOAT_MAT2: return 332;
    case GL_FLOAT_MAT3: return 333;
    case GL_FLOAT_MAT4: return 334;
    case GL_SAMPLER_2D: return 336;
    case GL_SAMPLER_CUBE: return 337;
    default: return 0;
  }
}

// Column-major elements of a matrix, the identity when its flag is set.
const float* elementsOf(const MatrixBase& m) {
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return m.isIdentityFlag() ? identity : m.elements();
}

bool sameMatrix(const MatrixBase& a, const MatrixBase& b) {
  if (a.isIdentityFlag() && b.isIdentityFlag()) return true;
  if (a.isIdentityFlag() != b.isIdentityFlag()) return false;
  return std::memcmp(a.elements(), b.elements(), 16 * sizeof(float)) == 0;
}

void upper3x3(const MatrixBase& m, float out[9]) {
  const float* e = elementsOf(m);
  static const int index[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 9; ++i) out[i] = e[index[i]];
}

void transformVector(const MatrixBase& m, float v[4]) { m.transform(v[0], v[1], v[2], v[3]); }

}  // namespace

// ---- system uniforms ----------------------------------------------------------------

namespace {

struct SystemUniform {
  const char* name;
  int32_t id;
};

enum : int32_t {
  U_MVP = 10000,
  U_PROJECTION = 10001,
  U_MODELVIEW = 10002,
  U_VIEW = 10003,
  U_MODEL = 10004,
  U_NORMAL = 10005,
  U_MODEL_IT = 10006,
  U_LIGHT_POSITION = 10007,
  U_LIGHT_COLOR = 10015,
  U_LIGHT_ATTENUATION = 10023,
  U_LIGHT_SPOT = 10031,
  U_MATERIAL_AMBIENT = 10039,
  U_MATERIAL_DIFFUSE = 10040,
  U_MATERIAL_SPECULAR = 10041,
  U_MATERIAL_EMISSIVE = 10042,
  U_MATERIAL_SHININESS = 10043,
  U_FOG_COLOR = 10044,
  U_FOG_DENSITY = 10045,
  U_FOG_START = 10046,
  U_FOG_END = 10047,
  U_TEXTURE_MATRIX0 = 10048,
  U_TEXTURE_MATRIX1 = 10049,
  U_ALPHA_REF = 10050,
  U_SPRITE_SCALED = 10051,
  U_SPRITE_CROP = 10052,
  U_BACKGROUND_PARAMS = 10053,
  U_ALPHA_FACTOR = 10054,
  U_ENV_COLOR0 = 10055,
  U_ENV_COLOR1 = 10056,
  U_BONES = 10057,
  U_INFLUENCE_COUNT = 10058,
  U_TEXUNIT0 = 10059,
  U_TEXUNIT1 = 10060,
};

// The names and ids of the uniforms the renderer feeds itself, built on
// first use and never changed. It owns the generated light names, so the
// entries' name pointers stay valid for the life of the process.
class SystemUniformTable {
 public:
  SystemUniformTable();
  SystemUniformTable(const SystemUniformTable&) = delete;
  SystemUniformTable& operator=(const SystemUniformTable&) = delete;

  // 0 when the name is not a system uniform.
  int32_t find(const char* name) const;

 private:
  std::vector<std::string> m_lightNames;
  std::vector<SystemUniform> m_entries;
};

SystemUniformTable::SystemUniformTable() {
  std::vector<SystemUniform>& table = m_entries;
  table = {
      {"qv_ModelViewProjectionMatrix", U_MVP},
      {"qv_ProjectionMatrix", U_PROJECTION},
      {"qv_ModelViewMatrix", U_MODELVIEW},
      {"qv_ViewMatrix", U_VIEW},
      {"qv_ModelMatrix", U_MODEL},
      {"qv_NormalMatrix", U_NORMAL},
      {"qv_ModelITMatrix", U_MODEL_IT},
  };
  std::vector<std::string>& lightNames = m_lightNames;
  lightNames.reserve(32);
  for (int32_t n = 0; n < 8; ++n) {
    const std::string digit = std::to_string(n);
    lightNames.push_back("qv_light" + digit + "_position");
    lightNames.push_back("qv_light" + digit + "_color");
    lightNames.push_back("qv_light" + digit + "_attenuation_exponent");
    lightNames.push_back("qv_light" + digit + "_spotDirection_cutoff");
  }
  for (int32_t n = 0; n < 8; ++n) {
    table.push_back({lightNames[size_t(4 * n)].c_str(), U_LIGHT_POSITION + n});
    table.push_back({lightNames[size_t(4 * n + 1)].c_str(), U_LIGHT_COLOR + n});
    table.push_back({lightNames[size_t(4 * n + 2)].c_str(), U_LIGHT_ATTENUATION + n});
    table.push_back({lightNames[size_t(4 * n + 3)].c_str(), U_LIGHT_SPOT + n});
  }
  const SystemUniform rest[] = {
      {"qv_material_ambient", U_MATERIAL_AMBIENT},
      {"qv_material_diffuse", U_MATERIAL_DIFFUSE},
      {"qv_material_specular", U_MATERIAL_SPECULAR},
      {"qv_material_emissive", U_MATERIAL_EMISSIVE},
      {"qv_material_shininess", U_MATERIAL_SHININESS},
      {"qv_fogColor", U_FOG_COLOR},
      {"qv_fogDensity", U_FOG_DENSITY},
      {"qv_fogStart", U_FOG_START},
      {"qv_fogEnd", U_FOG_END},
      {"qv_textureMatrix_0", U_TEXTURE_MATRIX0},
      {"qv_textureMatrix_1", U_TEXTURE_MATRIX1},
      {"qv_alphaRef", U_ALPHA_REF},
      {"qv_spriteScaled", U_SPRITE_SCALED},
      {"qv_spriteCrop", U_SPRITE_CROP},
      {"qv_backgroundParams", U_BACKGROUND_PARAMS},
      {"qv_alphaFactor", U_ALPHA_FACTOR},
      {"qv_envColor0", U_ENV_COLOR0},
      {"qv_envColor1", U_ENV_COLOR1},
      {"qv_skinned_bones", U_BONES},
      {"qv_skinned_influence_count", U_INFLUENCE_COUNT},
      {"qv_texUnit0", U_TEXUNIT0},
      {"qv_texUnit1", U_TEXUNIT1},
  };
  table.insert(table.end(), std::begin(rest), std::end(rest));
}

int32_t SystemUniformTable::find(const char* name) const {
  if (name == nullptr || std::strncmp(name, "qv_", 3) != 0) return 0;
  for (const SystemUniform& entry : m_entries) {
    if (std::strcmp(entry.name, name) == 0) return entry.id;
  }
  return 0;
}

}  // namespace

int32_t findSystemUniform(const char* name) {
  static const SystemUniformTable table;
  return table.find(name);
}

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
  gl::Functions& gl = gl::functions();
  const int32_t count = m_owner->getMaxVertexAttributes();
  for (int32_t i = 0; i < count; ++i) gl.glDisableVertexAttribArray(GLuint(i));
}

void RendererInternal::unbindElementBuffer() {
  if (m_elementBufferUnbound) return;
  gl::functions().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  m_elementBufferUnbound = true;
}

void RendererInternal::reset_cache(bool disableArrays) {
  resetStateCache();
  if (disableArrays) disableAllAttribArrays();
}

void RendererInternal::resetDevice() {
  gl::Functions& gl = gl::functions();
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

// ---- drawing entry points -------------------------------------------------------------

void RendererInternal::render(SceneImpl* world) {
  // The clear starts the frame from unknown GL state: it forgets the state
  // cache and disables the attribute arrays (the front end reaches here
  // only for a bound, visible target, which the clear needs as well).
  m_owner->clear(world->getBackground().get());
  boost::intrusive_ptr<CameraImpl> camera = world->getActiveCamera();
  MatrixBase cameraWorld(*camera->getWorldMatrix(nullptr));
  m_owner->setCamera(camera.get(), &cameraWorld);
  world->update(m_owner);
  SceneCache* cache = dynamic_cast<SceneCache*>(world->getRenderList());
  if (cache != nullptr) {
    drawOrdered(*cache, camera.get(), true);
    return;
  }
  // A world made before any renderer installed the scene-cache factory
  // has a list that holds nothing: draw it through a list of its own.
  SceneCache temporary(world);
  temporary.update(world);
  drawOrdered(temporary, camera.get(), true);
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
  gl::functions().glDepthRangef(m_owner->getDepthNear(), m_owner->getDepthFar());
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

// ---- frame path -----------------------------------------------------------------------

void RendererInternal::render(SceneCache& cache, CameraImpl* camera) {
  drawOrdered(cache, camera, (m_owner->getFlags() & RendererImpl::FLAG_drawKindMask) == RendererImpl::FLAG_drawWorld);
}

// Issues the batch's `fed` calls, which its caller found still hold,
// through the entries given: the frame passes the ones it holds for all its
// batches, which a table read at every call would not keep in registers.
inline void RendererInternal::feedAsBefore(Batch* batch, decltype(gl::Functions::glBindBuffer) bindBuffer,
                                           decltype(gl::Functions::glVertexAttribPointer) attribPointer) {
  for (int32_t k = 0; k < batch->fedCount; ++k) {
    const Batch::FedCall& f = batch->fed[k];
    bindBuffer(GL_ARRAY_BUFFER, f.buffer);
    attribPointer(f.location, f.components, f.glType, batch->fedNormalized[k], 0, nullptr);
  }
  if (batch->fedCount != 0) bindBuffer(GL_ARRAY_BUFFER, 0);
  if (batch->fedLocations != m_enabledAttribMask) enableAttribArrays(batch->fedLocations);
}

void RendererInternal::drawOrdered(SceneCache& cache, CameraImpl* camera, bool world) {
  OZM_PROFILE_POINT("qv.render(cache, cam)");
  gl::functions().glDepthRangef(m_owner->getDepthNear(), m_owner->getDepthFar());
  SceneNodeImpl* root = cache.getRoot();

  MatrixBase projection;
  camera->getProjection(&projection);
  const MatrixBase& view = m_owner->getViewTransform();
  std::vector<Batch*>& ordered = cache.ordered();
  // Matrices: only what moved is recomputed.
  const bool fast =
      !ordered.empty() && sameMatrix(projection, cache.cachedProjection()) && sameMatrix(view, cache.cachedView());
  if (!fast) {
    cache.cachedProjection().set(projection);
    cache.cachedView().set(view);
  }
  // Below a root without a parent a node's matrix relative to the root is
  // its world matrix, which the node keeps and recomputes only after it or
  // an ancestor moved (the same products in the same order: the same
  // floats).
  const SceneNodeImpl* relativeTo = root != nullptr && root->getParent() == nullptr ? nullptr : root;

  const bool takeOrder = !((m_owner->getFlags() & IRenderer::REUSE_BATCH_ORDER) != 0 && !ordered.empty());
  float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  MatrixBase cameraMatrix;
  int32_t projectionType = 0;
  if (takeOrder) {
    cameraMatrix.set(*camera->getWorldMatrix(root));
    if (!cameraMatrix.isIdentityFlag()) std::memcpy(c, cameraMatrix.elements() + 12, sizeof c);
    projectionType = camera->getProjectionType();
  }
  // Last frame's order stands when it was made the same way from the same
  // batches and no key the sort compares changed: the sort is
  // deterministic, so equal keys in the same list order give the same
  // order. Depth keys are compared between blended batches only.
  const SceneCache::OrderKind kind = enableBatchSort ? SceneCache::ORDER_SORTED : SceneCache::ORDER_LISTED;
  bool keep = takeOrder && cache.orderKind() == kind;
  size_t drawn = 0;

  // One walk over the list: vertex data, matrices, buffers and order keys.
  // Morphed vertices and bone matrices are made once per node and frame (a
  // node's batches are neighbours in the list); nothing there moves a node.
  const int32_t resourceStamp = g_qvResourceTimeStamp;
  const int32_t cameraScope = camera->getScope();
  // Whether nothing the batches' buffer reads depend on moved since the
  // end of the list's last complete frame; checked again after whatever in
  // the walk may move it (a node's preparation, a bounding box brought up
  // to date). Unset until this frame completes, so that a frame stopped
  // half way is not trusted.
  const uint32_t epoch = drawDataEpoch();
  SceneCache::BufferReads& reads = cache.bufferReads();
  bool readsStand = reads.valid && reads.epoch == epoch && reads.resourceStamp == resourceStamp;
  reads.valid = false;
  // Whether no key the sort compares changed since the keys were last
  // taken for every batch of the list (by a kept order's walk or by the
  // sort), so that the walk need not take them again.
  const uint32_t sortEpoch = sortKeyEpoch();
  SceneCache::SortKeys& sortKeys = cache.sortKeys();
  const bool keysStand = sortKeys.valid && sortKeys.epoch == sortEpoch;
  sortKeys.valid = false;
  SceneNodeImpl* previous = nullptr;
  bool drawable = true;
  for (Batch& listed : cache.batches()) {
    Batch* b = &listed;
    SceneNodeImpl* node = b->node.get();
    if (node != previous) {
      previous = node;
      drawable = true;
      if (b->source != nullptr) {
        drawable = b->source->prepareDraw() != 0;
        readsStand = readsStand && drawDataEpoch() == epoch;
      }
    }
    b->drawable = drawable;
    // Taken here, where the node's line is read anyway, for the drawing
    // walk; nothing in between changes it.
    b->scope = node->getScope();
    b->shown = b->appearance && drawable && (b->scope & cameraScope) != 0;

    if (!fast) {
      b->transform.view = &cache.cachedView();
      b->transform.projection = &cache.cachedProjection();
      b->transform.validBits = 0;
      b->transform.model.set(*node->getWorldMatrix(relativeTo));
      b->modelCount = node->getWorldMatrixCount();
      b->modelIsWorld = relativeTo == nullptr;
    } else if (relativeTo != nullptr) {
      const MatrixBase& model = *node->getWorldMatrix(relativeTo);
      b->modelIsWorld = false;
      if (!sameMatrix(model, b->transform.model)) {
        b->transform.model.set(model);
        b->transform.validBits = 0;
      }
    } else if (!b->modelIsWorld || node->isWorldMatrixDirty() || node->getWorldMatrixCount() != b->modelCount) {
      // Otherwise the node's matrix is the one the batch holds.
      const MatrixBase& model = *node->getWorldMatrix(nullptr);
      b->modelCount = node->getWorldMatrixCount();
      b->modelIsWorld = true;
      if (!sameMatrix(model, b->transform.model)) {
        b->transform.model.set(model);
        b->transform.validBits = 0;
      }
    }

    // The batch's buffers, for the drawing walk. A node's preparation
    // touches its own vertices only, so those of the batches before it
    // stay as read.
    if (!readsStand || !b->buffersKnown) {
      VertexBufferImpl* vb = b->vbuffer.get();
      IndexBufferImpl* ib = b->ibuffer.get();
      b->buffersRead = vb != nullptr && ib != nullptr;
      b->plain = b->buffersRead && b->sprite == nullptr;
      if (b->buffersRead) readBuffers(b, vb, ib, resourceStamp);
    }
    // Otherwise the buffers are the ones read (so both present), and
    // fedReady tells what the last draw of the batch left: a feed that was
    // found stale was dropped, and one that a draw made or issued held its
    // arrays' uploaded data.

    if (!takeOrder || !b->appearance) continue;
    ++drawn;
    float depthKey = 1e9f;
    if (b->appearance->isDepthSortEnabled()) {
      float p[4] = {c[0], c[1], c[2], 1.0f};
      // The node's world matrix, brought up to date above.
      const MatrixBase& model = b->transform.model;
      if (b->vbuffer && b->vbuffer->hasVertices()) {
        b->vbuffer->verticesArray();  // brings the bounding box up to date
        readsStand = readsStand && drawDataEpoch() == epoch;
        const float* lo = b->vbuffer->getBoundingBoxMin();
        const float* hi = b->vbuffer->getBoundingBoxMax();
        for (int k = 0; k < 3; ++k) p[k] = lo[k] + (hi[k] - lo[k]) * 0.5f;
        p[3] = 1.0f;
        model.transform(p[0], p[1], p[2], p[3]);
      } else if (!b->vbuffer) {
        if (!model.isIdentityFlag())
          std::memcpy(p, model.elements() + 12, sizeof p);
        else
          p[0] = p[1] = p[2] = 0.0f;
      }
      if (projectionType == ICamera::PERSPECTIVE) {
        depthKey = (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]);
      } else if (projectionType == ICamera::PARALLEL) {
        const bool negate = cameraMatrix.isIdentityFlag() || cameraMatrix.elements()[10] > 0.0f;
        depthKey = negate ? -p[2] : p[2];
      } else {
        depthKey = p[2];
      }
    }
    // A NaN key never compares equal: such a list is sorted again.
    if (keep && kind == SceneCache::ORDER_SORTED &&
        ((!keysStand && takeSortKeysOf(b, *node)) || (b->sortBlended && !(depthKey == b->depthKey)))) {
      keep = false;
      // The keys just taken no longer describe the kept order: should the
      // frame stop before the sort, the next one must not trust them.
      cache.orderKind() = SceneCache::ORDER_NONE;
    }
    b->depthKey = depthKey;
  }

  // A walk that kept the order to its end took (or kept) every batch's keys.
  bool keysTaken = keep;
  if (takeOrder && (!keep || drawn != ordered.size())) {
    cache.orderKind() = SceneCache::ORDER_NONE;
    ordered.clear();
    for (Batch& b : cache.batches()) {
      if (b.appearance) ordered.push_back(&b);
    }
    if (enableBatchSort && ordered.size() >= 2) {
      OZM_PROFILE_POINT("qv.batchQuickSort");
      batchQuickSort(ordered.data(), int32_t(ordered.size()) - 1);
      keysTaken = true;
    }
    cache.orderKind() = kind;
  }
  if (keysTaken && kind == SceneCache::ORDER_SORTED && sortKeyEpoch() == sortEpoch) {
    sortKeys.valid = true;
    sortKeys.epoch = sortEpoch;
  }

  // Called where the frame completes (a batch whose draw fails ends it
  // without): its reads stand for the next frame unless something moved
  // the epoch while it ran.
  auto markReads = [&reads, epoch, resourceStamp]() {
    if (drawDataEpoch() != epoch || g_qvResourceTimeStamp != resourceStamp) return;
    reads.valid = true;
    reads.epoch = epoch;
    reads.resourceStamp = resourceStamp;
  };

  FrameWalk walk;
  walk.cache = &cache;
  walk.world = world;
  walk.ctx.renderer = m_owner;
  walk.ctx.lights = &walk.lights;
  walk.validating = (m_owner->getFlags() & IRenderer::VALIDATE) != 0;
  // Without a profiler attached a batch goes without its points once every
  // point a batch passes exists (they are made on first use, and the
  // profiler lists them in the order they were made).
  if (ozm_profilerAttached != 0 || !m_batchPointsMade) {
    for (Batch* batch : ordered) {
      OZM_PROFILE_POINT("qv.render_batch");
      if (!batch->appearance || !batch->drawable || (batch->scope & cameraScope) == 0) continue;
      if (!walk.lightsGathered || batch->scope != walk.lightScope) gatherLights(batch->scope, walk);
      if (!drawInFull(batch, walk)) return;
    }
    markReads();
    return;
  }
  // Tables are installed between frames.
  gl::Functions& gl = gl::functions();
  Context& ctx = walk.ctx;
  auto* const bindBuffer = gl.glBindBuffer;
  auto* const attribPointer = gl.glVertexAttribPointer;
  for (Batch* batch : ordered) {
    if (!batch->shown) continue;
    if (!walk.lightsGathered || batch->scope != walk.lightScope) gatherLights(batch->scope, walk);
    ExteriorImpl* app = batch->appearance.get();
    if (app != walk.applied || !batch->plain) {
      if (!drawInFull(batch, walk)) return;
      continue;
    }
    // The steps of drawInFull that depend on the batch, with what the walk
    // over the list read. The context is filled only for the steps that
    // read it.
    if (batch->mappingProgram != walk.appliedSerial || batch->mappingProgramStamp != walk.appliedStamp ||
        batch->mappedCount != walk.appliedAttributes || batch->mappingVertexVersion != batch->vertexVersion) {
      if (mapAttributes(batch, walk.appliedProgram) == 0) return;
    }
    if (batch->fedReady) {
      feedAsBefore(batch, bindBuffer, attribPointer);
    } else {
      fillContext(batch, ctx);
      setAttributes(batch, walk.appliedProgram->attributes(), ctx);
    }
    if (walk.appliedMvpOnly >= 0 && (batch->transform.validBits & TransformBlock::MVP_VALID) != 0) {
      gl.glUniformMatrix4fv(walk.appliedMvpOnly, 1, GL_FALSE, batch->transform.mvpElements);
    } else {
      fillContext(batch, ctx);
      applyUniforms(app, walk.appliedProgram, ctx);
    }
    QV_REQUIRE(batch->indicesFit, KW_OZM_EXCEPTION_ILLEGAL_STATE,
               failedCheck("pIB->getMaxIndex() >= batch->vbuffer->getVertexCount()"));
    if (batch->stripLength >= 0 && !limitPrimitiveCountInEachGLDrawCall) {
      // countAndDraw of one strip over consecutive vertices.
      ++drawCount;
      if (enableDrawCalls) gl.glDrawArrays(GLenum(batch->stripMode), batch->stripFirst, batch->stripLength);
    } else {
      countAndDraw(batch->ibuffer.get());
    }
  }
  markReads();
}

void RendererInternal::readBuffers(Batch* b, VertexBufferImpl* vb, IndexBufferImpl* ib, int32_t resourceStamp) {
  b->vertexVersion = vb->getChangeCounter();
  b->indicesFit = ib->getMaxIndex() < vb->getVertexCount();
  if (ib->getVersion() != b->indexVersion) {
    b->indexVersion = ib->getVersion();
    b->stripLength = -1;
    if (ib->getLayout() == IndexBufferImpl::LAYOUT_IMPLICIT_STRIPS && ib->getStripCount() == 1) {
      const int32_t type = ib->getPrimitiveType();
      b->stripMode = uint8_t(type == IndexBufferImpl::TRIANGLES ? GL_TRIANGLE_STRIP
                             : type == IndexBufferImpl::LINES   ? GL_LINE_STRIP
                                                                : GL_POINTS);
      b->stripFirst = ib->getFirstIndex();
      b->stripLength = ib->getStorage().data()[0];
    }
  }
  const bool ready = feedHolds(b, vb, resourceStamp);
  // A stale feed is dropped: a later frame that reads nothing from the
  // buffers must not take it for a current one.
  if (!ready) b->fedStamp = -1;
  b->fedReady = ready;
  b->buffersKnown = true;
}

void RendererInternal::gatherLights(int32_t scope, FrameWalk& walk) {
  if (walk.world) {
    GetLights(walk.lights, scope, *walk.cache);
  } else {
    GetImmediateLights(walk.lights, scope);
  }
  walk.lightScope = scope;
  walk.lightsGathered = true;
}

bool RendererInternal::drawInFull(Batch* batch, FrameWalk& walk) {
  Context& ctx = walk.ctx;
  fillContext(batch, ctx);
  ExteriorImpl* app = batch->appearance.get();
  const bool ownProgram = app->getEmulationHash() == 0 && app->getShaderProgram();
  if (!applyBatch(batch, ctx)) return false;
  walk.applied = nullptr;
  if (ownProgram && batch->sprite == nullptr && !walk.validating) {
    walk.applied = app;
    walk.appliedProgram = app->getShaderProgram().get();
    walk.appliedSerial = walk.appliedProgram->getSerial();
    walk.appliedStamp = walk.appliedProgram->getLinkStamp();
    walk.appliedAttributes = walk.appliedProgram->attributes().size();
    // The location of the appearance's one uniform when that is the
    // model-view-projection matrix, else -1.
    const ozm_Vector<int32_t>& mapping = app->uniformMapping();
    walk.appliedMvpOnly = mapping.size() == 1 && mapping[0] == U_MVP ? walk.appliedProgram->uniforms()[0].location : -1;
  }
  IndexBufferImpl* pIB = batch->ibuffer.get();
  QV_REQUIRE(pIB->getMaxIndex() < batch->vbuffer->getVertexCount(), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             failedCheck("pIB->getMaxIndex() >= batch->vbuffer->getVertexCount()"));
  drawIndexBuffer(pIB);
  m_batchPointsMade = true;
  return true;
}

bool RendererInternal::applyBatch(Batch* batch, Context& ctx) {
  OZM_PROFILE_POINT("qv.applyBatch");
  if (!batch->vbuffer || !batch->ibuffer) {
    // What the walk read of the buffers was not read from these.
    batch->buffersKnown = false;
    batch->indexVersion = -1;
    if (!batch->vbuffer) batch->vbuffer = m_owner->getQuadVB();
    if (!batch->ibuffer) batch->ibuffer = m_owner->getQuadIB();
  }
  ctx.vbuffer = batch->vbuffer.get();
  ExteriorImpl* app = batch->appearance.get();
  const bool needsEmulation = app->getEmulationHash() != 0 || !app->getShaderProgram();
  QV_REQUIRE(!needsEmulation || batch->vbuffer->hasVertices(), KW_OZM_EXCEPTION_ILLEGAL_STATE,
             withMessage("Positions array of VertexBuffer is NULL"));
  const CompositingModeImpl* mode = app->getCompositingMode().get();
  ctx.material = app->getMaterial().get();
  ctx.fog = app->getFog().get();
  ctx.alphaThreshold = mode ? mode->getAlphaThreshold() : 0.0f;
  // Only the scene cache makes batches of sprites, and marks them.
  ctx.sprite = batch->sprite;
  if (ctx.sprite != nullptr) {
    // A sprite shows its own image, whatever textures its appearance has.
    ctx.textures[0] = spriteTexture(ctx.sprite);
    for (uint32_t unit = 1; unit < 8; ++unit) ctx.textures[unit] = nullptr;
  } else {
    for (uint32_t unit = 0; unit < 8; ++unit) ctx.textures[unit] = app->textureOnUnit(unit);
  }
  if (app->isSkinned()) {
    ctx.bones = &app->getSkinningBones();
    ctx.influenceCount = int32_t(app->getInfluencesPerVertex());
  } else {
    ctx.bones = nullptr;
    ctx.influenceCount = 0;
  }
  if (needsEmulation) prepareEmulationProgram(batch, ctx);
  return applyShaderAppearance(batch, app, ctx) != 0;
}

Texture2DImpl* RendererInternal::spriteTexture(BillboardImpl* sprite) {
  const boost::intrusive_ptr<Texture2DImpl>& kept = sprite->getRenderTexture();
  if (kept && kept->getImage() == sprite->getImage()) return kept.get();
  // A texture kept over a replaced image would go on showing the old one.
  sprite->setRenderTexture(makeObject<Texture2DImpl>(boost::intrusive_ptr<ImageBaseImpl>(sprite->getImage())));
  return sprite->getRenderTexture().get();
}

void RendererInternal::GetLights(Lights& lights, int32_t scope, SceneCache& cache) {
  lights = Lights();
  const std::vector<boost::intrusive_ptr<LightImpl>>& list = cache.lights();
  for (int32_t mode = 0; mode < 4; ++mode) {
    for (size_t i = list.size(); i-- > 0 && lights.total < Lights::MAX;) {
      LightImpl* light = list[i].get();
      if (light->getMode() != ILight::AMBIENT + mode) continue;
      if ((light->getScope() & scope) == 0 || !light->isRenderingEnabled()) continue;
      lights.lights[lights.total] = light;
      lights.transforms[lights.total].set(*light->getWorldMatrix(cache.getRoot()));
      ++lights.total;
      ++lights.modeCounts[mode];
    }
  }
}

void RendererInternal::GetImmediateLights(Lights& lights, int32_t scope) {
  lights = Lights();
  const int32_t stored = m_owner->getStoredLightCount();
  for (int32_t mode = 0; mode < 4; ++mode) {
    for (int32_t i = 0; i < stored && lights.total < Lights::MAX; ++i) {
      LightImpl* light = m_owner->getStoredLight(i);
      // A slot emptied by setLight stays counted: it holds no light to use.
      if (light == nullptr || light->getMode() != ILight::AMBIENT + mode) continue;
      if ((light->getScope() & scope) == 0 || !light->isRenderingEnabled()) continue;
      lights.lights[lights.total] = light;
      lights.transforms[lights.total].set(m_owner->getStoredLightTransform(i));
      ++lights.total;
      ++lights.modeCounts[mode];
    }
  }
}

// ---- state and clearing ----------------------------------------------------------------

void RendererInternal::setDepthFunc(GLenum function) {
  if (m_values.depthFunc == function) return;
  m_values.depthFunc = function;
  gl::functions().glDepthFunc(function);
}

void RendererInternal::setDepthMask(bool write) {
  if (m_values.depthMask == int8_t(write)) return;
  m_values.depthMask = int8_t(write);
  gl::functions().glDepthMask(write ? GL_TRUE : GL_FALSE);
}

void RendererInternal::setColorMask(bool red, bool green, bool blue, bool alpha) {
  const int8_t bits = int8_t((red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) | (alpha ? 8 : 0));
  if (m_values.colorMask == bits) return;
  m_values.colorMask = bits;
  gl::functions().glColorMask(red ? GL_TRUE : GL_FALSE, green ? GL_TRUE : GL_FALSE, blue ? GL_TRUE : GL_FALSE,
                              alpha ? GL_TRUE : GL_FALSE);
}

void RendererInternal::setCapability(GLenum capability, bool enabled) {
  int8_t* known = capability == GL_BLEND                 ? &m_values.blend
                  : capability == GL_STENCIL_TEST        ? &m_values.stencilTest
                  : capability == GL_POLYGON_OFFSET_FILL ? &m_values.polygonOffsetFill
                                                         : &m_values.cullFaceEnabled;
  if (*known == int8_t(enabled)) return;
  *known = int8_t(enabled);
  if (enabled) {
    gl::functions().glEnable(capability);
  } else {
    gl::functions().glDisable(capability);
  }
}

void RendererInternal::setCullFace(GLenum face) {
  if (m_values.cullFace == face) return;
  m_values.cullFace = face;
  gl::functions().glCullFace(face);
}

void RendererInternal::setFrontFace(GLenum winding) {
  if (m_values.frontFace == winding) return;
  m_values.frontFace = winding;
  gl::functions().glFrontFace(winding);
}

void RendererInternal::applyCompositingMode(CompositingModeImpl* mode) {
  AppliedCompositing applied;
  applied.known = true;
  if (mode != nullptr) {
    applied.serial = mode->getSerial();
    applied.revision = mode->getChangeCounter();
    if (const BlenderImpl* blender = mode->getBlender().get()) {
      applied.blenderSerial = blender->getSerial();
      applied.blenderRevision = blender->getChangeCounter();
    }
    if (const StencilImpl* stencil = mode->getStencil().get()) {
      applied.stencilSerial = stencil->getSerial();
      applied.stencilRevision = stencil->getChangeCounter();
    }
  }
  const AppliedCompositing& last = m_lastCompositing;
  if (last.known && last.serial == applied.serial && last.revision == applied.revision &&
      last.blenderSerial == applied.blenderSerial && last.blenderRevision == applied.blenderRevision &&
      last.stencilSerial == applied.stencilSerial && last.stencilRevision == applied.stencilRevision) {
    return;
  }
  gl::Functions& gl = gl::functions();
  m_lastCompositing = applied;
  if (mode == nullptr) {
    setDepthFunc(GL_LEQUAL);
    setDepthMask(true);
    setColorMask(true, true, true, true);
    setCapability(GL_BLEND, false);
    setCapability(GL_POLYGON_OFFSET_FILL, false);
    return;
  }
  const uint32_t word = mode->getModeWord();
  setDepthMask((word & CompositingModeImpl::NO_DEPTH_WRITE) == 0);
  setDepthFunc((word & CompositingModeImpl::NO_DEPTH_TEST) ? GL_ALWAYS : GLenum(mode->getDepthFunction()));
  const uint32_t mask = mode->getColorWriteMask();
  const bool alpha = !m_owner->isAlphaWriteDisabled() && (mask & 0xFF000000u) != 0;
  setColorMask((mask & 0x00FF0000u) != 0, (mask & 0x0000FF00u) != 0, (mask & 0x000000FFu) != 0, alpha);

  if (const StencilImpl* stencil = mode->getStencil().get()) {
    setCapability(GL_STENCIL_TEST, true);
    const GLenum faces[2] = {GL_FRONT, GL_BACK};
    for (int f = 0; f < 2; ++f) gl.glStencilMaskSeparate(faces[f], stencil->getFace(f).writeMask);
    for (int f = 0; f < 2; ++f) {
      const StencilImpl::Face& face = stencil->getFace(f);
      gl.glStencilFuncSeparate(faces[f], GLenum(face.function), face.reference, face.functionMask);
    }
    for (int f = 0; f < 2; ++f) {
      const StencilImpl::Face& face = stencil->getFace(f);
      gl.glStencilOpSeparate(faces[f], GLenum(face.stencilFail), GLenum(face.depthFail), GLenum(face.depthPass));
    }
  } else {
    setCapability(GL_STENCIL_TEST, false);
  }

  if (const BlenderImpl* blender = mode->getBlender().get()) {
    setCapability(GL_BLEND, true);
    const uint32_t argb = uint32_t(blender->getBlendColor());
    gl.glBlendColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                    float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
    gl.glBlendEquationSeparate(GLenum(blender->getColorEquation()), GLenum(blender->getAlphaEquation()));
    gl.glBlendFuncSeparate(GLenum(blender->getSrcColorFactor()), GLenum(blender->getDstColorFactor()),
                           GLenum(blender->getSrcAlphaFactor()), GLenum(blender->getDstAlphaFactor()));
  } else {
    static const GLenum factors[6][2] = {{0, 0},
                                         {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                         {GL_SRC_ALPHA, GL_ONE},
                                         {GL_DST_COLOR, GL_ZERO},
                                         {GL_DST_COLOR, GL_SRC_COLOR},
                                         {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}};
    const int32_t code = mode->getBlendCode();
    if (code == 0 || code > 5) {
      setCapability(GL_BLEND, false);
    } else {
      gl.glBlendFunc(factors[code][0], factors[code][1]);
      setCapability(GL_BLEND, true);
    }
  }

  if (mode->getDepthOffsetFactor() != 0.0f || mode->getDepthOffsetUnits() != 0.0f) {
    setCapability(GL_POLYGON_OFFSET_FILL, true);
    gl.glPolygonOffset(mode->getDepthOffsetFactor(), mode->getDepthOffsetUnits());
  } else {
    setCapability(GL_POLYGON_OFFSET_FILL, false);
  }
}

void RendererInternal::applyPolygonMode(PolygonSettingsImpl* mode) {
  AppliedPolygon applied;
  applied.known = true;
  if (mode != nullptr) {
    applied.serial = mode->getSerial();
    applied.revision = mode->getChangeCounter();
  }
  if (m_lastPolygon.known && m_lastPolygon.serial == applied.serial && m_lastPolygon.revision == applied.revision) {
    return;
  }
  m_lastPolygon = applied;
  if (mode == nullptr) {
    setCullFace(GL_BACK);
    setCapability(GL_CULL_FACE, true);
    setFrontFace(GL_CCW);
    return;
  }
  const uint8_t flags = mode->getFlags();
  const int32_t culling = flags & PolygonSettingsImpl::CULLING_MASK;
  if (culling == 2) {
    setCapability(GL_CULL_FACE, false);
  } else {
    setCullFace(culling == 0 ? GL_BACK : GL_FRONT);
    setCapability(GL_CULL_FACE, true);
  }
  setFrontFace((flags & PolygonSettingsImpl::CLOCKWISE_FRONT) ? GL_CW : GL_CCW);
}

void RendererInternal::clear(ViewportCleanerImpl* background) {
  reset_cache(true);
  applyCompositingMode(nullptr);
  gl::Functions& gl = gl::functions();
  if (background == nullptr) {
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return;
  }
  renderBackground(background);
}

// ---- draw calls ------------------------------------------------------------------------

namespace {

GLenum listMode(int32_t primitiveType) {
  if (primitiveType == IndexBufferImpl::TRIANGLES) return GL_TRIANGLES;
  if (primitiveType == IndexBufferImpl::LINES) return GL_LINES;
  return GL_POINTS;
}

int32_t perPrimitive(int32_t primitiveType) {
  if (primitiveType == IndexBufferImpl::TRIANGLES) return 3;
  if (primitiveType == IndexBufferImpl::LINES) return 2;
  return 1;
}

}  // namespace

void RendererInternal::drawIndexBuffer(IndexBufferImpl* ib) {
  OZM_PROFILE_POINT("qv.drawIndexBuffer");
  countAndDraw(ib);
}

void RendererInternal::countAndDraw(IndexBufferImpl* ib) {
  ++drawCount;
  if (!enableDrawCalls) return;
  drawIndexBufferUpTo(ib, limitPrimitiveCountInEachGLDrawCall, limitPrimitiveCountValue);
}

void RendererInternal::drawIndexBufferUpTo(IndexBufferImpl* ib, bool limited, int32_t limit) {
  gl::Functions& gl = gl::functions();
  const uint16_t* data = ib->getStorage().data();
  const int32_t type = ib->getPrimitiveType();
  const int32_t strips = ib->getStripCount();
  // A limited draw cuts the primitive count, so it always reads the indices
  // from client memory.
  const bool hardware = !limited && useHardwareIndices && data != nullptr;
  auto primitives = [&](int32_t count) { return limited ? std::min(count, limit) : count; };
  auto stripIndices = [&](int32_t count) {
    return limited ? int32_t(std::min<int64_t>(count, int64_t(3) * limit)) : count;
  };
  // Client-memory pointers would be read as offsets into an element buffer
  // left bound by an earlier hardware-index draw. A limited draw unbinds it
  // once up front, an unlimited one where it draws from client memory.
  if (limited) unbindElementBuffer();
  auto useClientIndices = [&]() {
    if (!limited) unbindElementBuffer();
  };
  auto bindHardwareIndices = [&]() {
    ib->bind();
    m_elementBufferUnbound = false;
  };
  switch (ib->getLayout()) {
    case IndexBufferImpl::LAYOUT_IMPLICIT_STRIPS: {
      const GLenum mode = type == IndexBufferImpl::TRIANGLES ? GL_TRIANGLE_STRIP
                          : type == IndexBufferImpl::LINES   ? GL_LINE_STRIP
                                                             : GL_POINTS;
      int32_t start = ib->getFirstIndex();
      for (int32_t i = 0; i < strips; ++i) {
        gl.glDrawArrays(mode, start, stripIndices(data[i]));
        start += data[i];
      }
      break;
    }
    case IndexBufferImpl::LAYOUT_LINE_STRIPS: {
      const GLenum mode = type == IndexBufferImpl::TRIANGLES ? GL_TRIANGLE_STRIP : GL_LINE_STRIP;
      useClientIndices();
      const uint16_t* indices = data + strips;
      int32_t offset = ib->getFirstIndex();
      for (int32_t i = 0; i < strips; ++i) {
        gl.glDrawElements(mode, stripIndices(data[i]), GL_UNSIGNED_SHORT, indices + offset);
        offset += data[i];
      }
      break;
    }
    case IndexBufferImpl::LAYOUT_LIST: {
      const GLenum mode = listMode(type);
      const GLsizei count = primitives(ib->getPrimitiveCount()) * perPrimitive(type);
      if (hardware) {
        bindHardwareIndices();
        gl.glDrawElements(mode, count, GL_UNSIGNED_SHORT, nullptr);
      } else {
        useClientIndices();
        if (data != nullptr) {
          gl.glDrawElements(mode, count, GL_UNSIGNED_SHORT, data);
        } else {
          gl.glDrawArrays(mode, ib->getFirstIndex(), count);
        }
      }
      break;
    }
    case IndexBufferImpl::LAYOUT_TRIANGLE_LIST: {
      const GLsizei count = primitives(ib->getPrimitiveCount()) * 3;
      if (hardware) {
        bindHardwareIndices();
        gl.glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr);
      } else {
        useClientIndices();
        gl.glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, data);
      }
      break;
    }
    case IndexBufferImpl::LAYOUT_STITCHED_STRIP: {
      // The stitched sequence holds the joining triangles too: counting only
      // the strips' own primitives would cut off every strip after the first.
      const GLsizei count = primitives(ib->getDrawnPrimitiveCount()) + 2;
      if (hardware) {
        bindHardwareIndices();
        gl.glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_SHORT, nullptr);
      } else {
        useClientIndices();
        gl.glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_SHORT, data + strips);
      }
      break;
    }
    default: break;
  }
}

// ---- shader programs --------------------------------------------------------------------

namespace {

GLuint compileShader(GLenum kind, const std::string& source, ShaderImpl* shader, int line, const char* format) {
  gl::Functions& gl = gl::functions();
  ozm_Log::getLogOutput().write(kind == GL_VERTEX_SHADER ? "compiling vertex shader\n" : "compiling fragment shader\n");
  GLuint name = gl.glCreateShader(kind);
  const GLchar* text = source.c_str();
  gl.glShaderSource(name, 1, &text, nullptr);
  gl.glCompileShader(name);
  GLint status = 0;
  gl.glGetShaderiv(name, GL_COMPILE_STATUS, &status);
  if (!status) {
    char log[INFO_LOG_BYTES] = {};
    readInfoLog(gl.glGetShaderInfoLog, name, log);
    shader->setInfoLog(log);
    gl.glDeleteShader(name);
    throwShaderError(line, format, log);
  }
  shader->setInfoLog("Compiled successfully");
  return name;
}

void fillSlots(GLuint program, bool uniforms, ozm_Vector<ExternalSlot>& table) {
  gl::Functions& gl = gl::functions();
  GLint count = 0;
  gl.glGetProgramiv(program, uniforms ? GL_ACTIVE_UNIFORMS : GL_ACTIVE_ATTRIBUTES, &count);
  table.clear();
  for (GLint i = 0; i < count; ++i) {
    char name[64] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    if (uniforms) {
      gl.glGetActiveUniform(program, GLuint(i), sizeof name, &length, &size, &type, name);
    } else {
      gl.glGetActiveAttrib(program, GLuint(i), sizeof name, &length, &size, &type, name);
    }
    name[sizeof name - 1] = '\0';
    if (uniforms && std::strncmp(name, "gl_", 3) == 0) continue;
    ExternalSlot slot;
    slot.location = uniforms ? gl.glGetUniformLocation(program, name) : gl.glGetAttribLocation(program, name);
    if (uniforms) {
      if (char* bracket = std::strchr(name, '[')) *bracket = '\0';
    }
    slot.name = ozm_BasicString<char>(name, -1);
    slot.glType = int32_t(type);
    slot.typeCode = typeCodeOf(type);
    slot.arraySize = size;
    table.append(slot);
  }
}

}  // namespace

int32_t RendererInternal::getShaderProgram(ShaderProgramImpl* program) {
  OZM_PROFILE_POINT("qv.getShaderProgram");
  gl::Functions& gl = gl::functions();
  const bool stale = program->getLinkStamp() != g_qvResourceTimeStamp;
  if (program->getNameGL() != 0) {
    if (!stale) return program->getNameGL();
    if (g_qvDeleteInvalidatedResource) gl.glDeleteProgram(GLuint(program->getNameGL()));
    program->setNameGL(0);
  }
  GLuint name = gl.glCreateProgram();
  // GL may hand out the name of a program deleted while it was current;
  // that object stays in use until the next glUseProgram, so the new one
  // must be made current even when the names are equal.
  m_currentProgram = -1;
  VertexShaderImpl* vs = program->getVertexShader().get();
  FragmentShaderImpl* fs = program->getFragmentShader().get();
  const std::string vertexSource = terminated(vs->getSource());
  const std::string fragmentSource = terminated(fs->getSource());
  const int32_t key = ShaderCache::calculateHash(vertexSource.c_str(), fragmentSource.c_str());

  bool linked = false;
  ShaderCache::ShaderInfo cached;
  if (m_owner->isShaderCachingEnabled() && m_shaderCache.find(key, &cached)) {
    OZM_PROFILE_POINT("qv.getShaderProgram.ogl_glProgramBinaryOES");
    gl.glProgramBinaryOES(name, GLenum(cached.binaryFormat), cached.data, cached.length);
    GLenum error = gl.glGetError();
    GLint status = 0;
    if (error == GL_NO_ERROR) gl.glGetProgramiv(name, GL_LINK_STATUS, &status);
    if (error == GL_NO_ERROR && status) {
      linked = true;
    } else {
      gl.glDeleteProgram(name);
      name = gl.glCreateProgram();
      ozm_log_internal(0, "Failed to load shader binary to OpenGL. Clearing shader cache!\n");
      m_shaderCache.clear();
    }
  }

  if (!linked) {
    OZM_PROFILE_POINT("qv.getShaderProgram.compile!!!");
    // The stale test of both shaders is the program's: a shader shared by
    // several programs is recompiled by every stale program reaching it.
    auto prepare = [&](int32_t current, auto setName) {
      if (current != 0 && !stale) return GLuint(current);
      if (current != 0 && g_qvDeleteInvalidatedResource) gl.glDeleteShader(GLuint(current));
      setName(0);
      return GLuint(0);
    };
    GLuint vertexName = prepare(vs->getNameGL(), [&](int32_t n) { vs->setNameGL(n); });
    GLuint fragmentName = prepare(fs->getNameGL(), [&](int32_t n) { fs->setNameGL(n); });
    try {
      if (vertexName == 0) {
        vertexName = compileShader(GL_VERTEX_SHADER, vertexSource, vs, __LINE__, "VertexShader compile error: %s");
        vs->setNameGL(int32_t(vertexName));
      }
      if (fragmentName == 0) {
        fragmentName =
            compileShader(GL_FRAGMENT_SHADER, fragmentSource, fs, __LINE__, "FragmentShader compile error: %s");
        fs->setNameGL(int32_t(fragmentName));
      }
    } catch (...) {
      // The program keeps the name 0: the next draw tries again.
      gl.glDeleteProgram(name);
      throw;
    }
    gl.glAttachShader(name, vertexName);
    gl.glAttachShader(name, fragmentName);
    gl.glLinkProgram(name);
    GLint status = 0;
    gl.glGetProgramiv(name, GL_LINK_STATUS, &status);
    if (!status) {
      char log[INFO_LOG_BYTES] = {};
      readInfoLog(gl.glGetProgramInfoLog, name, log);
      program->setInfoLog(log);
      gl.glDeleteProgram(name);
      throwShaderError(__LINE__, "Program link error: %s", log);
    }
    if (m_owner->isShaderCachingEnabled()) {
      GLint length = 0;
      gl.glGetProgramiv(name, GL_PROGRAM_BINARY_LENGTH_OES, &length);
      if (length > 0) {
        void* bytes = ozm_alloc_impl(uint32_t(length));
        if (bytes != nullptr) {
          GLenum format = 0;
          gl.glGetProgramBinaryOES(name, length, nullptr, &format, bytes);
          m_shaderCache.put(key, int32_t(format), bytes, length);
          ozm_free_impl(bytes);
        }
      }
    }
  }

  program->setInfoLog("Linked successfully");
  program->setNameGL(int32_t(name));
  program->setLinkStamp(g_qvResourceTimeStamp);
  fillSlots(name, false, program->attributes());
  fillSlots(name, true, program->uniforms());
  return int32_t(name);
}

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

int32_t RendererInternal::getShaderProgramCacheData(m3g_MemBuffer<uint8_t>* buffer) {
  std::vector<uint8_t> blob;
  m_shaderCache.save(blob);
  if (buffer != nullptr) {
    QV_REQUIRE(buffer->length() == int32_t(blob.size()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               withMessage("Bad buffer size"));
    std::memcpy(buffer->data(), blob.data(), blob.size());
  }
  return int32_t(blob.size());
}

void RendererInternal::setShaderProgramCacheData(const m3g_MemBuffer<uint8_t>* buffer) {
  if (buffer == nullptr) {
    m_shaderCache.load(nullptr, 0);
    return;
  }
  m_shaderCache.load(buffer->data(), buffer->length());
}

// ---- appearance, uniforms, attributes ------------------------------------------------------

int32_t RendererInternal::applyShaderAppearance(Batch* batch, ExteriorImpl* app, Context& ctx) {
  OZM_PROFILE_POINT("qv.applyShaderAppearance");
  if (app == nullptr) return 0;
  {
    OZM_PROFILE_POINT("qv.applyShaderAppearance.CMPM");
    applyCompositingMode(app->getCompositingMode().get());
    applyPolygonMode(app->getPolygonMode().get());
  }
  ShaderProgramImpl* program = app->getShaderProgram().get();
  const int32_t name = getShaderProgram(program);
  if (name == 0) return 0;
  gl::Functions& gl = gl::functions();
  if (name != m_currentProgram) {
    gl.glUseProgram(GLuint(name));
    m_currentProgram = name;
  }
  if (applyAttributeState(batch, program, ctx) == 0) return 0;

  ozm_Vector<int32_t>& mapping = app->uniformMapping();
  const ozm_Vector<ExternalSlot>& slots = program->uniforms();
  if (mapping.size() != slots.size() || app->getMappingStamp() != program->getLinkStamp()) {
    OZM_PROFILE_POINT("qv.applyShaderAppearance.uniformMappings");
    mapping.clear();
    app->setMappingStamp(program->getLinkStamp());
    GLint sampler = 0;
    for (int32_t i = 0; i < slots.size(); ++i) {
      const ExternalSlot& slot = slots[i];
      const std::string slotName = terminated(slot.name);
      const int32_t id = findSystemUniform(slotName.c_str());
      if (id > U_INFLUENCE_COUNT) {
        gl.glUniform1iv(slot.location, 1, &sampler);
        ++sampler;
        mapping.append(id);
        continue;
      }
      if (id != 0) {
        mapping.append(id);
        continue;
      }
      int32_t found = -1;
      for (int32_t j = 0; j < app->getUniformCount(); ++j) {
        UniformData* data = app->getUniform(j);
        if (data != nullptr && data->name.length() == slot.name.length() &&
            std::memcmp(data->name.data(), slot.name.data(), size_t(slot.name.length())) == 0) {
          found = j;
          break;
        }
      }
      if (found < 0) {
        // The mapping stays incomplete, so the next draw tries (and fails)
        // again.
        mapping.clear();
        throwShaderError(__LINE__, "Failed to associate uniform: '%s' with shader", slotName.c_str());
      }
      if (slot.glType == GL_SAMPLER_2D || slot.glType == GL_SAMPLER_CUBE) {
        gl.glUniform1iv(slot.location, 1, &sampler);
        ++sampler;
      }
      mapping.append(found);
    }
  }
  {
    OZM_PROFILE_POINT("qv.applyShaderAppearance.uniforms");
    applyUniforms(app, program, ctx);
  }
  if ((m_owner->getFlags() & IRenderer::VALIDATE) != 0) {
    OZM_PROFILE_POINT("qv.applyShaderAppearance.validate");
    gl.glValidateProgram(GLuint(name));
    GLint status = 0;
    gl.glGetProgramiv(GLuint(name), GL_VALIDATE_STATUS, &status);
    if (!status) {
      char log[INFO_LOG_BYTES] = {};
      readInfoLog(gl.glGetProgramInfoLog, GLuint(name), log);
      program->setInfoLog(log);
      throwShaderError(__LINE__, "Program validation error: %s", log);
    }
  }
  return 1;
}

void RendererInternal::updateUniformDynamicBindings(UniformData* uniform, ExteriorImpl*, Context&) {
  const int32_t kind = uniform->m_binding.kind;
  if (kind == 384 || kind == 386 || kind == 387 || kind == 388) {
    if (uniform->m_floats.size() > 0) uniform->m_floats[0] = 0.0f;
  } else if (kind == 393) {
    const LightImpl* light = uniform->m_binding.m_objects.length() > 0
                                 ? dynamic_cast<const LightImpl*>(uniform->m_binding.m_objects[0].get())
                                 : nullptr;
    if (light != nullptr && uniform->m_floats.size() >= 3) {
      for (int k = 0; k < 3; ++k) uniform->m_floats[k] = light->getColor()[k] * light->getIntensity();
    }
  }
}

void RendererInternal::applyUniforms(ExteriorImpl* app, ShaderProgramImpl* program, Context& ctx) {
  gl::Functions& gl = gl::functions();
  ozm_Vector<int32_t>& mapping = app->uniformMapping();
  const ozm_Vector<ExternalSlot>& slots = program->uniforms();
  int32_t textureUnit = 0;
  for (int32_t i = 0; i < mapping.size(); ++i) {
    const int32_t entry = mapping[i];
    const ExternalSlot& slot = slots[i];
    const GLint location = slot.location;
    if (entry == U_MVP) {
      // The one most programs have, inline.
      TransformBlock& t = *ctx.transform;
      if (!(t.validBits & TransformBlock::MVP_VALID))
        sendSystemUniform(entry, slot, ctx, textureUnit);
      else
        gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(t.modelViewProjection));
      continue;
    }
    if (entry >= 10000) {
      sendSystemUniform(entry, slot, ctx, textureUnit);
      continue;
    }
    UniformData* u = app->getUniform(entry);
    if (u == nullptr) continue;
    updateUniformDynamicBindings(u, app, ctx);
    const GLsizei count = u->m_size > 0 ? u->m_size : 1;
    const float* f = u->m_floats.data();
    const GLint* n = u->m_ints.data();
    switch (u->m_type) {
      case 320: gl.glUniform1fv(location, count, f); break;
      case 321:
      case 322: gl.glUniform1iv(location, count, n); break;
      case 323: gl.glUniform2fv(location, count, f); break;
      case 324: gl.glUniform3fv(location, count, f); break;
      case 325: gl.glUniform4fv(location, count, f); break;
      case 326:
      case 329: gl.glUniform2iv(location, count, n); break;
      case 327:
      case 330: gl.glUniform3iv(location, count, n); break;
      case 328:
      case 331: gl.glUniform4iv(location, count, n); break;
      case 332: gl.glUniformMatrix2fv(location, count, GL_FALSE, f); break;
      case 333: gl.glUniformMatrix3fv(location, count, GL_FALSE, f); break;
      case 334: gl.glUniformMatrix4fv(location, count, GL_FALSE, f); break;
      case 336:
      case 337: {
        applyTexture(textureUnit++, u->m_textures.length() > 0 ? u->m_textures[0].get() : nullptr);
        break;
      }
      default: break;
    }
  }
}

void RendererInternal::sendSystemUniform(int32_t id, const ExternalSlot& slot, Context& ctx, int32_t& textureUnit) {
  gl::Functions& gl = gl::functions();
  const GLint location = slot.location;
  TransformBlock& t = *ctx.transform;
  auto modelView = [&]() -> const MatrixBase& {
    if (!(t.validBits & TransformBlock::MODELVIEW_VALID)) {
      t.modelView.setProduct(*t.view, t.model);
      t.validBits |= TransformBlock::MODELVIEW_VALID;
    }
    return t.modelView;
  };
  auto light = [&](int32_t n) -> LightImpl* {
    LightImpl* l = ctx.lights->lights[n];
    QV_REQUIRE(l, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!l"));
    return l;
  };
  auto texture = [&](int32_t n) -> Texture2DImpl* {
    Texture2DImpl* tex = ctx.textures[n];
    QV_REQUIRE(tex, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!t"));
    return tex;
  };
  auto material = [&]() -> MaterialImpl* {
    QV_REQUIRE(ctx.material != nullptr, KW_OZM_EXCEPTION_ILLEGAL_STATE, atPlace());
    return ctx.material;
  };
  auto fog = [&]() -> FogImpl* {
    QV_REQUIRE(ctx.fog != nullptr, KW_OZM_EXCEPTION_ILLEGAL_STATE, atPlace());
    return ctx.fog;
  };
  float v[16];
  if (id == U_MVP) {
    if (!(t.validBits & TransformBlock::MVP_VALID)) {
      t.modelViewProjection.setProduct(*t.projection, modelView());
      t.mvpElements = elementsOf(t.modelViewProjection);
      t.validBits |= TransformBlock::MVP_VALID;
    }
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(t.modelViewProjection));
  } else if (id == U_PROJECTION) {
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(*t.projection));
  } else if (id == U_MODELVIEW) {
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(modelView()));
  } else if (id == U_VIEW) {
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(*t.view));
  } else if (id == U_MODEL) {
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(t.model));
  } else if (id == U_NORMAL) {
    if (!(t.validBits & TransformBlock::NORMAL_VALID)) {
      t.normalMatrix.set(modelView());
      t.normalMatrix.invert();
      t.normalMatrix.transpose();
      t.validBits |= TransformBlock::NORMAL_VALID;
    }
    upper3x3(t.normalMatrix, v);
    gl.glUniformMatrix3fv(location, 1, GL_FALSE, v);
  } else if (id == U_MODEL_IT) {
    if (!(t.validBits & TransformBlock::MODEL_IT_VALID)) {
      t.modelInverseTranspose.set(t.model);
      t.modelInverseTranspose.invert();
      t.modelInverseTranspose.transpose();
      t.validBits |= TransformBlock::MODEL_IT_VALID;
    }
    upper3x3(t.modelInverseTranspose, v);
    gl.glUniformMatrix3fv(location, 1, GL_FALSE, v);
  } else if (id >= U_LIGHT_POSITION && id < U_LIGHT_COLOR) {
    const int32_t n = id - U_LIGHT_POSITION;
    LightImpl* l = light(n);
    Lights& lights = *ctx.lights;
    if (!(lights.positionMask & (1 << n))) {
      MatrixBase m;
      m.setProduct(*t.view, lights.transforms[n]);
      float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      const bool directional = l->getMode() == ILight::DIRECTIONAL;
      if (directional) {
        p[2] = 1.0f;
        p[3] = 0.0f;
        m.invert();
        m.transpose();
      }
      transformVector(m, p);
      // The inverse transpose of a translated light has a nonzero bottom
      // row, which would leave -(t.d) in w: a direction has w = 0.
      if (directional) p[3] = 0.0f;
      std::memcpy(lights.positionCache[n], p, sizeof p);
      lights.positionMask |= 1 << n;
    }
    gl.glUniform4fv(location, 1, lights.positionCache[n]);
  } else if (id >= U_LIGHT_COLOR && id < U_LIGHT_ATTENUATION) {
    LightImpl* l = light(id - U_LIGHT_COLOR);
    const float c = std::min(l->getIntensity(), 16.0f);
    const float* rgb = l->getColor();
    const float colour[4] = {rgb[0] * c, rgb[1] * c, rgb[2] * c, c};
    gl.glUniform4fv(location, 1, colour);
  } else if (id >= U_LIGHT_ATTENUATION && id < U_LIGHT_SPOT) {
    LightImpl* l = light(id - U_LIGHT_ATTENUATION);
    const float values[4] = {l->getConstantAttenuation(), l->getLinearAttenuation(), l->getQuadraticAttenuation(),
                             l->getSpotExponent()};
    gl.glUniform4fv(location, 1, values);
  } else if (id >= U_LIGHT_SPOT && id < U_MATERIAL_AMBIENT) {
    const int32_t n = id - U_LIGHT_SPOT;
    LightImpl* l = light(n);
    MatrixBase m;
    m.setProduct(*t.view, ctx.lights->transforms[n]);
    m.invert();
    m.transpose();
    float d[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    transformVector(m, d);
    d[3] = std::cos(l->getSpotAngle() * 3.1415927f / 180.0f);
    gl.glUniform4fv(location, 1, d);
  } else if (id >= U_MATERIAL_AMBIENT && id <= U_MATERIAL_EMISSIVE) {
    static const int32_t targets[4] = {1024, 2048, 8192, 4096};
    gl.glUniform4fv(location, 1, material()->getColorValues(targets[id - U_MATERIAL_AMBIENT]));
  } else if (id == U_MATERIAL_SHININESS) {
    const float shininess = material()->getShininess();
    gl.glUniform1fv(location, 1, &shininess);
  } else if (id == U_FOG_COLOR) {
    gl.glUniform3fv(location, 1, fog()->getColor());
  } else if (id == U_FOG_DENSITY || id == U_FOG_START || id == U_FOG_END) {
    FogImpl* f = fog();
    const float value = id == U_FOG_DENSITY ? f->getDensity()
                        : id == U_FOG_START ? f->getNearDistance()
                                            : f->getFarDistance();
    gl.glUniform1fv(location, 1, &value);
  } else if (id == U_TEXTURE_MATRIX0 || id == U_TEXTURE_MATRIX1) {
    MatrixBase m;
    texture(id - U_TEXTURE_MATRIX0)->getCompositeTransform(&m);
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(m));
  } else if (id == U_ALPHA_REF) {
    gl.glUniform1fv(location, 1, &ctx.alphaThreshold);
  } else if (id == U_SPRITE_SCALED) {
    QV_REQUIRE(ctx.sprite, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!ctx->sprite"));
    const GLint scaled = ctx.sprite->isScaled() ? 1 : 0;
    gl.glUniform1iv(location, 1, &scaled);
  } else if (id == U_SPRITE_CROP) {
    QV_REQUIRE(ctx.sprite, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!ctx->sprite"));
    spriteCropFactors(*ctx.sprite, m_owner->getViewportWidth(), m_owner->getViewportHeight(), v);
    gl.glUniform4fv(location, 1, v);
  } else if (id == U_BACKGROUND_PARAMS) {
    gl.glUniform4fv(location, 1, ctx.backgroundParams);
  } else if (id == U_ALPHA_FACTOR) {
    const float factor = ctx.node != nullptr ? ctx.node->getTotalAlphaFactor() : 1.0f;
    gl.glUniform1fv(location, 1, &factor);
  } else if (id == U_ENV_COLOR0 || id == U_ENV_COLOR1) {
    gl.glUniform4fv(location, 1, texture(id - U_ENV_COLOR0)->getBlendColor());
  } else if (id == U_BONES) {
    QV_REQUIRE(ctx.bones, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!ctx->bones"));
    // At most MAX_SKINNING_BONES matrices fit the buffer and the generated
    // shaders' bone array; more are not sent, and not past the array the
    // program declares.
    float bones[MAX_SKINNING_BONES * 16];
    if (ctx.bones->length() > MAX_SKINNING_BONES && !m_bonesClampLogged) {
      m_bonesClampLogged = true;
      ozm_log_internal(0, "Skinning: %d bone matrices, only the first %d are sent\n", int(ctx.bones->length()),
                       int(MAX_SKINNING_BONES));
    }
    int32_t count = std::min<int32_t>(ctx.bones->length(), MAX_SKINNING_BONES);
    if (slot.arraySize > 0) count = std::min<int32_t>(count, slot.arraySize);
    for (int32_t b = 0; b < count; ++b) {
      const MatrixImpl* bone = (*ctx.bones)[b].get();
      static const MatrixBase identity;
      std::memcpy(bones + 16 * b, elementsOf(bone != nullptr ? *bone : identity), 16 * sizeof(float));
    }
    gl.glUniformMatrix4fv(location, count, GL_FALSE, bones);
  } else if (id == U_INFLUENCE_COUNT) {
    const GLint influences = ctx.influenceCount;
    gl.glUniform1iv(location, 1, &influences);
  } else if (id == U_TEXUNIT0 || id == U_TEXUNIT1) {
    applyTexture(textureUnit++, ctx.textures[id - U_TEXUNIT0]);
  }
}

int32_t RendererInternal::applyAttributeState(Batch* batch, ShaderProgramImpl* program, Context& ctx) {
  if (mapAttributes(batch, program) == 0) return 0;
  OZM_PROFILE_POINT("qv.applyShaderAppearance.attribs");
  setAttributes(batch, program->attributes(), ctx);
  return 1;
}

int32_t RendererInternal::mapAttributes(Batch* batch, ShaderProgramImpl* program) {
  VertexBufferImpl* vb = batch->vbuffer.get();
  const ozm_Vector<ExternalSlot>& slots = program->attributes();
  auto& mapping = batch->attributeMapping;
  if (batch->mappingProgram != program->getSerial() || batch->mappingProgramStamp != program->getLinkStamp() ||
      batch->mappedCount != slots.size() || batch->mappingVertexVersion != vb->getChangeCounter()) {
    OZM_PROFILE_POINT("qv.applyShaderAppearance.program");
    batch->mappingProgram = program->getSerial();
    batch->mappingProgramStamp = program->getLinkStamp();
    batch->mappingVertexVersion = vb->getChangeCounter();
    batch->fedStamp = -1;
    batch->fedReady = false;
    mapping.clear();
    batch->mappedCount = 0;
    for (int32_t i = 0; i < slots.size(); ++i) {
      const ExternalSlot& slot = slots[i];
      int32_t found = -1;
      for (int32_t k = 0; k < vb->getAttribInfoCount(); ++k) {
        const AttribInfo& info = vb->getAttribInfo(k);
        if (info.name.length() == slot.name.length() &&
            std::memcmp(info.name.data(), slot.name.data(), size_t(slot.name.length())) == 0) {
          found = k;
          break;
        }
      }
      if (found < 0) {
        if ((m_owner->getFlags() & IRenderer::VALIDATE) != 0) {
          throwShaderError(__LINE__, "Failed to associate attribute: '%s' with shader", terminated(slot.name).c_str());
        }
        return 0;
      }
      mapping.push_back(found);
      batch->mappedCount = int32_t(mapping.size());
    }
  }
  return 1;
}

void RendererInternal::setAttributes(Batch* batch, const ozm_Vector<ExternalSlot>& slots, Context& ctx) {
  VertexBufferImpl* vb = batch->vbuffer.get();
  const auto& mapping = batch->attributeMapping;
  gl::Functions& gl = gl::functions();
  // Without a profiler a buffer that holds its array's data is bound here;
  // with one the binding goes through its point.
  const bool profiling = ozm_profilerAttached != 0;
  if (!profiling && feedHolds(batch, vb, g_qvResourceTimeStamp)) {
    feedAsBefore(batch, gl.glBindBuffer, gl.glVertexAttribPointer);
    batch->fedReady = true;
    return;
  }
  // Made again below when every attribute turns out standard with an array.
  batch->fedStamp = -1;
  batch->fedReady = false;
  batch->fedCount = 0;
  bool feedable = !profiling;
  uint32_t mask = 0;
  bool arrayBufferBound = false;
  for (size_t i = 0; i < mapping.size(); ++i) {
    const GLuint location = GLuint(slots[int32_t(i)].location);
    const AttribInfo& a = vb->getAttribInfo(mapping[i]);
    if (a.present) {
      GLenum type = a.standard ? GLenum(a.glType) : GLenum(a.array->getComponentType());
      GLboolean normalized = a.standard ? GL_FALSE : (a.normalized ? GL_TRUE : GL_FALSE);
      if (a.standardType == ATTRIB_NORMAL || a.standardType == ATTRIB_COLOR) normalized = GL_TRUE;
      mask |= 1u << location;
      if (a.standard) {
        const uint32_t buffer = profiling ? 0 : vb->uploadedGLBuffer(a.standardType, g_qvResourceTimeStamp);
        if (buffer != 0) {
          gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        } else {
          vb->bindStandardAttribute(a.standardType);
        }
        gl.glVertexAttribPointer(location, a.componentCount, type, normalized, 0, nullptr);
        arrayBufferBound = true;
        const VertexArrayImpl* array = vb->getStandardArray(a.standardType);
        const uint32_t bound = vb->getGLBuffer(a.standardType);
        // A buffer whose upload failed is bound again (and uploaded) by the
        // next draw, not fed as it is.
        feedable = feedable && array != nullptr && bound != 0 && location < 32 && batch->fedCount < Batch::kMaxFed &&
                   vb->getUploadedVersion(a.standardType) == array->getVersion();
        if (feedable) {
          Batch::FedCall& call = batch->fed[batch->fedCount];
          call.buffer = bound;
          call.glType = uint16_t(type);
          call.location = uint8_t(location);
          call.components = uint8_t(a.componentCount);
          batch->fedNormalized[batch->fedCount] = normalized;
          batch->fedFrom[batch->fedCount] = {array, a.standardType};
          ++batch->fedCount;
        }
      } else {
        feedable = false;
        // A client-memory pointer would be read as an offset into a bound
        // buffer.
        if (arrayBufferBound) {
          gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
          arrayBufferBound = false;
        }
        gl.glVertexAttribPointer(location, a.array->getComponentCount(), type, normalized, 0, a.array->data());
      }
    } else {
      feedable = false;
      if (a.standardType == ATTRIB_COLOR) {
        if (ctx.sprite != nullptr) {
          const float alpha = ctx.sprite->getTotalAlphaFactor();
          const float colour[4] = {1.0f, 1.0f, 1.0f, float(int32_t(alpha * 255.0f) % 256) / 255.0f};
          gl.glVertexAttrib4fv(location, colour);
        } else {
          gl.glVertexAttrib4fv(location, vb->getDefaultColor());
        }
      } else if (a.standardType == ATTRIB_POINTSIZE) {
        const float size[4] = {vb->getDefaultPointSize(), 0.0f, 0.0f, 0.0f};
        gl.glVertexAttrib4fv(location, size);
      }
    }
  }
  // Nothing stays bound to GL_ARRAY_BUFFER between batches.
  if (arrayBufferBound) gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  enableAttribArrays(mask);
  if (feedable) {
    batch->fedStamp = g_qvResourceTimeStamp;
    batch->fedReady = true;
    batch->fedVertexVersion = vb->getChangeCounter();
    batch->fedLocations = mask;
  } else {
    batch->fedCount = 0;
  }
}

bool RendererInternal::feedHolds(const Batch* batch, const VertexBufferImpl* vb, int32_t resourceStamp) {
  if (batch->fedStamp != resourceStamp || vb->getResourceStamp() != resourceStamp ||
      batch->fedVertexVersion != vb->getChangeCounter())
    return false;
  // The arrays are read only while the buffer still holds them.
  const Batch::FedSource* const end = batch->fedFrom + batch->fedCount;
  for (const Batch::FedSource* f = batch->fedFrom; f != end; ++f) {
    if (vb->getUploadedVersion(f->standardType) != f->array->getVersion()) return false;
  }
  return true;
}

void RendererInternal::enableAttribArrays(uint32_t mask) {
  gl::Functions& gl = gl::functions();
  // Only the locations whose state changes, lowest first; usually none.
  uint32_t changed = mask ^ m_enabledAttribMask;
  m_enabledAttribMask = mask;
  while (changed != 0) {
    const uint32_t bit = uint32_t(std::countr_zero(changed));
    changed &= changed - 1;
    if (mask & (1u << bit)) {
      gl.glEnableVertexAttribArray(bit);
    } else {
      gl.glDisableVertexAttribArray(bit);
    }
  }
}

}  // namespace qv
