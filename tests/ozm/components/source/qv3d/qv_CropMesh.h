// The shape a raster text is cropped to: a mesh without appearance (never
// drawn) whose four vertices span x0..x1 and y0..y1 of the text's pixel
// space at z 0, as one four-index strip.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <vector>

#include "com_Array.h"
#include "qv_IndexBuffer.h"
#include "qv_MemoryObject.h"
#include "qv_Mesh.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace qvtest {

inline boost::intrusive_ptr<qv::MeshImpl> cropMesh(float x0, float x1, float y0, float y1) {
  const std::vector<float> xyz = {x0, y0, 0, x1, y0, 0, x0, y1, 0, x1, y1, 0};
  auto array = qv::makeObject<qv::VertexArrayImpl>(4, 3, int32_t(qv::IVertexArray::FLOAT));
  array->set(0, 4, m3g_MemBuffer<float>(const_cast<float*>(xyz.data()), 12, false));
  auto vb = qv::makeObject<qv::VertexBufferImpl>();
  vb->setPositions(array, 1.0f, nullptr);
  m3g_MemBuffer<int32_t> lengths(1);
  lengths[0] = 4;
  com_Array<boost::intrusive_ptr<qv::IndexBufferImpl>> submeshes;
  submeshes.allocate(1);
  submeshes[0] = qv::makeObject<qv::IndexBufferImpl>(int32_t(qv::IndexBufferImpl::TRIANGLES), lengths, 0);
  return qv::makeObject<qv::MeshImpl>(vb, submeshes, nullptr);
}

}  // namespace qvtest
