/*
 * Checks picking on m3g_Mesh and the blending done by m3g_MorphingMesh, using real meshes built by
 * the mesh_fixtures helpers. Ray tests send a segment through rayIntersect and compare the flag
 * and the filled record with hand-computed 16.16 values, where 65536 is 1.0. Morph tests set
 * weights, let updateMorph fill the morphed buffer, then read positions, normals and colours back
 * from it. Failures show up as a false result plus a pending Java exception, which has to be
 * cleared before a test looks for the next one. The morph fixture keeps its base and targets in
 * static members, so a test can alter the buffers after its mesh exists.
 */
#include "M3gTest.h"

#include <cstdint>
#include <vector>

#include "MeshFixtures.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_MorphingMesh.h"
#include "m3g/m3g_RayIntersection.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_World.h"

namespace {

using namespace mesh_fixtures;

class MeshRayTest : public FrameworkTest {
 protected:
  // The record after testing `mesh` against the segment; `hit` receives
  // the test's answer.
  static com_Ref<m3g_RayIntersection> test(m3g_Mesh* mesh, const Segment& s, bool* hit,
                                           const m3g_Transform* pre = nullptr) {
    // Each call gets a fresh record, so a later segment cannot overwrite the values of an earlier
    // hit that a test still holds.
    com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
    *hit = mesh->rayIntersect(s.points, record.get(), pre);
    return record;
  }
};

TEST_F(MeshRayTest, CounterClockwiseSideIsHitHalfWayAndTheBackIsCulled) {
  auto mesh = triangleAt(0);
  bool hit = false;
  auto record = test(mesh.get(), segment(0.2f, 0.2f, 1, 0.2f, 0.2f, -1), &hit);
  EXPECT_TRUE(hit);
  // The distance is a fraction of the segment, not a length: going from z = 1 to z = -1, the plane
  // z = 0 is reached after 0.5 of the way, and 0.5 x 65536 = 32768. A length would give 65536
  // here.
  EXPECT_EQ(record->distance, 32768);
  EXPECT_EQ(record->distanceBound, 32768);
  EXPECT_EQ(record->intersected, mesh.get());
  EXPECT_EQ(record->submeshIndex, 0);
  EXPECT_EQ((std::vector<int32_t>(record->normal, record->normal + 3)), (std::vector<int32_t>{0, 0, 65536}));
  test(mesh.get(), segment(0.2f, 0.2f, -1, 0.2f, 0.2f, 1), &hit);
  EXPECT_FALSE(hit);
}

// Seen from above (+z) the triangle runs counter-clockwise. Changing the winding swaps front and
// back, and changing the culled side swaps them again, so CULL_FRONT with WINDING_CW gives the
// same answers as CULL_BACK with WINDING_CCW.
TEST_F(MeshRayTest, CullingAndWindingChooseTheSidesThatCount) {
  struct Case {
    int32_t culling, winding;
    bool fromAbove, fromBelow;
  };
  const Case cases[] = {
      {m3g_PolygonMode::CULL_BACK, m3g_PolygonMode::WINDING_CCW, true, false},
      {m3g_PolygonMode::CULL_NONE, m3g_PolygonMode::WINDING_CCW, true, true},
      {m3g_PolygonMode::CULL_FRONT, m3g_PolygonMode::WINDING_CCW, false, true},
      {m3g_PolygonMode::CULL_BACK, m3g_PolygonMode::WINDING_CW, false, true},
      {m3g_PolygonMode::CULL_FRONT, m3g_PolygonMode::WINDING_CW, true, false},
  };
  for (const Case& c : cases) {
    auto mesh = triangleAt(0, c.culling, c.winding);
    bool hit = false;
    test(mesh.get(), segment(0.2f, 0.2f, 1, 0.2f, 0.2f, -1), &hit);
    // The streamed pair names the failing table row, since all rows share this one line.
    EXPECT_EQ(hit, c.fromAbove) << c.culling << " " << c.winding;
    test(mesh.get(), segment(0.2f, 0.2f, -1, 0.2f, 0.2f, 1), &hit);
    EXPECT_EQ(hit, c.fromBelow) << c.culling << " " << c.winding;
  }
}

// The second triangle (1, 2, 3) runs clockwise as listed: (1, 0), (0, 1), (1, 1). Its winding must
// be reversed before culling, or it would face away from its neighbour and the strip would be hit
// from alternating sides.
TEST_F(MeshRayTest, OddStripTrianglesFaceTheSameWay) {
  // Two triangles of one strip over the unit square: the second one is odd.
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0});
  auto mesh = meshOf(vb.get(), strip({0, 1, 2, 3}).get(), appearance().get());
  bool hit = false;
  // At (0.8, 0.8) x + y is 1.6, beyond the diagonal x + y = 1, so only the odd triangle can be
  // hit.
  auto record = test(mesh.get(), segment(0.8f, 0.8f, 1, 0.8f, 0.8f, -1), &hit);
  EXPECT_TRUE(hit);
  test(mesh.get(), segment(0.8f, 0.8f, -1, 0.8f, 0.8f, 1), &hit);
  EXPECT_FALSE(hit);
}

TEST_F(MeshRayTest, NearestTriangleWinsAndDegenerateOnesAreIgnored) {
  // The first triangle lies at z = 0 and the second, parallel to it, at z = 0.5.
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 5, 10, 0, 5, 0, 10, 5});
  const int32_t indices[] = {0, 1, 2, 3, 4, 5};
  const int32_t lengths[] = {3, 3};
  com_Ref<m3g_TriangleStripArray> strips(new m3g_TriangleStripArray(indices, 6, lengths, 2));
  auto mesh = meshOf(vb.get(), strips.get(), appearance().get());
  bool hit = false;
  auto record = test(mesh.get(), segment(0.2f, 0.2f, 1, 0.2f, 0.2f, -1), &hit);
  EXPECT_TRUE(hit);
  // The nearer plane is 0.5 below the start of a segment 2 long, so the fraction is 0.25, or
  // 16384. The farther triangle comes first in the index list and would give 32768, so a later but
  // closer hit must replace an earlier one.
  EXPECT_EQ(record->distance, 16384);
}

TEST_F(MeshRayTest, ImplicitStripsAreHitOnlyWhereTheyAreDrawn) {
  // Strips 0-2 and 3-6; the triangle (1, 2, 3) between them is not drawn.
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0, 50, 50, 0, 60, 50, 0, 50, 60, 0, 60, 60, 0});
  const int32_t lengths[] = {3, 4};
  com_Ref<m3g_TriangleStripArray> strips(new m3g_TriangleStripArray(0, lengths, 2));
  auto mesh = meshOf(vb.get(), strips.get(), appearance(m3g_PolygonMode::CULL_NONE).get());
  // Starting from true proves that the miss is really written to the flag and not left over from
  // its initial value.
  bool hit = true;
  // (2, 2) lies inside the undrawn triangle (1, 0), (0, 1), (5, 5). Culling is off, so a hit here
  // could only come from running the two strips together.
  test(mesh.get(), segment(2, 2, 1, 2, 2, -1), &hit);
  EXPECT_FALSE(hit);
  // This point falls in (6, 5), (5, 6), (6, 6), the odd triangle of the second strip, which shows
  // that the second strip starts at vertex 3, where the first one ended.
  test(mesh.get(), segment(5.8f, 5.8f, 1, 5.8f, 5.8f, -1), &hit);
  EXPECT_TRUE(hit);
}

TEST_F(MeshRayTest, EdgeOnTrianglesAreNeverHit) {
  // The triangle lies in the plane x = 0, the ray runs inside it.
  auto vb = bufferOf({0, 0, 0, 0, 10, 0, 0, 0, 10});
  auto mesh = meshOf(vb.get(), strip({0, 1, 2}).get(), appearance(m3g_PolygonMode::CULL_NONE).get());
  bool hit = true;
  // With culling off, the miss must come from the ray being parallel to the triangle's plane,
  // where no single crossing point exists.
  test(mesh.get(), segment(0, 0.2f, 2, 0, 0.2f, -2), &hit);
  EXPECT_FALSE(hit);
}

TEST_F(MeshRayTest, IndexOutsideTheBufferRaisesIllegalState) {
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
  // The buffer has vertices 0 to 2, so index 3 is the first one out of range. The pick has to
  // report this through the pending exception and still answer false.
  auto mesh = meshOf(vb.get(), strip({0, 1, 3}).get(), appearance().get());
  bool hit = true;
  test(mesh.get(), segment(0.2f, 0.2f, 1, 0.2f, 0.2f, -1), &hit);
  EXPECT_FALSE(hit);
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
}

TEST_F(MeshRayTest, SingularPickingTransformRaisesArithmetic) {
  auto mesh = triangleAt(0);
  // A zero y scale flattens the mesh, so its transform has no inverse and the segment cannot be
  // brought into mesh space.
  mesh->setScale(1, 0, 1);
  bool hit = true;
  test(mesh.get(), segment(0.2f, 0.2f, 1, 0.2f, 0.2f, -1), &hit);
  EXPECT_FALSE(hit);
  EXPECT_EQ(pendingName(), "java/lang/ArithmeticException");
}

TEST_F(MeshRayTest, TheSegmentIsBroughtIntoTheMeshesSpace) {
  auto mesh = triangleAt(0);
  mesh->setTranslation(10, 0, 0);
  bool hit = false;
  // The translation is in whole units, unlike the tenths of the vertex data: 10.2 - 10 gives x =
  // 0.2 inside the mesh.
  test(mesh.get(), segment(10.2f, 0.2f, 1, 10.2f, 0.2f, -1), &hit);
  EXPECT_TRUE(hit);
  // The pre-transform places the mesh's world in the segment's space.
  m3g_Transform pre;
  pre.postTranslate(10, 0, 0);
  // Both offsets now apply, 20.2 - 10 - 10 = 0.2. The call after this one drops the pre-transform,
  // and x = 0.2 then becomes -9.8 in the mesh, a miss.
  test(mesh.get(), segment(20.2f, 0.2f, 1, 20.2f, 0.2f, -1), &hit, &pre);
  EXPECT_TRUE(hit);
  test(mesh.get(), segment(0.2f, 0.2f, 1, 0.2f, 0.2f, -1), &hit);
  EXPECT_FALSE(hit);
}

TEST_F(MeshRayTest, HitsCarryInterpolatedNormalsAndTextureCoordinates) {
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
  vb->setNormals(bytes(3, {0, 0, 10, 10, 0, 10, 0, 0, 10}).get());
  // Both units get the same coordinates. At the hit point s = 0.5 x 4 x 0.25 = 0.5 and t = 0.25 x
  // 8 x 0.25 = 0.5, each 32768 in 16.16.
  vb->setTexCoords(0, shorts(2, {0, 0, 4, 0, 0, 8}).get(), 0.25f, nullptr);
  vb->setTexCoords(1, shorts(2, {0, 0, 4, 0, 0, 8}).get(), 0.25f, nullptr);
  auto look = appearance();
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D());
  // Only unit 1 has this doubling transform, so its results are 1.0 (65536) while unit 0 stays at
  // 0.5. The record therefore reports coordinates after the texture's own transform.
  texture->setScale(2, 2, 1);
  com_store(&look->textures[1], texture.get());
  auto mesh = meshOf(vb.get(), strip({0, 1, 2}).get(), look.get());
  bool hit = false;
  auto record = test(mesh.get(), segment(0.5f, 0.25f, 1, 0.5f, 0.25f, -1), &hit);
  ASSERT_TRUE(hit);
  // u = 0.5, v = 0.25: the normal (0.5 x 10, 0, 10) made unit length
  // through a 16.16 reciprocal of its length (0.0894 becomes 5861).
  EXPECT_NEAR(record->normal[0], 29305, 1);
  EXPECT_EQ(record->normal[1], 0);
  EXPECT_NEAR(record->normal[2], 58610, 1);
  EXPECT_NEAR(record->textureS[0], 32768, 2);
  EXPECT_NEAR(record->textureT[0], 32768, 2);
  EXPECT_NEAR(record->textureS[1], 65536, 4);
  EXPECT_NEAR(record->textureT[1], 65536, 4);
}

TEST_F(MeshRayTest, SubmeshesWithoutAppearanceAreNotTested) {
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
  auto plain = meshOf(vb.get(), strip({0, 1, 2}).get(), nullptr);
  bool hit = true;
  test(plain.get(), segment(0.2f, 0.2f, 1, 0.2f, 0.2f, -1), &hit);
  EXPECT_FALSE(hit);
  // Nothing but the appearance changes between the two picks, so it alone decides whether the
  // submesh takes part.
  plain->setAppearance(0, appearance().get());
  test(plain.get(), segment(0.2f, 0.2f, 1, 0.2f, 0.2f, -1), &hit);
  EXPECT_TRUE(hit);
}

class MeshTest : public FrameworkTest {};

TEST_F(MeshTest, AppearanceListIsMadeOnFirstUse) {
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
  auto first = strip({0, 1, 2});
  auto second = strip({2, 1, 0});
  auto third = strip({0, 2, 1});
  m3g_IndexBuffer* const buffers[3] = {first.get(), second.get(), third.get()};
  com_Ref<m3g_Mesh> mesh(new m3g_Mesh(vb.get(), buffers, 3, nullptr, 0));
  EXPECT_EQ(mesh->appearances, nullptr);
  EXPECT_EQ(mesh->getSubmeshCount(), 3);
  com_Ref<m3g_World> world(new m3g_World());
  world->render(nullptr);
  auto look = appearance();
  mesh->setAppearance(1, look.get());
  // The mesh was never added to this world, yet changing one of its appearances must still leave
  // the world's render queue marked dirty.
  EXPECT_EQ(world->renderQueue.dirty, 1);
  EXPECT_EQ(mesh->getAppearance(0), nullptr);
  EXPECT_EQ(mesh->getAppearance(1), look.get());
  EXPECT_EQ(mesh->getAppearance(2), nullptr);
  mesh->setAppearance(3, look.get());
  EXPECT_EQ(pendingName(), "java/lang/IndexOutOfBoundsException");
  com_Exception::clear();
  // The array holds just three buffers, so a count of 256 has to be refused before any entry past
  // the third is read. The object still exists afterwards, with no submeshes.
  com_Ref<m3g_Mesh> tooMany(new m3g_Mesh(vb.get(), buffers, 256, nullptr, 0));
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  EXPECT_EQ(tooMany->getSubmeshCount(), 0);
}

TEST_F(MeshTest, FindLooksAtTheBuffersAndAppearancesOneLevelDeep) {
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
  auto indices = strip({0, 1, 2});
  auto look = appearance();
  com_Ref<m3g_Material> material(new m3g_Material());
  com_store(&look->material, material.get());
  auto mesh = meshOf(vb.get(), indices.get(), look.get());
  vb->userId = 1;
  indices->userId = 2;
  look->userId = 3;
  material->userId = 4;
  vb->positions->userId = 5;
  com_Ref<m3g_Object3D> found;
  for (int32_t id : {1, 2, 3}) {
    mesh->find(id, found.slot());
    EXPECT_NE(found.get(), nullptr) << id;
    EXPECT_EQ(found->userId, id);
  }
  // The material hangs below the appearance and the position array below the vertex buffer, one
  // level too far for this search, so ids 4 and 5 give null.
  mesh->find(4, found.slot());
  EXPECT_EQ(found.get(), nullptr);
  mesh->find(5, found.slot());
  EXPECT_EQ(found.get(), nullptr);
}

TEST_F(MeshTest, AnimateReachesAppearancesAndTheVertexBuffer) {
  auto vb = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
  auto look = appearance();
  com_Ref<m3g_Material> material(new m3g_Material());
  com_store(&look->material, material.get());
  auto mesh = meshOf(vb.get(), strip({0, 1, 2}).get(), look.get());
  auto step = makeSequence(m3g_KeyframeSequence::STEP, 1, 1000, {{0, 0.5f}, {700, 1.0f}});
  auto slow = makeSequence(m3g_KeyframeSequence::STEP, 1, 1000, {{0, 0.25f}, {400, 1.0f}});
  auto alpha = makeTrack(step.get(), m3g_ALPHA);
  auto vbAlpha = makeTrack(slow.get(), m3g_ALPHA);
  material->addAnimationTrack(alpha.get());
  vb->addAnimationTrack(vbAlpha.get());
  uint8_t handled = 1;
  // The result is the time until the next change, taken as the minimum over all tracks: the
  // material's alpha steps at 700 and the buffer's at 400, so from 100 it is min(600, 300) = 300.
  EXPECT_EQ(mesh->animate(100, &handled), 300);
  EXPECT_EQ(material->diffuse[3], 0x8000);
  EXPECT_EQ(vb->defaultColor[3], 0x4000);
  // A vertex buffer cannot animate a spot angle. The failure surfaces in animate, which clears the
  // handled flag and returns m3g_NEVER in place of a time.
  auto bad = makeTrack(step.get(), m3g_SPOT_ANGLE);
  vb->addAnimationTrack(bad.get());
  EXPECT_EQ(mesh->animate(100, &handled), m3g_NEVER);
  EXPECT_EQ(handled, 0);
}

TEST_F(MeshTest, DuplicateSharesTheGeometryAndAppearances) {
  auto mesh = triangleAt(0);
  mesh->setTranslation(1, 2, 3);
  com_Ref<m3g_Object3D> copy;
  mesh->duplicate(copy.slot());
  ASSERT_TRUE(com_isInstance<m3g_Mesh>(copy.get()));
  auto* twin = static_cast<m3g_Mesh*>(copy.get());
  EXPECT_NE(twin, mesh.get());
  EXPECT_EQ(twin->vertexBuffer, mesh->vertexBuffer);
  EXPECT_EQ(twin->getIndexBuffer(0), mesh->getIndexBuffer(0));
  EXPECT_EQ(twin->getAppearance(0), mesh->getAppearance(0));
  EXPECT_EQ(twin->translation[2], 3.0f);
  EXPECT_EQ(twin->getClassBits(), 34);
  // The two references are those of the mesh and its twin: duplication shares the buffer and
  // counts it once more.
  EXPECT_EQ(mesh->vertexBuffer->getRefCount(), 2);
}

class MorphTest : public FrameworkTest {
 protected:
  // A morphing mesh over one triangle whose targets move vertex 0 by the
  // given offsets (in tenths) along x.
  static com_Ref<m3g_MorphingMesh> morphing(const std::vector<int32_t>& offsets) {
    // Another call replaces the shared base and targets, so from then on these members belong to
    // the newest mesh, not to one made earlier in the same test.
    base = bufferOf({0, 0, 0, 10, 0, 0, 0, 10, 0});
    targets.clear();
    std::vector<m3g_VertexBuffer*> list;
    for (int32_t dx : offsets) {
      targets.push_back(bufferOf({dx, 0, 0, 10, 0, 0, 0, 10, 0}));
      list.push_back(targets.back().get());
    }
    auto indices = strip({0, 1, 2});
    auto look = appearance();
    m3g_IndexBuffer* const buffers[1] = {indices.get()};
    m3g_Appearance* const looks[1] = {look.get()};
    // The pointer lists and the index and appearance references end with this function, so the
    // mesh must keep its own. With no offsets the target list is empty and its size is 0.
    return com_Ref<m3g_MorphingMesh>(
        new m3g_MorphingMesh(base.get(), list.data(), static_cast<int32_t>(list.size()), buffers, 1, looks, 1));
  }
  static inline com_Ref<m3g_VertexBuffer> base;
  static inline std::vector<com_Ref<m3g_VertexBuffer>> targets;
  void TearDown() override {
    // Static members outlive the fixture object, so they are released here, before the base class
    // takes its own state down.
    targets.clear();
    base.reset();
    FrameworkTest::TearDown();
  }
};

TEST_F(MorphTest, TheBaseWeighsWhatTheTargetsLeave) {
  auto mesh = morphing({10, 20});
  EXPECT_EQ(mesh->baseWeight, 1.0f);
  const float weights[2] = {0.25f, 0.5f};
  mesh->setWeights(weights, 2);
  // 1 - 0.25 - 0.5 = 0.25. These fractions are exact in binary, which is why plain equality is
  // enough.
  EXPECT_EQ(mesh->baseWeight, 0.25f);
  float out[2];
  mesh->getWeights(out, 2);
  EXPECT_EQ(out[1], 0.5f);
  mesh->setWeights(weights, 1);
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  EXPECT_EQ(mesh->getClassBits(), 18);
}

TEST_F(MorphTest, NewWeightsShowAtTheNextMorph) {
  auto mesh = morphing({10});
  ASSERT_TRUE(mesh->updateMorph());
  EXPECT_EQ(mesh->morphed->getPositionsFixed(0x10000)[0], 0);
  const float weights[1] = {1.0f};
  // No needsMorph is set by hand here: the first update has used up the mark of the new mesh, so
  // setWeights has to renew it or the old positions would stay.
  mesh->setWeights(weights, 1);
  ASSERT_TRUE(mesh->updateMorph());
  EXPECT_NEAR(mesh->morphed->getPositionsFixed(0x10000)[0], 65536, 4);
}

TEST_F(MorphTest, AnimatedWeightsBeyondTheValuesGivenAreZero) {
  auto mesh = morphing({10, 20, 30});
  auto s = makeSequence(m3g_KeyframeSequence::LINEAR, 1, 1000, {{0, 0.4f}});
  auto track = makeTrack(s.get(), m3g_MORPH_WEIGHTS);
  EXPECT_TRUE(mesh->isCompatible(track.get()));
  mesh->addAnimationTrack(track.get());
  const float weights[3] = {0.1f, 0.2f, 0.3f};
  mesh->setWeights(weights, 3);
  // Removes the mark left by setWeights, so that the 1 expected at the end can only come from
  // animate.
  mesh->needsMorph = 0;
  uint8_t handled = 1;
  mesh->animate(0, &handled);
  EXPECT_EQ(handled, 1);
  float out[3];
  mesh->getWeights(out, 3);
  // The keyframe carries one value for three targets. The other two weights drop to zero and do
  // not keep 0.2 and 0.3, which leaves 1 - 0.4 = 0.6 for the base.
  EXPECT_EQ((std::vector<float>(out, out + 3)), (std::vector<float>{0.4f, 0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(mesh->baseWeight, 0.6f);
  EXPECT_EQ(mesh->needsMorph, 1);
}

TEST_F(MorphTest, PositionsBlendIn1616AndBoundTheBox) {
  auto mesh = morphing({10, 20});
  const float weights[2] = {0.25f, 0.5f};
  mesh->setWeights(weights, 2);
  ASSERT_TRUE(mesh->updateMorph());
  com_Ref<m3g_VertexBuffer> drawn;
  mesh->getVertexBuffer(drawn.slot());
  EXPECT_EQ(drawn.get(), mesh->morphed);
  const int32_t* p = drawn->getPositionsFixed(0x10000);
  ASSERT_NE(p, nullptr);
  // x of vertex 0: 1.0 x 0.25 + 2.0 x 0.5 in tenths-scaled 16.16.
  EXPECT_NEAR(p[0], 81920, 4);
  EXPECT_NEAR(p[3], 65536, 4);
  EXPECT_NEAR(drawn->boundsMin[0], 0, 4);
  EXPECT_NEAR(drawn->boundsMax[0], 81920, 4);
  EXPECT_EQ(drawn->getVertexCount(), 3);
  // A second update without a mark does nothing.
  base->positions->changed = 1;
  // Touching an array's changed flag is no mark for the mesh. A test that edits base or target
  // arrays directly sets needsMorph itself to force a new blend.
  EXPECT_TRUE(mesh->updateMorph());
  EXPECT_EQ(base->positions->changed, 1);
}

TEST_F(MorphTest, NormalsAreBlendedToUnitLength) {
  auto mesh = morphing({0});
  base->setNormals(bytes(3, {0, 0, 100, 0, 0, 100, 0, 0, 100}).get());
  targets[0]->setNormals(bytes(3, {100, 0, 0, 100, 0, 0, 100, 0, 0}).get());
  const float weights[1] = {0.5f};
  mesh->setWeights(weights, 1);
  mesh->needsMorph = 1;
  ASSERT_TRUE(mesh->updateMorph());
  const int32_t* n = mesh->morphed->getNormalsFixed();
  ASSERT_NE(n, nullptr);
  // Half of (0, 0, 100) plus half of (100, 0, 0) is (50, 0, 50). At unit length each part is
  // 0.7071, or 46341 in 16.16.
  EXPECT_NEAR(n[0], 46341, 8);
  EXPECT_EQ(n[1], 0);
  EXPECT_NEAR(n[2], 46341, 8);
  // A pick on the morphed mesh reports the morphed normal.
  com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
  ASSERT_TRUE(mesh->rayIntersect(segment(0.2f, 0.2f, 1, 0.2f, 0.2f, -1).points, record.get(), nullptr));
  EXPECT_NEAR(record->normal[0], 46341, 16);
  EXPECT_NEAR(record->normal[2], 46341, 16);
}

TEST_F(MorphTest, ColourBytesAndDefaultColoursBlend) {
  auto mesh = morphing({0});
  base->setColors(bytes(4, {-1, 0, 0, -1, -1, 0, 0, -1, -1, 0, 0, -1}).get());
  targets[0]->setColors(bytes(4, {0, 100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0}).get());
  const float weights[1] = {0.5f};
  mesh->setWeights(weights, 1);
  mesh->needsMorph = 1;
  ASSERT_TRUE(mesh->updateMorph());
  const uint8_t* c = mesh->morphed->getColorsBytes(0x10000);
  ASSERT_NE(c, nullptr);
  // Bytes count as unsigned, so -1 is 255. Half of 255 is 127.5, which rounds up to 128, and half
  // of 100 is 50.
  EXPECT_EQ((std::vector<int32_t>(c, c + 4)), (std::vector<int32_t>{128, 50, 0, 128}));
  // Fading scales the morphed alpha, and undoing the fade brings it back.
  EXPECT_EQ(mesh->morphed->getColorsBytes(0x8000)[3], 64);
  EXPECT_EQ(mesh->morphed->getColorsBytes(0x10000)[3], 128);

  auto plain = morphing({0});
  base->setDefaultColor(static_cast<int32_t>(0xFFFF0000u));
  targets[0]->setDefaultColor(static_cast<int32_t>(0x0000FF00u));
  plain->setWeights(weights, 1);
  ASSERT_TRUE(plain->updateMorph());
  EXPECT_EQ(plain->morphed->getColorsBytes(0x10000), nullptr);
  // Without colour arrays the default colours are blended channel by channel: alpha, red and green
  // each have 0xFF on one side only and become 0x80, while blue stays 0.
  EXPECT_EQ(static_cast<uint32_t>(plain->morphed->getDefaultColor()), 0x80808000u);
}

TEST_F(MorphTest, TargetsWithOtherArraysStopTheMorph) {
  auto mesh = morphing({10, 20});
  // Only one target gains normals, which neither the base nor the other target has, so there is no
  // matching set to blend.
  targets[1]->setNormals(bytes(3, {0, 0, 1, 0, 0, 1, 0, 0, 1}).get());
  EXPECT_FALSE(mesh->updateMorph());
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
  com_Exception::clear();
  auto other = morphing({10});
  // Both buffers now hold three vertices of three components, but the target uses shorts at scale
  // 1.0 and the base bytes at scale 0.1.
  targets[0]->setPositions(shorts(3, {1, 0, 0, 10, 0, 0, 0, 10, 0}).get(), 1.0f, nullptr);
  base->setPositions(bytes(3, {0, 0, 0, 10, 0, 0, 0, 10, 0}).get(), 0.1f, nullptr);
  other->needsMorph = 1;
  EXPECT_FALSE(other->updateMorph());
  EXPECT_EQ(pendingName(), "java/lang/IllegalStateException");
}

TEST_F(MorphTest, WithoutTargetsTheBaseIsDrawn) {
  auto mesh = morphing({});
  ASSERT_TRUE(mesh->updateMorph());
  const int32_t* p = mesh->morphed->getPositionsFixed(0x10000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[3], base->getPositionsFixed(0x10000)[3]);
}

TEST_F(MorphTest, PickingTestsTheMorphedTriangle) {
  auto mesh = morphing({-20});
  // With weight 0 the triangle is still the base one, and x = -0.5 lies outside it. A null record
  // is accepted when only the answer matters.
  bool hit = mesh->rayIntersect(segment(-0.5f, 0.1f, 1, -0.5f, 0.1f, -1).points, nullptr, nullptr);
  EXPECT_FALSE(hit);
  const float weights[1] = {1.0f};
  mesh->setWeights(weights, 1);
  mesh->needsMorph = 1;
  com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
  // Vertex 0 is now at x = -2, so the triangle covers (-0.5, 0.1). The test never calls
  // updateMorph, so the pick has to bring the morphed buffer up to date itself.
  hit = mesh->rayIntersect(segment(-0.5f, 0.1f, 1, -0.5f, 0.1f, -1).points, record.get(), nullptr);
  EXPECT_TRUE(hit);
  EXPECT_EQ(record->intersected, mesh.get());
}

TEST_F(MorphTest, DuplicateHasItsOwnMorphedBufferOverTheSameTargets) {
  auto mesh = morphing({10});
  const float weights[1] = {0.5f};
  mesh->setWeights(weights, 1);
  com_Ref<m3g_Object3D> copy;
  mesh->duplicate(copy.slot());
  ASSERT_TRUE(com_isInstance<m3g_MorphingMesh>(copy.get()));
  auto* twin = static_cast<m3g_MorphingMesh*>(copy.get());
  EXPECT_NE(twin->morphed, mesh->morphed);
  EXPECT_EQ(twin->morphed->base, base.get());
  EXPECT_EQ(twin->targets[0].buffer, targets[0].get());
  EXPECT_EQ(twin->targets[0].weight, 0.5f);
  EXPECT_EQ(twin->baseWeight, 0.5f);
  // The twin's own morphed buffer has yet to be filled, so it starts out marked even though its
  // weights are copied.
  EXPECT_EQ(twin->needsMorph, 1);
  targets[0]->userId = 9;
  com_Ref<m3g_Object3D> found;
  twin->find(9, found.slot());
  EXPECT_EQ(found.get(), targets[0].get());
}

}  // namespace
