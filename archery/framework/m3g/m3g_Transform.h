#pragma once

#include <cstdint>

class Matrix4;
class m3g_VertexArray;

// The scene graph's 4x4 float matrix, a plain value. Row-major: element
// (row r, column c) is m[4r + c]; points are columns (p' = M p), so the
// translation is m[3], m[7], m[11].
class m3g_Transform {
 public:
  m3g_Transform() { setIdentity(); }
  m3g_Transform(const m3g_Transform& other) = default;
  m3g_Transform& operator=(const m3g_Transform& other) = default;

  // A transform on the framework heap, identity or from 16 floats; null
  // when memory runs out. Released with destroy.
  static m3g_Transform* create();
  static m3g_Transform* create(const float values[16]);
  static void destroy(m3g_Transform* transform);

  void setIdentity();
  const float* get(int32_t index) const { return &m[index]; }
  float* getForWrite(int32_t index) {
    identity = 0;
    return &m[index];
  }
  void set(const float values[16]);
  // 16 values in 16.16.
  void setFixed(const int32_t values[16]);
  void setFromMatrix4(const Matrix4& source);
  // Elements times 65536, truncated; the flag copied.
  void toMatrix4(Matrix4* out) const;

  // Exact comparison with the identity; the flag is not consulted.
  bool isIdentity() const;
  // The flag when set, else the exact test (whose result is stored).
  // Inline: every drawn mesh asks, and most ask a known answer.
  bool isKnownIdentity() {
    if (!identity) identity = isIdentity() ? 1 : 0;
    return identity != 0;
  }
  // Row 3 is exactly (0, 0, 0, 1). Inline: a node's composite asks it on
  // every move.
  bool isAffine() const { return m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f; }

  // False, and the matrix unchanged, when the determinant is exactly 0.
  bool invert();
  void transpose();
  // M = M x other / M = other x M.
  void postMultiply(const m3g_Transform& other);
  void preMultiply(const m3g_Transform& other);
  void postScale(float sx, float sy, float sz);
  void preScale(float sx, float sy, float sz);
  void postTranslate(float tx, float ty, float tz);
  void preTranslate(float tx, float ty, float tz);
  // Angles in degrees.
  void postRotate(float degrees, float ax, float ay, float az);
  void preRotate(float degrees, float ax, float ay, float az);
  void postRotateQuat(float qx, float qy, float qz, float qw);
  void preRotateQuat(float qx, float qy, float qz, float qw);

  void transform(float v[4]) const;
  void transformXYZW(float* x, float* y, float* z, float* w) const;
  // In 16.16 through the matrix converted to 16.16, with 64-bit products.
  void transformFixed4(int32_t* x, int32_t* y, int32_t* z, int32_t* w) const;
  void transformPointFixed(int32_t* x, int32_t* y, int32_t* z) const;
  void transformDirectionFixed(int32_t* x, int32_t* y, int32_t* z) const;

  // m[i] = a A[i] + b B[i].
  void setWeightedSum(const float* a, const m3g_Transform& matA, const float* b, const m3g_Transform& matB);

  void dump(const char* title);

  // Validating forms for callers that pass arrays from outside the scene
  // graph: each raises (NullPointerException, IllegalArgumentException or
  // ArithmeticException) and leaves the transform unchanged when an
  // argument is unusable.
  void getArray(float* out, int32_t length) const;
  void setArray(const float* values, int32_t length);
  void setChecked(const m3g_Transform* other);
  bool invertOrRaise();
  void postMultiplyChecked(const m3g_Transform* other);
  void postRotateChecked(float degrees, float ax, float ay, float az);
  void postRotateQuatChecked(float qx, float qy, float qz, float qw);
  // Every group of 4 floats; the identity leaves the array alone.
  void transformArray(float* vectors, int32_t length);
  // Each vertex of `vertices` (last to first) as (x, y, z, 1 with `w` set,
  // else 0), transformed unless this is the identity, into 4 floats of
  // `out`. Null arguments raise NullPointerException; an output shorter
  // than 4 x vertex count or an array of 4 components raise
  // IllegalArgumentException.
  void transformVertices(const m3g_VertexArray* vertices, float* out, int32_t length, bool w);

  // The same operations on a plain array of 16 floats.
  static bool invertArray(float matrix[16]);
  static void multiplyArray(float matrix[16], const float other[16]);
  static void postScaleArray(float matrix[16], float sx, float sy, float sz);
  static void postRotateArray(float matrix[16], float degrees, float ax, float ay, float az);
  static void postRotateQuatArray(float matrix[16], float qx, float qy, float qz, float qw);
  static void postTranslateArray(float matrix[16], float tx, float ty, float tz);

  // A x B in column-major order (as OpenGL ES takes it) in the one shared
  // buffer that the camera and the particle renderer also use. Valid until
  // the next call.
  static const float* multiplyToColumnMajor(m3g_Transform& a, m3g_Transform& b);
  static float* columnMajorBuffer();

  float m[16];
  // 1: known to be the identity. 0: may or may not be.
  uint8_t identity;

 private:
  // this = this x other when otherOnRight, else other x this.
  void multiplyWith(const m3g_Transform& other, bool otherOnRight);
};
