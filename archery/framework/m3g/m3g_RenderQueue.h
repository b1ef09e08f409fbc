#pragma once

#include <cmath>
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
  // The room a proof leaves in float terms: a sphere found inside with
  // least side `least` (16.16), its float centre at `at`, is still inside
  // with its float centre at `centre` when the sum of the centre's moves
  // along the three axes, summed in float, is below this. Each 16.16
  // coordinate moves by at most 65536 times its float move plus one (the
  // truncation), and the float sum misses the true one by a few units in
  // the last place, which the factor below 1 covers. 0 (nothing is below
  // it) when the sphere has no room to move.
  static float slackOf(int64_t least, int64_t radius) {
    const int64_t room = least + radius - 4;
    if (room <= 0) return 0.0f;
    return static_cast<float>(static_cast<double>(room) / 65536.0 * (1.0 - 0x1p-20));
  }
  // Whether the float centre moved from `at` to `centre` by less than
  // `slack` (false for a NaN anywhere).
  static bool provenStill(const float at[3], const float centre[3], float slack) {
    return std::fabs(centre[0] - at[0]) + std::fabs(centre[1] - at[1]) + std::fabs(centre[2] - at[2]) < slack;
  }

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
  // read for every entry of every pass and is all a mesh that stood still
  // in view needs; the third is what a mesh that moved needs besides (the
  // matrix's translation column and the culling proof's float parts); the
  // second holds the culling radius, the texture key and the rest of the
  // matrix, which only GL reads, and the fourth what the full steps and a
  // full culling test read.
  struct alignas(64) Submesh {
    m3g_Mesh* mesh;
    m3g_Appearance* appearance;
    m3g_VertexBuffer* vertices;
    m3g_IndexBuffer* triangles;
    // What the last pass derived from the mesh's global transform, kept
    // while the transform's stamp stays: the position factor of the
    // small-scale rule, whether the matrix is the identity, and (below)
    // the matrix scaled by that rule in GL's column-major order.
    uint64_t stamp;
    // The pass's planes under which the sphere was last found inside (0:
    // none); see provedStill and provedCentre.
    uint64_t provedPlanes;
    // The entry's record: the buffer's dataVersion at which the pass last
    // found everything it issues for this run, other than the matrix, the
    // colour and the state changes, derived from the buffer and its arrays
    // (0: none). While the buffer's version stays, the mesh is a plain
    // mesh, its buffer a plain buffer with a fresh cache of positions, and
    // every submesh of the run an explicit strip array whose indices lie
    // below the vertex count: the pass then hands GL the buffer's caches
    // and the strips as they stand, without deriving them. A write of
    // another buffer's array leaves it.
    uint64_t recordAt;
    int32_t factor;
    // The record's run is drawn as its caches stand: its position factor
    // is 1.0 and it is not dressed. Made wherever either changes, so that
    // the shortcut asks one byte instead of both.
    bool bare;
    bool identity;
    // `triangles` is of class m3g_TriangleStripArray itself (an object
    // keeps its class for life): its maximum index and its draw are reached
    // without a virtual call.
    bool strips : 1;
    // Valid while the record holds: the buffer has a colour array or
    // texture coordinates, which the binders' own steps bind (see
    // drawDressed). Decided when the record is made, so that a mesh drawn
    // from it reads only the buffer's version, caches and default colour.
    bool dressed : 1;
    // The sphere as it stands (this stamp, these bounds) was found inside
    // under provedPlanes: while those stay, a mesh that did not move needs
    // no test at all. Dropped with the stamp and with the bounds.
    bool provedStill;

    // The second line: what a moved mesh's frame does not read, and the
    // matrix's first twelve elements, placed so that its translation
    // column starts the third line, beside what a moved mesh's frame reads
    // and writes besides; each line a moved mesh spreads over is one more
    // that a frame of many moving meshes brings back from beyond the first
    // level cache.
    alignas(64) int64_t radius;
    // Opaque: the texture key. Blended: the distance while drawing.
    int64_t key;
    float columns[16];
    // The mesh's turnStamp the matrix's upper 3 x 3 and bottom row were
    // taken at: a move that keeps it writes the translation alone, and
    // keeps the rule's answer and the turned sphere.
    uint64_t turnStamp;
    // The float centre of the latest full test that found the sphere
    // inside, and how far (the sum of its moves along the three axes) the
    // float centre may move from it with the sphere provably inside still;
    // see slackOf.
    float provedCentre[3];
    float slack;
    // The box's middle turned by the matrix's upper 3 x 3.
    float turnedMiddle[3];
    // Whether the upper 3 x 3 is the identity's.
    bool turnsNone;
    // The culling sphere's kept parts (the radius and the box's middle
    // turned, both of the buffer's bounds scaled by the position factor)
    // are of the current bounds and turn.
    bool sphereTurned;
    // `vertices` is of class m3g_VertexBuffer itself, not a morphed or
    // skinned one, whose caches change without a counted write.
    bool plainBuffer;

    // The buffer's boundsVersion the turned sphere was made at (0: none).
    // While it stays, the buffer's bounds are the ones it was made of.
    alignas(64) uint64_t boxVersion;
    // The same proof in 16.16, for a centre that moved past the float
    // slack: the least of the six sides then and the centre it had.
    int64_t leastSide;
    int32_t provedAt[3];
    // The mesh's class bits, read when it was filed: a node keeps its
    // class for life, and only skinned and morphing meshes need work
    // before they are drawn. Every mesh class's bits fit a byte.
    uint8_t classBits;
  };
  struct Layer {
    int32_t layer;
    std::vector<Submesh> opaque;
    std::vector<Submesh> blended;
    // The opaque entries as the pass draws them: the lengths, in order, of
    // the runs of entries that share mesh, appearance and vertex buffer,
    // each drawn under one set-up. Made once per filing (see runsMade).
    std::vector<int32_t> runs;
  };
  // Ascending by layer; buckets emptied by a clear stay for reuse.
  std::vector<Layer> layers;
  int32_t layerCount = 0;
  // In collection order; drawn most recent first.
  std::vector<m3g_Light*> lights;
  // Whether every layer's runs are of its opaque entries as they stand:
  // dropped by every filing and every clear, made by the next pass.
  bool runsMade = false;

  // How many times a pass derived a run in full (its record did not hold):
  // the tests' view of which writes reach which records.
  uint64_t derivedRuns = 0;

  // The planes of the latest culling pass of this queue, and their count
  // of changes: an entry's proof holds while the count it saw stays. 0
  // while the planes allow no proof.
  int32_t lastPlanes[6][4] = {};
  uint64_t planesVersion = 0;
  uint64_t planesChanges = 0;
  // The camera's projection and the view matrix lastPlanes were made of
  // (while planesKept): the planes are a function of these elements alone,
  // so a pass under the same ones takes lastPlanes as they stand.
  bool planesKept = false;
  int32_t planesProjection[16] = {};
  float planesView[16] = {};

 private:
  Layer& bucket(int32_t layer);
  void makeRuns();
  struct Pass;
  bool drawSubmeshes(Pass& pass, Submesh* first, int32_t count);
  bool drawFull(Pass& pass, Submesh* first, int32_t count);
  template <bool Dressed>
  bool drawRecorded(Pass& pass, Submesh* first, int32_t count);
  bool drawDressed(Pass& pass, Submesh* first, int32_t count);
  // What drawShortcut did: declined (nothing done: the full steps run),
  // drew the run (or culled it), or ended the pass.
  enum class Shortcut : uint8_t { Declined, Drawn, Ended };
  Shortcut drawShortcut(Pass& pass, Submesh* first, int32_t count);
  static void drawRecordedStrips(const kwtvGLTable& gl, const Submesh* first, int32_t count);
  void followTransform(const Pass& pass, Submesh& entry, m3g_Mesh* mesh);
  static void recordRun(Submesh* first, int32_t count, uint64_t derivedAt);
  static void drawRecordedRest(const kwtvGLTable& gl, const Submesh* first, int32_t count);
  // Whether an entry's sphere, not proven inside where it stands, is
  // culled by the pass's planes; see the .cpp.
  static bool sphereCulled(const Pass& pass, Submesh& entry);
  static bool sphereCulledAnew(const Pass& pass, Submesh& entry);
  // The steps drawSubmeshes takes only when the light scope or the
  // appearance changed, kept apart from its every-mesh path; see the .cpp.
  void applyLightScope(const kwtvGLTable& gl, int32_t scope);
  void lightScopeFor(Pass& pass, const kwtvGLTable& gl, int32_t scope);
  static bool lookChanged(const Pass& pass, const m3g_Appearance* appearance, int32_t alpha);
  static bool applyAppearance(Pass& pass, const m3g_Appearance* appearance, int32_t alpha);
  static void reopenShortcut(Pass& pass);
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
