/*
 * Implements a mesh that ties one vertex buffer to submeshes, each an index buffer with an
 * appearance, and optionally blends morph targets into it. Searches, animation and reference
 * listing pass through the mesh to these parts. With morph targets, the weights and base weight
 * feed a separate morph vertex buffer, which then replaces the base buffer for drawing and
 * picking. Picking brings that buffer up to date first, moves the ray into mesh space and tests it
 * against each readable triangle. m_numMorphTargets decides between the two paths, so it must be
 * non-zero only when the morph buffer exists.
 */
#include "qv_Mesh.h"

#include <cmath>
#include <cstring>

#include "core/qv_ReferenceWalk.h"
#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_AnimationTrack.h"
#include "qv_MorphVertexBuffer.h"
#include "qv_PolygonSettings.h"
#include "qv_RayIntersection.h"
#include "qv_Scene.h"

namespace qv {

namespace {

const DuplicatorRegistration g_meshCopy(O3D_Mesh, &copyObject<MeshImpl>);
const DuplicatorRegistration g_morphingMeshCopy(O3D_MorphingMesh, &copyObject<MorphingMeshImpl>);

struct Vec3 {
  float x, y, z;
};

Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector of zero length is returned as it is, which avoids a division by zero.
Vec3 normalised(const Vec3& v) {
  const float length = std::sqrt(dot(v, v));
  return length > 0.0f ? Vec3{v.x / length, v.y / length, v.z / length} : v;
}

int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }

// Requires a track of the object's own as well as enabled animation, so buffers without tracks are
// passed over cheaply.
bool animates(const QVBaseImpl* object) {
  return object != nullptr && object->isAnimationEnabled() && object->getAnimationTrackCount() > 0;
}

}  // namespace

// ---- construction ---------------------------------------------------------------------

MeshImpl::MeshImpl() = default;

MeshImpl::MeshImpl(uint32_t numSubmeshes, uint32_t numMorphTargets) { allocateSlots(numSubmeshes, numMorphTargets); }

// The upper limits keep both counts positive as int32_t. They also catch a negative length that a
// caller has cast to uint32_t, since it arrives above 0x7FFFFFFF.
void MeshImpl::allocateSlots(uint32_t numSubmeshes, uint32_t numMorphTargets) {
  QV_REQUIRE(numSubmeshes >= 1 && numSubmeshes <= 0x7FFFFFFFu, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_numSubmeshes < 1"));
  QV_REQUIRE(numMorphTargets <= 0x7FFFFFFFu, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("m_numMorphTargets > 0x7FFFFFFF"));
  m_indexBuffers.allocate(int32_t(numSubmeshes));
  m_appearances.allocate(int32_t(numSubmeshes));
  m_numSubmeshes = int32_t(numSubmeshes);
  // The morph buffer and the arrays come into being only with targets, and the count is set last.
  // getDrawnVertexBuffer and morph rely on this when they use the buffer without a null check.
  if (numMorphTargets != 0) {
    m_morphVertexBuffer = makeObject<MorphVertexBufferImpl>(this);
    m_morphTargets.allocate(int32_t(numMorphTargets));
    QV_REQUIRE(m_weights.reallocate(int32_t(numMorphTargets)) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
               failedCheck("!ptr"));
    m_numMorphTargets = int32_t(numMorphTargets);
  }
}

// The arguments are checked before any slot is allocated. Each submesh needs an index buffer, but
// the appearance array may be left out or contain nulls; entries beyond the submesh count are
// ignored.
MeshImpl::MeshImpl(const boost::intrusive_ptr<VertexBufferImpl>& vertices, const IndexBufferArray& submeshes,
                   const ExteriorArray* appearances) {
  QV_REQUIRE(vertices, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!vertices"));
  QV_REQUIRE(submeshes.length() >= 1, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("m_numSubmeshes < 1"));
  const int32_t count = submeshes.length();
  QV_REQUIRE(!(appearances && appearances->length() < count), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("appearances && (kw_ozm_uint(appearances->length()) < m_numSubmeshes)"));
  for (int32_t i = count - 1; i >= 0; --i)
    QV_REQUIRE(submeshes[i], KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!submeshes[i]"));
  allocateSlots(uint32_t(count), 0);
  m_vertexBuffer = vertices;
  for (int32_t i = 0; i < count; ++i) {
    m_indexBuffers[i] = submeshes[i];
    if (appearances != nullptr) m_appearances[i] = (*appearances)[i];
  }
}

// The copy refers to the same vertex buffer as its source. The arrays are compared by length
// afterwards because a failed array copy shows only as a length that differs.
MeshImpl::MeshImpl(const MeshImpl* source)
    : SceneNodeImpl(source),
      m_numSubmeshes(source->m_numSubmeshes),
      m_numMorphTargets(source->m_numMorphTargets),
      m_morphSubsetSize(source->m_morphSubsetSize),
      m_vertexBuffer(source->m_vertexBuffer),
      m_indexBuffers(source->m_indexBuffers),
      m_appearances(source->m_appearances),
      m_morphTargets(source->m_morphTargets),
      m_weights(source->m_weights),
      m_baseWeight(source->m_baseWeight),
      m_morphSubset(source->m_morphSubset) {
  QV_REQUIRE(m_indexBuffers.length() == source->m_indexBuffers.length() &&
                 m_appearances.length() == source->m_appearances.length() &&
                 m_morphTargets.length() == source->m_morphTargets.length() &&
                 m_weights.length() == source->m_weights.length() &&
                 m_morphSubset.length() == source->m_morphSubset.length(),
             KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  // The morph buffer is made anew, because it works for the one mesh it was created with; the
  // source's buffer would blend for the source.
  if (m_numMorphTargets != 0) m_morphVertexBuffer = makeObject<MorphVertexBufferImpl>(this);
}

MeshImpl::~MeshImpl() {
  // Someone may still hold the morph buffer: it must not reach back into a
  // mesh that is gone.
  if (m_morphVertexBuffer) m_morphVertexBuffer->detachMesh();
}

// The base constructor runs before any check in the body, so it has to cope with a missing target
// list: a length of zero or less becomes 0 and is refused below.
MorphingMeshImpl::MorphingMeshImpl(const boost::intrusive_ptr<VertexBufferImpl>& base, const VertexBufferArray& targets,
                                   const IndexBufferArray& submeshes, const ExteriorArray* appearances)
    : MeshImpl(uint32_t(submeshes.length()), uint32_t(targets.length() > 0 ? targets.length() : 0)) {
  QV_REQUIRE(base, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!base"));
  QV_REQUIRE(m_numMorphTargets != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("0 == m_numMorphTargets"));
  QV_REQUIRE(!(appearances && appearances->length() < m_numSubmeshes), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("appearances && (kw_ozm_uint(appearances->length()) < m_numSubmeshes)"));
  // From here the setters do the storing, so each index is checked against the slots the base
  // constructor has allocated.
  setVertexBuffer(base);
  for (int32_t i = m_numSubmeshes - 1; i >= 0; --i) {
    QV_REQUIRE(submeshes[i], KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!submesh"));
    setIndexBuffer(uint32_t(i), submeshes[i]);
  }
  if (appearances != nullptr)
    for (int32_t i = 0; i < m_numSubmeshes; ++i) setExterior(uint32_t(i), (*appearances)[i]);
  for (int32_t i = m_numMorphTargets - 1; i >= 0; --i) {
    QV_REQUIRE(targets[i], KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!target"));
    setMorphTarget(uint32_t(i), targets[i]);
  }
}

// ---- access ---------------------------------------------------------------------------

boost::intrusive_ptr<ExteriorImpl> MeshImpl::getExterior(uint32_t index) const {
  // The index is unsigned, so one comparison also refuses a negative value that was converted on
  // the way in.
  QV_REQUIRE(index < uint32_t(m_numSubmeshes), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index >= m_numSubmeshes"));
  return m_appearances[int32_t(index)];
}

boost::intrusive_ptr<IndexBufferImpl> MeshImpl::getIndexBuffer(uint32_t index) const {
  QV_REQUIRE(index < uint32_t(m_numSubmeshes), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index >= m_numSubmeshes"));
  return m_indexBuffers[int32_t(index)];
}

void MeshImpl::setExterior(uint32_t index, const boost::intrusive_ptr<ExteriorImpl>& appearance) {
  QV_REQUIRE(index < uint32_t(m_numSubmeshes), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index >= m_numSubmeshes"));
  // Null is accepted here and leaves the submesh without an appearance; rayIntersect then passes
  // over it.
  m_appearances[int32_t(index)] = appearance;
  SceneImpl::bumpGlobalVersion();
}

void MeshImpl::setIndexBuffer(uint32_t index, const boost::intrusive_ptr<IndexBufferImpl>& indices) {
  QV_REQUIRE(index < uint32_t(m_numSubmeshes), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index >= m_numSubmeshes"));
  m_indexBuffers[int32_t(index)] = indices;
  SceneImpl::bumpGlobalVersion();
}

void MeshImpl::setVertexBuffer(const boost::intrusive_ptr<VertexBufferImpl>& vertices) {
  m_vertexBuffer = vertices;
  SceneImpl::bumpGlobalVersion();
}

void MeshImpl::setMorphTarget(uint32_t index, const boost::intrusive_ptr<VertexBufferImpl>& target) {
  QV_REQUIRE(index < uint32_t(m_numMorphTargets), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index >= m_numMorphTargets"));
  m_morphTargets[int32_t(index)] = target;
}

boost::intrusive_ptr<VertexBufferImpl> MeshImpl::getMorphTarget(uint32_t index) const {
  QV_REQUIRE(index < uint32_t(m_numMorphTargets), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("index >= m_numMorphTargets"));
  return m_morphTargets[int32_t(index)];
}

void MeshImpl::setWeights(const m3g_MemBuffer<float>& weights) {
  QV_REQUIRE(weights.length() >= m_numMorphTargets, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("kw_ozm_uint(weights.length()) < m_numMorphTargets"));
  float sum = 0.0f;
  for (int32_t i = 0; i < m_numMorphTargets; ++i) {
    m_weights[i] = weights[i];
    sum += weights[i];
  }
  m_baseWeight = 1.0f - sum;
}

void MeshImpl::setMorphSubset(int32_t morphSubsetSize, const m3g_MemBuffer<int32_t>* morphIndices) {
  // A size of zero or a missing index array removes the subset. This comes before the range check,
  // so a null array clears it whatever the size.
  if (morphSubsetSize == 0 || morphIndices == nullptr) {
    m_morphSubsetSize = 0;
    m_morphSubset.free();
    return;
  }
  QV_REQUIRE(morphSubsetSize >= 0 && morphSubsetSize <= 65535, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("morphSubsetSize < 0 || morphSubsetSize > 65535"));
  QV_REQUIRE(morphIndices->length() >= morphSubsetSize, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("morphIndices->length() < morphSubsetSize"));
  // Every index is checked before anything is stored: a refused subset
  // must not leave a size that counts indices that were never copied.
  const m3g_MemBuffer<int32_t>& indices = *morphIndices;
  for (int32_t i = 0; i < morphSubsetSize; ++i) {
    QV_REQUIRE(indices[i] >= 0 && indices[i] <= 65535, KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, atPlace());
    // Indices must rise strictly, which rules out duplicates as well: 3 7 9 is accepted, 3 7 7 is
    // not.
    if (i > 0) QV_REQUIRE(indices[i] > indices[i - 1], KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  }
  // The size is updated last, so m_morphSubsetSize never counts more indices than have been
  // copied.
  QV_REQUIRE(m_morphSubset.reallocate(morphSubsetSize) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  std::memcpy(m_morphSubset.data(), indices.data(), sizeof(int32_t) * size_t(morphSubsetSize));
  m_morphSubsetSize = morphSubsetSize;
}

// The morph buffer holds blended data only after morph has run, so callers that need current
// vertices must call morph first, as rayIntersect does.
VertexBufferImpl* MeshImpl::getDrawnVertexBuffer() const {
  if (m_numMorphTargets != 0) return m_morphVertexBuffer.get();
  return m_vertexBuffer.get();
}

// Returns 1 when there is nothing to blend, so that a plain mesh counts as ready; rayIntersect
// takes 0 as a failure and gives up.
int32_t MeshImpl::morph(SceneNodeImpl*) {
  if (m_numMorphTargets == 0) return 1;
  return m_morphVertexBuffer->morph(m_weights.data(), m_baseWeight);
}

// ---- scene-graph operations --------------------------------------------------------------

boost::intrusive_ptr<QVBaseImpl> MeshImpl::find(int32_t userID) {
  // The mesh itself is tried first, then the vertex buffer, the submeshes from last to first and
  // the morph targets from last to first. If several objects carry the same ID, this order decides
  // which one is returned.
  boost::intrusive_ptr<QVBaseImpl> found = QVBaseImpl::find(userID);
  if (found) return found;
  if (m_vertexBuffer && (found = m_vertexBuffer->find(userID))) return found;
  for (int32_t i = m_numSubmeshes - 1; i >= 0; --i) {
    if (m_indexBuffers[i] && (found = m_indexBuffers[i]->find(userID))) return found;
    if (m_appearances[i] && (found = m_appearances[i]->find(userID))) return found;
  }
  for (int32_t i = m_numMorphTargets - 1; i >= 0; --i)
    if (m_morphTargets[i] && (found = m_morphTargets[i]->find(userID))) return found;
  return nullptr;
}

// The count includes each non-null slot, so an appearance used by two submeshes counts twice.
int32_t MeshImpl::getReferences(QVBaseArray* references) {
  int32_t count = QVBaseImpl::getReferences(references);
  auto add = [&](QVBaseImpl* object) {
    if (object == nullptr) return;
    ++count;
    appendReferenceTo(references, object);
  };
  add(m_vertexBuffer.get());
  for (int32_t i = m_numSubmeshes - 1; i >= 0; --i) add(m_indexBuffers[i].get());
  for (int32_t i = m_numSubmeshes - 1; i >= 0; --i) add(m_appearances[i].get());
  for (int32_t i = m_numMorphTargets - 1; i >= 0; --i) add(m_morphTargets[i].get());
  return count;
}

int32_t MeshImpl::findAll(int32_t typeMask, QVBaseArray& found) {
  int32_t added = QVBaseImpl::findAll(typeMask, found);
  added += findAllIn(m_vertexBuffer.get(), typeMask, found);
  for (int32_t i = 0; i < m_numSubmeshes; ++i) {
    IndexBufferImpl* indices = m_indexBuffers[i].get();
    // The type is tested before appendUnique, which has the side effect of adding the object. A
    // buffer shared by several submeshes is added and counted once.
    if (indices != nullptr && isOfClass(indices->getO3DType(), typeMask) && appendUnique(found, indices)) ++added;
    added += findAllIn(m_appearances[i].get(), typeMask, found);
  }
  for (int32_t i = 0; i < m_numMorphTargets; ++i) added += findAllIn(m_morphTargets[i].get(), typeMask, found);
  return added;
}

// Returns the shortest validity of all the parts that were animated, since the mesh as a whole
// stays valid only as long as the first of them. With results of 40 and 100 the caller gets 40.
int32_t MeshImpl::animateImpl(int32_t worldTime) {
  if (!isAnimationEnabled()) return QV_VALIDITY_INFINITE;
  int32_t validity = QVBaseImpl::animateImpl(worldTime);
  for (int32_t i = m_numSubmeshes - 1; i >= 0; --i) {
    ExteriorImpl* appearance = m_appearances[i].get();
    // Unlike the vertex buffers below, an appearance is asked even when it has no track of its
    // own; being enabled is enough.
    if (appearance == nullptr || !appearance->isAnimationEnabled()) continue;
    validity = smaller(validity, appearance->animateImpl(worldTime));
  }
  if (animates(m_vertexBuffer.get())) validity = smaller(validity, m_vertexBuffer->animateImpl(worldTime));
  for (int32_t i = m_numMorphTargets - 1; i >= 0; --i)
    if (animates(m_morphTargets[i].get())) validity = smaller(validity, m_morphTargets[i]->animateImpl(worldTime));
  return validity;
}

// Visits the same parts under the same conditions as animateImpl, apart from the enabled test on
// the mesh itself. All parts add to the one count.
void MeshImpl::_findAnimationEvents(int32_t from, int32_t to, int32_t unused, AnimationEventArray* events,
                                    int32_t& count) {
  QVBaseImpl::_findAnimationEvents(from, to, unused, events, count);
  for (int32_t i = m_numSubmeshes - 1; i >= 0; --i) {
    ExteriorImpl* appearance = m_appearances[i].get();
    if (appearance == nullptr || !appearance->isAnimationEnabled()) continue;
    appearance->_findAnimationEvents(from, to, unused, events, count);
  }
  if (animates(m_vertexBuffer.get())) m_vertexBuffer->_findAnimationEvents(from, to, unused, events, count);
  for (int32_t i = m_numMorphTargets - 1; i >= 0; --i)
    if (animates(m_morphTargets[i].get())) m_morphTargets[i]->_findAnimationEvents(from, to, unused, events, count);
}

// Morph weights are accepted for any mesh, including one without targets, where updateProperty
// simply finds no weight to set.
bool MeshImpl::isCompatible(AnimationTrackImpl* track) const {
  if (track->getTargetProperty() == IAnimationTrack::MORPH_WEIGHTS) return true;
  return SceneNodeImpl::isCompatible(track);
}

int32_t MeshImpl::updateProperty(int32_t property, const float* values, int32_t count) {
  if (property != IAnimationTrack::MORPH_WEIGHTS) return SceneNodeImpl::updateProperty(property, values, count);
  // Keeps the rule of setWeights that base and targets add up to 1, but accepts a short array. Two
  // values 0.25 and 0.5 for three targets give weights 0.25, 0.5 and 0 with a base weight of 0.25.
  // Values beyond the last target are ignored.
  m_baseWeight = 1.0f;
  for (int32_t i = m_numMorphTargets - 1; i >= 0; --i) {
    if (i < count) {
      m_weights[i] = values[i];
      m_baseWeight -= values[i];
    } else {
      m_weights[i] = 0.0f;
    }
  }
  return 1;
}

// ---- picking ------------------------------------------------------------------------------

bool MeshImpl::rayIntersect(float& distance, const float* ray, RayIntersectionImpl* intersection,
                            const MatrixBase* toPickSpace, float, float, CameraImpl*) {
  // The targets are blended with the current weights first, so the ray meets the shape as it is
  // morphed now.
  if (morph(nullptr) == 0) return false;
  return rayIntersect(distance, ray, intersection, toPickSpace, getDrawnVertexBuffer());
}

bool MeshImpl::rayIntersect(float& distance, const float* ray, RayIntersectionImpl* intersection,
                            const MatrixBase* toPickSpace, VertexBufferImpl* vertices) {
  if (vertices == nullptr || m_numSubmeshes == 0) return false;
  MatrixBase transform1;
  if (toPickSpace != nullptr) transform1.set(*toPickSpace);
  // Builds the path from mesh space through world space to pick space and inverts it, because
  // moving one ray into mesh space is cheaper than moving each vertex out. A matrix that cannot be
  // inverted, such as one with a zero scale, raises an arithmetic error.
  transform1.postMultiply(*getWorldMatrix(nullptr));
  QV_REQUIRE(transform1.invert(), KW_OZM_EXCEPTION_ARITHMETIC, failedCheck("!transform1.invert()"));
  // The ray is given as two points, so both get w = 1 and both are divided by their w after the
  // transform. The direction is their difference and keeps its length, which sets the unit of the
  // distances below.
  float p0[4] = {ray[0], ray[1], ray[2], 1.0f};
  float p1[4] = {ray[3], ray[4], ray[5], 1.0f};
  transform1.transform(p0[0], p0[1], p0[2], p0[3]);
  transform1.transform(p1[0], p1[1], p1[2], p1[3]);
  const Vec3 o{p0[0] / p0[3], p0[1] / p0[3], p0[2] / p0[3]};
  const Vec3 d = Vec3{p1[0] / p1[3], p1[1] / p1[3], p1[2] / p1[3]} - o;

  const int32_t j = vertices->getVertexCount();
  bool hit = false;
  for (int32_t submesh = m_numSubmeshes - 1; submesh >= 0; --submesh) {
    ExteriorImpl* appearance = m_appearances[submesh].get();
    IndexBufferImpl* indices = m_indexBuffers[submesh].get();
    // A submesh needs an appearance to be pickable. Readability is tested here because
    // getTiangleIndices does not check it.
    if (appearance == nullptr || indices == nullptr || !indices->isReadable()) continue;
    // These defaults apply when the appearance has no polygon mode: back faces are culled and
    // counter-clockwise triangles face front.
    int32_t culling = PolygonSettingsImpl::CULL_BACK;
    int32_t winding = PolygonSettingsImpl::WINDING_CCW;
    if (const PolygonSettingsImpl* mode = appearance->getPolygonMode().get()) {
      culling = mode->getCulling();
      winding = mode->getWinding();
    }
    const bool ccw = winding == PolygonSettingsImpl::WINDING_CCW;
    int32_t ai[3];
    // The loop has no count to test; it ends when getTiangleIndices returns 0. For a stitched
    // strip the numbers include the join triangles.
    for (int32_t triangle = 0;; ++triangle) {
      const int32_t kind = indices->getTiangleIndices(triangle, ai);
      if (kind == 0) break;
      // Index buffers are built without knowing the vertex count, so an index past the end can
      // only be found here, before the vertex is read.
      QV_REQUIRE(!(ai[0] >= j || ai[1] >= j || ai[2] >= j), KW_OZM_EXCEPTION_ILLEGAL_STATE,
                 failedCheck("ai[0] >= j || ai[1] >= j || ai[2] >= j"));
      QV_REQUIRE(!(ai[0] < 0 || ai[1] < 0 || ai[2] < 0), KW_OZM_EXCEPTION_ILLEGAL_STATE,
                 failedCheck("ai[0] < 0 || ai[1] < 0 || ai[2] < 0"));
      // Drops the empty triangles that join strips, and any other triangle that names a vertex
      // twice.
      if (ai[0] == ai[1] || ai[1] == ai[2] || ai[0] == ai[2]) continue;
      Vec3 corner[3];
      for (int32_t k = 0; k < 3; ++k) {
        float w = 1.0f;
        vertices->getVertex(ai[k], corner[k].x, corner[k].y, corner[k].z, w);
      }
      const Vec3& a = corner[0];
      const Vec3 e1 = corner[1] - a;
      const Vec3 e2 = corner[2] - a;
      // Solves o + t * d = a + u * e1 + w * e2 with cross products (the Möller-Trumbore method).
      // For a = (0, 0, 0), e1 = (1, 0, 0), e2 = (0, 1, 0), o = (0.25, 0.25, 1) and d = (0, 0, -1),
      // det is 1, u and w are 0.25 and the distance is 1.
      const Vec3 p = cross(d, e2);
      const float det = dot(e1, p);
      // A determinant near zero means the ray runs almost parallel to the triangle, or the
      // triangle has hardly any area. Dividing by it would give useless values.
      if (std::fabs(det) < 0.01f) continue;
      const Vec3 s = o - a;
      const float u = dot(s, p) / det;
      if (u < 0.0f || u > 1.0f) continue;
      const Vec3 q = cross(s, e1);
      const float w = dot(d, q) / det;
      // Together with the test on u this keeps only points inside the triangle or on its edges,
      // where all three weights are at least 0.
      if (w < 0.0f || u + w > 1.0f) continue;
      // Kind 2 has its corners in reversed order, so the product is swapped to undo that. n points
      // away from the counter-clockwise front, so in the example above it is (0, 0, -1) and its
      // product with d is 1: the ray meets the front.
      const Vec3 n = kind == 1 ? normalised(cross(e2, e1)) : normalised(cross(e1, e2));
      const int32_t side = dot(n, d) > 0.001f
                               ? (ccw ? PolygonSettingsImpl::CULL_FRONT : PolygonSettingsImpl::CULL_BACK)
                               : (ccw ? PolygonSettingsImpl::CULL_BACK : PolygonSettingsImpl::CULL_FRONT);
      // side names the face that was hit, in the same constants as the culling mode. A mode equal
      // to neither constant lets both faces through.
      if (side == culling) continue;
      // Without an object to fill, the first triangle accepted so far settles the answer; distance
      // is then left unchanged.
      if (intersection == nullptr) return true;
      const float dist = dot(e2, q) / det;
      // distance comes in as the limit and shrinks with each hit, so the nearest one remains after
      // all submeshes. The comparison is written so that a NaN is rejected too. A value of 1 lies
      // at the second ray point.
      if (!(dist > 0.0f && dist < distance)) continue;
      distance = dist;
      // The weights belong to corners 0, 1 and 2 in that order and add up to 1. In the example
      // they are 0.5, 0.25 and 0.25. Normals and texture coordinates are blended with them.
      const float weight[3] = {1.0f - u - w, u, w};
      float normal[3] = {0.0f, 0.0f, 0.0f};
      const bool hasNormal = vertices->hasNormals();
      if (hasNormal) {
        for (int32_t k = 0; k < 3; ++k) {
          float nx = 0.0f, ny = 0.0f, nz = 0.0f;
          vertices->getNormalVertex(ai[k], nx, ny, nz);
          normal[0] += weight[k] * nx;
          normal[1] += weight[k] * ny;
          normal[2] += weight[k] * nz;
        }
      }
      float texS[RayIntersectionImpl::NUM_TEXTURE_UNITS_FIXED] = {};
      float texT[RayIntersectionImpl::NUM_TEXTURE_UNITS_FIXED] = {};
      // Textures are fetched only if the appearance is of the O3D_Exterior class; for others the
      // blended coordinates are reported without a texture transform.
      const bool exterior = isOfClass(appearance->getO3DType(), O3D_Exterior);
      for (int32_t unit = RayIntersectionImpl::NUM_TEXTURE_UNITS_FIXED - 1; unit >= 0; --unit) {
        if (!vertices->hasTexCoords(unit)) continue;
        float st[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (int32_t k = 0; k < 3; ++k) {
          float sv = 0.0f, tv = 0.0f, rv = 0.0f, qv = 1.0f;
          vertices->getTexVertex(ai[k], unit, sv, tv, rv, qv);
          st[0] += weight[k] * sv;
          st[1] += weight[k] * tv;
        }
        const Texture2DImpl* texture = exterior ? appearance->getTexture(uint32_t(unit)).get() : nullptr;
        if (texture != nullptr) {
          MatrixBase textureTransform;
          texture->getCompositeTransform(&textureTransform);
          textureTransform.transform(st[0], st[1], st[2], st[3]);
          // The transform may change the last component, so the result is divided by it, except
          // when it is zero and the division would fail.
          if (st[3] != 0.0f) {
            st[0] /= st[3];
            st[1] /= st[3];
          }
        }
        texS[unit] = st[0];
        texT[unit] = st[1];
      }
      // A nearer triangle found later fills the same object again, so it ends up describing the
      // closest hit. Null instead of a normal tells it that the vertices have none.
      intersection->fill(dist, texS, texT, submesh, this, dist, hasNormal ? normal : nullptr);
      hit = true;
    }
  }
  return hit;
}

}  // namespace qv
