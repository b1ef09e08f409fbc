// Small meshes and scenes for the physics layer's tests.
#pragma once

#include <vector>

#include <gtest/gtest.h>
#include <boost/intrusive_ptr.hpp>

#include "qv_IndexBuffer.h"
#include "qv_Mesh.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"
#include "qvphys_Exception.h"

namespace qvphystest {

typedef boost::intrusive_ptr<qv::MeshImpl> MeshPtr;

// One submesh; triangles (when given) form its index buffer 0.
inline MeshPtr makeMesh(const std::vector<float>& xyz, const std::vector<int>& triangles = {},
                        int32_t type = qv::IndexBufferImpl::TRIANGLES) {
  MeshPtr mesh(new qv::MeshImpl(1, 0));
  const int32_t n = int32_t(xyz.size() / 3);
  boost::intrusive_ptr<qv::VertexBufferImpl> vb(new qv::VertexBufferImpl());
  if (n > 0) {
    boost::intrusive_ptr<qv::VertexArrayImpl> positions(new qv::VertexArrayImpl(n, 3, qv::IVertexArray::FLOAT));
    m3g_MemBuffer<float> values(const_cast<float*>(xyz.data()), n * 3, false);
    positions->set(0, n, values);
    vb->setPositions(positions, 1.0f, nullptr);
  }
  mesh->setVertexBuffer(vb);
  if (!triangles.empty()) {
    const int32_t per = qv::IndexBufferImpl::indicesPerPrimitive(type);
    m3g_MemBuffer<int32_t> list(const_cast<int32_t*>(triangles.data()), int32_t(triangles.size()), false);
    mesh->setIndexBuffer(0, boost::intrusive_ptr<qv::IndexBufferImpl>(
                                new qv::IndexBufferImpl(type, int32_t(triangles.size()) / per, list)));
  }
  return mesh;
}

// The 8 corners of the box from lo to hi and its 12 triangles.
inline MeshPtr makeBoxMesh(float x0, float y0, float z0, float x1, float y1, float z1) {
  std::vector<float> v;
  for (int i = 0; i < 8; ++i) {
    v.push_back((i & 1) ? x1 : x0);
    v.push_back((i & 2) ? y1 : y0);
    v.push_back((i & 4) ? z1 : z0);
  }
  std::vector<int> t = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  return makeMesh(v, t);
}

// A box of the given extents centred on (cx, cy, cz).
inline MeshPtr makeCentredBox(float dx, float dy, float dz, float cx = 0, float cy = 0, float cz = 0) {
  return makeBoxMesh(cx - dx / 2, cy - dy / 2, cz - dz / 2, cx + dx / 2, cy + dy / 2, cz + dz / 2);
}

// Runs f and checks that it throws qvphys::Exception with the code and text.
template <class F>
void expectPhysFailure(F f, qvphys::Exception::Code code, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception; expected \"" << message << "\"";
  } catch (const qvphys::Exception& e) {
    EXPECT_EQ(e.code(), code) << message;
    EXPECT_EQ(e.message(), message);
  }
}

}  // namespace qvphystest
