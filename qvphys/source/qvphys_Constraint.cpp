/*
 * Creates the point-to-point, hinge and cone-twist joints that link two bodies. Each factory
 * refuses a null body or a body without a model, builds the Bullet constraint and returns it in a
 * Constraint that owns it. Bullet's constraint refers to both rigid bodies and the wrapper is
 * handed only the constraint, so the bodies must outlive it.
 */
#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>

#include "qvphys_World.h"

namespace qvphys {

Constraint::~Constraint() {
  // A Bullet world stores raw constraint pointers, so the constraint must be out of the world
  // before an owning wrapper goes.
  if (m_owns) delete m_constraint;
  m_constraint = nullptr;
}

boost::intrusive_ptr<Constraint> Constraint::createP2P(const BodyPtr& a, const BodyPtr& b, const btVector3& pivotInA,
                                                       const btVector3& pivotInB) {
  QVPHYS_REQUIRE(a && b && a->model() && b->model(), Exception::INVALID_ARGUMENT,
                 "createP2P(): one of the pointers is null");
  // Each pivot is given in its own body's local frame, and the solver pulls the two points
  // together.
  return new Constraint(new btPoint2PointConstraint(*a->body(), *b->body(), pivotInA, pivotInB), true);
}

boost::intrusive_ptr<Constraint> Constraint::createHinge(const BodyPtr& a, const BodyPtr& b, const btVector3& pivotInA,
                                                         const btVector3& pivotInB, const btVector3& axisInA,
                                                         const btVector3& axisInB) {
  QVPHYS_REQUIRE(a && b && a->model() && b->model(), Exception::INVALID_ARGUMENT,
                 "createHinge(): one of the pointers is null");
  return new Constraint(new btHingeConstraint(*a->body(), *b->body(), pivotInA, pivotInB, axisInA, axisInB, false),
                        true);
}

boost::intrusive_ptr<Constraint> Constraint::createConeTwist(const BodyPtr& a, const BodyPtr& b,
                                                             const btTransform& frameA, const btTransform& frameB,
                                                             float swingSpan1, float swingSpan2, float twistSpan,
                                                             float softness, float biasFactor, float relaxationFactor) {
  QVPHYS_REQUIRE(a && b && a->model() && b->model(), Exception::INVALID_ARGUMENT,
                 "createConeTwist(): one of the pointers is null");
  btConeTwistConstraint* cone = new btConeTwistConstraint(*a->body(), *b->body(), frameA, frameB);
  // Until the limits are set, the joint is in effect free to swing and twist. The spans are angles
  // in radians.
  cone->setLimit(swingSpan1, swingSpan2, twistSpan, softness, biasFactor, relaxationFactor);
  return new Constraint(cone, true);
}

}  // namespace qvphys
