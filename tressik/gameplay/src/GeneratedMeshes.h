// Flat grids and boxes made in code, and the step that turns one into an
// engine mesh's buffers. The ball's shadow decal is such a grid.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "qv_Mesh.h"

// A grid of (A + 2) x (B + 2) vertices spanned by two edges from an origin.
struct Plane {
  int32_t subdivisions[2] = {0, 0};
  glm::vec3 origin{0.0f};
  glm::vec3 edgeB{0.0f};
  glm::vec3 edgeA{0.0f};
  std::vector<glm::vec3> positions;
  std::vector<int32_t> indices;
  std::vector<glm::vec2> texCoords;
  int32_t counts[2] = {0, 0};

  // Appends; the new indices are offset by the positions already there.
  void generate();
  // Vertices the mesh step gives buffers for.
  int32_t vertexCount() const { return (subdivisions[0] + 2) * (subdivisions[1] + 2); }
};

// The six faces of an axis-aligned box, each a grid; the mesh step sizes its
// arrays for a z subdivision of 0 only.
struct Box {
  int32_t subdivisions[3] = {0, 0, 0};
  glm::vec3 cornerB{0.0f};
  glm::vec3 cornerA{0.0f};
  std::vector<glm::vec3> positions;
  std::vector<int32_t> indices;
  int32_t counts[3] = {0, 0, 0};

  void generate();
  // Grid parameters of one side: axis A outer, axis B inner, axis C at 0.
  template <int A, int B, int C>
  std::vector<glm::vec3> iterateSide() const;
  template <int A, int B>
  std::vector<int32_t> iterateSideIndices() const;
  int32_t vertexCount() const {
    const int32_t nx = subdivisions[0] + 2;
    const int32_t ny = subdivisions[1] + 2;
    return 2 * nx * ny + 4 * nx + 4 * ny;
  }
};

// The two triangles of every cell of a rows x cols grid stored row after
// row, cells in row order, each index plus `base`.
void appendGridTriangles(int32_t rows, int32_t cols, int32_t base, std::vector<int32_t>& out);

// Generates the source and gives the mesh a vertex buffer (positions, the
// same values as normals, texture coordinates on unit 0, white default
// colour) and index buffer 0 of its triangles. Returns the mesh.
template <class Source>
boost::intrusive_ptr<qv::MeshImpl> fillMeshFromGeometrySource2(Source source, boost::intrusive_ptr<qv::MeshImpl> mesh);

// A box of 100 x 20 x 100 around the origin with a default appearance.
boost::intrusive_ptr<qv::MeshImpl> createMeshCube();

namespace shadow {
// A unit square in the x-y plane centred on the origin: 3 x 3 vertices, 8
// triangles, texture coordinates 0 to 1, no appearance.
boost::intrusive_ptr<qv::MeshImpl> createMeshCube();
}  // namespace shadow
