/*
 * Drives a skinned mesh with a Bullet soft-body rope. init finds the two ends of a submesh,
 * creates a rope between them, and gives each rope node a bone and the mesh vertices their
 * weights. sync(true) then turns node positions into bone translations and updates the skin,
 * measuring movement against m_restOffsets and m_ropeModelToNode from init. clip fixes nodes in
 * place, and attach anchors them to rigid bodies.
 */
#include "qvphys_Rope.h"

#include <cmath>
#include <cstdarg>
#include <string>

#include <BulletSoftBody/btSoftBodyHelpers.h>

#include "ozm_Log.h"
#include "qv_Set.h"
#include "qvphys_Exception.h"
#include "qvphys_MeshAccess.h"

namespace qvphys {

namespace {

// Only the distance along the rope axis counts.
class RopeEstimator : public InfluenceEstimator {
 public:
  RopeEstimator(const btTransform& t, const btVector3& axis, float radius) : m_t(t), m_axis(axis), m_radius(radius) {}

  // Falls evenly from 1 at the bone to 0 at the radius: with radius 2, a distance of 0.5 gives
  // 0.75.
  float getInfluence(const btVector3& bone, const btVector3& vertex) const override {
    const float a = std::fabs((m_t(vertex) - bone).dot(m_axis));
    return m_radius > a ? 1.0f - a / m_radius : 0.0f;
  }

 private:
  // Held by reference, so the transform must outlive the estimator.
  const btTransform& m_t;
  btVector3 m_axis;
  float m_radius;
};

CollObject::NodePtr ropeNodeOf(const boost::intrusive_ptr<qv::MeshImpl>& mesh) {
  return isSceneNode(mesh.get()) ? CollObject::NodePtr(mesh.get()) : nullptr;
}

RopeInitializer ropeInitializer(const boost::intrusive_ptr<qv::MeshImpl>& mesh, int32_t resolution) {
  RopeInitializer init;
  init.mesh = mesh;
  init.resolution = resolution;
  return init;
}

}  // namespace

Rope::Rope(const RopeInitializer& initializer) : SoftBody(ropeNodeOf(initializer.mesh), ROPE) {
  try {
    if (!init(initializer)) cleanup();
  } catch (...) {
    // Needed here because the destructor does not run for a constructor that throws.
    cleanup();
    throw;
  }
}

Rope::Rope(const boost::intrusive_ptr<qv::MeshImpl>& mesh, int32_t resolution)
    : Rope(ropeInitializer(mesh, resolution)) {}

Rope::~Rope() {
  cleanup();
  m_restOffsets.clear();
}

bool Rope::init(const RopeInitializer& in) {
  QVPHYS_REQUIRE(in.resolution <= kMaxSkinBones, Exception::INVALID_ARGUMENT, "Specified resulution is too large");
  // The estimator's radius divides by resolution - 1.
  QVPHYS_REQUIRE(in.resolution >= 2, Exception::INVALID_ARGUMENT, "Specified resolution is too small");
  int32_t resolution = in.resolution;
  if (resolution > kMaxResolution) {
    ozm_log_internal(1, "qvphys: Rope: resolution %d lowered to %d (a bone per node, %d bones at most)\n",
                     int(resolution), int(kMaxResolution), int(kMaxSkinBones));
    resolution = kMaxResolution;
  }
  QVPHYS_REQUIRE(in.mesh, Exception::INVALID_ARGUMENT, "getVertices(): null mesh pointer");
  QVPHYS_REQUIRE(in.submesh >= 0 && in.submesh < in.mesh->getSubmeshCount(), Exception::INVALID_ARGUMENT,
                 "init(): submesh index out of range");
  m_node = ropeNodeOf(in.mesh);
  QVPHYS_REQUIRE(m_node, Exception::NULL_VIEW, "init(): null view pointer");
  std::vector<float> vertices;
  // Just the vertices of the chosen submesh, as other parts of the mesh could shift the ends.
  getVertices(in.mesh, vertices, in.submesh);
  requireFinite(vertices);
  const size_t n = vertices.size() / 3;
  QVPHYS_REQUIRE(n >= 2, Exception::INVALID_OBJECT, "init(): not enough vertices to find the rope's ends");
  auto vertexAt = [&](size_t i) { return btVector3(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]); };

  btVector3 c(0, 0, 0);
  for (size_t i = 0; i < n; ++i) c += vertexAt(i);
  c /= float(n);
  // Both ends start at the average point and move outwards in one pass. A vertex replaces an end
  // when it is farther from the centre than that end, and farther from the other end than the two
  // are now apart. For x values 0, 1, 9, 10 the centre is 5: b becomes 0, then a becomes 9 and
  // finally 10.
  btVector3 a = c, b = c;
  for (size_t i = 0; i < n; ++i) {
    const btVector3 v = vertexAt(i);
    const float dCV = (c - v).length();
    const float dAB = (a - b).length();
    if (dCV > (c - b).length() && (a - v).length() > dAB) {
      b = v;
    } else if (dCV > (c - a).length() && (b - v).length() > dAB) {
      a = v;
    }
  }
  const float length = (b - a).length();
  // Averaging the vertices near an end puts the rope's end amid them, not on one outer vertex.
  // With ends 0 and 10 and resolution 5 the cap is 1, so 0 and 1 give 0.5.
  const float cap = length / (2.0f * float(resolution));
  btVector3 capA(0, 0, 0), capB(0, 0, 0);
  int32_t inA = 0, inB = 0;
  for (size_t i = 0; i < n; ++i) {
    const btVector3 v = vertexAt(i);
    if ((v - b).length() <= cap) {
      capB += v;
      ++inB;
    } else if ((v - a).length() <= cap) {
      capA += v;
      ++inA;
    }
  }
  // Both caps must hold a vertex, or an end point would be 0 / 0.
  QVPHYS_REQUIRE(length > 0.0f && std::isfinite(length) && inA > 0 && inB > 0, Exception::INVALID_OBJECT,
                 "init(): the mesh has no two distinct ends");
  m_endA = a;
  m_endB = b;
  const btVector3 start = capB / float(inB);
  const btVector3 end = capA / float(inA);

  btTransform t;
  qvphys::getTransform(m_node, t);
  m_ropeModelToNode = inverseOf(t);
  btSoftBodyWorldInfo& info = in.worldInfo != nullptr ? *in.worldInfo : defaultSoftBodyWorldInfo();
  // CreateRope adds two nodes to the resolution, so 10 makes 12 nodes, and later counts come from
  // m_nodes. The last argument, 0, fixes neither end.
  btSoftBody* rope = btSoftBodyHelpers::CreateRope(info, t(start), t(end), resolution, 0);
  QVPHYS_REQUIRE(rope, Exception::NULL_MODEL, "init(): null model pointer");
  adoptModel(rope);
  const int32_t nodes = rope->m_nodes.size();
  m_attached.resize(size_t(nodes));

  com_Array<SkinAnimator::BonePtr> bones;
  bones.allocate(nodes);
  m_restOffsets.resize(nodes);
  for (int32_t i = 0; i < nodes; ++i) {
    bones[i] = new qv::SetImpl();
    m_restOffsets[i] = rope->m_nodes[i].m_x - t.getOrigin();
  }
  // The skin arrays cover the whole mesh, and the submesh list above no longer has the original
  // vertex numbering.
  std::vector<float> all;
  getVertices(in.mesh, all, -1);
  requireFinite(all);
  const RopeEstimator estimator(t, (b - a).normalized(), length / (2.0f * float(resolution - 1)));
  boost::intrusive_ptr<qv::VertexArrayImpl> indices, weights;
  createSkinningArrays(indices, weights, rope->m_nodes, all, estimator, nullptr);
  m_skin.reset(new SkinAnimator());
  m_skin->set(in.mesh, uint32_t(in.submesh), bones, indices, weights);
  m_shape = new CollShape(rope->getCollisionShape(), nullptr, false);
  return true;
}

void Rope::sync(bool toNode) {
  if (!toNode) {
    CollObject::sync(false);
    return;
  }
  btSoftBody* body = model();
  if (body == nullptr || !m_skin) return;
  const btMatrix3x3& m = m_ropeModelToNode.getBasis();
  const btVector3& t = m_ropeModelToNode.getOrigin();
  const com_Array<SkinAnimator::BonePtr>& bones = m_skin->bones();
  const int32_t n = bones.length() < body->m_nodes.size() ? bones.length() : body->m_nodes.size();
  for (int32_t i = 0; i < n; ++i) {
    // At rest and scale 1, the node position minus its offset is the mesh's origin, which the
    // inverse transform takes to zero. If a node has moved 2 along x and the mesh is neither
    // rotated nor scaled, its bone is translated by 2 along x.
    const btVector3 d = m * (body->m_nodes[i].m_x / m_scaleFactor - m_restOffsets[i]) + t;
    bones[i]->setTranslation(d.x(), d.y(), d.z());
  }
  m_skin->update();
}

// Expects count further int arguments and gives those nodes mass 0, which Bullet does not move.
// Nodes before an invalid index stay fixed when the call throws.
void Rope::clip(int32_t count, ...) {
  btSoftBody* body = requireSoftModel("clip");
  va_list nodes;
  va_start(nodes, count);
  for (int32_t i = 0; i < count; ++i) {
    const int node = va_arg(nodes, int);
    if (node < 0 || node >= body->m_nodes.size()) {
      // fail throws, so the argument list has to be ended first.
      va_end(nodes);
      fail(Exception::INVALID_ARGUMENT, "node index out of range");
    }
    body->setMass(node, 0.0f);
  }
  va_end(nodes);
}

void Rope::attach(int32_t node, const boost::intrusive_ptr<RigidBody>& body, Align align, bool disableCollision,
                  float influence) {
  btSoftBody* rope = requireSoftModel("attach");
  QVPHYS_REQUIRE(body && body->model() != nullptr, Exception::INVALID_ARGUMENT, "attach(): null pointer passed");
  QVPHYS_REQUIRE(node >= 0 && node < rope->m_nodes.size(), Exception::INVALID_ARGUMENT, "node index out of range");
  btRigidBody* rigid = body->body();
  // Must come before appendAnchor, which stores the node's current position relative to the body.
  // Other align values move neither of them.
  if (align == NodeToBody) {
    rope->m_nodes[node].m_x = rigid->getWorldTransform().getOrigin();
  } else if (align == BodyToNode) {
    rigid->getWorldTransform().setOrigin(rope->m_nodes[node].m_x);
  }
  rope->appendAnchor(node, rigid, disableCollision, influence);
  if (size_t(node) < m_attached.size()) m_attached[size_t(node)] = body;
}

// Runs after a failed init as well as on destruction. Once m_skin is gone, sync(true) returns
// early.
void Rope::cleanup() {
  m_skin.reset();
  m_attached.clear();
}

boost::intrusive_ptr<Rope> Rope::upcast(CollObject* object) {
  if (object == nullptr) return nullptr;
  if (object->type() != btCollisionObject::CO_SOFT_BODY) return nullptr;
  Rope* rope = dynamic_cast<Rope*>(object);
  // The type code is shared by all soft bodies, so the kind is checked too.
  return rope != nullptr && rope->kind() == ROPE ? boost::intrusive_ptr<Rope>(rope) : nullptr;
}

}  // namespace qvphys
