/*
 * Turns a scene mesh into a Bullet soft body and writes the simulated shape back into the mesh.
 * Construction welds vertices that share a position, makes the body from the welded triangles and
 * moves it to where the scene node stands. Two index tables built on the way, one from body node
 * to mesh vertex and one chaining the vertices welded together, let sync spread each node's
 * position over its duplicates. The saved inverse of the node's transform takes positions back to
 * mesh space, so it has to match the transform the node has when sync runs.
 */
#include "qvphys_VolumetricSoftBody.h"

#include <string>

#include <BulletSoftBody/btSoftBodyHelpers.h>

#include "qv_ClassId.h"
#include "qvphys_CollShape.h"
#include "qvphys_Exception.h"
#include "qvphys_MeshAccess.h"

namespace qvphys {

namespace {

boost::intrusive_ptr<qv::MeshImpl> meshOfNode(const CollObject::NodePtr& node) {
  if (!node || (node->getO3DType() & qv::O3D_Mesh) != qv::O3D_Mesh) return nullptr;
  return boost::intrusive_ptr<qv::MeshImpl>(static_cast<qv::MeshImpl*>(node.get()));
}

// A mesh that is not a scene node gives null here, which init then reports as NULL_VIEW.
CollObject::NodePtr volumeNodeOf(const boost::intrusive_ptr<qv::MeshImpl>& mesh) {
  return isSceneNode(mesh.get()) ? CollObject::NodePtr(mesh.get()) : nullptr;
}

}  // namespace

VolumetricSoftBody::VolumetricSoftBody(const boost::intrusive_ptr<View>& view, float mass)
    : SoftBody(view, VOLUMETRIC) {
  build(mass);
}

VolumetricSoftBody::VolumetricSoftBody(const boost::intrusive_ptr<qv::MeshImpl>& mesh, float mass)
    : SoftBody(volumeNodeOf(mesh), VOLUMETRIC) {
  build(mass);
}

void VolumetricSoftBody::build(float mass) {
  try {
    if (init()) {
      setTotalMass(mass, false);
    } else {
      // init returned false because the mesh has no vertices or no triangles. The object still
      // exists, but isValid is false and no mass is set.
      release();
    }
  } catch (...) {
    // C++ runs no destructor for an object whose constructor throws, so the tables are dropped
    // here before the exception goes on.
    release();
    throw;
  }
}

VolumetricSoftBody::~VolumetricSoftBody() { release(); }

bool VolumetricSoftBody::init() {
  QVPHYS_REQUIRE(m_node, Exception::NULL_VIEW, "init(): null view pointer");
  const boost::intrusive_ptr<qv::MeshImpl> mesh = meshOfNode(m_node);
  getVertices(mesh, m_positions, -1);
  const int32_t n = int32_t(m_positions.size() / 3);
  if (n < 1) return false;
  requireFinite(m_positions);

  std::vector<int> triangles;
  std::vector<int> part;
  for (int32_t s = 0; s < mesh->getSubmeshCount(); ++s) {
    getIndices(mesh, s, part);
    // Only whole triangles, and only of vertices the mesh has: Bullet
    // indexes its node array with these.
    QVPHYS_REQUIRE(part.size() % 3 == 0, Exception::INVALID_OBJECT, "init(): a submesh is not a triangle list");
    for (int index : part) {
      QVPHYS_REQUIRE(index >= 0 && index < n, Exception::INVALID_OBJECT,
                     "init(): triangle index outside the mesh's vertices");
    }
    triangles.insert(triangles.end(), part.begin(), part.end());
  }
  if (triangles.empty()) return false;

  std::vector<float> distinct;
  std::vector<int> remapped, kept, next;
  processAndRemapTrimesh(m_positions, triangles, distinct, remapped, kept, next);
  QVPHYS_REQUIRE(!distinct.empty() && next.size() == size_t(n), Exception::INVALID_OBJECT,
                 "init(): the mesh could not be welded");
  m_nextDuplicate.reset(new int32_t[size_t(n)]);
  for (int32_t i = 0; i < n; ++i) m_nextDuplicate[size_t(i)] = next[size_t(i)];
  m_nodeVertex.reset(new int32_t[kept.size()]);
  for (size_t i = 0; i < kept.size(); ++i) m_nodeVertex[i] = kept[i];
  // Entry i of this table belongs to node i of the body, an order sync depends on.
  m_nodeVertexCount = int32_t(kept.size());
  m_vertexCount = n;

  // The build-time information only sizes the body; joining a soft world
  // repoints it.
  btSoftBody* body = btSoftBodyHelpers::CreateFromTriMesh(defaultSoftBodyWorldInfo(), distinct.data(), remapped.data(),
                                                          int(remapped.size() / 3), true);
  QVPHYS_REQUIRE(body, Exception::NULL_MODEL, "init(): null model pointer");
  btTransform t;
  qvphys::getTransform(m_node, t);
  // This bakes the node's placement into the body's node positions, which is why sync needs the
  // inverse.
  body->transform(t);
  m_modelToNode = inverseOf(t);
  adoptModel(body);
  m_shape = new CollShape(body->getCollisionShape(), nullptr, false);
  return true;
}

void VolumetricSoftBody::release() {
  m_positions.clear();
  m_nextDuplicate.reset();
  m_nodeVertex.reset();
  m_nodeVertexCount = 0;
  m_vertexCount = 0;
}

bool VolumetricSoftBody::isValid() const { return m_nextDuplicate && m_nodeVertex && !m_positions.empty(); }

void VolumetricSoftBody::sync(bool toNode) {
  btSoftBody* body = requireSoftModel("sync");
  QVPHYS_REQUIRE(m_node, Exception::NULL_VIEW, "sync(): null view pointer");
  QVPHYS_REQUIRE(toNode, Exception::INVALID_OBJECT,
                 "sync(): volumetric soft bodies don't support view-to-model synchronizing");
  if (!isValid()) return;
  // Node positions are in the units of the scaled world: divided by the
  // factor they are back in scene units, where the node's transform maps.
  const float s = m_scaleFactor != 0.0f ? m_scaleFactor : 1.0f;
  // Bullet makes only as many nodes as the highest triangle index calls for, so the smaller count
  // bounds both arrays.
  const int32_t nodes = body->m_nodes.size() < m_nodeVertexCount ? body->m_nodes.size() : m_nodeVertexCount;
  for (int32_t i = 0; i < nodes; ++i) {
    const btVector3 p = m_modelToNode(body->m_nodes[i].m_x / s);
    // If mesh vertices 0 and 3 were welded into node 0, the walk starts at 0, goes on to 3 and
    // stops at the first index outside the vertex range. Both get the same position, so the seam
    // stays closed.
    for (int32_t v = m_nodeVertex[size_t(i)]; v >= 0 && v < m_vertexCount; v = m_nextDuplicate[size_t(v)]) {
      m_positions[size_t(3 * v)] = p.x();
      m_positions[size_t(3 * v + 1)] = p.y();
      m_positions[size_t(3 * v + 2)] = p.z();
    }
  }
  setVertices(meshOfNode(m_node), m_positions);
}

void VolumetricSoftBody::scale(float factor, bool) {
  SoftBody::scale(factor, true);
  QVPHYS_REQUIRE(m_node, Exception::NULL_VIEW, "scale(): null view pointer");
  btTransform t;
  qvphys::getTransform(m_node, t);
  // The inverse is taken again after the base class has scaled, so that sync maps with the node's
  // current transform.
  m_modelToNode = inverseOf(t);
}

VolumetricSoftBody* VolumetricSoftBody::upcast(CollObject* object) {
  if (object == nullptr) return nullptr;
  if (object->type() != btCollisionObject::CO_SOFT_BODY) return nullptr;
  VolumetricSoftBody* body = dynamic_cast<VolumetricSoftBody*>(object);
  // Both the C++ type and the recorded kind must agree; otherwise the caller gets null.
  return body != nullptr && body->kind() == VOLUMETRIC ? body : nullptr;
}

}  // namespace qvphys
