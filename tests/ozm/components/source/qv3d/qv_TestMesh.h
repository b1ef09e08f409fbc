// A mesh for renderer tests and benchmarks: one submesh whose appearance,
// index buffer and vertex buffer the caller sets directly, without the
// geometry layer's mesh classes.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "qv_ClassId.h"
#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_SceneNode.h"
#include "qv_VertexBuffer.h"
#include "renderer/qv_SceneCache.h"

namespace qvtest {

class TestMesh : public qv::SceneNodeImpl, public qv::MeshBatchSource {
 public:
  int32_t getO3DType() const override { return qv::O3D_Mesh; }
  int32_t getSubmeshCount() const override { return 1; }
  qv::ExteriorImpl* getSubmeshAppearance(int32_t) const override { return appearance.get(); }
  qv::IndexBufferImpl* getSubmeshIndexBuffer(int32_t) const override { return indices.get(); }
  qv::VertexBufferImpl* getDrawnVertexBuffer() const override { return vertices.get(); }

  boost::intrusive_ptr<qv::ExteriorImpl> appearance;
  boost::intrusive_ptr<qv::IndexBufferImpl> indices;
  boost::intrusive_ptr<qv::VertexBufferImpl> vertices;
};

}  // namespace qvtest
