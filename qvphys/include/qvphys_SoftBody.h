// The common base of the physics layer's soft bodies (rope, cloth,
// volumetric body): a collision object whose Bullet object is a btSoftBody
// it owns, with the operations all three share: materials, bending
// constraints, clusters, pose matching, masses, scaling, and saving and
// restoring the node state.
#pragma once

#include <cstdint>
#include <vector>

#include <BulletSoftBody/btSoftBody.h>
#include <boost/intrusive_ptr.hpp>

#include "qvphys_CollObject.h"

namespace qvphys {

// Stiffnesses and flags of one Bullet soft-body material.
struct Material {
  float linearStiffness = 1.0f;
  float angularStiffness = 1.0f;
  float volumeStiffness = 1.0f;
  // 1 = drawn by the debug renderer.
  int32_t flags = 0;
};

// A rectangular grid of soft-body nodes: inclusive index bounds of the two
// axes and the node index of a grid point.
class IBarycentricSystem {
 public:
  virtual int32_t minA() const = 0;
  virtual int32_t minB() const = 0;
  virtual int32_t maxA() const = 0;
  virtual int32_t maxB() const = 0;
  virtual int32_t index(int32_t a, int32_t b) const = 0;

 protected:
  ~IBarycentricSystem() = default;
};

class SoftBody : public CollObject {
 public:
  // Which concrete body this is; the typed upcasts rely on it.
  enum Kind : int32_t { VOLUMETRIC = 0, ROPE = 1, CLOTH = 2 };

  ~SoftBody() override;

  // Replaces (does not multiply) the recorded factor, and scales the node
  // positions about the world origin.
  void scale(float factor, bool flag) override;
  virtual const IBarycentricSystem* coordinateSystem() const { return nullptr; }

  // The Bullet object as a soft body; null when there is none or it is not
  // one. Never throws.
  btSoftBody* model();
  const btSoftBody* model() const;
  int32_t kind() const { return m_kind; }

  void setTotalMass(float mass, bool fromFaces);
  float getTotalMass() const;
  void generateBendingConstraints(int32_t distance, const Material& material);
  void applyMaterial(int32_t index);
  // The most recently appended material.
  void applyMaterial();
  void applyMaterial(const Material& material);
  // Collision flags become exactly the asked cluster kinds; with
  // freeAnchored, clusters holding a pinned node take no part in collisions.
  void clusterize(int32_t count, bool rigidContacts, bool softContacts, bool selfCollision, bool freeAnchored);
  void randomizeConstraints();
  void setPose(bool volume, bool frame);
  // Mass 0 pins the node.
  void setNodeWeight(int32_t node, float mass);
  int32_t getNodeCount() const;
  void saveState();
  // Restores the first min(saved, current) nodes; links, faces, materials
  // and clusters are not touched.
  void restoreState();
  const btAlignedObjectArray<btSoftBody::Node>& savedNodes() const { return m_savedNodes; }
  const btTransform& modelToNode() const { return m_modelToNode; }

  // The object when its Bullet object is a soft body, else null; an object
  // without a Bullet object throws code 7.
  static SoftBody* upcast(CollObject* object);

 protected:
  SoftBody(const NodePtr& node, Kind kind);
  SoftBody(const boost::intrusive_ptr<View>& view, Kind kind);

  // The soft body owns what it is given.
  void adoptModel(btSoftBody* body);
  btSoftBody* requireSoftModel(const char* operation) const;
  // Stores the inverse of the node's placement T: rotation transposed,
  // origin -R^T t.
  static btTransform inverseOf(const btTransform& t);
  // Mesh positions come from outside: a NaN or an infinity would reach
  // Bullet's node tree and the bone weights, so builds refuse them (code 6).
  static void requireFinite(const std::vector<float>& positions);

  int32_t m_kind;
  // Brings world positions back into the bound node's frame.
  btTransform m_modelToNode = btTransform::getIdentity();
  btAlignedObjectArray<btSoftBody::Node> m_savedNodes;
};

// The soft-body world information of a body built before it joins a soft
// world. Shared and kept for the program's life, so a body that is never
// added to a world never points at freed memory. Main thread only.
btSoftBodyWorldInfo& defaultSoftBodyWorldInfo();

}  // namespace qvphys
