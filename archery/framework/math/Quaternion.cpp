/*
 * Does quaternion arithmetic, the interpolations built on it, and conversions from angle and axis,
 * vector pairs and rotation matrices. Operations that change the object compute from its old
 * fields before storing, so mul, add and the like may take the object as their own operand. squad
 * is three slerp calls, and logRelative chains conjugate, mul and log. The angle, logarithm and
 * spherical formulas expect unit quaternions; apart from normalize, nothing here restores a length
 * that scaling or rounding has changed.
 */
#include "math/Quaternion.h"

#include <cmath>
#include <cstdint>

#include "math/fx_Math.h"

namespace {

constexpr float Epsilon = 1e-5f;
// Pi / 360: turns degrees into the half angle in radians that a quaternion stores, so 90 degrees
// becomes 0.7854.
constexpr float HalfDegree = 0.008726646f;
// Degrees per radian, doubled: the angle of a unit quaternion is 2 acos(w).
constexpr float DoubleDegreesPerRadian = 114.59159851074219f;
constexpr float QuarterTurn = 1.570796f;

// Rounds a value down to 16.16 precision.
float floorFixed(float value) { return std::floor(value * 65536.0f) / 65536.0f; }

struct Vector3 {
  float x, y, z;
};

float dot3(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float length3(const Vector3& v) { return std::sqrt(dot3(v, v)); }

// A zero vector comes back unchanged instead of as NaN.
Vector3 normalised(const Vector3& v) {
  const float n = length3(v);
  if (n == 0.0f) return v;
  return Vector3{v.x / n, v.y / n, v.z / n};
}

// The sum is not normalised. It is computed before out is written, so out may be q0 or q1.
void weighted(Quaternion* out, float w0, const Quaternion& q0, float w1, const Quaternion& q1) {
  out->set(w0 * q0.x + w1 * q1.x, w0 * q0.y + w1 * q1.y, w0 * q0.z + w1 * q1.z, w0 * q0.w + w1 * q1.w);
}

}  // namespace

void Quaternion::fromArray(const float values[4]) { set(values[0], values[1], values[2], values[3]); }

void Quaternion::assign(const Quaternion& other) { *this = other; }

void Quaternion::copyFrom(const Quaternion* other) { *this = *other; }

void Quaternion::set(float qx, float qy, float qz, float qw) {
  x = qx;
  y = qy;
  z = qz;
  w = qw;
}

void Quaternion::setIdentity() { set(0.0f, 0.0f, 0.0f, 1.0f); }

void Quaternion::normalize() {
  const float squared = x * x + y * y + z * z + w * w;
  // The limit is on the squared length, so anything shorter than about 0.00316 becomes the
  // identity.
  if (squared > Epsilon) {
    const float n = std::sqrt(squared);
    set(x / n, y / n, z / n, w / n);
  } else {
    setIdentity();
  }
}

// The axis need not be a unit vector, since its length is divided out here.
void Quaternion::setAngleAxis(float degrees, float ax, float ay, float az) {
  const float h = degrees * HalfDegree;
  const float s = std::sin(h);
  const float n = std::sqrt(ax * ax + ay * ay + az * az);
  set(s * ax / n, s * ay / n, s * az / n, std::cos(h));
}

// The angle lies between 0 and 360 degrees: w = 0.7071 gives 90, and a negative w gives more than
// 180.
void Quaternion::getAngleAxis(float* degrees, float* ax, float* ay, float* az) const {
  // |w| can exceed 1 by rounding; acos would give NaN.
  const float cw = w > 1.0f ? 1.0f : (w < -1.0f ? -1.0f : w);
  *degrees = std::acos(cw) * DoubleDegreesPerRadian;
  const float n = std::sqrt(x * x + y * y + z * z);
  if (n <= Epsilon) {
    *ax = 0.0f;
    *ay = 0.0f;
    *az = 1.0f;
    return;
  }
  *ax = x / n;
  *ay = y / n;
  *az = z / n;
}

void Quaternion::mul(const Quaternion& q) {
  set(w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
      w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z);
}

void Quaternion::scale(float s) { set(x * s, y * s, z * s, w * s); }

void Quaternion::add(const Quaternion& q) { set(x + q.x, y + q.y, z + q.z, w + q.w); }

void Quaternion::sub(const Quaternion& q) { set(x - q.x, y - q.y, z - q.z, w - q.w); }

void Quaternion::conjugate() { set(-x, -y, -z, w); }

float Quaternion::dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }

// For a unit quaternion this stores the axis times the half angle in radians, with w = 0: the half
// turn (0, 0, 1, 0) becomes (0, 0, 1.5708, 0). exp reverses it.
void Quaternion::log() {
  const float v = std::sqrt(x * x + y * y + z * z);
  if (v <= Epsilon) {
    set(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  const float k = std::atan2(v, w) / v;
  set(x * k, y * k, z * k, 0.0f);
}

void Quaternion::exp(const Quaternion& r) {
  const float n = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  // Avoids dividing by a length near 0; the w of r is ignored throughout.
  if (n <= Epsilon) {
    setIdentity();
    return;
  }
  const float k = std::sin(n) / n;
  set(r.x * k, r.y * k, r.z * k, std::cos(n));
}

void Quaternion::logRelative(const Quaternion& a, const Quaternion& b) {
  // Working on a copy lets this object be a or b.
  Quaternion q = a;
  q.conjugate();
  q.mul(b);
  q.log();
  *this = q;
}

void Quaternion::slerp(float t, const Quaternion& q0, const Quaternion& q1) {
  const float d = q0.dot(q1);
  if (d + 1.0f > Epsilon) {
    float w0 = 1.0f - t;
    float w1 = t;
    // When d is within 1e-5 of 1, sin(a) is too close to 0 to divide by and the linear weights
    // stand. Otherwise, for example, d = 0 and t = 0.5 give a = 1.5708 and two weights of 0.7071.
    if (1.0f - d > Epsilon) {
      const float a = std::acos(d > 1.0f ? 1.0f : d);
      const float s = std::sin(a);
      w0 = std::sin((1.0f - t) * a) / s;
      w1 = std::sin(t * a) / s;
    }
    weighted(this, w0, q0, w1, q1);
    return;
  }
  // Nearly opposite: no unique great circle, so go through p, which is
  // perpendicular to q0. Half a turn from q0 through p ends at -q0, which
  // is q1 here; a quarter turn (as older code did) would end at p.
  const Quaternion p(-q0.y, q0.x, -q0.w, q0.z);
  const float angle = 2.0f * QuarterTurn * t;
  weighted(this, std::cos(angle), q0, std::sin(angle), p);
}

void Quaternion::slerpShortest(float t, const Quaternion& q0, const Quaternion& q1) {
  Quaternion target = q1;
  float d = q0.dot(q1);
  // q and -q are the same rotation, so negating the copy only changes the path: d = -0.5 becomes
  // 0.5 and the arc shrinks from 120 to 60 degrees.
  if (d < 0.0f) {
    target.scale(-1.0f);
    d = -d;
  }
  if (1.0f - d <= 0.001f) {
    weighted(this, 1.0f - t, q0, t, target);
    return;
  }
  const float a = std::acos(d > 1.0f ? 1.0f : d);
  const float s = std::sin(a);
  weighted(this, std::sin((1.0f - t) * a) / s, q0, std::sin(t * a) / s, target);
}

void Quaternion::squad(float t, const Quaternion& q0, const Quaternion& s0, const Quaternion& s1,
                       const Quaternion& q1) {
  Quaternion outer;
  outer.slerp(t, q0, q1);
  Quaternion inner;
  inner.slerp(t, s0, s1);
  // The weight is 0 at t = 0 and t = 1, so the curve meets q0 and q1, and peaks at 0.5 for t =
  // 0.5, where s0 and s1 pull hardest.
  slerp(2.0f * t * (1.0f - t), outer, inner);
}

bool Quaternion::setRotationBetween(const Quaternion& qa, const Quaternion& qb, const Quaternion* axis) {
  // On false the object keeps its old value.
  if (qa.w != 0.0f || qb.w != 0.0f) return false;
  Vector3 a{qa.x, qa.y, qa.z};
  Vector3 b{qb.x, qb.y, qb.z};
  Vector3 e{0.0f, 0.0f, 0.0f};
  if (axis != nullptr) {
    e = normalised(Vector3{axis->x, axis->y, axis->z});
    a = normalised(a);
    const float da = floorFixed(dot3(a, e));
    // Removes the part of a along the axis, leaving the part that a rotation about the axis can
    // turn; b is treated alike below.
    a = Vector3{a.x - da * e.x, a.y - da * e.y, a.z - da * e.z};
    b = normalised(b);
    const float db = floorFixed(dot3(b, e));
    b = Vector3{b.x - db * e.x, b.y - db * e.y, b.z - db * e.z};
  }
  // A vector that is zero, or has nothing left across the axis, gives no direction to turn to.
  if (length3(a) == 0.0f || length3(b) == 0.0f) {
    setIdentity();
    return true;
  }
  a = normalised(a);
  b = normalised(b);
  const int32_t c = fx_fromFloat(dot3(a, b));
  // Parallel vectors have a zero cross product, which setAngleAxis could not use as an axis.
  if (c >= 0x10000) {
    setIdentity();
    return true;
  }
  // Perpendicular vectors give c = 0, fx_acos 102943 and an angle of about 90.06 degrees. The
  // product needs 64 bits.
  if (c >= -0xFFFF) {
    // 16.16 degrees from 16.16 radians; 1143 approximates 65536 / 57.3.
    const int64_t angle = int64_t{fx_acos(c)} * 65536 / 1143;
    const Vector3 cross{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    setAngleAxis(static_cast<float>(angle) / 65536.0f, cross.x, cross.y, cross.z);
    return true;
  }
  if (axis != nullptr) {
    setAngleAxis(180.0f, e.x, e.y, e.z);
    return true;
  }
  // Opposite vectors: turn half way round an axis perpendicular to a, built
  // from the coordinate axis least aligned with it.
  const float ax = std::fabs(a.x);
  const float ay = std::fabs(a.y);
  const float az = std::fabs(a.z);
  Vector3 pick{0.0f, 0.0f, 0.0f};
  if (ay < ax)
    (az < ay ? pick.z : pick.y) = 1.0f;
  else
    (az >= ax ? pick.x : pick.z) = 1.0f;
  // Subtracting the part along a leaves a vector at right angles to it: a = (1, 0, 0) picks y, d
  // is 0 and the axis is (0, 1, 0).
  const float d = floorFixed(dot3(pick, a));
  const Vector3 perpendicular{pick.x - d * a.x, pick.y - d * a.y, pick.z - d * a.z};
  setAngleAxis(180.0f, perpendicular.x, perpendicular.y, perpendicular.z);
  return true;
}

// Reads the upper 3x3 part, which must be a pure rotation. With p[1] = 1, p[4] = -1 and p[10] = 1
// the trace is 1, s is 1.414, and both w and z become 0.7071.
void Quaternion::setFromMatrix(const float p[16]) {
  const float trace = p[0] + p[5] + p[10];
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f);
    w = s / 2.0f;
    const float k = 0.5f / s;
    x = (p[6] - p[9]) * k;
    y = (p[8] - p[2]) * k;
    z = (p[1] - p[4]) * k;
    return;
  }
  // With a trace of 0 or less w may be near 0, so the largest diagonal element picks the component
  // to divide by. A half turn about x (diagonal 1, -1, -1) gives i = 0, s = 2, x = 1 and w = 0.
  int i = 0;
  if (p[5] > p[0]) i = 1;
  if (p[10] > (p[0] > p[5] ? p[0] : p[5])) i = 2;
  const int j = (i + 1) % 3;
  const int k = (j + 1) % 3;
  const float s = std::sqrt(p[5 * i] - p[5 * j] - p[5 * k] + 1.0f);
  float q[3];
  q[i] = s / 2.0f;
  const float h = 0.5f / s;
  w = (p[4 * j + k] - p[4 * k + j]) * h;
  q[j] = (p[4 * i + j] + p[4 * j + i]) * h;
  q[k] = (p[4 * i + k] + p[4 * k + i]) * h;
  x = q[0];
  y = q[1];
  z = q[2];
}
