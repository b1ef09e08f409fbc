/*
 * These tests check how a skinned mesh turns the poses of its bones into skinned positions,
 * normals and bounds. Most build a Rig with makeRig, bind vertex ranges with addTransform, move
 * bones, call updateSkin and then read the 16.16 values of the skin buffer. That order matters: a
 * binding records the pose its bone has at that moment, so only movement after it shifts vertices.
 * Other tests cover refused bindings, reuse of the caches, duplication, picking and the marking of
 * stale global transforms.
 */
#include "M3gTest.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "MeshFixtures.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_RayIntersection.h"
#include "m3g/m3g_SkinnedMesh.h"

namespace {

using namespace mesh_fixtures;

// A skinned mesh over `count` vertices on the x axis at x = 0, 1, 2, ...
// (with normals (1, 0, 0)), with a skeleton of `bones` groups.
struct Rig {
  com_Ref<m3g_SkinnedMesh> mesh;
  com_Ref<m3g_Group> skeleton;
  // In the order makeRig adds them to the skeleton, so bones[0] is its first child.
  std::vector<com_Ref<m3g_Group>> bones;

  // The scale 0x10000 is 1.0, so a vertex at x = 2 reads as 2 * One. Call updateSkin first when a
  // bone has moved, since this only reads what the skin holds.
  const int32_t* positions() const { return mesh->skin->getPositionsFixed(0x10000); }
  // Fetches the pointer anew on each call, so the result stays right after an update that rebuilds
  // the cache. v must be below the rig's vertex count.
  std::vector<int32_t> vertex(int32_t v) const {
    const int32_t* p = positions();
    return {p[3 * v], p[3 * v + 1], p[3 * v + 2]};
  }
};

// Builds the mesh and hangs the bones below it but binds none, so each test chooses its own rest
// pose. The strip names vertices 0 to 2 whatever the count is, so the rigs of two vertices serve
// for skinning only, not for picking.
Rig makeRig(int32_t count, int32_t boneCount) {
  Rig rig;
  std::vector<int32_t> tenths;
  std::vector<int32_t> normals;
  for (int32_t v = 0; v < count; ++v) {
    // Positions are stored in tenths: vertex 2 is stored as 20 and read back as 2.0.
    tenths.insert(tenths.end(), {10 * v, 0, 0});
    normals.insert(normals.end(), {100, 0, 0});
  }
  auto vb = bufferOf(tenths);
  vb->setNormals(bytes(3, normals).get());
  auto indices = strip({0, 1, 2});
  // With no face culled, the winding of the triangle cannot decide whether a pick hits it.
  auto look = appearance(m3g_PolygonMode::CULL_NONE);
  m3g_IndexBuffer* const buffers[1] = {indices.get()};
  m3g_Appearance* const looks[1] = {look.get()};
  rig.mesh.reset(new m3g_SkinnedMesh());
  rig.mesh->init(vb.get(), buffers, 1, looks, 1);
  rig.skeleton.reset(new m3g_Group());
  for (int32_t b = 0; b < boneCount; ++b) {
    rig.bones.emplace_back(new m3g_Group());
    rig.skeleton->addChild(rig.bones.back().get());
  }
  rig.mesh->setSkeleton(rig.skeleton.get());
  return rig;
}

// 1.0 in 16.16 fixed point.
constexpr int32_t One = 0x10000;

class SkinTest : public FrameworkTest {};

TEST_F(SkinTest, SkeletonHangsBelowTheMesh) {
  Rig rig = makeRig(3, 1);
  EXPECT_EQ(rig.skeleton->parent, rig.mesh.get());
  EXPECT_EQ(rig.mesh->getClassBits(), 10);
  rig.bones[0]->userId = 42;
  com_Ref<m3g_Object3D> found;
  rig.mesh->find(42, found.slot());
  EXPECT_EQ(found.get(), rig.bones[0].get());
  // The factor is set on the mesh and read two levels down, so it has to pass through the skeleton
  // to reach the bone.
  rig.mesh->setAlphaFactor(0x8000);
  EXPECT_EQ(rig.bones[0]->inheritedAlpha, 0x8000);
  // Asking for the global transform makes it valid, so the mark found after setTranslation can
  // only come from the move of the mesh.
  rig.bones[0]->getGlobalTransform(nullptr);
  ASSERT_EQ(rig.bones[0]->globalInvalid, 0);
  rig.mesh->setTranslation(1, 0, 0);
  EXPECT_EQ(rig.bones[0]->globalInvalid, 1);
  com_Ref<m3g_VertexBuffer> drawn;
  rig.mesh->getVertexBuffer(drawn.slot());
  // Whoever asks the mesh for its vertex buffer gets the skinned one; the unskinned values stay
  // reachable as the skin's source.
  EXPECT_EQ(drawn.get(), rig.mesh->skin);
  EXPECT_EQ(rig.mesh->skin->source, rig.mesh->vertexBuffer);
}

TEST_F(SkinTest, OneBoneMovesItsVerticesFromTheRestPose) {
  Rig rig = makeRig(4, 1);
  // The bone is bound at (1, 0, 0) and then goes to (1, 2, 0), so its vertices move by the
  // difference (0, 2, 0): vertex 1 goes from (1, 0, 0) to (1, 2, 0).
  rig.bones[0]->setTranslation(1, 0, 0);
  ASSERT_TRUE(rig.mesh->addTransform(rig.bones[0].get(), 1, 1, 2));
  rig.bones[0]->setTranslation(1, 2, 0);
  // Skinned positions are in the mesh's own coordinates, so moving the mesh itself must not show
  // in them.
  rig.mesh->setTranslation(5, 5, 5);
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  EXPECT_EQ(rig.vertex(0), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(rig.vertex(1), (std::vector<int32_t>{One, 2 * One, 0}));
  EXPECT_EQ(rig.vertex(2), (std::vector<int32_t>{2 * One, 2 * One, 0}));
  EXPECT_EQ(rig.vertex(3), (std::vector<int32_t>{3 * One, 0, 0}));
  // Vertices 0 and 3 are bound to no bone and drawn where they lie.
  EXPECT_EQ((std::vector<int32_t>(rig.mesh->skin->boundsMin, rig.mesh->skin->boundsMin + 3)),
            (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ((std::vector<int32_t>(rig.mesh->skin->boundsMax, rig.mesh->skin->boundsMax + 3)),
            (std::vector<int32_t>{3 * One, 2 * One, 0}));
  Matrix4 rest;
  ASSERT_TRUE(rig.mesh->getBoneTransform(rig.bones[0].get(), &rest));
  // The rest transform is the inverse of the bone's pose at binding: a translation of 1 along x
  // gives -1 here.
  EXPECT_EQ(rest.m[3], -One);
}

TEST_F(SkinTest, NormalsTurnWithTheirBone) {
  Rig rig = makeRig(3, 1);
  rig.mesh->addTransform(rig.bones[0].get(), 1, 0, 3);
  // A quarter turn about z takes the normal (1, 0, 0) to (0, 1, 0) and vertex 2 from (2, 0, 0) to
  // (0, 2, 0). The tolerances leave room for fixed-point rounding.
  rig.bones[0]->setOrientation(90, 0, 0, 1);
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  const int32_t* n = rig.mesh->skin->getNormalsFixed();
  ASSERT_NE(n, nullptr);
  EXPECT_NEAR(n[0], 0, 2);
  EXPECT_NEAR(n[1], One, 2);
  EXPECT_NEAR(rig.vertex(2)[1], 2 * One, 4);
}

// With weights 1, 5 and 3 the lightest bone is dropped and the others are scaled to 5/8 and 3/8.
// Moves of 8 then give x = 5 and y = 3, while z stays 0 because the bone that went along z has no
// share. The reported weight is likewise 5/8, not 5/9.
TEST_F(SkinTest, AVertexOfThreeBonesFollowsTheTwoHeaviest) {
  Rig rig = makeRig(3, 3);
  ASSERT_TRUE(rig.mesh->addTransform(rig.bones[0].get(), 1, 0, 1));
  ASSERT_TRUE(rig.mesh->addTransform(rig.bones[1].get(), 5, 0, 1));
  ASSERT_TRUE(rig.mesh->addTransform(rig.bones[2].get(), 3, 0, 1));
  EXPECT_EQ(rig.mesh->skin->disjoint, 0);
  rig.bones[0]->setTranslation(0, 0, 8);
  rig.bones[1]->setTranslation(8, 0, 0);
  rig.bones[2]->setTranslation(0, 8, 0);
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  EXPECT_EQ(rig.vertex(0), (std::vector<int32_t>{5 * One, 3 * One, 0}));
  int32_t indices[1];
  float weights[1] = {0.0f};
  EXPECT_EQ(rig.mesh->getBoneVertices(rig.bones[1].get(), indices, weights, 1), 1);
  EXPECT_EQ(indices[0], 0);
  EXPECT_FLOAT_EQ(weights[0], 5.0f / 8.0f);
}

// The weights add up to 40000, more than a signed 16-bit value holds, yet each bone must count
// exactly half: vertex 1 goes from (1, 0, 0) to (2, 1, 0), compared without tolerance.
TEST_F(SkinTest, LargeEqualWeightsShareExactlyHalf) {
  Rig rig = makeRig(2, 2);
  rig.mesh->addTransform(rig.bones[0].get(), 20000, 0, 2);
  rig.mesh->addTransform(rig.bones[1].get(), 20000, 0, 2);
  rig.bones[0]->setTranslation(2, 0, 0);
  rig.bones[1]->setTranslation(0, 2, 0);
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  EXPECT_EQ(rig.vertex(1), (std::vector<int32_t>{2 * One, One, 0}));
}

// A weight sum of zero cannot be divided by, so each of the two bones counts half and vertex 0
// lands on (1, 1, 0). Even so, getBoneVertices reports no vertex for such a bone.
TEST_F(SkinTest, BindingsWithoutWeightShareTheirVertexEvenly) {
  Rig rig = makeRig(2, 2);
  rig.mesh->addTransform(rig.bones[0].get(), 0, 0, 2);
  rig.mesh->addTransform(rig.bones[1].get(), 0, 0, 2);
  rig.bones[0]->setTranslation(2, 0, 0);
  rig.bones[1]->setTranslation(0, 2, 0);
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  EXPECT_EQ(rig.vertex(0), (std::vector<int32_t>{One, One, 0}));
  EXPECT_EQ(rig.mesh->getBoneVertices(rig.bones[0].get(), nullptr, nullptr, 0), 0);
}

TEST_F(SkinTest, OverlapSwitchesFromTheDisjointPath) {
  struct Case {
    std::vector<std::vector<int32_t>> ranges;  // first, count
    uint8_t disjoint;
  };
  // Ranges that only touch, such as 0 to 9 and 10 to 19, share no vertex and stay disjoint. The
  // range 5 to 25 cuts into both of its neighbours, and 0 to 99 contains 10 to 19. One bone is
  // used throughout, so the ranges alone decide.
  const Case cases[] = {
      {{{0, 10}, {20, 10}}, 1}, {{{0, 10}, {20, 10}, {5, 21}}, 0}, {{{10, 10}, {0, 100}}, 0}, {{{0, 10}, {10, 10}}, 1}};
  for (const Case& c : cases) {
    Rig rig = makeRig(100, 1);
    for (const auto& r : c.ranges) rig.mesh->addTransform(rig.bones[0].get(), 1, r[0], r[1]);
    EXPECT_EQ(rig.mesh->skin->disjoint, c.disjoint) << c.ranges.size();
  }
}

TEST_F(SkinTest, BindingPastTheLastVertexFailsTheUpdate) {
  Rig rig = makeRig(4, 1);
  // Vertices 2 to 4 are bound although the last one is 3. addTransform accepts this; the range is
  // held against the source's vertex count only in updateSkin.
  ASSERT_TRUE(rig.mesh->addTransform(rig.bones[0].get(), 1, 2, 3));
  EXPECT_FALSE(rig.mesh->updateSkin(nullptr));
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
}

TEST_F(SkinTest, NothingMovedNothingIsRecomputed) {
  Rig rig = makeRig(3, 1);
  rig.mesh->addTransform(rig.bones[0].get(), 1, 0, 3);
  rig.bones[0]->setTranslation(0, 1, 0);
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  int32_t* cache = rig.mesh->skin->positionCache;
  // A planted value shows whether the cache is written: it must survive an update with nothing
  // moved and give way once the bone moves. Index 1 is the y of vertex 0.
  cache[1] = 12345;
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  EXPECT_EQ(cache[1], 12345);
  rig.bones[0]->setTranslation(0, 3, 0);
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  EXPECT_EQ(rig.mesh->skin->positionCache[1], 3 * One);
}

// A box that left out a drawn vertex would let culling drop a mesh in view.
TEST_F(SkinTest, TheBoxHoldsEveryVertexWhetherABoneMovesItOrNot) {
  struct Case {
    int32_t first, count;  // the one bone's vertices
    int32_t x, y, z;       // where the bone goes
  };
  // In the third case vertices 2 to 4 go to x = -98 to -96 while the rest stay, so the box must
  // reach from -98 to 5.
  const Case cases[] = {{0, 6, 40, 0, 0},   {1, 2, 100, 0, 0}, {2, 3, -100, 30, 0},
                        {0, 1, 0, 0, -200}, {5, 1, 0, 50, 50}, {1, 4, -7, -7, -7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vertices " << c.first << "+" << c.count << " to " << c.x << "," << c.y << ","
                                    << c.z);
    Rig rig = makeRig(6, 1);
    ASSERT_TRUE(rig.mesh->addTransform(rig.bones[0].get(), 1, c.first, c.count));
    rig.bones[0]->setTranslation(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z));
    ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
    const m3g_VertexBuffer* skin = rig.mesh->skin;
    for (int32_t axis = 0; axis < 3; ++axis) {
      // The box is compared with the exact extremes of the skinned vertices, so one that is too
      // large fails as well as one that is too small.
      int32_t least = INT32_MAX, most = INT32_MIN;
      for (int32_t v = 0; v < 6; ++v) {
        least = std::min(least, rig.vertex(v)[axis]);
        most = std::max(most, rig.vertex(v)[axis]);
      }
      EXPECT_EQ(skin->boundsMin[axis], least) << "axis " << axis;
      EXPECT_EQ(skin->boundsMax[axis], most) << "axis " << axis;
    }
  }
}

TEST_F(SkinTest, UnboundMeshIsBoxedOverAllItsVertices) {
  Rig rig = makeRig(3, 1);
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  EXPECT_EQ(rig.mesh->skin->boundsMin[0], 0);
  EXPECT_EQ(rig.mesh->skin->boundsMax[0], 2 * One);
  EXPECT_EQ(rig.vertex(2), (std::vector<int32_t>{2 * One, 0, 0}));
}

TEST_F(SkinTest, SingularBoneBindsNothing) {
  Rig rig = makeRig(3, 2);
  // A zero scale leaves the bone's matrix without an inverse, so no rest transform can be made and
  // no binding may be left behind.
  rig.bones[0]->setScale(0, 1, 1);
  EXPECT_FALSE(rig.mesh->addTransform(rig.bones[0].get(), 1, 0, 3));
  EXPECT_EQ(pendingName(), "java/lang/ArithmeticException");
  EXPECT_EQ(rig.mesh->skin->bindings, nullptr);
  m3g_Node* const bones[2] = {rig.bones[1].get(), rig.bones[0].get()};
  const int32_t triples[6] = {0, 1, 1, 1, 1, 1};
  // The return value counts the bindings made: the first bone stays bound although the second is
  // refused.
  EXPECT_EQ(rig.mesh->addTransforms(bones, triples, 2), 1);
  EXPECT_EQ(rig.mesh->getBoneVertices(rig.bones[1].get(), nullptr, nullptr, 0), 1);
}

TEST_F(SkinTest, EarlierPendingExceptionDoesNotStopBinding) {
  Rig rig = makeRig(3, 1);
  // An exception raised earlier must not be taken for a failure of the binding or of the update.
  com_Exception::raise(com_Exception::IOException);
  EXPECT_TRUE(rig.mesh->addTransform(rig.bones[0].get(), 1, 0, 3));
  rig.bones[0]->setTranslation(0, 1, 0);
  EXPECT_TRUE(rig.mesh->updateSkin(nullptr));
  EXPECT_EQ(rig.vertex(0)[1], One);
}

TEST_F(SkinTest, BadRangesAreRefused) {
  Rig rig = makeRig(3, 1);
  EXPECT_FALSE(rig.mesh->addTransform(rig.bones[0].get(), 1, 0, 0));
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  com_Exception::clear();
  // This range would take in vertex 65536, one more than a 16-bit index can name, so it is refused
  // at once, whatever the mesh's vertex count.
  EXPECT_FALSE(rig.mesh->addTransform(rig.bones[0].get(), 1, 65535, 2));
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  com_Exception::clear();
  EXPECT_FALSE(rig.mesh->addTransform(nullptr, 1, 0, 1));
  EXPECT_EQ(pendingName(), "java/lang/NullPointerException");
  EXPECT_EQ(rig.mesh->skin->bindings, nullptr);
}

TEST_F(SkinTest, ACopyOfAPosedMeshKeepsTheRestPose) {
  Rig rig = makeRig(3, 1);
  rig.bones[0]->setTranslation(1, 0, 0);
  rig.mesh->addTransform(rig.bones[0].get(), 1, 0, 3);
  // The bone moves between binding and copying. If the copy took its rest pose from the bone as it
  // now stands, its vertices would stay at y = 0 instead of 4.
  rig.bones[0]->setTranslation(1, 4, 0);
  com_Ref<m3g_Object3D> copy;
  rig.mesh->duplicate(copy.slot());
  ASSERT_TRUE(com_isInstance<m3g_SkinnedMesh>(copy.get()));
  auto* twin = static_cast<m3g_SkinnedMesh*>(copy.get());
  ASSERT_NE(twin->skeleton, nullptr);
  EXPECT_NE(twin->skeleton, rig.skeleton.get());
  EXPECT_EQ(twin->skeleton->parent, twin);
  ASSERT_NE(twin->skin->bindings, nullptr);
  // The copied binding must follow the copy's own bone, or moving the original's bone would deform
  // the copy. The source vertex buffer, in contrast, is shared.
  EXPECT_EQ(twin->skin->bindings->bone, twin->skeleton->firstChild);
  EXPECT_EQ(twin->vertexBuffer, rig.mesh->vertexBuffer);
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  ASSERT_TRUE(twin->updateSkin(nullptr));
  const int32_t* p = twin->skin->getPositionsFixed(0x10000);
  EXPECT_EQ((std::vector<int32_t>(p, p + 9)), (std::vector<int32_t>(rig.positions(), rig.positions() + 9)));
  EXPECT_EQ(p[4], 4 * One);
}

TEST_F(SkinTest, PickingTestsTheSkinnedTriangle) {
  Rig rig = makeRig(3, 1);
  // Vertex 2 lifted to (0, 1, 0) so that the three make a triangle.
  const int16_t lifted[3] = {0, 10, 0};
  rig.mesh->vertexBuffer->positions->set(2, 1, lifted);
  rig.mesh->addTransform(rig.bones[0].get(), 1, 0, 3);
  rig.bones[0]->setTranslation(5, 0, 0);
  com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
  // The moved triangle has corners (5, 0), (6, 0) and (5, 1), and the ray crosses it at (5.2,
  // 0.2). The test does not call updateSkin, so the pick has to bring the skin up to date itself.
  const Segment at = segment(5.2f, 0.2f, 1, 5.2f, 0.2f, -1);
  EXPECT_TRUE(rig.mesh->rayIntersect(at.points, record.get(), nullptr));
  EXPECT_EQ(record->intersected, rig.mesh.get());
  // The normal comes from the skinned normals.
  EXPECT_EQ((std::vector<int32_t>(record->normal, record->normal + 3)), (std::vector<int32_t>{One, 0, 0}));
  // This ray would hit the triangle where it lay before the bone moved, so a miss shows that the
  // source positions are not used.
  const Segment rest = segment(0.2f, 0.2f, 1, 0.2f, 0.2f, -1);
  EXPECT_FALSE(rig.mesh->rayIntersect(rest.points, nullptr, nullptr));
}

TEST_F(SkinTest, SkinnedPositionsFollowTheRenderersScaleFactor) {
  Rig rig = makeRig(3, 1);
  ASSERT_TRUE(rig.mesh->updateSkin(nullptr));
  // 0x8000 is a scale of 0.5, so the x of vertex 2, at index 6, comes out as 1.0 instead of 2.0.
  const int32_t* half = rig.mesh->skin->getPositionsFixed(0x8000);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half[6], One);
}

TEST_F(SkinTest, AMoveOfTheMeshOrOfItsCopyMarksTheSkeleton) {
  Rig rig = makeRig(3, 1);
  com_Ref<m3g_Object3D> copy;
  rig.mesh->duplicate(copy.slot());
  ASSERT_TRUE(com_isInstance<m3g_SkinnedMesh>(copy.get()));
  auto* twin = static_cast<m3g_SkinnedMesh*>(copy.get());
  // Both meshes are tried because the copy got its skeleton through duplicate, not through
  // setSkeleton, and its moves must reach that skeleton too.
  for (m3g_SkinnedMesh* mesh : {rig.mesh.get(), twin}) {
    ASSERT_NE(mesh->skeleton, nullptr);
    // This first call makes the global transform valid; without it the mark tested below could be
    // left over from construction.
    EXPECT_FLOAT_EQ(mesh->skeleton->getGlobalTransform(nullptr)->m[3], 0.0f);
    mesh->setTranslation(2, 0, 0);
    EXPECT_EQ(mesh->skeleton->globalInvalid, 1);
    EXPECT_FLOAT_EQ(mesh->skeleton->getGlobalTransform(nullptr)->m[3], 2.0f);
  }
}

}  // namespace
