/*
 * Wraps a Bullet rigid body and ties it to a QV scene node. A body is either built here from a
 * shape and a mass, and then owned, or supplied by the caller and wrapped without ownership.
 * During a step Bullet hands new transforms to MotionState, which writes them to the node.
 * Bullet's lengths are the node's multiplied by the scale factor, so positions, velocities, forces
 * and torques are converted between the two.
 */
#include "qvphys_RigidBody.h"

#include <string>

#include "qvphys_Exception.h"
#include "qvphys_MeshAccess.h"

namespace qvphys {

const float RigidBody::ZERO_MASS = 0.0f;

RigidBody::MotionState::MotionState(const NodePtr& node, const btTransform& start, float scale)
    : m_node(node), m_transform(start), m_scale(scale) {}

// The origin is divided by the scale before it reaches the node: at scale 10 an x of 50 becomes 5.
// m_transform keeps the undivided value.
void RigidBody::MotionState::setWorldTransform(const btTransform& transform) {
  if (m_node) {
    const btVector3& o = transform.getOrigin();
    btVector3 translation(o.getX() / m_scale, o.getY() / m_scale, o.getZ() / m_scale);
    qvphys::setTransform(m_node.get(), translation, transform.getRotation());
  }
  m_transform = transform;
}

RigidBody::RigidBody(const NodePtr& node, const CollShape::Ptr& shape, float mass)
    : CollObject(node, nullptr, true, shape) {
  QVPHYS_REQUIRE(shape, Exception::INVALID_ARGUMENT, "RigidBody constructor: provided null instead of collision shape");
  init(node, mass);
}

RigidBody::RigidBody(const boost::intrusive_ptr<View>& view, const CollShape::Ptr& shape, float mass)
    : CollObject(view, nullptr, true, shape) {
  QVPHYS_REQUIRE(shape, Exception::INVALID_ARGUMENT, "RigidBody constructor: provided null instead of collision shape");
  m_id = view->getID();
  init(view, mass);
}

RigidBody::RigidBody(const NodePtr& node, btRigidBody* body) : CollObject(node, body, false, nullptr) {
  QVPHYS_REQUIRE(body, Exception::NULL_MODEL, "RigidBody(): null model pointer");
  wrap(body);
}

RigidBody::RigidBody(const boost::intrusive_ptr<View>& view, btRigidBody* body)
    : CollObject(view, body, false, nullptr) {
  QVPHYS_REQUIRE(body, Exception::NULL_MODEL, "RigidBody(): null model pointer");
  QVPHYS_REQUIRE(m_node, Exception::NULL_VIEW, "RigidBody(): null view pointer");
  wrap(body);
}

void RigidBody::wrap(btRigidBody* body) {
  m_shape = new CollShape(body->getCollisionShape(), nullptr, false);
  // A motion state the body already has stays in place. A new one starts from the body's current
  // transform, because Bullet reads the transform back in setMotionState and the body would
  // otherwise jump.
  if (body->getMotionState() == nullptr && m_node) {
    m_motionState = new MotionState(m_node, body->getWorldTransform(), m_scaleFactor);
    body->setMotionState(m_motionState.get());
  }
}

RigidBody::~RigidBody() {
  // A body that lives on (not owned) must not keep a pointer to the motion
  // state that goes with this wrapper.
  if (m_model != nullptr && !m_ownsModel && m_motionState &&
      body()->getMotionState() == static_cast<btMotionState*>(m_motionState.get())) {
    body()->setMotionState(nullptr);
  }
  if (m_ownsModel) {
    // The body goes before the motion state it points to. m_model is cleared because the base
    // destructor still runs after this one.
    delete m_model;
    m_model = nullptr;
  }
  m_motionState.reset();
}

void RigidBody::init(const NodePtr& node, float mass) {
  m_node = node;
  btCollisionShape* shape = m_shape ? m_shape->shape() : nullptr;
  btVector3 inertia(0.0f, 0.0f, 0.0f);
  // Bullet treats mass 0 as static, and some shapes meant for static use cannot compute an
  // inertia, so it stays zero then.
  if (mass > 0.0f && shape != nullptr) shape->calculateLocalInertia(mass, inertia);
  btTransform start;
  start.setIdentity();
  if (node) qvphys::getTransform(node, start);
  // Must exist before the body, whose constructor takes its starting transform from it.
  m_motionState = new MotionState(node, start, m_scaleFactor);
  btRigidBody::btRigidBodyConstructionInfo info(mass, m_motionState.get(), shape, inertia);
  btRigidBody* created = new btRigidBody(info);
  if (m_ownsModel) delete m_model;
  m_model = created;
  m_ownsModel = true;
}

void RigidBody::init(const boost::intrusive_ptr<View>& view, float mass) {
  const QVView* qvView = dynamic_cast<const QVView*>(view.get());
  QVPHYS_REQUIRE(qvView, Exception::INVALID_ARGUMENT, "init(): wrong view pointer provided");
  qv::MeshImpl* mesh = qvView->mesh().get();
  // A mesh that is not a scene node gives a null node: the body then starts at the identity and
  // moves no node.
  init(isSceneNode(mesh) ? NodePtr(mesh) : nullptr, mass);
}

btRigidBody* RigidBody::requireBody(const char* operation) const {
  requireModel(operation);
  return body();
}

void RigidBody::sync(bool toNode) {
  btRigidBody* b = requireBody("sync");
  // The motion state wrote the node during the step.
  if (toNode && b->getMotionState() != nullptr) return;
  CollObject::sync(toNode);
}

void RigidBody::scale(float factor, bool flag) {
  CollObject::scale(factor, flag);
  btRigidBody* b = body();
  // The linear threshold is a speed and grows with the lengths; the angular one has no length in
  // it.
  b->setSleepingThresholds(b->getLinearSleepingThreshold() * factor, b->getAngularSleepingThreshold());
  // The mass stays the same, but the inertia depends on the shape's size and is computed again
  // after the base call. A static body has an inverse mass of 0, which cannot be divided by.
  if (b->getInvMass() > 0.0f) {
    const float mass = 1.0f / b->getInvMass();
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    b->getCollisionShape()->calculateLocalInertia(mass, inertia);
    b->setMassProps(mass, inertia);
  }
  btVector3 velocity = b->getLinearVelocity() * factor;
  velocity[3] = 0.0f;
  b->setLinearVelocity(velocity);
  if (m_motionState) {
    btTransform t = m_motionState->transform();
    btVector3 origin = t.getOrigin() * factor / m_motionState->scale();
    origin[3] = 0.0f;
    t.setOrigin(origin);
    m_motionState->setTransform(t);
    m_motionState->setScale(factor);
  }
}

void RigidBody::setMass(float mass) {
  btRigidBody* b = requireBody("setMass");
  btVector3 inertia(0.0f, 0.0f, 0.0f);
  if (mass > 0.0f && b->getCollisionShape() != nullptr) b->getCollisionShape()->calculateLocalInertia(mass, inertia);
  b->setMassProps(mass, inertia);
}

float RigidBody::mass() const {
  btRigidBody* b = requireBody("mass");
  return b->getInvMass() > 0.0f ? 1.0f / b->getInvMass() : ZERO_MASS;
}

btVector3 RigidBody::getLinearVelocity() const { return requireBody("getLinearVelocity")->getLinearVelocity(); }

void RigidBody::setLinearVelocity(const btVector3& v) { requireBody("setLinearVelocity")->setLinearVelocity(v); }

// Force and arm are both scaled, so the torque they cause grows with the square: at scale 10 it is
// 100 times larger.
void RigidBody::applyForce(const btVector3& force, const btVector3& relPos) {
  btRigidBody* b = requireBody("applyForce");
  const float s = m_scaleFlag ? m_scaleFactor : 1.0f;
  b->applyForce(force * s, relPos * s);
}

void RigidBody::applyImpulse(const btVector3& impulse, const btVector3& relPos) {
  btRigidBody* b = requireBody("applyImpulse");
  const float s = m_scaleFlag ? m_scaleFactor : 1.0f;
  b->applyImpulse(impulse * s, relPos * s);
}

void RigidBody::applyCentralForce(const btVector3& force) {
  btRigidBody* b = requireBody("applyCentralForce");
  b->applyCentralForce(m_scaleFlag ? force * m_scaleFactor : force);
}

void RigidBody::applyCentralImpulse(const btVector3& impulse) {
  btRigidBody* b = requireBody("applyCentralImpulse");
  b->applyCentralImpulse(m_scaleFlag ? impulse * m_scaleFactor : impulse);
}

void RigidBody::applyTorque(const btVector3& torque) {
  btRigidBody* b = requireBody("applyTorque");
  // Multiplied twice, since torque is force times length: 5 at scale 10 becomes 500, in line with
  // applyForce.
  b->applyTorque(m_scaleFlag ? torque * m_scaleFactor * m_scaleFactor : torque);
}

void RigidBody::applyTorqueImpulse(const btVector3& torque) {
  btRigidBody* b = requireBody("applyTorqueImpulse");
  b->applyTorqueImpulse(m_scaleFlag ? torque * m_scaleFactor * m_scaleFactor : torque);
}

void RigidBody::replaceMotionState(const MotionStatePtr& state) {
  btRigidBody* b = requireBody("replaceMotionState");
  QVPHYS_REQUIRE(state, Exception::INVALID_ARGUMENT, "replaceMotionState(): null pointer passed");
  m_motionState = state;
  btTransform t = state->transform();
  // Moves the origin from the state's own scale to the body's: 6 at scale 2 becomes 30 at scale
  // 10. It has to happen before setMotionState, where Bullet reads the state's transform.
  btVector3 origin = t.getOrigin() * m_scaleFactor / state->scale();
  origin[3] = 0.0f;
  t.setOrigin(origin);
  state->setTransform(t);
  state->setScale(m_scaleFactor);
  b->setMotionState(state.get());
}

boost::intrusive_ptr<RigidBody> RigidBody::upcast(const boost::intrusive_ptr<CollObject>& object) {
  // Null gives null and no exception, unlike GhostObject::upcast, so predictAndDetect can simply
  // skip such entries.
  if (!object) return nullptr;
  if (object->type() != btCollisionObject::CO_RIGID_BODY) return nullptr;
  return boost::intrusive_ptr<RigidBody>(dynamic_cast<RigidBody*>(object.get()));
}

}  // namespace qvphys
