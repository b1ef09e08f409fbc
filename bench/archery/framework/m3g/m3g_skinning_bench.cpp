// One frame of a skinned character: a 5000-vertex mesh with positions and
// normals, 30 bones in a chain of bands, every vertex moved by two bones
// with weights below 10000 (the integer path), the bones turned to a new
// angle each frame. The engine runs the skinned mesh's update (bone globals,
// skinning matrices, the influence table and the blended transform of
// every position and normal in 16.16). The peer does the same work the way
// a program without a scene graph would: bone placements, rest matrices and
// per-vertex bone indices and weights in plain arrays, one loop doing the
// same weighted 16.16 matrix sums and transforms into its output arrays.
// The peer's sums and transforms are the framework's own Matrix4
// operations, so the pair compares how the skinned mesh organises the
// work (the scene graph, the influence table, the caches), not the
// arithmetic; sameResults holds both to the same output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_SkinnedMesh.h"
#include "m3g/m3g_TriangleStripArray.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"
#include "math/Matrix4.h"

namespace {

constexpr int32_t Vertices = 5000;
constexpr int32_t Bones = 30;
// Each band of vertices belongs to bone b and b + 1 (the last band to the
// last bone and the first).
constexpr int32_t Band = (Vertices + Bones - 1) / Bones;
constexpr float Step = 0.7f;

struct Data {
  std::vector<int16_t> positions;
  std::vector<int8_t> normals;
  // Per bone: where it stands at binding, and the two weights of its band.
  std::vector<float> boneX;
  std::vector<int32_t> ownWeight;
  std::vector<int32_t> nextWeight;
};

const Data& data() {
  static const Data d = [] {
    Data out;
    std::mt19937 rng(6105);
    std::uniform_int_distribution<int> coordinate(-1000, 1000);
    std::uniform_int_distribution<int> component(-127, 127);
    std::uniform_int_distribution<int> weight(1, 9999);
    for (int32_t v = 0; v < Vertices; ++v) {
      for (int k = 0; k < 3; ++k) out.positions.push_back(static_cast<int16_t>(coordinate(rng)));
      for (int k = 0; k < 3; ++k) out.normals.push_back(static_cast<int8_t>(component(rng)));
    }
    for (int32_t b = 0; b < Bones; ++b) {
      out.boneX.push_back(0.5f * static_cast<float>(b));
      out.ownWeight.push_back(weight(rng));
      out.nextWeight.push_back(weight(rng));
    }
    return out;
  }();
  return d;
}

float angleOf(int32_t frame, int32_t bone) { return Step * static_cast<float>(frame + bone); }

int32_t bandStart(int32_t b) { return b * Band; }
int32_t bandLength(int32_t b) { return (b == Bones - 1 ? Vertices : (b + 1) * Band) - b * Band; }

// The character's positions (scaled to hundredths) and normals.
com_Ref<m3g_VertexBuffer> makeBuffer() {
  const Data& d = data();
  com_Ref<m3g_VertexArray> positions(new m3g_VertexArray(Vertices, 3, 2));
  positions->set(0, Vertices, d.positions.data());
  com_Ref<m3g_VertexArray> normals(new m3g_VertexArray(Vertices, 3, 1));
  normals->set(0, Vertices, d.normals.data());
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  vb->setPositions(positions.get(), 0.01f, nullptr);
  vb->setNormals(normals.get());
  return vb;
}

// ---- The scene graph ----

struct Character {
  com_Ref<m3g_SkinnedMesh> mesh;
  com_Ref<m3g_Group> skeleton;
  std::vector<com_Ref<m3g_Group>> bones;
};

Character makeCharacter() {
  const Data& d = data();
  Character c;
  com_Ref<m3g_VertexBuffer> vb = makeBuffer();
  const int32_t strip[3] = {0, 1, 2};
  const int32_t length = 3;
  com_Ref<m3g_TriangleStripArray> indices(new m3g_TriangleStripArray(strip, 3, &length, 1));
  com_Ref<m3g_Appearance> look(new m3g_Appearance());
  m3g_IndexBuffer* const buffers[1] = {indices.get()};
  m3g_Appearance* const looks[1] = {look.get()};
  c.mesh.reset(new m3g_SkinnedMesh());
  c.mesh->init(vb.get(), buffers, 1, looks, 1);
  c.skeleton.reset(new m3g_Group());
  for (int32_t b = 0; b < Bones; ++b) {
    c.bones.emplace_back(new m3g_Group());
    c.bones.back()->setTranslation(d.boneX[static_cast<std::size_t>(b)], 0.0f, 0.0f);
    c.skeleton->addChild(c.bones.back().get());
  }
  c.mesh->setSkeleton(c.skeleton.get());
  std::vector<m3g_Node*> bones;
  std::vector<int32_t> triples;
  for (int32_t b = 0; b < Bones; ++b) {
    const int32_t next = (b + 1) % Bones;
    bones.push_back(c.bones[static_cast<std::size_t>(b)].get());
    triples.insert(triples.end(), {bandStart(b), bandLength(b), d.ownWeight[static_cast<std::size_t>(b)]});
    bones.push_back(c.bones[static_cast<std::size_t>(next)].get());
    triples.insert(triples.end(), {bandStart(b), bandLength(b), d.nextWeight[static_cast<std::size_t>(b)]});
  }
  c.mesh->addTransforms(bones.data(), triples.data(), static_cast<int32_t>(bones.size()));
  return c;
}

// ---- The plain-array peer ----

struct Flat {
  std::vector<int32_t> positions;  // 16.16, scaled
  std::vector<int32_t> normals;    // 16.16, unit length
  std::vector<uint8_t> bone;       // two per vertex
  std::vector<int32_t> share;      // the first bone's 16.16 share
  std::vector<Matrix4> rest;
  std::vector<int32_t> outPositions;
  std::vector<int32_t> outNormals;
};

Flat makeFlat() {
  const Data& d = data();
  Flat f;
  // The same 16.16 inputs the vertex buffer's caches hold.
  com_Ref<m3g_VertexBuffer> vb = makeBuffer();
  const int32_t* p = vb->getPositionsFixed(0x10000);
  const int32_t* n = vb->getNormalsFixed();
  f.positions.assign(p, p + 3 * Vertices);
  f.normals.assign(n, n + 3 * Vertices);
  for (int32_t b = 0; b < Bones; ++b) {
    Matrix4 rest;
    rest.setIdentity();
    rest.postTranslate(-static_cast<int32_t>(d.boneX[static_cast<std::size_t>(b)] * 65536.0f), 0, 0);
    f.rest.push_back(rest);
    const int32_t own = d.ownWeight[static_cast<std::size_t>(b)];
    const int32_t next = d.nextWeight[static_cast<std::size_t>(b)];
    for (int32_t v = bandStart(b); v < bandStart(b) + bandLength(b); ++v) {
      f.bone.push_back(static_cast<uint8_t>(b));
      f.bone.push_back(static_cast<uint8_t>((b + 1) % Bones));
      f.share.push_back(static_cast<int32_t>(int64_t{own} * 65536 / (own + next)));
    }
  }
  f.outPositions.resize(f.positions.size());
  f.outNormals.resize(f.normals.size());
  return f;
}

// One frame of the peer: the bone matrices, then every vertex.
void skinFlat(const Data& d, Flat& f, int32_t frame, int32_t low[3], int32_t high[3]) {
  Matrix4 skin[Bones];
  for (int32_t b = 0; b < Bones; ++b) {
    m3g_Transform placed;
    placed.postTranslate(d.boneX[static_cast<std::size_t>(b)], 0.0f, 0.0f);
    placed.postRotate(angleOf(frame, b), 0.0f, 0.0f, 1.0f);
    placed.toMatrix4(&skin[b]);
    skin[b].postMultiply(f.rest[static_cast<std::size_t>(b)]);
  }
  for (int k = 0; k < 3; ++k) {
    low[k] = INT32_MAX;
    high[k] = INT32_MIN;
  }
  Matrix4 blended;
  for (int32_t v = 0; v < Vertices; ++v) {
    const std::size_t i = static_cast<std::size_t>(v);
    const int32_t wa = f.share[i];
    blended.setWeightedSum(wa, skin[f.bone[2 * i]], 0x10000 - wa, skin[f.bone[2 * i + 1]]);
    int32_t* p = &f.outPositions[3 * i];
    const int32_t* in = &f.positions[3 * i];
    p[0] = in[0];
    p[1] = in[1];
    p[2] = in[2];
    blended.transformPoint(&p[0], &p[1], &p[2]);
    for (int k = 0; k < 3; ++k) {
      if (p[k] < low[k]) low[k] = p[k];
      if (p[k] > high[k]) high[k] = p[k];
    }
    int32_t* q = &f.outNormals[3 * i];
    const int32_t* m = &f.normals[3 * i];
    q[0] = m[0];
    q[1] = m[1];
    q[2] = m[2];
    blended.transformDirection(&q[0], &q[1], &q[2]);
  }
}

void BM_Peer_Skinning(benchmark::State& state) {
  const Data& d = data();
  Flat f = makeFlat();
  int32_t frame = 0;
  int32_t low[3];
  int32_t high[3];
  for (auto _ : state) {
    skinFlat(d, f, frame, low, high);
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
    benchmark::ClobberMemory();
    ++frame;
  }
  benchmark::DoNotOptimize(f.outPositions[0]);
}
BENCHMARK(BM_Peer_Skinning);

// Both sides must compute the same picture: a frame of the engine against
// a frame of the peer. They differ only in rounding: the float placements'
// last bits, and which of a vertex's two bones gets the truncated share
// (the engine's table orders bindings by bone identity), which moves a
// vertex 10 units out by a few 1/65536ths; 64 of those is a thousandth of
// a unit, far below any wrong bone or weight.
bool sameResults(Character& c) {
  const Data& d = data();
  Flat f = makeFlat();
  int32_t low[3];
  int32_t high[3];
  skinFlat(d, f, 3, low, high);
  for (int32_t b = 0; b < Bones; ++b)
    c.bones[static_cast<std::size_t>(b)]->setOrientation(angleOf(3, b), 0.0f, 0.0f, 1.0f);
  if (!c.mesh->updateSkin(nullptr)) return false;
  const int32_t* p = c.mesh->skin->getPositionsFixed(0x10000);
  const int32_t* n = c.mesh->skin->getNormalsFixed();
  for (std::size_t i = 0; i < f.outPositions.size(); ++i) {
    if (std::abs(p[i] - f.outPositions[i]) > 64 || std::abs(n[i] - f.outNormals[i]) > 64) return false;
  }
  return true;
}

void BM_Engine_Skinning(benchmark::State& state) {
  Character c = makeCharacter();
  if (!sameResults(c)) {
    state.SkipWithError("the engine and the peer disagree");
    return;
  }
  int32_t frame = 0;
  for (auto _ : state) {
    for (int32_t b = 0; b < Bones; ++b)
      c.bones[static_cast<std::size_t>(b)]->setOrientation(angleOf(frame, b), 0.0f, 0.0f, 1.0f);
    benchmark::DoNotOptimize(c.mesh->updateSkin(nullptr));
    ++frame;
  }
  benchmark::DoNotOptimize(c.mesh->skin->positionCache[0]);
}
BENCHMARK(BM_Engine_Skinning);

}  // namespace

BENCHMARK_MAIN();
