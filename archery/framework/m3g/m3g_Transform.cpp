/*
 * Implements a 4x4 float matrix stored row by row and applied to column vectors, so the
 * translation sits in elements 3, 7 and 11. The post operations multiply on the right and act on a
 * point before the existing matrix does; the pre operations multiply on the left and act after it.
 * A non-zero identity flag promises that the elements are the identity, while 0 promises nothing,
 * so code that writes elements directly must clear it. Matrices with the last row (0, 0, 0, 1)
 * take shorter paths. The Checked methods test their arguments, raise an exception and otherwise
 * hand on to the plain ones.
 */
#include "m3g/m3g_Transform.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/com_Exception.h"
#include "common/com_Heap.h"
#include "common/com_LogStream.h"
#include "m3g/m3g_Fixed.h"
#include "m3g/m3g_Require.h"
#include "m3g/m3g_VertexArray.h"
#include "math/Matrix4.h"
#include "math/fx_Math.h"

namespace {

// Pi / 360: turns degrees into radians and halves them, as a quaternion needs the half angle. 90
// degrees give 0.7854.
constexpr float HalfDegree = 0.008726646f;

// One buffer for the whole program: each multiplyToColumnMajor overwrites the result of the one
// before, so a caller must use or copy it first.
float columnMajor[16];

// r = a x b over the upper 3x4 part, row 3 set to (0, 0, 0, 1).
void multiplyAffine(const float* a, const float* b, float* r) {
  for (int row = 0; row < 3; ++row) {
    const float* ar = a + 4 * row;
    for (int c = 0; c < 4; ++c) r[4 * row + c] = ar[0] * b[c] + ar[1] * b[4 + c] + ar[2] * b[8 + c];
    // The last row of b is taken as (0, 0, 0, 1), so its only contribution is a's own translation.
    // Moving by 2 and then by 5 along x gives 1 * 2 + 5 = 7.
    r[4 * row + 3] += ar[3];
  }
  r[12] = 0.0f;
  r[13] = 0.0f;
  r[14] = 0.0f;
  r[15] = 1.0f;
}

// Here and in multiplyAffine, r must not overlap a or b: their elements are still read after the
// first ones of r are written.
void multiplyFull(const float* a, const float* b, float* r) {
  for (int row = 0; row < 4; ++row) {
    const float* ar = a + 4 * row;
    for (int c = 0; c < 4; ++c) r[4 * row + c] = ar[0] * b[c] + ar[1] * b[4 + c] + ar[2] * b[8 + c] + ar[3] * b[12 + c];
  }
}

// The rotation matrix of a quaternion, divided by its length first, into
// all 16 elements of `m`.
void writeRotation(float x, float y, float z, float w, float* m) {
  // A quaternion of length 0 would make the divisions below 0 / 0 and fill the rotation with NaN,
  // so callers must pass a non-zero one.
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  x /= n;
  y /= n;
  z /= n;
  w /= n;
  m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0.0f;
  m[15] = 1.0f;
  // For 90 degrees about z, z and w are both 0.7071: m[0] becomes 1 - 2 * 0.5 = 0, m[1] becomes -1
  // and m[4] becomes 1, which turns the x axis into the y axis.
  m[0] = 1.0f - 2.0f * (y * y + z * z);
  m[1] = 2.0f * (x * y - w * z);
  m[2] = 2.0f * (x * z + w * y);
  m[4] = 2.0f * (x * y + w * z);
  m[5] = 1.0f - 2.0f * (x * x + z * z);
  m[6] = 2.0f * (y * z - w * x);
  m[8] = 2.0f * (x * z - w * y);
  m[9] = 2.0f * (y * z + w * x);
  m[10] = 1.0f - 2.0f * (x * x + y * y);
}

m3g_Transform rotationOf(float x, float y, float z, float w) {
  m3g_Transform r;
  writeRotation(x, y, z, w, r.m);
  // The elements were written directly; with the flag left set, multiplyWith would skip this
  // rotation.
  r.identity = 0;
  return r;
}

// Axis and angle to a quaternion. A zero axis has no direction; it can only
// mean "no rotation", which is what a zero angle gives whatever the axis.
void angleAxisQuaternion(float degrees, float ax, float ay, float az, float q[4]) {
  const float h = degrees * HalfDegree;
  const float n = std::sqrt(ax * ax + ay * ay + az * az);
  if (n == 0.0f) {
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
    return;
  }
  // Dividing by the length here lets the axis have any length. 90 degrees about (0, 0, 2) give s =
  // 0.7071 / 2 = 0.3536 and the quaternion (0, 0, 0.7071, 0.7071).
  const float s = std::sin(h) / n;
  q[0] = ax * s;
  q[1] = ay * s;
  q[2] = az * s;
  q[3] = std::cos(h);
}

// Saturated, NaN as 0: a bone's transform from a damaged file may hold
// anything, and a plain conversion out of range is undefined.
int32_t toFixed(float v) { return m3g_toFixedSaturated(v); }

int32_t fixedRow(const float* row, int64_t x, int64_t y, int64_t z, int64_t w) {
  // Two 16.16 factors give a product with 32 fraction bits, hence the 64-bit sum and the shift by
  // 16. 1.5 * 2.0 is 98304 * 131072, shifted down to 196608, which is 3.0. The shift rounds down,
  // for negative sums too.
  const int64_t sum = toFixed(row[0]) * x + toFixed(row[1]) * y + toFixed(row[2]) * z + toFixed(row[3]) * w;
  return static_cast<int32_t>(sum >> 16);
}

}  // namespace

m3g_Transform* m3g_Transform::create() {
  // Only a failure of this creation counts, not one left pending by
  // earlier work.
  const char* mark = com_Exception::getPending();
  // The object is built in a block from com_Heap, so it has to go back through destroy and not
  // through delete.
  void* block = com_Heap::alloc(sizeof(m3g_Transform), "", 0);
  if (block == nullptr) {
    com_Exception::raise(com_Exception::OutOfMemoryError);
    return nullptr;
  }
  m3g_Transform* t = new (block) m3g_Transform();
  if (com_Exception::getPending() != mark) {
    destroy(t);
    return nullptr;
  }
  return t;
}

m3g_Transform* m3g_Transform::create(const float values[16]) {
  m3g_Transform* t = create();
  // When creation failed, the exception is already raised and the null is simply passed on.
  if (t != nullptr) t->set(values);
  return t;
}

void m3g_Transform::destroy(m3g_Transform* transform) {
  if (transform == nullptr) return;
  // Placement new has no matching delete, so the destructor is called by hand before the block is
  // freed.
  transform->~m3g_Transform();
  com_Heap::free(transform, "", 0);
}

void m3g_Transform::setIdentity() {
  std::memset(m, 0, sizeof m);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  identity = 1;
}

void m3g_Transform::set(const float values[16]) {
  std::memcpy(m, values, sizeof m);
  // Cleared even if the values happen to be the identity; that costs a shortcut and never
  // correctness, and isIdentity can still find out by comparing.
  identity = 0;
}

void m3g_Transform::setFixed(const int32_t values[16]) {
  // 65536 is 1.0 in 16.16, so 98304 becomes 1.5. A float keeps 24 significant bits, so large
  // values lose their lowest fraction bits.
  for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(values[i]) / 65536.0f;
  identity = 0;
}

void m3g_Transform::setFromMatrix4(const Matrix4& source) {
  for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(source.m[i]) / 65536.0f;
  identity = source.identity;
}

void m3g_Transform::toMatrix4(Matrix4* out) const {
  // Values beyond the 16.16 range are clamped by toFixed and NaN becomes 0, so any float content
  // gives a defined result.
  for (int i = 0; i < 16; ++i) out->m[i] = toFixed(m[i]);
  out->identity = identity;
}

bool m3g_Transform::isIdentity() const {
  // Indices 0, 5, 10 and 15 are the diagonal. The comparison is exact: a matrix that is off by a
  // rounding error is not the identity.
  for (int i = 0; i < 16; ++i)
    if (m[i] != ((i % 5) == 0 ? 1.0f : 0.0f)) return false;
  return true;
}

// The inverse is built in r and copied over at the end, because every formula still reads the old
// elements. A singular matrix returns false before the copy and stays unchanged.
bool m3g_Transform::invert() {
  float r[16];
  const float* a = m;
  if (isAffine()) {
    // Cofactors of the first row of the upper 3x3 part. They give the determinant and, divided by
    // it, the first column of the inverse.
    const float c00 = a[5] * a[10] - a[6] * a[9];
    const float c01 = a[6] * a[8] - a[4] * a[10];
    const float c02 = a[4] * a[9] - a[5] * a[8];
    const float det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    // Only an exact 0 counts as singular; a tiny determinant goes on and gives very large
    // elements.
    if (det == 0.0f) return false;
    const float inv = 1.0f / det;
    r[0] = c00 * inv;
    r[1] = (a[2] * a[9] - a[1] * a[10]) * inv;
    r[2] = (a[1] * a[6] - a[2] * a[5]) * inv;
    r[4] = c01 * inv;
    r[5] = (a[0] * a[10] - a[2] * a[8]) * inv;
    r[6] = (a[2] * a[4] - a[0] * a[6]) * inv;
    r[8] = c02 * inv;
    r[9] = (a[1] * a[8] - a[0] * a[9]) * inv;
    r[10] = (a[0] * a[5] - a[1] * a[4]) * inv;
    // The inverse translation is the old one sent through the inverted 3x3 part and negated. With
    // scale 2 and translation 6 along x, r[0] is 0.5 and r[3] is -3, and indeed 2 * -3 + 6 = 0.
    for (int row = 0; row < 3; ++row)
      r[4 * row + 3] = -(r[4 * row] * a[3] + r[4 * row + 1] * a[7] + r[4 * row + 2] * a[11]);
    r[12] = r[13] = r[14] = 0.0f;
    r[15] = 1.0f;
  } else {
    // 2x2 sub-determinants of the upper and the lower two rows.
    const float s0 = a[0] * a[5] - a[4] * a[1];
    const float s1 = a[0] * a[6] - a[4] * a[2];
    const float s2 = a[0] * a[7] - a[4] * a[3];
    const float s3 = a[1] * a[6] - a[5] * a[2];
    const float s4 = a[1] * a[7] - a[5] * a[3];
    const float s5 = a[2] * a[7] - a[6] * a[3];
    const float c5 = a[10] * a[15] - a[14] * a[11];
    const float c4 = a[9] * a[15] - a[13] * a[11];
    const float c3 = a[9] * a[14] - a[13] * a[10];
    const float c2 = a[8] * a[15] - a[12] * a[11];
    const float c1 = a[8] * a[14] - a[12] * a[10];
    const float c0 = a[8] * a[13] - a[12] * a[9];
    // Expansion by row pairs: each s value from two columns of the upper rows is multiplied by the
    // c value from the other two columns of the lower rows, with s1 and s4 counted negative.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0.0f) return false;
    const float inv = 1.0f / det;
    // From here on each element is a signed 3x3 cofactor, put together from the same 2x2 values
    // and divided by the determinant.
    r[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv;
    r[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv;
    r[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv;
    r[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv;
    r[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv;
    r[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv;
    r[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv;
    r[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv;
    r[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv;
    r[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv;
    r[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv;
    r[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv;
    r[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv;
    r[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv;
    r[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv;
    r[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv;
  }
  std::memcpy(m, r, sizeof m);
  identity = 0;
  return true;
}

void m3g_Transform::transpose() {
  // The six elements above the diagonal with their mirror images. The identity flag can stay as it
  // is, since the identity transposed is still the identity.
  static constexpr int pairs[6][2] = {{1, 4}, {2, 8}, {3, 12}, {6, 9}, {7, 13}, {11, 14}};
  for (const auto& p : pairs) {
    const float t = m[p[0]];
    m[p[0]] = m[p[1]];
    m[p[1]] = t;
  }
}

// Shared by both multiplication orders: with otherOnRight the result is this * other, else other *
// this. When one side is the identity the order does not matter, so both shortcuts come before the
// sides are chosen.
void m3g_Transform::multiplyWith(const m3g_Transform& other, bool otherOnRight) {
  if (isKnownIdentity()) {
    std::memcpy(m, other.m, sizeof m);
    identity = 0;
    return;
  }
  // The flag is tried first because it is cheap; the element comparison catches an identity that
  // was set from plain values.
  if (other.identity || other.isIdentity()) return;
  const float* left = otherOnRight ? m : other.m;
  const float* right = otherOnRight ? other.m : m;
  // One of the two factors is m itself, so the product needs a place of its own.
  float r[16];
  if (isAffine() && other.isAffine())
    multiplyAffine(left, right, r);
  else
    multiplyFull(left, right, r);
  std::memcpy(m, r, sizeof m);
  identity = 0;
}

void m3g_Transform::postMultiply(const m3g_Transform& other) { multiplyWith(other, true); }

void m3g_Transform::preMultiply(const m3g_Transform& other) { multiplyWith(other, false); }

// Scales the first three columns and leaves the translation alone: with m[3] = 5 and sx = 2, m[3]
// stays 5. In an affine matrix the last row holds zeros there and is skipped.
void m3g_Transform::postScale(float sx, float sy, float sz) {
  const bool affine = isAffine();
  for (int row = 0; row < 4; ++row) {
    if (row == 3 && affine) break;
    m[4 * row] *= sx;
    m[4 * row + 1] *= sy;
    m[4 * row + 2] *= sz;
  }
  identity = 0;
}

// Scales whole rows, the translation included: with m[3] = 5 and sx = 2, m[3] becomes 10. The last
// row is not affected by a scale on the left.
void m3g_Transform::preScale(float sx, float sy, float sz) {
  const float s[3] = {sx, sy, sz};
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 4; ++c) m[4 * row + c] *= s[row];
  identity = 0;
}

void m3g_Transform::postTranslate(float tx, float ty, float tz) {
  const bool affine = isAffine();
  // The offset passes through the matrix before it is added: with m[0] = 2, m[3] = 1 and tx = 3,
  // m[3] becomes 7. Only column 3 changes, so the elements read here are still the old ones.
  for (int row = 0; row < 3; ++row) m[4 * row + 3] += tx * m[4 * row] + ty * m[4 * row + 1] + tz * m[4 * row + 2];
  if (!affine) m[15] = tx * m[12] + ty * m[13] + tz * m[14] + m[15];
  identity = 0;
}

void m3g_Transform::preTranslate(float tx, float ty, float tz) {
  // With (0, 0, 0, 1) as the last row, the general form below reduces to adding the offset to
  // column 3.
  if (isAffine()) {
    m[3] += tx;
    m[7] += ty;
    m[11] += tz;
  } else {
    const float t[3] = {tx, ty, tz};
    // Adds multiples of the last row to the three above it; the last row itself is never written,
    // so the order of the loops is free.
    for (int row = 0; row < 3; ++row)
      for (int c = 0; c < 4; ++c) m[4 * row + c] += t[row] * m[12 + c];
  }
  identity = 0;
}

void m3g_Transform::postRotate(float degrees, float ax, float ay, float az) {
  float q[4];
  angleAxisQuaternion(degrees, ax, ay, az, q);
  postRotateQuat(q[0], q[1], q[2], q[3]);
}

void m3g_Transform::preRotate(float degrees, float ax, float ay, float az) {
  float q[4];
  angleAxisQuaternion(degrees, ax, ay, az, q);
  preRotateQuat(q[0], q[1], q[2], q[3]);
}

void m3g_Transform::postRotateQuat(float qx, float qy, float qz, float qw) {
  // The identity times the rotation is the rotation: a node's composite
  // starts so whenever it has no general matrix.
  if (identity != 0)
    writeRotation(qx, qy, qz, qw, m);
  else
    postMultiply(rotationOf(qx, qy, qz, qw));
  // writeRotation fills all 16 elements but knows nothing of the flag, so it is cleared here;
  // otherwise the next rotation would overwrite this one.
  identity = 0;
}

void m3g_Transform::preRotateQuat(float qx, float qy, float qz, float qw) {
  if (identity != 0)
    writeRotation(qx, qy, qz, qw, m);
  else
    preMultiply(rotationOf(qx, qy, qz, qw));
  identity = 0;
}

void m3g_Transform::transform(float v[4]) const { transformXYZW(&v[0], &v[1], &v[2], &v[3]); }

void m3g_Transform::transformXYZW(float* x, float* y, float* z, float* w) const {
  // The inputs are copied first because the results go to the same variables, and each row needs
  // all four old values.
  const float vx = *x;
  const float vy = *y;
  const float vz = *z;
  const float vw = *w;
  *x = m[0] * vx + m[1] * vy + m[2] * vz + m[3] * vw;
  *y = m[4] * vx + m[5] * vy + m[6] * vz + m[7] * vw;
  *z = m[8] * vx + m[9] * vy + m[10] * vz + m[11] * vw;
  *w = m[12] * vx + m[13] * vy + m[14] * vz + m[15] * vw;
}

// Coordinates and results are 16.16; the float elements are converted on each call.
void m3g_Transform::transformFixed4(int32_t* x, int32_t* y, int32_t* z, int32_t* w) const {
  const int64_t vx = *x;
  const int64_t vy = *y;
  const int64_t vz = *z;
  const int64_t vw = *w;
  *x = fixedRow(m, vx, vy, vz, vw);
  *y = fixedRow(m + 4, vx, vy, vz, vw);
  *z = fixedRow(m + 8, vx, vy, vz, vw);
  *w = fixedRow(m + 12, vx, vy, vz, vw);
}

// Takes w as fx_One, so the translation counts. The resulting w is not computed and nothing is
// divided by it, which suits matrices without a projection.
void m3g_Transform::transformPointFixed(int32_t* x, int32_t* y, int32_t* z) const {
  const int64_t vx = *x;
  const int64_t vy = *y;
  const int64_t vz = *z;
  *x = fixedRow(m, vx, vy, vz, fx_One);
  *y = fixedRow(m + 4, vx, vy, vz, fx_One);
  *z = fixedRow(m + 8, vx, vy, vz, fx_One);
}

// Takes w as 0, so the translation drops out and only the upper 3x3 part acts.
void m3g_Transform::transformDirectionFixed(int32_t* x, int32_t* y, int32_t* z) const {
  const int64_t vx = *x;
  const int64_t vy = *y;
  const int64_t vz = *z;
  *x = fixedRow(m, vx, vy, vz, 0);
  *y = fixedRow(m + 4, vx, vy, vz, 0);
  *z = fixedRow(m + 8, vx, vy, vz, 0);
}

void m3g_Transform::setWeightedSum(const float* a, const m3g_Transform& matA, const float* b,
                                   const m3g_Transform& matB) {
  // Each element depends only on the same element of the two sources, so either may be this
  // transform. The weights are used as given, not scaled to a sum of 1, and are read anew for each
  // element, so they must not point into m.
  for (int i = 0; i < 16; ++i) m[i] = *a * matA.m[i] + *b * matB.m[i];
  identity = 0;
}

void m3g_Transform::dump(const char* title) {
  com_LogStream::printf("=== Transform === %s - %s\n", title, isKnownIdentity() ? "identity" : "generic");
  for (int row = 0; row < 4; ++row)
    com_LogStream::printf("\t%g, %g, %g, %g\n", m[4 * row], m[4 * row + 1], m[4 * row + 2], m[4 * row + 3]);
}

void m3g_Transform::getArray(float* out, int32_t length) const {
  // The && stops at the first failed check, so one bad call raises one exception and copies
  // nothing.
  if (m3g_require(out != nullptr, com_Exception::NullPointerException) &&
      m3g_require(length >= 16, com_Exception::IllegalArgumentException))
    std::memcpy(out, m, sizeof m);
}

void m3g_Transform::setArray(const float* values, int32_t length) {
  if (m3g_require(values != nullptr, com_Exception::NullPointerException) &&
      m3g_require(length >= 16, com_Exception::IllegalArgumentException))
    set(values);
}

void m3g_Transform::setChecked(const m3g_Transform* other) {
  // Copies the identity flag along with the elements, unlike setArray, which clears it.
  if (m3g_require(other != nullptr, com_Exception::NullPointerException)) *this = *other;
}

bool m3g_Transform::invertOrRaise() { return m3g_require(invert(), com_Exception::ArithmeticException); }

void m3g_Transform::postMultiplyChecked(const m3g_Transform* other) {
  if (m3g_require(other != nullptr, com_Exception::NullPointerException)) postMultiply(*other);
}

void m3g_Transform::postRotateChecked(float degrees, float ax, float ay, float az) {
  // A zero axis is accepted only with a zero angle, where angleAxisQuaternion gives the quaternion
  // of no rotation.
  if (m3g_require(degrees == 0.0f || ax != 0.0f || ay != 0.0f || az != 0.0f, com_Exception::IllegalArgumentException))
    postRotate(degrees, ax, ay, az);
}

void m3g_Transform::postRotateQuatChecked(float qx, float qy, float qz, float qw) {
  // Keeps out the all-zero quaternion, which writeRotation could not bring to length 1.
  if (m3g_require(qx != 0.0f || qy != 0.0f || qz != 0.0f || qw != 0.0f, com_Exception::IllegalArgumentException))
    postRotateQuat(qx, qy, qz, qw);
}

void m3g_Transform::transformArray(float* vectors, int32_t length) {
  // The array holds whole vectors of four: a length of 8 is two vectors, 6 is refused and 0 does
  // nothing.
  if (!m3g_require(vectors != nullptr, com_Exception::NullPointerException) ||
      !m3g_require(length >= 0 && length % 4 == 0, com_Exception::IllegalArgumentException))
    return;
  if (isKnownIdentity()) return;
  for (int32_t i = 0; i < length; i += 4) transform(vectors + i);
}

void m3g_Transform::transformVertices(const m3g_VertexArray* vertices, float* out, int32_t length, bool w) {
  if (!m3g_require(vertices != nullptr && out != nullptr, com_Exception::NullPointerException)) return;
  const int32_t n = vertices->getVertexCount();
  // Each vertex takes four floats in out whatever its component count, so 10 vertices need a
  // length of at least 40. Arrays with four components are refused, as w comes from the parameter.
  if (!m3g_require(length >= 4 * n && vertices->getComponentCount() != 4, com_Exception::IllegalArgumentException))
    return;
  const bool identityMatrix = isKnownIdentity();
  for (int32_t v = n - 1; v >= 0; --v) {
    float* p = out + 4 * v;
    float unused = 0.0f;
    vertices->getVertex(v, &p[0], &p[1], &p[2], &unused);
    // True treats the vertices as points that the translation moves, false as directions that it
    // does not. The transformed w replaces this value, and x, y and z are not divided by it.
    p[3] = w ? 1.0f : 0.0f;
    if (!identityMatrix) transform(p);
  }
}

bool m3g_Transform::invertArray(float matrix[16]) {
  m3g_Transform t;
  t.set(matrix);
  // Returns before the copy, so the caller's array keeps its values when the matrix is singular.
  if (!t.invert()) return false;
  std::memcpy(matrix, t.m, sizeof t.m);
  return true;
}

// Leaves matrix * other in matrix. Both are copied into transforms first, so the two may be the
// same array.
void m3g_Transform::multiplyArray(float matrix[16], const float other[16]) {
  m3g_Transform t;
  t.set(matrix);
  m3g_Transform o;
  o.set(other);
  t.postMultiply(o);
  std::memcpy(matrix, t.m, sizeof t.m);
}

void m3g_Transform::postScaleArray(float matrix[16], float sx, float sy, float sz) {
  m3g_Transform t;
  t.set(matrix);
  t.postScale(sx, sy, sz);
  std::memcpy(matrix, t.m, sizeof t.m);
}

void m3g_Transform::postRotateArray(float matrix[16], float degrees, float ax, float ay, float az) {
  m3g_Transform t;
  t.set(matrix);
  t.postRotate(degrees, ax, ay, az);
  std::memcpy(matrix, t.m, sizeof t.m);
}

void m3g_Transform::postRotateQuatArray(float matrix[16], float qx, float qy, float qz, float qw) {
  m3g_Transform t;
  t.set(matrix);
  t.postRotateQuat(qx, qy, qz, qw);
  std::memcpy(matrix, t.m, sizeof t.m);
}

void m3g_Transform::postTranslateArray(float matrix[16], float tx, float ty, float tz) {
  m3g_Transform t;
  t.set(matrix);
  t.postTranslate(tx, ty, tz);
  std::memcpy(matrix, t.m, sizeof t.m);
}

float* m3g_Transform::columnMajorBuffer() { return columnMajor; }

const float* m3g_Transform::multiplyToColumnMajor(m3g_Transform& a, m3g_Transform& b) {
  float r[16];
  const float* source = r;
  // A known identity on either side needs no product, so source points straight at the other
  // matrix; a and b are read and their elements not changed.
  if (a.isKnownIdentity())
    source = b.m;
  else if (b.isKnownIdentity())
    source = a.m;
  else if (a.isAffine() && b.isAffine())
    multiplyAffine(a.m, b.m, r);
  else
    multiplyFull(a.m, b.m, r);
  // Swaps rows and columns for OpenGL, which takes matrices column by column: the x translation
  // moves from index 3 to index 12.
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) columnMajor[4 * c + row] = source[4 * row + c];
  return columnMajor;
}
