// The Bullet collision configuration, dispatcher, broadphase and solver
// that every world of the program shares. Made once, before any world;
// destroyed after the last world built on it.
#pragma once

#include <cstdint>

#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/CollisionDispatch/btCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletDynamics/ConstraintSolver/btConstraintSolver.h>

namespace qvphys {

class Manager {
 public:
  // Soft-body capable configuration over an axis-sweep broadphase.
  static constexpr uint16_t SOFT_BODIES = 2;
  // The GImpact collision algorithm is registered with the dispatcher.
  static constexpr uint16_t GIMPACT = 4;

  explicit Manager(unsigned short flags);
  // Keeps the four objects without owning them; flags become 1.
  Manager(btCollisionConfiguration* configuration, btCollisionDispatcher* dispatcher, btBroadphaseInterface* broadphase,
          btConstraintSolver* solver);
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  btCollisionConfiguration* configuration() const { return m_configuration; }
  btCollisionDispatcher* dispatcher() const { return m_dispatcher; }
  btBroadphaseInterface* broadphase() const { return m_broadphase; }
  btConstraintSolver* solver() const { return m_solver; }
  uint16_t flags() const { return m_flags; }
  bool owns() const { return m_owns; }

 private:
  void deleteOwned();

  btCollisionConfiguration* m_configuration = nullptr;
  btCollisionDispatcher* m_dispatcher = nullptr;
  btBroadphaseInterface* m_broadphase = nullptr;
  btConstraintSolver* m_solver = nullptr;
  uint16_t m_flags = 0;
  bool m_owns = false;
};

}  // namespace qvphys
