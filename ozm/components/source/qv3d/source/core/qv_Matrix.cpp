/*
 * Does the arithmetic for 4x4 float transforms stored by column: row r of column c sits at index c
 * * 4 + r, and the translation at 12 to 14. m_identity marks a unit matrix, so operations here can
 * test it before they touch the elements, and code that writes elements clears it. The post
 * operations multiply on the right and so act before the existing transform, the pre operations on
 * the left and after it. Rotations become a quaternion, then a matrix, then a product. The last
 * part builds a quaternion that turns one direction into another.
 */
#include "qv_Matrix.h"

#include <cmath>
#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "qv_MemoryObject.h"
#include "qv_VertexArray.h"

namespace qv {

namespace {

// Stands in for the elements of a flagged matrix, so that add and setSum can run one loop without
// depending on what such a matrix stores.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

const MatrixBase MatrixBase::ms_identity;

MatrixBase::MatrixBase(const float* elements) : m_identity(0) { std::memcpy(m_elements, elements, sizeof m_elements); }

// The flag is cleared without looking at the values, so even exact unit elements take the general
// paths from here on. The source must not overlap m_elements, as memcpy forbids it; callers in
// this file pass a local array.
void MatrixBase::setElements(const float* m) {
  std::memcpy(m_elements, m, sizeof m_elements);
  m_identity = 0;
}

// Turns the flag into real elements before an in-place change. The flag is dropped last, because
// the copy depends on it.
void MatrixBase::materialize() {
  if (m_identity) std::memcpy(m_elements, kIdentity, sizeof m_elements);
  m_identity = 0;
}

bool MatrixBase::isWUnity() const { return m_identity || isAffine(); }

// Both operands are read in full before anything is written, so a matrix can be added to itself:
// identity plus identity gives 2 on the diagonal.
void MatrixBase::add(const MatrixBase& other) {
  const float* a = m_identity ? kIdentity : m_elements;
  const float* b = other.m_identity ? kIdentity : other.m_elements;
  float sum[16];
  for (int i = 0; i < 16; ++i) sum[i] = a[i] + b[i];
  setElements(sum);
}

// Stores a * A + b * B. A or B may be this very matrix, since the result goes through a local
// array. With a = b = 0.5, identity and a uniform scale of 3 blend to 2, 2, 2, 1 on the diagonal.
void MatrixBase::setSum(float a, const MatrixBase& A, float b, const MatrixBase& B) {
  const float* ea = A.m_identity ? kIdentity : A.m_elements;
  const float* eb = B.m_identity ? kIdentity : B.m_elements;
  float sum[16];
  for (int i = 0; i < 16; ++i) sum[i] = a * ea[i] + b * eb[i];
  setElements(sum);
}

// Scales the bottom row too, so an affine matrix times 2 ends up with 2 in element 15.
void MatrixBase::multiply(float s) {
  materialize();
  for (float& e : m_elements) e *= s;
}

// Expands the upper left 3x3 block along its top row; translation and bottom row play no part. A
// scale of (2, 3, -1) gives -6, the sign showing that the block mirrors.
float MatrixBase::determinant3x3() const {
  const float* m = m_elements;
  return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) + m[8] * (m[1] * m[6] - m[5] * m[2]);
}

float MatrixBase::determinant() const {
  const float* m = m_elements;
  // Expansion by the 2x2 minors of the first two columns and the last two.
  float s0 = m[0] * m[5] - m[1] * m[4];
  float s1 = m[0] * m[6] - m[2] * m[4];
  float s2 = m[0] * m[7] - m[3] * m[4];
  float s3 = m[1] * m[6] - m[2] * m[5];
  float s4 = m[1] * m[7] - m[3] * m[5];
  float s5 = m[2] * m[7] - m[3] * m[6];
  // Each c minor pairs with the s minor of the other two rows: s0 uses rows 0 and 1, so c5 uses
  // rows 2 and 3. The signs in the final sum belong to these pairs.
  float c5 = m[10] * m[15] - m[11] * m[14];
  float c4 = m[9] * m[15] - m[11] * m[13];
  float c3 = m[9] * m[14] - m[10] * m[13];
  float c2 = m[8] * m[15] - m[11] * m[12];
  float c1 = m[8] * m[14] - m[10] * m[12];
  float c0 = m[8] * m[13] - m[9] * m[12];
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

// Compares with a tolerance, so small rounding left by products still passes: 1.00005 on the
// diagonal counts as 1, while 1.001 does not.
bool MatrixBase::isIdentity(const float* m) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(m[i] - kIdentity[i]) > 0.0001f) return false;
  return true;
}

namespace {

// The general 4x4 inverse by cofactors, kept apart so that the affine path
// stays small.
[[gnu::noinline]] bool invertGeneral(const float* m, float* inv) {
  // Fills inv with signed cofactors already in transposed order, so one division by the
  // determinant completes the inverse. inv must not be the same array as m, because later lines
  // still read elements of m after inv[0] is written.
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Reuses four of the cofactors instead of expanding again. The test is for exact zero, so a
  // nearly singular matrix is still inverted and yields very large elements. On false, inv holds
  // unscaled cofactors.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0f) return false;
  float invDet = 1.0f / det;
  for (int i = 0; i < 16; ++i) inv[i] *= invDet;
  return true;
}

}  // namespace

// Works through a local array, so a singular matrix returns false with its elements untouched.
bool MatrixBase::invertGeneralInPlace() {
  float inv[16];
  if (!invertGeneral(m_elements, inv)) return false;
  setElements(inv);
  return true;
}

// ---- products ------------------------------------------------------------------

void MatrixBase::postScale(float sx, float sy, float sz) {
  if (m_identity) {
    std::memcpy(m_elements, kIdentity, sizeof m_elements);
    m_elements[0] = sx;
    m_elements[5] = sy;
    m_elements[10] = sz;
    m_identity = 0;
    return;
  }
  // Scaling on the right multiplies whole columns and leaves the translation alone. In an affine
  // matrix the bottom elements of these three columns are zero and stay so, hence the loop skips
  // them.
  bool affine = isAffine();
  const float s[3] = {sx, sy, sz};
  for (int c = 0; c < 3; ++c) {
    m_elements[c * 4 + 0] *= s[c];
    m_elements[c * 4 + 1] *= s[c];
    m_elements[c * 4 + 2] *= s[c];
    if (!affine) m_elements[c * 4 + 3] *= s[c];
  }
}

// Scales rows across all four columns, so unlike postScale it stretches the translation: an x
// offset of 5 becomes 10 with sx = 2. For identity both orders give the same product.
void MatrixBase::preScale(float sx, float sy, float sz) {
  if (m_identity) {
    postScale(sx, sy, sz);
    return;
  }
  for (int c = 0; c < 4; ++c) {
    m_elements[c * 4 + 0] *= sx;
    m_elements[c * 4 + 1] *= sy;
    m_elements[c * 4 + 2] *= sz;
  }
}

void MatrixBase::postTranslate(float tx, float ty, float tz) {
  if (m_identity) {
    // A zero move keeps the flag, and with it the short paths of the other operations.
    if (tx == 0.0f && ty == 0.0f && tz == 0.0f) return;
    std::memcpy(m_elements, kIdentity, sizeof m_elements);
    m_elements[12] = tx;
    m_elements[13] = ty;
    m_elements[14] = tz;
    m_identity = 0;
    return;
  }
  // The offset is measured along the matrix's own axes: after a uniform scale of 2, tx = 3 moves
  // by 6. The bottom row of an affine matrix would gain only zeros.
  int rows = isAffine() ? 3 : 4;
  for (int r = 0; r < rows; ++r)
    m_elements[12 + r] += tx * m_elements[r] + ty * m_elements[4 + r] + tz * m_elements[8 + r];
}

void MatrixBase::preTranslate(float tx, float ty, float tz) {
  if (m_identity) {
    postTranslate(tx, ty, tz);
    return;
  }
  // With a bottom row of 0, 0, 0, 1 the product reduces to adding the offset to the translation.
  // Otherwise each column gains the offset times its own bottom element, as the loop below does.
  if (isAffine()) {
    m_elements[12] += tx;
    m_elements[13] += ty;
    m_elements[14] += tz;
    return;
  }
  const float t[3] = {tx, ty, tz};
  for (int c = 0; c < 4; ++c) {
    float bottom = m_elements[c * 4 + 3];
    for (int r = 0; r < 3; ++r) m_elements[c * 4 + r] += t[r] * bottom;
  }
}

// ---- rotations -----------------------------------------------------------------

void MatrixBase::matRotateQuat(float qx, float qy, float qz, float qw, float* out) {
  using namespace matrix_detail;
  Column c0, c1, c2;
  rotationColumns(Column{qx, qy, qz, qw}, c0, c1, c2);
  store(out, c0);
  store(out + 4, c1);
  store(out + 8, c2);
  store(out + 12, Column{0.0f, 0.0f, 0.0f, 1.0f});
}

// Takes degrees: the factor is pi / 360, which converts to radians and halves in one step. The
// axis may have any length but zero. For 90 degrees about (0, 0, 2), h is 0.7854 and n is 0.5,
// giving (0, 0, 0.7071, 0.7071).
void MatrixBase::axisAngleToQuat(float angle, float ax, float ay, float az, float& qx, float& qy, float& qz,
                                 float& qw) {
  float h = angle * 0.008726646f;
  float n = 1.0f / std::sqrt(ax * ax + ay * ay + az * az);
  float s = std::sin(h);
  qx = s * ax * n;
  qy = s * ay * n;
  qz = s * az * n;
  qw = std::cos(h);
}

void MatrixBase::postRotate(float angle, float ax, float ay, float az) {
  QV_REQUIRE(ax != 0 || ay != 0 || az != 0 || angle == 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("ax == 0 && ay == 0 && az == 0 && angle != 0"));
  // Must come before axisAngleToQuat: the check above lets a zero axis through when the angle is
  // zero, and normalising it would divide by zero.
  if (angle == 0.0f) return;
  float q[4];
  axisAngleToQuat(angle, ax, ay, az, q[0], q[1], q[2], q[3]);
  float r[16];
  matRotateQuat(q[0], q[1], q[2], q[3], r);
  postMultiply(r);
}

// The engine never asks preRotate for a zero axis; it is refused as in
// postRotate rather than filling the matrix with NaN.
void MatrixBase::preRotate(float angle, float ax, float ay, float az) {
  QV_REQUIRE(ax != 0 || ay != 0 || az != 0 || angle == 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("ax == 0 && ay == 0 && az == 0 && angle != 0"));
  if (angle == 0.0f) return;
  float q[4];
  axisAngleToQuat(angle, ax, ay, az, q[0], q[1], q[2], q[3]);
  float r[16];
  matRotateQuat(q[0], q[1], q[2], q[3], r);
  preMultiply(r);
}

// Four zeros describe no rotation and are refused. There is no shortcut for the unit quaternion
// (0, 0, 0, 1), which still goes through the product.
void MatrixBase::postRotateQuat(float qx, float qy, float qz, float qw) {
  QV_REQUIRE(qx != 0 || qy != 0 || qz != 0 || qw != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("qx == 0 && qy == 0 && qz == 0 && qw == 0"));
  float r[16];
  matRotateQuat(qx, qy, qz, qw, r);
  postMultiply(r);
}

void MatrixBase::preRotateQuat(float qx, float qy, float qz, float qw) {
  QV_REQUIRE(qx != 0 || qy != 0 || qz != 0 || qw != 0, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("qx == 0 && qy == 0 && qz == 0 && qw == 0"));
  float r[16];
  matRotateQuat(qx, qy, qz, qw, r);
  preMultiply(r);
}

// ---- vectors -------------------------------------------------------------------

void MatrixBase::transform(float& x, float& y, float& z, float& w) const {
  if (m_identity) return;
  const float* m = m_elements;
  // The four results are computed before any is stored, since each needs the original x, y, z and
  // w.
  float nx = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
  float ny = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
  float nz = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
  float nw = m[3] * x + m[7] * y + m[11] * z + m[15] * w;
  x = nx;
  y = ny;
  z = nz;
  w = nw;
}

void MatrixBase::transform(Vector4& v) const { transform(v.x, v.y, v.z, v.w); }

// count is in floats, not vectors, and a tail shorter than four is left alone: of 10 floats, 0 to
// 7 are transformed.
void MatrixBase::transform(float* vectors, int32_t count) const {
  if (m_identity) return;
  for (int32_t i = 0; i + 3 < count; i += 4) transform(vectors[i], vectors[i + 1], vectors[i + 2], vectors[i + 3]);
}

void MatrixBase::transform(const VertexArrayImpl* va, m3g_MemBuffer<float>& out, bool w) const {
  QV_REQUIRE(va != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("0 == va"));
  const int32_t numVertices = va->getVertexCount();
  // 64-bit product: a huge vertex count must not wrap into a small need.
  QV_REQUIRE(int64_t(out.length()) >= int64_t(numVertices) * 4, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("out.length() < numVertices * 4"));
  float* values = out.data();
  for (int32_t i = numVertices - 1; i >= 0; --i) {
    float x, y, z, unusedW;
    va->getValue(i, x, y, z, unusedW);
    // Points get 1 and pick up the translation, directions get 0 and do not. The fourth value read
    // from the array is discarded.
    float vw = w ? 1.0f : 0.0f;
    transform(x, y, z, vw);
    values[4 * i] = x;
    values[4 * i + 1] = y;
    values[4 * i + 2] = z;
    values[4 * i + 3] = vw;
  }
}

void MatrixBase::transform_W0(float* v) const {
  if (m_identity) return;
  const float* m = m_elements;
  float x = v[0], y = v[1], z = v[2];
  v[0] = m[0] * x + m[4] * y + m[8] * z;
  v[1] = m[1] * x + m[5] * y + m[9] * z;
  v[2] = m[2] * x + m[6] * y + m[10] * z;
}

// Treats v as a point with w = 1, where transform_W0 drops the translation. The bottom row is not
// evaluated and no division by w follows.
void MatrixBase::transform_W1(float* v) const {
  if (m_identity) return;
  const float* m = m_elements;
  float x = v[0], y = v[1], z = v[2];
  v[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
  v[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
  v[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

// The inner loop starts past the diagonal so that each pair is swapped once; a second swap would
// undo the first.
void MatrixBase::transpose() {
  if (m_identity) return;
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) {
      float t = m_elements[c * 4 + r];
      m_elements[c * 4 + r] = m_elements[r * 4 + c];
      m_elements[r * 4 + c] = t;
    }
}

void MatrixBase::set_identity(float* m) { std::memcpy(m, kIdentity, sizeof kIdentity); }

// source[1] lands in destination[4]. The arrays must not overlap, as destination[4] is written
// before source[4] is read.
void MatrixBase::copyTransposed(float* destination, const float* source) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) destination[c * 4 + r] = source[r * 4 + c];
}

void MatrixBase::dump(const char* name) const {
  ozm_log_internal(2, "=== Transform === %s - %s\n", name != nullptr ? name : "", m_identity ? "identity" : "generic");
  // Each printed line is a column, so the translation appears in the fourth.
  for (int c = 0; c < 4; ++c)
    ozm_log_internal(2, "\t%g, %g, %g, %g\n", double(m_elements[c * 4]), double(m_elements[c * 4 + 1]),
                     double(m_elements[c * 4 + 2]), double(m_elements[c * 4 + 3]));
}

// ---- quaternion ----------------------------------------------------------------

namespace {

float dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// A zero vector stays zero instead of being divided by its length.
void normalise4(float* v) {
  float squared = dot4(v, v);
  if (squared > 0.0f) {
    float inverse = 1.0f / std::sqrt(squared);
    for (int i = 0; i < 4; ++i) v[i] *= inverse;
  }
}

void normalise3(float* v) {
  float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (squared > 0.0f) {
    float inverse = 1.0f / std::sqrt(squared);
    for (int i = 0; i < 3; ++i) v[i] *= inverse;
  }
}

}  // namespace

// Builds the rotation carrying one direction onto the other, or, given an axis, the turn about it
// that lines up their projections. If either direction has a nonzero w, the quaternion keeps its
// old value.
void Quat4::setRotation(const Vector4* fromDirection, const Vector4* toDirection, const Vector4* axisDirection) {
  if (fromDirection->w != 0.0f || toDirection->w != 0.0f) return;
  float from[4] = {fromDirection->x, fromDirection->y, fromDirection->z, fromDirection->w};
  float to[4] = {toDirection->x, toDirection->y, toDirection->z, toDirection->w};
  float axis[4] = {0, 0, 0, 0};
  if (axisDirection != nullptr) {
    axis[0] = axisDirection->x;
    axis[1] = axisDirection->y;
    axis[2] = axisDirection->z;
    axis[3] = axisDirection->w;
    normalise4(axis);
    for (float* v : {from, to}) {
      normalise4(v);
      float along = dot4(v, axis);
      // Removes the part along the axis. With axis (0, 0, 1), (3, 0, 4) normalises to (0.6, 0,
      // 0.8) and becomes (0.6, 0, 0).
      for (int i = 0; i < 4; ++i) v[i] -= along * axis[i];
    }
  }
  // Nothing is left of a zero direction, or of one parallel to the axis, so no turn is defined and
  // the result is the identity. The negated comparison catches NaN as well.
  if (!(dot4(from, from) > 0.0f) || !(dot4(to, to) > 0.0f)) {
    x = y = z = 0.0f;
    w = 1.0f;
    return;
  }
  normalise4(from);
  normalise4(to);
  float d = dot4(from, to);
  // Directions within about a quarter of a degree count as equal. This also keeps acos below from
  // an argument rounded above 1.
  if (d > 0.99999f) {
    x = y = z = 0.0f;
    w = 1.0f;
    return;
  }
  // For opposite directions the cross product vanishes and gives no axis, so a half turn about the
  // given axis, or about some perpendicular one, is built instead.
  if (d < -0.99999f) {
    float half[3];
    if (axisDirection != nullptr) {
      half[0] = axis[0];
      half[1] = axis[1];
      half[2] = axis[2];
      normalise3(half);
    } else {
      float ax = std::fabs(from[0]), ay = std::fabs(from[1]), az = std::fabs(from[2]);
      half[0] = half[1] = half[2] = 0.0f;
      // The coordinate axis least aligned with from is made perpendicular to it, which avoids
      // subtracting two almost equal vectors. For from = (1, 0, 0) this picks (0, 1, 0).
      if (ax <= ay && ax <= az)
        half[0] = 1.0f;
      else if (ay <= az)
        half[1] = 1.0f;
      else
        half[2] = 1.0f;
      float along = half[0] * from[0] + half[1] * from[1] + half[2] * from[2];
      for (int i = 0; i < 3; ++i) half[i] -= along * from[i];
      normalise3(half);
    }
    const float quarter = 1.5707964f;  // pi / 2 in single precision
    float s = std::sin(quarter);
    x = half[0] * s;
    y = half[1] * s;
    z = half[2] * s;
    w = std::cos(quarter);
    return;
  }
  float angle = std::acos(d);
  float axisOut[3] = {from[1] * to[2] - from[2] * to[1], from[2] * to[0] - from[0] * to[2],
                      from[0] * to[1] - from[1] * to[0]};
  normalise3(axisOut);
  // Goes from radians to degrees to half radians, in effect angle / 2. Turning (1, 0, 0) to (0, 1,
  // 0) gives d = 0, h = 0.7854 and the quaternion (0, 0, 0.7071, 0.7071).
  float h = angle / 0.01745329f * 0.008726646f;
  float s = std::sin(h);
  x = axisOut[0] * s;
  y = axisOut[1] * s;
  z = axisOut[2] * s;
  w = std::cos(h);
}

}  // namespace qv
