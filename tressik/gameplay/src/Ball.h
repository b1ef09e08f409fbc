// The ball: a Bullet sphere made from "data/ball.cfg" in the shared world,
// whose bounce depends on its speed, and its physics-layer wrapper that the
// field's triggers watch.
#pragma once

#include <BulletDynamics/Dynamics/btDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <boost/intrusive_ptr.hpp>
#include <glm/vec3.hpp>

#include "qv_SceneNode.h"
#include "qvphys_RigidBody.h"

class btSphereShape;

// The part the world's pre-tick callback finds through the world's user
// information.
class BallController {
 public:
  // Installed as the world's internal pre-tick callback, with the world's
  // user information pointing at a BallController. Clears the forces and
  // applies gravity anew (so forces never pile up over substeps), then
  // sets the ball's restitution from its speed: 0 below 0.3, 0.3 below 1.5,
  // else 0.6 (physics units per second): a slow ball stops bouncing.
  static void myPreTickCallback(btDynamicsWorld* world, btScalar timeStep);
  // The bounce of a ball moving at `speed`.
  static float restitutionAt(float speed);

  btRigidBody* m_ballBody = nullptr;
};

template <class Controller>
class BallXXX : public Controller {
 public:
  BallXXX(btDynamicsWorld* world, float scale) : m_world(world), m_scale(scale) {}
  ~BallXXX();
  BallXXX(const BallXXX&) = delete;
  BallXXX& operator=(const BallXXX&) = delete;

  // Installs the controller's pre-tick callback on the world.
  void installPreTick();
  // Reads "data/ball.cfg" and makes the body at the node's place (the
  // caller removed and deleted the previous body and motion state). A
  // missing file or a mass that is not positive is logged as an error: the
  // ball is then static and no kick moves it.
  void createBall(const boost::intrusive_ptr<qv::TransformableImpl>& node);
  // Removes the body from the world and deletes it with its motion state.
  void destroyBall();

  btRigidBody* body() const { return m_body; }
  const boost::intrusive_ptr<qvphys::RigidBody>& rigidBody() const { return m_rigidBody; }
  btSphereShape* shape() const { return m_shape; }
  float radius() const { return m_radius; }
  void setRadius(float radius) { m_radius = radius; }

 private:
  btDynamicsWorld* m_world;
  btSphereShape* m_shape = nullptr;
  btRigidBody* m_body = nullptr;
  float m_scale;
  // Scene units.
  float m_radius = 10.0f;
  boost::intrusive_ptr<qvphys::RigidBody> m_rigidBody;
};

extern template class BallXXX<BallController>;

inline glm::vec3 to_glm(const btVector3& v) { return glm::vec3(v.x(), v.y(), v.z()); }
