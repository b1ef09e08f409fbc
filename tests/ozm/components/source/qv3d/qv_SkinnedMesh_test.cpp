// Skinned meshes: bone matrices at rest and after a bone moves, the bone
// count taken from the vertex data and its check against the skeleton,
// the skeleton link, the copy rules of duplicate, and the skeleton's
// cached world matrices when the mesh or one of its ancestors moves.
#include "qv_SkinnedMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "qv_Camera.h"
#include "qv_SceneTestSupport.h"
#include "qv_Set.h"
#include "qv_TestSupport.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

ozm_BasicString<char> text(const std::string& s) { return ozm_BasicString<char>(s.data(), int32_t(s.size())); }

intrusive_ptr<qv::VertexArrayImpl> byteArray(int32_t vertices, int32_t components, std::vector<int> values) {
  auto array = makeObject<qv::VertexArrayImpl>(vertices, components, int32_t(qv::IVertexArray::BYTE));
  std::vector<int8_t> bytes(values.begin(), values.end());
  array->set(0, vertices, m3g_MemBuffer<int8_t>(bytes.data(), int32_t(bytes.size()), false));
  return array;
}

// Three vertices whose bone indices (k per vertex) the caller gives.
intrusive_ptr<qv::VertexBufferImpl> skinnedVertices(int32_t influences, std::vector<int> indices) {
  auto positions = makeObject<qv::VertexArrayImpl>(3, 3, int32_t(qv::IVertexArray::FLOAT));
  std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  positions->set(0, 3, m3g_MemBuffer<float>(p.data(), 9, false));
  auto vb = makeObject<qv::VertexBufferImpl>();
  vb->setPositions(positions, 1.0f, nullptr);
  vb->setAttribute(text("bone_indices"), byteArray(3, influences, std::move(indices)), false);
  return vb;
}

struct Skeleton {
  intrusive_ptr<qv::SetImpl> root;
  std::vector<intrusive_ptr<qv::SetImpl>> bones;
  qv::SceneNodeArray array() const {
    qv::SceneNodeArray a;
    a.allocate(int32_t(bones.size()));
    for (size_t i = 0; i < bones.size(); ++i) a[int32_t(i)] = bones[i];
    return a;
  }
};

// A chain of `count` bones under a root, each one unit above its parent.
Skeleton chain(int32_t count) {
  Skeleton s;
  s.root = makeObject<qv::SetImpl>();
  qv::SetImpl* parent = s.root.get();
  for (int32_t i = 0; i < count; ++i) {
    auto bone = makeObject<qv::SetImpl>();
    bone->setTranslation(0.0f, i == 0 ? 0.0f : 1.0f, 0.0f);
    parent->addChild(bone);
    s.bones.push_back(bone);
    parent = bone.get();
  }
  return s;
}

intrusive_ptr<qv::SkinnedMeshImpl> skinnedMesh(int32_t submeshes, const intrusive_ptr<qv::VertexBufferImpl>& vb) {
  auto mesh = makeObject<qv::SkinnedMeshImpl>(uint32_t(submeshes));
  mesh->setVertexBuffer(vb);
  for (int32_t i = 0; i < submeshes; ++i) mesh->setExterior(uint32_t(i), makeObject<qv::ExteriorImpl>());
  return mesh;
}

void expectIdentity(const qv::MatrixBase& m) {
  qvtest::expectPoint(m, 1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 3.0f);
  qvtest::expectPoint(m, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST(SkinnedMesh, AtRestEveryBoneMatrixIsTheIdentity) {
  Skeleton s = chain(4);
  s.bones[2]->setOrientation(30.0f, 0.0f, 0.0f, 1.0f);
  auto mesh = skinnedMesh(2, skinnedVertices(2, {0, 1, 2, 3, 1, 0}));
  mesh->setSkinning(s.root, s.array());
  mesh->update();
  ASSERT_EQ(mesh->getBoneMatrices().length(), 4);
  for (int32_t i = 0; i < 4; ++i) expectIdentity(*mesh->getBoneMatrices()[i]);
  EXPECT_EQ(mesh->getO3DType(), qv::O3D_SkinnedMesh);
  EXPECT_EQ(mesh->getSkeleton(), s.root);
  EXPECT_EQ(s.root->getParent(), mesh.get());
}

// Its bones move at any time, with or without a skeleton set yet.
TEST(SkinnedMesh, AlwaysPreparesItsDraw) { EXPECT_TRUE(skinnedMesh(1, skinnedVertices(1, {0, 0, 0}))->preparesDraw()); }

TEST(SkinnedMesh, BoneCountFollowsTheDataAndReachesEveryAppearance) {
  Skeleton s = chain(6);
  // Indices (0, 3, 1): four bones are named, whatever the skeleton holds.
  auto mesh = skinnedMesh(2, skinnedVertices(1, {0, 3, 1}));
  mesh->setSkinning(s.root, s.array());
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(mesh->getExterior(i)->isSkinned());
    EXPECT_EQ(mesh->getExterior(i)->getBoneCount(), 4u);
    EXPECT_EQ(mesh->getExterior(i)->getInfluencesPerVertex(), 1u);
  }
  // Negative indices do not count.
  auto negative = skinnedMesh(1, skinnedVertices(1, {-1, -5, 0}));
  Skeleton t = chain(1);
  negative->setSkinning(t.root, t.array());
  EXPECT_EQ(negative->getExterior(0)->getBoneCount(), 1u);
}

TEST(SkinnedMesh, BoneIndexPastTheSkeletonIsRefusedAndChangesNothing) {
  Skeleton first = chain(2);
  auto mesh = skinnedMesh(1, skinnedVertices(1, {0, 1, 0}));
  mesh->setSkinning(first.root, first.array());
  // Data naming bone 3 against a skeleton of three bones.
  mesh->setVertexBuffer(skinnedVertices(1, {0, 3, 1}));
  Skeleton second = chain(3);
  EXPECT_QV_THROW(mesh->setSkinning(second.root, second.array()), KW_OZM_EXCEPTION_IO,
                  "maxBoneIndex >= bones.length()");
  EXPECT_EQ(mesh->getSkeleton(), first.root);
  EXPECT_EQ(mesh->getBones().length(), 2);
  EXPECT_EQ(second.root->getParent(), nullptr);
  EXPECT_EQ(first.root->getParent(), mesh.get());
  EXPECT_EQ(mesh->getExterior(0)->getBoneCount(), 2u);

  auto bare = makeObject<qv::SkinnedMeshImpl>(1u);
  EXPECT_QV_THROW(bare->setSkinning(second.root, second.array()), KW_OZM_EXCEPTION_ILLEGAL_STATE, "!m_vertexBuffer");
  bare->setVertexBuffer(makeObject<qv::VertexBufferImpl>());
  EXPECT_QV_THROW(bare->setSkinning(second.root, second.array()), KW_OZM_EXCEPTION_IO, "bone_indices");
  EXPECT_EQ(second.root->getParent(), nullptr);
}

TEST(SkinnedMesh, MovingABoneChangesTheMatricesTheAppearancesHold) {
  Skeleton s = chain(2);
  auto mesh = skinnedMesh(1, skinnedVertices(1, {0, 1, 1}));
  mesh->setSkinning(s.root, s.array());
  mesh->update();
  const qv::MatrixArray& held = mesh->getExterior(0)->getSkinningBones();
  ASSERT_EQ(held.length(), 2);
  const qv::MatrixImpl* heldBone1 = held[1].get();
  EXPECT_EQ(heldBone1, mesh->getBoneMatrices()[1].get());

  s.bones[1]->setTranslation(0.0f, 1.0f, 5.0f);  // bone 1 moves 5 along z
  mesh->update();
  EXPECT_EQ(mesh->getExterior(0)->getSkinningBones()[1].get(), heldBone1) << "the same matrix object is rewritten";
  // A vertex at bone 1's rest place follows it; bone 0 did not move.
  qvtest::expectPoint(*heldBone1, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 5.0f);
  expectIdentity(*mesh->getBoneMatrices()[0]);

  s.bones[0]->setOrientation(90.0f, 0.0f, 0.0f, 1.0f);  // the chain turns about z
  mesh->update();
  qvtest::expectPoint(*heldBone1, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 5.0f);
  qvtest::expectPoint(*mesh->getBoneMatrices()[0], 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
}

TEST(SkinnedMesh, BonesCannotBeTakenOutAndTheLinkEndsWithTheMesh) {
  Skeleton s = chain(2);
  {
    auto mesh = skinnedMesh(1, skinnedVertices(1, {0, 1, 1}));
    mesh->setSkinning(s.root, s.array());
    EXPECT_QV_THROW(s.root->removeChild(s.bones[0].get()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                    "O3D_SkinnedMesh == tempNode->getO3DType()");
    // Another mesh cannot take a skeleton that is linked.
    auto other = skinnedMesh(1, skinnedVertices(1, {0, 1, 1}));
    EXPECT_QV_THROW(other->setSkinning(s.root, s.array()), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
    EXPECT_FALSE(other->getSkeleton());
    // A skeleton root must be a group.
    EXPECT_QV_THROW(other->setSkinning(intrusive_ptr<qv::SceneNodeImpl>(makeObject<qv::CameraImpl>()), s.array()),
                    KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, nullptr);
  }
  EXPECT_EQ(s.root->getParent(), nullptr);
  s.root->removeChild(s.bones[0].get());
  EXPECT_EQ(s.root->getChildCount(), 0);
}

TEST(SkinnedMesh, AnimatingTheMeshAnimatesItsSkeleton) {
  Skeleton s = chain(2);
  auto track = qvtest::makeTrack(qvtest::makeChain(3, {{0, {0, 0, 0}}, {1000, {0, 0, 10}}}, 1000),
                                 qv::IAnimationTrack::TRANSLATION, qvtest::makeAnimator());
  s.bones[1]->addAnimationTrack(track, 0);
  auto mesh = skinnedMesh(1, skinnedVertices(1, {0, 1, 1}));
  // Setting the skinning poses the skeleton at world time 0.
  mesh->setSkinning(s.root, s.array());
  float x = 0, y = 0, z = 0;
  s.bones[1]->getTranslation(&x, &y, &z);
  EXPECT_EQ(y, 0.0f);
  mesh->animate(500);
  mesh->update();
  // Set up at world time 0 (z = 0); now at z = 5.
  qvtest::expectPoint(*mesh->getBoneMatrices()[1], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f);
}

TEST(SkinnedMesh, DuplicateHidesTheSourceAndSharesTheSkeletonNodes) {
  Skeleton s = chain(3);
  auto vb = skinnedVertices(1, {0, 2, 1});
  auto mesh = skinnedMesh(2, vb);
  mesh->setSkinning(s.root, s.array());
  mesh->update();
  auto sourceAppearance = mesh->getExterior(0);
  s.bones[2]->setTranslation(3.0f, 0.0f, 0.0f);  // the copy takes its bind pose anew (at world time 0)

  auto copy = boost::static_pointer_cast<qv::SkinnedMeshImpl>(mesh->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getO3DType(), qv::O3D_SkinnedMesh);
  EXPECT_FALSE(mesh->isRenderingEnabled());
  EXPECT_TRUE(copy->isRenderingEnabled());
  EXPECT_EQ(copy->getVertexBuffer(), vb);
  EXPECT_EQ(copy->getIndexBuffer(0), mesh->getIndexBuffer(0));
  // Its own appearances, skinned like the source's, which stay as they were.
  for (uint32_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(copy->getExterior(i));
    EXPECT_NE(copy->getExterior(i), mesh->getExterior(i));
    EXPECT_TRUE(copy->getExterior(i)->isSkinned());
    EXPECT_EQ(copy->getExterior(i)->getBoneCount(), 3u);
  }
  EXPECT_EQ(mesh->getExterior(0), sourceAppearance);
  EXPECT_EQ(sourceAppearance->getSkinningBones()[0], mesh->getBoneMatrices()[0]);
  // The same skeleton nodes; the parent link stays with the source.
  EXPECT_EQ(copy->getSkeleton(), s.root);
  ASSERT_EQ(copy->getBones().length(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(copy->getBones()[i], s.bones[size_t(i)]);
  EXPECT_EQ(s.root->getParent(), mesh.get());
  // Bone matrices of its own, at rest in the pose it was made in.
  copy->update();
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NE(copy->getBoneMatrices()[i], mesh->getBoneMatrices()[i]);
    expectIdentity(*copy->getBoneMatrices()[i]);
  }
  // The source's bind pose is the old one: bone 2 moved since.
  mesh->update();
  qvtest::expectPoint(*mesh->getBoneMatrices()[2], 0.0f, 0.0f, 0.0f, 3.0f, -1.0f, 0.0f);

  // When the source goes, the skeleton is free; the copy keeps using it.
  mesh.reset();
  EXPECT_EQ(s.root->getParent(), nullptr);
  copy->update();
  expectIdentity(*copy->getBoneMatrices()[2]);
}

// ---- the skeleton's place in the world ----------------------------------------------------

// A skinned mesh in a group in a group, its three-bone skeleton, a plain
// node hung on the last bone (as a caller attaches something to a hand),
// and a second group the mesh may be moved to. With `placedAbove` every
// node above the skeleton starts transformed; else they start untouched,
// so that the matrices below are made the short way (translation alone)
// before the move.
struct PlacedRig {
  explicit PlacedRig(bool placedAbove) {
    grandparent->addChild(parent);
    grandparent->addChild(elsewhere);
    parent->addChild(mesh);
    elsewhere->setTranslation(-2.0f, 0.0f, 1.0f);
    skeleton.bones[2]->addChild(attachment);
    attachment->setTranslation(0.0f, 0.0f, 0.5f);
    mesh->setSkinning(skeleton.root, skeleton.array());
    if (placedAbove) {
      grandparent->setTranslation(0.0f, 0.0f, -1.0f);
      parent->setOrientation(30.0f, 0.0f, 1.0f, 0.0f);
      mesh->setTranslation(1.0f, 0.0f, 0.0f);
    }
  }
  // The mesh and every node below it, root first and the attachment last.
  std::vector<qv::SceneNodeImpl*> meshAndBelow() const {
    std::vector<qv::SceneNodeImpl*> nodes = {mesh.get(), skeleton.root.get()};
    for (const auto& bone : skeleton.bones) nodes.push_back(bone.get());
    nodes.push_back(attachment.get());
    return nodes;
  }

  intrusive_ptr<qv::SetImpl> grandparent = makeObject<qv::SetImpl>();
  intrusive_ptr<qv::SetImpl> parent = makeObject<qv::SetImpl>();
  intrusive_ptr<qv::SetImpl> elsewhere = makeObject<qv::SetImpl>();
  Skeleton skeleton = chain(3);
  intrusive_ptr<qv::SceneNodeImpl> attachment = makeObject<qv::SceneNodeImpl>();
  intrusive_ptr<qv::SkinnedMeshImpl> mesh = skinnedMesh(1, skinnedVertices(1, {0, 1, 2}));
};

// The node's matrix to its root's space made here from the composites
// alone, without any cache: the composites of its ancestors, the nearest
// last, before its own.
qv::MatrixBase fromScratch(const qv::SceneNodeImpl* node) {
  qv::MatrixBase world;
  node->getCompositeTransform(&world);
  for (const qv::SceneNodeImpl* above = node->getParent(); above != nullptr; above = above->getParent()) {
    qv::MatrixBase composite;
    above->getCompositeTransform(&composite);
    world.preMultiply(composite);
  }
  return world;
}

// Up to rounding, which grows with the elements: the products are taken in
// another order than the caches take them, and a random series moves the
// nodes hundreds of units away.
void expectNearMatrix(const qv::MatrixBase& actual, const qv::MatrixBase& expected, const std::string& what) {
  qv::MatrixBase a(actual);
  qv::MatrixBase e(expected);
  a.materialize();
  e.materialize();
  for (int i = 0; i < 16; ++i) {
    const float tolerance = 1e-5f * std::max(10.0f, std::fabs(e.elements()[i]));
    ASSERT_NEAR(a.elements()[i], e.elements()[i], tolerance) << what << ", element " << i;
  }
}

// Every way the mesh's place changes: its own transform through each kind
// of setter and through animation, an ancestor's transform, and a new
// parent. `value` varies the change (a random series applies them often).
struct PlaceChange {
  const char* name;
  void (*apply)(PlacedRig& rig, float value);
};

const PlaceChange kPlaceChanges[] = {
    {"MeshTranslation", [](PlacedRig& r, float v) { r.mesh->setTranslation(4.0f + v, 0.0f, -2.0f); }},
    {"MeshTranslatedBy", [](PlacedRig& r, float v) { r.mesh->translate(0.0f, 3.0f, v); }},
    {"MeshOrientation", [](PlacedRig& r, float v) { r.mesh->setOrientation(90.0f + 10.0f * v, 0.0f, 0.0f, 1.0f); }},
    {"MeshPostRotation", [](PlacedRig& r, float v) { r.mesh->postRotate(45.0f + v, 1.0f, 0.0f, 0.0f); }},
    {"MeshScale", [](PlacedRig& r, float v) { r.mesh->setScale(2.0f, 0.5f, 3.0f + v); }},
    {"MeshTransform",
     [](PlacedRig& r, float v) {
       qv::MatrixBase m;
       m.postTranslate(0.0f, v, 5.0f);
       m.postRotate(30.0f, 0.0f, 1.0f, 0.0f);
       r.mesh->setTransform(&m);
     }},
    {"MeshTransformRowMajor",
     [](PlacedRig& r, float v) {
       const float rowMajor[16] = {1, 0, 0, v, 0, 2, 0, 0, 0, 0, 1, -3, 0, 0, 0, 1};
       r.mesh->setTransform(rowMajor);
     }},
    {"MeshAnimatedProperty",
     [](PlacedRig& r, float v) {
       const float values[3] = {v, -1.0f, 2.0f};
       r.mesh->updateProperty(qv::IAnimationTrack::TRANSLATION, values, 3);
     }},
    {"MeshAnimated",
     [](PlacedRig& r, float v) {
       if (r.mesh->getAnimationTrackCount() == 0) {
         auto track = qvtest::makeTrack(qvtest::makeChain(3, {{0, {0, 0, 0}}, {1000, {10, 0, -10}}}, 1000),
                                        qv::IAnimationTrack::TRANSLATION, qvtest::makeAnimator());
         r.mesh->addAnimationTrack(track, 0);
       }
       r.mesh->animate(int32_t(500.0f + 100.0f * v));
     }},
    {"ParentTranslation", [](PlacedRig& r, float v) { r.parent->setTranslation(0.0f, -3.0f, v); }},
    {"ParentOrientation", [](PlacedRig& r, float v) { r.parent->setOrientation(-60.0f + v, 0.0f, 0.0f, 1.0f); }},
    {"GrandparentTranslation", [](PlacedRig& r, float v) { r.grandparent->translate(5.0f, 5.0f, v); }},
    {"GrandparentScale", [](PlacedRig& r, float v) { r.grandparent->setScale(3.0f + v, 3.0f, 3.0f); }},
    {"MeshMovedToTheOtherGroup",
     [](PlacedRig& r, float) {
       qv::SetImpl* from = static_cast<qv::SetImpl*>(r.mesh->getParent());
       if (from != nullptr) from->removeChild(r.mesh.get());
       (from == r.parent.get() ? r.elsewhere : r.parent)->addChild(r.mesh);
     }},
    {"MeshTakenOutOfItsGroup",
     [](PlacedRig& r, float) {
       qv::SetImpl* from = static_cast<qv::SetImpl*>(r.mesh->getParent());
       if (from != nullptr) from->removeChild(r.mesh.get());
     }},
};

// Names the change in a failure's parameter line.
void PrintTo(const PlaceChange& change, std::ostream* out) { *out << change.name; }

class SkeletonPlace : public testing::TestWithParam<std::tuple<PlaceChange, bool>> {};

// Each node's matrix is read once (so that it is cached), the place
// changes, and every node below the mesh must give the matrix made from
// scratch, read from the attachment up (each read makes its parents'
// matrices on the way) and then again from the mesh down. A caller's
// transform between the attachment and the root through the caches must
// equal the one made without them.
TEST_P(SkeletonPlace, CachedWorldMatricesFollowTheMesh) {
  const PlaceChange& change = std::get<0>(GetParam());
  PlacedRig rig(std::get<1>(GetParam()));
  const std::vector<qv::SceneNodeImpl*> nodes = rig.meshAndBelow();
  for (qv::SceneNodeImpl* node : nodes) node->getWorldMatrix(nullptr);
  for (qv::SceneNodeImpl* node : nodes) ASSERT_FALSE(node->isWorldMatrixDirty());

  change.apply(rig, 1.0f);
  for (size_t i = nodes.size(); i-- > 0;)
    ASSERT_NO_FATAL_FAILURE(
        expectNearMatrix(*nodes[i]->getWorldMatrix(nullptr), fromScratch(nodes[i]), "node " + std::to_string(i)));
  for (size_t i = 0; i < nodes.size(); ++i)
    ASSERT_NO_FATAL_FAILURE(
        expectNearMatrix(nodes[i]->worldMatrix(), fromScratch(nodes[i]), "read again, node " + std::to_string(i)));

  qv::SceneNodeImpl* root = rig.attachment->getRoot();
  qv::MatrixBase cached;
  ASSERT_TRUE(rig.attachment->getTransformTo(root, &cached));
  auto uncached = makeObject<qv::MatrixImpl>();
  ASSERT_TRUE(rig.attachment->getTransformTo(intrusive_ptr<qv::SceneNodeImpl>(root), uncached));
  expectNearMatrix(cached, *uncached, "transform to the root");
}

INSTANTIATE_TEST_SUITE_P(Changes, SkeletonPlace, testing::Combine(testing::ValuesIn(kPlaceChanges), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<PlaceChange, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "PlacedAbove" : "UntouchedAbove");
                         });

// The changes one after another in a seeded random series, each followed
// by reads of a random part of the nodes in a random order: nodes left
// unread stay behind while others are made again, which is where a change
// that stops at a node already marked could miss the skeleton.
TEST(SkeletonPlaceSeries, CachedWorldMatricesFollowARandomSeriesOfChanges) {
  for (bool placedAbove : {false, true}) {
    PlacedRig rig(placedAbove);
    const std::vector<qv::SceneNodeImpl*> nodes = rig.meshAndBelow();
    uint32_t seed = placedAbove ? 99u : 2024u;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    for (int step = 0; step < 3000; ++step) {
      const PlaceChange& change = kPlaceChanges[next() % std::size(kPlaceChanges)];
      change.apply(rig, float(next() % 5) - 2.0f);
      const uint32_t reads = next();
      for (size_t k = 0; k < nodes.size(); ++k) {
        if ((reads >> k) % 2 == 0) continue;
        qv::SceneNodeImpl* node = nodes[next() % nodes.size()];
        ASSERT_NO_FATAL_FAILURE(expectNearMatrix(*node->getWorldMatrix(nullptr), fromScratch(node),
                                                 "step " + std::to_string(step) + " (" + change.name + ")"));
      }
    }
  }
}

// A copy made by duplicate shares the skeleton nodes, whose parent stays
// the source: the bones' world matrices follow the source's place, not the
// copy's, until the source lets go of the skeleton, which then stands
// alone. The copy's own bone matrices (relative to the root) are not
// placed at all, so its skin is drawn where the copy is.
TEST(SkeletonPlaceOfACopy, IsTheSourcesUntilTheSourceGoes) {
  PlacedRig rig(true);
  auto copy = boost::static_pointer_cast<qv::SkinnedMeshImpl>(rig.mesh->duplicate());
  ASSERT_TRUE(copy);
  rig.elsewhere->addChild(copy);
  const std::vector<qv::SceneNodeImpl*> nodes = rig.meshAndBelow();
  for (qv::SceneNodeImpl* node : nodes) node->getWorldMatrix(nullptr);
  const qv::MatrixBase before(*rig.attachment->getWorldMatrix(nullptr));

  copy->setTranslation(7.0f, 0.0f, 0.0f);
  EXPECT_EQ(rig.skeleton.root->getParent(), rig.mesh.get());
  expectNearMatrix(*rig.attachment->getWorldMatrix(nullptr), before, "after the copy moved");
  copy->update();
  expectIdentity(*copy->getBoneMatrices()[2]);

  rig.mesh->setTranslation(0.0f, 7.0f, 0.0f);
  for (qv::SceneNodeImpl* node : nodes)
    ASSERT_NO_FATAL_FAILURE(expectNearMatrix(*node->getWorldMatrix(nullptr), fromScratch(node), "after the source"));

  rig.parent->removeChild(rig.mesh.get());
  rig.mesh.reset();
  EXPECT_EQ(rig.skeleton.root->getParent(), nullptr);
  qv::MatrixBase alone;
  rig.skeleton.root->getCompositeTransform(&alone);
  expectNearMatrix(*rig.skeleton.root->getWorldMatrix(nullptr), alone, "after the source went");
  expectNearMatrix(*rig.attachment->getWorldMatrix(nullptr), fromScratch(rig.attachment.get()),
                   "attachment after the source went");
  // Moving the copy still leaves the skeleton where it stands.
  copy->translate(1.0f, 0.0f, 0.0f);
  expectNearMatrix(*rig.skeleton.root->getWorldMatrix(nullptr), alone, "after the copy moved again");
}

}  // namespace
