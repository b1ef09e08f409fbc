#include "m3g/m3g_RenderQueue.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_IndexBuffer.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_MorphingMesh.h"
#include "m3g/m3g_PolygonMode.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_SkinnedMesh.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_TriangleStripArray.h"
#include "m3g/m3g_VertexBuffer.h"

namespace {
// Newest world first.
m3g_RenderQueue* worldQueues = nullptr;

// Groups submeshes that share their textures; the layer is the bucket's.
int64_t textureKey(const m3g_Appearance* appearance) {
  int64_t key = 0;
  for (const m3g_Texture2D* texture : appearance->textures)
    key += static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(texture));
  return key;
}

bool isBlended(const m3g_Appearance* appearance) {
  return appearance->compositingMode != nullptr &&
         appearance->compositingMode->getBlending() != m3g_CompositingMode::REPLACE;
}

// The sphere around the axis-aligned box of the buffer's bounds `low` ..
// `high` (16.16) transformed by the entry's kept matrix (GL's
// column-major order, as the small-scale rule leaves it): it holds every
// corner, turned or not (two transformed corners alone miss the others of
// a turned box). The bounds are of the
// buffer's own positions; GL draws them times the position factor under
// the scaled-up matrix, so the box is scaled as they are. The box's middle
// turned and the radius depend on the upper 3 x 3 alone; they are kept
// for a move that keeps it.
void makeSphere(m3g_RenderQueue::Submesh& entry, const int32_t* low, const int32_t* high) {
  const float scale = static_cast<float>(entry.factor) / 65536.0f;
  float half[3];
  float middle[3];
  for (int32_t axis = 0; axis < 3; ++axis)
    half[axis] = (static_cast<float>(high[axis]) - static_cast<float>(low[axis])) / 131072.0f * scale;
  for (int32_t axis = 0; axis < 3; ++axis)
    middle[axis] = (static_cast<float>(low[axis]) + static_cast<float>(high[axis])) / 131072.0f * scale;
  const float* columns = entry.columns;
  float radiusSquared = 0.0f;
  for (int32_t row = 0; row < 3; ++row) {
    entry.turnedMiddle[row] = columns[row] * middle[0] + columns[4 + row] * middle[1] + columns[8 + row] * middle[2];
    const float extent = std::fabs(columns[row]) * half[0] + std::fabs(columns[4 + row]) * half[1] +
                         std::fabs(columns[8 + row]) * half[2];
    radiusSquared += extent * extent;
  }
  entry.radius = m3g_toFixedSaturated(std::sqrt(radiusSquared));
  entry.sphereTurned = true;
}

// Whether the upper 3 x 3 of the row-major `m` is the identity's
// (compared as m3g_Transform::isIdentity compares).
bool turnsNone(const float* m) {
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t column = 0; column < 3; ++column)
      if (m[4 * row + column] != (row == column ? 1.0f : 0.0f)) return false;
  return true;
}

// The small-scale rule on a matrix in GL's column-major order: tiny nodes
// lose their positions to 16.16 rounding, so a matrix that shrinks any
// axis below 0.01 is scaled up by 100 and its positions down by as much.
// Returns the position factor. The scaled elements are the row-major
// postScale's (rows 0 to 3 of columns 0 to 2: row 3 of an affine matrix
// holds zeros, which stay so).
int32_t applySmallScaleRule(float* columns) {
  for (int32_t column = 0; column < 3; ++column) {
    const float* axis = columns + 4 * column;
    const float largest = std::max(std::max(std::fabs(axis[0]), std::fabs(axis[1])), std::fabs(axis[2]));
    if (largest < 0.01f) {
      for (int32_t k = 0; k < 12; ++k) columns[k] *= 100.0f;
      return 655;
    }
  }
  return 0x10000;
}

// What m3g_PolygonMode::apply issues depends on the flags alone.
uint8_t polygonFlags(const m3g_PolygonMode* mode) { return mode != nullptr ? mode->flags : 0; }

// Whether GL, having been given m3g_Material::apply(`last`) and the pass's
// draws since, holds what apply(`next`) would give it. A material that
// tracks the vertex colour lets every glColor of a draw write GL's ambient
// colour, so it is always applied anew.
bool sameLighting(const m3g_Material* last, const m3g_Material* next) {
  if (last == nullptr || next == nullptr) return last == next;
  return last->vertexColorTracking == 0 && next->vertexColorTracking == 0 &&
         std::memcmp(last->ambient, next->ambient, sizeof last->ambient) == 0 &&
         std::memcmp(last->emissive, next->emissive, sizeof last->emissive) == 0 &&
         std::memcmp(last->specular, next->specular, sizeof last->specular) == 0 && last->shininess == next->shininess;
}
}  // namespace

uint32_t m3g_RenderState::stateWord = 0;
int32_t m3g_RenderState::renderMode = 0;

void m3g_RenderQueue::link(m3g_World* world) {
  owner = world;
  next = worldQueues;
  worldQueues = this;
  dirty = 1;
}

void m3g_RenderQueue::unlink() {
  for (m3g_RenderQueue** at = &worldQueues; *at != nullptr; at = &(*at)->next) {
    if (*at == this) {
      *at = next;
      break;
    }
  }
  next = nullptr;
}

void m3g_RenderQueue::clear() {
  for (Layer& layer : layers) {
    layer.opaque.clear();
    layer.blended.clear();
  }
  layerCount = 0;
  lights.clear();
  meshCount = 0;
  runsMade = false;
  dirty = 1;
}

void m3g_RenderQueue::destroy() { clear(); }

void m3g_RenderQueue::rebuild(m3g_Graphics3D* /*renderer*/, m3g_Node* node) {
  clear();
  root = node;
  ++rebuildCount;
  dirty = 0;
  if (node != nullptr) collect(node);
  // Within a layer: texture key, appearance, vertex buffer, mesh; a mesh's
  // index buffers stay in submesh order.
  for (int32_t i = 0; i < layerCount; ++i) {
    std::stable_sort(layers[i].opaque.begin(), layers[i].opaque.end(), [](const Submesh& a, const Submesh& b) {
      if (a.key != b.key) return a.key < b.key;
      if (a.appearance != b.appearance) return std::less<const void*>()(a.appearance, b.appearance);
      if (a.vertices != b.vertices) return std::less<const void*>()(a.vertices, b.vertices);
      return std::less<const void*>()(a.mesh, b.mesh);
    });
  }
}

m3g_RenderQueue* m3g_RenderQueue::first() { return worldQueues; }

void m3g_RenderQueue::invalidateAll() {
  m3g_RenderState::stateWord |= m3g_RenderState::SceneChanged;
  for (m3g_RenderQueue* q = worldQueues; q != nullptr; q = q->next) q->dirty = 1;
}

m3g_RenderQueue::Layer& m3g_RenderQueue::bucket(int32_t layer) {
  int32_t at = 0;
  while (at < layerCount && layers[at].layer < layer) ++at;
  if (at < layerCount && layers[at].layer == layer) return layers[at];
  // A spare bucket from an earlier build moves into place, keeping its
  // storage.
  if (layerCount == static_cast<int32_t>(layers.size())) layers.emplace_back();
  std::rotate(layers.begin() + at, layers.begin() + layerCount, layers.begin() + layerCount + 1);
  ++layerCount;
  layers[at].layer = layer;
  return layers[at];
}

void m3g_RenderQueue::collect(m3g_Node* node) {
  const int32_t bits = node->getClassBits();
  if (bits == m3g_BITS_CAMERA || !node->isRenderingEnabled()) return;
  const com_Exception::Mark mark = com_Exception::mark();
  if ((bits & 2) != 0 && (bits & 4) != 0) {
    for (m3g_Node* child = static_cast<m3g_Group*>(node)->firstChild; child != nullptr; child = child->nextSibling) {
      collect(child);
      if (com_Exception::raisedSince(mark)) return;
    }
    return;
  }
  const int32_t rootScope = root != nullptr ? root->scope : -1;
  switch (bits) {
    case m3g_BITS_SKINNED_MESH: {
      auto* skinned = static_cast<m3g_SkinnedMesh*>(node);
      const int32_t before = meshCount;
      addMesh(skinned);
      if (meshCount == before || com_Exception::raisedSince(mark)) return;
      if (skinned->getSkeleton() != nullptr) collect(skinned->getSkeleton());
      if ((skinned->scope & rootScope) != 0) skinned->updateSkin(root);
      return;
    }
    case m3g_BITS_MORPHING_MESH: {
      auto* morphing = static_cast<m3g_MorphingMesh*>(node);
      const int32_t before = meshCount;
      addMesh(morphing);
      if (meshCount != before && (morphing->scope & rootScope) != 0) morphing->updateMorph();
      return;
    }
    case m3g_BITS_MESH: addMesh(static_cast<m3g_Mesh*>(node)); return;
    case m3g_BITS_LIGHT: addLight(static_cast<m3g_Light*>(node)); return;
    default: return;
  }
}

void m3g_RenderQueue::addLight(m3g_Light* light) { lights.push_back(light); }

void m3g_RenderQueue::addMesh(m3g_Mesh* mesh) {
  if (mesh->appearances == nullptr) return;
  // The mesh keeps its buffer alive while it is queued.
  com_Ref<m3g_VertexBuffer> buffer;
  mesh->getVertexBuffer(buffer.slot());
  m3g_VertexBuffer* vertices = buffer.get();
  const int32_t bits = mesh->getClassBits();
  bool filed = false;
  for (int32_t i = 0; i < mesh->getSubmeshCount(); ++i) {
    m3g_Appearance* appearance = mesh->getAppearance(i);
    if (appearance == nullptr) continue;
    Layer& layer = bucket(appearance->getLayer());
    Submesh entry{};
    entry.mesh = mesh;
    entry.appearance = appearance;
    entry.vertices = vertices;
    entry.triangles = mesh->getIndexBuffer(i);
    entry.strips = entry.triangles != nullptr && entry.triangles->getClass() == m3g_TriangleStripArray::getClassInfo();
    entry.classBits = static_cast<uint8_t>(bits);
    entry.plainBuffer = vertices != nullptr && vertices->getClass() == m3g_VertexBuffer::getClassInfo();
    if (isBlended(appearance)) {
      layer.blended.push_back(entry);
    } else {
      layer.opaque.push_back(entry);
      layer.opaque.back().key = textureKey(appearance);
    }
    filed = true;
  }
  if (filed) {
    ++meshCount;
    runsMade = false;
  }
}

void m3g_RenderQueue::makeRuns() {
  for (int32_t l = 0; l < layerCount; ++l) {
    Layer& layer = layers[l];
    const Submesh* opaque = layer.opaque.data();
    const int32_t count = static_cast<int32_t>(layer.opaque.size());
    layer.runs.clear();
    for (int32_t i = 0; i < count;) {
      int32_t run = 1;
      while (i + run < count && opaque[i + run].mesh == opaque[i].mesh &&
             opaque[i + run].appearance == opaque[i].appearance && opaque[i + run].vertices == opaque[i].vertices)
        ++run;
      layer.runs.push_back(run);
      i += run;
    }
  }
  runsMade = true;
}

void m3g_RenderQueue::computeFrustumPlanes(const m3g_Transform& projection, const m3g_Transform& view,
                                           float planes[6][4]) {
  m3g_Transform product = projection;
  product.postMultiply(view);
  const float* r = product.m;
  for (int32_t axis = 0; axis < 3; ++axis) {
    for (int32_t side = 0; side < 2; ++side) {
      float* plane = planes[axis * 2 + side];
      const float sign = side == 0 ? -1.0f : 1.0f;
      for (int32_t k = 0; k < 4; ++k) plane[k] = r[12 + k] + sign * r[axis * 4 + k];
      const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
      if (length > 0.0f)
        for (int32_t k = 0; k < 4; ++k) plane[k] /= length;
    }
  }
}

bool m3g_RenderQueue::cullsSphere(const int32_t planes[6][4], const int32_t centre[3], int64_t radius, int64_t* least) {
  int64_t lowest = INT64_MAX;
  for (int32_t p = 0; p < 6; ++p) {
    const int32_t* plane = planes[p];
    const int64_t side = static_cast<int64_t>(mulFixed(plane[0], centre[0])) + mulFixed(plane[1], centre[1]) +
                         mulFixed(plane[2], centre[2]) + plane[3];
    if (side <= -radius) return true;
    lowest = std::min(lowest, side);
  }
  *least = lowest;
  return false;
}

bool m3g_RenderQueue::unitNormals(const int32_t planes[6][4]) {
  for (int32_t p = 0; p < 6; ++p)
    for (int32_t k = 0; k < 3; ++k)
      if (planes[p][k] < -0x10000 || planes[p][k] > 0x10000) return false;
  return true;
}

struct m3g_RenderQueue::Pass {
  m3g_Graphics3D* renderer;
  // The GL table and its client-array cache of the whole pass: asked
  // once, not per mesh.
  const kwtvGLTable& gl;
  kwtvGLClientArrays& arrays;
  int32_t cameraScope;
  bool culling;
  int32_t planes[6][4];
  // The queue's count of plane changes while these planes allow a kept
  // proof, else 0.
  uint64_t planesVersion = 0;
  // The planes a kept proof names in this pass: planesVersion, or, when
  // the planes allow none, a count no entry holds; one compare asks both.
  uint64_t keptProofs = ~uint64_t{0};
  const m3g_Appearance* appearance = nullptr;
  // Whether a mesh without (0) or with (1) normals may take the shortcut
  // as far as the pass goes: once the pass applied an appearance, so drew
  // a mesh; never while a node is drawn alone, whose lights are set per
  // mesh; and while the client arrays stand as drawing a bare buffer with
  // or without normals leaves them. Made anew after the full steps, the
  // only steps of a pass that switch client arrays (an appearance's
  // textures are GL's server state), instead of asking the switches for
  // every mesh.
  bool shortcutReady[2] = {false, false};
  int32_t alpha = -0x10000;
  m3g_VertexBuffer* vertices = nullptr;
  int32_t positionFactor = 0;
  int32_t lightScope = 0;
  // A node drawn alone sets its lights per mesh; the mode stays for the pass.
  bool drawingNode = m3g_RenderState::renderMode == m3g_Graphics3D::DrawingNode;
  // Whether the queue's root stands at the top of its tree; no pass moves
  // a node to another parent.
  bool rootIsTop = false;
  // The components whose GL state the pass set last (valid once `shaded`).
  // GL holds that state until the pass sets another: between two
  // appearances the pass issues only arrays, colours, matrices, lights and
  // draws, and no component changes while a pass runs. A component that
  // would issue the same calls again is not applied.
  bool shaded = false;
  const m3g_CompositingMode* compositing = nullptr;
  const m3g_Fog* fog = nullptr;
  const m3g_PolygonMode* polygonMode = nullptr;
  const m3g_Material* material = nullptr;
  const m3g_Texture2D* textures[m3g_Appearance::Units] = {nullptr, nullptr};
};

// The GL lights of the queue that light `scope`, most recent first, and
// the other lights off. Out of line, as applyAppearance: a pass changes the
// scope and the appearance for few of its meshes, and their loops and
// calls need registers that every mesh's draw would save and restore.
[[gnu::noinline]] void m3g_RenderQueue::applyLightScope(const kwtvGLTable& gl, int32_t scope) {
  int32_t n = 0;
  for (auto light = lights.rbegin(); light != lights.rend() && n < kwtvGL::getMaxLights(); ++light) {
    if (((*light)->scope & scope) == 0 || !(*light)->isRenderingEnabled()) continue;
    gl.glPushMatrix();
    m3g_loadColumnMajor(*(*light)->getGlobalTransform(root), true);
    m3g_Light::apply(*light, GL_LIGHT0 + static_cast<uint32_t>(n));
    gl.glPopMatrix();
    ++n;
  }
  for (; n < kwtvGL::getMaxLights(); ++n) gl.glDisable(GL_LIGHT0 + static_cast<GLenum>(n));
}

// The lights of the mesh drawn next: the renderer's own for a node drawn
// alone, the queue's when its scope differs from the last mesh's.
[[gnu::always_inline]] inline void m3g_RenderQueue::lightScopeFor(Pass& pass, const kwtvGLTable& gl, int32_t scope) {
  if (pass.drawingNode) {
    pass.renderer->setupLights(scope);
  } else if (scope != pass.lightScope) {
    applyLightScope(gl, scope);
    pass.lightScope = scope;
  }
}

// Pass::shortcutReady made anew from the client arrays as they stand.
[[gnu::always_inline]] inline void m3g_RenderQueue::reopenShortcut(Pass& pass) {
  const bool open = pass.shaded & !pass.drawingNode;
  pass.shortcutReady[0] = open & pass.arrays.bareArraysSet(false);
  pass.shortcutReady[1] = open & pass.arrays.bareArraysSet(true);
}

// Whether a mesh's look is not the one the pass applied last. One branch:
// a frame's meshes nearly always keep the look.
[[gnu::always_inline]] inline bool m3g_RenderQueue::lookChanged(const Pass& pass, const m3g_Appearance* appearance,
                                                                int32_t alpha) {
  return (appearance != pass.appearance) | (alpha != pass.alpha);
}

// The appearance's compositing, fog, shading and material at `alpha`,
// made the pass's; false ends the pass.
[[gnu::noinline]] bool m3g_RenderQueue::applyAppearance(Pass& pass, const m3g_Appearance* appearance, int32_t alpha) {
  // Taken here, not per mesh: from the top of the mesh to here every step
  // that can raise ends the pass itself.
  const com_Exception::Mark mark = com_Exception::mark();
  const bool shaded = pass.shaded;
  if (!shaded || appearance->compositingMode != pass.compositing) m3g_CompositingMode::apply(appearance);
  if (!shaded || appearance->fog != pass.fog) m3g_Fog::apply(appearance);
  if (!shaded || polygonFlags(appearance->polygonMode) != polygonFlags(pass.polygonMode))
    m3g_PolygonMode::apply(appearance->polygonMode);
  if (!shaded || !sameLighting(pass.material, appearance->material)) m3g_Material::apply(appearance->material);
  if (!shaded || appearance->textures[0] != pass.textures[0] || appearance->textures[1] != pass.textures[1])
    m3g_Appearance::applyTextures(pass.renderer, appearance);
  if (com_Exception::raisedSince(mark)) return false;
  pass.shaded = true;
  pass.compositing = appearance->compositingMode;
  pass.fog = appearance->fog;
  pass.polygonMode = appearance->polygonMode;
  pass.material = appearance->material;
  pass.textures[0] = appearance->textures[0];
  pass.textures[1] = appearance->textures[1];
  m3g_Material::applyDiffuse(appearance, alpha);
  pass.appearance = appearance;
  pass.alpha = alpha;
  return true;
}

namespace {

// The centre of an entry's kept sphere where its matrix puts it.
[[gnu::always_inline]] inline void placedCentre(const m3g_RenderQueue::Submesh& entry, float* centre) {
  centre[0] = entry.turnedMiddle[0] + entry.columns[12];
  centre[1] = entry.turnedMiddle[1] + entry.columns[13];
  centre[2] = entry.turnedMiddle[2] + entry.columns[14];
}

}  // namespace

// The culling of an entry whose sphere was not proven inside where it
// stands: its kept sphere (made anew when its turn or bounds changed),
// placed where its matrix puts it, tested against the pass's planes
// unless a kept proof covers the move. Proofs are taken only under planes
// that allow them (pass.planesVersion not 0).
inline bool m3g_RenderQueue::sphereCulled(const Pass& pass, Submesh& entry) {
  if (!entry.sphereTurned) [[unlikely]] {
    makeSphere(entry, entry.vertices->boundsMin, entry.vertices->boundsMax);
    // The proof's sides stand; the room they leave follows the radius.
    if (entry.provedPlanes != 0) entry.slack = slackOf(entry.leastSide, entry.radius);
  }
  float centre[3];
  placedCentre(entry, centre);
  // One branch: a moving frame's meshes nearly always pass.
  if ((entry.provedPlanes == pass.keptProofs) & provenStill(entry.provedCentre, centre, entry.slack)) [[likely]] {
    entry.provedStill = true;
    return false;
  }
  return sphereCulledAnew(pass, entry);
}

// sphereCulled past the float proof: the centre in 16.16, the kept proof
// in 16.16, then the six planes. Out of line: a moving frame's meshes
// nearly always stay within their float proof. The centre is placed again
// here, not passed: passed, every mesh stored it for the few that come.
[[gnu::noinline]] bool m3g_RenderQueue::sphereCulledAnew(const Pass& pass, Submesh& entry) {
  float at[3];
  placedCentre(entry, at);
  const int32_t centre[3] = {m3g_toFixedSaturated(at[0]), m3g_toFixedSaturated(at[1]), m3g_toFixedSaturated(at[2])};
  const bool proofKept = entry.provedPlanes == pass.keptProofs;
  if (!proofKept || !provenInside(entry.leastSide, entry.provedAt, centre, entry.radius)) {
    int64_t least;
    // A proof kept from before stays true of the centre it was taken at.
    if (cullsSphere(pass.planes, centre, entry.radius, &least)) return true;
    entry.provedPlanes = pass.planesVersion;
    entry.leastSide = least;
    std::memcpy(entry.provedAt, centre, sizeof entry.provedAt);
    std::memcpy(entry.provedCentre, at, sizeof entry.provedCentre);
    entry.slack = slackOf(least, entry.radius);
  }
  entry.provedStill = entry.provedPlanes != 0;
  return false;
}

namespace {

// An entry follows a move that kept its mesh's turn: the rule's factor
// and the turned sphere stand, only the translation column is new.
[[gnu::always_inline]] inline void followMove(m3g_RenderQueue::Submesh& entry, const float* m, bool identity,
                                              uint64_t stamp) {
  // The column in one store with its kept last element: the culling test
  // right after reads the elements back in pairs, and a read that spans
  // two separate stores waits for both to reach the cache instead of
  // being forwarded from them, the dearest step of a moved mesh's draw.
  const float column[4] = {m[3], m[7], m[11], entry.columns[15]};
  std::memcpy(entry.columns + 12, column, sizeof column);
  entry.identity = identity;
  entry.provedStill = false;
  entry.stamp = stamp;
}

// Remade wherever the factor or the dressing changes; see Submesh::bare.
[[gnu::always_inline]] inline void markBare(m3g_RenderQueue::Submesh& entry) {
  entry.bare = entry.factor == 0x10000 && !entry.dressed;
}

// A recorded plain buffer's caches as GL's arrays, the switches already
// as binding them leaves them.
[[gnu::always_inline]] inline void bindRecordedCaches(const kwtvGLTable& gl, const m3g_VertexBuffer* vertices,
                                                      const int32_t* normals) {
  gl.glVertexPointer(3, GL_FIXED, 0, vertices->positionCache);
  if (normals != nullptr) gl.glNormalPointer(GL_FIXED, 0, normals);
}

// The buffer's default colour at the mesh's alpha.
[[gnu::always_inline]] inline void issueDefaultColor(const kwtvGLTable& gl, const m3g_VertexBuffer* vertices,
                                                     int32_t alpha) {
  const int32_t* c = vertices->defaultColor;
  gl.glColor4x(c[0], c[1], c[2], static_cast<GLfixed>((static_cast<int64_t>(c[3]) * alpha) >> 16));
}

// The buffer's default colour at the mesh's alpha, for a mesh drawn without
// a colour array.
[[gnu::always_inline]] inline void applyDefaultColor(const kwtvGLTable& gl, kwtvGLClientArrays& arrays,
                                                     const m3g_VertexBuffer* vertices, int32_t alpha) {
  issueDefaultColor(gl, vertices, alpha);
  arrays.setEnabled(GL_COLOR_ARRAY, false);
}

// A moving frame's common mesh: moved alone since the entry followed it,
// its turn the entry's. Composed and followed in one step, without asking
// the fresh stamp and the identity what the move already says. False, with
// nothing written, when the mesh's move is not of that kind.
[[gnu::always_inline]] inline bool followCommonMove(m3g_RenderQueue::Submesh& entry, m3g_Mesh* mesh, bool drawingNode) {
  if ((entry.stamp == 0) | (entry.turnStamp != mesh->turnStamp) || !mesh->composeMoveInPass(drawingNode)) [[unlikely]]
    return false;
  followMove(entry, mesh->globalTransform.m, false, mesh->globalStamp);
  return true;
}

}  // namespace

// The entry's matrix, position factor and identity mark made those of
// the mesh's global transform, when its stamp says it changed.
[[gnu::always_inline]] inline void m3g_RenderQueue::followTransform(const Pass& pass, Submesh& entry, m3g_Mesh* mesh) {
  if (mesh->globalInvalid != 0 && followCommonMove(entry, mesh, pass.drawingNode)) return;
  const m3g_Transform* global = mesh->globalTransformInPass(root, pass.rootIsTop, pass.drawingNode);
  if (entry.stamp == 0 || entry.stamp != mesh->globalStamp) {
    const float* m = global->m;
    float* columns = entry.columns;
    // A move that keeps the turn (all but the translation column) keeps the
    // rule's answer, which scales only the three axis columns, and the
    // turned sphere; only the translation is new. A turn other than none is
    // no identity wherever it moves.
    if (entry.stamp != 0 && entry.turnStamp == mesh->turnStamp) {
      followMove(entry, m, entry.turnsNone && const_cast<m3g_Transform*>(global)->isKnownIdentity(), mesh->globalStamp);
      return;
    }
    entry.identity = const_cast<m3g_Transform*>(global)->isKnownIdentity();
    m3g_toColumnMajor(*global, columns);
    entry.turnsNone = turnsNone(m);
    // The factor changes only here, and here the turned sphere, which
    // scales the box by it, is dropped too.
    entry.factor = entry.identity ? 0x10000 : applySmallScaleRule(columns);
    markBare(entry);
    entry.sphereTurned = false;
    entry.turnStamp = mesh->turnStamp;
    entry.provedStill = false;
    entry.stamp = mesh->globalStamp;
  }
}

// Makes the run's record when what drawSubmeshes just derived, from the
// buffer at version `derivedAt`, is all of the kind drawRecorded issues as
// it stands; see Submesh::recordAt.
void m3g_RenderQueue::recordRun(Submesh* first, int32_t count, uint64_t derivedAt) {
  const m3g_VertexBuffer* vertices = first->vertices;
  if (vertices->freshAt != derivedAt || vertices->positionCache == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (!first[i].strips) return;
    const auto* strips = static_cast<const m3g_TriangleStripArray*>(first[i].triangles);
    if (strips->indices == nullptr || strips->stripCount == 0 || strips->maxIndex >= vertices->getVertexCount()) return;
  }
  first->dressed =
      vertices->colors != nullptr || vertices->texCoordCache[0] != nullptr || vertices->texCoordCache[1] != nullptr;
  markBare(*first);
  first->recordAt = derivedAt;
}

// drawSubmeshes of a run whose record holds, its matrix followed and its
// position factor 1.0: the same calls, from the buffer's caches and the
// strips as they stand. Texture coordinates and colour arrays, which
// textured and lit-by-colour meshes have, take the binders' own steps.
template <bool Dressed>
[[gnu::always_inline]] inline bool m3g_RenderQueue::drawRecorded(Pass& pass, Submesh* first, int32_t count) {
  m3g_Mesh* mesh = first->mesh;
  const kwtvGLTable& gl = pass.gl;
  Submesh& entry = *first;
  m3g_VertexBuffer* vertices = first->vertices;
  if (vertices != pass.vertices || pass.positionFactor != 0x10000) {
    const int32_t* normals = vertices->normalCache;
    if (!Dressed && pass.arrays.plainArraysSet(normals != nullptr)) {
      bindRecordedCaches(gl, vertices, normals);
    } else if (!m3g_VertexBuffer::bindArrays(vertices, 0x10000, gl, pass.arrays)) {
      m3g_require(false, com_Exception::IllegalStateException);
      return false;
    }
    pass.vertices = vertices;
    pass.positionFactor = 0x10000;
  }
  // The bounds are those of the caches, which stand while the record does.
  if (pass.culling && (!entry.provedStill || entry.provedPlanes != pass.planesVersion) && sphereCulled(pass, entry))
    return true;
  lightScopeFor(pass, gl, mesh->scope);
  const int32_t alpha = mesh->inheritedAlpha;
  if (Dressed && vertices->colors != nullptr) {
    if (!m3g_VertexBuffer::bindColorArray(vertices, alpha)) return false;
  } else {
    applyDefaultColor(gl, pass.arrays, vertices, alpha);
  }
  if (lookChanged(pass, first->appearance, alpha) && !applyAppearance(pass, first->appearance, alpha)) return false;
  drawRecordedStrips(gl, first, count);
  return true;
}

// A recorded run's strips under its entry's matrix.
[[gnu::always_inline]] inline void m3g_RenderQueue::drawRecordedStrips(const kwtvGLTable& gl, const Submesh* first,
                                                                       int32_t count) {
  gl.glPushMatrix();
  if (!first->identity) gl.glMultMatrixf(first->columns);
  // Most meshes have one submesh: its draw without the loop's registers.
  const auto* strips = static_cast<const m3g_TriangleStripArray*>(first->triangles);
  gl.glDrawElements(GL_TRIANGLE_STRIP, strips->stripPositionCount + 2, GL_UNSIGNED_SHORT, strips->indices);
  m3g_Graphics3D::triangleCount += strips->triangleCount;
  ++m3g_Graphics3D::drawCallCount;
  if (count > 1) [[unlikely]]
    drawRecordedRest(gl, first, count);
  gl.glPopMatrix();
}

// drawSubmeshes of a run drawn from its record at factor 1.0 whose mesh
// stood still, or made a move that kept its turn, when nothing that
// decides its calls but its appearance and alpha changed since the mesh
// before it: a still or moving frame's common mesh. Its tests are asked
// at once, one branch instead of the dozen of the full steps, which cost a
// mesh's draw more than its calls did; then the same calls. Declined, with
// nothing done, when the full steps must run.
[[gnu::always_inline]] inline m3g_RenderQueue::Shortcut m3g_RenderQueue::drawShortcut(Pass& pass, Submesh* first,
                                                                                      int32_t count) {
  m3g_Mesh* mesh = first->mesh;
  m3g_VertexBuffer* vertices = first->vertices;
  const int32_t* normals = vertices->normalCache;
  const int32_t alpha = mesh->inheritedAlpha;
  // Its record standing, bare; the light scope the pass's; the client
  // arrays as binding the buffer's caches leaves them, the colour array
  // off (so its default colour leaves them so too), which the pass keeps
  // for meshes with and without normals; unless a write is pending, its
  // stamp the entry's. Each operand reads only what the full
  // steps read. The mesh then meets the camera's scope too: the pass's
  // light scope is that of a mesh it drew, which met it, and the shortcut
  // opens only once the pass drew one. A node drawn alone sets its lights
  // per mesh, so its pass keeps the shortcut shut (its queue lives for one
  // draw, so no record holds in it anyway). A new appearance or alpha is
  // applied here, in the full steps' order: a frame meets one at every
  // change of look, and taking the full steps for it was a measurable part
  // of the frame's time.
  // A stamp names one content of the global transform, made under one
  // reference, and no other content ever takes it: while the entry's is
  // the mesh's and no write is pending, the entry's matrix is the one the
  // full steps would find.
  const bool moved = mesh->globalInvalid != 0;
  const bool unchanged = (first->recordAt == vertices->dataVersion) & first->bare & (mesh->scope == pass.lightScope) &
                         pass.shortcutReady[normals != nullptr] & (moved | (first->stamp == mesh->globalStamp));
  if (!unchanged) return Shortcut::Declined;
  // The branches below are laid out for a game's frame, in which the
  // meshes move, so that its common mesh runs straight through: the jumps
  // it took around blocks placed out of line were a measurable part of a
  // moving frame's time.
  // The culling is asked before the arrays are bound, though a culled mesh
  // binds them too, as in the full steps: asked after the binders' calls,
  // it read back what the move had just written. A move leaves the entry
  // unproven, so a moved mesh goes to its sphere at once.
  bool culled;
  if (moved) [[likely]] {
    if (!followCommonMove(*first, mesh, false)) return Shortcut::Declined;
    culled = pass.culling && sphereCulled(pass, *first);
  } else {
    culled = pass.culling & !(first->provedStill & (first->provedPlanes == pass.planesVersion)) &&
             sphereCulled(pass, *first);
  }
  const kwtvGLTable& gl = pass.gl;
  if (vertices != pass.vertices || pass.positionFactor != 0x10000) {
    bindRecordedCaches(gl, vertices, normals);
    pass.vertices = vertices;
    pass.positionFactor = 0x10000;
  }
  if (culled) [[unlikely]]
    return Shortcut::Drawn;
  issueDefaultColor(gl, vertices, alpha);
  if (lookChanged(pass, first->appearance, alpha)) [[unlikely]] {
    // A raise ends the pass here: the full steps would apply the
    // appearance a second time.
    if (!applyAppearance(pass, first->appearance, alpha)) return Shortcut::Ended;
  }
  drawRecordedStrips(gl, first, count);
  return Shortcut::Drawn;
}

// The draws of a recorded run's submeshes after the first. Out of line, as
// few meshes have more than one.
[[gnu::noinline]] void m3g_RenderQueue::drawRecordedRest(const kwtvGLTable& gl, const Submesh* first, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    const auto* strips = static_cast<const m3g_TriangleStripArray*>(first[i].triangles);
    gl.glDrawElements(GL_TRIANGLE_STRIP, strips->stripPositionCount + 2, GL_UNSIGNED_SHORT, strips->indices);
    m3g_Graphics3D::triangleCount += strips->triangleCount;
    ++m3g_Graphics3D::drawCallCount;
  }
}

// drawRecorded of a buffer with texture coordinates or colours. Out of
// line: the binders' steps need registers the plain case would save.
[[gnu::noinline]] bool m3g_RenderQueue::drawDressed(Pass& pass, Submesh* first, int32_t count) {
  return drawRecorded<true>(pass, first, count);
}

// Draws `count` submeshes of one mesh under one set-up (one appearance,
// one vertex buffer). False ends the pass. Inline in the pass's walk: the
// call, with the registers it saves, cost as much as a still mesh's steps.
[[gnu::always_inline]] inline bool m3g_RenderQueue::drawSubmeshes(Pass& pass, Submesh* first, int32_t count) {
  const Shortcut shortcut = drawShortcut(pass, first, count);
  if (shortcut != Shortcut::Declined) return shortcut == Shortcut::Drawn;
  const bool drawn = drawFull(pass, first, count);
  reopenShortcut(pass);
  return drawn;
}

// drawSubmeshes past the shortcut: every step, for any mesh.
[[gnu::always_inline]] inline bool m3g_RenderQueue::drawFull(Pass& pass, Submesh* first, int32_t count) {
  m3g_Mesh* mesh = first->mesh;
  if ((mesh->scope & pass.cameraScope) == 0) return true;
  m3g_VertexBuffer* vertices = first->vertices;
  if (first->recordAt == vertices->dataVersion) {
    // A record is of the caches at factor 1.0; a tiny node takes the full
    // steps, which find its matrix already followed.
    followTransform(pass, *first, mesh);
    if (first->factor == 0x10000) {
      if (first->dressed) return drawDressed(pass, first, count);
      return drawRecorded<false>(pass, first, count);
    }
  }
  const int32_t bits = first->classBits;
  if (bits == m3g_BITS_SKINNED_MESH || bits == m3g_BITS_MORPHING_MESH) {
    const com_Exception::Mark mark = com_Exception::mark();
    if (bits == m3g_BITS_SKINNED_MESH && !static_cast<m3g_SkinnedMesh*>(mesh)->updateSkin(root)) return false;
    if (bits == m3g_BITS_MORPHING_MESH && !static_cast<m3g_MorphingMesh*>(mesh)->updateMorph()) return false;
    if (com_Exception::raisedSince(mark)) return false;
  }
  const kwtvGLTable& gl = pass.gl;
  ++derivedRuns;

  Submesh& entry = *first;
  followTransform(pass, entry, mesh);
  const int32_t factor = entry.factor;

  // Read before the binding: a record carries the version its derivation
  // began at, so a write during the pass leaves it to be made anew.
  const uint64_t derivedAt = vertices->dataVersion;
  if (vertices != pass.vertices || factor != pass.positionFactor) {
    if (!m3g_VertexBuffer::bindArrays(vertices, factor, gl, pass.arrays)) {
      m3g_require(false, com_Exception::IllegalStateException);
      return false;
    }
    pass.vertices = vertices;
    pass.positionFactor = factor;
  }

  if (pass.culling) {
    if (entry.boxVersion != vertices->boundsVersion) {
      entry.boxVersion = vertices->boundsVersion;
      entry.sphereTurned = false;
      entry.provedStill = false;
    }
    // A mesh that stood still in view since it was proven inside, under the
    // same planes, is inside still.
    if ((!entry.provedStill || entry.provedPlanes != pass.planesVersion) && sphereCulled(pass, entry)) return true;
  }
  lightScopeFor(pass, gl, mesh->scope);

  const int32_t alpha = mesh->inheritedAlpha;
  if (!m3g_VertexBuffer::bindColors(vertices, alpha, gl, pass.arrays)) return false;
  if (lookChanged(pass, first->appearance, alpha) && !applyAppearance(pass, first->appearance, alpha)) return false;

  gl.glPushMatrix();
  if (!entry.identity) gl.glMultMatrixf(entry.columns);
  for (int32_t i = 0; i < count; ++i) {
    const m3g_IndexBuffer* triangles = first[i].triangles;
    if (triangles == nullptr) continue;
    const auto* strips = first[i].strips ? static_cast<const m3g_TriangleStripArray*>(triangles) : nullptr;
    const int32_t maxIndex = strips != nullptr ? strips->maxIndex : triangles->getMaxIndex();
    if (!m3g_require(maxIndex < vertices->getVertexCount(), com_Exception::IllegalStateException)) {
      gl.glPopMatrix();
      return false;
    }
    if (strips != nullptr)
      strips->drawStrips(gl);
    else
      triangles->draw();
  }
  gl.glPopMatrix();
  if (bits == m3g_BITS_MESH && first->plainBuffer) recordRun(first, count, derivedAt);
  return true;
}

void m3g_RenderQueue::draw(m3g_Graphics3D* renderer, m3g_Camera* camera) {
  const kwtvGLTable& gl = kwtvGL::gl();
  gl.glDepthRangex(renderer->depthNear, renderer->depthFar);
  m3g_Graphics3D::setProjection(camera);
  m3g_loadColumnMajor(renderer->cameraTransform, false);

  Pass pass{renderer, gl, kwtvGL::clientArrays(), camera->scope, meshCount >= CullingMeshCount, {}};
  pass.rootIsTop = root == nullptr || root->parent == nullptr;
  if (pass.culling) {
    if (planesKept && planesVersion != 0 &&
        std::memcmp(camera->projection, planesProjection, sizeof planesProjection) == 0 &&
        std::memcmp(renderer->cameraTransform.m, planesView, sizeof planesView) == 0) {
      std::memcpy(pass.planes, lastPlanes, sizeof lastPlanes);
    } else {
      m3g_Transform projection;
      camera->getProjection(&projection);
      float planes[6][4];
      computeFrustumPlanes(projection, renderer->cameraTransform, planes);
      for (int32_t p = 0; p < 6; ++p)
        for (int32_t k = 0; k < 4; ++k) pass.planes[p][k] = m3g_toFixedSaturated(planes[p][k]);
      if (std::memcmp(pass.planes, lastPlanes, sizeof lastPlanes) != 0 || planesVersion == 0) {
        std::memcpy(lastPlanes, pass.planes, sizeof lastPlanes);
        ++planesChanges;
        planesVersion = unitNormals(pass.planes) ? planesChanges : 0;
      }
      std::memcpy(planesProjection, camera->projection, sizeof planesProjection);
      std::memcpy(planesView, renderer->cameraTransform.m, sizeof planesView);
      planesKept = true;
    }
    pass.planesVersion = planesVersion;
    if (planesVersion != 0) pass.keptProofs = planesVersion;
  }

  // The eye, for the blended order: where the view matrix comes from.
  // Made at the first blended entry; a frame without any needs none.
  bool eyeMade = false;
  double eyeX = 0.0;
  double eyeY = 0.0;
  double eyeZ = 0.0;

  if (!runsMade) makeRuns();
  for (int32_t l = 0; l < layerCount; ++l) {
    Layer& layer = layers[l];
    Submesh* opaque = layer.opaque.data();
    for (const int32_t run : layer.runs) {
      if (!drawSubmeshes(pass, opaque, run)) return;
      opaque += run;
    }
    if (!layer.blended.empty() && !eyeMade) {
      m3g_Transform eye = renderer->cameraTransform;
      eye.invert();
      eyeX = eye.m[3];
      eyeY = eye.m[7];
      eyeZ = eye.m[11];
      eyeMade = true;
    }
    for (Submesh& entry : layer.blended) {
      const m3g_Transform* global = entry.mesh->getGlobalTransform(root);
      float point[4] = {global->m[3], global->m[7], global->m[11], 1.0f};
      if (entry.vertices != nullptr) {
        entry.vertices->getPositionsFixed(0x10000);
        for (int32_t axis = 0; axis < 3; ++axis)
          point[axis] = (static_cast<float>(entry.vertices->boundsMin[axis]) +
                         static_cast<float>(entry.vertices->boundsMax[axis])) /
                        131072.0f;
        point[3] = 1.0f;
        global->transform(point);
      }
      // Squared in 64 bits: 16.16 squares overflow from 182 units on.
      const double dx = point[0] - eyeX;
      const double dy = point[1] - eyeY;
      const double dz = point[2] - eyeZ;
      entry.key = static_cast<int64_t>(std::sqrt(dx * dx + dy * dy + dz * dz) * 65536.0);
    }
    std::stable_sort(layer.blended.begin(), layer.blended.end(),
                     [](const Submesh& a, const Submesh& b) { return a.key > b.key; });
    for (Submesh& entry : layer.blended)
      if (!drawSubmeshes(pass, &entry, 1)) return;
  }
}

// The lines an entry spans, as its comment lays them out.
static_assert(offsetof(m3g_RenderQueue::Submesh, provedStill) < 64 && offsetof(m3g_RenderQueue::Submesh, recordAt) < 64,
              "a still mesh's entry is its first line");
static_assert(offsetof(m3g_RenderQueue::Submesh, columns) + 12 * sizeof(float) == 128,
              "the matrix's translation column starts the third line");
static_assert(offsetof(m3g_RenderQueue::Submesh, turnStamp) > 128 &&
                  offsetof(m3g_RenderQueue::Submesh, plainBuffer) < 192,
              "a moved mesh's kept parts share the third line with the translation column");
static_assert(offsetof(m3g_RenderQueue::Submesh, boxVersion) == 192, "the full steps' parts start the fourth line");
static_assert(sizeof(m3g_RenderQueue::Submesh) == 256, "an entry is four lines");
static_assert(m3g_BITS_SKINNED_MESH < 256 && m3g_BITS_MORPHING_MESH < 256 && m3g_BITS_MESH < 256,
              "a mesh's class bits fit the entry's byte");
