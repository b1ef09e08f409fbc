// Per-frame engine CPU of a keeper-sized skinned mesh: 60 bones (six limbs
// of ten) over 5000 vertices. A frame turns the skeleton (so every bone's
// matrix is recomputed, as after the world's animation) and runs the
// skinned mesh's update, which writes the 60 bone matrices and hands them
// to the appearance, then packs them as the renderer's bone-uniform upload
// does (GL call excluded). No peer: the same product of two matrices per
// bone written by hand would only measure the matrix product again, which
// qv3d_bench compares with GLM.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "qv_Set.h"
#include "qv_SkinnedMesh.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

constexpr int32_t kBones = 60;
constexpr int32_t kVertices = 5000;

struct SkinnedScene {
  intrusive_ptr<qv::SetImpl> root = makeObject<qv::SetImpl>();
  std::vector<intrusive_ptr<qv::SetImpl>> bones;
  intrusive_ptr<qv::SkinnedMeshImpl> mesh = makeObject<qv::SkinnedMeshImpl>(1u);

  SkinnedScene() {
    qv::SceneNodeArray boneArray;
    boneArray.allocate(kBones);
    for (int32_t limb = 0; limb < 6; ++limb) {
      qv::SetImpl* parent = root.get();
      for (int32_t j = 0; j < 10; ++j) {
        auto bone = makeObject<qv::SetImpl>();
        bone->setTranslation(0.1f * float(limb), 0.5f, 0.0f);
        bone->setOrientation(5.0f * float(j), 0.0f, 0.0f, 1.0f);
        parent->addChild(bone);
        boneArray[int32_t(bones.size())] = bone;
        bones.push_back(bone);
        parent = bone.get();
      }
    }
    auto positions = makeObject<qv::VertexArrayImpl>(kVertices, 3, int32_t(qv::IVertexArray::FLOAT));
    std::vector<float> xyz(size_t(kVertices) * 3);
    for (size_t i = 0; i < xyz.size(); ++i) xyz[i] = float(i % 97) * 0.01f;
    positions->set(0, kVertices, m3g_MemBuffer<float>(xyz.data(), int32_t(xyz.size()), false));
    auto indices = makeObject<qv::VertexArrayImpl>(kVertices, 2, int32_t(qv::IVertexArray::BYTE));
    std::vector<int8_t> boneIndex(size_t(kVertices) * 2);
    for (size_t i = 0; i < boneIndex.size(); ++i) boneIndex[i] = int8_t(i % kBones);
    indices->set(0, kVertices, m3g_MemBuffer<int8_t>(boneIndex.data(), int32_t(boneIndex.size()), false));
    auto vb = makeObject<qv::VertexBufferImpl>();
    vb->setPositions(positions, 1.0f, nullptr);
    const char name[] = "bone_indices";
    vb->setAttribute(ozm_BasicString<char>(name, int32_t(sizeof name) - 1), indices, false);
    mesh->setVertexBuffer(vb);
    mesh->setExterior(0, makeObject<qv::ExteriorImpl>());
    mesh->setSkinning(root, boneArray);
  }
};

void BM_SkinnedMesh60BonesFrame(benchmark::State& state) {
  SkinnedScene scene;
  std::vector<float> uniform(size_t(kBones) * 16);
  float angle = 0.0f;
  for (auto _ : state) {
    // The world's animation moves the skeleton every frame.
    angle += 1.0f;
    for (int32_t limb = 0; limb < 6; ++limb) scene.bones[size_t(limb * 10)]->setOrientation(angle, 0.0f, 0.0f, 1.0f);
    scene.mesh->update();
    const qv::MatrixArray& held = scene.mesh->getExterior(0)->getSkinningBones();
    for (int32_t b = 0; b < held.length(); ++b) std::memcpy(&uniform[size_t(b) * 16], held[b]->elements(), 64);
    benchmark::DoNotOptimize(uniform.data());
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_SkinnedMesh60BonesFrame);

}  // namespace

BENCHMARK_MAIN();
