// The menu camera's glide: a camera's move to the pose and lens of a target
// camera as two eased keyframe tracks (position, orientation) on the moving
// camera, stepped by its owner's clip clock. Also the small transform
// helpers the game modes and menus share.
#pragma once

#include <array>
#include <atomic>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <vector>

#include "AnimationTake.h"
#include "qv_AnimationTrack.h"
#include "qv_Animator.h"
#include "qv_Camera.h"
#include "qv_KeyframeChain.h"
#include "qv_Matrix.h"
#include "qv_SceneNode.h"

using Vec3 = std::array<float, 3>;

namespace qvanim {

// One eased key: ms and value.
template <class T>
struct Key {
  int32_t keyTime;
  T keyValue;
};

// A new track of the chain for the property, driven by the animator.
boost::intrusive_ptr<qv::AnimationTrackImpl> makeAnimationTrack(
    int32_t property, const boost::intrusive_ptr<qv::AnimatorImpl>& animator,
    const boost::intrusive_ptr<qv::KeyframeChainImpl>& chain);

}  // namespace qvanim

// Slow at both ends, fastest in the middle (tangent 3 there). Keys run from
// 0 to length - 1 ms; the value passes through the midpoint at half the
// length. A length below 3 ms has no middle: callers snap instead.
struct HermiteKeyframeEaser {
  static constexpr int32_t kMinimumLength = 3;

  static std::vector<qvanim::Key<Vec3>> ease(int32_t count, int32_t length, const Vec3& a, const Vec3& b);
  static std::vector<qvanim::Key<qv::Quat4>> ease(int32_t count, int32_t length, const qv::Quat4& a,
                                                  const qv::Quat4& b);
  // Blend of two quaternions: straight for nearly equal ones, else along the
  // arc; no sign flip and no normalisation (the camera keeps what the keys
  // give).
  static qv::Quat4 mix(const qv::Quat4& p, const qv::Quat4& q, float w);
};

struct AncestorSpaceTransform {
  Vec3 translation{0.0f, 0.0f, 0.0f};
  qv::Quat4 orientation;
};

// The node's translation and orientation relative to the root of its tree
// (scale and general matrices are left out: cameras carry neither).
AncestorSpaceTransform getAncestorSpaceTransform(qv::SceneNodeImpl& node);

// The camera's view matrix (its world matrix inverted), in the engine's
// element order.
std::array<float, 16> getView(qv::CameraImpl& camera);

// Puts the camera at the target camera's pose and lens at once (a move too
// short to ease).
void snapCamera(qv::CameraImpl& camera, qv::CameraImpl& target);

class CameraTransition {
 public:
  static constexpr int32_t kKeyCount = 50;

  // A playing transition of `from` to the pose and lens of `to`. The camera
  // does not move until its owner animates it at the clock's time.
  // Requires a length of at least HermiteKeyframeEaser::kMinimumLength ms.
  CameraTransition(const boost::intrusive_ptr<qv::CameraImpl>& from, qv::CameraImpl& to, float seconds);
  // Removes the tracks and puts the camera at the target's pose and lens,
  // finished or not.
  ~CameraTransition();
  CameraTransition(const CameraTransition&) = delete;
  CameraTransition& operator=(const CameraTransition&) = delete;

  // Moves the clock on by the frame time and animates the camera there.
  void step(float deltaSeconds);

  // The length in ms a configured length in seconds gives.
  static int32_t lengthOf(float seconds);

  boost::intrusive_ptr<qv::CameraImpl> camera;
  // True until the clock reaches the end; read by other threads.
  std::atomic<bool> playing{true};
  std::vector<boost::intrusive_ptr<qv::AnimationTrackImpl>> tracks;
  AnimationClipTime clipTime;
  float targetFieldOfView = 0.0f;
  float targetAspectRatio = 0.0f;
  float targetNear = 0.0f;
  float targetFar = 0.0f;
  Vec3 targetTranslation{0.0f, 0.0f, 0.0f};
  qv::Quat4 targetOrientation;
  std::vector<qvanim::Key<Vec3>> positionKeys;
  std::vector<qvanim::Key<qv::Quat4>> orientationKeys;
};
