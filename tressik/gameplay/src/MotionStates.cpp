/*
 * Passes poses between Bullet and the scene, where a physics length is a scene length times the
 * scale. The first state keeps a pose in scene units, hands it to Bullet scaled up, and writes
 * each pose Bullet reports to its node. The second computes its pose afresh from a bone matrix on
 * every request.
 */
#include "MotionStates.h"

#include <algorithm>
#include <cmath>

#include "SkinnedKeeper.h"

MyDefaultMotionState::MyDefaultMotionState(const boost::intrusive_ptr<qv::TransformableImpl>& node,
                                           const btTransform& start, float scale)
    : m_node(node), m_graphicsWorldTrans(start), m_startWorldTrans(start), m_scale(scale) {}

MyDefaultMotionState::~MyDefaultMotionState() = default;

void MyDefaultMotionState::getWorldTransform(btTransform& worldTrans) const {
  // Through a quaternion so that Bullet always gets an orthonormal basis.
  btQuaternion rotation;
  m_graphicsWorldTrans.getBasis().getRotation(rotation);
  worldTrans.setRotation(rotation);
  worldTrans.setOrigin(m_graphicsWorldTrans.getOrigin() * m_scale);
}

void MyDefaultMotionState::setWorldTransform(const btTransform& worldTrans) {
  m_graphicsWorldTrans = worldTrans;
  const btVector3 origin = worldTrans.getOrigin() / m_scale;
  // With a scale of 10, a physics x of 25 is kept as 2.5.
  m_graphicsWorldTrans.setOrigin(origin);
  if (!m_node) return;
  m_node->setTranslation(origin.x(), origin.y(), origin.z());
  const btQuaternion q = worldTrans.getRotation();
  // Rounding can leave w just outside -1 to 1, where acos gives NaN.
  const float w = std::min(1.0f, std::max(-1.0f, float(q.w())));
  const float angle = 2.0f * std::acos(w) * 180.0f / 3.1415927f;
  const float rest = 1.0f - w * w;
  // Near no rotation the axis length is almost zero, so a fixed axis replaces the division.
  if (rest < 1.1920929e-6f) {
    m_node->setOrientation(angle, 1.0f, 0.0f, 0.0f);
  } else {
    const float s = std::sqrt(rest);
    m_node->setOrientation(angle, float(q.x()) / s, float(q.y()) / s, float(q.z()) / s);
  }
}

void KineticMotionState::getWorldTransform(btTransform& worldTrans) const {
  const BoneTransform::Matrix m = m_bone->get();
  btMatrix3x3 basis;
  for (int c = 0; c < 3; ++c) {
    btVector3 column(m[c * 4 + 0], m[c * 4 + 1], m[c * 4 + 2]);
    const btScalar length = column.length();
    // Removes the bone's scale; a zero column stays zero.
    if (length > 0) column /= length;
    basis[0][c] = column.x();
    basis[1][c] = column.y();
    basis[2][c] = column.z();
  }
  worldTrans.setBasis(basis);
  worldTrans.setOrigin(btVector3(m[12], m[13], m[14]) * m_scale);
}
