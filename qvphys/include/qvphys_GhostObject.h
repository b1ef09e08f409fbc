// A trigger volume: a collision object without contact response that tells
// a handler when one of the objects it watches touches it, at once or
// through the shared CallbackQueue drained by World::sync.
#pragma once

#include <cstdint>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include "qvphys_CollObject.h"
#include "qvphys_Exception.h"

namespace qvphys {

class GhostObject;

// Handlers are never deleted through this interface.
class CollisionHandler {
 public:
  virtual void objectCollided(GhostObject& ghost) = 0;

 protected:
  ~CollisionHandler() = default;
};

template <class E, class Bits>
class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(E flag) : m_bits(Bits(flag)) {}  // NOLINT(google-explicit-constructor)
  static FlagSet fromBits(Bits bits) {
    FlagSet f;
    f.m_bits = bits;
    return f;
  }
  bool has(E flag) const { return (m_bits & Bits(flag)) != 0; }
  FlagSet& set(E flag) {
    m_bits = Bits(m_bits | Bits(flag));
    return *this;
  }
  FlagSet& clear() {
    m_bits = 0;
    return *this;
  }
  Bits bits() const { return m_bits; }

 private:
  Bits m_bits = 0;
};

class GhostObject : public CollObject {
 public:
  enum Mode : uint16_t { ONE_SHOT = 1, DEFERRED = 2 };
  typedef FlagSet<Mode, unsigned short> Modes;

  GhostObject(const CollShape::Ptr& shape, CollisionHandler* handler, Modes mode);
  // Takes its pending deferred requests out of the shared queue: they hold
  // raw pointers to this ghost and its handler.
  ~GhostObject() override;

  // Copies shape and transform from a loaded object (brought back to scale 1).
  void createFrom(const boost::intrusive_ptr<CollObject>& object);
  static boost::intrusive_ptr<GhostObject> upcast(const boost::intrusive_ptr<CollObject>& object);

  // Reports watched objects in contact; the flag is not used.
  void sync(bool toView) override;
  bool isValid() const override { return m_model != nullptr; }
  void predictAndDetect(btCollisionWorld* world, float timeStep);

  btPairCachingGhostObject* model() const { return static_cast<btPairCachingGhostObject*>(m_model); }
  // Set by World::addObject: the broadphase of the world's manager.
  void bindBroadphase(btBroadphaseInterface* broadphase) { m_broadphase = broadphase; }
  btBroadphaseInterface* broadphase() const { return m_broadphase; }

  // Null: no reports. Not owned.
  CollisionHandler* handler = nullptr;
  Modes mode;
  std::vector<boost::intrusive_ptr<CollObject>> watchedObjects;

 private:
  void report(bool& busy);

  // Held only when made with DEFERRED.
  CallbackQueue* m_queue = nullptr;
  btBroadphaseInterface* m_broadphase = nullptr;
};

}  // namespace qvphys
