// A whole closed engine mesh made soft: every distinct vertex position is a
// Bullet node, every triangle of every submesh a face, and after each step
// the node positions are written back into the mesh's vertex data.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "qv_Mesh.h"
#include "qvphys_SoftBody.h"
#include "qvphys_View.h"

namespace qvphys {

class VolumetricSoftBody : public SoftBody {
 public:
  // A build that finds no vertices or no triangles leaves the body without
  // a Bullet object (isValid false); a bound node that is not a mesh
  // throws code 5.
  VolumetricSoftBody(const boost::intrusive_ptr<View>& view, float mass);
  VolumetricSoftBody(const boost::intrusive_ptr<qv::MeshImpl>& mesh, float mass);
  ~VolumetricSoftBody() override;

  // Only true (model to mesh) is supported.
  void sync(bool toNode) override;
  // The flag is always recorded as true.
  void scale(float factor, bool flag) override;
  bool isValid() const override;

  bool init();
  void release();

  static VolumetricSoftBody* upcast(CollObject* object);

  const std::vector<float>& vertexPositions() const { return m_positions; }
  int32_t nodeVertex(int32_t node) const { return m_nodeVertex[size_t(node)]; }
  int32_t nextDuplicate(int32_t vertex) const { return m_nextDuplicate[size_t(vertex)]; }

 private:
  void build(float mass);

  // Per mesh vertex: the next vertex at exactly the same position, or -1.
  std::unique_ptr<int32_t[]> m_nextDuplicate;
  // Per node: the first mesh vertex at its position.
  std::unique_ptr<int32_t[]> m_nodeVertex;
  int32_t m_nodeVertexCount = 0;
  int32_t m_vertexCount = 0;
  std::vector<float> m_positions;
};

}  // namespace qvphys
