/*
 * Ties a mesh to a skeleton and to a skin buffer that holds the deformed vertices. setSkeleton
 * comes first: it makes the skin that bindings are added to, and until then there is nothing to
 * bind to, draw or pick. Tree walks such as find, animate, align and updateAlpha do the mesh's own
 * part and then go down into the skeleton. Picking brings the skin up to date and then tests its
 * vertices in place of the source's.
 */
#include "m3g/m3g_SkinnedMesh.h"

#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Require.h"

com_ClassInfo* m3g_SkinnedMesh::getClassInfo() {
  return com_ClassInfo::define<m3g_SkinnedMesh, m3g_Mesh>("m3g_SkinnedMesh");
}

com_ClassInfo* m3g_SkinnedMesh::getClass() const { return getClassInfo(); }

// Only the base part is copied: skin and skeleton start null here, and duplicateImpl fills them
// in.
m3g_SkinnedMesh::m3g_SkinnedMesh(const m3g_SkinnedMesh& source) : m3g_Mesh(source) { spreadsInvalidation = true; }

m3g_SkinnedMesh::~m3g_SkinnedMesh() {
  // The skeleton may outlive the mesh; it must not point back at it.
  if (skeleton != nullptr) skeleton->parent = nullptr;
  com_clear(&skeleton);
  // Others may still hold the skin through getVertexBuffer, so its uncounted owner pointer is cut
  // before the reference goes.
  if (skin != nullptr) skin->owner = nullptr;
  com_clear(&skin);
}

void m3g_SkinnedMesh::setSkeleton(m3g_Group* newSkeleton) {
  // Made before anything changes, so running out of memory leaves the old skin and skeleton in
  // place. The new skin has no bindings; those of a former skin are dropped with it.
  m3g_SkinVertexBuffer* buffer = new m3g_SkinVertexBuffer(this, vertexBuffer);
  if (!m3g_require(buffer != nullptr, com_Exception::OutOfMemoryError)) return;
  if (skin != nullptr) skin->owner = nullptr;
  com_store(&skin, buffer);
  if (skeleton != nullptr && skeleton != newSkeleton) skeleton->parent = nullptr;
  com_store(&skeleton, newSkeleton);
  if (skeleton == nullptr) return;
  skeleton->parent = this;
  skeleton->updateAlpha(inheritedAlpha);
  // Called on the skeleton directly: a mesh already marked invalid would return early and never
  // reach the new bones.
  skeleton->invalidateTransform();
}

bool m3g_SkinnedMesh::addTransform(m3g_Node* bone, int32_t weight, int32_t firstVertex, int32_t vertexCount) {
  if (!m3g_require(skin != nullptr, com_Exception::IllegalStateException)) return false;
  return skin->addBinding(bone, weight, firstVertex, vertexCount);
}

int32_t m3g_SkinnedMesh::addTransforms(m3g_Node* const* bones, const int32_t* triples, int32_t count) {
  if (!m3g_require(skin != nullptr, com_Exception::IllegalStateException)) return 0;
  return skin->addBindings(bones, triples, count);
}

int32_t m3g_SkinnedMesh::getBoneVertices(const m3g_Node* bone, int32_t* indices, float* weights, int32_t length) {
  return skin != nullptr ? skin->getBoneVertices(bone, indices, weights, length) : 0;
}

bool m3g_SkinnedMesh::getBoneTransform(const m3g_Node* bone, Matrix4* out) {
  // Without a skin this count is 0, so skin is not null below.
  if (getBoneVertices(bone, nullptr, nullptr, 0) == 0) return false;
  const Matrix4* rest = skin->findRestMatrix(bone);
  if (rest == nullptr) return false;
  out->copy(*rest);
  return true;
}

bool m3g_SkinnedMesh::updateSkin(m3g_Node* reference) { return skin != nullptr && skin->update(reference); }

void m3g_SkinnedMesh::find(int32_t id, m3g_Object3D** out) {
  m3g_Mesh::find(id, out);
  if (*out == nullptr && skeleton != nullptr) skeleton->find(id, out);
}

int32_t m3g_SkinnedMesh::animate(int32_t worldTime, uint8_t* handled) {
  int32_t validity = m3g_Mesh::animate(worldTime, handled);
  if (*handled == 0) return m3g_NEVER;
  if (skeleton == nullptr) return validity;
  const int32_t v = skeleton->animate(worldTime, handled);
  if (*handled == 0) return m3g_NEVER;
  // The earlier expiry wins: 40 for the mesh and 25 for the skeleton give 25.
  return v < validity ? v : validity;
}

void m3g_SkinnedMesh::dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) {
  dumpAs(indent, "O3D_SKINNEDMESH");
  if (skeleton != nullptr) skeleton->dump(indent + 1, scopeMask, onlyEnabled);
}

int32_t m3g_SkinnedMesh::getClassBits() const { return m3g_BITS_SKINNED_MESH; }

void m3g_SkinnedMesh::duplicateImpl(m3g_Object3D** out) {
  m3g_SkinnedMesh* copy = new m3g_SkinnedMesh(*this);
  if (!adoptCopy(copy, out)) return;
  if (skeleton == nullptr) return;
  com_Ref<m3g_Object3D> skeletonCopy;
  skeleton->duplicateImpl(skeletonCopy.slot());
  com_Ref<m3g_Group> group;
  com_guardedCast(group.slot(), skeletonCopy.get());
  // The copy draws the same source buffer through a skin of its own.
  copy->setSkeleton(group.get());
  // Must follow both steps above: setSkeleton makes the skin that receives the bindings, and the
  // bones are looked up among the copies the skeleton's duplication made.
  if (copy->skin != nullptr && skin != nullptr) copy->skin->copyBindings(skin);
}

void m3g_SkinnedMesh::invalidateTransform() {
  // Relies on a marked mesh having a marked skeleton, so the subtree is walked once however often
  // this is called.
  if (globalInvalid) return;
  globalInvalid = 1;
  if (skeleton != nullptr) skeleton->invalidateTransform();
}

void m3g_SkinnedMesh::align(m3g_Node* reference) {
  alignSelf(reference);
  if (skeleton != nullptr) skeleton->align(reference);
}

void m3g_SkinnedMesh::updateAlpha(int32_t parentAlpha) {
  m3g_Mesh::updateAlpha(parentAlpha);
  if (skeleton != nullptr) skeleton->updateAlpha(inheritedAlpha);
}

bool m3g_SkinnedMesh::rayIntersect(const int32_t segment[6], m3g_RayIntersection* record,
                                   const m3g_Transform* preTransform) {
  // The skin must be current before its triangles are tested; a failed update counts as no hit.
  if (!updateSkin(nullptr)) return false;
  return intersectTriangles(segment, record, preTransform, skin);
}

void m3g_SkinnedMesh::getVertexBuffer(m3g_VertexBuffer** out) { com_store(out, skin); }
