/*
 * Runs a Bullet world on wall-clock time, either one it borrows or one it builds itself.
 * initPhysics must come before the first update, because it builds an owned world and starts the
 * clock that update measures from. Most methods do nothing while there is no world. exitPhysics
 * frees the listed objects and shapes and then an owned world; a borrowed world and its solver are
 * left to their owner.
 */
#include "BasicDemo.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <LinearMath/btQuickprof.h>

#include "pl_TimeStd.h"

namespace {

const float kFixedStep = 1.0f / 30.0f;
const int kMaxSubSteps = 2;

}  // namespace

BasicDemo::BasicDemo(float scale, btDynamicsWorld* world, bool ownsWorld)
    : m_scale(scale), m_ownsWorld(ownsWorld), m_dynamicsWorld(world), m_clock(ozm_perf_now) {}

BasicDemo::~BasicDemo() {
#ifndef BT_NO_PROFILE
  // The profiler's tree would otherwise keep the names of this world's steps.
  CProfileManager::CleanupMemory();
#endif
  exitPhysics();
}

// Whole milliseconds are cut from the running clock, not from each frame's length, so the
// fractions do not add up to drift: readings of 16700 and 33400 microseconds give 16 and 33, a
// step of 17.
uint64_t BasicDemo::nowMs() const { return m_clock() / 1000; }

void BasicDemo::initPhysics(btIDebugDraw* drawer) {
  m_lastStepMs = nowMs();
  if (m_ownsWorld) {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    info.m_useEpaPenetrationAlgorithm = 1;
    m_collisionConfiguration = new btDefaultCollisionConfiguration(info);
    // The dispatcher takes the configuration, and the world takes all four parts, which fixes the
    // order of these lines.
    m_dispatcher = new btCollisionDispatcher(m_collisionConfiguration);
    m_broadphase = new btDbvtBroadphase();
    m_solver = new btSequentialImpulseConstraintSolver();
    m_dynamicsWorld = new btDiscreteDynamicsWorld(m_dispatcher, m_broadphase, m_solver, m_collisionConfiguration);
  } else if (m_dynamicsWorld != nullptr) {
    // Borrowed so that reset can clear it; exitPhysics deletes the solver only for an owned world.
    m_solver = m_dynamicsWorld->getConstraintSolver();
  }
  if (m_dynamicsWorld == nullptr) return;
  // Worked in double as the scale's product, then narrowed once.
  const float g = float(double(m_scale) * -9.8);
  // With scale 0.01, g is -0.098: the world gets -9.8 here, while the soft-body setting below gets
  // -0.098.
  m_dynamicsWorld->setGravity(btVector3(0, 0, 100.0f * g));
  // Only a borrowed world can match, since the one built above is a plain rigid-body world.
  if (auto* soft = dynamic_cast<btSoftRigidDynamicsWorld*>(m_dynamicsWorld))
    soft->getWorldInfo().m_gravity = btVector3(0, 0, g);
  if (drawer != nullptr) {
    m_dynamicsWorld->setDebugDrawer(drawer);
    drawer->setDebugMode(btIDebugDraw::DBG_DrawWireframe | btIDebugDraw::DBG_DrawContactPoints);
  }
}

void BasicDemo::reset() {
  if (m_dynamicsWorld == nullptr) return;
  // Bullet disables a constraint whose impulse passes its breaking threshold, so broken ones are
  // joined again here.
  for (int i = 0; i < m_dynamicsWorld->getNumConstraints(); ++i) m_dynamicsWorld->getConstraint(i)->setEnabled(true);
  btCollisionObjectArray objects = m_dynamicsWorld->getCollisionObjectArray();
  btBroadphaseInterface* broadphase = m_dynamicsWorld->getBroadphase();
  btDispatcher* dispatcher = m_dynamicsWorld->getDispatcher();
  for (int i = 0; i < objects.size(); ++i) {
    btRigidBody* body = btRigidBody::upcast(objects[i]);
    if (body == nullptr) continue;
    if (body->getMotionState() != nullptr) {
      btTransform place;
      body->getMotionState()->getWorldTransform(place);
      body->setInterpolationWorldTransform(place);
      body->forceActivationState(DISABLE_DEACTIVATION);
      body->setDeactivationTime(0);
    }
    // Drops the cached pairs of this body along with their contact data, so that contacts from
    // before the reset do not act on the next step.
    if (broadphase->getOverlappingPairCache() != nullptr && body->getBroadphaseHandle() != nullptr)
      broadphase->getOverlappingPairCache()->cleanProxyFromPairs(body->getBroadphaseHandle(), dispatcher);
    if (!body->isStaticObject()) {
      body->setLinearVelocity(btVector3(0, 0, 0));
      body->setAngularVelocity(btVector3(0, 0, 0));
    }
  }
  broadphase->resetPool(dispatcher);
  if (m_solver != nullptr) m_solver->reset();
}

void BasicDemo::update() {
  const uint64_t now = nowMs();
  const float dt = float(now - m_lastStepMs) / 1000.0f;
  m_lastStepMs = now;
  // Bullet keeps a remainder shorter than a step for later but drops whole steps over the limit:
  // 120 ms makes three steps due, two run, one is lost and about 20 ms carry over.
  if (m_dynamicsWorld != nullptr) m_dynamicsWorld->stepSimulation(dt, kMaxSubSteps, kFixedStep);
}

// Runs from the destructor too, and a second call finds empty lists and, for an owned world, null
// pointers. Objects go before shapes because they point at them.
void BasicDemo::exitPhysics() {
  for (int i = 0; i < m_collisionObjects.size(); ++i) {
    btCollisionObject* object = m_collisionObjects[i];
    if (btRigidBody* body = btRigidBody::upcast(object)) delete body->getMotionState();
    if (m_dynamicsWorld != nullptr) m_dynamicsWorld->removeCollisionObject(object);
    delete object;
  }
  m_collisionObjects.clear();
  for (int i = 0; i < m_collisionShapes.size(); ++i) {
    btCollisionShape* shape = m_collisionShapes[i];
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
      auto* compound = static_cast<btCompoundShape*>(shape);
      // Children of a compound are freed here, so they must not also be listed in
      // m_collisionShapes.
      for (int c = 0; c < compound->getNumChildShapes(); ++c) delete compound->getChildShape(c);
    }
    delete shape;
  }
  m_collisionShapes.clear();
  if (m_ownsWorld) {
    // The world goes first, as it still uses the parts it was built from while it is destroyed.
    delete m_dynamicsWorld;
    delete m_solver;
    delete m_broadphase;
    delete m_dispatcher;
    delete m_collisionConfiguration;
    m_dynamicsWorld = nullptr;
    m_solver = nullptr;
    m_broadphase = nullptr;
    m_dispatcher = nullptr;
    m_collisionConfiguration = nullptr;
  }
}

// The values reach the world as given, without the scale or the factor 100 of initPhysics, and a
// later initPhysics replaces them.
void BasicDemo::setGravity(float x, float y, float z) {
  if (m_dynamicsWorld != nullptr) m_dynamicsWorld->setGravity(btVector3(x, y, z));
}

void BasicDemo::reactivate() {
  if (m_dynamicsWorld == nullptr) return;
  btCollisionObjectArray& objects = m_dynamicsWorld->getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) {
    btRigidBody* body = btRigidBody::upcast(objects[i]);
    if (body == nullptr || body->getMotionState() == nullptr) continue;
    // The forced calls get past Bullet's rule that a plain state change cannot leave
    // DISABLE_DEACTIVATION. That state is the one that remains, since activate cannot replace it
    // either.
    body->forceActivationState(ACTIVE_TAG);
    body->forceActivationState(DISABLE_DEACTIVATION);
    body->activate();
    body->setDeactivationTime(0);
  }
}
