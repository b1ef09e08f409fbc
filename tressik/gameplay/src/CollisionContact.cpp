/*
 * Passes Bullet's global contact callbacks on to listeners, and turns the ball's contacts into
 * sounds and hit callbacks. A contact is followed by an id kept in the point's user data: onAdded
 * records it, onProcessed reacts to it once, and onDestroyed forgets it. Bullet's callbacks are
 * plain function pointers, so they find the handler through s_instance, which holds the one
 * constructed last.
 */
#include "CollisionContact.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <algorithm>
#include <cstdint>

#include "Keeper.h"

CollisionContactHander* CollisionContactHander::s_instance = nullptr;

CollisionContactHander::CollisionContactHander() {
  s_instance = this;
  gContactAddedCallback = &CollisionContactHander::ContactAddedCallback;
  gContactProcessedCallback = &CollisionContactHander::ContactProcessedCallback;
  gContactDestroyedCallback = &CollisionContactHander::ContactDestroyedCallback;
}

CollisionContactHander::~CollisionContactHander() {
  if (s_instance == this) s_instance = nullptr;
  gContactAddedCallback = nullptr;
  gContactProcessedCallback = nullptr;
}

bool CollisionContactHander::ContactAddedCallback(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int,
                                                  int, const btCollisionObjectWrapper* wrapper1, int, int) {
  if (s_instance == nullptr) return false;
  // Listener results are ignored, so one listener cannot keep a contact from the next.
  for (Listener* listener : s_instance->listeners)
    listener->onAdded(point, wrapper0->getCollisionObject(), wrapper1->getCollisionObject());
  return true;
}

bool CollisionContactHander::ContactProcessedCallback(btManifoldPoint& point, void* body0, void* body1) {
  if (s_instance == nullptr) return false;
  for (Listener* listener : s_instance->listeners)
    listener->onProcessed(point, static_cast<btCollisionObject const*>(body0),
                          static_cast<btCollisionObject const*>(body1));
  return true;
}

bool CollisionContactHander::ContactDestroyedCallback(void* userData) {
  // The destructor leaves this callback installed, so Bullet may still call it when there is no
  // handler.
  if (s_instance == nullptr) return false;
  for (Listener* listener : s_instance->listeners) listener->onDestroyed(userData);
  return true;
}

namespace {

bool isBall(btCollisionObject const* object) {
  return (object->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) != 0;
}

}  // namespace

bool CollisionContactHanderListener::isKeeperBody(btCollisionObject const* object) const {
  // Holding the lock keeps the skeleton alive during the search; once the keeper is gone, nothing
  // counts as its body.
  std::shared_ptr<SkeletonKinetic> skeleton = keeperSkeleton.lock();
  if (!skeleton) return false;
  return std::find(skeleton->bodies.begin(), skeleton->bodies.end(), object) != skeleton->bodies.end();
}

bool CollisionContactHanderListener::onAdded(btManifoldPoint& point, btCollisionObject const* a,
                                             btCollisionObject const* b) {
  btCollisionObject const* ball = nullptr;
  btCollisionObject const* other = nullptr;
  if (isBall(b)) {
    ball = b;
    // Two flagged objects touching leave other null, and such a contact is not recorded.
    other = isBall(a) ? nullptr : a;
  } else if (isBall(a)) {
    ball = a;
    other = b;
  } else {
    return false;
  }
  if (other == nullptr) return false;
  // Contacts with the ground or other untracked objects stop here and keep their user data as it
  // was.
  if (!isKeeperBody(other) && other != goalFrame && hitCallbacks.count(other) == 0) return false;
  // Bullet announces a lasting point again at every step it refreshes it,
  // keeping its user data: that is the same contact, which must neither
  // sound nor call back again, nor leave its old entry behind.
  const uint32_t known = uint32_t(reinterpret_cast<uintptr_t>(point.m_userPersistentData));
  if (known != 0 && contacts.count(known) != 0) return false;
  const uint32_t id = nextContactId++;
  contacts[id] = Contact{ball, other, false};
  // Bullet reports a point's end only if its user data is not null, and onProcessed reads 0 as no
  // contact, so an id must not be 0.
  point.m_userPersistentData = reinterpret_cast<void*>(uintptr_t(id));
  return false;
}

void CollisionContactHanderListener::hit(int32_t& lastHit, const char* cue) {
  const int32_t now = mode != nullptr ? mode->lastFrameTime() : 0;
  // INT32_MIN stands for no hit so far, and the 64-bit difference cannot overflow.
  if (lastHit == INT32_MIN || int64_t(now) - int64_t(lastHit) > 300) {
    if (mode != nullptr) mode->playQue(cue);
  }
  // Updated for silent hits too, so quick repeats stay quiet: of hits at 1000, 1200 and 1400 only
  // the first sounds, and the next cue needs a time above 1700.
  lastHit = now;
}

bool CollisionContactHanderListener::onProcessed(btManifoldPoint& point, btCollisionObject const*,
                                                 btCollisionObject const*) {
  const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(point.m_userPersistentData));
  // Bullet calls this for points of other object pairs as well, and those carry no id.
  if (id == 0) return false;
  auto found = contacts.find(id);
  // Another listener's id would not be ours: leave it alone.
  if (found == contacts.end() || found->second.processed) return false;
  Contact& c = found->second;
  // Set before the reactions, so a contact that lasts many steps sounds and calls back once.
  c.processed = true;
  if (isKeeperBody(c.other)) hit(lastKeeperHitTime, "ball_hit_keeper");
  if (c.other == goalFrame) hit(lastFrameHitTime, "ball_hit_frame");
  // Separate from the checks above: a keeper body or goal frame with a registered callback both
  // sounds and calls back.
  auto callback = hitCallbacks.find(c.other);
  if (callback != hitCallbacks.end() && callback->second) callback->second();
  return true;
}

bool CollisionContactHanderListener::onDestroyed(void* data) {
  // Erasing an id that is not in the map does nothing, so data set by another listener does no
  // harm unless its number matches one held here.
  contacts.erase(uint32_t(reinterpret_cast<uintptr_t>(data)));
  return false;
}
