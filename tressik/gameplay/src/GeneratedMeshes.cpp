/*
 * Builds vertex grids for planes and boxes and copies them into engine buffers. A source first
 * generates positions and triangle indices, both in the same row order, and the fill step then
 * flattens them to floats, sizes the arrays by vertexCount and attaches them to the mesh. The
 * index pattern is shared by planes and box faces, so a change to the vertex order must be matched
 * there. The two createMeshCube functions, one global and one in the shadow namespace, are the
 * ready-made shapes.
 */
#include "GeneratedMeshes.h"

#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace {

constexpr int32_t kFloat = 5126;
constexpr int32_t kTriangles = 8;

// A grid of one vertex along an axis has no length: its parameter stays 0
// rather than dividing by zero.
float parameter(int32_t i, int32_t count) { return count > 1 ? float(i) / float(count - 1) : 0.0f; }

boost::intrusive_ptr<qv::VertexArrayImpl> floatArray(int32_t vertices, int32_t components,
                                                     const std::vector<float>& values) {
  boost::intrusive_ptr<qv::VertexArrayImpl> array(new qv::VertexArrayImpl(vertices, components, kFloat));
  // The view points straight into the caller's vector, which may be a temporary, as with the
  // texture coordinates. The vertex array must therefore have taken its own copy when set returns.
  // The const_cast only satisfies the view's pointer type.
  m3g_MemBuffer<float> view(const_cast<float*>(values.data()), int32_t(values.size()), false);
  array->set(0, vertices, view);
  return array;
}

// `count` points of L components each, zeros past the end of the list.
template <glm::length_t L>
std::vector<float> flatten(const std::vector<glm::vec<L, float>>& points, int32_t count) {
  std::vector<float> out(size_t(count) * L, 0.0f);
  // Bounded by both sizes: a short list leaves the zeros in place, and points beyond count are
  // dropped. Two 2D points with a count of 3 give six floats, the last two 0.
  for (int32_t i = 0; i < count && size_t(i) < points.size(); ++i)
    for (glm::length_t c = 0; c < L; ++c) out[size_t(i) * L + size_t(c)] = points[size_t(i)][c];
  return out;
}

std::vector<float> texCoordsOf(const Plane& plane, int32_t count) { return flatten(plane.texCoords, count); }

// A box has no texture coordinates of its own: x and y of each position.
std::vector<float> texCoordsOf(const Box& box, int32_t count) {
  std::vector<glm::vec2> xy;
  xy.reserve(box.positions.size());
  for (const glm::vec3& p : box.positions) xy.emplace_back(p.x, p.y);
  return flatten(xy, count);
}

}  // namespace

void appendGridTriangles(int32_t rows, int32_t cols, int32_t base, std::vector<int32_t>& out) {
  for (int32_t i = 0; i + 1 < rows; ++i) {
    for (int32_t j = 0; j + 1 < cols; ++j) {
      // k is the cell's first corner and k + cols the vertex one row on; both triangles share the
      // diagonal from k to k + cols + 1. With 3 columns, cell (1, 0) has k = 3 and gives 3, 4, 7
      // and 3, 6, 7. Fewer than two rows or columns give no cells.
      const int32_t k = i * cols + j;
      const int32_t triangles[6] = {k, k + 1, k + cols + 1, k, k + cols, k + cols + 1};
      for (int32_t index : triangles) out.push_back(index + base);
    }
  }
}

void Plane::generate() {
  counts[0] = subdivisions[0] + 2;
  counts[1] = subdivisions[1] + 2;
  // Taken before anything is appended, so the new indices refer to this run's vertices even if the
  // lists already held some.
  const int32_t base = int32_t(positions.size());
  for (int32_t i = 0; i < counts[0]; ++i) {
    // The inner loop runs along edgeB, so a row holds counts[1] vertices, which is the column
    // count passed to appendGridTriangles. One subdivision gives three vertices at parameters 0,
    // 0.5 and 1.
    for (int32_t j = 0; j < counts[1]; ++j) {
      const float u = parameter(i, counts[0]);
      const float v = parameter(j, counts[1]);
      positions.push_back(origin + u * edgeA + v * edgeB);
      texCoords.emplace_back(u, v);
    }
  }
  appendGridTriangles(counts[0], counts[1], base, indices);
}

template <int A, int B, int C>
std::vector<glm::vec3> Box::iterateSide() const {
  std::vector<glm::vec3> out;
  for (int32_t i = 0; i < counts[A]; ++i) {
    for (int32_t j = 0; j < counts[B]; ++j) {
      glm::vec3 p(0.0f);
      p[A] = parameter(i, counts[A]);
      p[B] = parameter(j, counts[B]);
      // The side always lies at 0 on axis C; generate shifts it to the opposite face where needed.
      p[C] = 0.0f;
      out.push_back(p);
    }
  }
  return out;
}

template <int A, int B>
std::vector<int32_t> Box::iterateSideIndices() const {
  // A and B must be the same pair as in the matching iterateSide call, or the indices would assume
  // a different row length.
  std::vector<int32_t> out;
  appendGridTriangles(counts[A], counts[B], 0, out);
  return out;
}

// The template bodies live in this source file, so other files can link only against the axis
// orders instantiated here.
template std::vector<glm::vec3> Box::iterateSide<0, 1, 2>() const;
template std::vector<glm::vec3> Box::iterateSide<2, 0, 1>() const;
template std::vector<glm::vec3> Box::iterateSide<2, 1, 0>() const;
template std::vector<int32_t> Box::iterateSideIndices<0, 1>() const;
template std::vector<int32_t> Box::iterateSideIndices<2, 0>() const;
template std::vector<int32_t> Box::iterateSideIndices<2, 1>() const;

void Box::generate() {
  for (int axis = 0; axis < 3; ++axis) counts[axis] = subdivisions[axis] + 2;
  const glm::vec3 size = cornerB - cornerA;
  auto face = [&](const std::vector<glm::vec3>& side, const glm::vec3& e, const std::vector<int32_t>& sideIndices) {
    const int32_t base = int32_t(positions.size());
    // e moves a side to the far face in unit space before scaling. For corners (-50, -10, -50) and
    // (50, 10, 50), p = (0.5, 1, 0) with e = (0, 0, 1) lands at (0, 10, 50). Faces share no
    // vertices, so box edges are stored once per face.
    for (const glm::vec3& p : side) positions.push_back(cornerA + (p + e) * size);
    for (int32_t index : sideIndices) indices.push_back(index + base);
  };
  face(iterateSide<0, 1, 2>(), glm::vec3(0, 0, 0), iterateSideIndices<0, 1>());
  face(iterateSide<0, 1, 2>(), glm::vec3(0, 0, 1), iterateSideIndices<0, 1>());
  face(iterateSide<2, 0, 1>(), glm::vec3(0, 0, 0), iterateSideIndices<2, 0>());
  face(iterateSide<2, 0, 1>(), glm::vec3(0, 1, 0), iterateSideIndices<2, 0>());
  face(iterateSide<2, 1, 0>(), glm::vec3(0, 0, 0), iterateSideIndices<2, 1>());
  face(iterateSide<2, 1, 0>(), glm::vec3(1, 0, 0), iterateSideIndices<2, 1>());
}

template <class Source>
boost::intrusive_ptr<qv::MeshImpl> fillMeshFromGeometrySource2(Source source, boost::intrusive_ptr<qv::MeshImpl> mesh) {
  // generate appends while vertexCount covers a single run, so the source should arrive with empty
  // lists. It is passed by value, which leaves the caller's copy ungenerated.
  source.generate();
  const int32_t count = source.vertexCount();
  const std::vector<float> positions = flatten(source.positions, count);
  boost::intrusive_ptr<qv::VertexBufferImpl> vertices(new qv::VertexBufferImpl());
  vertices->setPositions(floatArray(count, 3, positions), 1.0f, nullptr);
  vertices->setNormals(floatArray(count, 3, positions));
  vertices->setDefaultColor(int32_t(0xFFFFFFFFu));
  float zero[2] = {0.0f, 0.0f};
  const m3g_MemBuffer<float> bias(zero, 2, false);
  vertices->setTexCoords(0, floatArray(count, 2, texCoordsOf(source, count)), 1.0f, &bias);
  m3g_MemBuffer<int32_t> indexView(source.indices.data(), int32_t(source.indices.size()), false);
  boost::intrusive_ptr<qv::IndexBufferImpl> triangles(
      new qv::IndexBufferImpl(kTriangles, int32_t(source.indices.size() / 3), indexView));
  mesh->setVertexBuffer(vertices);
  mesh->setIndexBuffer(0, triangles);
  return mesh;
}

template boost::intrusive_ptr<qv::MeshImpl> fillMeshFromGeometrySource2<Plane>(Plane,
                                                                               boost::intrusive_ptr<qv::MeshImpl>);
template boost::intrusive_ptr<qv::MeshImpl> fillMeshFromGeometrySource2<Box>(Box, boost::intrusive_ptr<qv::MeshImpl>);

boost::intrusive_ptr<qv::MeshImpl> createMeshCube() {
  Box box;
  box.subdivisions[0] = 1;
  box.subdivisions[1] = 1;
  // Must stay 0. The faces then hold 2 * 9 + 4 * 6 = 42 vertices, which equals vertexCount; with 1
  // there would be 54, and indices would point past the 42 stored.
  box.subdivisions[2] = 0;
  box.cornerA = glm::vec3(-50.0f, -10.0f, -50.0f);
  box.cornerB = glm::vec3(50.0f, 10.0f, 50.0f);
  boost::intrusive_ptr<qv::MeshImpl> mesh = fillMeshFromGeometrySource2(box, new qv::MeshImpl(1, 0));
  mesh->setExterior(0, new qv::ExteriorImpl());
  return mesh;
}

namespace shadow {
boost::intrusive_ptr<qv::MeshImpl> createMeshCube() {
  Plane plane;
  plane.subdivisions[0] = 1;
  plane.subdivisions[1] = 1;
  // Starting half a unit back on both axes centres the square: x is u - 0.5 and y is v - 0.5, so
  // the middle vertex is at the origin.
  plane.origin = glm::vec3(-0.5f, -0.5f, 0.0f);
  plane.edgeA = glm::vec3(1.0f, 0.0f, 0.0f);
  plane.edgeB = glm::vec3(0.0f, 1.0f, 0.0f);
  return fillMeshFromGeometrySource2(plane, new qv::MeshImpl(1, 0));
}
}  // namespace shadow
