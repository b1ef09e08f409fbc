/*
 * Blends a base vertex buffer with weighted targets into a private morphed buffer, which stands in
 * for the mesh's vertices when it is drawn or picked. Changes to weights or targets only update
 * the numbers and raise needsMorph; updateMorph later does the costly blend once, however many
 * changes came before it. The constructors create the morphed buffer, setTargets gives it its
 * base, and animation reaches the weights through updateProperty. Targets are reference counted by
 * hand here, so code that fills or empties the list must pair com_addRef with com_release.
 */
#include "m3g/m3g_MorphingMesh.h"

#include "common/com_Cast.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_Require.h"

com_ClassInfo* m3g_MorphingMesh::getClassInfo() {
  return com_ClassInfo::define<m3g_MorphingMesh, m3g_Mesh>("m3g_MorphingMesh");
}

com_ClassInfo* m3g_MorphingMesh::getClass() const { return getClassInfo(); }

m3g_MorphingMesh::m3g_MorphingMesh() {
  com_store(&morphed, new m3g_MorphVertexBuffer(nullptr));
  if (morphed != nullptr) morphed->owner = this;
}

// The delegated default constructor has already made the morphed buffer, so setTargets finds one
// to hand the base to.
m3g_MorphingMesh::m3g_MorphingMesh(m3g_VertexBuffer* base, m3g_VertexBuffer* const* list, int32_t targetCount,
                                   m3g_IndexBuffer* const* buffers, int32_t count,
                                   m3g_Appearance* const* appearanceList, int32_t appearanceCount)
    : m3g_MorphingMesh() {
  init(base, buffers, count, appearanceList, appearanceCount);
  setTargets(base, list, targetCount);
}

m3g_MorphingMesh::m3g_MorphingMesh(const m3g_MorphingMesh& source) : m3g_Mesh(source), baseWeight(source.baseWeight) {
  // The copy gets its own morphed buffer over the same base, so weights changed on one mesh do not
  // show in the other. needsMorph starts at 1, so the copy blends before its first use.
  com_store(&morphed, new m3g_MorphVertexBuffer(source.morphed != nullptr ? source.morphed->base : nullptr));
  if (morphed != nullptr) morphed->owner = this;
  if (!m3g_require(targets.resize(source.targets.size()), com_Exception::OutOfMemoryError)) return;
  for (int32_t i = 0; i < targets.size(); ++i) {
    targets[i] = source.targets[i];
    // The target buffers are shared with the source, not cloned. The copy's destructor releases
    // them, so it needs a reference of its own.
    com_addRef(targets[i].buffer);
  }
}

m3g_MorphingMesh::~m3g_MorphingMesh() {
  releaseTargets();
  com_clear(&morphed);
}

// The vector holds plain pointers, so the references must be given back before clear forgets them.
void m3g_MorphingMesh::releaseTargets() {
  for (int32_t i = 0; i < targets.size(); ++i) com_release(targets[i].buffer);
  targets.clear();
}

void m3g_MorphingMesh::setTargets(m3g_VertexBuffer* base, m3g_VertexBuffer* const* list, int32_t count) {
  if (!m3g_require(count >= 0 && (count == 0 || list != nullptr), com_Exception::IllegalArgumentException)) return;
  // The whole list is checked before anything changes, so a null entry leaves the old targets and
  // weights in place.
  for (int32_t i = 0; i < count; ++i)
    if (!m3g_require(list[i] != nullptr, com_Exception::NullPointerException)) return;
  baseWeight = 1.0f;
  releaseTargets();
  if (!m3g_require(targets.resize(count), com_Exception::OutOfMemoryError)) return;
  for (int32_t i = 0; i < count; ++i) {
    targets[i] = m3g_MorphTarget{list[i], 0.0f};
    com_addRef(list[i]);
  }
  if (morphed != nullptr) {
    morphed->owner = this;
    morphed->setBase(base);
  }
  // The new base and targets make the old blend stale, even though all the target weights are 0.
  needsMorph = 1;
}

void m3g_MorphingMesh::setWeights(const float* weights, int32_t count) {
  if (!m3g_require(weights != nullptr || targets.size() == 0, com_Exception::NullPointerException) ||
      !m3g_require(count >= targets.size(), com_Exception::IllegalArgumentException))
    return;
  baseWeight = 1.0f;
  for (int32_t i = targets.size() - 1; i >= 0; --i) {
    targets[i].weight = weights[i];
    // The base takes what the targets leave, without a clamp: weights 0.25 and 0.5 leave it 0.25,
    // while 1.0 and 0.5 leave it -0.5. Values beyond the target count are ignored.
    baseWeight -= weights[i];
  }
  // Game code changes weights at run time too, not only the loader right
  // after construction: the next draw must show them.
  needsMorph = 1;
}

void m3g_MorphingMesh::getWeights(float* out, int32_t length) const {
  if (!m3g_require(out != nullptr || targets.size() == 0, com_Exception::NullPointerException) ||
      !m3g_require(length >= targets.size(), com_Exception::IllegalArgumentException))
    return;
  for (int32_t i = 0; i < targets.size(); ++i) out[i] = targets[i].weight;
}

bool m3g_MorphingMesh::updateMorph() {
  if (!needsMorph) return true;
  needsMorph = 0;
  return morphed != nullptr && morphed->morph(baseWeight, targets.data(), targets.size());
}

void m3g_MorphingMesh::find(int32_t id, m3g_Object3D** out) {
  m3g_Mesh::find(id, out);
  // The loop stops at the first hit because its condition tests *out, so a match from the mesh
  // itself skips the targets.
  for (int32_t i = targets.size() - 1; i >= 0 && *out == nullptr; --i) targets[i].buffer->find(id, out);
}

int32_t m3g_MorphingMesh::animate(int32_t worldTime, uint8_t* handled) {
  int32_t validity = m3g_Mesh::animate(worldTime, handled);
  if (*handled == 0) return m3g_NEVER;
  for (int32_t i = 0; i < targets.size(); ++i) {
    const int32_t v = targets[i].buffer->animate(worldTime, handled);
    if (*handled == 0) return m3g_NEVER;
    // The result is the shortest validity of the mesh and its targets, since the first of them to
    // change makes the blend stale.
    if (v < validity) validity = v;
  }
  // A track may have moved the vertices of a target buffer, which this mesh is not told of, so it
  // is marked whether or not a weight changed.
  needsMorph = 1;
  return validity;
}

bool m3g_MorphingMesh::isCompatible(const m3g_AnimationTrack* track) const {
  return track->targetProperty == m3g_MORPH_WEIGHTS || m3g_Mesh::isCompatible(track);
}

void m3g_MorphingMesh::updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) {
  if (property != m3g_MORPH_WEIGHTS) {
    m3g_Mesh::updateProperty(property, values, componentCount, handled);
    needsMorph = 1;
    return;
  }
  *handled = 1;
  baseWeight = 1.0f;
  for (int32_t i = 0; i < targets.size(); ++i) {
    // With three targets and the values 0.5 and 0.25, the third target gets 0 and the base 0.25.
    // The mark for a new blend comes from animate, once the tracks have run.
    targets[i].weight = i < componentCount ? values[i] : 0.0f;
    baseWeight -= targets[i].weight;
  }
}

void m3g_MorphingMesh::dump(int32_t indent, int32_t /*scopeMask*/, bool /*onlyEnabled*/) {
  dumpAs(indent, "O3D_MORPHINGMESH");
}

int32_t m3g_MorphingMesh::getClassBits() const { return m3g_BITS_MORPHING_MESH; }

void m3g_MorphingMesh::duplicateImpl(m3g_Object3D** out) {
  m3g_MorphingMesh* copy = new m3g_MorphingMesh(*this);
  adoptCopy(copy, out);
}

bool m3g_MorphingMesh::rayIntersect(const int32_t segment[6], m3g_RayIntersection* record,
                                    const m3g_Transform* preTransform) {
  // Picking can come before the next draw, so the blend is brought up to date first; otherwise the
  // ray would test the previous shape.
  if (!updateMorph()) return false;
  return intersectTriangles(segment, record, preTransform, morphed);
}

// Hands out the buffer as it stands, without running the blend; a caller that needs current
// vertices calls updateMorph first.
void m3g_MorphingMesh::getVertexBuffer(m3g_VertexBuffer** out) { com_store(out, morphed); }
