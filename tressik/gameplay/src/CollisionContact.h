// Bullet's global contact callbacks, forwarded to listeners, and the game
// mode's listener: it tracks the ball's new contacts with the keeper, the
// goal frame and the targets, and sounds or calls back once per contact.
#pragma once

#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

class btCollisionObject;
class btCollisionObjectWrapper;
class SkeletonKinetic;

// One live handler at a time: it owns Bullet's global callbacks.
class CollisionContactHander {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual bool onAdded(btManifoldPoint&, btCollisionObject const*, btCollisionObject const*) { return false; }
    virtual bool onProcessed(btManifoldPoint&, btCollisionObject const*, btCollisionObject const*) { return false; }
    virtual bool onDestroyed(void*) { return false; }
  };

  // Becomes the instance and installs the three callbacks.
  CollisionContactHander();
  // Uninstalls the added and processed callbacks; the destroyed callback
  // stays and does nothing without an instance (Bullet may still call it
  // for points of the dying world).
  ~CollisionContactHander();
  CollisionContactHander(const CollisionContactHander&) = delete;
  CollisionContactHander& operator=(const CollisionContactHander&) = delete;

  static bool ContactAddedCallback(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int part0,
                                   int index0, const btCollisionObjectWrapper* wrapper1, int part1, int index1);
  static bool ContactProcessedCallback(btManifoldPoint& point, void* body0, void* body1);
  static bool ContactDestroyedCallback(void* userData);

  // Listeners are not owned and must unregister before they die.
  std::set<Listener*> listeners;
  static CollisionContactHander* s_instance;
};

// What the listener needs of its game mode.
class ContactListenerMode {
 public:
  virtual ~ContactListenerMode() = default;
  // ms, the frame's time stamp.
  virtual int32_t lastFrameTime() const = 0;
  // Plays a sound cue of the game's sound library.
  virtual void playQue(const char* cue) = 0;
};

class CollisionContactHanderListener : public CollisionContactHander::Listener {
 public:
  struct Contact {
    btCollisionObject const* ball = nullptr;
    btCollisionObject const* other = nullptr;
    bool processed = false;
  };

  explicit CollisionContactHanderListener(ContactListenerMode* mode) : mode(mode) {}

  // Records a new contact of the ball (the object with the custom material
  // callback flag) with a keeper body, the goal frame or a target, and
  // keeps its id in the point; a point that already carries one of its ids
  // is the same contact.
  bool onAdded(btManifoldPoint& point, btCollisionObject const* a, btCollisionObject const* b) override;
  // On the first step that processes a recorded contact: the hit sound
  // (silent within 300 ms of the previous hit of its kind, each hit
  // restarting the count) and the target callback.
  bool onProcessed(btManifoldPoint& point, btCollisionObject const* a, btCollisionObject const* b) override;
  bool onDestroyed(void* data) override;

  std::weak_ptr<SkeletonKinetic> keeperSkeleton;
  int32_t lastKeeperHitTime = INT32_MIN;
  btCollisionObject const* goalFrame = nullptr;
  int32_t lastFrameHitTime = INT32_MIN;
  ContactListenerMode* mode;
  uint32_t nextContactId = 1;
  std::map<uint32_t, Contact> contacts;
  std::map<btCollisionObject const*, std::function<void()>> hitCallbacks;

 private:
  bool isKeeperBody(btCollisionObject const* object) const;
  // Plays the cue unless the previous hit is closer than 300 ms; the hit
  // time always moves on.
  void hit(int32_t& lastHit, const char* cue);
};
