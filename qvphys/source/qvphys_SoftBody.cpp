/*
 * Wraps a Bullet soft body as a collision object with a view. A body starts without a model;
 * adoptModel supplies one, and most operations then fetch it through requireSoftModel, which
 * reports the operation's name if there is none. Materials live in the Bullet body's own list, and
 * several methods append to it, so the last material changes with the order of calls. saveState
 * and restoreState keep a copy of the nodes in this object.
 */
#include "qvphys_SoftBody.h"

#include <cmath>
#include <string>

#include "qvphys_Exception.h"

namespace qvphys {

// Created on first use and shared by all callers. It gives a soft body somewhere to point while it
// belongs to no world.
btSoftBodyWorldInfo& defaultSoftBodyWorldInfo() {
  static btSoftBodyWorldInfo info;
  return info;
}

SoftBody::SoftBody(const NodePtr& node, Kind kind) : CollObject(node, nullptr, true, nullptr), m_kind(kind) {}

SoftBody::SoftBody(const boost::intrusive_ptr<View>& view, Kind kind)
    : CollObject(view, nullptr, true, nullptr), m_kind(kind) {}

SoftBody::~SoftBody() { m_savedNodes.clear(); }

void SoftBody::adoptModel(btSoftBody* body) {
  // Adopting the model already held must not delete it, hence the comparison. A different model is
  // deleted only if this object owned it.
  if (m_model != nullptr && m_model != body && m_ownsModel) delete m_model;
  m_model = body;
  m_ownsModel = true;
}

btSoftBody* SoftBody::model() {
  // The member is a plain collision object pointer, so the Bullet type is checked before the
  // static cast.
  if (m_model == nullptr || m_model->getInternalType() != btCollisionObject::CO_SOFT_BODY) return nullptr;
  return static_cast<btSoftBody*>(m_model);
}

const btSoftBody* SoftBody::model() const {
  if (m_model == nullptr || m_model->getInternalType() != btCollisionObject::CO_SOFT_BODY) return nullptr;
  return static_cast<const btSoftBody*>(m_model);
}

// Const so that getters and modifying methods can share one check; the cast hands back a body that
// may be changed.
btSoftBody* SoftBody::requireSoftModel(const char* operation) const {
  const btSoftBody* body = model();
  QVPHYS_REQUIRE(body, Exception::NULL_MODEL, std::string(operation) + "(): null model pointer");
  return const_cast<btSoftBody*>(body);
}

// Uses the transpose in place of a general inverse, which holds for a pure rotation but not for a
// basis with scale or shear. Without rotation, an origin of (1, 2, 3) gives (-1, -2, -3).
btTransform SoftBody::inverseOf(const btTransform& t) {
  const btMatrix3x3 rt = t.getBasis().transpose();
  return btTransform(rt, -(rt * t.getOrigin()));
}

void SoftBody::requireFinite(const std::vector<float>& positions) {
  for (float v : positions) {
    QVPHYS_REQUIRE(std::isfinite(v), Exception::INVALID_OBJECT, "init(): vertex positions are not finite");
  }
}

// Bullet's scale handles the nodes; the world transform's origin and the interpolation velocity
// are scaled here to stay in step. An origin of (1, 2, 3) with factor 2 becomes (2, 4, 6). The
// call needs a node as well as a model.
void SoftBody::scale(float factor, bool flag) {
  QVPHYS_REQUIRE(m_node, Exception::NULL_VIEW, "scale(): null view pointer");
  btSoftBody* body = requireSoftModel("scale");
  m_scaleFlag = flag;
  m_scaleFactor = factor;
  body->scale(btVector3(factor, factor, factor));
  btTransform& t = body->getWorldTransform();
  btVector3 origin = t.getOrigin() * factor;
  origin[3] = 0.0f;
  t.setOrigin(origin);
  btVector3 velocity = body->getInterpolationLinearVelocity() * factor;
  velocity[3] = 0.0f;
  body->setInterpolationLinearVelocity(velocity);
}

void SoftBody::setTotalMass(float mass, bool fromFaces) {
  requireSoftModel("setTotalMass")->setTotalMass(mass, fromFaces);
}

float SoftBody::getTotalMass() const { return requireSoftModel("getTotalMass")->getTotalMass(); }

// The new material is used for the bending links and also becomes the last in the list, so a later
// applyMaterial() without arguments picks it.
void SoftBody::generateBendingConstraints(int32_t distance, const Material& material) {
  btSoftBody* body = requireSoftModel("generateBendingConstraints");
  btSoftBody::Material* m = body->appendMaterial();
  m->m_kLST = material.linearStiffness;
  m->m_kAST = material.angularStiffness;
  m->m_kVST = material.volumeStiffness;
  m->m_flags = material.flags;
  body->generateBendingConstraints(distance, m);
}

void SoftBody::applyMaterial(int32_t index) {
  btSoftBody* body = requireSoftModel("applyMaterial");
  QVPHYS_REQUIRE(index >= 0 && index < body->m_materials.size(), Exception::INVALID_ARGUMENT,
                 "material with the given index doesn't exist");
  btSoftBody::Material* m = body->m_materials[index];
  // Links and faces share a pointer to the material, so later edits to it reach them all. Bending
  // links made earlier lose their own material here.
  for (int i = 0; i < body->m_links.size(); ++i) body->m_links[i].m_material = m;
  for (int i = 0; i < body->m_faces.size(); ++i) body->m_faces[i].m_material = m;
}

// With three materials this applies index 2. An empty list gives -1, which the range check
// rejects.
void SoftBody::applyMaterial() { applyMaterial(int32_t(requireSoftModel("applyMaterial")->m_materials.size()) - 1); }

// Appending makes the material the last one, which is what the call without arguments applies.
void SoftBody::applyMaterial(const Material& material) {
  btSoftBody* body = requireSoftModel("applyMaterial");
  btSoftBody::Material* m = body->appendMaterial();
  m->m_kLST = material.linearStiffness;
  m->m_kAST = material.angularStiffness;
  m->m_kVST = material.volumeStiffness;
  m->m_flags = material.flags;
  applyMaterial();
}

void SoftBody::clusterize(int32_t count, bool rigidContacts, bool softContacts, bool selfCollision, bool freeAnchored) {
  btSoftBody* body = requireSoftModel("clusterize");
  int flags = 0;
  if (rigidContacts) flags |= btSoftBody::fCollision::CL_RS;
  if (softContacts) flags |= btSoftBody::fCollision::CL_SS;
  if (selfCollision) flags |= btSoftBody::fCollision::CL_SELF;
  // Assigns the flags instead of adding to them, so collision modes set before are lost, and three
  // false arguments leave none.
  body->m_cfg.collisions = flags;
  body->generateClusters(count, 8192);
  if (!freeAnchored) return;
  for (int c = 0; c < body->m_clusters.size(); ++c) {
    btSoftBody::Cluster* cluster = body->m_clusters[c];
    for (int n = 0; n < cluster->m_nodes.size(); ++n) {
      // An inverse mass of zero marks a node that is fixed in place. One such node is enough to
      // stop its cluster from colliding.
      if (cluster->m_nodes[n]->m_im == 0.0f) {
        cluster->m_collide = false;
        break;
      }
    }
  }
}

void SoftBody::randomizeConstraints() { requireSoftModel("randomizeConstraints")->randomizeConstraints(); }

void SoftBody::setPose(bool volume, bool frame) { requireSoftModel("setPose")->setPose(volume, frame); }

void SoftBody::setNodeWeight(int32_t node, float mass) {
  btSoftBody* body = requireSoftModel("setNodeWeight");
  QVPHYS_REQUIRE(node >= 0 && node < body->m_nodes.size(), Exception::INVALID_ARGUMENT, "node index out of range");
  // Bullet stores the inverse, so mass 4 becomes 0.25, and mass 0 pins the node.
  body->setMass(node, mass);
}

int32_t SoftBody::getNodeCount() const { return int32_t(requireSoftModel("getNodeCount")->m_nodes.size()); }

void SoftBody::saveState() {
  btSoftBody* body = requireSoftModel("saveState");
  // A new snapshot replaces the previous one; there is no stack of states.
  m_savedNodes.clear();
  m_savedNodes.reserve(body->m_nodes.size());
  for (int i = 0; i < body->m_nodes.size(); ++i) m_savedNodes.push_back(body->m_nodes[i]);
}

void SoftBody::restoreState() {
  btSoftBody* body = requireSoftModel("restoreState");
  // The node count may have changed since the snapshot. With 10 saved and 8 present the first 8
  // are restored; with nothing saved the body is left as it is.
  const int n = m_savedNodes.size() < body->m_nodes.size() ? m_savedNodes.size() : body->m_nodes.size();
  for (int i = 0; i < n; ++i) {
    // The node keeps its current tree leaf: the saved one may have been
    // freed since (Bullet rebuilds leaves), and the leaf points back at
    // this node, not at the saved copy.
    btDbvtNode* leaf = body->m_nodes[i].m_leaf;
    body->m_nodes[i] = m_savedNodes[i];
    body->m_nodes[i].m_leaf = leaf;
  }
}

// Gives null for a null object, for another Bullet type, and for a soft model held by some other
// class.
SoftBody* SoftBody::upcast(CollObject* object) {
  if (object == nullptr) return nullptr;
  if (object->type() != btCollisionObject::CO_SOFT_BODY) return nullptr;
  return dynamic_cast<SoftBody*>(object);
}

}  // namespace qvphys
