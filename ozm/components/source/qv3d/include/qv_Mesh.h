// The mesh node (the role of the M3G Mesh): one vertex buffer shared by its
// submeshes, an index buffer and an appearance per submesh, and the
// morphing state (targets, weights, subset) with the CPU-morphed copy of
// the vertices that stands in for the vertex buffer while there are
// targets. The morphing mesh is the mesh built from a base and targets.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "com_Array.h"
#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_MemoryObject.h"
#include "qv_MeshBatchSource.h"
#include "qv_SceneNode.h"
#include "qv_VertexBuffer.h"

namespace qv {

class MorphVertexBufferImpl;

typedef com_Array<boost::intrusive_ptr<IndexBufferImpl>> IndexBufferArray;
typedef com_Array<boost::intrusive_ptr<ExteriorImpl>> ExteriorArray;
typedef com_Array<boost::intrusive_ptr<VertexBufferImpl>> VertexBufferArray;

class MeshImpl : public SceneNodeImpl, public MeshBatchSource {
 public:
  // Filled later through the setters (the scene-file reader's way).
  MeshImpl();
  // Empty submesh slots ("m_numSubmeshes < 1" type 2 for none) and, with
  // targets, empty target slots with weights 0 and a morph buffer.
  MeshImpl(uint32_t numSubmeshes, uint32_t numMorphTargets);
  // One submesh per index buffer; appearances may be null (then all are
  // left empty) but not shorter than the index buffers.
  MeshImpl(const boost::intrusive_ptr<VertexBufferImpl>& vertices, const IndexBufferArray& submeshes,
           const ExteriorArray* appearances);
  // For duplicate: shares buffers, appearances and targets, copies the
  // weights and the subset; a fresh morph buffer when there are targets.
  explicit MeshImpl(const MeshImpl* source);
  ~MeshImpl() override;

  int32_t getO3DType() const override { return O3D_Mesh; }
  boost::intrusive_ptr<QVBaseImpl> find(int32_t userID) override;
  int32_t findAll(int32_t typeMask, QVBaseArray& found) override;
  int32_t getReferences(QVBaseArray* references) override;
  int32_t animateImpl(int32_t worldTime) override;
  void _findAnimationEvents(int32_t from, int32_t to, int32_t unused, AnimationEventArray* events,
                            int32_t& count) override;
  bool isCompatible(AnimationTrackImpl* track) const override;
  int32_t updateProperty(int32_t property, const float* values, int32_t count) override;
  // Morphs first; then the nearest triangle of the drawn vertices (the
  // last three arguments are not used by meshes).
  bool rayIntersect(float& distance, const float* ray, RayIntersectionImpl* intersection, const MatrixBase* toPickSpace,
                    float x, float y, CameraImpl* camera) override;
  // Blends the targets into the morph buffer with the current weights; 1
  // without targets. The node argument is not used.
  virtual int32_t morph(SceneNodeImpl* unused);

  // Index checks: "index >= m_numSubmeshes" type 3.
  boost::intrusive_ptr<ExteriorImpl> getExterior(uint32_t index) const;
  boost::intrusive_ptr<IndexBufferImpl> getIndexBuffer(uint32_t index) const;
  void setExterior(uint32_t index, const boost::intrusive_ptr<ExteriorImpl>& appearance);
  void setIndexBuffer(uint32_t index, const boost::intrusive_ptr<IndexBufferImpl>& indices);
  void setVertexBuffer(const boost::intrusive_ptr<VertexBufferImpl>& vertices);
  const boost::intrusive_ptr<VertexBufferImpl>& getVertexBuffer() const { return m_vertexBuffer; }
  const boost::intrusive_ptr<MorphVertexBufferImpl>& getMorphVertexBuffer() const { return m_morphVertexBuffer; }

  // "index >= m_numMorphTargets" type 3.
  void setMorphTarget(uint32_t index, const boost::intrusive_ptr<VertexBufferImpl>& target);
  boost::intrusive_ptr<VertexBufferImpl> getMorphTarget(uint32_t index) const;
  int32_t getMorphTargetCount() const { return m_numMorphTargets; }
  // Copies the first getMorphTargetCount() values (fewer: type 2); the base
  // weight becomes 1 minus their sum.
  void setWeights(const m3g_MemBuffer<float>& weights);
  const m3g_MemBuffer<float>& getWeights() const { return m_weights; }
  float getBaseWeight() const { return m_baseWeight; }
  // Vertices whose last element index is listed keep their base values.
  // Size 0 or no indices clears the subset. Every index is checked before
  // anything is stored, so a refused call leaves the subset as it was.
  void setMorphSubset(int32_t morphSubsetSize, const m3g_MemBuffer<int32_t>* morphIndices);
  int32_t getMorphSubsetSize() const { return m_morphSubsetSize; }
  const m3g_MemBuffer<int32_t>& getMorphSubset() const { return m_morphSubset; }

  // MeshBatchSource.
  int32_t getSubmeshCount() const override { return m_numSubmeshes; }
  ExteriorImpl* getSubmeshAppearance(int32_t index) const override { return m_appearances[index].get(); }
  IndexBufferImpl* getSubmeshIndexBuffer(int32_t index) const override { return m_indexBuffers[index].get(); }
  VertexBufferImpl* getDrawnVertexBuffer() const override;
  int32_t prepareDraw() override { return morph(nullptr); }
  // morph does nothing without targets, whose count is fixed when the mesh
  // is made.
  bool preparesDraw() const override { return m_numMorphTargets != 0; }

 protected:
  // The triangle test on a chosen vertex buffer (the vertex buffer, or the
  // morph buffer when there are targets).
  bool rayIntersect(float& distance, const float* ray, RayIntersectionImpl* intersection, const MatrixBase* toPickSpace,
                    VertexBufferImpl* vertices);
  void allocateSlots(uint32_t numSubmeshes, uint32_t numMorphTargets);

  int32_t m_numSubmeshes = 0;
  int32_t m_numMorphTargets = 0;
  int32_t m_morphSubsetSize = 0;
  boost::intrusive_ptr<VertexBufferImpl> m_vertexBuffer;
  boost::intrusive_ptr<MorphVertexBufferImpl> m_morphVertexBuffer;
  IndexBufferArray m_indexBuffers;
  ExteriorArray m_appearances;
  VertexBufferArray m_morphTargets;
  m3g_MemBuffer<float> m_weights;
  float m_baseWeight = 1.0f;
  // Strictly rising, each 0..65535.
  m3g_MemBuffer<int32_t> m_morphSubset;
};

class MorphingMeshImpl : public MeshImpl {
 public:
  // "!base", "!submesh", "!target" type 6; "0 == m_numMorphTargets" and
  // short appearances type 2.
  MorphingMeshImpl(const boost::intrusive_ptr<VertexBufferImpl>& base, const VertexBufferArray& targets,
                   const IndexBufferArray& submeshes, const ExteriorArray* appearances);
  explicit MorphingMeshImpl(const MorphingMeshImpl* source) : MeshImpl(source) {}

  int32_t getO3DType() const override { return O3D_MorphingMesh; }
};

}  // namespace qv
