/*
 * Detects watched objects that touch a ghost volume or are about to cross it, and tells a handler.
 * sync reads the contacts Bullet has already found, while predictAndDetect sweeps watched rigid
 * bodies along their next step. Both end in report, which calls the handler at once or, in
 * DEFERRED mode, pushes a request on the shared CallbackQueue. Requests hold the ghost's address,
 * so the destructor takes them out of the queue.
 */
#include "qvphys_GhostObject.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include "qvphys_Exception.h"
#include "qvphys_RigidBody.h"

namespace qvphys {

namespace {

// Re-entrance guards of the two detections, shared by all ghosts: a handler
// that makes another ghost check itself is not reported again.
bool syncHandlerBusy = false;
// Kept apart from the sync guard, so a handler running for one detection does not block reports of
// the other.
bool predictHandlerBusy = false;

// Tells whether the object hit by a sweep is the given target. The mask -1 has all bits set, so it
// excludes no filter group.
struct FastMovingResultCallback : public btCollisionWorld::ConvexResultCallback {
  FastMovingResultCallback(bool* hit, const btCollisionObject* target) : m_hit(hit), m_target(target) {
    m_closestHitFraction = 1.0f;
    m_collisionFilterGroup = 1;
    m_collisionFilterMask = -1;
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool) override {
    *m_hit = result.m_hitCollisionObject == m_target;
    return result.m_hitFraction;
  }
  bool* m_hit;
  const btCollisionObject* m_target;
};

}  // namespace

GhostObject::GhostObject(const CollShape::Ptr& shape, CollisionHandler* h, Modes m)
    : CollObject(NodePtr(), nullptr, true, shape), handler(h), mode(m) {
  m_model = new btPairCachingGhostObject();
  if (mode.has(DEFERRED)) m_queue = CallbackQueue::instance();
  if (shape && shape->shape()) m_model->setCollisionShape(shape->shape());
  // Bullet still finds contacts for the ghost but does not push bodies apart.
  m_model->setCollisionFlags(m_model->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  disableDeactivation(true);
}

GhostObject::~GhostObject() {
  // Any ghost may have queued requests (DEFERRED may be set after
  // construction), so the queue is cleaned whenever it exists.
  if (CallbackQueue::s_inst != nullptr) CallbackQueue::s_inst->removeGhost(this);
  // The requests go first, because this release may delete the queue.
  if (m_queue != nullptr) CallbackQueue::release();
  m_queue = nullptr;
  watchedObjects.clear();
}

void GhostObject::createFrom(const boost::intrusive_ptr<CollObject>& object) {
  QVPHYS_REQUIRE(m_model, Exception::NULL_MODEL, "createFrom(): null model pointer");
  QVPHYS_REQUIRE(object, Exception::INVALID_ARGUMENT, "createFrom(): null pointer to collision object passed");
  QVPHYS_REQUIRE(object->model(), Exception::INVALID_ARGUMENT,
                 "createFrom(): collision object has null pointer to collision shape");
  // Brings the source back to scale 1 before its shape is shared, which changes the source itself:
  // with a factor of 4 it is scaled by 0.25.
  object->scale(1.0f / object->scaleFactor(), true);
  m_model->setCollisionShape(object->model()->getCollisionShape());
  m_scaleFactor = 1.0f;
  m_shape = object->shape();
  m_model->setWorldTransform(object->model()->getWorldTransform());
}

boost::intrusive_ptr<GhostObject> GhostObject::upcast(const boost::intrusive_ptr<CollObject>& object) {
  QVPHYS_REQUIRE(object, Exception::INVALID_ARGUMENT, "upcast(): null pointer passed");
  if (object->type() != btCollisionObject::CO_GHOST_OBJECT) return nullptr;
  return boost::intrusive_ptr<GhostObject>(dynamic_cast<GhostObject*>(object.get()));
}

void GhostObject::report(bool& busy) {
  if (handler == nullptr || busy) return;
  busy = true;
  if (mode.has(DEFERRED)) {
    // A ghost made without DEFERRED takes its queue reference now.
    if (m_queue == nullptr) m_queue = CallbackQueue::instance();
    m_queue->push(CallbackQueue::Request{this, handler});
    busy = false;
  } else {
    try {
      handler->objectCollided(*this);
    } catch (...) {
      // Without this reset, one throwing handler would silence this detection for all ghosts.
      busy = false;
      throw;
    }
    busy = false;
  }
  // A deferred request carries its own handler pointer, so clearing this one does not cancel it.
  if (mode.has(ONE_SHOT)) handler = nullptr;
}

void GhostObject::sync(bool) {
  QVPHYS_REQUIRE(m_model, Exception::NULL_MODEL, "sync(): null model pointer");
  if (handler == nullptr) return;
  QVPHYS_REQUIRE(m_broadphase, Exception::INVALID_STATE, "attempt to use ghost object that is unbound to a world");
  btBroadphasePairArray& pairs = model()->getOverlappingPairCache()->getOverlappingPairArray();
  btOverlappingPairCache* cache = m_broadphase->getOverlappingPairCache();
  btManifoldArray manifolds;
  for (int p = 0; p < pairs.size(); ++p) {
    manifolds.resize(0);
    const btBroadphasePair& pair = pairs[p];
    // The pairs in the ghost's own cache carry no collision algorithm, so the same pair is looked
    // up in the world's cache, where the contacts can be reached.
    btBroadphasePair* found = cache->findPair(pair.m_pProxy0, pair.m_pProxy1);
    if (found == nullptr || found->m_algorithm == nullptr) continue;
    found->m_algorithm->getAllContactManifolds(manifolds);
    for (int m = manifolds.size() - 1; m >= 0; --m) {
      const btPersistentManifold* manifold = manifolds[m];
      if (manifold->getNumContacts() == 0) continue;
      for (size_t w = 0; w < watchedObjects.size(); ++w) {
        const btCollisionObject* watched = watchedObjects[w] ? watchedObjects[w]->model() : nullptr;
        if (watched != nullptr && (manifold->getBody0() == watched || manifold->getBody1() == watched)) {
          report(syncHandlerBusy);
          // ONE_SHOT clears the handler after its report, so there is nobody left to tell.
          if (handler == nullptr) return;
        }
      }
    }
  }
}

// Sweeps from the current to the predicted transform: at 60 units per second and a step of 0.1 the
// path is about 6 units long, so a ghost between its two ends is still met.
void GhostObject::predictAndDetect(btCollisionWorld* world, float timeStep) {
  QVPHYS_REQUIRE(m_model, Exception::NULL_MODEL, "predictAndDetect(): null model pointer");
  QVPHYS_REQUIRE(world, Exception::INVALID_ARGUMENT, "predictAndDetect(): null pointer passed");
  bool hit = false;
  FastMovingResultCallback callback(&hit, m_model);
  for (size_t w = 0; w < watchedObjects.size(); ++w) {
    boost::intrusive_ptr<RigidBody> body = RigidBody::upcast(watchedObjects[w]);
    if (!body) continue;
    // A sweep needs a convex shape; others are skipped.
    const btCollisionShape* shape = body->body()->getCollisionShape();
    if (shape == nullptr || !shape->isConvex()) continue;
    btTransform from = body->body()->getWorldTransform();
    btTransform to;
    body->body()->predictIntegratedTransform(timeStep, to);
    // A sweep that meets nothing leaves the flag untouched, so it is cleared each time.
    hit = false;
    world->convexSweepTest(static_cast<const btConvexShape*>(shape), from, to, callback,
                           world->getDispatchInfo().m_allowedCcdPenetration);
    if (hit) {
      report(predictHandlerBusy);
      if (handler == nullptr) return;
    }
  }
}

}  // namespace qvphys
