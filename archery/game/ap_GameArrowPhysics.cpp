/*
 * Moves one arrow through the air in frame steps and works back from a chosen target to the shot
 * that reaches it. start copies the launch pose and velocity out of the shot; update then advances
 * the flight time, changes the velocity by gravity or homing, moves the position and turns the
 * pose along the velocity. aimAt, getHitInfo and setLevelHit write the flight time reached so far
 * into a shot as its hit time, so they belong after the updates that lead up to the hit.
 */
#include "ap_GameArrowPhysics.h"

#include <cmath>

#include "ap_ArrowShot.h"
#include "ap_GameArrowParts.h"
#include "ap_GameObject.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

// Homing does not turn the arrow before this flight time and reaches its
// full rate at HomingFullAt.
constexpr int32_t HomingStart = 200;
constexpr int32_t HomingFullAt = 3000;
constexpr float HomingRate = 10.0f;
constexpr float RadiansPerDegree = 0.017453292f;
constexpr int32_t MaxFlightTime = 16000;
constexpr float SavedLimit = 10000.0f;

// w decides what the vector means: with 1 the translation counts and the result is a point, with 0
// only the linear part acts and the result is a direction.
void apply(const m3g_Transform& t, float x, float y, float z, float w, float out[4]) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
  t.transform(out);
}

}  // namespace

com_ClassInfo* ap_GameArrowPhysics::getClassInfo() {
  return com_ClassInfo::define<ap_GameArrowPhysics, ap_ShotFlight>("ap_GameArrowPhysics");
}
com_ClassInfo* ap_GameArrowPhysics::getClass() const { return getClassInfo(); }

ap_GameArrowPhysics::ap_GameArrowPhysics(ap_GameArrowMeshPart* mesh) { com_store(&m_mesh, mesh); }

ap_GameArrowPhysics::~ap_GameArrowPhysics() { com_clear(&m_mesh); }

mid_Random* ap_GameArrowPhysics::random() const {
  if (m_random != nullptr) return m_random;
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getRandom() : nullptr;
}

void ap_GameArrowPhysics::start(const ap_ArrowShot& shot) {
  m_homingTarget = shot.homingTarget;
  m_flightTime = 0;
  m_transform = shot.startTransform;
  m_startTransform = shot.startTransform;
  apply(m_transform, 0.0f, shot.launchSpeed, 0.0f, 0.0f, m_velocity);
  for (int32_t i = 0; i < 4; ++i) m_velocity[i] += shot.velocityCorrection[i];
  m_positionTransform.setIdentity();
  // Elements 3, 7 and 11 are the translation of the row-major matrix. The rotation is left out so
  // that the postTranslate in update moves along the world axes.
  m_positionTransform.postTranslate(*m_transform.get(3), *m_transform.get(7), *m_transform.get(11));
}

bool ap_GameArrowPhysics::isHoming() const {
  if (!m_homingTarget.isValid()) return false;
  com_Ref<ap_GameObject> object;
  m_homingTarget.getObject(object.slot());
  return object && object->isAimable();
}

void ap_GameArrowPhysics::update(int32_t dtMs) {
  m_flightTime += dtMs;
  const float dt = static_cast<float>(dtMs) * 0.001f;
  if (isHoming()) {
    steerToTarget(dt);
  } else {
    // Dropped for good: a target that stops allowing homing does not
    // catch the arrow again when it allows it later.
    m_homingTarget.reset();
    // The velocity changes before the position does, so a step already moves with its own gain
    // from gravity: from rest, 100 ms at -4.9 gives -0.49 units/s and a drop of 0.049. Homing
    // steps skip gravity, even in the first 200 ms without a turn.
    m_velocity[2] = m_velocity[2] + m_gravity * dt;
  }
  m_positionTransform.postTranslate(dt * m_velocity[0], dt * m_velocity[1], dt * m_velocity[2]);
  m3g_Transform rotation;
  if (orientAlongVelocity(&rotation, m_velocity)) {
    m_transform = m_positionTransform;
    m_transform.postMultiply(rotation);
  }
}

void ap_GameArrowPhysics::steerToTarget(float dt) {
  if (m_flightTime < HomingStart) return;
  ap_GameObjectAim* aim = m_homingTarget.getAim();
  if (aim == nullptr) return;
  float p[4];
  aim->getWorldPosition(p);
  float q[4];
  apply(m_positionTransform, 0.0f, 0.0f, 0.0f, 1.0f, q);
  const float d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const float speed =
      std::sqrt(m_velocity[0] * m_velocity[0] + m_velocity[1] * m_velocity[1] + m_velocity[2] * m_velocity[2]);
  if (dist < 1.0f || speed < 0.1f) return;
  const float u[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
  const float v[3] = {m_velocity[0] / speed, m_velocity[1] / speed, m_velocity[2] / speed};
  float axis[3] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0]};
  const float sine = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // The cross product nearly vanishes when the course and the aim direction are parallel or
  // opposite, which leaves no usable axis. The negated test turns NaN away too.
  if (!(sine > 0.01f)) return;
  for (float& a : axis) a /= sine;
  const float cosine = u[0] * v[0] + u[1] * v[1] + u[2] * v[2] + (p[3] - q[3]) / dist * m_velocity[3] / speed;
  float angle = std::atan2(sine, cosine);
  float ramp = static_cast<float>(m_flightTime - HomingStart) / static_cast<float>(HomingFullAt - HomingStart);
  ramp = ramp < 0.0f ? 0.0f : (ramp > 1.0f ? 1.0f : ramp);
  // In radians. At 1600 ms the ramp is 1400 / 2800 = 0.5, so a 20 ms step allows 0.02 * 10 * 0.5 =
  // 0.1, about 5.7 degrees.
  const float most = dt * HomingRate * ramp;
  if (angle > most) angle = most;
  m3g_Transform turn;
  turn.postRotate(angle / RadiansPerDegree, axis[0], axis[1], axis[2]);
  turn.transform(m_velocity);
}

bool ap_GameArrowPhysics::orientAlongVelocity(m3g_Transform* out, const float velocity[4]) {
  const float n = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2] +
                            velocity[3] * velocity[3]);
  if (!(n > 0.0f)) return false;
  const float y[3] = {velocity[0] / n, velocity[1] / n, velocity[2] / n};
  // X = Y x (0, 0, 1).
  float x[3] = {y[1], -y[0], 0.0f};
  float z[3];
  float xl = std::sqrt(x[0] * x[0] + x[1] * x[1]);
  if (xl != 0.0f) {
    x[0] /= xl;
    x[1] /= xl;
    z[0] = x[1] * y[2] - x[2] * y[1];
    z[1] = x[2] * y[0] - x[0] * y[2];
    z[2] = x[0] * y[1] - x[1] * y[0];
  } else {
    // Straight up or down: the third axis is (1, 0, 0) x Y.
    z[0] = 0.0f;
    z[1] = -y[2];
    z[2] = y[1];
    const float zl = std::sqrt(z[1] * z[1] + z[2] * z[2]);
    if (zl != 0.0f) {
      z[1] /= zl;
      z[2] /= zl;
    }
    x[0] = y[1] * z[2] - y[2] * z[1];
    x[1] = y[2] * z[0] - y[0] * z[2];
    x[2] = y[0] * z[1] - y[1] * z[0];
  }
  // Filled row by row, so the three axes written side by side end up as the columns.
  float m[16] = {x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0, 0, 0, 0, 1};
  out->setIdentity();
  out->set(m);
  return true;
}

bool ap_GameArrowPhysics::aimAt(ap_GameObject* object, ap_GameObjectAim* aim, bool limit, ap_ArrowShot* shot) {
  float s[4];
  apply(m_startTransform, 0.0f, 0.0f, 0.0f, 1.0f, s);
  mid_Random* generator = random();
  float r[3];
  // Drawn before the null test, so a missing aim uses up as many numbers as a present one. Without
  // a generator, 2 * 0.5 - 1 = 0 picks the centre itself.
  for (float& u : r) u = generator != nullptr ? generator->nextFloat() : 0.5f;
  if (aim == nullptr) return false;
  const float* centre = aim->getCentre();
  const float* spread = aim->getHalfExtents();
  const float local[4] = {centre[0] + spread[0] * (2.0f * r[0] - 1.0f), centre[1] + spread[1] * (2.0f * r[1] - 1.0f),
                          centre[2] + spread[2] * (2.0f * r[2] - 1.0f), centre[3]};
  float p[4] = {local[0], local[1], local[2], local[3]};
  aim->getWorldTransform().transform(p);

  const float t = static_cast<float>(m_flightTime) * 0.001f;
  if (!(t > 0.0f)) return false;
  // Solves p = s + v * t + g * t * t / 2 for v. A point 40 ahead at the same height after 2 s
  // needs 20 units/s forward and 4.9 * 2 * 0.5 = 4.9 up.
  const float v[4] = {(p[0] - s[0]) / t, (p[1] - s[1]) / t, (p[2] - s[2]) / t - m_gravity * t * 0.5f,
                      (p[3] - s[3]) / t};
  if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) > 50.0f) return false;
  float f[4];
  apply(m_startTransform, 0.0f, 1.0f, 0.0f, 0.0f, f);
  const float dot = v[0] * f[0] + v[1] * f[1] + v[2] * f[2] + v[3] * f[3];
  if (dot < 0.0f) return false;
  if (!(shot->launchSpeed > 0.0f)) return false;
  // k scales the launch speed to the part of v along the launch direction, and the rest becomes
  // the correction c. With a launch along +Y at 25 and v = (1, 20, 1.5), k is 0.8, b is (0, 20, 0)
  // and c is (1, 0, 1.5).
  const float k = dot / shot->launchSpeed;
  float b[4];
  apply(m_startTransform, 0.0f, shot->launchSpeed * k, 0.0f, 0.0f, b);
  const float c[4] = {v[0] - b[0], v[1] - b[1], v[2] - b[2], v[3] - b[3]};
  if (limit && (std::fabs(c[0]) > 4.0f || std::fabs(c[1]) > 4.0f || c[2] > 2.0f || c[2] < -4.0f)) return false;
  if (k < 0.1f || p[1] - s[1] < 2.0f) return false;

  shot->hitTarget.set(object, aim);
  shot->hitTime = m_flightTime;
  shot->launchSpeed *= k;
  shot->speed *= k;
  for (int32_t i = 0; i < 4; ++i) {
    shot->velocityCorrection[i] = c[i];
    shot->hitPoint[i] = local[i];
  }
  return true;
}

bool ap_GameArrowPhysics::getHitInfo(ap_GameObject* object, ap_GameObjectAim* aim, const float worldPoint[4],
                                     ap_ArrowShot* shot) {
  shot->hitTarget.set(object, aim);
  shot->hitTime = m_flightTime;
  for (int32_t i = 0; i < 4; ++i) shot->hitPoint[i] = worldPoint[i];
  if (aim != nullptr) {
    m3g_Transform toLocal = aim->getWorldTransform();
    // The point was copied in world space first; without an aim, or when its matrix cannot be
    // inverted, it stays in world space.
    if (toLocal.invert()) toLocal.transform(shot->hitPoint);
  }
  return true;
}

bool ap_GameArrowPhysics::setLevelHit(ap_ArrowShot* shot) {
  shot->hitTime = m_flightTime;
  shot->hitsLevel = true;
  return true;
}

void ap_GameArrowPhysics::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_flightTime);
  ap_UtilsRMS::writeTransform(out, &m_positionTransform);
  ap_UtilsRMS::writeVector(out, m_velocity);
  ap_UtilsRMS::writeTransform(out, &m_transform);
  ap_UtilsRMS::writeTransform(out, &m_startTransform);
  m_homingTarget.saveState(out);
}

void ap_GameArrowPhysics::loadState(mid_DataInputStream* in) {
  m_flightTime = ap_UtilsRMS::readInt(in, 0, MaxFlightTime);
  ap_UtilsRMS::readTransform(in, &m_positionTransform, SavedLimit);
  ap_UtilsRMS::readVector(in, m_velocity, SavedLimit);
  // start may add a correction to the fourth component, but a loaded flight goes on with 0 there.
  // The reads must keep the order of saveState.
  m_velocity[3] = 0.0f;
  ap_UtilsRMS::readTransform(in, &m_transform, SavedLimit);
  ap_UtilsRMS::readTransform(in, &m_startTransform, SavedLimit);
  m_homingTarget.loadState(in);
}

bool ap_GameArrowPhysics::restorePointers() { return m_homingTarget.restorePointers(); }
