// Spawn locations of the plane, point, circle and composite emitters, and
// the previous-location bookkeeping that interpolated respawns rely on.
#include "ps_Emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "ozm_Error.h"
#include "qv_IndexBuffer.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace {

using boost::intrusive_ptr;
using qv::EmitterCircleImpl;
using qv::EmitterCompositeImpl;
using qv::EmitterImpl;
using qv::EmitterMeshImpl;
using qv::EmitterPlaneImpl;
using qv::EmitterPointImpl;
using qv::makeObject;

// The tests that split draws between two halves ask for more than kDraws / 3 = 1666 on each side,
// where an even split gives about 2500.
constexpr int kDraws = 5000;

intrusive_ptr<EmitterPlaneImpl> makePlane(float width, float height, float cx, float cy) {
  auto plane = makeObject<EmitterPlaneImpl>();
  plane->width = width;
  plane->height = height;
  plane->center[0] = cx;
  plane->center[1] = cy;
  return plane;
}

// The centre is left as the constructor set it. The tests that don't assign one expect it to be
// the origin.
intrusive_ptr<EmitterCircleImpl> makeCircle(float inner, float outer, float angleMin, float angleMax) {
  auto circle = makeObject<EmitterCircleImpl>();
  circle->innerRadius = inner;
  circle->outerRadius = outer;
  circle->angleMin = angleMin;
  circle->angleMax = angleMax;
  return circle;
}

// The codes are written as plain numbers, so renumbering a type fails here. The mesh emitter needs
// a mesh to be built, and its code is checked with its own tests.
TEST(EmitterTypes, ReportTheirCodes) {
  const float center[2] = {0.0f, 0.0f};
  EXPECT_EQ(makeObject<EmitterPointImpl>(center, 1.0f)->getType(), 8);
  EXPECT_EQ(makeObject<EmitterPlaneImpl>()->getType(), 7);
  EXPECT_EQ(makeObject<EmitterCircleImpl>()->getType(), 5);
  EXPECT_EQ(makeObject<EmitterCompositeImpl>()->getType(), 6);
}

// The sizes are full side lengths, half of which lies on each side of the centre: width 4 around
// 10 gives x from 8 up to, but not including, 12.
struct PlaneCase {
  float width;
  float height;
  float cx;
  float cy;
};

// The parameterised tests run under the suite name Table/PlaneEmitter, so the plain TEST further
// down can use the name PlaneEmitter without mixing two fixtures in one suite.
class PlaneEmitter : public ::testing::TestWithParam<PlaneCase> {};

// Uniform in the rectangle around the centre, half-open on the upper side;
// a side of 0 (or less) pins that coordinate to the centre.
TEST_P(PlaneEmitter, StaysInItsRectangle) {
  // A fixed seed gives the same std::rand sequence on every run with the same library, so a
  // failing draw can be repeated.
  std::srand(23);
  PlaneCase c = GetParam();
  auto plane = makePlane(c.width, c.height, c.cx, c.cy);
  for (int i = 0; i < kDraws; ++i) {
    const float* p = plane->getLocation();
    if (c.width > 0.0f) {
      ASSERT_GE(p[0], c.cx - c.width * 0.5f);
      ASSERT_LT(p[0], c.cx + c.width * 0.5f);
    } else {
      // The comparison is exact: a pinned coordinate must be the centre itself, not the centre
      // plus a rounded offset. The row with sides of -2 has to give exactly (1, 2).
      ASSERT_EQ(p[0], c.cx);
    }
    if (c.height > 0.0f) {
      ASSERT_GE(p[1], c.cy - c.height * 0.5f);
      ASSERT_LT(p[1], c.cy + c.height * 0.5f);
    } else {
      ASSERT_EQ(p[1], c.cy);
    }
    ASSERT_EQ(p[2], 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PlaneEmitter,
                         ::testing::Values(PlaneCase{6.0f, 0.0f, 0.0f, 4.0f}, PlaneCase{0.0f, 2.0f, -1.0f, 1.0f},
                                           PlaneCase{4.0f, 2.0f, 10.0f, -5.0f}, PlaneCase{0.0f, 0.0f, 3.0f, 3.0f},
                                           PlaneCase{-2.0f, -2.0f, 1.0f, 2.0f}));

// The range test would also pass if every point fell on one side. Here x runs from -3 to 3 at y =
// 4, and both signs of x must come up often.
TEST(PlaneEmitter, ConfettiLineCoversBothHalves) {
  std::srand(29);
  auto plane = makePlane(6.0f, 0.0f, 0.0f, 4.0f);
  int left = 0;
  int right = 0;
  for (int i = 0; i < kDraws; ++i) {
    const float* p = plane->getLocation();
    (p[0] < 0.0f ? left : right)++;
  }
  EXPECT_GT(left, kDraws / 3);
  EXPECT_GT(right, kDraws / 3);
}

struct PointCase {
  float cx;
  float cy;
  float radius;
};

class PointEmitter : public ::testing::TestWithParam<PointCase> {};

TEST_P(PointEmitter, NeverLeavesItsRadius) {
  std::srand(31);
  PointCase c = GetParam();
  const float center[2] = {c.cx, c.cy};
  auto point = makeObject<EmitterPointImpl>(center, c.radius);
  for (int i = 0; i < kDraws; ++i) {
    const float* p = point->getLocation();
    double dx = double(p[0]) - c.cx;
    double dy = double(p[1]) - c.cy;
    // The relative part of the tolerance covers rounding at large coordinates: for radius 30
    // around (100, 100) it allows about 0.00003, while floats near 130 are about 0.000008 apart.
    // The absolute part covers small radii. The differences are taken in double so that the check
    // adds no float rounding of its own.
    ASSERT_LE(std::sqrt(dx * dx + dy * dy), c.radius * 1.000001 + 1e-6);
    ASSERT_EQ(p[2], 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PointEmitter,
                         ::testing::Values(PointCase{0.0f, 0.0f, 1.0f}, PointCase{5.0f, -2.0f, 1.0f},
                                           PointCase{0.5f, 0.5f, 0.25f}, PointCase{100.0f, 100.0f, 30.0f}));

// A radius of 0 must give the centre exactly, without the tolerance used above.
TEST(PointEmitter, ZeroRadiusGivesTheCentre) {
  const float center[2] = {2.0f, -3.0f};
  auto point = makeObject<EmitterPointImpl>(center, 0.0f);
  const float* p = point->getLocation();
  EXPECT_EQ(p[0], 2.0f);
  EXPECT_EQ(p[1], -3.0f);
  EXPECT_EQ(p[2], 0.0f);
}

struct EqualAngles {
  float angle;
};

class CircleEmitterEqualAngles : public ::testing::TestWithParam<EqualAngles> {};

// Without an angle range the angle is 0, whatever value both bounds hold:
// the points lie on the positive x axis between the two radii.
TEST_P(CircleEmitterEqualAngles, EmitsAlongAngleZero) {
  std::srand(37);
  auto circle = makeCircle(1.0f, 2.0f, GetParam().angle, GetParam().angle);
  // With angle 0 the cosine is 1 and the sine 0, so x lies from 3 + 1 to 3 + 2 and y is exactly
  // -1. If the bound 1.5707964 were used as the angle, x would stay near 3 and fail the first
  // check.
  circle->center[0] = 3.0f;
  circle->center[1] = -1.0f;
  for (int i = 0; i < kDraws; ++i) {
    const float* p = circle->getLocation();
    ASSERT_GE(p[0], 4.0f);
    ASSERT_LT(p[0], 5.0f);
    ASSERT_EQ(p[1], -1.0f);
    ASSERT_EQ(p[2], 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CircleEmitterEqualAngles,
                         ::testing::Values(EqualAngles{0.0f}, EqualAngles{1.5707964f}, EqualAngles{3.1415927f},
                                           EqualAngles{-2.0f}));

// The sine is at least 0.84 between 1 and 2 radians, so an angle drawn from the swapped bounds
// would show up as a y well above 0.
TEST(CircleEmitter, ReversedAngleRangeAlsoUsesAngleZero) {
  std::srand(41);
  auto circle = makeCircle(1.0f, 2.0f, 2.0f, 1.0f);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(circle->getLocation()[1], 0.0f);
}

// Where cos or sin of the angle is negative the inner bound is above the
// outer one and the coordinate is exactly inner radius times it.
TEST(CircleEmitter, StaysBetweenItsRadiiInItsSector) {
  std::srand(43);
  // This sector lies within the first quadrant, where cosine and sine are both positive. The
  // factor 1.0001 below leaves room for float rounding at the outer radius.
  auto circle = makeCircle(1.0f, 3.0f, 0.2f, 1.2f);
  for (int i = 0; i < kDraws; ++i) {
    const float* p = circle->getLocation();
    ASSERT_GT(p[0], 0.0f);
    ASSERT_GT(p[1], 0.0f);
    ASSERT_LT(std::hypot(p[0], p[1]), 3.0f * 1.0001f);
  }
  // The sector from 3.0 to 3.2 straddles pi, so the sine changes sign and only x is checked. The
  // cosine stays between -1 and -0.98, so x lies in that range too; the outer radius would give
  // values near -3.
  auto left = makeCircle(1.0f, 3.0f, 3.0f, 3.2f);
  for (int i = 0; i < 200; ++i) {
    const float* p = left->getLocation();
    ASSERT_LT(p[0], 0.0f);
    // x uses the inner bound exactly: cos is negative across the sector.
    ASSERT_GE(p[0], -1.0f);
  }
}

// On the first draw the previous location is set to the new one, so a respawn interpolated between
// the two does not start from a stale position. The draw also clears the flag that marks this
// case.
TEST(EmitterBookkeeping, FirstLocationIsItsOwnPredecessor) {
  std::srand(47);
  auto plane = makePlane(6.0f, 2.0f, 0.0f, 0.0f);
  const float* p = plane->getLocation();
  const float* q = plane->getPrevLocation();
  EXPECT_EQ(p[0], q[0]);
  EXPECT_EQ(p[1], q[1]);
  EXPECT_EQ(p[2], q[2]);
  EXPECT_FALSE(plane->first);
}

TEST(EmitterBookkeeping, LaterLocationsRememberThePreviousOneUntilReset) {
  std::srand(53);
  auto plane = makePlane(6.0f, 2.0f, 0.0f, 0.0f);
  float first[2];
  const float* p = plane->getLocation();
  // The values are copied before the next draw, since the returned pointer may refer to storage
  // that the draw overwrites.
  first[0] = p[0];
  first[1] = p[1];
  p = plane->getLocation();
  EXPECT_EQ(plane->getPrevLocation()[0], first[0]);
  EXPECT_EQ(plane->getPrevLocation()[1], first[1]);
  float second[2] = {p[0], p[1]};
  // If the two draws were equal, the checks after the reset could not tell the new location from
  // the remembered one.
  ASSERT_FALSE(second[0] == first[0] && second[1] == first[1]);

  // After a reset the next draw counts as a first one again: its predecessor is itself, not the
  // second location.
  plane->reset();
  p = plane->getLocation();
  EXPECT_EQ(plane->getPrevLocation()[0], p[0]);
  EXPECT_EQ(plane->getPrevLocation()[1], p[1]);
}

TEST(EmitterBookkeeping, SetPrevLocationIsKeptUntilTheNextDraw) {
  auto plane = makePlane(0.0f, 0.0f, 1.0f, 1.0f);
  plane->setPrevLocation(7.0f, 8.0f, 9.0f);
  EXPECT_EQ(plane->getPrevLocation()[0], 7.0f);
  EXPECT_EQ(plane->getPrevLocation()[1], 8.0f);
  EXPECT_EQ(plane->getPrevLocation()[2], 9.0f);
}

TEST(CompositeEmitter, DrawsFromEveryChildAndFlattensZ) {
  std::srand(59);
  auto composite = makeObject<EmitterCompositeImpl>();
  // A plane with both sides 0 gives a single fixed point, so an exact comparison tells which child
  // a location came from.
  composite->add(makePlane(0.0f, 0.0f, -5.0f, 1.0f));
  composite->add(makePlane(0.0f, 0.0f, 5.0f, 2.0f));
  int fromFirst = 0;
  int fromSecond = 0;
  for (int i = 0; i < 1000; ++i) {
    const float* p = composite->getLocation();
    ASSERT_EQ(p[2], 0.0f);
    if (p[0] == -5.0f && p[1] == 1.0f)
      ++fromFirst;
    else if (p[0] == 5.0f && p[1] == 2.0f)
      ++fromSecond;
    else
      FAIL() << "location from no child: " << p[0] << ", " << p[1];
  }
  EXPECT_GT(fromFirst, 300);
  EXPECT_GT(fromSecond, 300);
}

TEST(CompositeEmitter, RemoveReleasesTheChild) {
  auto composite = makeObject<EmitterCompositeImpl>();
  auto child = makePlane(0.0f, 0.0f, 1.0f, 1.0f);
  composite->add(child);
  composite->add(makePlane(0.0f, 0.0f, 2.0f, 2.0f));
  // One reference is held by the local pointer and one by the composite. Removing the child must
  // drop the second, or the emitter would leak.
  EXPECT_EQ(child->getRefCount(), 2);
  composite->remove(0);
  EXPECT_EQ(child->getRefCount(), 1);
  ASSERT_EQ(composite->children.size(), 1);
  EXPECT_EQ(composite->getLocation()[0], 2.0f);
  // Indices past the end and below 0 are ignored and leave the remaining child in place.
  composite->remove(5);
  composite->remove(-1);
  EXPECT_EQ(composite->children.size(), 1);
}

// A mesh of the given corner positions (components per vertex) and
// triangle indices, its positions scaled and shifted by the vertex buffer.
intrusive_ptr<qv::MeshImpl> makeMesh(const std::vector<float>& corners, int32_t components,
                                     const std::vector<int32_t>& triangleIndices, float scale = 1.0f,
                                     std::vector<float> bias = {0.0f, 0.0f, 0.0f}) {
  // The length of corners has to be a multiple of components, because the division drops a
  // remainder: 18 values with 3 components make 6 vertices.
  int32_t vertexCount = int32_t(corners.size()) / components;
  auto positions = makeObject<qv::VertexArrayImpl>(vertexCount, components, int32_t(qv::IVertexArray::FLOAT));
  positions->set(0, vertexCount,
                 m3g_MemBuffer<float>(const_cast<float*>(corners.data()), int32_t(corners.size()), false));
  auto vertexBuffer = makeObject<qv::VertexBufferImpl>();
  m3g_MemBuffer<float> biasBuffer(bias.data(), 3, false);
  vertexBuffer->setPositions(positions, scale, &biasBuffer);
  // The last argument false leaves the storage with the vector, which frees it itself. The
  // const_cast is there only because the buffer takes a non-const pointer.
  m3g_MemBuffer<int32_t> indexBuffer(const_cast<int32_t*>(triangleIndices.data()), int32_t(triangleIndices.size()),
                                     false);
  auto mesh = makeObject<qv::MeshImpl>(1u, 0u);
  mesh->setVertexBuffer(vertexBuffer);
  mesh->setIndexBuffer(0, makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES),
                                                          int32_t(triangleIndices.size() / 3), indexBuffer));
  return mesh;
}

// Strictly inside the triangle (a, b, c) of the z = 0 plane.
bool insideTriangle(const float* p, const float* a, const float* b, const float* c) {
  auto side = [](const float* u, const float* v, const float* q) {
    // This is the z part of the cross product of the edge and the vector to the point; its sign
    // tells on which side of the edge the point lies.
    return (v[0] - u[0]) * (q[1] - u[1]) - (v[1] - u[1]) * (q[0] - u[0]);
  };
  float s1 = side(a, b, p);
  float s2 = side(b, c, p);
  float s3 = side(c, a, p);
  // Accepting all positive or all negative makes the test independent of the winding. A point on
  // an edge gives 0 and counts as outside. For (1.5, 0.5) in the triangle (1, 0), (3, 0), (1, 2)
  // the three values are 1, 2 and 1.
  return (s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0);
}

TEST(MeshEmitter, EmitsInsideTheScaledAndShiftedTriangles) {
  std::srand(61);
  // Two unit triangles; scale 2 and bias (1, 0, 0) move them to x in
  // [1, 3] and [5, 7].
  auto mesh =
      makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 2, 1, 0}, 3, {0, 1, 2, 3, 4, 5}, 2.0f, {1.0f, 0.0f, 0.0f});
  auto emitter = makeObject<EmitterMeshImpl>(mesh, makeObject<qv::MatrixImpl>());
  EXPECT_EQ(emitter->getType(), 15);
  // Each corner is the mesh position times 2 plus the bias: (2, 1) becomes (5, 2). Reading the raw
  // positions would put the points outside these triangles.
  const float a1[3] = {1, 0, 0}, b1[3] = {3, 0, 0}, c1[3] = {1, 2, 0};
  const float a2[3] = {5, 0, 0}, b2[3] = {7, 0, 0}, c2[3] = {5, 2, 0};
  int first = 0;
  int second = 0;
  for (int i = 0; i < kDraws; ++i) {
    const float* p = emitter->getLocation();
    ASSERT_EQ(p[2], 0.0f);
    if (insideTriangle(p, a1, b1, c1))
      ++first;
    else if (insideTriangle(p, a2, b2, c2))
      ++second;
    else
      FAIL() << "outside both triangles: " << p[0] << ", " << p[1];
  }
  EXPECT_GT(first, kDraws / 3);
  EXPECT_GT(second, kDraws / 3);
}

TEST(MeshEmitter, AppliesTheTransformAsPoints) {
  std::srand(67);
  auto mesh = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, {0, 1, 2});
  auto transform = makeObject<qv::MatrixImpl>();
  // The triangle lies at z = 0, so z becomes 5 only if the translation is applied. Transforming
  // the corners as directions would leave it at 0.
  transform->postTranslate(0.0f, 0.0f, 5.0f);
  auto emitter = makeObject<EmitterMeshImpl>(mesh, transform);
  for (int i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(emitter->getLocation()[2], 5.0f);
}

TEST(MeshEmitter, SkipsSliversAndNeverHangsWithoutATriangle) {
  std::srand(71);
  // Triangle 0 is a sliver (area 0.0005), triangle 1 is usable.
  auto mixed = makeMesh({0, 0, 0, 0.01f, 0, 0, 0, 0.1f, 0, 10, 10, 0, 12, 10, 0, 10, 12, 0}, 3, {0, 1, 2, 3, 4, 5});
  auto emitter = makeObject<EmitterMeshImpl>(mixed, makeObject<qv::MatrixImpl>());
  // The sliver reaches only to x = 0.01, so a single location taken from it would fail this check.
  for (int i = 0; i < 200; ++i) ASSERT_GE(emitter->getLocation()[0], 10.0f);

  auto slivers = makeMesh({3, 4, 5, 3.01f, 4, 5, 3, 4.01f, 5}, 3, {0, 1, 2});
  auto stuck = makeObject<EmitterMeshImpl>(slivers, makeObject<qv::MatrixImpl>());
  // Every triangle of this mesh is too small, so looking for a usable one can't succeed. The call
  // must still return, and it gives the first corner.
  const float* p = stuck->getLocation();
  EXPECT_EQ(p[0], 3.0f);
  EXPECT_EQ(p[1], 4.0f);
  EXPECT_EQ(p[2], 5.0f);
}

TEST(MeshEmitter, RefusesFourComponentPositions) {
  // The 12 values form three complete vertices of 4 components, so the component count is the
  // reason for the refusal.
  auto mesh = makeMesh({0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1}, 4, {0, 1, 2});
  try {
    makeObject<EmitterMeshImpl>(mesh, makeObject<qv::MatrixImpl>());
    // FAIL records the failure and returns from the test; by default it throws nothing, so the
    // handler below does not swallow it.
    FAIL() << "no exception";
  } catch (const ozm::Exception& e) {
    EXPECT_EQ(e.type(), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT);
  }
}

TEST(CompositeEmitter, MeshAndPlaneChildrenBothGiveZeroZ) {
  std::srand(73);
  // The mesh lies at z = 3, so the zero can only come from the composite flattening what its child
  // returns.
  auto mesh = makeMesh({0, 0, 3, 1, 0, 3, 0, 1, 3}, 3, {0, 1, 2});
  auto composite = makeObject<EmitterCompositeImpl>();
  composite->add(makeObject<EmitterMeshImpl>(mesh, makeObject<qv::MatrixImpl>()));
  composite->add(makePlane(2.0f, 2.0f, 0.0f, 0.0f));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(composite->getLocation()[2], 0.0f);
}

}  // namespace
