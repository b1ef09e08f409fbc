/*
 * Does 4x4 matrix arithmetic in 16.16 fixed point, with float wrappers that convert, run the
 * fixed-point method and convert back. Elements lie row by row and act on column vectors, so the
 * translation is in m[3], m[7] and m[11]. A set identity flag vouches for the elements, while a
 * clear one only means that nobody knows; code that writes m must therefore clear it, or products
 * will take the wrong shortcut. Matrices with a last row of 0, 0, 0, 1 get shorter paths in
 * products, inversion, scaling and translation.
 */
#include "math/Matrix4.h"

#include <cmath>
#include <cstring>

#include "common/com_LogStream.h"
#include "math/fx_Math.h"

namespace {

constexpr int32_t IdentityElements[16] = {fx_One, 0, 0, 0, 0, fx_One, 0, 0, 0, 0, fx_One, 0, 0, 0, 0, fx_One};

// 0.5 degree in radians: half angles of rotations given in degrees.
constexpr double HalfDegree = 0.008726646;

// Rotation part of a 16.16 quaternion, as a full matrix with m[15] = 1.
// False for a zero quaternion.
bool rotationMatrix(int32_t qx, int32_t qy, int32_t qz, int32_t qw, Matrix4* r) {
  const float fx = fx_toFloat(qx);
  const float fy = fx_toFloat(qy);
  const float fz = fx_toFloat(qz);
  const float fw = fx_toFloat(qw);
  const float length = std::sqrt(fx * fx + fy * fy + fz * fz + fw * fw);
  if (!(length > 0.0f)) return false;
  // Scaling to unit length here lets callers pass a quaternion of any length; the formulas below
  // hold only for a unit one.
  const int32_t x = fx_fromFloat(fx / length);
  const int32_t y = fx_fromFloat(fy / length);
  const int32_t z = fx_fromFloat(fz / length);
  const int32_t w = fx_fromFloat(fw / length);
  const int32_t xx = 2 * fx_mul(x, x);
  const int32_t yy = 2 * fx_mul(y, y);
  const int32_t zz = 2 * fx_mul(z, z);
  const int32_t xy = 2 * fx_mul(x, y);
  const int32_t xz = 2 * fx_mul(x, z);
  const int32_t yz = 2 * fx_mul(y, z);
  const int32_t xw = 2 * fx_mul(x, w);
  const int32_t yw = 2 * fx_mul(y, w);
  const int32_t zw = 2 * fx_mul(z, w);
  std::memset(r->m, 0, sizeof r->m);
  // A quarter turn about z has z = w = 0.7071, so zz and zw are both about 1: m[0] and m[5] become
  // 0, m[1] -1 and m[4] 1, which carries the x axis onto y.
  r->m[0] = fx_One - yy - zz;
  r->m[1] = xy - zw;
  r->m[2] = xz + yw;
  r->m[4] = xy + zw;
  r->m[5] = fx_One - xx - zz;
  r->m[6] = yz - xw;
  r->m[8] = xz - yw;
  r->m[9] = yz + xw;
  r->m[10] = fx_One - xx - yy;
  r->m[15] = fx_One;
  r->identity = 0;
  return true;
}

// Angle (16.16 degrees) about an axis to a 16.16 quaternion; false for a
// zero axis.
bool angleAxisQuaternion(int32_t angle, int32_t ax, int32_t ay, int32_t az, int32_t q[4]) {
  const float x = fx_toFloat(ax);
  const float y = fx_toFloat(ay);
  const float z = fx_toFloat(az);
  const float length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0.0f)) return false;
  // A quaternion holds half the angle: 90 degrees about z gives sine and cosine 0.7071, stored as
  // 46340 in q[2] and q[3]. Dividing by length below allows an axis of any length.
  const double half = fx_toFloat(angle) * HalfDegree;
  const double s = std::sin(half);
  const double c = std::cos(half);
  q[0] = static_cast<int32_t>(s * x / length * 65536.0);
  q[1] = static_cast<int32_t>(s * y / length * 65536.0);
  q[2] = static_cast<int32_t>(s * z / length * 65536.0);
  q[3] = static_cast<int32_t>(c * 65536.0);
  return true;
}

// r = a * b; row 3 is skipped (and set to 0, 0, 0, 1) when both are affine.
void multiply(const Matrix4& a, const Matrix4& b, int32_t r[16]) {
  // With both last rows 0, 0, 0, 1 the fourth term of each sum is 0, except in column 3, where it
  // is a's own translation and is added directly. That takes 36 multiplications instead of 64.
  const bool affine = a.isAffine() && b.isAffine();
  const int rows = affine ? 3 : 4;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < 4; ++j) {
      int32_t sum = 0;
      const int terms = affine ? 3 : 4;
      for (int k = 0; k < terms; ++k) sum += fx_mul(a.m[4 * i + k], b.m[4 * k + j]);
      if (affine && j == 3) sum += a.m[4 * i + 3];
      r[4 * i + j] = sum;
    }
  }
  if (affine) {
    r[12] = 0;
    r[13] = 0;
    r[14] = 0;
    r[15] = fx_One;
  }
}

// Cannot store its finding in the flag as isIdentity does, because `a` is const.
bool knownIdentity(const Matrix4& a) { return a.identity || a.equalsIdentity(); }

// M = A M when `aOnLeft`, else M = M A. Both orders take the same
// shortcuts: an identity M becomes a copy of A (flag included), and an A
// known to be the identity changes nothing.
void multiplyInPlace(Matrix4& self, const Matrix4& a, bool aOnLeft) {
  if (self.isIdentity()) {
    self.copy(a);
    return;
  }
  if (knownIdentity(a)) return;
  // The product needs its own buffer: multiply goes on reading self.m while it writes r.
  int32_t r[16];
  if (aOnLeft)
    multiply(a, self, r);
  else
    multiply(self, a, r);
  std::memcpy(self.m, r, sizeof self.m);
  self.identity = 0;
}

}  // namespace

void Matrix4::setIdentity() {
  std::memcpy(m, IdentityElements, sizeof m);
  identity = 1;
}

// Takes the flag along with the elements, so a known identity stays known; copyElements drops that
// knowledge.
void Matrix4::copy(const Matrix4& other) {
  std::memcpy(m, other.m, sizeof m);
  identity = other.identity;
}

void Matrix4::copyFrom(const Matrix4* other) { copy(*other); }

void Matrix4::copyElements(const Matrix4& other) {
  std::memcpy(m, other.m, sizeof m);
  identity = 0;
}

void Matrix4::set(const int32_t values[16]) {
  std::memcpy(m, values, sizeof m);
  identity = 0;
}

void Matrix4::setFloats(const float values[16]) {
  for (int i = 0; i < 16; ++i) m[i] = fx_fromFloat(values[i]);
  identity = 0;
}

void Matrix4::getFloats(float out[16]) const {
  for (int i = 0; i < 16; ++i) out[i] = fx_toFloat(m[i]);
}

void Matrix4::floatIdentity(float out[16]) {
  // Indices 0, 5, 10 and 15 form the diagonal.
  for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Returns 1 on success. On 0 the matrix is unchanged, since the result is built in r and copied
// over at the end. Halving x and adding 3 inverts to doubling x and adding -6.
int Matrix4::invert() {
  int32_t r[16];
  const int32_t* a = m;
  if (isAffine()) {
    // 3x3 inverse by cofactors, translation -(inverse 3x3) t.
    const int32_t c00 = fx_mul(a[5], a[10]) - fx_mul(a[6], a[9]);
    const int32_t c01 = fx_mul(a[6], a[8]) - fx_mul(a[4], a[10]);
    const int32_t c02 = fx_mul(a[4], a[9]) - fx_mul(a[5], a[8]);
    // Expands along row 0, reusing its cofactors. For a positive determinant the check below
    // refuses raw values 0 to 3, under about 0.00006, so small scales fail: a uniform 0.03 has a
    // determinant of 0.000027.
    const int32_t det = fx_mul(a[0], c00) + fx_mul(a[1], c01) + fx_mul(a[2], c02);
    // A determinant whose quarter is 0 has no 16.16 reciprocal.
    if ((det >> 2) == 0) return 0;
    const int32_t inv = fx_reciprocal(det);
    // The inverse is the transposed cofactor matrix times 1 / det, so the cofactors of row 0 go
    // down column 0: r[0], r[4], r[8].
    r[0] = fx_mul(c00, inv);
    r[1] = fx_mul(fx_mul(a[2], a[9]) - fx_mul(a[1], a[10]), inv);
    r[2] = fx_mul(fx_mul(a[1], a[6]) - fx_mul(a[2], a[5]), inv);
    r[4] = fx_mul(c01, inv);
    r[5] = fx_mul(fx_mul(a[0], a[10]) - fx_mul(a[2], a[8]), inv);
    r[6] = fx_mul(fx_mul(a[2], a[4]) - fx_mul(a[0], a[6]), inv);
    r[8] = fx_mul(c02, inv);
    r[9] = fx_mul(fx_mul(a[1], a[8]) - fx_mul(a[0], a[9]), inv);
    r[10] = fx_mul(fx_mul(a[0], a[5]) - fx_mul(a[1], a[4]), inv);
    // Must follow the 3x3 part, whose finished elements it reads.
    for (int row = 0; row < 3; ++row)
      r[4 * row + 3] = -(fx_mul(r[4 * row], a[3]) + fx_mul(r[4 * row + 1], a[7]) + fx_mul(r[4 * row + 2], a[11]));
    r[12] = 0;
    r[13] = 0;
    r[14] = 0;
    r[15] = fx_One;
  } else {
    // Full inverse by 2x2 sub-determinants of the upper and lower halves.
    const int32_t s0 = fx_mul(a[0], a[5]) - fx_mul(a[4], a[1]);
    const int32_t s1 = fx_mul(a[0], a[6]) - fx_mul(a[4], a[2]);
    const int32_t s2 = fx_mul(a[0], a[7]) - fx_mul(a[4], a[3]);
    const int32_t s3 = fx_mul(a[1], a[6]) - fx_mul(a[5], a[2]);
    const int32_t s4 = fx_mul(a[1], a[7]) - fx_mul(a[5], a[3]);
    const int32_t s5 = fx_mul(a[2], a[7]) - fx_mul(a[6], a[3]);
    // s0 to s5 come from rows 0 and 1, c0 to c5 from rows 2 and 3, both over the column pairs 01,
    // 02, 03, 12, 13, 23. The determinant joins each s with the c of the other two columns, so s0
    // meets c5.
    const int32_t c5 = fx_mul(a[10], a[15]) - fx_mul(a[14], a[11]);
    const int32_t c4 = fx_mul(a[9], a[15]) - fx_mul(a[13], a[11]);
    const int32_t c3 = fx_mul(a[9], a[14]) - fx_mul(a[13], a[10]);
    const int32_t c2 = fx_mul(a[8], a[15]) - fx_mul(a[12], a[11]);
    const int32_t c1 = fx_mul(a[8], a[14]) - fx_mul(a[12], a[10]);
    const int32_t c0 = fx_mul(a[8], a[13]) - fx_mul(a[12], a[9]);
    const int32_t det =
        fx_mul(s0, c5) - fx_mul(s1, c4) + fx_mul(s2, c3) + fx_mul(s3, c2) - fx_mul(s4, c1) + fx_mul(s5, c0);
    if ((det >> 2) == 0) return 0;
    const int32_t inv = fx_reciprocal(det);
    r[0] = fx_mul(fx_mul(a[5], c5) - fx_mul(a[6], c4) + fx_mul(a[7], c3), inv);
    r[1] = fx_mul(-fx_mul(a[1], c5) + fx_mul(a[2], c4) - fx_mul(a[3], c3), inv);
    r[2] = fx_mul(fx_mul(a[13], s5) - fx_mul(a[14], s4) + fx_mul(a[15], s3), inv);
    r[3] = fx_mul(-fx_mul(a[9], s5) + fx_mul(a[10], s4) - fx_mul(a[11], s3), inv);
    r[4] = fx_mul(-fx_mul(a[4], c5) + fx_mul(a[6], c2) - fx_mul(a[7], c1), inv);
    r[5] = fx_mul(fx_mul(a[0], c5) - fx_mul(a[2], c2) + fx_mul(a[3], c1), inv);
    r[6] = fx_mul(-fx_mul(a[12], s5) + fx_mul(a[14], s2) - fx_mul(a[15], s1), inv);
    r[7] = fx_mul(fx_mul(a[8], s5) - fx_mul(a[10], s2) + fx_mul(a[11], s1), inv);
    r[8] = fx_mul(fx_mul(a[4], c4) - fx_mul(a[5], c2) + fx_mul(a[7], c0), inv);
    r[9] = fx_mul(-fx_mul(a[0], c4) + fx_mul(a[1], c2) - fx_mul(a[3], c0), inv);
    r[10] = fx_mul(fx_mul(a[12], s4) - fx_mul(a[13], s2) + fx_mul(a[15], s0), inv);
    r[11] = fx_mul(-fx_mul(a[8], s4) + fx_mul(a[9], s2) - fx_mul(a[11], s0), inv);
    r[12] = fx_mul(-fx_mul(a[4], c3) + fx_mul(a[5], c1) - fx_mul(a[6], c0), inv);
    r[13] = fx_mul(fx_mul(a[0], c3) - fx_mul(a[1], c1) + fx_mul(a[2], c0), inv);
    r[14] = fx_mul(-fx_mul(a[12], s3) + fx_mul(a[13], s1) - fx_mul(a[14], s0), inv);
    r[15] = fx_mul(fx_mul(a[8], s3) - fx_mul(a[9], s1) + fx_mul(a[10], s0), inv);
  }
  std::memcpy(m, r, sizeof m);
  identity = 0;
  return 1;
}

void Matrix4::transpose() {
  // Visiting only the elements above the diagonal swaps each pair once; a full loop would swap
  // them back.
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) swap(&m[4 * r + c], &m[4 * c + r]);
  identity = 0;
}

void Matrix4::transposeInPlace() { transpose(); }

// M = M S: scales columns 0 to 2 and leaves the translation alone. An affine matrix has zeros in
// row 3 there, so that row is skipped.
void Matrix4::postScale(int32_t sx, int32_t sy, int32_t sz) {
  const int rows = isAffine() ? 3 : 4;
  for (int r = 0; r < rows; ++r) {
    m[4 * r] = fx_mul(m[4 * r], sx);
    m[4 * r + 1] = fx_mul(m[4 * r + 1], sy);
    m[4 * r + 2] = fx_mul(m[4 * r + 2], sz);
  }
  identity = 0;
}

// M = M T: the offset passes through the matrix first. With m[0] = 2 and no other x terms, a tx of
// 5 adds 10 to m[3].
void Matrix4::postTranslate(int32_t tx, int32_t ty, int32_t tz) {
  const int rows = isAffine() ? 3 : 4;
  for (int r = 0; r < rows; ++r)
    m[4 * r + 3] += fx_mul(m[4 * r], tx) + fx_mul(m[4 * r + 1], ty) + fx_mul(m[4 * r + 2], tz);
  identity = 0;
}

// M = S M: scales whole rows, translation included. A translation of 10 under a scale of 2 becomes
// 20, where postScale keeps 10.
void Matrix4::preScale(int32_t sx, int32_t sy, int32_t sz) {
  const int32_t s[3] = {sx, sy, sz};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[4 * r + c] = fx_mul(m[4 * r + c], s[r]);
  identity = 0;
}

// M = T M: adds multiples of row 3, which is not written here. When affine, only the translation
// changes, by exactly tx, ty, tz.
void Matrix4::preTranslate(int32_t tx, int32_t ty, int32_t tz) {
  const int32_t t[3] = {tx, ty, tz};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[4 * r + c] += fx_mul(t[r], m[12 + c]);
  identity = 0;
}

// M = A M, so a vector meets the old matrix first and `a` second; postMultiply gives the reverse
// order.
void Matrix4::preMultiply(const Matrix4& a) { multiplyInPlace(*this, a, true); }

void Matrix4::preMultiply(const Matrix4* a) { preMultiply(*a); }

void Matrix4::postMultiply(const Matrix4& a) { multiplyInPlace(*this, a, false); }

void Matrix4::postMultiply(const Matrix4* a) { postMultiply(*a); }

// A zero quaternion leaves the matrix as it was.
void Matrix4::preRotateQuaternion(int32_t x, int32_t y, int32_t z, int32_t w) {
  Matrix4 r;
  if (rotationMatrix(x, y, z, w, &r)) preMultiply(r);
}

void Matrix4::preRotate(int32_t angle, int32_t ax, int32_t ay, int32_t az) {
  int32_t q[4];
  if (angleAxisQuaternion(angle, ax, ay, az, q)) preRotateQuaternion(q[0], q[1], q[2], q[3]);
}

void Matrix4::postRotateQuaternion(int32_t x, int32_t y, int32_t z, int32_t w) {
  Matrix4 r;
  if (rotationMatrix(x, y, z, w, &r)) postMultiply(r);
}

// The angle is in 16.16 degrees. A zero axis changes nothing, and so does a zero angle, whose
// rotation is the identity.
void Matrix4::postRotate(int32_t angle, int32_t ax, int32_t ay, int32_t az) {
  int32_t q[4];
  if (angleAxisQuaternion(angle, ax, ay, az, q)) postRotateQuaternion(q[0], q[1], q[2], q[3]);
}

// Rounds the vector to 16.16 on the way in, so its components must fit that range; the float
// transform keeps them in float throughout.
void Matrix4::transformVector4(float v[4]) const {
  int32_t x = fx_fromFloat(v[0]);
  int32_t y = fx_fromFloat(v[1]);
  int32_t z = fx_fromFloat(v[2]);
  int32_t w = fx_fromFloat(v[3]);
  transform(&x, &y, &z, &w);
  v[0] = fx_toFloat(x);
  v[1] = fx_toFloat(y);
  v[2] = fx_toFloat(z);
  v[3] = fx_toFloat(w);
}

void Matrix4::transform(int32_t* x, int32_t* y, int32_t* z, int32_t* w) const {
  // The inputs are copied because every output depends on all of them. The result is not divided
  // by w.
  const int32_t in[4] = {*x, *y, *z, *w};
  int32_t out[4];
  for (int r = 0; r < 4; ++r)
    out[r] = fx_mul(m[4 * r], in[0]) + fx_mul(m[4 * r + 1], in[1]) + fx_mul(m[4 * r + 2], in[2]) +
             fx_mul(m[4 * r + 3], in[3]);
  *x = out[0];
  *y = out[1];
  *z = out[2];
  *w = out[3];
}

void Matrix4::transform(float* x, float* y, float* z, float* w) const {
  float f[16];
  getFloats(f);
  const float in[4] = {*x, *y, *z, *w};
  float out[4];
  for (int r = 0; r < 4; ++r)
    out[r] = f[4 * r] * in[0] + f[4 * r + 1] * in[1] + f[4 * r + 2] * in[2] + f[4 * r + 3] * in[3];
  *x = out[0];
  *y = out[1];
  *z = out[2];
  *w = out[3];
}

// Takes w as 1 and ignores row 3, so it suits affine matrices; a projection's w would be lost.
void Matrix4::transformPoint(int32_t* x, int32_t* y, int32_t* z) const {
  const int32_t in[3] = {*x, *y, *z};
  int32_t out[3];
  for (int r = 0; r < 3; ++r)
    out[r] = fx_mul(m[4 * r], in[0]) + fx_mul(m[4 * r + 1], in[1]) + fx_mul(m[4 * r + 2], in[2]) + m[4 * r + 3];
  *x = out[0];
  *y = out[1];
  *z = out[2];
}

// Leaves out column 3: under a translation of 5 in x, the direction (1, 0, 0) stays as it is while
// the point moves to 6.
void Matrix4::transformDirection(int32_t* x, int32_t* y, int32_t* z) const {
  const int32_t in[3] = {*x, *y, *z};
  int32_t out[3];
  for (int r = 0; r < 3; ++r)
    out[r] = fx_mul(m[4 * r], in[0]) + fx_mul(m[4 * r + 1], in[1]) + fx_mul(m[4 * r + 2], in[2]);
  *x = out[0];
  *y = out[1];
  *z = out[2];
}

// The weights are 16.16. Affine inputs give an affine result only if the weights add up to one, as
// m[15] becomes their sum: 0.5 and 0.25 leave 0.75. Either input may be this matrix, since each
// element depends only on those at its own index.
void Matrix4::setWeightedSum(int32_t wa, const Matrix4& a, int32_t wb, const Matrix4& b) {
  for (int i = 0; i < 16; ++i) m[i] = fx_mul(wa, a.m[i]) + fx_mul(wb, b.m[i]);
  identity = 0;
}

// An exact comparison: a last row off by a single raw unit takes the full paths.
bool Matrix4::isAffine() const { return m[12] == 0 && m[13] == 0 && m[14] == 0 && m[15] == fx_One; }

bool Matrix4::isAffineMatrix() const { return isAffine(); }

bool Matrix4::equalsIdentity() const { return std::memcmp(m, IdentityElements, sizeof m) == 0; }

// Remembers a positive answer in the flag, hence not const. A negative one is not remembered, and
// the next call compares again.
bool Matrix4::isIdentity() {
  if (identity) return true;
  identity = equalsIdentity() ? 1 : 0;
  return identity != 0;
}

// Such a matrix changes only the z of a vector, whatever row 2 holds.
bool Matrix4::isIdentityExceptRow2() const {
  for (int i = 0; i < 16; ++i) {
    if (i >= 8 && i < 12) continue;
    if (m[i] != IdentityElements[i]) return false;
  }
  return true;
}

void Matrix4::swap(int32_t* a, int32_t* b) {
  const int32_t t = *a;
  *a = *b;
  *b = t;
}

void Matrix4::setElement(int32_t index, int32_t value) {
  // An index out of range is ignored. Element 7 is row 1, column 3: the y translation.
  if (index < 0 || index >= 16) return;
  m[index] = value;
  identity = 0;
}

// Not const, because isIdentity may set the flag.
void Matrix4::dump(const char* name) {
  com_LogStream::printf("=== Matrix4 === %s - %s\n", name != nullptr ? name : "",
                        isIdentity() ? "identity" : "generic");
  for (int r = 0; r < 4; ++r)
    com_LogStream::printf("\t%g, %g, %g, %g\n", static_cast<double>(fx_toFloat(m[4 * r])),
                          static_cast<double>(fx_toFloat(m[4 * r + 1])), static_cast<double>(fx_toFloat(m[4 * r + 2])),
                          static_cast<double>(fx_toFloat(m[4 * r + 3])));
}

namespace {

Matrix4 fromFloats(const float values[16]) {
  Matrix4 matrix;
  matrix.setFloats(values);
  return matrix;
}

}  // namespace

// On 0 the floats are not written. Otherwise they come back with 16.16 precision, so an entry like
// 0.000001 is lost.
int Matrix4::invertFloat(float matrix[16]) {
  Matrix4 fixed = fromFloats(matrix);
  if (!fixed.invert()) return 0;
  fixed.getFloats(matrix);
  return 1;
}

// `other` may be the same array as `matrix`: both are converted before anything is written back.
void Matrix4::postMultiplyFloat(float matrix[16], const float other[16]) {
  Matrix4 fixed = fromFloats(matrix);
  fixed.postMultiply(fromFloats(other));
  fixed.getFloats(matrix);
}

void Matrix4::postScaleFloat(float matrix[16], float sx, float sy, float sz) {
  Matrix4 fixed = fromFloats(matrix);
  fixed.postScale(fx_fromFloat(sx), fx_fromFloat(sy), fx_fromFloat(sz));
  fixed.getFloats(matrix);
}

void Matrix4::postRotateQuaternionFloat(float matrix[16], float x, float y, float z, float w) {
  Matrix4 fixed = fromFloats(matrix);
  fixed.postRotateQuaternion(fx_fromFloat(x), fx_fromFloat(y), fx_fromFloat(z), fx_fromFloat(w));
  fixed.getFloats(matrix);
}

// The angle is in degrees. With a zero axis nothing is turned, yet the matrix is still written
// back after its trip through 16.16.
void Matrix4::postRotateFloat(float matrix[16], float angle, float ax, float ay, float az) {
  Matrix4 fixed = fromFloats(matrix);
  fixed.postRotate(fx_fromFloat(angle), fx_fromFloat(ax), fx_fromFloat(ay), fx_fromFloat(az));
  fixed.getFloats(matrix);
}

void Matrix4::postTranslateFloat(float matrix[16], float tx, float ty, float tz) {
  Matrix4 fixed = fromFloats(matrix);
  fixed.postTranslate(fx_fromFloat(tx), fx_fromFloat(ty), fx_fromFloat(tz));
  fixed.getFloats(matrix);
}

// Tests the floats themselves, so 0.000001 in the last row fails here although it would turn into
// 0 in 16.16.
bool Matrix4::isAffineFloat(const float matrix[16]) {
  return matrix[12] == 0.0f && matrix[13] == 0.0f && matrix[14] == 0.0f && matrix[15] == 1.0f;
}
