// Meshes for the soft-body tests: a flat grid with normals, texture
// coordinates, triangles and an appearance holding texture 0 and a
// material (what the skinning appearance is built from), a straight strip
// for ropes and a closed box for volumetric bodies.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "qv_Bitmap.h"
#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_Material.h"
#include "qv_Mesh.h"
#include "qv_Texture2D.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace qvphystest {

typedef boost::intrusive_ptr<qv::MeshImpl> SoftMeshPtr;

inline ozm_BasicString<char> engineText(const char* text) { return ozm_BasicString<char>(text, -1); }

// A checkerboard of 8 x 8 texels, c1 and c2 as 0xRRGGBB.
inline boost::intrusive_ptr<qv::Texture2DImpl> checkerTexture(uint32_t c1 = 0xFFFFFF, uint32_t c2 = 0x404040) {
  std::vector<uint8_t> texels;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint32_t c = ((x + y) & 1) ? c2 : c1;
      texels.push_back(uint8_t(c >> 16));
      texels.push_back(uint8_t(c >> 8));
      texels.push_back(uint8_t(c));
      texels.push_back(255);
    }
  }
  boost::intrusive_ptr<qv::BitmapImpl> image(
      new qv::BitmapImpl(qv::IImageBase::RGBA, 8, 8, texels.data(), int32_t(texels.size())));
  boost::intrusive_ptr<qv::Texture2DImpl> texture(new qv::Texture2DImpl(image));
  texture->setFiltering(qv::ITexture::FILTER_BASE_LEVEL, qv::ITexture::FILTER_NEAREST);
  return texture;
}

// Texture 0 and a material whose only colour is the emissive one, so what
// is drawn does not depend on lights.
inline boost::intrusive_ptr<qv::ExteriorImpl> texturedAppearance(bool withTexture = true, bool withMaterial = true) {
  boost::intrusive_ptr<qv::ExteriorImpl> appearance(new qv::ExteriorImpl());
  if (withTexture) appearance->setTexture(0, checkerTexture());
  if (withMaterial) {
    boost::intrusive_ptr<qv::MaterialImpl> material(new qv::MaterialImpl());
    material->setColor(qv::MaterialImpl::AMBIENT, 0);
    material->setColor(qv::MaterialImpl::DIFFUSE, int32_t(0xFF000000u));
    material->setColor(qv::MaterialImpl::EMISSIVE, 0x0000FF00);
    appearance->setMaterial(material);
  }
  return appearance;
}

inline boost::intrusive_ptr<qv::VertexArrayImpl> floats(int32_t vertices, int32_t components,
                                                        const std::vector<float>& values) {
  boost::intrusive_ptr<qv::VertexArrayImpl> array(
      new qv::VertexArrayImpl(vertices, components, qv::IVertexArray::FLOAT));
  array->set(0, vertices, m3g_MemBuffer<float>(const_cast<float*>(values.data()), int32_t(values.size()), false));
  return array;
}

// One submesh of triangles over the given positions, with normals (0, 0, 1)
// and texture coordinates from x and y.
inline SoftMeshPtr makeSoftMesh(const std::vector<float>& xyz, const std::vector<int32_t>& triangles,
                                const boost::intrusive_ptr<qv::ExteriorImpl>& appearance) {
  const int32_t n = int32_t(xyz.size() / 3);
  std::vector<float> normals, uv;
  for (int32_t i = 0; i < n; ++i) {
    normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
    uv.insert(uv.end(), {xyz[size_t(3 * i)] * 0.5f, xyz[size_t(3 * i + 1)] * 0.5f});
  }
  boost::intrusive_ptr<qv::VertexBufferImpl> vb(new qv::VertexBufferImpl());
  vb->setPositions(floats(n, 3, xyz), 1.0f, nullptr);
  vb->setNormals(floats(n, 3, normals));
  vb->setTexCoords(0, floats(n, 2, uv), 1.0f, nullptr);
  SoftMeshPtr mesh(new qv::MeshImpl(1, 0));
  mesh->setVertexBuffer(vb);
  m3g_MemBuffer<int32_t> list(const_cast<int32_t*>(triangles.data()), int32_t(triangles.size()), false);
  mesh->setIndexBuffer(0, boost::intrusive_ptr<qv::IndexBufferImpl>(new qv::IndexBufferImpl(
                              qv::IndexBufferImpl::TRIANGLES, int32_t(triangles.size()) / 3, list)));
  if (appearance) mesh->setExterior(0, appearance);
  return mesh;
}

// Two triangles per cell of an nx x ny vertex grid stored row by row.
inline std::vector<int32_t> gridTriangles(int32_t nx, int32_t ny) {
  std::vector<int32_t> triangles;
  for (int32_t j = 0; j + 1 < ny; ++j) {
    for (int32_t i = 0; i + 1 < nx; ++i) {
      const int32_t a = i + j * nx, b = a + 1, c = a + nx, d = c + 1;
      triangles.insert(triangles.end(), {a, b, d, a, d, c});
    }
  }
  return triangles;
}

// nx x ny vertices in the plane z = 0, row by row, x from x0 and y from y0
// in steps of `step`.
inline SoftMeshPtr makeGridMesh(int32_t nx, int32_t ny, float x0, float y0, float step,
                                const boost::intrusive_ptr<qv::ExteriorImpl>& appearance = texturedAppearance()) {
  std::vector<float> xyz;
  for (int32_t j = 0; j < ny; ++j) {
    for (int32_t i = 0; i < nx; ++i) xyz.insert(xyz.end(), {x0 + step * float(i), y0 + step * float(j), 0.0f});
  }
  return makeSoftMesh(xyz, gridTriangles(nx, ny), appearance);
}

// The 9 x 6 grid of the goal-net cases: 4 wide, 2.5 high, centred on 0.
inline SoftMeshPtr makeNetMesh() { return makeGridMesh(9, 6, -2.0f, -1.25f, 0.5f); }

}  // namespace qvphystest
