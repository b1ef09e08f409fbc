// The CPU-morphed vertices of a mesh with morph targets: a vertex buffer
// whose caches hold, after each morph, the weighted blend of the mesh's
// base vertex buffer and its targets. The renderer draws it and picking
// reads it in place of the base buffer. Reports the vertex buffer's class
// id: it is a vertex buffer to every reader.
#pragma once

#include <cstdint>
#include <vector>

#include "qv_VertexBuffer.h"

namespace qv {

class MeshImpl;

class MorphVertexBufferImpl : public VertexBufferImpl {
 public:
  // The mesh is not counted: it owns this buffer and outlives it.
  explicit MorphVertexBufferImpl(MeshImpl* mesh) : m_mesh(mesh) {}
  ~MorphVertexBufferImpl() override;

  // Called by the mesh as it dies; a buffer without a mesh morphs nothing.
  void detachMesh() { m_mesh = nullptr; }

  // Checks the mesh's inputs (type 7) and copies the base buffer's decoded
  // attributes into this buffer's caches; 0 when a cache cannot be had.
  int32_t updateVB();
  // updateVB, then the blend of every attribute the first target has.
  int32_t morph(const float* weights, float baseWeight);
  // out[e] = sum of weights[k] targets[k][e] + baseWeight out[e]; with the
  // mesh's subset, listed vertices take their values from base instead.
  void morph(float* out, const float* base, int32_t vertexCount, int32_t components, const float* const* targets,
             uint32_t targetCount, const float* weights, float baseWeight);

 private:
  // A target's attributes decoded with the base buffer's scale and bias,
  // and the versions of the arrays they were decoded from.
  struct TargetCache {
    const VertexArrayImpl* positionsArray = nullptr;
    int32_t positionsVersion = -1;
    std::vector<float> positions;
    const VertexArrayImpl* texCoordsArray[NUM_TEXTURE_UNITS] = {};
    int32_t texCoordsVersion[NUM_TEXTURE_UNITS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<float> texCoords[NUM_TEXTURE_UNITS];
  };

  bool isKept(int32_t vertex, int32_t components) const;
  bool refreshTarget(VertexBufferImpl* base, VertexBufferImpl* target, TargetCache& cache);
  template <class T>
  bool copyBase(Cache<T>& own, const T* baseData, int32_t count, const VertexArrayImpl* array);

  MeshImpl* m_mesh;
  std::vector<TargetCache> m_targets;
  // The base arrays the caches were last taken from: a change of array
  // (or of the targets' set) changes the attribute records.
  const VertexArrayImpl* m_attached[3 + NUM_TEXTURE_UNITS] = {};
};

}  // namespace qv
