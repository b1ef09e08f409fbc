// Motion states between Bullet and the scene: the ball writes its node
// (scene units are physics units / scale), a keeper capsule reads its bone.
#pragma once

#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>
#include <boost/intrusive_ptr.hpp>

#include "qv_Transformable.h"

class BoneTransform;

class MyDefaultMotionState : public btMotionState {
 public:
  // Both transforms in scene units.
  MyDefaultMotionState(const boost::intrusive_ptr<qv::TransformableImpl>& node, const btTransform& start, float scale);
  ~MyDefaultMotionState() override;

  void getWorldTransform(btTransform& worldTrans) const override;
  // Moves the node: translation / scale, orientation as angle and axis.
  void setWorldTransform(const btTransform& worldTrans) override;

 private:
  boost::intrusive_ptr<qv::TransformableImpl> m_node;
  btTransform m_graphicsWorldTrans;
  btTransform m_startWorldTrans;
  float m_scale;
};

// A kinematic body that follows a bone; it never moves the bone.
class KineticMotionState : public btMotionState {
 public:
  // The bone transform is not owned and must outlive the state.
  KineticMotionState(const BoneTransform* bone, float scale) : m_bone(bone), m_scale(scale) {}

  void getWorldTransform(btTransform& worldTrans) const override;
  void setWorldTransform(const btTransform&) override {}

 private:
  const BoneTransform* m_bone;
  float m_scale;
};
