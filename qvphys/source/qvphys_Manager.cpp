/*
 * Assembles the four Bullet parts that a physics world needs: collision configuration, dispatcher,
 * broadphase and constraint solver. The flags constructor makes them itself, with a different
 * configuration and broadphase for soft bodies, while the other constructor takes ready parts from
 * the caller. Both run checkParts, which throws on a null pointer. deleteOwned returns at once
 * unless m_owns is set, which just the flags constructor does.
 */
#include "qvphys_Manager.h"

#include <BulletCollision/BroadphaseCollision/btAxisSweep3.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <LinearMath/btQuickprof.h>

#include "qvphys_Exception.h"

namespace qvphys {

namespace {

void checkParts(btCollisionConfiguration* configuration, btCollisionDispatcher* dispatcher,
                btBroadphaseInterface* broadphase, btConstraintSolver* solver) {
  QVPHYS_REQUIRE(solver, Exception::INVALID_ARGUMENT, "Manager constructor: null pointer to constraint solver");
  QVPHYS_REQUIRE(broadphase, Exception::INVALID_ARGUMENT, "Manager constructor: null pointer to broadphase interface");
  QVPHYS_REQUIRE(dispatcher, Exception::INVALID_ARGUMENT, "Manager constructor: null pointer to collision dispatcher");
  QVPHYS_REQUIRE(configuration, Exception::INVALID_ARGUMENT,
                 "Manager constructor: null pointer to collision configuration");
}

}  // namespace

Manager::Manager(unsigned short flags) : m_flags(flags) {
  btDefaultCollisionConstructionInfo info;
  // Handles: 32766, not 32767 (one is Bullet's sentinel in a 16-bit sweep).
  if (flags & SOFT_BODIES) {
    m_configuration = new btSoftBodyRigidBodyCollisionConfiguration(info);
    // The axis sweep covers a fixed box, from -1000 to 1000 on each axis; the tree broadphase in
    // the other branch needs no bounds.
    m_broadphase = new btAxisSweep3(btVector3(-1000, -1000, -1000), btVector3(1000, 1000, 1000), 32766, nullptr, false);
  } else {
    m_configuration = new btDefaultCollisionConfiguration(info);
    m_broadphase = new btDbvtBroadphase(nullptr);
  }
  // Takes the configuration, so that one has to be made first.
  m_dispatcher = new btCollisionDispatcher(m_configuration);
  m_solver = new btSequentialImpulseConstraintSolver();
  if (flags & GIMPACT) btGImpactCollisionAlgorithm::registerAlgorithm(m_dispatcher);
  try {
    checkParts(m_configuration, m_dispatcher, m_broadphase, m_solver);
  } catch (...) {
    // Set before the call, since deleteOwned does nothing without it, and the destructor does not
    // run when a constructor throws.
    m_owns = true;
    deleteOwned();
    throw;
  }
  m_owns = true;
}

Manager::Manager(btCollisionConfiguration* configuration, btCollisionDispatcher* dispatcher,
                 btBroadphaseInterface* broadphase, btConstraintSolver* solver)
    : m_configuration(configuration), m_dispatcher(dispatcher), m_broadphase(broadphase), m_solver(solver), m_flags(1) {
  checkParts(configuration, dispatcher, broadphase, solver);
}

void Manager::deleteOwned() {
  if (!m_owns) return;
  // The dispatcher works with pools that belong to the configuration, so the configuration goes
  // last. Clearing the pointers makes a second call harmless.
  delete m_solver;
  delete m_broadphase;
  delete m_dispatcher;
  delete m_configuration;
  m_solver = nullptr;
  m_broadphase = nullptr;
  m_dispatcher = nullptr;
  m_configuration = nullptr;
}

Manager::~Manager() {
  deleteOwned();
  // Bullet's profiling tree, when this Bullet is built with one.
#ifndef BT_NO_PROFILE
  CProfileManager::CleanupMemory();
#endif
}

}  // namespace qvphys
