// Readers of mesh nodes (plain, morphing and skinned) and of sprites.
#include "core/qv_Throw.h"
#include "files/qv_Serializer_abstract.h"
#include "ozm_Error.h"
#include "qv_Billboard.h"
#include "qv_Bitmap.h"
#include "qv_Mesh.h"
#include "qv_SceneFormat.h"
#include "qv_Serializer.h"
#include "qv_Set.h"
#include "qv_SkinnedMesh.h"

namespace qv {

namespace {

constexpr bool isExtended(int32_t version) { return version == sceneformat::kExtendedObjectVersion; }

// Empty arrays stay empty: the mesh constructors refuse them with their own
// checks.
void collectSubmeshes(const MeshData& record, IndexBufferArray* indices, ExteriorArray* appearances) {
  const int32_t count = record.submeshCount();
  if (count == 0) return;
  indices->allocate(count);
  appearances->allocate(count);
  for (int32_t i = 0; i < count; ++i) {
    (*indices)[i] = record.indexBuffer(i);
    (*appearances)[i] = record.appearance(i);
  }
}

// Fills submesh slots that must already exist, so the callers create the mesh with the record's
// submesh count first.
void setSubmeshes(MeshImpl* mesh, const MeshData& record) {
  for (int32_t i = 0; i < record.submeshCount(); ++i) {
    mesh->setIndexBuffer(uint32_t(i), record.indexBuffer(i));
    mesh->setExterior(uint32_t(i), record.appearance(i));
  }
}

// The record holds 16-bit indices while the mesh takes 32-bit ones, so they are widened into a
// temporary buffer. An empty subset is still passed on, as size 0 with no buffer.
void setMorphSubset(MeshImpl* mesh, const MeshData& record) {
  const ozm_Vector<uint16_t>& subset = record.morphSubset();
  const int32_t size = subset.size();
  if (size == 0) {
    mesh->setMorphSubset(0, nullptr);
    return;
  }
  m3g_MemBuffer<int32_t> indices(size);
  QV_REQUIRE(indices.length() == size, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  for (int32_t i = 0; i < size; ++i) indices[i] = subset[i];
  mesh->setMorphSubset(size, &indices);
}

// Takes one weight per morph target, so the record must hold at least that many. With no targets
// the mesh is not touched.
void setWeights(MeshImpl* mesh, const MeshData& record) {
  const int32_t count = record.morphTargetCount();
  if (count == 0) return;
  m3g_MemBuffer<float> weights(count);
  QV_REQUIRE(weights.length() == count, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  for (int32_t i = 0; i < count; ++i) weights[i] = record.weights()[i];
  mesh->setWeights(weights);
}

}  // namespace

// The extended version creates a mesh with empty slots and fills them through setters, as it may
// have morph targets of its own. Other versions give the complete arrays to the constructor and
// then need only the node part.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readMesh(InputStream* is, int32_t version) {
  MeshData record(is, *this, 0, version);
  boost::intrusive_ptr<MeshImpl> mesh;
  if (isExtended(version)) {
    mesh = makeObject<MeshImpl>(uint32_t(record.submeshCount()), uint32_t(record.morphTargetCount()));
    record.apply(mesh);
    mesh->setVertexBuffer(record.vertexBuffer());
    setSubmeshes(mesh.get(), record);
    for (int32_t i = 0; i < record.morphTargetCount(); ++i) mesh->setMorphTarget(uint32_t(i), record.morphTarget(i));
    setMorphSubset(mesh.get(), record);
    setWeights(mesh.get(), record);
    return mesh;
  }
  IndexBufferArray indices;
  ExteriorArray appearances;
  collectSubmeshes(record, &indices, &appearances);
  mesh = makeObject<MeshImpl>(record.vertexBuffer(), indices, &appearances);
  record.apply(mesh);
  return mesh;
}

// Passing 1 as the morph flag makes the record read targets and weights in every version, which is
// why the weights are set below without a version check.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readMorphingMesh(InputStream* is, int32_t version) {
  MeshData record(is, *this, 1, version);
  IndexBufferArray indices;
  ExteriorArray appearances;
  collectSubmeshes(record, &indices, &appearances);
  VertexBufferArray targets;
  // With no targets the array stays unallocated and goes to the constructor empty.
  if (record.morphTargetCount() > 0) {
    targets.allocate(record.morphTargetCount());
    for (int32_t i = 0; i < record.morphTargetCount(); ++i) targets[i] = record.morphTarget(i);
  }
  boost::intrusive_ptr<MorphingMeshImpl> mesh =
      makeObject<MorphingMeshImpl>(record.vertexBuffer(), targets, indices, &appearances);
  record.apply(mesh);
  if (isExtended(version)) {
    mesh->setVertexBuffer(record.vertexBuffer());
    setMorphSubset(mesh.get(), record);
  }
  setWeights(mesh.get(), record);
  return mesh;
}

// The body continues after the mesh part with the skeleton, a byte that must be 0, and a counted
// list of bone references. All of it is read before the mesh is created.
boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readSkinnedMesh(InputStream* is, int32_t version) {
  MeshData record(is, *this, 0, version);
  boost::intrusive_ptr<SetImpl> skeleton = readReference<SetImpl>(is, *this, O3D_Set);
  // Only the engine's own layout is read; the M3G 1.0 one (transform
  // references with vertex ranges and weights) is refused.
  QV_REQUIRE(isExtended(version), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  QV_REQUIRE(is->read() == 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
  uint32_t boneCount = is->readUInt32();
  // Each bone index takes four bytes, so a count that the rest of the object cannot hold is
  // refused before the array is allocated.
  QV_REQUIRE(uint64_t(boneCount) * 4 <= uint64_t(is->available()), KW_OZM_EXCEPTION_IO, atPlace());
  SceneNodeArray bones;
  if (boneCount > 0) {
    bones.allocate(int32_t(boneCount));
    // An index that does not resolve to a scene node leaves a null in its place, so later bones
    // keep their positions.
    for (uint32_t i = 0; i < boneCount; ++i) bones[int32_t(i)] = readReference<SceneNodeImpl>(is, *this, O3D_SceneNode);
  }
  // Only submesh slots are requested here, unlike the extended plain mesh, which also asks for
  // morph targets.
  boost::intrusive_ptr<SkinnedMeshImpl> mesh = makeObject<SkinnedMeshImpl>(uint32_t(record.submeshCount()));
  record.apply(mesh);
  mesh->setVertexBuffer(record.vertexBuffer());
  setSubmeshes(mesh.get(), record);
  // No morph-target slots: a listed target is refused as an index error.
  for (int32_t i = 0; i < record.morphTargetCount(); ++i) mesh->setMorphTarget(uint32_t(i), record.morphTarget(i));
  setMorphSubset(mesh.get(), record);
  // Skinning comes last, once the vertex buffer and submeshes are in place.
  mesh->setSkinning(skeleton, bones);
  return mesh;
}

boost::intrusive_ptr<QVBaseImpl> SerializerImpl::readSprite3D(InputStream* is, int32_t version) {
  NodeData record(is, *this, version);
  boost::intrusive_ptr<BitmapImpl> image = readReference<BitmapImpl>(is, *this, O3D_Bitmap);
  boost::intrusive_ptr<ExteriorImpl> appearance = readReference<ExteriorImpl>(is, *this, O3D_Exterior);
  const bool scaled = is->readBoolean();
  // The constructor needs all three values, so the sprite is created after they are read and the
  // node fields are applied only then.
  boost::intrusive_ptr<BillboardImpl> sprite = makeObject<BillboardImpl>(scaled, image, appearance);
  record.apply(sprite);
  int32_t crop[4];
  // Read in a loop rather than inside the call, since C++ leaves the evaluation order of arguments
  // open and the four values could be mixed up.
  for (int32_t& v : crop) v = is->readInt32();
  sprite->setCrop(crop[0], crop[1], crop[2], crop[3]);
  return sprite;
}

}  // namespace qv
