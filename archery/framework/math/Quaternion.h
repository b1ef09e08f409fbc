#pragma once

// Orientation as four floats (x, y, z, w); identity (0, 0, 0, 1). Angles
// given to or returned by these operations are degrees.
class Quaternion {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  Quaternion() = default;
  Quaternion(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}
  Quaternion(const Quaternion& other) = default;
  Quaternion& operator=(const Quaternion& other) = default;
  ~Quaternion() = default;

  void fromArray(const float values[4]);
  void assign(const Quaternion& other);
  void copyFrom(const Quaternion* other);
  void set(float qx, float qy, float qz, float qw);
  void setIdentity();
  // Divides by the length when the squared length exceeds 1e-5, else
  // becomes the identity.
  void normalize();
  // A zero-length axis has no defined result.
  void setAngleAxis(float degrees, float ax, float ay, float az);
  // Axis (0, 0, 1) when (x, y, z) is 1e-5 long or shorter.
  void getAngleAxis(float* degrees, float* ax, float* ay, float* az) const;
  // this = this * q.
  void mul(const Quaternion& q);
  void scale(float s);
  void add(const Quaternion& q);
  void sub(const Quaternion& q);
  void conjugate();
  float dot(const Quaternion& q) const;
  void log();
  // From the vector part of r.
  void exp(const Quaternion& r);
  // log(conjugate(a) * b).
  void logRelative(const Quaternion& a, const Quaternion& b);
  // Spherical interpolation: t = 0 gives q0 and t = 1 gives q1, also when
  // q1 is (nearly) -q0.
  void slerp(float t, const Quaternion& q0, const Quaternion& q1);
  // As slerp along the shorter arc (q1 negated when the dot product is
  // negative), linear weights when the two are within 0.001 of parallel.
  void slerpShortest(float t, const Quaternion& q0, const Quaternion& q1);
  void squad(float t, const Quaternion& q0, const Quaternion& s0, const Quaternion& s1, const Quaternion& q1);
  // The rotation taking vector a to vector b (w must be 0 in both, else
  // false), optionally restricted to rotations about `axis`.
  bool setRotationBetween(const Quaternion& a, const Quaternion& b, const Quaternion* axis);
  void setFromMatrix(const float p[16]);
};
