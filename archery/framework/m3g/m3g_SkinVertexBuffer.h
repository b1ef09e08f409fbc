#pragma once

#include <cstdint>

#include "m3g/m3g_DerivedVertexBuffer.h"
#include "math/Matrix4.h"

class m3g_Node;
class m3g_SkinnedMesh;

// One bone binding: the bone moves the vertices first to last (inclusive)
// with its weight.
struct m3g_BoneBinding {
  m3g_BoneBinding* next;
  // Not counted: the bones live in the mesh's skeleton.
  m3g_Node* bone;
  int32_t weight;
  uint16_t firstVertex;
  uint16_t lastVertex;
  // The bone's skinning matrix while an update runs.
  const Matrix4* skinMatrix;
};

// A bone and a matrix: the bone's rest transform, or its skinning matrix
// during an update. Entries come from a free list shared by every skin
// buffer and are freed with the last skin buffer.
struct m3g_BoneMatrix {
  m3g_Node* bone;
  m3g_BoneMatrix* next;
  Matrix4 matrix;
};

// What a skinned mesh draws: its own vertex buffer's positions and normals
// moved by the bones of its skeleton, in 16.16, each vertex by at most its
// two strongest bindings. The skinned results live in this buffer's
// position cache, normal cache and bounding box; colours and texture
// coordinates are the source buffer's.
class m3g_SkinVertexBuffer : public m3g_DerivedVertexBuffer {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_SkinVertexBuffer(m3g_SkinnedMesh* owner, m3g_VertexBuffer* source);
  ~m3g_SkinVertexBuffer() override;

  // The source's colours and texture coordinates, unchanged by skinning.
  bool getTexCoord(int32_t vertex, int32_t unit, int32_t* s, int32_t* t) override;
  const uint8_t* getColorsBytes(int32_t alphaFactor) override;
  const int32_t* getTexCoordsFixed(int32_t unit) override;

  // Binds `bone` with `weight` to vertices first .. first + count - 1 (a
  // null bone raises NullPointerException, a range outside 0 to 65535
  // IndexOutOfBoundsException). False, nothing added, when the bone's rest
  // transform cannot be computed (ArithmeticException).
  bool addBinding(m3g_Node* bone, int32_t weight, int32_t firstVertex, int32_t vertexCount);
  // `count` bindings from bones[i] and the triples (first vertex, vertex
  // count, weight) at triples[3i]; stops at the first that fails and keeps
  // those added before. Returns how many were added.
  int32_t addBindings(m3g_Node* const* bones, const int32_t* triples, int32_t count);
  // Refreshes the source's caches and the influence table where needed;
  // *rebuilt says whether anything was. False when memory ran out or the
  // source failed.
  bool prepare(bool* rebuilt);
  // Skins positions and normals against `reference` (the root the global
  // transforms are taken from) unless nothing moved since the last time.
  // A source without positions, or a binding past the last vertex, raise
  // IllegalStateException and give false.
  bool update(m3g_Node* reference);

  // The bone's rest transform, or null.
  const Matrix4* findRestMatrix(const m3g_Node* bone) const;
  // How many vertices the bone's bindings of positive weight cover;
  // with arrays (at least that long, else IllegalArgumentException) also
  // their indices and, added to what the weights array holds, the
  // binding's share of the vertex's two strongest bindings.
  int32_t getBoneVertices(const m3g_Node* bone, int32_t* indices, float* weights, int32_t length);

  // Copies the bindings of `source` with each bone replaced by its copy in
  // the running duplicate (the original bone when it was not copied) and
  // the same rest transforms.
  void copyBindings(const m3g_SkinVertexBuffer* source);

  // How many skin buffers exist; the shared entry pool is freed when the
  // last one goes.
  static int32_t liveCount;

  // Two strongest bindings per vertex; `influenceCapacity` vertices.
  m3g_BoneBinding** influences = nullptr;
  int32_t influenceCapacity = 0;
  // Not counted: the mesh owns this buffer.
  m3g_SkinnedMesh* owner = nullptr;
  // Counted: the mesh's own, undeformed buffer.
  m3g_VertexBuffer* source = nullptr;
  // Grouped by bone, bones ordered by identity (highest first).
  m3g_BoneBinding* bindings = nullptr;
  // Ordered by bone identity (lowest first).
  m3g_BoneMatrix* restMatrices = nullptr;
  // No two bindings share a vertex: each vertex is moved by one matrix.
  uint8_t disjoint = 1;
  uint8_t bindingsChanged = 0;

 protected:
  m3g_VertexBuffer* origin() const override { return source; }

 private:
  // The blocks the bindings were allocated in, freed together.
  struct BindingChunk {
    BindingChunk* next;
    int32_t used;
  };
  m3g_BoneBinding* allocateBindings(int32_t count);
  // Stores the rest transform of `bone`; false when it could not be
  // computed or stored.
  bool storeRestMatrix(m3g_Node* bone, const Matrix4& rest);
  bool computeRestMatrix(m3g_Node* bone, Matrix4* out) const;
  void insertBinding(m3g_BoneBinding* binding);
  void fillInfluences();
  bool anyBoneMoved() const;

  BindingChunk* m_chunks = nullptr;
  // The versions (m3g_VertexArray::version) of the source arrays the
  // caches were last made from. A version names one array's contents and no
  // other array ever has it, so a change reaches this buffer even when
  // another buffer sharing the array rebuilt first and cleared the array's
  // `changed`, and a replacement array made at a freed one's address is
  // still told apart.
  uint64_t m_positionsVersion = 0;
  uint64_t m_normalsVersion = 0;
};
