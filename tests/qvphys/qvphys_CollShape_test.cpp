/*
 * Builds small meshes, passes them to the CollShape factories and reads the resulting Bullet shape
 * back through shape(). The tests check the shape type first, because the static_cast that follows
 * is only valid for that type. Primitive shapes are sized from the mesh's extents, while hulls and
 * triangle meshes use its vertices, the latter after equal vertices have been welded. Further
 * tests cover compounds, which have to keep their parts alive, and the factory overloads that take
 * a view instead of a mesh.
 */
#include "qvphys_CollShape.h"

#include <cmath>
#include <functional>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConeShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <gtest/gtest.h>

#include "qvphys_MeshAccess.h"
#include "qvphys_TestSupport.h"

using qvphys::CollShape;
using qvphys::Exception;
using qvphystest::makeCentredBox;
using qvphystest::makeMesh;
using qvphystest::MeshPtr;

namespace {

// Each full extent is cut to a whole number and then halved: 2.5 gives 2 and 1.0, 1.0 gives 0.5,
// 0.8 gives 0. Cutting after halving would turn the 0.5 into 0. The size is read with the margin
// because Bullet stores a box's half extents with the margin taken off.
TEST(CollShapeBox, CentredMeshGivesTruncatedHalfExtentsWithoutCompound) {
  CollShape::Ptr s = CollShape::createBoxShape(makeCentredBox(2.5f, 1.0f, 0.8f));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->shape()->getShapeType(), BOX_SHAPE_PROXYTYPE);
  EXPECT_EQ(static_cast<btBoxShape*>(s->shape())->getHalfExtentsWithMargin(), btVector3(1.0f, 0.5f, 0.0f));
}

// A Bullet box is centred on its own origin, so an offset can only be expressed by a compound with
// a child transform. The size is truncated as before, 4.25 to 4 and then 2.0, but the centre is
// not: it stays at 2.125.
TEST(CollShapeBox, OffsetMeshSitsInCompoundAtBoxCentre) {
  MeshPtr mesh = makeCentredBox(2.5f, 1.0f, 0.8f, 3, 0, 0);
  CollShape::Ptr s = CollShape::createBoxShape(mesh);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->shape()->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
  btCompoundShape* c = static_cast<btCompoundShape*>(s->shape());
  ASSERT_EQ(c->getNumChildShapes(), 1);
  // The box grows from the origin: x spans 0 .. 4.25.
  float box[6];
  // The result holds the three minima followed by the three maxima, so entries 0 and 3 are the two
  // ends in x.
  qvphys::getBoundingBox(box, mesh, -1);
  EXPECT_EQ(c->getChildTransform(0).getOrigin(), btVector3((box[0] + box[3]) / 2, 0, 0));
  EXPECT_FLOAT_EQ(c->getChildTransform(0).getOrigin().getX(), 2.125f);
  EXPECT_EQ(c->getChildShape(0)->getShapeType(), BOX_SHAPE_PROXYTYPE);
  EXPECT_EQ(static_cast<btBoxShape*>(c->getChildShape(0))->getHalfExtentsWithMargin(), btVector3(2.0f, 0.5f, 0.0f));
}

// One row of the table: the mesh's extents d, the axis handed to the factory, and the type, axis
// and sizes expected back. shapeType also selects which factory runs.
struct AxisCase {
  const char* name;
  float d[3];
  int axis;
  int shapeType;
  int upAxis;
  float radius;
  float height;
};
class CollShapeAxis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(CollShapeAxis, CapsuleAndConeSizes) {
  const AxisCase c = GetParam();
  MeshPtr mesh = makeCentredBox(c.d[0], c.d[1], c.d[2]);
  CollShape::Ptr s = c.shapeType == CAPSULE_SHAPE_PROXYTYPE ? CollShape::createCapsuleShape(mesh, c.axis)
                                                            : CollShape::createConeShape(mesh, c.axis);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->shape()->getShapeType(), c.shapeType);
  if (c.shapeType == CAPSULE_SHAPE_PROXYTYPE) {
    btCapsuleShape* cap = static_cast<btCapsuleShape*>(s->shape());
    EXPECT_EQ(cap->getUpAxis(), c.upAxis);
    EXPECT_FLOAT_EQ(cap->getRadius(), c.radius);
    // Bullet's half height covers only the cylindrical part of a capsule, without the round caps;
    // a cone's height below is the full one.
    EXPECT_FLOAT_EQ(2 * cap->getHalfHeight(), c.height);
  } else {
    btConeShape* cone = static_cast<btConeShape*>(s->shape());
    EXPECT_EQ(cone->getConeUpIndex(), c.upAxis);
    EXPECT_FLOAT_EQ(cone->getRadius(), c.radius);
    EXPECT_FLOAT_EQ(cone->getHeight(), c.height);
  }
}

// The radius is half the larger extent across the axis. A capsule's height is the length less both
// caps: 4 x 1 x 2 along x gives radius 1 and 4 - 2 = 2. The mesh 1.5 long expects 1.0 rather than
// the 0.5 this subtraction leaves. A cone keeps the whole length: 2 x 4 x 3 along z gives radius 2
// and height 3.
INSTANTIATE_TEST_SUITE_P(
    Table, CollShapeAxis,
    ::testing::Values(AxisCase{"CapsuleY1x3x1", {1, 3, 1}, 1, CAPSULE_SHAPE_PROXYTYPE, 1, 0.5f, 2.0f},
                      AxisCase{"CapsuleY1x1p5x1", {1, 1.5f, 1}, 1, CAPSULE_SHAPE_PROXYTYPE, 1, 0.5f, 1.0f},
                      AxisCase{"CapsuleX4x1x2", {4, 1, 2}, 0, CAPSULE_SHAPE_PROXYTYPE, 0, 1.0f, 2.0f},
                      AxisCase{"CapsuleZ1x1x5", {1, 1, 5}, 2, CAPSULE_SHAPE_PROXYTYPE, 2, 0.5f, 4.0f},
                      AxisCase{"ConeZ2x4x3", {2, 4, 3}, 2, CONE_SHAPE_PROXYTYPE, 2, 2.0f, 3.0f},
                      AxisCase{"ConeY2x4x3", {2, 4, 3}, 1, CONE_SHAPE_PROXYTYPE, 1, 1.5f, 4.0f},
                      AxisCase{"ConeX2x4x3", {2, 4, 3}, 0, CONE_SHAPE_PROXYTYPE, 0, 2.0f, 2.0f}),
    [](const ::testing::TestParamInfo<AxisCase>& info) { return std::string(info.param.name); });

// Half extents stay in x, y, z order whatever the axis is; the axis argument only decides which
// way the cylinder points. Here 1.8 along z is cut to 1 and halved to 0.5.
TEST(CollShapeCylinder, HalfExtentsTruncatedLikeBox) {
  CollShape::Ptr s = CollShape::createCylinderShape(makeCentredBox(2.5f, 3.0f, 1.8f), 2);
  ASSERT_EQ(s->shape()->getShapeType(), CYLINDER_SHAPE_PROXYTYPE);
  btCylinderShape* cyl = static_cast<btCylinderShape*>(s->shape());
  EXPECT_EQ(cyl->getUpAxis(), 2);
  EXPECT_EQ(cyl->getHalfExtentsWithMargin(), btVector3(1.0f, 1.5f, 0.5f));
}

// 2.7 is cut to 2 before halving, so the radius is 1.0 and not 1.35; the sphere is smaller than
// the mesh.
TEST(CollShapeSphere, RadiusFromTruncatedLargestExtent) {
  CollShape::Ptr s = CollShape::createSphereShape(makeCentredBox(2.7f, 1, 1));
  ASSERT_EQ(s->shape()->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
  EXPECT_FLOAT_EQ(static_cast<btSphereShape*>(s->shape())->getRadius(), 1.0f);
}

TEST(CollShapeHull, CubeCornersKeptCentreDropped) {
  std::vector<float> v;
  // Bits 0, 1 and 2 of i choose the signs of x, y and z, so i = 5 is (1, -1, 1) and the loop
  // visits the eight corners once each.
  for (int i = 0; i < 8; ++i) {
    v.push_back((i & 1) ? 1.f : -1.f);
    v.push_back((i & 2) ? 1.f : -1.f);
    v.push_back((i & 4) ? 1.f : -1.f);
  }
  v.insert(v.end(), {0, 0, 0});
  CollShape::Ptr s = CollShape::createConvexHullShape(makeMesh(v), false);
  ASSERT_TRUE(s);
  btConvexHullShape* hull = static_cast<btConvexHullShape*>(s->shape());
  ASSERT_EQ(hull->getNumPoints(), 8);
  // The hull has to keep the surviving points unchanged and in input order, since point i is
  // compared with vertex i exactly.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(hull->getUnscaledPoints()[i], btVector3(v[i * 3], v[i * 3 + 1], v[i * 3 + 2]));
}

// Nothing to build from is answered with a null pointer for either value of the flag. The box
// factory differs: it throws on a null mesh, as tested further down.
TEST(CollShapeHull, NullOrEmptyMeshGivesNull) {
  EXPECT_FALSE(CollShape::createConvexHullShape(MeshPtr(), false));
  EXPECT_FALSE(CollShape::createConvexHullShape(makeMesh({}), true));
}

// The offset cube is wrapped in a compound, which optimizeConvexShape() must not replace, hence
// the comparison of raw pointers. A cube's hull cannot do with fewer than its eight corners, so
// that is the lower bound.
TEST(CollShapeOptimize, CompoundIsLeftAloneHullIsReduced) {
  CollShape::Ptr offset = CollShape::createBoxShape(makeCentredBox(2, 2, 2, 5, 0, 0));
  btCollisionShape* before = offset->shape();
  offset->optimizeConvexShape();
  EXPECT_EQ(offset->shape(), before);
  CollShape::Ptr hull = CollShape::createConvexHullShape(makeCentredBox(2, 2, 2), true);
  ASSERT_EQ(hull->shape()->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
  EXPECT_GE(static_cast<btConvexHullShape*>(hull->shape())->getNumPoints(), 8);
}

// An empty mesh is a quiet null result, while a missing one is a caller's error and throws from
// the vertex read.
TEST(CollShapePrimitives, EmptyMeshGivesNullNullMeshThrows) {
  EXPECT_FALSE(CollShape::createBoxShape(makeMesh({})));
  EXPECT_FALSE(CollShape::createConeShape(makeMesh({}), 2));
  qvphystest::expectPhysFailure([] { CollShape::createBoxShape(MeshPtr()); }, Exception::INVALID_ARGUMENT,
                                "getVertices(): null mesh pointer");
}

// kept lists the first occurrence of each position by its old index. next chains equal vertices, 0
// to 2 to 4, and -1 ends a chain. The input indices 2, 4, 3 mean A, A, C; C is the third vertex
// kept, so they become 0, 0, 2.
TEST(Welding, DuplicatesKeptOnceAndIndicesRemapped) {
  const std::vector<float> v = {1, 2, 3, 4, 5, 6, 1, 2, 3, 7, 8, 9, 1, 2, 3};  // A B A' C A''
  std::vector<float> outV;
  std::vector<int> outI, kept, next;
  qvphys::processAndRemapTrimesh(v, {2, 4, 3}, outV, outI, kept, next);
  EXPECT_EQ(kept, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(next, (std::vector<int>{2, -1, 4, -1, -1}));
  EXPECT_EQ(outI, (std::vector<int>{0, 0, 2}));
  EXPECT_EQ(outV, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Welding compares exactly, without a tolerance. Neighbouring floats must stay apart, checked once
// in x and once in y.
TEST(Welding, OneFloatStepApartIsNotWelded) {
  const float a = 1.0f, b = std::nextafter(1.0f, 2.0f);
  std::vector<float> outV;
  std::vector<int> outI, kept, next;
  qvphys::processAndRemapTrimesh({a, 0, 0, b, 0, 0, 0, a, 0, 0, b, 0}, {0, 1, 2, 3}, outV, outI, kept, next);
  EXPECT_EQ(kept, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(outI, (std::vector<int>{0, 1, 2, 3}));
}

// Six corners hold four distinct positions, so 12 floats remain. The second triangle's (1, 0), (1,
// 1), (0, 1) become 1, 3, 2: two shared vertices and one new one, with the winding kept.
TEST(Trimesh, ConcaveBvhOverWeldedTriangles) {
  // Two triangles sharing an edge, given with duplicated corners.
  MeshPtr mesh = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 3, 4, 5});
  std::vector<float> v;
  std::vector<int> i;
  ASSERT_TRUE(CollShape::simplifyTrimesh(mesh, v, i, 0));
  EXPECT_EQ(v.size(), 12u);
  EXPECT_EQ(i, (std::vector<int>{0, 1, 2, 1, 3, 2}));
  CollShape::Ptr s = CollShape::createConcaveTrimeshShape(mesh, false, -1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->shape()->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
  CollShape::Ptr convex = CollShape::createConvexTrimeshShape(mesh);
  ASSERT_TRUE(convex);
  EXPECT_EQ(convex->shape()->getShapeType(), CONVEX_TRIANGLEMESH_SHAPE_PROXYTYPE);
  // The flag selects the kind of concave shape: false gave the static BVH mesh above, true gives
  // GImpact.
  CollShape::Ptr gimpact = CollShape::createConcaveTrimeshShape(mesh, true, 0);
  ASSERT_TRUE(gimpact);
  EXPECT_EQ(gimpact->shape()->getShapeType(), GIMPACT_SHAPE_PROXYTYPE);
  gimpact->scale(btVector3(2, 2, 2));
  btVector3 lo, hi;
  btTransform id;
  // The default constructor of btTransform leaves its values uninitialised, so identity has to be
  // set before use.
  id.setIdentity();
  gimpact->shape()->getAabb(id, lo, hi);
  // The mesh reaches x = 1, so a doubled one reaches at least 2; a bound left over from before the
  // scaling would stay near 1. The comparison is not exact because the box may include a margin.
  EXPECT_GE(hi.getX(), 2.0f);
}

// Index 9 is beyond the three vertices. It has to be caught before anything reads through it, and
// it is reported by a null or false result, not by an exception.
TEST(Trimesh, IndexOutsideVerticesIsRefused) {
  MeshPtr mesh = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 9});
  EXPECT_FALSE(CollShape::createConcaveTrimeshShape(mesh, false, 0));
  std::vector<float> v;
  std::vector<int> i;
  EXPECT_FALSE(CollShape::simplifyTrimesh(mesh, v, i, 0));
  EXPECT_FALSE(CollShape::simplifyTrimesh(MeshPtr(), v, i, 0));
}

TEST(Compound, PartsKeptAlive) {
  CollShape::Ptr a = CollShape::createBoxShape(makeCentredBox(2, 2, 2));
  CollShape::Ptr b = CollShape::createSphereShape(makeCentredBox(2, 2, 2));
  btTransform t[2];
  t[0].setIdentity();
  t[1].setIdentity();
  t[1].setOrigin(btVector3(3, 0, 0));
  CollShape::Ptr parts[2] = {a, b};
  CollShape::Ptr c = CollShape::createCompoundShape(2, parts, t);
  // Drops the test's own references. btCompoundShape holds plain pointers to its children and does
  // not own them, so parts() is what keeps them valid for the reads below.
  a.reset();
  b.reset();
  ASSERT_EQ(c->parts().size(), 2u);
  btCompoundShape* compound = static_cast<btCompoundShape*>(c->shape());
  EXPECT_EQ(compound->getNumChildShapes(), 2);
  EXPECT_EQ(compound->getChildShape(1), c->parts()[1]->shape());
}

// Wraps a factory so that all of them can run through the same two tests; what the factory returns
// is discarded.
struct ViewCase {
  const char* name;
  std::function<void(const CollShape::ViewPtr&)> call;
};
class CollShapeViews : public ::testing::TestWithParam<ViewCase> {};

// A null view and a view of the wrong class must fail in the same way, with the same code and
// message.
TEST_P(CollShapeViews, RefuseNullAndDummyViews) {
  const char* message = "provided View is not an QVView instance!";
  qvphystest::expectPhysFailure([&] { GetParam().call(nullptr); }, Exception::INVALID_ARGUMENT, message);
  CollShape::ViewPtr dummy(new qvphys::DummyView());
  qvphystest::expectPhysFailure([&] { GetParam().call(dummy); }, Exception::INVALID_ARGUMENT, message);
}

// The cube is valid input for each factory in the table, so an exception could only come from
// handling the view. The returned shape is not examined.
TEST_P(CollShapeViews, QVViewRunsTheMeshForm) {
  CollShape::ViewPtr view(new qvphys::QVView(makeCentredBox(2, 2, 2)));
  EXPECT_NO_THROW(GetParam().call(view));
}

// The lambdas take a ViewPtr, so overload resolution picks the view form of each factory and not
// the mesh form tested above.
INSTANTIATE_TEST_SUITE_P(
    Factories, CollShapeViews,
    ::testing::Values(ViewCase{"Box", [](const CollShape::ViewPtr& v) { CollShape::createBoxShape(v); }},
                      ViewCase{"Sphere", [](const CollShape::ViewPtr& v) { CollShape::createSphereShape(v); }},
                      ViewCase{"Capsule", [](const CollShape::ViewPtr& v) { CollShape::createCapsuleShape(v, 1); }},
                      ViewCase{"Cylinder", [](const CollShape::ViewPtr& v) { CollShape::createCylinderShape(v, 1); }},
                      ViewCase{"Cone", [](const CollShape::ViewPtr& v) { CollShape::createConeShape(v, 1); }},
                      ViewCase{"Hull", [](const CollShape::ViewPtr& v) { CollShape::createConvexHullShape(v, false); }},
                      ViewCase{"Convex", [](const CollShape::ViewPtr& v) { CollShape::createConvexTrimeshShape(v); }},
                      ViewCase{"Concave",
                               [](const CollShape::ViewPtr& v) { CollShape::createConcaveTrimeshShape(v, false, 0); }},
                      ViewCase{"Simplify",
                               [](const CollShape::ViewPtr& v) {
                                 // simplifyTrimesh() writes to output vectors instead of returning
                                 // a shape, so this row needs locals to receive them.
                                 std::vector<float> a;
                                 std::vector<int> b;
                                 CollShape::simplifyTrimesh(v, a, b, 0);
                               }}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

}  // namespace
