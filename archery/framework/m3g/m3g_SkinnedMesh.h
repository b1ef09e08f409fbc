#pragma once

#include <cstdint>

#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_SkinVertexBuffer.h"

class m3g_Group;

// A mesh whose vertices follow the bones of a skeleton. The skeleton's
// parent is the mesh, so bones and mesh are one tree; what is drawn and
// picked is the skin buffer, recomputed when a bone moved.
class m3g_SkinnedMesh : public m3g_Mesh {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_SkinnedMesh() { spreadsInvalidation = true; }
  ~m3g_SkinnedMesh() override;

  // The mesh, then the skeleton's subtree (bones are found by id).
  void find(int32_t userId, m3g_Object3D** out) override;
  int32_t animate(int32_t worldTime, uint8_t* handled) override;
  void dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) override;
  int32_t getClassBits() const override;
  void duplicateImpl(m3g_Object3D** out) override;
  // The first call after a recomputation marks the mesh and the skeleton.
  void invalidateTransform() override;
  void align(m3g_Node* reference) override;
  // The mesh, and the skeleton below it.
  void updateAlpha(int32_t parentAlpha) override;
  bool rayIntersect(const int32_t segment[6], m3g_RayIntersection* record, const m3g_Transform* preTransform) override;
  // The skin buffer.
  void getVertexBuffer(m3g_VertexBuffer** out) override;

  // Makes the skin buffer over the mesh's vertex buffer and hangs the
  // skeleton (counted) below the mesh.
  void setSkeleton(m3g_Group* skeleton);
  m3g_Group* getSkeleton() const { return skeleton; }
  bool addTransform(m3g_Node* bone, int32_t weight, int32_t firstVertex, int32_t vertexCount);
  // `count` bones with (first vertex, vertex count, weight) triples; how
  // many were bound.
  int32_t addTransforms(m3g_Node* const* bones, const int32_t* triples, int32_t count);
  int32_t getBoneVertices(const m3g_Node* bone, int32_t* indices, float* weights, int32_t length);
  // False when the bone covers no vertex; else its rest transform.
  bool getBoneTransform(const m3g_Node* bone, Matrix4* out);
  // Skins against the root `reference` when a bone moved; false when it
  // failed (the mesh is then not drawn this frame).
  bool updateSkin(m3g_Node* reference);

  // Counted.
  m3g_SkinVertexBuffer* skin = nullptr;
  m3g_Group* skeleton = nullptr;

 protected:
  m3g_SkinnedMesh(const m3g_SkinnedMesh& source);
};
