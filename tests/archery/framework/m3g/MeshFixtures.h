#pragma once

#include <cstdint>
#include <vector>

#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_PolygonMode.h"
#include "m3g/m3g_TriangleStripArray.h"
#include "m3g/m3g_VertexArray.h"
#include "m3g/m3g_VertexBuffer.h"

// Small geometry for the mesh, picking and skinning tests.
namespace mesh_fixtures {

// A 16-bit array of `components` per vertex from a flat list.
inline com_Ref<m3g_VertexArray> shorts(int32_t components, const std::vector<int32_t>& values) {
  const int32_t vertices = static_cast<int32_t>(values.size()) / components;
  com_Ref<m3g_VertexArray> array(new m3g_VertexArray(vertices, components, 2));
  std::vector<int16_t> data(values.begin(), values.end());
  array->set(0, vertices, data.data());
  return array;
}

inline com_Ref<m3g_VertexArray> bytes(int32_t components, const std::vector<int32_t>& values) {
  const int32_t vertices = static_cast<int32_t>(values.size()) / components;
  com_Ref<m3g_VertexArray> array(new m3g_VertexArray(vertices, components, 1));
  std::vector<int8_t> data(values.begin(), values.end());
  array->set(0, vertices, data.data());
  return array;
}

// Positions given in tenths.
inline com_Ref<m3g_VertexBuffer> bufferOf(const std::vector<int32_t>& tenths) {
  com_Ref<m3g_VertexBuffer> vb(new m3g_VertexBuffer());
  vb->setPositions(shorts(3, tenths).get(), 0.1f, nullptr);
  return vb;
}

inline com_Ref<m3g_TriangleStripArray> strip(const std::vector<int32_t>& indices) {
  const int32_t length = static_cast<int32_t>(indices.size());
  return com_Ref<m3g_TriangleStripArray>(new m3g_TriangleStripArray(indices.data(), length, &length, 1));
}

// An appearance whose polygon mode has the given culling and winding (none
// at all for 0).
inline com_Ref<m3g_Appearance> appearance(int32_t culling = 0, int32_t winding = m3g_PolygonMode::WINDING_CCW) {
  com_Ref<m3g_Appearance> a(new m3g_Appearance());
  if (culling != 0) {
    com_Ref<m3g_PolygonMode> mode(new m3g_PolygonMode());
    mode->setCulling(culling);
    mode->setWinding(winding);
    com_store(&a->polygonMode, mode.get());
  }
  return a;
}

inline com_Ref<m3g_Mesh> meshOf(m3g_VertexBuffer* vb, m3g_IndexBuffer* indices, m3g_Appearance* look) {
  m3g_IndexBuffer* const buffers[1] = {indices};
  m3g_Appearance* const looks[1] = {look};
  return com_Ref<m3g_Mesh>(new m3g_Mesh(vb, buffers, 1, look != nullptr ? looks : nullptr, 1));
}

// The triangle (0, 0, z), (1, 0, z), (0, 1, z), counter-clockwise seen from
// +z; z in tenths.
inline com_Ref<m3g_Mesh> triangleAt(int32_t zTenths, int32_t culling = 0,
                                    int32_t winding = m3g_PolygonMode::WINDING_CCW) {
  auto vb = bufferOf({0, 0, zTenths, 10, 0, zTenths, 0, 10, zTenths});
  return meshOf(vb.get(), strip({0, 1, 2}).get(), appearance(culling, winding).get());
}

// A segment between two points given in 16.16.
struct Segment {
  int32_t points[6];
};

inline Segment segment(float x0, float y0, float z0, float x1, float y1, float z1) {
  const float v[6] = {x0, y0, z0, x1, y1, z1};
  Segment s{};
  for (int i = 0; i < 6; ++i) s.points[i] = static_cast<int32_t>(v[i] * 65536.0f);
  return s;
}

}  // namespace mesh_fixtures
