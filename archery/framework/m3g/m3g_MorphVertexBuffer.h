#pragma once

#include <cstdint>

#include "m3g/m3g_DerivedVertexBuffer.h"

class m3g_MorphingMesh;

// One morph target of a morphing mesh: a vertex buffer (counted by the mesh)
// and its weight.
struct m3g_MorphTarget {
  m3g_VertexBuffer* buffer;
  float weight;
};

// What a morphing mesh draws: the weighted blend of its base buffer and its
// targets, computed in 16.16 into this buffer's caches. It has no arrays of
// its own; the cache readers hand out the blended results.
class m3g_MorphVertexBuffer : public m3g_DerivedVertexBuffer {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  explicit m3g_MorphVertexBuffer(m3g_VertexBuffer* base);
  ~m3g_MorphVertexBuffer() override;

  // Blended colours and texture coordinates, from this buffer's caches.
  bool getTexCoord(int32_t vertex, int32_t unit, int32_t* s, int32_t* t) override;
  const uint8_t* getColorsBytes(int32_t alphaFactor) override;
  const int32_t* getTexCoordsFixed(int32_t unit) override;

  // Blends the base (weight `baseWeight`) and the targets into the caches.
  // Targets whose arrays differ from the first target's, or that have an
  // array the base lacks in another layout, raise IllegalStateException;
  // the caches then keep what they held. False on failure.
  bool morph(float baseWeight, const m3g_MorphTarget* targets, int32_t count);

  void setBase(m3g_VertexBuffer* base);

  // Not counted: the mesh outlives its morphed buffer.
  m3g_MorphingMesh* owner = nullptr;
  // Counted.
  m3g_VertexBuffer* base = nullptr;
  // The blended alpha of every vertex before any alpha factor, so that
  // fading recomputes the alpha bytes from the morph and not the base.
  uint8_t* unscaledAlpha = nullptr;

 protected:
  m3g_VertexBuffer* origin() const override { return base; }

 private:
  bool prepare(const m3g_MorphTarget* targets, int32_t count);
  // The base's caches copied into this buffer's.
  bool copyBase();
};
