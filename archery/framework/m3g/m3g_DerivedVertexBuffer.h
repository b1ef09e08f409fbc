#pragma once

#include <cstdint>

#include "m3g/m3g_VertexBuffer.h"

// A vertex buffer a mesh computes from another buffer (a morphing mesh's
// blend, a skinned mesh's skin): the computed positions and normals are
// this buffer's caches, its texture coordinates have the other buffer's
// layout, and it belongs to its mesh.
class m3g_DerivedVertexBuffer : public m3g_VertexBuffer {
 public:
  // A computed buffer belongs to its mesh: null.
  void duplicateImpl(m3g_Object3D** out) override;

  bool getNormal(int32_t vertex, int32_t* x, int32_t* y, int32_t* z) override;
  bool getScaledPosition(int32_t vertex, int32_t* x, int32_t* y, int32_t* z) override;
  const int32_t* getPositionsFixed(int32_t factor) override;
  const int32_t* getNormalsFixed() override;
  int32_t getTexCoordComponentCount(int32_t unit) override;

 protected:
  // The buffer the results are computed from, or null.
  virtual m3g_VertexBuffer* origin() const = 0;
};
