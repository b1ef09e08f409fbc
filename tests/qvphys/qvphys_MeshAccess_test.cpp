/*
 * Checks the free functions that read and write vertices, indices and transforms of QV nodes and
 * derive bounding boxes and spheres from them. Tests build their own meshes, through makeMesh() or
 * from vertex arrays and buffers directly when scale, bias or component count matter, then compare
 * the output with literal numbers. Bad data tends to show up as a false return or a shorter list,
 * while null pointers throw. The closing table pins the message of those throws, whose prefix
 * names the function that noticed the null.
 */
#include "qvphys_MeshAccess.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "qvphys_TestSupport.h"

using qvphys::Exception;
using qvphystest::makeMesh;
using qvphystest::MeshPtr;

namespace {

// The last argument selects the vertices: -1 takes all five, giving 15 floats, while 0 names the
// first index buffer, whose indices 0, 2 and 3 give 9 floats. Vertices that the buffer doesn't use
// are dropped, so positions in the result no longer match the mesh's indices.
TEST(MeshAccessVertices, AllVerticesOrOnlyThoseTheIndexBufferUses) {
  MeshPtr mesh = makeMesh({0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {0, 2, 3});
  std::vector<float> all, used;
  EXPECT_TRUE(qvphys::getVertices(mesh, all, -1));
  EXPECT_EQ(all.size(), 15u);
  EXPECT_TRUE(qvphys::getVertices(mesh, used, 0));
  EXPECT_EQ(used, (std::vector<float>{0, 0, 0, 2, 2, 2, 3, 3, 3}));
}

// Array scale comes first, then bias, then node scale. For x that is (2 * 0.5 + 1) * 2 = 4; adding
// the bias last would give 3. For y and z it is 4 * 0.5 = 2 and 6 * 0.5 = 3.
TEST(MeshAccessVertices, AppliesArrayScaleBiasAndNodeScale) {
  MeshPtr mesh(new qv::MeshImpl(1, 0));
  boost::intrusive_ptr<qv::VertexArrayImpl> a(new qv::VertexArrayImpl(1, 3, qv::IVertexArray::FLOAT));
  float p[3] = {2, 4, 6};
  a->set(0, 1, m3g_MemBuffer<float>(p, 3, false));
  boost::intrusive_ptr<qv::VertexBufferImpl> vb(new qv::VertexBufferImpl());
  float bias[3] = {1, 0, 0};
  m3g_MemBuffer<float> b(bias, 3, false);
  vb->setPositions(a, 0.5f, &b);
  mesh->setVertexBuffer(vb);
  mesh->setScale(2, 1, 1);
  std::vector<float> out;
  qvphys::getVertices(mesh, out, -1);
  EXPECT_EQ(out, (std::vector<float>{4, 2, 3}));
}

TEST(MeshAccessVertices, TwoComponentPositionsReadByTheirOwnStride) {
  // Three floats per vertex would read past a 2-component array.
  MeshPtr mesh(new qv::MeshImpl(1, 0));
  // Two vertices of two components, so only four floats are stored, where a stride of three would
  // ask for six. The missing z comes out as 0.
  boost::intrusive_ptr<qv::VertexArrayImpl> a(new qv::VertexArrayImpl(2, 2, qv::IVertexArray::FLOAT));
  float p[4] = {1, 2, 3, 4};
  a->set(0, 2, m3g_MemBuffer<float>(p, 4, false));
  boost::intrusive_ptr<qv::VertexBufferImpl> vb(new qv::VertexBufferImpl());
  vb->setPositions(a, 1.0f, nullptr);
  mesh->setVertexBuffer(vb);
  std::vector<float> out;
  qvphys::getVertices(mesh, out, -1);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 0, 3, 4, 0}));
}

TEST(MeshAccessVertices, IndexPastTheVerticesIsIgnored) {
  // Index 7 lies past the last vertex, 2, and is skipped without an error. Vertex 2 isn't
  // referenced, so two vertices remain.
  MeshPtr mesh = makeMesh({0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 1, 7});
  std::vector<float> out;
  qvphys::getVertices(mesh, out, 0);
  EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 1, 1, 1}));
}

TEST(MeshAccessVertices, MeshWithoutPositionsHasNoVertices) {
  MeshPtr mesh(new qv::MeshImpl(1, 0));
  // Starts non-empty to show that the function clears old content. No vertices still counts as
  // success for getVertices(), but getBoundingBox() returns false, as there is nothing to enclose.
  std::vector<float> out{1};
  EXPECT_TRUE(qvphys::getVertices(mesh, out, -1));
  EXPECT_TRUE(out.empty());
  float box[6];
  EXPECT_FALSE(qvphys::getBoundingBox(box, mesh, -1));
}

// The expected count is four primitives times the indices of each: 12 for triangles, 8 for lines,
// 4 for point sprites.
struct IndexCase {
  int32_t type;
  size_t expected;
};
class MeshAccessIndices : public ::testing::TestWithParam<IndexCase> {};

TEST_P(MeshAccessIndices, CountFollowsPrimitiveType) {
  const IndexCase c = GetParam();
  std::vector<int> list(c.expected);
  // The remainder keeps every index within the mesh's five vertices, whatever the list's length.
  for (size_t i = 0; i < list.size(); ++i) list[i] = int(i % 5);
  MeshPtr mesh = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, list, c.type);
  std::vector<int> out;
  EXPECT_TRUE(qvphys::getIndices(mesh, 0, out));
  EXPECT_EQ(out, list);
}

INSTANTIATE_TEST_SUITE_P(FourPrimitives, MeshAccessIndices,
                         ::testing::Values(IndexCase{qv::IndexBufferImpl::TRIANGLES, 12},
                                           IndexCase{qv::IndexBufferImpl::LINES, 8},
                                           IndexCase{qv::IndexBufferImpl::POINT_SPRITES, 4}));

// The length is checked before the mesh, so fewer than three floats return false without a throw.
// With three floats the same null mesh throws, as the table below expects.
TEST(MeshAccessSetVertices, TwoFloatsAreRefusedEvenForNullMesh) { EXPECT_FALSE(qvphys::setVertices(nullptr, {1, 2})); }

// The mesh grows from one vertex to two, so the new data needn't have the old vertex count.
TEST(MeshAccessSetVertices, ReplacesPositions) {
  MeshPtr mesh = makeMesh({0, 0, 0});
  EXPECT_TRUE(qvphys::setVertices(mesh, {1, 2, 3, 4, 5, 6}));
  std::vector<float> out;
  qvphys::getVertices(mesh, out, -1);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

// The box holds the minimum corner, then the maximum. Its minimum is 0 although the smallest
// coordinate is 1, since the origin is always included. The centre is the midpoint, for example 3
// / 2 = 1.5 for y.
TEST(MeshAccessBoxes, BoxContainsOriginAndCentreIsItsMiddle) {
  float box[6];
  EXPECT_TRUE(qvphys::getBoundingBox(box, std::vector<float>{1, 1, 1, 2, 3, 4}));
  EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{0, 0, 0, 2, 3, 4}));
  btVector3 c;
  EXPECT_TRUE(qvphys::getCenterOffset(c, box));
  EXPECT_EQ(c, btVector3(1, 1.5f, 2));
  EXPECT_FALSE(qvphys::getBoundingBox(box, std::vector<float>{}));
}

struct SphereCase {
  float box[6];
  float radius;
  // Offset from the box's minimum x to the sphere's centre, not an absolute coordinate.
  float centre;
};
class MeshAccessSphere : public ::testing::TestWithParam<SphereCase> {};

// The extent is truncated to a whole number first and halved afterwards: 3.5 becomes 3, then 1.5,
// and 2.9 becomes 2, then 1. The centre lies one radius from the minimum, so for 2.9 it is at 1
// and not at the middle, 1.45. An extent below 1 gives radius 0.
TEST_P(MeshAccessSphere, RadiusIsTruncatedHalfExtentAndCentreTouchesMinimum) {
  const SphereCase c = GetParam();
  btVector3 centre;
  // Starts at a value no case expects, so a radius of 0 proves that the function wrote it.
  float radius = -1;
  EXPECT_TRUE(qvphys::getBoundingSphere(centre, radius, c.box));
  EXPECT_EQ(radius, c.radius);
  EXPECT_EQ(centre.getX(), c.box[0] + c.centre);
}

INSTANTIATE_TEST_SUITE_P(Extents, MeshAccessSphere,
                         ::testing::Values(SphereCase{{0, 0, 0, 3.5f, 1, 1}, 1.5f, 1.5f},
                                           SphereCase{{0, 0, 0, 2.9f, 1, 1}, 1.0f, 1.0f},
                                           SphereCase{{-0.11f, -0.11f, -0.11f, 0.11f, 0.11f, 0.11f}, 0.0f, 0.0f},
                                           SphereCase{{0, 0, 0, 5, 3, 3}, 2.5f, 2.5f}));

// The angle is in degrees and equals twice the arc cosine of the quaternion's w: 0.7071068 gives
// 90 and 0 gives 180.
struct RotationCase {
  btQuaternion q;
  float angle;
  float axis[3];
};
class MeshAccessSetTransform : public ::testing::TestWithParam<RotationCase> {};

TEST_P(MeshAccessSetTransform, WritesTranslationAndAngleAxisLeavingScale) {
  const RotationCase c = GetParam();
  MeshPtr node = makeMesh({0, 0, 0});
  node->setScale(2, 3, 4);
  qvphys::setTransform(node.get(), btVector3(1, 2, 3), c.q);
  float x, y, z;
  node->getTranslation(&x, &y, &z);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(z, 3);
  float angle, ax, ay, az;
  node->getOrientation(angle, ax, ay, az);
  EXPECT_NEAR(angle, c.angle, 1e-3);
  // A zero rotation has no definite axis, so the axis listed for the identity case isn't compared.
  if (c.angle != 0.0f) {
    EXPECT_NEAR(ax, c.axis[0], 1e-5);
    EXPECT_NEAR(ay, c.axis[1], 1e-5);
    EXPECT_NEAR(az, c.axis[2], 1e-5);
  }
  // The scale set before the call must survive, as setTransform() writes translation and
  // orientation only.
  m3g_MemBuffer<float> s(3);
  node->getScale(s);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[2], 4);
}

INSTANTIATE_TEST_SUITE_P(Rotations, MeshAccessSetTransform,
                         ::testing::Values(RotationCase{btQuaternion(0, 0, 0, 1), 0.0f, {1, 0, 0}},
                                           RotationCase{btQuaternion(0, 0.7071068f, 0, 0.7071068f), 90.0f, {0, 1, 0}},
                                           RotationCase{btQuaternion(0, 0, 1, 0), 180.0f, {0, 0, 1}}));

// The node's scale is part of the returned basis, so the diagonal holds 2 and the basis isn't a
// pure rotation. Code that takes a rotation from it must remove the scale first.
TEST(MeshAccessGetTransform, ScaleStaysInBasis) {
  MeshPtr node = makeMesh({0, 0, 0});
  node->setTranslation(1, 2, 3);
  node->setScale(2, 2, 2);
  btTransform t;
  qvphys::getTransform(node, t);
  EXPECT_EQ(t.getOrigin(), btVector3(1, 2, 3));
  EXPECT_EQ(t.getBasis()[0][0], 2);
  EXPECT_EQ(t.getBasis()[1][1], 2);
  EXPECT_EQ(t.getBasis()[2][2], 2);
  EXPECT_EQ(t.getBasis()[0][1], 0);
}

// Has no field for the code, because all these cases expect INVALID_ARGUMENT. QVView reports a
// null mesh as NULL_VIEW instead.
struct NullCase {
  const char* name;
  std::function<void()> call;
  const char* message;
};
class MeshAccessNulls : public ::testing::TestWithParam<NullCase> {};

TEST_P(MeshAccessNulls, ThrowCodeFiveWithMessage) {
  qvphystest::expectPhysFailure(GetParam().call, Exception::INVALID_ARGUMENT, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeshAccessNulls,
    ::testing::Values(NullCase{"getVertices",
                               [] {
                                 std::vector<float> v;
                                 qvphys::getVertices(nullptr, v, -1);
                               },
                               "getVertices(): null mesh pointer"},
                      NullCase{"boxOfMesh",
                               [] {
                                 float b[6];
                                 // The message names getVertices(), because the box is computed
                                 // from the vertices and that function meets the null mesh first.
                                 qvphys::getBoundingBox(b, MeshPtr(), -1);
                               },
                               "getVertices(): null mesh pointer"},
                      NullCase{"getIndices",
                               [] {
                                 std::vector<int> v;
                                 qvphys::getIndices(nullptr, 0, v);
                               },
                               "getIndices(): null mesh pointer"},
                      NullCase{"setVertices",
                               [] {
                                 // Three floats are the least that get past the length check and
                                 // reach the null check.
                                 qvphys::setVertices(nullptr, {1, 2, 3});
                               },
                               "setVertices(): null mesh pointer"},
                      NullCase{"centreOfBox",
                               [] {
                                 btVector3 c;
                                 // The cast selects the overload that takes box coordinates; the
                                 // next case passes an empty MeshPtr to reach the mesh overload
                                 // and its different message.
                                 qvphys::getCenterOffset(c, static_cast<const float*>(nullptr));
                               },
                               "getCenterOffset(): null pointer passed where bounding box coordinates expected"},
                      NullCase{"centreOfMesh",
                               [] {
                                 btVector3 c;
                                 qvphys::getCenterOffset(c, MeshPtr());
                               },
                               "getCenterOffset(): null mesh pointer provided"},
                      NullCase{"getTransform",
                               [] {
                                 btTransform t;
                                 qvphys::getTransform(nullptr, t);
                               },
                               "getTransform(): null pointer where QV object expected"},
                      NullCase{"setTransform",
                               [] { qvphys::setTransform(nullptr, btVector3(0, 0, 0), btQuaternion(0, 0, 0, 1)); },
                               "setTransform(): null pointer where QV object expected"}),
    [](const ::testing::TestParamInfo<NullCase>& info) { return std::string(info.param.name); });

}  // namespace
