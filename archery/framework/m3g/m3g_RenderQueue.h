#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "m3g/m3g_Transform.h"

class m3g_Appearance;
class m3g_Camera;
class m3g_Graphics3D;
class m3g_IndexBuffer;
class m3g_Light;
class m3g_Mesh;
class m3g_Node;
class m3g_VertexBuffer;
class m3g_World;
struct kwtvGLTable;

// The drawing list of one root node: the lights found under it and every
// submesh to draw, filed by layer. Opaque submeshes are grouped by texture
// key, appearance, vertex buffer and mesh so that GL state changes as
// rarely as possible; blended ones are drawn after them, farthest first.
// A world keeps one queue and rebuilds it only when the scene changed (its
// dirty mark); the queues of all live worlds are linked so that one scene
// change marks them all. Entries hold no references: the scene graph keeps
// the objects alive while they are queued. The storage is kept across
// rebuilds, so a steady scene files and draws without allocating.
class m3g_RenderQueue {
 public:
  m3g_RenderQueue() = default;
  m3g_RenderQueue(const m3g_RenderQueue&) = delete;
  m3g_RenderQueue& operator=(const m3g_RenderQueue&) = delete;

  // Pushes this queue on the front of the world list.
  void link(m3g_World* world);
  void unlink();
  // Clears, then files the subtree of `node`, which becomes the root.
  // Clears the dirty mark.
  void rebuild(m3g_Graphics3D* renderer, m3g_Node* node);
  // Empties the queue and marks it dirty.
  void clear();
  // Clear, for a queue that will not be used again.
  void destroy();
  // The drawing pass: projection and view of `camera` through the
  // renderer, culling from CullingMeshCount meshes on, the lights, every
  // layer's opaque and then blended submeshes. The caller has cleared.
  void draw(m3g_Graphics3D* renderer, m3g_Camera* camera);

  void collect(m3g_Node* node);
  void addMesh(m3g_Mesh* mesh);
  void addLight(m3g_Light* light);

  // The six planes (a, b, c, d, normalised on a, b, c) of projection x
  // view, both row-major.
  static void computeFrustumPlanes(const m3g_Transform& projection, const m3g_Transform& view, float planes[6][4]);

  // The culling test of a sphere in 16.16 against six planes as
  // computeFrustumPlanes gives them, converted: a plane's side of the
  // centre is the sum of its three products (each truncated to 16.16, as
  // fixed-point hardware takes them) and its distance; the sphere is
  // culled when any side is at most -radius. Sets `least` to the least
  // side when the sphere is not culled.
  static bool cullsSphere(const int32_t planes[6][4], const int32_t centre[3], int64_t radius, int64_t* least);
  // Whether a sphere whose least side was `least` with its centre at `at`
  // is still wholly not culled (cullsSphere false) by the same planes with
  // its centre at `centre` and the given radius. Each product moves by at
  // most the centre's move along its axis when no plane's a, b, c exceeds
  // 1.0 in magnitude (`unitNormals`), so a least side that outweighs the
  // move proves the answer; false says only that the full test must run.
  static bool provenInside(int64_t least, const int32_t at[3], const int32_t centre[3], int64_t radius) {
    const int64_t moved = std::llabs(static_cast<int64_t>(centre[0]) - at[0]) +
                          std::llabs(static_cast<int64_t>(centre[1]) - at[1]) +
                          std::llabs(static_cast<int64_t>(centre[2]) - at[2]);
    return least - moved > -radius;
  }
  static bool unitNormals(const int32_t planes[6][4]);

  static m3g_RenderQueue* first();
  // The scene changed: bit 0 of the renderer's state word and every live
  // world's dirty mark are set.
  static void invalidateAll();

  // Below this many meshes the frustum test costs more than it saves.
  static constexpr int32_t CullingMeshCount = 11;

  m3g_World* owner = nullptr;
  m3g_RenderQueue* next = nullptr;
  uint8_t dirty = 1;
  // How many times the queue was rebuilt: the renderer's cue that a draw
  // saw the scene change.
  int32_t rebuildCount = 0;
  m3g_Node* root = nullptr;
  // Meshes with at least one submesh filed.
  int32_t meshCount = 0;

  // One entry, laid out by what a pass touches: the first cache line is
  // read for every entry of every pass, the second too while culling; the
  // matrix and what a turn needs follow, read only for a mesh that moved.
  struct alignas(64) Submesh {
    m3g_Mesh* mesh;
    m3g_Appearance* appearance;
    m3g_VertexBuffer* vertices;
    m3g_IndexBuffer* triangles;
    // The mesh's class bits, read when it was filed: a node keeps its
    // class for life, and only skinned and morphing meshes need work
    // before they are drawn.
    int32_t classBits;

    // What the last pass derived from the mesh's global transform, kept
    // while the transform's stamp stays: the position factor of the
    // small-scale rule, whether the matrix is the identity, and (below)
    // the matrix scaled by that rule in GL's column-major order. A move
    // that keeps the matrix's upper 3 x 3 (the rule's input) keeps the
    // rule's answer and whether that 3 x 3 is the identity's.
    int32_t factor;
    uint64_t stamp;
    bool identity;
    bool turnsNone;
    // `triangles` is of class m3g_TriangleStripArray itself (an object
    // keeps its class for life): its maximum index and its draw are reached
    // without a virtual call.
    bool strips;

    // The culling sphere's kept parts, each dropped with what it was made
    // from: `sphereTurned` (the radius and the box's middle turned, both of
    // the buffer's bounds scaled by the position factor) with the bounds
    // (`boxVersion`) and the matrix's upper 3 x 3, which the factor
    // follows; `spherePlaced` (the centre) with the sphere and the matrix.
    // A mesh whose turn and bounds stayed only places its kept sphere anew
    // when it moved, and one that did not move keeps it whole.
    bool sphereTurned;
    bool spherePlaced;
    // The pass's planes under which the whole sphere was last found inside
    // (0: none): the least of its six sides then and the centre it had.
    // Until the planes change, a centre that moved less than that side
    // allows is inside still, without the six products; see provenInside.
    uint64_t provedPlanes;

    // Each group starts a line of its own on every target: with 4-byte
    // pointers the first group fills less than its line.
    alignas(64) int64_t radius;
    int64_t leastSide;
    // The buffer's boundsVersion the turned sphere was made at (0: none).
    // While it stays, the buffer's bounds are the ones it was made of.
    uint64_t boxVersion;
    int32_t centre[3];
    int32_t provedAt[3];

    alignas(64) float columns[16];

    // The global matrix's upper 3 x 3 as the turn was taken, row by row,
    // and the box's middle turned by it.
    float turnRows[9];
    float turnedMiddle[3];
    // Opaque: the texture key. Blended: the distance while drawing.
    int64_t key;
  };
  struct Layer {
    int32_t layer;
    std::vector<Submesh> opaque;
    std::vector<Submesh> blended;
  };
  // Ascending by layer; buckets emptied by a clear stay for reuse.
  std::vector<Layer> layers;
  int32_t layerCount = 0;
  // In collection order; drawn most recent first.
  std::vector<m3g_Light*> lights;

  // The planes of the latest culling pass of this queue, and their count
  // of changes: an entry's proof holds while the count it saw stays. 0
  // while the planes allow no proof.
  int32_t lastPlanes[6][4] = {};
  uint64_t planesVersion = 0;
  uint64_t planesChanges = 0;

 private:
  Layer& bucket(int32_t layer);
  struct Pass;
  bool drawSubmeshes(Pass& pass, Submesh* first, int32_t count);
  // The steps drawSubmeshes takes only when the light scope or the
  // appearance changed, kept apart from its every-mesh path; see the .cpp.
  void applyLightScope(const kwtvGLTable& gl, int32_t scope);
  static bool applyAppearance(Pass& pass, const m3g_Appearance* appearance, int32_t alpha);
};

// The renderer's state that the scene graph reads or marks.
struct m3g_RenderState {
  static constexpr uint32_t SceneChanged = 1;
  // 1 while the renderer draws a node: a world then reports its own
  // composite transform as its global one.
  static constexpr int32_t DrawingNode = 1;

  static uint32_t stateWord;
  static int32_t renderMode;
};

// A row-major transform in GL's column-major order. Inline: the drawing
// pass turns every moved mesh's matrix, and the call cost as much as the
// copy.
inline void m3g_toColumnMajor(const m3g_Transform& transform, float columns[16]) {
  // Through a local copy: with the output known apart from the input the
  // compiler moves whole rows instead of one element at a time.
  float t[16];
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) t[column * 4 + row] = transform.m[row * 4 + column];
  std::memcpy(columns, t, sizeof t);
}
// A row-major transform into GL's current matrix (column-major): loaded,
// or multiplied onto it.
void m3g_loadColumnMajor(const m3g_Transform& transform, bool multiply);
