// A collision object whose model is a btRigidBody, with the motion state
// through which Bullet writes each moving body's transform to its node.
#pragma once

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btMotionState.h>

#include "qvphys_CollObject.h"

namespace qvphys {

class RigidBody : public CollObject {
 public:
  static const float ZERO_MASS;

  // btMotionState is the first base, so the pointer Bullet keeps is the
  // motion state's own. Holds a reference on its node.
  class MotionState : public btMotionState, public qv::MemoryObject {
   public:
    MotionState(const NodePtr& node, const btTransform& start, float scale);
    ~MotionState() override = default;
    void getWorldTransform(btTransform& out) const override { out = m_transform; }
    // Runs for every moving body in every step: allocates nothing.
    void setWorldTransform(const btTransform& transform) override;

    const NodePtr& node() const { return m_node; }
    const btTransform& transform() const { return m_transform; }
    void setTransform(const btTransform& t) { m_transform = t; }
    float scale() const { return m_scale; }
    void setScale(float s) { m_scale = s; }

   private:
    NodePtr m_node;
    btTransform m_transform;
    float m_scale;
  };
  typedef boost::intrusive_ptr<MotionState> MotionStatePtr;

  RigidBody(const NodePtr& node, const CollShape::Ptr& shape, float mass);
  RigidBody(const boost::intrusive_ptr<View>& view, const CollShape::Ptr& shape, float mass);
  // Wraps a body it does not own; adds a motion state when the body has none
  // and a node is given.
  RigidBody(const NodePtr& node, btRigidBody* body);
  RigidBody(const boost::intrusive_ptr<View>& view, btRigidBody* body);
  ~RigidBody() override;

  void init(const NodePtr& node, float mass);
  void init(const boost::intrusive_ptr<View>& view, float mass);

  void sync(bool toNode) override;
  void scale(float factor, bool flag) override;

  void setMass(float mass);
  float mass() const;
  btVector3 getLinearVelocity() const;
  void setLinearVelocity(const btVector3& v);
  void applyForce(const btVector3& force, const btVector3& relPos);
  void applyImpulse(const btVector3& impulse, const btVector3& relPos);
  void applyCentralForce(const btVector3& force);
  void applyCentralImpulse(const btVector3& impulse);
  void applyTorque(const btVector3& torque);
  void applyTorqueImpulse(const btVector3& torque);
  void replaceMotionState(const MotionStatePtr& state);

  // The same object when its model is a rigid body, else null.
  static boost::intrusive_ptr<RigidBody> upcast(const boost::intrusive_ptr<CollObject>& object);

  btRigidBody* body() const { return static_cast<btRigidBody*>(m_model); }
  const MotionStatePtr& motionState() const { return m_motionState; }

 private:
  btRigidBody* requireBody(const char* operation) const;
  void wrap(btRigidBody* body);

  MotionStatePtr m_motionState;
};

}  // namespace qvphys
