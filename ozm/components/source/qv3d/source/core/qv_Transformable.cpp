#include "qv_Transformable.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <typeinfo>

#include "core/qv_KeyframeSampling.h"
#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_AnimationTrack.h"
#include "qv_DrawDataEpoch.h"

namespace qv {

namespace {

// q = a b (Hamilton product), not renormalised.
Quat4 multiply(const Quat4& a, const Quat4& b) {
  Quat4 q;
  q.x = a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y;
  q.y = a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z;
  q.z = a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x;
  q.w = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);
  return q;
}

// The rotation of angle degrees about the axis; false when nothing is to be
// done (zero axis, angle 0). A zero axis with another angle is refused.
bool axisAngle(float angle, float ax, float ay, float az, Quat4& q) {
  if (ax == 0.0f && ay == 0.0f && az == 0.0f) {
    QV_REQUIRE(angle == 0.0f, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, atPlace());
    return false;
  }
  float h = angle * 0.008726646f;
  float s = std::sin(h) / std::sqrt(ax * ax + ay * ay + az * az);
  q.x = s * ax;
  q.y = s * ay;
  q.z = s * az;
  q.w = std::cos(h);
  return true;
}

}  // namespace

TransformableImpl::TransformableImpl(const TransformableImpl* source)
    : QVBaseImpl(source),
      m_transform(source->m_transform),
      m_orientation(source->m_orientation),
      m_scale{source->m_scale[0], source->m_scale[1], source->m_scale[2], 1.0f},
      m_worldMatrixDirty(1),
      m_neutralShape(source->m_neutralShape),
      m_translation{source->m_translation[0], source->m_translation[1], source->m_translation[2], 0.0f} {}

void TransformableImpl::worldMatrixChanged() { m_worldMatrixDirty = 1; }

// ---- translation and scale -----------------------------------------------------

namespace {

// The node epoch (see qv_DrawDataEpoch.h) lives here, with the transform
// whose changes move it: a scene node's move moves it in line, and a
// program that holds transformables alone does not link the scene nodes
// (whose classes would register themselves) for it.
// Relaxed, as the draw-data counts beside it in qv_DrawDataEpoch.h.
std::atomic<uint32_t> g_nodeEpoch{0};
// Set by every read of the epoch and cleared by the move after it: a frame
// that moves every node moves the epoch once rather than once per node
// (an atomic add each, a sixth of such a frame). A reader only asks
// whether the epoch moved since its own last read, which one move after
// that read answers; the reads and the moves are ordered by the lock that
// hands the scene to the renderer.
std::atomic<bool> g_nodeEpochRead{true};

[[gnu::always_inline]] inline void moveNodeEpochInLine() {
  if (!g_nodeEpochRead.load(std::memory_order_relaxed)) return;
  g_nodeEpochRead.store(false, std::memory_order_relaxed);
  g_nodeEpoch.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void moveNodeEpoch() { moveNodeEpochInLine(); }
uint32_t nodeEpoch() {
  g_nodeEpochRead.store(true, std::memory_order_relaxed);
  return g_nodeEpoch.load(std::memory_order_relaxed);
}

// What every change of the transform ends with: SceneNodeImpl's
// worldMatrixChanged where it is the object's own (see m_nodeOwnChange),
// else the virtual call.
[[gnu::always_inline]] inline void TransformableImpl::moved() {
  if (m_nodeOwnChange != 0) [[likely]] {
    m_worldMatrixDirty = 1;
    moveNodeEpochInLine();
  } else {
    worldMatrixChanged();
  }
}

void TransformableImpl::setTranslation(float x, float y, float z) {
  m_translation[0] = x;
  m_translation[1] = y;
  m_translation[2] = z;
  moved();
}

void TransformableImpl::translate(float x, float y, float z) {
  m_translation[0] += x;
  m_translation[1] += y;
  m_translation[2] += z;
  moved();
}

void TransformableImpl::getTranslation(m3g_MemBuffer<float>& v) const {
  QV_REQUIRE(!(v.length() < 3), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("v.length() < 3"));
  for (int32_t i = 0; i < 3; ++i) v[i] = m_translation[i];
}

void TransformableImpl::getTranslation(float* x, float* y, float* z) const {
  if (x != nullptr) *x = m_translation[0];
  if (y != nullptr) *y = m_translation[1];
  if (z != nullptr) *z = m_translation[2];
}

void TransformableImpl::setScale(float x, float y, float z) {
  m_scale[0] = x;
  m_scale[1] = y;
  m_scale[2] = z;
  takeShape();
  moved();
}

void TransformableImpl::scale(float x, float y, float z) {
  m_scale[0] *= x;
  m_scale[1] *= y;
  m_scale[2] *= z;
  takeShape();
  moved();
}

void TransformableImpl::getScale(m3g_MemBuffer<float>& scale) const {
  QV_REQUIRE(!(scale.length() < 3), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("scale.length() < 3"));
  for (int32_t i = 0; i < 3; ++i) scale[i] = m_scale[i];
}

// ---- orientation ---------------------------------------------------------------

[[gnu::always_inline]] inline void TransformableImpl::storeNormalised(const float* q) {
  // In lanes: the four divisions are one instruction on x86, each lane the
  // scalar division of its component, and the squared length is summed
  // in the scalar order, ((x x + y y) + z z) + w w.
  using namespace matrix_detail;
  Column lanes = load(q);
  const Column squares = lanes * lanes;
  const float squared = ((squares[0] + squares[1]) + squares[2]) + squares[3];
  if (squared > 0.00001f) {
    lanes /= std::sqrt(squared);
  } else {
    lanes = Column{0.0f, 0.0f, 0.0f, 1.0f};
  }
  store(&m_orientation.x, lanes);
}

void TransformableImpl::setOrientation(float angle, float ax, float ay, float az) {
  Quat4 q;
  if (!axisAngle(angle, ax, ay, az, q)) return;
  m_orientation = q;
  takeShape();
  moved();
}

void TransformableImpl::setOrientationQuat(const Quat4& quat) {
  QV_REQUIRE(quat.x != 0 || quat.y != 0 || quat.z != 0 || quat.w != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("quat.x == 0 && quat.y == 0 && quat.z == 0 && quat.w == 0"));
  const float q[4] = {quat.x, quat.y, quat.z, quat.w};
  storeNormalised(q);
  takeShape();
  moved();
}

void TransformableImpl::setOrientationLookAt(float tx, float ty, float tz, float ux, float uy, float uz) {
  QV_REQUIRE(tx != 0.0f || ty != 0.0f || tz != 0.0f, KW_OZM_EXCEPTION_ARITHMETIC, withMessage("Target vector is 0"));
  QV_REQUIRE(ux != 0.0f || uy != 0.0f || uz != 0.0f, KW_OZM_EXCEPTION_ARITHMETIC, withMessage("Up vector is 0"));
  float cx = ty * uz - tz * uy;
  float cy = tz * ux - tx * uz;
  float cz = tx * uy - ty * ux;
  QV_REQUIRE(cx != 0.0f || cy != 0.0f || cz != 0.0f, KW_OZM_EXCEPTION_ARITHMETIC,
             withMessage("Up and target vectors are parallel"));

  auto normalise = [](float* v) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  };
  float z[3] = {-tx, -ty, -tz};
  normalise(z);
  float x[3] = {uy * z[2] - uz * z[1], uz * z[0] - ux * z[2], ux * z[1] - uy * z[0]};
  normalise(x);
  float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};

  // The rotation matrix with columns x, y, z, to a quaternion.
  float m00 = x[0], m01 = y[0], m02 = z[0];
  float m10 = x[1], m11 = y[1], m12 = z[1];
  float m20 = x[2], m21 = y[2], m22 = z[2];
  float trace = m00 + m11 + m22;
  Quat4 q;
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f);
    q.w = s / 2.0f;
    float t = 0.5f / s;
    q.x = t * (m21 - m12);
    q.y = t * (m02 - m20);
    q.z = t * (m10 - m01);
  } else if (m00 > m11 && m22 < m00) {
    float s = std::sqrt(m00 + 1.0f - m11 - m22);
    q.x = s / 2.0f;
    float t = 0.5f / s;
    q.w = t * (m21 - m12);
    q.y = t * (m01 + m10);
    q.z = t * (m20 + m02);
  } else if (m22 < m11) {
    float s = std::sqrt(m11 + 1.0f - m00 - m22);
    q.y = s / 2.0f;
    float t = 0.5f / s;
    q.w = t * (m02 - m20);
    q.x = t * (m01 + m10);
    q.z = t * (m12 + m21);
  } else {
    float s = std::sqrt(m22 + 1.0f - m00 - m11);
    q.z = s / 2.0f;
    float t = 0.5f / s;
    q.w = t * (m10 - m01);
    q.x = t * (m02 + m20);
    q.y = t * (m12 + m21);
  }
  m_orientation = q;
  takeShape();
  moved();
}

void TransformableImpl::getOrientation(float& angle, float& ax, float& ay, float& az) const {
  // Clamped: a product of rotations that drifted past unit length must not
  // give NaN.
  float w = m_orientation.w > 1.0f ? 1.0f : (m_orientation.w < -1.0f ? -1.0f : m_orientation.w);
  angle = std::acos(w) * 114.5916f;
  float length = std::sqrt(m_orientation.x * m_orientation.x + m_orientation.y * m_orientation.y +
                           m_orientation.z * m_orientation.z);
  if (length > 0.00001f) {
    ax = m_orientation.x / length;
    ay = m_orientation.y / length;
    az = m_orientation.z / length;
  } else {
    ax = 0.0f;
    ay = 0.0f;
    az = 1.0f;
  }
}

void TransformableImpl::getOrientation(m3g_MemBuffer<float>& angleAxis) const {
  QV_REQUIRE(!(angleAxis.length() < 4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("angleAxis.length() < 4"));
  getOrientation(angleAxis[0], angleAxis[1], angleAxis[2], angleAxis[3]);
}

void TransformableImpl::getOrientationQuat(m3g_MemBuffer<float>& quaternion) const {
  QV_REQUIRE(!(quaternion.length() < 4), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("quaternion.length() < 4"));
  quaternion[0] = m_orientation.x;
  quaternion[1] = m_orientation.y;
  quaternion[2] = m_orientation.z;
  quaternion[3] = m_orientation.w;
}

void TransformableImpl::postRotate(float angle, float ax, float ay, float az) {
  Quat4 quat;
  if (!axisAngle(angle, ax, ay, az, quat)) return;
  QV_REQUIRE(quat.x != 0 || quat.y != 0 || quat.z != 0 || quat.w != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("quat.x == 0 && quat.y == 0 && quat.z == 0 && quat.w == 0"));
  m_orientation = multiply(m_orientation, quat);
  takeShape();
  moved();
}

void TransformableImpl::preRotate(float angle, float ax, float ay, float az) {
  Quat4 quat;
  if (!axisAngle(angle, ax, ay, az, quat)) return;
  QV_REQUIRE(quat.x != 0 || quat.y != 0 || quat.z != 0 || quat.w != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("quat.x == 0 && quat.y == 0 && quat.z == 0 && quat.w == 0"));
  m_orientation = multiply(quat, m_orientation);
  takeShape();
  moved();
}

void TransformableImpl::postRotateQuat(const Quat4& quat) {
  QV_REQUIRE(quat.x != 0 || quat.y != 0 || quat.z != 0 || quat.w != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("quat.x == 0 && quat.y == 0 && quat.z == 0 && quat.w == 0"));
  m_orientation = multiply(m_orientation, quat);
  takeShape();
  moved();
}

void TransformableImpl::preRotateQuat(const Quat4& quat) {
  QV_REQUIRE(quat.x != 0 || quat.y != 0 || quat.z != 0 || quat.w != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("quat.x == 0 && quat.y == 0 && quat.z == 0 && quat.w == 0"));
  m_orientation = multiply(quat, m_orientation);
  takeShape();
  moved();
}

// ---- general matrix ------------------------------------------------------------

void TransformableImpl::setTransform(const float* rowMajor) {
  if (rowMajor == nullptr) {
    m_transform.setIdentity();
  } else {
    float columnMajor[16];
    MatrixBase::copyTransposed(columnMajor, rowMajor);
    m_transform = MatrixBase(columnMajor);
  }
  takeShape();
  moved();
}

void TransformableImpl::setTransform(const MatrixBase* transform) {
  QV_REQUIRE(
      !transform || O3D_SceneNode != (this->getO3DType() & O3D_SceneNode) || transform->isWUnity(),
      KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
      failedCheck("transform && (O3D_SceneNode == (this->getO3DType() & O3D_SceneNode)) && !transform->isWUnity()"));
  setTransformInternal(transform);
}

void TransformableImpl::setTransformInternal(const MatrixBase* transform) {
  if (transform == nullptr)
    m_transform.setIdentity();
  else
    m_transform = *transform;
  takeShape();
  moved();
}

void TransformableImpl::getTransform(m3g_MemBuffer<float>& transform) const {
  QV_REQUIRE(!(transform.length() < 16), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("transform.length() < 16"));
  const float* m = m_transform.isIdentityFlag() ? MatrixBase::ms_identity.elements() : m_transform.elements();
  MatrixBase::copyTransposed(transform.data(), m);
}

void TransformableImpl::getTransform(MatrixBase* transform) const {
  QV_REQUIRE(transform != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("0 == transform"));
  *transform = m_transform;
}

void TransformableImpl::getCompositeTransform(MatrixBase* transform) const {
  QV_REQUIRE(transform != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("0 == transform"));
  using namespace matrix_detail;
  // Each component compared as floats, four lanes at once, as the scalar
  // tests would (-0 equals 0, NaN differs from everything); the neutral
  // fourth lane of the scale and the translation never differs.
  static_assert(sizeof(Quat4) == 4 * sizeof(float));
  // The layout the loads below rely on, on every target: the orientation,
  // the scale and the world matrix back to back from a heap-aligned start,
  // with the identity flag (the last of m_transform) in the heap-aligned
  // block just before them, and the translation on the heap's alignment
  // right after the matrix and the bytes that share its last block. The
  // class is not standard-layout, but it has no virtual base, so offsetof
  // is well defined for GCC and Clang.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  constexpr size_t kColumns = offsetof(TransformableImpl, m_orientation);
  static_assert(alignof(TransformableImpl) == ozm_heapAlignment && kColumns % ozm_heapAlignment == 0);
  static_assert(offsetof(TransformableImpl, m_scale) == kColumns + 16);
  static_assert(offsetof(TransformableImpl, m_worldMatrix) == kColumns + 32);
  static_assert(offsetof(TransformableImpl, m_worldMatrixCount) < kColumns + 112);
  static_assert(offsetof(TransformableImpl, m_translation) == kColumns + 112);
  // MatrixBase keeps its flag after its 16 elements.
  constexpr size_t kIdentityFlag = offsetof(TransformableImpl, m_transform) + 16 * sizeof(float);
  static_assert(kIdentityFlag / ozm_heapAlignment == kColumns / ozm_heapAlignment - 1);
#pragma GCC diagnostic pop
  const bool rotated = anyLane(load(&m_orientation.x) != Column{0.0f, 0.0f, 0.0f, 1.0f});
  const bool scaled = anyLane(load(m_scale) != Column{1.0f, 1.0f, 1.0f, 1.0f});
  const bool translated = anyLane(load(m_translation) != Column{0.0f, 0.0f, 0.0f, 0.0f});

  if (!m_transform.isIdentityFlag()) [[unlikely]] {
    composeGeneral(transform, scaled, rotated, translated);
    return;
  }
  // The usual node: T R S written directly. Equal to pre-multiplying the
  // identity step by step (the skipped terms are products with 0 and 1).
  if (!scaled && !rotated && !translated) {
    transform->setIdentity();
    return;
  }
  // Made in registers and stored a column at a time: the renderer reads
  // the matrix back as columns at once, and a column load that spans
  // several separate float stores waits until they reach the cache. The
  // same products as an element at a time: the bottom row's 0 and 1 are
  // multiplied by 1.
  Column c0{1.0f, 0.0f, 0.0f, 0.0f};
  Column c1{0.0f, 1.0f, 0.0f, 0.0f};
  Column c2{0.0f, 0.0f, 1.0f, 0.0f};
  if (rotated) MatrixBase::rotationColumns(load(&m_orientation.x), c0, c1, c2);
  if (scaled) {
    // (s, s, s, 1) from the scale's own column, whose fourth lane is always
    // 1: one shuffle each, where building it from floats took five.
    const Column scale = load(m_scale);
    c0 *= permute<0, 0, 0, 3>(scale);
    c1 *= permute<1, 1, 1, 3>(scale);
    c2 *= permute<2, 2, 2, 3>(scale);
  }
  float* m = transform->elementsForWrite();
  store(m, c0);
  store(m + 4, c1);
  store(m + 8, c2);
  // The translation's fourth lane is +0: its bits or-ed with those of 1.
  store(m + 12, Column(Bits(load(m_translation)) | Bits{0, 0, 0, 0x3F800000}));
}

// Out of the usual node's way: its frame and calls would otherwise be set
// up for every node.
void TransformableImpl::composeGeneral(MatrixBase* transform, bool scaled, bool rotated, bool translated) const {
  MatrixBase composite(m_transform);
  if (scaled) composite.preScale(m_scale[0], m_scale[1], m_scale[2]);
  if (rotated) composite.preRotateQuat(m_orientation.x, m_orientation.y, m_orientation.z, m_orientation.w);
  if (translated) composite.preTranslate(m_translation[0], m_translation[1], m_translation[2]);
  *transform = composite;
}

void TransformableImpl::getCompositeTransform(m3g_MemBuffer<float>& matrix) const {
  QV_REQUIRE(!(matrix.length() < 16), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE, failedCheck("matrix.length() < 16"));
  MatrixBase composite;
  getCompositeTransform(&composite);
  composite.materialize();
  MatrixBase::copyTransposed(matrix.data(), composite.elements());
}

// ---- animation -----------------------------------------------------------------

bool TransformableImpl::isCompatible(AnimationTrackImpl* track) const {
  switch (track->getTargetProperty()) {
    case IAnimationTrack::ORIENTATION:
    case IAnimationTrack::SCALE:
    case IAnimationTrack::TRANSLATION: return true;
    default: return QVBaseImpl::isCompatible(track);
  }
}

[[gnu::always_inline]] inline uint32_t TransformableImpl::storeValues(int32_t property, const float* values,
                                                                      int32_t count) {
  switch (property) {
    case IAnimationTrack::SCALE:
      if (count == 1) {
        m_scale[0] = m_scale[1] = m_scale[2] = values[0];
      } else {
        m_scale[0] = values[0];
        m_scale[1] = values[1];
        m_scale[2] = values[2];
      }
      return kMoved | kShaped;
    case IAnimationTrack::TRANSLATION:
      m_translation[0] = values[0];
      m_translation[1] = values[1];
      m_translation[2] = values[2];
      return kMoved;
    case IAnimationTrack::ORIENTATION: storeNormalised(values); return kMoved | kShaped;
    default: return 0;
  }
}

int32_t TransformableImpl::updateProperty(int32_t property, const float* values, int32_t count) {
  const uint32_t changed = storeValues(property, values, count);
  if (changed == 0) return QVBaseImpl::updateProperty(property, values, count);
  if (changed & kShaped) takeShape();
  moved();
  return 1;
}

int32_t TransformableImpl::animateImpl(int32_t worldTime) {
  // Only the exact class: a subclass's updateProperty may take these
  // properties itself (or watch them), and the walk must reach it.
  if (typeid(*this) != typeid(TransformableImpl)) return QVBaseImpl::animateImpl(worldTime);
  if (!isAnimationEnabled() || m_animTracks.length() == 0) return QV_VALIDITY_INFINITE;
  // updateProperty's own stores, in line: no virtual call per property.
  // What they change is noted once for the whole walk, after the last
  // store or when a track throws part way: nothing the walk runs reads the
  // shape or dirty flag of this object, and this class's worldMatrixChanged
  // only sets the flag (a bone's three properties took the shape twice and
  // made three virtual calls).
  struct Changes {
    TransformableImpl* object;
    uint32_t bits = 0;
    ~Changes() {
      if (bits & kShaped) object->takeShape();
      if (bits != 0) object->TransformableImpl::worldMatrixChanged();
    }
  } changes{this};
  return KeyframeSampler::walk(m_animTracks, worldTime, [&](int32_t property, const float* values, int32_t count) {
    changes.bits |= storeValues(property, values, count);
  });
}

}  // namespace qv
