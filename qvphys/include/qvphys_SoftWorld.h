// A physics world whose Bullet world is a btSoftRigidDynamicsWorld, so that
// soft bodies and rigid objects simulate, collide and synchronise with the
// engine scene together. Needs a Manager made with Manager::SOFT_BODIES.
#pragma once

#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <boost/intrusive_ptr.hpp>

#include "qvphys_SoftBody.h"
#include "qvphys_World.h"

namespace qvphys {

class SoftWorld : public World {
 public:
  typedef boost::intrusive_ptr<SoftBody> SoftBodyPtr;

  // Refused with code 2 when the manager lacks Manager::SOFT_BODIES.
  explicit SoftWorld(Manager& manager);
  ~SoftWorld() override;

  using World::init;
  // Air density 1.2, water density 0.
  void init(const boost::intrusive_ptr<ViewWorld>& viewWorld, const btVector3& gravity) override;
  void init(const boost::intrusive_ptr<qv::SceneImpl>& scene, const btVector3& gravity) override;
  // Gravity is stored unscaled in both the Bullet world and the soft-body
  // world information.
  void init(const boost::intrusive_ptr<qv::SceneImpl>& scene, const btVector3& gravity, float airDensity,
            float waterDensity);
  // Only a QVViewWorld is accepted.
  void init(const boost::intrusive_ptr<ViewWorld>& viewWorld, const btVector3& gravity, float airDensity,
            float waterDensity);

  // Soft bodies are scaled by the world's factor (always) and take the
  // soft-body path; everything else goes to World::addObject.
  void addObject(const ObjectPtr& object, const CollisionFilter* filter = nullptr) override;
  void setGravity(const btVector3& gravity) override;
  void scale(float factor, bool scaleObjects) override;

  // A null filter means group 1, mask -1. A second add of the same body
  // lists it twice but puts it into Bullet once.
  void addSoftBody(const SoftBodyPtr& body, const CollisionFilter* filter = nullptr);
  // Erases the first list entry holding the body; nothing without a world.
  void removeSoftBody(const SoftBodyPtr& body);
  // Shared by every soft body of the world; lives as long as the Bullet
  // world.
  btSoftBodyWorldInfo& info();

 private:
  // The Bullet world as a soft-rigid world: code 7 without one, code 2 when
  // an adopted world of another kind cannot hold soft bodies.
  btSoftRigidDynamicsWorld* softWorld(const char* operation) const;
  void addSoftBodyChecked(SoftBody* body, const CollisionFilter* filter);
};

}  // namespace qvphys
