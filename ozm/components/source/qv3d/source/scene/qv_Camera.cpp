/*
 * Keeps a camera's projection as a ready column-major 4x4 matrix next to the scalar parameters it
 * came from. Each setter records the projection type and then either derives the matrix from its
 * arguments or copies it in whole, and the getters only read that state. Animation enters through
 * updateProperty, which changes one parameter and rebuilds the matrix with the same two compute
 * functions as the setters. Those functions divide by the distance between near and far, so equal
 * planes leave the old matrix in place, and the matrix getter refuses to hand it out while they
 * are equal.
 */
#include "qv_Camera.h"

#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Math.h"
#include "qv_AnimationTrack.h"

namespace qv {

namespace {

DuplicatorRegistration g_cameraCopy(O3D_Camera, &copyObject<CameraImpl>);

// Element (row, column) of a column-major matrix.
float& at(float* m, int row, int column) { return m[column * 4 + row]; }

}  // namespace

// Identity gives getProjection a defined matrix before any setter has run.
CameraImpl::CameraImpl() { MatrixBase::set_identity(m_projection); }

CameraImpl::CameraImpl(const CameraImpl* source)
    : SceneNodeImpl(source),
      m_fovy(source->m_fovy),
      m_aspectRatio(source->m_aspectRatio),
      m_near(source->m_near),
      m_far(source->m_far),
      m_projectionType(source->m_projectionType),
      m_eyeSeparation(source->m_eyeSeparation),
      m_focalDistance(source->m_focalDistance),
      m_focalDistanceUsed(source->m_focalDistanceUsed) {
  // The matrix is copied, not recomputed, since a generic projection has no parameters it could be
  // rebuilt from.
  std::memcpy(m_projection, source->m_projection, sizeof m_projection);
}

void CameraImpl::computePerspective() {
  float n = m_near;
  float f = m_far;
  // Tangent of half the vertical angle, with degrees turned into radians. An angle of 90 gives
  // tan(45 degrees) = 1, so the y scale is 1, and an aspect ratio of 2 makes the x scale 0.5.
  float t = ozm_tan(m_fovy * 3.1415927f / 180.0f * 0.5f);
  std::memset(m_projection, 0, sizeof m_projection);
  at(m_projection, 0, 0) = 1.0f / (t * m_aspectRatio);
  at(m_projection, 1, 1) = 1.0f / t;
  // After division by w = -z, the near plane lands on -1 and the far plane on 1. With near 1 and
  // far 3 the two depth terms are -2 and -3: z = -1 gives 2 - 3 = -1 over 1, z = -3 gives 6 - 3 =
  // 3 over 3.
  at(m_projection, 2, 2) = -(f + n) / (f - n);
  at(m_projection, 2, 3) = n * (f * -2.0f) / (f - n);
  at(m_projection, 3, 2) = -1.0f;
}

void CameraImpl::computeParallel() {
  float n = m_near;
  float f = m_far;
  // For a parallel projection this member is the height of the view volume, not an angle: height 4
  // with aspect ratio 2 gives a y scale of 0.5 and an x scale of 0.25.
  float h = m_fovy;
  std::memset(m_projection, 0, sizeof m_projection);
  at(m_projection, 0, 0) = 2.0f / (h * m_aspectRatio);
  at(m_projection, 1, 1) = 2.0f / h;
  at(m_projection, 2, 2) = -2.0f / (f - n);
  at(m_projection, 2, 3) = -(n + f) / (f - n);
  at(m_projection, 3, 3) = 1.0f;
}

void CameraImpl::setPerspective(float fovy, float aspectRatio, float fNear, float fFar, bool skipCheck) {
  QV_REQUIRE(
      skipCheck ||
          (!(fovy <= 0.0f) && !(aspectRatio <= 0.0f) && !(fNear <= 0.0f) && !(fFar <= 0.0f) && !(fovy >= 180.0f)),
      KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
      failedCheck(
          "!skipCheck && (fovy <= 0.0f || aspectRatio <= 0.0f || fNear <= 0.0f || fFar <= 0.0f || fovy >= 180.0f)"));
  m_projectionType = ICamera::PERSPECTIVE;
  m_fovy = fovy;
  m_aspectRatio = aspectRatio;
  m_near = fNear;
  m_far = fFar;
  // Equal planes would divide by zero in the depth terms, so the parameters are stored but the
  // previous matrix stays.
  if (m_near != m_far) computePerspective();
}

void CameraImpl::setParallel(float fovy, float aspectRatio, float fNear, float fFar, bool skipCheck) {
  // Near and far are not range tested: a parallel volume may start at or behind the camera.
  QV_REQUIRE(skipCheck || (!(fovy <= 0.0f) && !(aspectRatio <= 0.0f)), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("!skipCheck && (fovy <= 0.0f || aspectRatio <= 0.0f)"));
  m_projectionType = ICamera::PARALLEL;
  m_fovy = fovy;
  m_aspectRatio = aspectRatio;
  m_near = fNear;
  m_far = fFar;
  // Zero height or aspect ratio can arrive through skipCheck, and both are divisors in the x and y
  // scales.
  if (m_near != m_far && m_fovy != 0.0f && m_aspectRatio != 0.0f) computeParallel();
}

void CameraImpl::setScreen(float x, float y, float width, float height) {
  QV_REQUIRE(!(width <= 0.0f) && !(height <= 0.0f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("width <= 0.0f || height <= 0.0f"));
  m_fovy = 0.0f;
  m_aspectRatio = 0.0f;
  m_near = -1.0f;
  m_far = 1.0f;
  m_projectionType = ICamera::SCREEN;
  std::memset(m_projection, 0, sizeof m_projection);
  at(m_projection, 0, 0) = 2.0f / width;
  at(m_projection, 1, 1) = 2.0f / height;
  // Puts the left edge on -1 and the right edge on 1. With x = 10 and width = 20 the scale is 0.1
  // and this offset is -40 / 20 = -2, so 10 maps to -1 and 30 to 1.
  at(m_projection, 0, 3) = -(2.0f * x + width) / width;
  at(m_projection, 1, 3) = -(2.0f * y + height) / height;
  at(m_projection, 2, 2) = -1.0f;
  at(m_projection, 3, 3) = 1.0f;
}

void CameraImpl::setGeneric(const boost::intrusive_ptr<MatrixImpl>& transform) {
  QV_REQUIRE(transform != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("0 == transform"));
  // Field of view, aspect ratio, near and far keep their former values, and the parameter getter
  // leaves its output untouched for a generic camera.
  m_projectionType = ICamera::GENERIC;
  const float* m = transform->isIdentityFlag() ? MatrixBase::ms_identity.elements() : transform->elements();
  std::memcpy(m_projection, m, sizeof m_projection);
}

void CameraImpl::setGeneric(const float* columnMajor) {
  m_projectionType = ICamera::GENERIC;
  std::memcpy(m_projection, columnMajor, sizeof m_projection);
}

int32_t CameraImpl::getProjection(MatrixBase* transform) const {
  // Tested even when transform is null and the caller wants only the type.
  QV_REQUIRE(getNear() != getFar(), KW_OZM_EXCEPTION_ARITHMETIC, failedCheck("getNear() == getFar()"));
  if (transform != nullptr) std::memcpy(transform->elementsForWrite(), m_projection, sizeof m_projection);
  return m_projectionType;
}

int32_t CameraImpl::getProjection(m3g_MemBuffer<float>& params) const {
  QV_REQUIRE(params.length() >= 4, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("params.length() < 4"));
  if (m_projectionType != ICamera::GENERIC) {
    params[0] = m_fovy;
    params[1] = m_aspectRatio;
    params[2] = m_near;
    params[3] = m_far;
  }
  return m_projectionType;
}

void CameraImpl::getPerspective(float& fovy, float& aspectRatio, float& fNear, float& fFar) const {
  fovy = m_fovy;
  aspectRatio = m_aspectRatio;
  fNear = m_near;
  fFar = m_far;
}

bool CameraImpl::isCompatible(AnimationTrackImpl* track) const {
  switch (track->getTargetProperty()) {
    case IAnimationTrack::FAR_DISTANCE:
    case IAnimationTrack::FIELD_OF_VIEW:
    case IAnimationTrack::NEAR_DISTANCE: return true;
    default: return SceneNodeImpl::isCompatible(track);
  }
}

int32_t CameraImpl::updateProperty(int32_t property, const float* values, int32_t count) {
  // A generic matrix was given whole, and rebuilding it from the parameters would overwrite it.
  if (m_projectionType == ICamera::GENERIC) return SceneNodeImpl::updateProperty(property, values, count);
  if (property != IAnimationTrack::FIELD_OF_VIEW && property != IAnimationTrack::NEAR_DISTANCE &&
      property != IAnimationTrack::FAR_DISTANCE)
    return SceneNodeImpl::updateProperty(property, values, count);

  float v = values[0];
  bool perspective = m_projectionType == ICamera::PERSPECTIVE;
  // A screen camera is animated like a parallel one but keeps its own
  // matrix: its field of view and aspect are 0, so neither formula applies.
  bool parallel = m_projectionType == ICamera::PARALLEL;
  switch (property) {
    case IAnimationTrack::FIELD_OF_VIEW:
      // Key values out of range are clamped, not refused: for a perspective camera 200 becomes
      // 180, and -5 or NaN becomes 0. Otherwise the value is a height without an upper bound.
      if (perspective)
        m_fovy = !(v > 0.0f) ? 0.0f : (v > 180.0f ? 180.0f : v);
      else
        m_fovy = v > 0.0f ? v : 0.0f;
      break;
    case IAnimationTrack::NEAR_DISTANCE: m_near = perspective ? (v > 0.0f ? v : 0.0f) : v; break;
    // Far distance is the only property left here, since the test above let just three through.
    default: m_far = perspective ? (v > 0.0f ? v : 0.0f) : v; break;
  }
  if (perspective && m_near != m_far) computePerspective();
  if (parallel && m_near != m_far && m_fovy != 0.0f && m_aspectRatio != 0.0f) computeParallel();
  return 1;
}

}  // namespace qv
