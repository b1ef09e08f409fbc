// The game mode's hold on the shared Bullet world: it steps the world by
// the time that passed on a clock (fixed step 1/30 s, at most 2 substeps),
// sets its gravity and puts its bodies back. The field's physics world owns
// the Bullet world; BasicDemo only builds one of its own when asked to.
#pragma once

#include <BulletDynamics/Dynamics/btDynamicsWorld.h>
#include <LinearMath/btAlignedObjectArray.h>

#include <cstdint>
#include <functional>

class btBroadphaseInterface;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btCollisionObject;
class btCollisionShape;
class btConstraintSolver;
class btIDebugDraw;

class BasicDemo {
 public:
  // Microseconds of a monotonic clock.
  typedef std::function<uint64_t()> Clock;

  // `world` may be null only with ownsWorld (initPhysics then builds one).
  BasicDemo(float scale, btDynamicsWorld* world, bool ownsWorld = false);
  virtual ~BasicDemo();
  BasicDemo(const BasicDemo&) = delete;
  BasicDemo& operator=(const BasicDemo&) = delete;

  // Starts the step clock and sets the world's gravity to scale x -9.8 in
  // physics units (the soft-body gravity of a soft-rigid world to the
  // scaled value itself). The drawer, when given, draws wireframes and
  // contact points.
  void initPhysics(btIDebugDraw* drawer);
  // Enables every constraint and puts each body at its motion state's
  // place, at rest, never deactivating; clears the broadphase's pairs and
  // the solver. Called before the ball exists.
  void reset();
  // Steps the world by the time since the previous call: a frame longer
  // than two fixed steps loses the rest (the ball must not tunnel through
  // the keeper on a long frame).
  void update();
  void exitPhysics();
  void setGravity(float x, float y, float z);
  void reactivate();

  // Replaces the monotonic clock (tests step their own); takes effect at
  // the next initPhysics or update.
  void setClock(Clock clock) { m_clock = std::move(clock); }

  btDynamicsWorld* getDynamicsWorld() const { return m_dynamicsWorld; }
  float scale() const { return m_scale; }

 private:
  uint64_t nowMs() const;

  float m_scale;
  bool m_ownsWorld;
  btDynamicsWorld* m_dynamicsWorld;
  // Stay empty: nothing in the game hands bodies over to BasicDemo.
  btAlignedObjectArray<btCollisionObject*> m_collisionObjects;
  btAlignedObjectArray<btCollisionShape*> m_collisionShapes;
  btBroadphaseInterface* m_broadphase = nullptr;
  btCollisionDispatcher* m_dispatcher = nullptr;
  // The world's own solver unless the world is owned.
  btConstraintSolver* m_solver = nullptr;
  btCollisionConfiguration* m_collisionConfiguration = nullptr;
  uint64_t m_lastStepMs = 0;
  Clock m_clock;
};
