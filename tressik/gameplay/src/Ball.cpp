/*
 * Builds and tears down the ball's Bullet body and sets its bounce before each substep. createBall
 * publishes the body through m_ballBody, which the callback set by installPreTick reaches through
 * the world's user information. destroyBall must run before a second createBall, which frees the
 * old shape and overwrites the body pointer.
 */
#include "Ball.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include "ConfigFile.h"
#include "MotionStates.h"
#include "physics.pb.h"
#include "tressik_Log.h"

namespace {

const char kBallConfig[] = "data/ball.cfg";

}  // namespace

float BallController::restitutionAt(float speed) {
  if (speed < 0.3f) return 0.0f;
  if (speed < 1.5f) return 0.3f;
  return 0.6f;
}

void BallController::myPreTickCallback(btDynamicsWorld* world, btScalar) {
  // Forces added to a body before this point are dropped, so a push has to be an impulse or a
  // velocity to take effect.
  world->clearForces();
  // A copy: applying gravity must not be disturbed by the list changing.
  btCollisionObjectArray objects = world->getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i)
    if (btRigidBody* body = btRigidBody::upcast(objects[i])) body->applyGravity();
  auto* self = static_cast<BallController*>(world->getWorldUserInfo());
  if (self == nullptr || self->m_ballBody == nullptr) return;
  const float speed = float(self->m_ballBody->getLinearVelocity().length());
  self->m_ballBody->setRestitution(restitutionAt(speed));
}

template <class Controller>
BallXXX<Controller>::~BallXXX() {
  // The body still points at the shape, so the body goes first.
  destroyBall();
  delete m_shape;
}

template <class Controller>
void BallXXX<Controller>::installPreTick() {
  // The callback casts the void pointer straight back, so it must be stored as a pointer to the
  // controller part.
  m_world->setInternalTickCallback(&Controller::myPreTickCallback, static_cast<Controller*>(this), true);
}

template <class Controller>
void BallXXX<Controller>::destroyBall() {
  if (m_body == nullptr) return;
  m_rigidBody.reset();
  m_world->removeRigidBody(m_body);
  delete m_body->getMotionState();
  delete m_body;
  m_body = nullptr;
  this->m_ballBody = nullptr;
}

template <class Controller>
void BallXXX<Controller>::createBall(const boost::intrusive_ptr<qv::TransformableImpl>& node) {
  physics::Ball config;
  const bool found = loadConfig(kBallConfig, config) != 0;
  const physics::Physics& p = config.physics();
  if (!found)
    tressik::log_e("createBall: no \"%s\": the ball has mass 0 and no kick will move it\n", kBallConfig);
  else if (!(p.mass() > 0.0f))
    tressik::log_e("createBall: \"%s\" gives the mass %g: the ball is static and no kick will move it\n", kBallConfig,
                   double(p.mass()));
  const float mass = p.mass();

  delete m_shape;
  m_shape = new btSphereShape(m_radius * m_scale);
  btVector3 inertia(0, 0, 0);
  if (mass != 0.0f) m_shape->calculateLocalInertia(mass, inertia);

  float x = 0, y = 0, z = 0;
  if (node) node->getTranslation(&x, &y, &z);
  btTransform start;
  start.setIdentity();
  start.setOrigin(btVector3(x, y, z));
  auto* motion = new MyDefaultMotionState(node, start, m_scale);

  btRigidBody::btRigidBodyConstructionInfo info(mass, motion, m_shape, inertia);
  m_body = new btRigidBody(info);
  m_body->setFriction(p.friction());
  // With the pre-tick callback installed, this value lasts only until the first substep.
  m_body->setRestitution(p.restitution());
  m_body->setRollingFriction(p.rolling_friction());
  m_body->setDamping(p.damping().linear(), p.damping().angular());
  // Bullet reports added contacts only for objects with this flag, and CollisionContact.cpp also
  // recognises the ball by it.
  m_body->setCollisionFlags(m_body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
  m_body->setCcdSweptSphereRadius(m_radius * m_scale);
  // Bullet sweeps the ball once a substep moves it farther than its radius: radius 10 at scale
  // 0.01 gives 0.1, so above 3 units per second with 1/30 s steps.
  m_body->setCcdMotionThreshold(m_radius * m_scale);
  m_world->addRigidBody(m_body);
  m_body->setActivationState(DISABLE_DEACTIVATION);
  this->m_ballBody = m_body;

  // Only a scene node can be bound; anything else is refused by the
  // physics layer as a missing view.
  auto* sceneNode = dynamic_cast<qv::SceneNodeImpl*>(node.get());
  if (sceneNode != nullptr)
    m_rigidBody = new qvphys::RigidBody(qvphys::CollObject::NodePtr(sceneNode), m_body);
  else
    m_rigidBody = new qvphys::RigidBody(boost::intrusive_ptr<qvphys::View>(), m_body);
}

// The template's definitions are in this file, so another controller type needs its own line here.
template class BallXXX<BallController>;
