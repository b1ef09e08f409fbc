/*
 * Places one camera at the left and right eye in turn for stereo rendering, either by turning the
 * eyes towards each other or by shearing the projection. beginFrame has to come first: it reads
 * the untouched camera and stores both eye positions, which setLeft and setRight then apply.
 * Undoing the changes is shared with the view setup, which puts back translation and perspective,
 * while endFrame of the toe-in method puts back the orientation.
 */
#include "qv_s3d_ProjectionMethod.h"

#include <cmath>

#include "ozm_Log.h"

namespace qv::s3d {

namespace {

// The camera's world matrix applied to a direction (w = 0).
Vector4 worldDirection(CameraImpl& camera, float x, float y, float z) {
  Vector4 v{x, y, z, 0.0f};
  const MatrixBase* world = camera.getWorldMatrix(nullptr);
  // With w = 0 the matrix's translation drops out. Without a world matrix the camera's axes are
  // taken as the world's.
  if (world != nullptr) world->transform(v);
  return v;
}

Vector4 cameraTranslation(const CameraImpl& camera) {
  Vector4 p{0.0f, 0.0f, 0.0f, 1.0f};
  camera.getTranslation(&p.x, &p.y, &p.z);
  return p;
}

// a (x) o, the Hamilton product: the turn a applied after o.
Quat4 hamilton(const Quat4& a, const Quat4& o) {
  Quat4 q;
  q.w = a.w * o.w - a.x * o.x - a.y * o.y - a.z * o.z;
  q.x = a.w * o.x + a.x * o.w + a.y * o.z - a.z * o.y;
  q.y = a.w * o.y + a.y * o.w + a.z * o.x - a.x * o.z;
  q.z = a.w * o.z + a.z * o.w + a.x * o.y - a.y * o.x;
  return q;
}

}  // namespace

// Tells whether the eyes can converge. A camera that does not use a focal distance is a normal
// case and gives false silently; a zero, negative, infinite or NaN distance is logged once per
// object, since this is asked again in every frame.
bool ProjectionMethod::focalDistanceUsable() {
  if (!m_camera->isFocalDistanceUsed()) return false;
  const float focal = m_camera->getFocalDistance();
  if (std::isfinite(focal) && focal > 0.0f) return true;
  if (!m_unusableFocalLogged) {
    m_unusableFocalLogged = true;
    ozm_Log::getLogOutput().printf("stereo: focal distance %g cannot be used, eyes are only shifted\n", double(focal));
  }
  return false;
}

// Moves half the separation to either side along the camera's right axis: at x = 2 with separation
// 0.06 and axis (1, 0, 0) the eyes stand at 1.97 and 2.03. It reads the current translation, so it
// must run before an eye has been applied.
void ProjectionMethod::eyePositions(float separation, Vector4& left, Vector4& right) const {
  const Vector4 p = cameraTranslation(*m_camera);
  const Vector4 r = worldDirection(*m_camera, 1.0f, 0.0f, 0.0f);
  const float half = separation / 2.0f;
  left = Vector4{p.x - half * r.x, p.y - half * r.y, p.z - half * r.z, 1.0f};
  right = Vector4{p.x + half * r.x, p.y + half * r.y, p.z + half * r.z, 1.0f};
}

// ---- toe-in ---------------------------------------------------------------------------------

void ToeInProjectionMethod::beginFrame() {
  const float separation = m_strengthFactor * m_camera->getEyeSeparation();
  m_savedOrientation = m_camera->getOrientationQuat();
  Vector4 up = worldDirection(*m_camera, 0.0f, 1.0f, 0.0f);

  // Convergence angle in degrees: both lines of sight cross at the focal
  // distance in front of the camera.
  float theta = 0.0f;
  if (focalDistanceUsable()) {
    // A separation of 0.2 and a focal distance of 1 give atan(0.1), about 5.7 degrees. If the
    // distance is unusable theta stays 0 and both turns below become the identity.
    theta = float(std::atan2(double(separation / 2.0f), double(m_camera->getFocalDistance())) * 180.0 / M_PI);
  }
  // The world matrix can carry scale, but a rotation quaternion needs a unit axis. A zero vector
  // is left as it is to avoid dividing by zero.
  const float length = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
  if (length > 0.0f) {
    up.x /= length;
    up.y /= length;
    up.z /= length;
  }
  // Half the angle in radians (0.008726646 is pi / 360).
  const float half = theta * 0.008726646f;
  const float s = std::sin(half);
  const float c = std::cos(half);
  const Quat4 towardsLeft{up.x * s, up.y * s, up.z * s, c};
  const Quat4 towardsRight{-up.x * s, -up.y * s, -up.z * s, c};
  // A positive turn about up swings the view to the left, which is what the right eye needs to
  // meet the other line of sight; the left eye gets the opposite turn.
  m_rightOrientation = hamilton(towardsLeft, m_savedOrientation);
  m_leftOrientation = hamilton(towardsRight, m_savedOrientation);
  eyePositions(separation, m_leftPosition, m_rightPosition);
}

void ToeInProjectionMethod::setLeft() {
  m_camera->setTranslation(m_leftPosition.x, m_leftPosition.y, m_leftPosition.z);
  m_camera->setOrientationQuat(m_leftOrientation);
}

void ToeInProjectionMethod::setRight() {
  m_camera->setTranslation(m_rightPosition.x, m_rightPosition.y, m_rightPosition.z);
  m_camera->setOrientationQuat(m_rightOrientation);
}

// Restores the orientation only; the translation is put back by
// BaseViewSetup::postEndRenderAllViews.
void ToeInProjectionMethod::endFrame() { m_camera->setOrientationQuat(m_savedOrientation); }

// ---- off-axis -------------------------------------------------------------------------------

void OffAxisProjectionMethod::beginFrame() {
  const float separation = m_strengthFactor * m_camera->getEyeSeparation();
  // Kept because applyEye replaces the camera's projection with a generic matrix, and the second
  // eye still needs the original values.
  m_camera->getPerspective(m_perspective[0], m_perspective[1], m_perspective[2], m_perspective[3]);
  eyePositions(separation, m_leftPosition, m_rightPosition);
}

void OffAxisProjectionMethod::setLeft() { applyEye(m_leftPosition, 1.0f); }

void OffAxisProjectionMethod::setRight() { applyEye(m_rightPosition, -1.0f); }

void OffAxisProjectionMethod::applyEye(const Vector4& position, float side) {
  m_camera->setTranslation(position.x, position.y, position.z);
  // The eye is already shifted at this point; without a usable focal distance the camera keeps its
  // own projection.
  if (!focalDistanceUsable()) return;
  const float separation = m_strengthFactor * m_camera->getEyeSeparation();
  const float focal = m_camera->getFocalDistance();
  const float fovy = m_perspective[0];
  const float aspect = m_perspective[1];
  const float fNear = m_perspective[2];
  const float fFar = m_perspective[3];
  // fovy is in degrees: 60 gives tan(30 degrees) = 0.577, so the vertical scale m[5] is 1.732.
  const float t = std::tan(fovy * 3.1415927f / 180.0f * 0.5f);
  const float shift = side * (separation / 2.0f) * fNear / focal;
  const float l = shift - fNear;
  const float r = shift + fNear;

  // The camera's own perspective with the horizontal shear (0, 2) added:
  // element (row, column) at column * 4 + row.
  float m[16] = {};
  m[0] = 1.0f / (t * aspect);
  m[5] = 1.0f / t;
  m[8] = (l + r) / (r - l);
  m[10] = -(fFar + fNear) / (fFar - fNear);
  m[14] = -2.0f * fFar * fNear / (fFar - fNear);
  m[11] = -1.0f;
  m_camera->setGeneric(m);
}

}  // namespace qv::s3d
