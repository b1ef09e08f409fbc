/*
 * Shoots rays at small scene graphs and checks which node is picked and what the intersection
 * record holds afterwards. pick() walks a group's children from the front, filtering by
 * pickability and scope, and hands the ray to the nodes it reaches. With a record, each hit is
 * offered to recordHit(), which keeps it only if it is nearer than the record's distance bound;
 * without one, the first hit ends the search. Distances are fractions of the ray's length in 16.16
 * fixed point.
 */
#include "M3gTest.h"

#include <cstdint>
#include <vector>

#include "MeshFixtures.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_RayIntersection.h"

namespace {

using namespace mesh_fixtures;

// A ray straight down through (0.2, 0.2) from z = 3 to z = -7: a triangle
// at z = 0 is met at 0.3 of it, one moved to z = -3 at 0.6.
const Segment down = segment(0.2f, 0.2f, 3, 0.2f, 0.2f, -7);

class PickTest : public FrameworkTest {};

TEST_F(PickTest, WithARecordTheNearestMeshWinsInEitherOrder) {
  // In one order the far hit is recorded first and has to be replaced, in the other it comes
  // second and has to be ignored; the result must not depend on which.
  for (bool nearFirst : {true, false}) {
    com_Ref<m3g_Group> group(new m3g_Group());
    auto nearMesh = triangleAt(0);
    auto farMesh = triangleAt(0);
    farMesh->setTranslation(0, 0, -3);
    // addChild puts each new child in front.
    group->addChild(nearFirst ? farMesh.get() : nearMesh.get());
    group->addChild(nearFirst ? nearMesh.get() : farMesh.get());
    com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
    com_Ref<m3g_Node> picked;
    group->pick(picked.slot(), -1, down.points, record.get(), nullptr);
    EXPECT_EQ(picked.get(), nearMesh.get()) << nearFirst;
    EXPECT_EQ(record->intersected, nearMesh.get());
    // 0.3 of the ray in fixed point: 0.3 x 65536 = 19660.8, cut to 19660.
    EXPECT_EQ(record->distance, 19660) << nearFirst;
  }
}

TEST_F(PickTest, WithoutARecordTheFirstChildHitIsTheAnswer) {
  com_Ref<m3g_Group> group(new m3g_Group());
  auto nearMesh = triangleAt(0);
  auto farMesh = triangleAt(0);
  farMesh->setTranslation(0, 0, -3);
  group->addChild(nearMesh.get());
  group->addChild(farMesh.get());
  com_Ref<m3g_Node> picked;
  group->pick(picked.slot(), -1, down.points, nullptr, nullptr);
  // The far mesh was added last, so it stands in front and is tested first. With no record there
  // is no distance to compare, and it wins although the near one is also hit.
  EXPECT_EQ(picked.get(), farMesh.get());
}

TEST_F(PickTest, PickingSwitchesAndScopesDecideWhatIsTested) {
  com_Ref<m3g_Group> root(new m3g_Group());
  com_Ref<m3g_Group> inner(new m3g_Group());
  auto mesh = triangleAt(0);
  mesh->scope = 2;
  inner->scope = 0;
  inner->addChild(mesh.get());
  root->addChild(inner.get());
  com_Ref<m3g_Node> picked;
  // A group is entered whatever its scope; the mesh's scope must match.
  root->pick(picked.slot(), 2, down.points, nullptr, nullptr);
  EXPECT_EQ(picked.get(), mesh.get());
  // Mask 1 shares no bit with the mesh's scope 2, so nothing is hit, and the slot still holding
  // the mesh from the pick before has to be emptied.
  root->pick(picked.slot(), 1, down.points, nullptr, nullptr);
  EXPECT_EQ(picked.get(), nullptr);
  const float off = 0.0f;
  uint8_t handled = 1;
  // Pickability is switched through the property path that animation uses, where 0.0 means off.
  // The pick that follows uses mask -1, which has all bits set, so scope cannot be the reason for
  // the miss.
  mesh->updateProperty(m3g_PICKABILITY, &off, 1, &handled);
  root->pick(picked.slot(), -1, down.points, nullptr, nullptr);
  EXPECT_EQ(picked.get(), nullptr);
  const float on = 1.0f;
  mesh->updateProperty(m3g_PICKABILITY, &on, 1, &handled);
  // The mesh is pickable again but the root is not: a switched-off group closes off everything
  // below it, unlike a group whose scope does not match.
  root->updateProperty(m3g_PICKABILITY, &off, 1, &handled);
  com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
  root->pick(picked.slot(), -1, down.points, record.get(), nullptr);
  EXPECT_EQ(picked.get(), nullptr);
  EXPECT_EQ(record->intersected, nullptr);
  // A pick without a hit leaves the bound at its start value, so the record can take a hit at any
  // distance next time.
  EXPECT_EQ(record->distanceBound, m3g_RayIntersection::NoHit);
}

TEST_F(PickTest, NodesThatAreNotMeshesAreNeverHit) {
  com_Ref<m3g_Group> group(new m3g_Group());
  com_Ref<m3g_Node> node(new m3g_Node());
  group->addChild(node.get());
  com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
  // A plain node has no surface to meet: it reports a miss when asked directly as well as through
  // its group.
  EXPECT_FALSE(node->rayIntersect(down.points, record.get(), nullptr));
  com_Ref<m3g_Node> picked;
  group->pick(picked.slot(), -1, down.points, record.get(), nullptr);
  EXPECT_EQ(picked.get(), nullptr);
}

class RayIntersectionTest : public FrameworkTest {};

TEST_F(RayIntersectionTest, NewRecordHasItsDefaults) {
  com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
  // 32767 x 65536, the largest whole number in 16.16, so that a real hit lies below the bound.
  EXPECT_EQ(record->distanceBound, 2147418112);
  EXPECT_EQ((std::vector<int32_t>(record->ray, record->ray + 6)), (std::vector<int32_t>{0, 0, 0, 0, 0, 65536}));
  EXPECT_EQ((std::vector<int32_t>(record->normal, record->normal + 3)), (std::vector<int32_t>{0, 0, 65536}));
  EXPECT_EQ(record->intersected, nullptr);
  com_ClassInfo::Factory factory = m3g_RayIntersection::getClassInfo()->factory;
  ASSERT_NE(factory, nullptr);
  com_Ref<com_Referenced> made(factory());
  ASSERT_TRUE(com_isInstance<m3g_RayIntersection>(made.get()));
  EXPECT_EQ(static_cast<m3g_RayIntersection*>(made.get())->distanceBound, m3g_RayIntersection::NoHit);
}

TEST_F(RayIntersectionTest, HitsAreRecordedOnlyWhenNearer) {
  com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
  com_Ref<m3g_Node> first(new m3g_Node());
  com_Ref<m3g_Node> second(new m3g_Node());
  const int32_t s[2] = {100, 200};
  const int32_t t[2] = {300, 400};
  const int32_t zero[3] = {0, 0, 0};
  // A normal of length zero cannot be scaled to unit length, so the record falls back to (0, 0,
  // 1).
  record->recordHit(30000, s, t, 2, first.get(), 30000, zero);
  EXPECT_EQ(record->intersected, first.get());
  EXPECT_EQ(record->submeshIndex, 2);
  EXPECT_EQ(record->textureT[1], 400);
  EXPECT_EQ((std::vector<int32_t>(record->normal, record->normal + 3)), (std::vector<int32_t>{0, 0, 65536}));
  EXPECT_EQ(record->distanceBound, 30000);
  // An equal distance is not nearer, so the first node stays. The negative distance of the next
  // call is refused too, although it is below the bound.
  record->recordHit(30000, nullptr, nullptr, 1, second.get(), 30000, nullptr);
  record->recordHit(-5, nullptr, nullptr, 1, second.get(), -5, nullptr);
  EXPECT_EQ(record->intersected, first.get());
  // The length is 5, so the unit normal is (0, 0.6, 0.8): 39321.6 and 52428.8 in fixed point, both
  // cut down.
  const int32_t normal[3] = {0, 3 << 16, 4 << 16};
  record->recordHit(1000, s, nullptr, 1, second.get(), 1000, normal);
  EXPECT_EQ(record->intersected, second.get());
  // The record gives back its reference to the old node when a nearer one takes its place.
  EXPECT_EQ(first->getRefCount(), 1);
  // The first hit had left 100 here and s offers 100 again, but without a t array the coordinates
  // are not taken and textureS is reset to 0.
  EXPECT_EQ(record->textureS[0], 0);
  EXPECT_EQ((std::vector<int32_t>(record->normal, record->normal + 3)), (std::vector<int32_t>{0, 39321, 52428}));
  EXPECT_EQ(record->distance, 1000);
}

TEST_F(RayIntersectionTest, SetRestoresTheBoundAndCopyTakesEverything) {
  com_Ref<m3g_RayIntersection> record(new m3g_RayIntersection());
  com_Ref<m3g_Node> node(new m3g_Node());
  record->recordHit(500, nullptr, nullptr, 3, node.get(), 500, nullptr);
  const float ray[6] = {1.5f, 0, -2, 0, 1, 0};
  // Opens the record for a new ray by putting the bound back, while the distance 500 and submesh 3
  // of the last hit stay, as the copy shows below.
  record->set(node.get(), ray, 7, 8, nullptr);
  EXPECT_EQ(record->distanceBound, m3g_RayIntersection::NoHit);
  EXPECT_EQ((std::vector<int32_t>(record->ray, record->ray + 6)),
            (std::vector<int32_t>{98304, 0, -131072, 0, 65536, 0}));
  EXPECT_EQ(record->parameters[1], 8);
  com_Ref<m3g_RayIntersection> copy(new m3g_RayIntersection());
  copy->copyFrom(record.get());
  EXPECT_EQ(copy->intersected, node.get());
  EXPECT_EQ(copy->sourceObject, node.get());
  EXPECT_EQ(copy->distance, 500);
  EXPECT_EQ(copy->submeshIndex, 3);
  // One reference is the test's; the record and its copy each hold two, as intersected and as
  // sourceObject.
  EXPECT_EQ(node->getRefCount(), 5);
}

}  // namespace
