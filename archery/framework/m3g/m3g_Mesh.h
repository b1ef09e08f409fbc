#pragma once

#include <cstdint>

#include "m3g/m3g_Node.h"

class m3g_Appearance;
class m3g_IndexBuffer;
class m3g_VertexBuffer;

// The node that draws geometry: one vertex buffer shared by submeshes, each
// an index buffer with its appearance. Morphing and skinned meshes derive
// from it and hand the renderer the buffer they computed.
class m3g_Mesh : public m3g_Node {
 public:
  static constexpr int32_t MaxSubmeshes = 255;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_Mesh() = default;
  // As init.
  m3g_Mesh(m3g_VertexBuffer* vertexBuffer, m3g_IndexBuffer* const* indexBuffers, int32_t count,
           m3g_Appearance* const* appearances, int32_t appearanceCount);
  ~m3g_Mesh() override;

  // Counted references to the buffers and `count` (0 to 255, else
  // IllegalArgumentException) index buffers; with appearances, the first
  // `count` of them (missing ones null). Replaces what the mesh held.
  void init(m3g_VertexBuffer* vertexBuffer, m3g_IndexBuffer* const* indexBuffers, int32_t count,
            m3g_Appearance* const* appearances, int32_t appearanceCount);

  // The node, the vertex buffer's user id, then (last submesh first) each
  // index buffer's and appearance's.
  void find(int32_t userId, m3g_Object3D** out) override;
  // The node's tracks, the appearances (last first), then the vertex
  // buffer; never when one of them left a property unhandled.
  int32_t animate(int32_t worldTime, uint8_t* handled) override;
  void dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) override;
  int32_t getClassBits() const override;
  // A copy sharing the vertex buffer, index buffers and appearances.
  void duplicateImpl(m3g_Object3D** out) override;
  bool rayIntersect(const int32_t segment[6], m3g_RayIntersection* record, const m3g_Transform* preTransform) override;
  // The buffer to draw and pick, counted.
  virtual void getVertexBuffer(m3g_VertexBuffer** out);

  // Creates the appearance list (all null) on first use; render queues
  // are rebuilt. An index outside the submeshes raises
  // IndexOutOfBoundsException.
  void setAppearance(int32_t index, m3g_Appearance* appearance);
  m3g_Appearance* getAppearance(int32_t index) const;
  m3g_IndexBuffer* getIndexBuffer(int32_t index) const;
  int32_t getSubmeshCount() const { return submeshCount; }

  // The triangle test of rayIntersect against `buffer`. A triangle index
  // outside the buffer raises IllegalStateException and ends the test
  // false; a singular picking transform raises ArithmeticException.
  bool intersectTriangles(const int32_t segment[6], m3g_RayIntersection* record, const m3g_Transform* preTransform,
                          m3g_VertexBuffer* buffer);

  // Counted.
  m3g_VertexBuffer* vertexBuffer = nullptr;
  // Owned block of 2 x submeshCount counted slots: the index buffers, then
  // the appearances.
  m3g_IndexBuffer** indexBuffers = nullptr;
  // Null until the mesh has appearances; else the second half of the
  // block.
  m3g_Appearance** appearances = nullptr;
  uint8_t submeshCount = 0;

 protected:
  // The node copy step and the shared references.
  m3g_Mesh(const m3g_Mesh& source);

 private:
  void releaseSubmeshes();
};
