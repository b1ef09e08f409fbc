// Grids and boxes made in code, and the meshes made of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "GeneratedMeshes.h"
#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace {

// The edges differ in direction and length (4 along x, 6 along y) so a test can tell them apart:
// with one subdivision each, a step along edge A adds 2 to x and a step along edge B adds 3 to y.
// The plane comes back ungenerated, so each test decides how often generate() runs.
Plane planeOf(int32_t a, int32_t b) {
  Plane plane;
  plane.subdivisions[0] = a;
  plane.subdivisions[1] = b;
  plane.origin = glm::vec3(10.0f, 20.0f, 0.0f);
  plane.edgeA = glm::vec3(4.0f, 0.0f, 0.0f);
  plane.edgeB = glm::vec3(0.0f, 6.0f, 0.0f);
  return plane;
}

// The expected counts follow from the subdivisions: (a + 2) * (b + 2) vertices, and two triangles
// for each of the (a + 1) * (b + 1) cells. For {1, 2} that is 3 * 4 = 12 vertices and 2 * 2 * 3 =
// 12 triangles.
struct GridCase {
  int32_t a, b;
  size_t vertices, triangles;
};

class Grids : public ::testing::TestWithParam<GridCase> {};

// Every triangle lies inside the grid, is one of a cell's two halves, and
// every cell is covered once by both of them.
TEST_P(Grids, CoverEachCellOnceWithTwoTrianglesInsideTheGrid) {
  const GridCase c = GetParam();
  Plane plane = planeOf(c.a, c.b);
  plane.generate();
  ASSERT_EQ(plane.positions.size(), c.vertices);
  ASSERT_EQ(plane.texCoords.size(), c.vertices);
  ASSERT_EQ(plane.indices.size(), c.triangles * 3);
  EXPECT_EQ(plane.counts[0], c.a + 2);
  EXPECT_EQ(plane.counts[1], c.b + 2);
  const int32_t cols = plane.counts[1];
  // A multiset keeps duplicates: a half drawn twice counts 2 and fails below, just as a missing
  // half with count 0 does.
  std::multiset<std::pair<int32_t, int32_t>> halves;
  for (size_t t = 0; t < plane.indices.size(); t += 3) {
    int32_t v[3] = {plane.indices[t], plane.indices[t + 1], plane.indices[t + 2]};
    for (int32_t i : v) ASSERT_LT(size_t(i), plane.positions.size());
    // The lowest index names the cell. With cols = 3, triangle 0, 3, 4 has k = 0, and its highest
    // index is the opposite corner, 0 + 3 + 1 = 4. Both halves share these two corners, so the
    // middle index tells them apart.
    const int32_t k = *std::min_element(v, v + 3);
    const int32_t row = k / cols, col = k % cols;
    ASSERT_LT(col, cols - 1) << "a triangle wraps a row";
    ASSERT_LT(row, plane.counts[0] - 1);
    EXPECT_EQ(*std::max_element(v, v + 3), k + cols + 1);
    const bool upper = v[1] == k + 1;
    halves.insert({k, upper ? 1 : 0});
  }
  for (int32_t row = 0; row + 1 < plane.counts[0]; ++row)
    for (int32_t col = 0; col + 1 < cols; ++col) {
      EXPECT_EQ(halves.count({row * cols + col, 1}), 1u);
      EXPECT_EQ(halves.count({row * cols + col, 0}), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Plane, Grids,
                         ::testing::Values(GridCase{0, 0, 4, 2}, GridCase{1, 1, 9, 8}, GridCase{1, 2, 12, 12},
                                           GridCase{3, 0, 10, 8}));

TEST(Plane, PositionsAndTextureCoordinatesFollowTheEdges) {
  Plane plane = planeOf(1, 1);
  plane.generate();
  // Vertex (i, j) at i * 3 + j: u along edge A, v along edge B.
  EXPECT_EQ(plane.positions[0], glm::vec3(10.0f, 20.0f, 0.0f));
  EXPECT_EQ(plane.positions[1], glm::vec3(10.0f, 23.0f, 0.0f));
  EXPECT_EQ(plane.positions[3], glm::vec3(12.0f, 20.0f, 0.0f));
  EXPECT_EQ(plane.positions[8], glm::vec3(14.0f, 26.0f, 0.0f));
  // Vertex 5 is (1, 2): halfway along edge A and at the end of edge B.
  EXPECT_EQ(plane.texCoords[5], glm::vec2(0.5f, 1.0f));
  const std::vector<int32_t> first = {0, 1, 4, 0, 3, 4};
  EXPECT_EQ(std::vector<int32_t>(plane.indices.begin(), plane.indices.begin() + 6), first);
}

TEST(Plane, GeneratingIntoAFilledSourceOffsetsTheNewIndices) {
  Plane plane = planeOf(0, 0);
  plane.generate();
  // The second call appends four vertices starting at 4, so triangle 0, 1, 3 returns as 4, 5, 7.
  // Without the offset the new triangles would draw the first grid again.
  plane.generate();
  ASSERT_EQ(plane.positions.size(), 8u);
  const std::vector<int32_t> expected = {0, 1, 3, 0, 2, 3, 4, 5, 7, 4, 6, 7};
  EXPECT_EQ(plane.indices, expected);
}

TEST(Box, SixFacesOfGridsOnTheCornersPlanes) {
  Box box;
  // The third subdivision keeps its default, which leaves z with two vertices.
  box.subdivisions[0] = 1;
  box.subdivisions[1] = 1;
  box.cornerA = glm::vec3(-50.0f, -10.0f, -50.0f);
  box.cornerB = glm::vec3(50.0f, 10.0f, 50.0f);
  box.generate();
  // x and y have 3 vertices, z has 2: two 3 x 3 faces and four 2 x 3 ones.
  ASSERT_EQ(box.positions.size(), size_t(box.vertexCount()));
  EXPECT_EQ(box.vertexCount(), 2 * 9 + 4 * 3 + 4 * 3);
  EXPECT_EQ(box.indices.size(), size_t((2 * 8 + 4 * 4) * 3));
  // Face order: z low, z high, y low, y high, x low, x high.
  const size_t starts[6] = {0, 9, 18, 24, 30, 36};
  const int axis[6] = {2, 2, 1, 1, 0, 0};
  const float at[6] = {-50.0f, 50.0f, -10.0f, 10.0f, -50.0f, 50.0f};
  // Faces share no vertices, so each start is the sum of the face sizes before it: 9 + 9 = 18 for
  // the z faces, then 6 for each of the others.
  for (int f = 0; f < 6; ++f) {
    const size_t end = f + 1 < 6 ? starts[f + 1] : box.positions.size();
    for (size_t i = starts[f]; i < end; ++i) EXPECT_EQ(box.positions[i][axis[f]], at[f]) << "face " << f;
  }
  for (int32_t index : box.indices) EXPECT_LT(size_t(index), box.positions.size());
}

TEST(Meshes, TheShadowSquareIsNineVerticesAndEightTrianglesOfAUnitSquare) {
  boost::intrusive_ptr<qv::MeshImpl> mesh = shadow::createMeshCube();
  ASSERT_EQ(mesh->getSubmeshCount(), 1);
  EXPECT_FALSE(mesh->getExterior(0));
  const auto& vertices = mesh->getVertexBuffer();
  ASSERT_TRUE(vertices);
  m3g_MemBuffer<float> scaleBias(4);
  const auto& positions = vertices->getPositions(&scaleBias);
  ASSERT_TRUE(positions);
  EXPECT_EQ(positions->getVertexCount(), 9);
  // A scale of 1 lets the raw positions below be read as the final sizes.
  EXPECT_EQ(scaleBias[0], 1.0f);
  m3g_MemBuffer<float> p(27);
  positions->get(0, 9, p);
  EXPECT_EQ(p[0], -0.5f);
  EXPECT_EQ(p[1], -0.5f);
  // Three floats a vertex: 24 is the x of vertex 8, the corner opposite vertex 0.
  EXPECT_EQ(p[24], 0.5f);
  EXPECT_EQ(p[25], 0.5f);
  for (int i = 2; i < 27; i += 3) EXPECT_EQ(p[i], 0.0f);
  const auto& uv = vertices->getTexCoords(0, nullptr);
  ASSERT_TRUE(uv);
  m3g_MemBuffer<float> t(18);
  uv->get(0, 9, t);
  EXPECT_EQ(t[16], 1.0f);
  EXPECT_EQ(t[17], 1.0f);
  boost::intrusive_ptr<qv::IndexBufferImpl> triangles = mesh->getIndexBuffer(0);
  ASSERT_TRUE(triangles);
  EXPECT_EQ(triangles->getPrimitiveType(), 8);
  EXPECT_EQ(triangles->getPrimitiveCount(), 8);
}

TEST(Meshes, TheBoxMeshHasEveryVertexAndADefaultAppearance) {
  boost::intrusive_ptr<qv::MeshImpl> mesh = createMeshCube();
  ASSERT_TRUE(mesh->getExterior(0));
  // These are the counts of the box with x and y subdivided once: 18 + 12 + 12 = 42 vertices and
  // 16 + 16 = 32 triangles.
  EXPECT_EQ(mesh->getVertexBuffer()->getPositions(nullptr)->getVertexCount(), 42);
  EXPECT_EQ(mesh->getIndexBuffer(0)->getPrimitiveCount(), 32);
}

}  // namespace
