#pragma once

#include <cstdint>

// 4x4 matrix of 16.16 values, row by row: element (r, c) is m[4r + c].
// Vectors are columns (p' = M p), so the translation is m[3], m[7], m[11].
// Float matrices elsewhere in the framework are 16 floats in the same order.
class Matrix4 {
 public:
  int32_t m[16];
  // Set only when the matrix is known to be the identity: setIdentity sets
  // it, every change of the elements clears it, copies copy it, and
  // isIdentity stores what its full test finds.
  uint8_t identity;

  void setIdentity();
  void copy(const Matrix4& other);
  void copyFrom(const Matrix4* other);
  // The elements only; the flag is cleared.
  void copyElements(const Matrix4& other);
  void set(const int32_t values[16]);
  // Truncates.
  void setFloats(const float values[16]);
  void getFloats(float out[16]) const;
  static void floatIdentity(float out[16]);

  // Inverts in place; returns 0 and leaves the matrix unchanged when it is
  // singular (a determinant whose 16.16 reciprocal does not exist).
  int invert();
  void transpose();
  void transposeInPlace();

  void postScale(int32_t sx, int32_t sy, int32_t sz);
  void postTranslate(int32_t tx, int32_t ty, int32_t tz);
  void preScale(int32_t sx, int32_t sy, int32_t sz);
  void preTranslate(int32_t tx, int32_t ty, int32_t tz);
  // M = A * M.
  void preMultiply(const Matrix4& a);
  void preMultiply(const Matrix4* a);
  // M = M * A.
  void postMultiply(const Matrix4& a);
  void postMultiply(const Matrix4* a);
  // Rotations by a 16.16 quaternion (normalised first; a zero quaternion
  // changes nothing) or by a 16.16 angle in degrees about a 16.16 axis (a
  // zero axis changes nothing).
  void preRotateQuaternion(int32_t x, int32_t y, int32_t z, int32_t w);
  void preRotate(int32_t angle, int32_t ax, int32_t ay, int32_t az);
  void postRotateQuaternion(int32_t x, int32_t y, int32_t z, int32_t w);
  void postRotate(int32_t angle, int32_t ax, int32_t ay, int32_t az);

  // v = M v through 16.16.
  void transformVector4(float v[4]) const;
  void transform(int32_t* x, int32_t* y, int32_t* z, int32_t* w) const;
  // With the matrix converted to floats.
  void transform(float* x, float* y, float* z, float* w) const;
  // Rows 0 to 2 with the translation.
  void transformPoint(int32_t* x, int32_t* y, int32_t* z) const;
  // Rows 0 to 2 without the translation.
  void transformDirection(int32_t* x, int32_t* y, int32_t* z) const;

  // m[i] = wa A[i] + wb B[i].
  void setWeightedSum(int32_t wa, const Matrix4& a, int32_t wb, const Matrix4& b);

  // Row 3 is exactly (0, 0, 0, 0x10000).
  bool isAffine() const;
  bool isAffineMatrix() const;
  bool equalsIdentity() const;
  bool isIdentity();
  // Rows 0, 1 and 3 equal the identity's; elements 8 to 11 are not examined.
  bool isIdentityExceptRow2() const;

  static void swap(int32_t* a, int32_t* b);
  void setElement(int32_t index, int32_t value);

  void dump(const char* name);

  // Float-matrix operations: through a truncated Matrix4 and back.
  static int invertFloat(float matrix[16]);
  static void postMultiplyFloat(float matrix[16], const float other[16]);
  static void postScaleFloat(float matrix[16], float sx, float sy, float sz);
  static void postRotateQuaternionFloat(float matrix[16], float x, float y, float z, float w);
  static void postRotateFloat(float matrix[16], float angle, float ax, float ay, float az);
  static void postTranslateFloat(float matrix[16], float tx, float ty, float tz);
  // Compares row 3 with (0, 0, 0, 1) directly.
  static bool isAffineFloat(const float matrix[16]);
};
