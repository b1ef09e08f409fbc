#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_MorphVertexBuffer.h"

// A mesh whose vertices blend a base vertex buffer with weighted morph
// targets: base x (1 - sum of weights) + sum of target x weight. The blend
// runs on the CPU when something marked it, into the morphed buffer, which
// is what is drawn and picked.
class m3g_MorphingMesh : public m3g_Mesh {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_MorphingMesh();
  m3g_MorphingMesh(m3g_VertexBuffer* base, m3g_VertexBuffer* const* targets, int32_t targetCount,
                   m3g_IndexBuffer* const* indexBuffers, int32_t count, m3g_Appearance* const* appearances,
                   int32_t appearanceCount);
  ~m3g_MorphingMesh() override;

  // The mesh, then the targets (last first).
  void find(int32_t userId, m3g_Object3D** out) override;
  // The mesh, then every target buffer; marks the mesh for morphing when
  // all of it was applied.
  int32_t animate(int32_t worldTime, uint8_t* handled) override;
  bool isCompatible(const m3g_AnimationTrack* track) const override;
  // MORPH_WEIGHTS: target i takes value i (0 beyond the values given);
  // the base takes the rest of 1.0.
  void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled) override;
  void dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) override;
  int32_t getClassBits() const override;
  void duplicateImpl(m3g_Object3D** out) override;
  bool rayIntersect(const int32_t segment[6], m3g_RayIntersection* record, const m3g_Transform* preTransform) override;
  // The morphed buffer.
  void getVertexBuffer(m3g_VertexBuffer** out) override;

  // Base weight 1.0, the targets (counted, weight 0) over `base`.
  void setTargets(m3g_VertexBuffer* base, m3g_VertexBuffer* const* targets, int32_t count);
  // Weight i to target i, the rest of 1.0 to the base; marks the mesh for
  // morphing. Fewer weights than targets raise IllegalArgumentException.
  void setWeights(const float* weights, int32_t count);
  // The target weights into `out` (at least the target count of them, else
  // IllegalArgumentException).
  void getWeights(float* out, int32_t length) const;
  int32_t getMorphTargetCount() const { return targets.size(); }
  // Runs the blend when something marked the mesh; false when it failed.
  bool updateMorph();

  com_Vector<m3g_MorphTarget> targets;
  float baseWeight = 1.0f;
  // Counted.
  m3g_MorphVertexBuffer* morphed = nullptr;
  uint8_t needsMorph = 1;

 protected:
  m3g_MorphingMesh(const m3g_MorphingMesh& source);

 private:
  void releaseTargets();
};
