/*
 * Glides a camera to the pose and lens of another by baking an eased curve into linear keyframes.
 * The constructor takes the target's pose relative to its root, makes the position and orientation
 * keys and hangs a track for each on the moving camera; step then moves the clip clock and
 * animates the camera at it, and the destructor writes the exact target. The easing divides by
 * half the length, so callers check lengthOf against kMinimumLength first and use snapCamera for
 * shorter moves.
 */
#include "kolvirt_CameraTransition.h"

#include <cmath>
#include <limits>

namespace qvanim {

boost::intrusive_ptr<qv::AnimationTrackImpl> makeAnimationTrack(
    int32_t property, const boost::intrusive_ptr<qv::AnimatorImpl>& animator,
    const boost::intrusive_ptr<qv::KeyframeChainImpl>& chain) {
  boost::intrusive_ptr<qv::AnimationTrackImpl> track(new qv::AnimationTrackImpl(chain, property));
  track->setController(animator);
  return track;
}

}  // namespace qvanim

namespace {

// The eased weight at key time t of a move whose middle is at `half`:
// which half the key lies in, and how far along that half it is.
struct Blend {
  bool firstHalf;
  float weight;
};

// Cubic ease in, then cubic ease out, each measured within its own half. With half 500, key time
// 250 gives weight 0.125 of the first half and 750 gives 0.875 of the second. Requires a half of
// at least 1, as both branches divide by it.
Blend blendAt(int32_t t, int32_t half) {
  if (t < half) {
    const float u = float(t) / float(half);
    return {true, u * u * u};
  }
  const float u = float(t - half) / float(half);
  const float v = 1.0f - u;
  return {false, 1.0f - v * v * v};
}

// Spreads the keys evenly from 0 to length - 1, rounded down: of 50 keys over 1000 ms, key 1 lies
// at 20 and key 49 at 999. The product is taken in 64 bits because the length may be as large as
// an int32_t can hold.
int32_t keyTime(int32_t i, int32_t count, int32_t length) {
  return count > 1 ? int32_t(int64_t(i) * (length - 1) / (count - 1)) : 0;
}

Vec3 lerp(const Vec3& a, const Vec3& b, float w) {
  return {a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w, a[2] + (b[2] - a[2]) * w};
}

// Hamilton product: the result turns by b first and then by a, so the order of the arguments
// matters.
qv::Quat4 multiply(const qv::Quat4& a, const qv::Quat4& b) {
  qv::Quat4 r;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
  r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
  return r;
}

// Takes q times v times the conjugate of q; the conjugate stands for the inverse, which holds for
// unit quaternions.
Vec3 rotate(const qv::Quat4& q, const Vec3& v) {
  const qv::Quat4 p{v[0], v[1], v[2], 0.0f};
  const qv::Quat4 conjugate{-q.x, -q.y, -q.z, q.w};
  const qv::Quat4 r = multiply(multiply(q, p), conjugate);
  return {r.x, r.y, r.z};
}

template <class T, class Mix>
std::vector<qvanim::Key<T>> easeWith(int32_t count, int32_t length, const T& a, const T& b, Mix mix) {
  std::vector<qvanim::Key<T>> keys;
  if (count <= 0) return keys;
  keys.reserve(size_t(count));
  const int32_t half = (length - 1) / 2;
  const T middle = mix(a, b, 0.5f);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t t = keyTime(i, count, length);
    const Blend blend = blendAt(t, half);
    keys.push_back({t, blend.firstHalf ? mix(a, middle, blend.weight) : mix(middle, b, blend.weight)});
  }
  return keys;
}

template <class T>
boost::intrusive_ptr<qv::KeyframeChainImpl> chainOf(const std::vector<qvanim::Key<T>>& keys,
                                                    const float* (*values)(const T&), int32_t components) {
  boost::intrusive_ptr<qv::KeyframeChainImpl> chain(
      new qv::KeyframeChainImpl(int32_t(keys.size()), components, qv::IKeyframeChain::LINEAR));
  for (size_t i = 0; i < keys.size(); ++i)
    chain->setKeyframe(int32_t(i), keys[i].keyTime, values(keys[i].keyValue), components);
  chain->setDuration(keys.empty() ? 1 : keys.back().keyTime + 1);
  chain->setRepeatMode(qv::IKeyframeChain::CONSTANT);
  return chain;
}

const float* vecValues(const Vec3& v) { return v.data(); }
// The chain reads four floats from x on, so x, y, z and w must stay adjacent and in this order.
const float* quatValues(const qv::Quat4& q) { return &q.x; }

}  // namespace

std::vector<qvanim::Key<Vec3>> HermiteKeyframeEaser::ease(int32_t count, int32_t length, const Vec3& a, const Vec3& b) {
  // Bullet's headers put a lerp of their own in the global namespace: name
  // this file's by its arguments.
  return easeWith(count, length, a, b, [](const Vec3& x, const Vec3& y, float w) { return lerp(x, y, w); });
}

std::vector<qvanim::Key<qv::Quat4>> HermiteKeyframeEaser::ease(int32_t count, int32_t length, const qv::Quat4& a,
                                                               const qv::Quat4& b) {
  return easeWith(count, length, a, b, mix);
}

qv::Quat4 HermiteKeyframeEaser::mix(const qv::Quat4& p, const qv::Quat4& q, float w) {
  const float c = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
  // Nearly equal quaternions have an angle whose sine is almost 0, and the weights below divide by
  // it. Rounding can also push c a little over 1, where acos is undefined; that case lands here as
  // well.
  if (c > 1.0f - std::numeric_limits<float>::epsilon()) {
    return {p.x + (q.x - p.x) * w, p.y + (q.y - p.y) * w, p.z + (q.z - p.z) * w, p.w + (q.w - p.w) * w};
  }
  const float angle = std::acos(c);
  const float s = std::sin(angle);
  const float wp = std::sin((1.0f - w) * angle) / s;
  const float wq = std::sin(w * angle) / s;
  return {p.x * wp + q.x * wq, p.y * wp + q.y * wq, p.z * wp + q.z * wq, p.w * wp + q.w * wq};
}

// Climbs from the node to the root, at each parent turning the sum so far before adding the
// parent's translation. A node at (1, 0, 0) under a parent at (0, 5, 0) turned 90 degrees about z
// comes out at (0, 6, 0).
AncestorSpaceTransform getAncestorSpaceTransform(qv::SceneNodeImpl& node) {
  AncestorSpaceTransform result;
  node.getTranslation(&result.translation[0], &result.translation[1], &result.translation[2]);
  result.orientation = node.getOrientationQuat();
  for (qv::SceneNodeImpl* parent = node.getParent(); parent != nullptr; parent = parent->getParent()) {
    Vec3 t;
    parent->getTranslation(&t[0], &t[1], &t[2]);
    const qv::Quat4& q = parent->getOrientationQuat();
    const Vec3 turned = rotate(q, result.translation);
    result.translation = {turned[0] + t[0], turned[1] + t[1], turned[2] + t[2]};
    result.orientation = multiply(q, result.orientation);
  }
  return result;
}

std::array<float, 16> getView(qv::CameraImpl& camera) {
  const qv::MatrixBase* world = camera.getWorldMatrix(nullptr);
  qv::MatrixBase view;
  if (world != nullptr) view.set(*world);
  // A camera's matrix is never singular (a singular one would come back
  // as it is).
  view.invert();
  if (view.isIdentityFlag()) view = qv::MatrixBase();
  std::array<float, 16> out;
  std::copy(view.elements(), view.elements() + 16, out.begin());
  return out;
}

int32_t CameraTransition::lengthOf(float seconds) {
  const double ms = double(seconds) * 1000.0;
  // Written as a negation so that NaN gives 0 too, along with zero and negative times. The cap
  // below keeps the cast in range, as converting a larger double is undefined. Fractions are
  // dropped: 0.0029 s gives 2 ms.
  if (!(ms > 0.0)) return 0;
  if (ms >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(ms);
}

CameraTransition::CameraTransition(const boost::intrusive_ptr<qv::CameraImpl>& from, qv::CameraImpl& to, float seconds)
    : camera(from) {
  const AncestorSpaceTransform target = getAncestorSpaceTransform(to);
  targetTranslation = target.translation;
  targetOrientation = target.orientation;
  to.getPerspective(targetFieldOfView, targetAspectRatio, targetNear, targetFar);

  boost::intrusive_ptr<qv::AnimatorImpl> animator(new qv::AnimatorImpl());
  const int32_t length = lengthOf(seconds);

  Vec3 start;
  from->getTranslation(&start[0], &start[1], &start[2]);
  positionKeys = HermiteKeyframeEaser::ease(kKeyCount, length, start, targetTranslation);
  tracks.push_back(qvanim::makeAnimationTrack(qv::IAnimationTrack::TRANSLATION, animator,
                                              chainOf<Vec3>(positionKeys, vecValues, 3)));

  orientationKeys = HermiteKeyframeEaser::ease(kKeyCount, length, from->getOrientationQuat(), targetOrientation);
  tracks.push_back(qvanim::makeAnimationTrack(qv::IAnimationTrack::ORIENTATION, animator,
                                              chainOf<qv::Quat4>(orientationKeys, quatValues, 4)));

  for (const auto& track : tracks) from->addAnimationTrack(track, 0);
  clipTime = AnimationClipTime(AnimationClipParams{0, length, false});
  playing.store(true, std::memory_order_seq_cst);
}

// The tracks go before the pose is written, so that a later animate of the camera cannot bring a
// key's value back. The lens has no track: it changes here in one step.
CameraTransition::~CameraTransition() {
  for (const auto& track : tracks) camera->removeAnimationTrack(track.get());
  camera->setTranslation(targetTranslation[0], targetTranslation[1], targetTranslation[2]);
  camera->setOrientationQuat(targetOrientation);
  camera->setPerspective(targetFieldOfView, targetAspectRatio, targetNear, targetFar, false);
}

void CameraTransition::step(float deltaSeconds) {
  if (playing.load(std::memory_order_seq_cst)) {
    const bool ended = clipTime.advance(int32_t(deltaSeconds * 1000.0f));
    if (ended) playing.store(false, std::memory_order_seq_cst);
  }
  camera->animate(clipTime.position());
}

void snapCamera(qv::CameraImpl& camera, qv::CameraImpl& target) {
  const AncestorSpaceTransform pose = getAncestorSpaceTransform(target);
  float fov = 0, aspect = 0, zNear = 0, zFar = 0;
  target.getPerspective(fov, aspect, zNear, zFar);
  camera.setTranslation(pose.translation[0], pose.translation[1], pose.translation[2]);
  camera.setOrientationQuat(pose.orientation);
  camera.setPerspective(fov, aspect, zNear, zFar, false);
}
