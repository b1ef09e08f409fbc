// The engine's 4x4 float matrix with an identity flag, the counted matrix
// object, and the plain four-float vector and quaternion.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qv_MemoryObjectBase.h"

template <class T>
class m3g_MemBuffer;

namespace qv {

class VertexArrayImpl;

// The products are inline: node transforms multiply them every frame. They
// use four-float vectors (GCC vector extensions: SSE on x86, plain scalar
// code on the ARM soft-float target) with the same operations in the same
// order as the scalar formula, so results agree bit for bit across CPUs.
namespace matrix_detail {
typedef float Column __attribute__((vector_size(16)));
// Columns are read and written as a vector type that may alias floats and
// needs only their alignment (in an array of 68-byte matrices most columns
// are not 16-byte aligned). Through memcpy they became 128-bit integers,
// which GCC could not pass to the vector code in registers: it read them
// back from memory.
typedef float UnalignedColumn __attribute__((vector_size(16), aligned(4), may_alias));
inline Column load(const float* p) { return *reinterpret_cast<const UnalignedColumn*>(p); }
inline void store(float* p, Column c) { *reinterpret_cast<UnalignedColumn*>(p) = c; }
typedef int32_t Bits __attribute__((vector_size(16)));
// Lanes i, j, k, l of c. With SSE2 the lanes are moved as integers: that
// instruction (pshufd) writes a new register, where the float one (shufps)
// overwrites its source and needs a register copy first, an instruction
// more per shuffle in loops that are limited by how many the CPU can issue.
template <int i, int j, int k, int l>
inline Column permute(Column c) {
#if defined(__SSE2__)
  return Column(__builtin_shufflevector(Bits(c), Bits(c), i, j, k, l));
#else
  return __builtin_shufflevector(c, c, i, j, k, l);
#endif
}
// Element i in all four lanes.
template <int i>
inline Column spread(Column c) {
  return permute<i, i, i, i>(c);
}
// Whether the 16 floats at a and at b are the same bit patterns.
inline bool sameBits(const float* a, const float* b) {
  const Bits d = (Bits(load(a)) ^ Bits(load(b))) | (Bits(load(a + 4)) ^ Bits(load(b + 4))) |
                 (Bits(load(a + 8)) ^ Bits(load(b + 8))) | (Bits(load(a + 12)) ^ Bits(load(b + 12)));
#if defined(__SSE2__)
  return __builtin_ia32_movmskps(Column(d == Bits{0, 0, 0, 0})) == 0xF;
#else
  return (d[0] | d[1] | d[2] | d[3]) == 0;
#endif
}
// Whether any lane of a vector compare's result is set.
inline bool anyLane(Bits lanes) {
#if defined(__SSE2__)
  return __builtin_ia32_movmskps(Column(lanes)) != 0;
#else
  return (lanes[0] | lanes[1] | lanes[2] | lanes[3]) != 0;
#endif
}
}  // namespace matrix_detail

struct Vector4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
};

// (x, y, z) the vector part, w the scalar; (0, 0, 0, 1) is no rotation.
struct Quat4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  // The rotation that turns direction `from` into direction `to` (both
  // with w = 0, else the quaternion is left as it is). With an axis, both
  // directions are first projected onto the plane perpendicular to it and a
  // half turn is made about it.
  void setRotation(const Vector4* from, const Vector4* to, const Vector4* axis);
};

// Column-major: element (row r, column c) is m[c * 4 + r]; vectors are
// columns multiplied from the left; an affine matrix keeps its translation
// in 12, 13, 14 and its bottom row (3, 7, 11, 15) at 0, 0, 0, 1.
//
// While the identity flag is set the matrix IS the identity and the
// elements are not consulted (only determinant, determinant3x3 and dump read
// them). An operation that makes another matrix writes all 16 elements and
// clears the flag. So an untransformed node costs nothing.
class MatrixBase {
 public:
  // The identity, flag and elements. Inline, so that a matrix made only to
  // be overwritten costs no stores.
  MatrixBase() : m_identity(1) { std::memcpy(m_elements, kIdentityElements, sizeof m_elements); }
  // Copies the flag and the elements whatever the flag: they are always
  // initialised, and a copy without a branch is cheaper than the test.
  MatrixBase(const MatrixBase& other) : m_identity(other.m_identity) {
    using namespace matrix_detail;
    store(m_elements, load(other.m_elements));
    store(m_elements + 4, load(other.m_elements + 4));
    store(m_elements + 8, load(other.m_elements + 8));
    store(m_elements + 12, load(other.m_elements + 12));
  }
  MatrixBase& operator=(const MatrixBase& other) {
    set(other);
    return *this;
  }
  // From 16 column-major floats; the flag is cleared.
  explicit MatrixBase(const float* elements);
  // The product a b, made in place of a copy of a (a world matrix from the
  // parent's and the node's own). A flagged operand gives a copy of the
  // other one.
  [[gnu::always_inline]] MatrixBase(const MatrixBase& a, const MatrixBase& b);

  void set(const MatrixBase& other) {
    m_identity = other.m_identity;
    if (!other.m_identity && &other != this) std::memcpy(m_elements, other.m_elements, sizeof m_elements);
  }
  // Sets the flag (the elements are left as they are).
  void setIdentity() { m_identity = 1; }
  bool isIdentityFlag() const { return m_identity != 0; }
  // Elements 3, 7, 11 exactly 0 and 15 exactly 1 (or the identity flag).
  bool isWUnity() const;
  float* elements() { return m_elements; }
  const float* elements() const { return m_elements; }
  // For a caller that writes all 16 elements: clears the flag.
  float* elementsForWrite() {
    m_identity = 0;
    return m_elements;
  }
  // Writes the 16 elements (the identity's when the flag is set) and clears
  // the flag.
  void materialize();

  // this = this + M, identity operands counting as the identity matrix.
  void add(const MatrixBase& other);
  // this = a A + b B.
  void setSum(float a, const MatrixBase& A, float b, const MatrixBase& B);
  void multiply(float s);
  float determinant() const;
  float determinant3x3() const;
  // Every element within 0.0001 of the identity's.
  static bool isIdentity(const float* m);
  // In place; false (and unchanged) for an exactly zero determinant. No
  // tolerance: a nearly singular matrix is inverted.
  bool invert() {
    if (m_identity) return true;
    if (isAffine()) return invertAffine(m_elements);
    return invertGeneralInPlace();
  }

  // this = this M / this = M this, the full 4x4 product (multiplyInto). The
  // operand may be this matrix's own elements.
  void postMultiply(const float* m);
  // Both flags in one test, the product as the straight path.
  [[gnu::always_inline]] void postMultiply(const MatrixBase& other) {
    if ((m_identity | other.m_identity) == 0) [[likely]] {
      multiplyInto(m_elements, other.m_elements, m_elements);
    } else if (!other.m_identity) {
      postMultiply(other.m_elements);
    }
  }
  void preMultiply(const float* m);
  void preMultiply(const MatrixBase& other) {
    if (!other.m_identity) preMultiply(other.m_elements);
  }
  // this = a b without copying a first (a world matrix from the parent's
  // and the node's composite); either operand may be this matrix. Every
  // way writes all the elements.
  [[gnu::always_inline]] void setProduct(const MatrixBase& a, const MatrixBase& b);
  void postScale(float sx, float sy, float sz);
  void preScale(float sx, float sy, float sz);
  void postTranslate(float tx, float ty, float tz);
  void preTranslate(float tx, float ty, float tz);
  // Angles in degrees.
  void preRotate(float angle, float ax, float ay, float az);
  void postRotate(float angle, float ax, float ay, float az);
  void preRotateQuat(float qx, float qy, float qz, float qw);
  void postRotateQuat(float qx, float qy, float qz, float qw);
  static void matRotateQuat(float qx, float qy, float qz, float qw, float* out);
  // The first three columns of matRotateQuat's matrix for the quaternion
  // (x, y, z, w) in q's lanes, in registers (each with its bottom-row 0),
  // for a caller that goes on with them.
  [[gnu::always_inline]] static void rotationColumns(matrix_detail::Column q, matrix_detail::Column& c0,
                                                     matrix_detail::Column& c1, matrix_detail::Column& c2);
  static void axisAngleToQuat(float angle, float ax, float ay, float az, float& qx, float& qy, float& qz, float& qw);

  void transform(Vector4& v) const;
  void transform(float& x, float& y, float& z, float& w) const;
  // Each group of four floats in place; count is a multiple of 4.
  void transform(float* vectors, int32_t count) const;
  // Every vertex of the array as (x, y, z, w) into out[4 i .. 4 i + 3], w
  // being 1 for points and 0 for directions ("0 == va" type 6; out shorter
  // than four floats per vertex type 2).
  void transform(const VertexArrayImpl* va, m3g_MemBuffer<float>& out, bool w) const;
  // A direction: by the upper-left 3x3 only.
  void transform_W0(float* v) const;
  // A point (x, y, z, 1): the upper 3x4; the bottom row is not applied.
  void transform_W1(float* v) const;
  void transpose();
  static void set_identity(float* m);
  // Destination = source transposed (column-major <-> row-major); the two
  // must not overlap.
  static void copyTransposed(float* destination, const float* source);
  // Logs the stored elements at level 2, one column per line.
  void dump(const char* name) const;

  static const MatrixBase ms_identity;

 private:
  // Elements 3, 7, 11 == 0.0f and 15 == 1.0f, tested on the bit patterns
  // (the shift drops the sign, so -0 counts as 0 as in a float compare):
  // two branches instead of eight on the product's hot path.
  static uint32_t bottomRowDifference(const float* m) {
    uint32_t e3, e7, e11, e15;
    std::memcpy(&e3, m + 3, 4);
    std::memcpy(&e7, m + 7, 4);
    std::memcpy(&e11, m + 11, 4);
    std::memcpy(&e15, m + 15, 4);
    return ((e3 | e7 | e11) << 1) | (e15 ^ 0x3F800000u);
  }
  static bool isAffine(const float* m) { return bottomRowDifference(m) == 0; }
  bool isAffine() const { return isAffine(m_elements); }
  void setElements(const float* m);
  static bool invertAffine(float* m);
  bool invertGeneralInPlace();
  // out = a b, column by column; out may be a or b. Always the full 4x4
  // product: for affine operands its bottom row comes out exactly 0, 0, 0,
  // 1 (zeros times finite values), and a test for the affine case would
  // cost more than the four multiplications it saves.
  static void multiplyInto(const float* a, const float* b, float* out);
  // The columns of a b, in registers.
  static void productColumns(const float* a, const float* b, matrix_detail::Column& c0, matrix_detail::Column& c1,
                             matrix_detail::Column& c2, matrix_detail::Column& c3);

  static constexpr float kIdentityElements[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float m_elements[16];
  uint8_t m_identity;
};

[[gnu::always_inline]] inline void MatrixBase::productColumns(const float* a, const float* b, matrix_detail::Column& c0,
                                                              matrix_detail::Column& c1, matrix_detail::Column& c2,
                                                              matrix_detail::Column& c3) {
  using namespace matrix_detail;
  Column a0 = load(a), a1 = load(a + 4), a2 = load(a + 8), a3 = load(a + 12);
  // b is loaded a column at a time and each element spread from the
  // register: four loads instead of sixteen, with the same shuffles.
  Column b0 = load(b), b1 = load(b + 4), b2 = load(b + 8), b3 = load(b + 12);
  c0 = a0 * spread<0>(b0) + a1 * spread<1>(b0) + a2 * spread<2>(b0) + a3 * spread<3>(b0);
  c1 = a0 * spread<0>(b1) + a1 * spread<1>(b1) + a2 * spread<2>(b1) + a3 * spread<3>(b1);
  c2 = a0 * spread<0>(b2) + a1 * spread<1>(b2) + a2 * spread<2>(b2) + a3 * spread<3>(b2);
  c3 = a0 * spread<0>(b3) + a1 * spread<1>(b3) + a2 * spread<2>(b3) + a3 * spread<3>(b3);
}

[[gnu::always_inline]] inline void MatrixBase::multiplyInto(const float* a, const float* b, float* out) {
  using namespace matrix_detail;
  Column c0, c1, c2, c3;
  productColumns(a, b, c0, c1, c2, c3);
  // Every operand is read before the first store.
  store(out, c0);
  store(out + 4, c1);
  store(out + 8, c2);
  store(out + 12, c3);
}

[[gnu::always_inline]] inline void MatrixBase::rotationColumns(matrix_detail::Column q, matrix_detail::Column& c0,
                                                               matrix_detail::Column& c1, matrix_detail::Column& c2) {
  // The scalar formula's operations in vector lanes, each element with the
  // same operands in the same order: element at a time it took twice the
  // instructions, a third of them to put the results into columns.
  using namespace matrix_detail;
  const Column squares = q * q;
  // ((x x + y y) + z z) + w w, in lane 0.
  const float squared = (squares + spread<1>(squares) + spread<2>(squares) + spread<3>(squares))[0];
  // Always divided: for a squared length of exactly 1 the factor is
  // exactly 1 and leaves q as it is, and a test on it was a branch that
  // random orientations mispredict.
  q *= 1.0f / std::sqrt(squared);
  const Column p = q * q;
  // 1 - 2 (y y + z z), 1 - 2 (x x + z z), 1 - 2 (x x + y y).
  const Column halfDiagonal = permute<1, 0, 0, 3>(p) + permute<2, 2, 1, 3>(p);
  const Column diagonal = Column{1.0f, 1.0f, 1.0f, 0.0f} - (halfDiagonal + halfDiagonal);
  const Column cross = q * permute<1, 2, 0, 3>(q);              // x y, y z, z x
  const Column wTimes = spread<3>(q) * permute<2, 0, 1, 3>(q);  // w z, w x, w y
  const Column halfSum = cross + wTimes, halfDifference = cross - wTimes;
  const Column sum = halfSum + halfSum;
  // Lane 3 (w w - w w) is masked to the bottom row's +0: it is NaN for an
  // infinite or NaN w.
  const Column difference = Column(Bits(halfDifference + halfDifference) & Bits{-1, -1, -1, 0});
  // The columns are (diagonal 0, sum 0, difference 2), (difference 0,
  // diagonal 1, sum 1) and (sum 2, difference 1, diagonal 2), put together
  // by shuffles of shapes that are one SSE instruction each, seven in all:
  // GCC made twenty of the direct three-source selections.
  const Column diagonalSum = __builtin_shufflevector(diagonal, sum, 0, 4, 1, 5);
  c0 = __builtin_shufflevector(diagonalSum, difference, 0, 1, 6, 7);
  c1 = permute<2, 0, 1, 3>(__builtin_shufflevector(diagonalSum, difference, 2, 3, 4, 7));
  const Column sumDiagonal = __builtin_shufflevector(sum, diagonal, 2, 6, 3, 7);
  c2 = permute<0, 2, 1, 3>(__builtin_shufflevector(sumDiagonal, difference, 0, 1, 5, 7));
}

[[gnu::always_inline]] inline MatrixBase::MatrixBase(const MatrixBase& a, const MatrixBase& b) { setProduct(a, b); }

[[gnu::always_inline]] inline void MatrixBase::setProduct(const MatrixBase& a, const MatrixBase& b) {
  using namespace matrix_detail;
  // Both flags in one test, and the product as the straight path: GCC had
  // put it out of line, behind two more taken jumps per call. Either way
  // ends in the same four stores, after every read: the other operand may
  // be this matrix.
  Column c0, c1, c2, c3;
  uint8_t identity = 0;
  if ((a.m_identity | b.m_identity) == 0) [[likely]] {
    productColumns(a.m_elements, b.m_elements, c0, c1, c2, c3);
  } else {
    const MatrixBase& other = a.m_identity ? b : a;
    identity = other.m_identity;
    const float* source = identity ? ms_identity.m_elements : other.m_elements;
    c0 = load(source);
    c1 = load(source + 4);
    c2 = load(source + 8);
    c3 = load(source + 12);
  }
  m_identity = identity;
  store(m_elements, c0);
  store(m_elements + 4, c1);
  store(m_elements + 8, c2);
  store(m_elements + 12, c3);
}

[[gnu::always_inline]] inline void MatrixBase::postMultiply(const float* m) {
  if (m_identity) {
    if (m != m_elements) std::memcpy(m_elements, m, sizeof m_elements);
    m_identity = 0;
    return;
  }
  multiplyInto(m_elements, m, m_elements);
}

[[gnu::always_inline]] inline void MatrixBase::preMultiply(const float* m) {
  if (m_identity) {
    if (m != m_elements) std::memcpy(m_elements, m, sizeof m_elements);
    m_identity = 0;
    return;
  }
  multiplyInto(m, m_elements, m_elements);
}

// Inverse of an affine matrix in place: the upper-left 3x3 by cofactors,
// the translation as minus the inverted 3x3 times the old one. False for an
// exactly zero determinant (m untouched).
[[gnu::always_inline]] inline bool MatrixBase::invertAffine(float* m) {
  // The rows of the inverse 3x3 are the cross products of the columns
  // over the determinant; their transposes are the new columns. Everything
  // stays in vector registers: taking lanes out one by one for the
  // determinant and the translation went through the stack.
  using namespace matrix_detail;
  const Column c0 = load(m), c1 = load(m + 4), c2 = load(m + 8), c3 = load(m + 12);
  const Column c0Yzx = permute<1, 2, 0, 3>(c0), c0Zxy = permute<2, 0, 1, 3>(c0);
  const Column c1Yzx = permute<1, 2, 0, 3>(c1), c1Zxy = permute<2, 0, 1, 3>(c1);
  const Column c2Yzx = permute<1, 2, 0, 3>(c2), c2Zxy = permute<2, 0, 1, 3>(c2);
  const Column r0 = c1Yzx * c2Zxy - c1Zxy * c2Yzx;
  const Column r1 = c2Yzx * c0Zxy - c2Zxy * c0Yzx;
  const Column r2 = c0Yzx * c1Zxy - c0Zxy * c1Yzx;
  // c0 . r0 as (x + y) + z, summed in lane 0. One division: the ARM
  // target has no vector unit and would make one per lane.
  const Column terms = c0 * r0;
  const float det = (terms + spread<1>(terms))[0] + terms[2];
  if (det == 0.0f) return false;  // -0 too
  // Transposed before the scaling, while the division runs: every element
  // is multiplied by the same number either way.
  const Column low = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);   // r0x r1x r0y r1y
  const Column high = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);  // r0z r1z r0w r1w
  const Column t0 = __builtin_shufflevector(low, r2, 0, 1, 4, 7);
  const Column t1 = __builtin_shufflevector(low, r2, 2, 3, 5, 7);
  const Column t2 = __builtin_shufflevector(high, r2, 0, 1, 6, 7);
  const float invDet = 1.0f / det;
  const Column n0 = t0 * invDet, n1 = t1 * invDet, n2 = t2 * invDet;
  const Column inverseTimesT = n0 * spread<0>(c3) + n1 * spread<1>(c3) + n2 * spread<2>(c3);
  // Masks write the bottom row (lane 3, whatever it computed) as 0, 0, 0,
  // 1; the new translation is minus the new 3x3 times the old one, and a
  // negation is a flip of the sign bit, so it joins the same exclusive or.
  const Bits keepXyz = {-1, -1, -1, 0};
  const Bits negateXyzOneW = {int32_t(0x80000000u), int32_t(0x80000000u), int32_t(0x80000000u), 0x3F800000};
  store(m, Column(Bits(n0) & keepXyz));
  store(m + 4, Column(Bits(n1) & keepXyz));
  store(m + 8, Column(Bits(n2) & keepXyz));
  store(m + 12, Column((Bits(inverseTimesT) & keepXyz) ^ negateXyzOneW));
  return true;
}

// The counted matrix object that the public API passes around.
class MatrixImpl : public MemoryObject, public MatrixBase {
 public:
  MatrixImpl() = default;
  explicit MatrixImpl(const MatrixBase& other) : MatrixBase(other) {}
};

}  // namespace qv
