/*
 * These tests check a 4x4 float transform, stored row by row, together with the flag that marks it
 * as a known identity. Products, rotations and inverses are held against double-precision
 * references on random matrices, and special cases against values worked out by hand. Several
 * tests compare elements bit for bit and the flag separately, since an operation must leave both
 * right. The rest cover the validating forms that raise exceptions, the fixed-point conversions,
 * the forms that work on bare arrays and the transforming of vertex arrays.
 */
#include "M3gTest.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "m3g/m3g_Transform.h"
#include "m3g/m3g_VertexArray.h"
#include "math/Matrix4.h"

namespace {

class TransformTest : public FrameworkTest {};

// The list must hold 16 values, row by row, so a translation sits at indices 3, 7 and 11.
m3g_Transform fromRows(std::initializer_list<float> values) {
  float v[16];
  int i = 0;
  for (float x : values) v[i++] = x;
  m3g_Transform t;
  t.set(v);
  return t;
}

// Compares bits, so 0 and -0 count as different and a NaN equals its own copy. The identity flag
// is not part of the comparison.
bool sameElements(const m3g_Transform& a, const m3g_Transform& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

// The product in double precision, the reference for the float paths.
template <class Left, class Right>
void referenceProduct(const Left* a, const Right* b, double* r) {
  // r must not overlap a or b, because it is filled while they are still being read. The two
  // template types let a float matrix be multiplied with a double one.
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a[4 * row + k]) * static_cast<double>(b[4 * k + c]);
      r[4 * row + c] = sum;
    }
}

// Elements lie between -4 and 4. An affine result gets the last row 0, 0, 0, 1; a general one
// keeps a random last row. Writing through getForWrite also clears the identity flag that a new
// transform starts with.
m3g_Transform randomTransform(std::mt19937& rng, bool affine) {
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  m3g_Transform t;
  for (int i = 0; i < 16; ++i) *t.getForWrite(i) = value(rng);
  if (affine) {
    *t.getForWrite(12) = 0.0f;
    *t.getForWrite(13) = 0.0f;
    *t.getForWrite(14) = 0.0f;
    *t.getForWrite(15) = 1.0f;
  }
  return t;
}

TEST_F(TransformTest, InvertingASingularMatrixFailsAndChangesNothing) {
  for (bool affine : {true, false}) {
    // The second row is twice the first, so there is no inverse whatever the last row is. That row
    // is 0, 0, 0, 1 or 0, 0, 1, 1, which covers an affine and a projective matrix.
    m3g_Transform t = fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, affine ? 0.0f : 1.0f, 1});
    const m3g_Transform before = t;
    EXPECT_FALSE(t.invert()) << affine;
    EXPECT_TRUE(sameElements(t, before)) << affine;
    // The raising form fails on the same matrix but also leaves an exception pending, which is
    // cleared before the next round.
    EXPECT_FALSE(t.invertOrRaise());
    EXPECT_EQ(pendingName(), "java/lang/ArithmeticException");
    com_Exception::clear();
  }
}

TEST_F(TransformTest, NearlySingularMatrixIsInverted) {
  // The determinant is only about 1e-9, yet the matrix has an inverse, so smallness alone must not
  // make invert refuse it.
  m3g_Transform t = fromRows({1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1});
  ASSERT_TRUE(t.invert());
  EXPECT_FLOAT_EQ(t.m[0], 1000.0f);
}

// Differential: float products and inverses against double precision on
// random affine and general matrices.
TEST_F(TransformTest, ProductsAndInversesAgreeWithDoublePrecision) {
  // The fixed seed repeats the same matrices in every run, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(1843);
  for (int trial = 0; trial < 2000; ++trial) {
    const bool affine = (trial % 2) == 0;
    m3g_Transform a = randomTransform(rng, affine);
    const m3g_Transform b = randomTransform(rng, affine);
    double expected[16];
    referenceProduct(a.m, b.m, expected);
    // Multiplying a by b from the right and b by a from the left both give a * b, so one expected
    // product serves both. The tolerance grows with the size of the expected element.
    m3g_Transform post = a;
    post.postMultiply(b);
    m3g_Transform pre = b;
    pre.preMultiply(a);
    for (int i = 0; i < 16; ++i) {
      ASSERT_NEAR(post.m[i], expected[i], 1e-4 * (1.0 + std::fabs(expected[i]))) << trial << " " << i;
      ASSERT_NEAR(pre.m[i], expected[i], 1e-4 * (1.0 + std::fabs(expected[i]))) << trial << " " << i;
    }
    m3g_Transform inverse = a;
    // A matrix that invert refuses has no inverse to check and is skipped.
    if (!inverse.invert()) continue;
    double identity[16];
    referenceProduct(a.m, inverse.m, identity);
    // Random matrices can be badly conditioned: scale the tolerance by
    // the size of the inverse.
    double largest = 1.0;
    for (float x : inverse.m) largest = std::fmax(largest, std::fabs(x));
    // Indices 0, 5, 10 and 15 are the diagonal, the ones that are multiples of 5.
    for (int i = 0; i < 16; ++i)
      ASSERT_NEAR(identity[i], (i % 5) == 0 ? 1.0 : 0.0, 1e-5 * largest * 16) << trial << " " << i;
  }
}

// The rotation of a quaternion (not necessarily of unit length) in double
// precision, row-major.
void referenceRotation(double x, double y, double z, double w, double* r) {
  // Dividing by the length makes a unit quaternion, which the formula below needs. The four
  // components must therefore not all be zero.
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  x /= n;
  y /= n;
  z /= n;
  w /= n;
  const double rows[16] = {1 - 2 * (y * y + z * z),
                           2 * (x * y - w * z),
                           2 * (x * z + w * y),
                           0,
                           2 * (x * y + w * z),
                           1 - 2 * (x * x + z * z),
                           2 * (y * z - w * x),
                           0,
                           2 * (x * z - w * y),
                           2 * (y * z + w * x),
                           1 - 2 * (x * x + y * y),
                           0,
                           0,
                           0,
                           0,
                           1};
  std::memcpy(r, rows, sizeof rows);
}

TEST_F(TransformTest, RotatingAKnownIdentityMatchesRotatingAnUnmarkedOne) {
  // A transform known to be the identity takes the rotation directly;
  // one that is the identity without the mark multiplies. Both must give
  // the same bits, and a transform that is not the identity must still be
  // multiplied.
  std::mt19937 rng(977);
  std::uniform_real_distribution<float> component(-2.0f, 2.0f);
  for (int trial = 0; trial < 500; ++trial) {
    // The components are not scaled to unit length, so the transform has to normalise them itself.
    const float q[4] = {component(rng), component(rng), component(rng), component(rng)};
    double rotation[16];
    referenceRotation(q[0], q[1], q[2], q[3], rotation);
    for (const bool pre : {false, true}) {
      m3g_Transform known;
      ASSERT_EQ(known.identity, 1);
      // Writing 1 over the 1 already there changes no element but clears the mark, which leaves an
      // identity the transform does not know to be one.
      m3g_Transform unmarked;
      *unmarked.getForWrite(0) = 1.0f;
      m3g_Transform other = randomTransform(rng, trial % 2 == 0);
      double expected[16];
      if (pre) {
        known.preRotateQuat(q[0], q[1], q[2], q[3]);
        unmarked.preRotateQuat(q[0], q[1], q[2], q[3]);
        // A rotation from the left makes the rotation the left factor; the other branch puts it on
        // the right.
        referenceProduct(rotation, other.m, expected);
        other.preRotateQuat(q[0], q[1], q[2], q[3]);
      } else {
        known.postRotateQuat(q[0], q[1], q[2], q[3]);
        unmarked.postRotateQuat(q[0], q[1], q[2], q[3]);
        referenceProduct(other.m, rotation, expected);
        other.postRotateQuat(q[0], q[1], q[2], q[3]);
      }
      ASSERT_TRUE(sameElements(known, unmarked)) << trial << (pre ? " pre" : " post");
      // Taking the rotation directly must still clear the mark, or later operations would treat
      // the rotated transform as an identity.
      EXPECT_EQ(known.identity, 0);
      for (int i = 0; i < 16; ++i) {
        ASSERT_NEAR(known.m[i], rotation[i], 1e-5) << trial << " " << i;
        ASSERT_NEAR(other.m[i], expected[i], 1e-4 * (1.0 + std::fabs(expected[i]))) << trial << " " << i;
      }
    }
  }
}

TEST_F(TransformTest, PostMultiplyOntoIdentityCopiesTheOtherWithFlagClear) {
  m3g_Transform n = fromRows({2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1});
  m3g_Transform m;
  ASSERT_EQ(m.identity, 1);
  // The product has to equal n bit for bit, and the flag must fall because m no longer holds the
  // identity.
  m.postMultiply(n);
  EXPECT_TRUE(sameElements(m, n));
  EXPECT_EQ(m.identity, 0);
}

TEST_F(TransformTest, PostMultiplyByIdentityLeavesMatrixAndFlag) {
  m3g_Transform m = fromRows({2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1});
  const m3g_Transform before = m;
  m3g_Transform identity;
  m.postMultiply(identity);
  EXPECT_TRUE(sameElements(m, before));
  // Compared with the flag as it was before, since multiplying by the identity must neither set
  // nor clear it.
  EXPECT_EQ(m.identity, before.identity);
}

// A translation from the left adds a multiple of the last row to each row above. That row is 0, 0,
// 1, 1 here, so columns 2 and 3 both change: the first row's 3 and 4 become 5 and 6. Adding to the
// last column alone would be right only for an affine matrix.
TEST_F(TransformTest, PreTranslateOnAProjectiveRowAddsMultiplesOfRowThree) {
  m3g_Transform m = fromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 1});
  m.preTranslate(2, 3, 4);
  const float expected[16] = {1, 2, 3 + 2, 4 + 2, 5, 6, 7 + 3, 8 + 3, 9, 10, 11 + 4, 12 + 4, 0, 0, 1, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m.m[i], expected[i]) << i;
}

TEST_F(TransformTest, TranslateAndScaleMatchTheirMatrices) {
  std::mt19937 rng(77);
  for (bool affine : {true, false}) {
    const m3g_Transform base = randomTransform(rng, affine);
    // Pairs an operation with the matrix it stands for; post tells whether that matrix is the
    // right or the left factor. The arguments in apply and the values in operand must be kept in
    // step.
    struct Case {
      const char* name;
      void (*apply)(m3g_Transform&);
      m3g_Transform operand;
      bool post;
    };
    // The rotations use an axis of length 2, yet their operand is a plain quarter turn about z, so
    // the length of the axis must not affect the result.
    const Case cases[] = {
        {"postTranslate", [](m3g_Transform& t) { t.postTranslate(1, -2, 3); },
         fromRows({1, 0, 0, 1, 0, 1, 0, -2, 0, 0, 1, 3, 0, 0, 0, 1}), true},
        {"preTranslate", [](m3g_Transform& t) { t.preTranslate(1, -2, 3); },
         fromRows({1, 0, 0, 1, 0, 1, 0, -2, 0, 0, 1, 3, 0, 0, 0, 1}), false},
        {"postScale", [](m3g_Transform& t) { t.postScale(2, 3, -4); },
         fromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -4, 0, 0, 0, 0, 1}), true},
        {"preScale", [](m3g_Transform& t) { t.preScale(2, 3, -4); },
         fromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -4, 0, 0, 0, 0, 1}), false},
        {"postRotate", [](m3g_Transform& t) { t.postRotate(90, 0, 0, 2); },
         fromRows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), true},
        {"preRotate", [](m3g_Transform& t) { t.preRotate(90, 0, 0, 2); },
         fromRows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), false},
    };
    for (const Case& c : cases) {
      // Each operation starts from a fresh copy of the base, so one case cannot disturb the next.
      m3g_Transform actual = base;
      c.apply(actual);
      double expected[16];
      if (c.post)
        referenceProduct(base.m, c.operand.m, expected);
      else
        referenceProduct(c.operand.m, base.m, expected);
      for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected[i], 1e-5 * (1 + std::fabs(expected[i]))) << c.name << " " << i;
      EXPECT_EQ(actual.identity, 0) << c.name;
    }
  }
}

// A zero axis is accepted only when the angle is zero too, and the transform then stays as it is.
// With an angle of 10 there is no direction to turn about, so the checked form raises and leaves
// the elements alone.
TEST_F(TransformTest, RotationByAZeroAxisAndZeroAngleChangesNothing) {
  m3g_Transform t = fromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1});
  const m3g_Transform before = t;
  t.postRotate(0, 0, 0, 0);
  EXPECT_TRUE(sameElements(t, before));
  t.postRotateChecked(0, 0, 0, 0);
  EXPECT_EQ(pendingName(), "");
  t.postRotateChecked(10, 0, 0, 0);
  EXPECT_EQ(pendingName(), "java/lang/IllegalArgumentException");
  EXPECT_TRUE(sameElements(t, before));
}

TEST_F(TransformTest, ValidatingFormsRaiseAndLeaveTheTransform) {
  struct Case {
    const char* name;
    void (*call)(m3g_Transform&);
    const char* exception;
  };
  // Static, because the lambdas below become plain function pointers and so cannot capture local
  // variables.
  static float shortArray[8];
  static float vectors[6];
  // A matrix needs 16 elements, so arrays of 8 are refused, and vectors come in fours, so a length
  // of 6 is refused.
  const Case cases[] = {
      {"get null", [](m3g_Transform& t) { t.getArray(nullptr, 16); }, "java/lang/NullPointerException"},
      {"get short", [](m3g_Transform& t) { t.getArray(shortArray, 8); }, "java/lang/IllegalArgumentException"},
      {"set null", [](m3g_Transform& t) { t.setArray(nullptr, 16); }, "java/lang/NullPointerException"},
      {"set short", [](m3g_Transform& t) { t.setArray(shortArray, 8); }, "java/lang/IllegalArgumentException"},
      {"set transform", [](m3g_Transform& t) { t.setChecked(nullptr); }, "java/lang/NullPointerException"},
      {"post null", [](m3g_Transform& t) { t.postMultiplyChecked(nullptr); }, "java/lang/NullPointerException"},
      {"zero quaternion", [](m3g_Transform& t) { t.postRotateQuatChecked(0, 0, 0, 0); },
       "java/lang/IllegalArgumentException"},
      {"transform null", [](m3g_Transform& t) { t.transformArray(nullptr, 4); }, "java/lang/NullPointerException"},
      {"transform length", [](m3g_Transform& t) { t.transformArray(vectors, 6); },
       "java/lang/IllegalArgumentException"},
  };
  for (const Case& c : cases) {
    // Cleared first, so that the name read after the call cannot come from the case before.
    com_Exception::clear();
    m3g_Transform t = fromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1});
    const m3g_Transform before = t;
    c.call(t);
    EXPECT_EQ(pendingName(), c.exception) << c.name;
    EXPECT_TRUE(sameElements(t, before)) << c.name;
  }
}

TEST_F(TransformTest, TransformArrayMapsEveryVectorUnlessIdentity) {
  // Two vectors of four: a point with w = 1, which the translation takes to (6, 6, 7, 1), and a
  // direction with w = 0, which it leaves alone.
  float v[8] = {1, 0, 0, 1, 0, 1, 0, 0};
  m3g_Transform identity;
  identity.transformArray(v, 8);
  EXPECT_EQ(v[0], 1.0f);
  m3g_Transform t;
  t.postTranslate(5, 6, 7);
  t.transformArray(v, 8);
  const float expected[8] = {6, 6, 7, 1, 0, 1, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
}

TEST_F(TransformTest, FixedPointHelpersUseTheMatrixIn1616) {
  m3g_Transform t = fromRows({2, 0, 0, 1, 0, 0.5f, 0, -1, 0, 0, 1, 0.25f, 0, 0, 0, 1});
  int32_t x = 0x10000, y = 0x20000, z = -0x10000;
  // The point is (1, 2, -1): x = 2 * 1 + 1 = 3, y = 0.5 * 2 - 1 = 0 and z = -1 + 0.25 = -0.75,
  // which is -0xC000 in 16.16.
  t.transformPointFixed(&x, &y, &z);
  EXPECT_EQ(x, 3 * 0x10000);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, -0xC000);
  x = 0x10000, y = 0x20000, z = -0x10000;
  // The direction form leaves the translation out: (1, 2, -1) becomes (2, 1, -1).
  t.transformDirectionFixed(&x, &y, &z);
  EXPECT_EQ(x, 2 * 0x10000);
  EXPECT_EQ(y, 0x10000);
  EXPECT_EQ(z, -0x10000);
  int32_t w = 0;
  x = 0x10000, y = 0x20000, z = -0x10000;
  // With w = 0 the four-component form also drops the translation, and w stays 0 because the last
  // row is 0, 0, 0, 1.
  t.transformFixed4(&x, &y, &z, &w);
  EXPECT_EQ(x, 2 * 0x10000);
  EXPECT_EQ(w, 0);
}

TEST_F(TransformTest, Matrix4ConversionsKeepTheFlag) {
  m3g_Transform t;
  Matrix4 m;
  t.toMatrix4(&m);
  EXPECT_EQ(m.identity, 1);
  EXPECT_EQ(m.m[0], 0x10000);
  t.postTranslate(1.5f, 0, 0);
  t.toMatrix4(&m);
  EXPECT_EQ(m.identity, 0);
  // 1.5 is 0x18000 in 16.16. This and the other elements are exact in both formats, so the way
  // back can be compared bit for bit.
  EXPECT_EQ(m.m[3], 0x18000);
  m3g_Transform back;
  back.setFromMatrix4(m);
  EXPECT_TRUE(sameElements(back, t));
  const int32_t fixed[16] = {0x8000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000};
  back.setFixed(fixed);
  EXPECT_FLOAT_EQ(back.m[0], 0.5f);
  EXPECT_EQ(back.identity, 0);
}

TEST_F(TransformTest, Matrix4ConversionSaturatesAndTakesNaNAsZero) {
  // A skinned mesh's bones from a damaged file may carry any value: each
  // element is defined, not a plain conversion out of range.
  const float nan = std::nanf("");
  // 16.16 reaches only from -32768 to just below 32768, so 40000 and infinity become INT32_MAX and
  // their negatives INT32_MIN, while a NaN of either sign becomes 0. The values 1.5 and -0.25 show
  // that ordinary elements between them still convert normally.
  const float values[16] = {nan, 40000.0f, -40000.0f, 1.5f, -nan, INFINITY, -INFINITY, -0.25f, 0, 0, 0, 0, 0, 0, 0, 1};
  m3g_Transform t;
  t.set(values);
  Matrix4 m;
  t.toMatrix4(&m);
  const int32_t expected[8] = {0, INT32_MAX, INT32_MIN, 0x18000, 0, INT32_MAX, INT32_MIN, -0x4000};
  EXPECT_EQ(std::vector<int32_t>(m.m, m.m + 8), std::vector<int32_t>(expected, expected + 8));
}

// getForWrite clears the flag whatever is written, even when the matrix stays an identity. dump
// compares the elements and stores the answer, so it changes the flag and is not a mere printout.
TEST_F(TransformTest, DumpStoresTheIdentityTestInTheFlag) {
  m3g_Transform t;
  *t.getForWrite(3) = 0.0f;
  EXPECT_EQ(t.identity, 0);
  t.dump("still identity");
  EXPECT_EQ(t.identity, 1);
  *t.getForWrite(3) = 2.0f;
  t.dump("moved");
  EXPECT_EQ(t.identity, 0);
}

TEST_F(TransformTest, ColumnMajorProductIsTheTransposedProduct) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    m3g_Transform a = randomTransform(rng, trial % 2 == 0);
    m3g_Transform b = randomTransform(rng, trial % 2 == 0);
    // In every fifth trial the left factor is a marked identity, so the product is checked for
    // that case too.
    if (trial % 5 == 0) a.setIdentity();
    double expected[16];
    referenceProduct(a.m, b.m, expected);
    // Element (r, c) of the product lies at 4 * c + r in the result, not at 4 * r + c as in the
    // transforms themselves.
    const float* columns = m3g_Transform::multiplyToColumnMajor(a, b);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(columns[4 * c + r], expected[4 * r + c], 1e-4 * (1 + std::fabs(expected[4 * r + c])));
  }
}

// The exception raised beforehand must not make create return null as if it had failed itself.
// What create returns is given back through destroy.
TEST_F(TransformTest, HeapTransformsAreMadeDespiteAnEarlierPendingException) {
  com_Exception::raise(com_Exception::IOException);
  const float values[16] = {1, 0, 0, 4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m3g_Transform* t = m3g_Transform::create(values);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->m[3], 4.0f);
  m3g_Transform::destroy(t);
}

// Each step is applied to a bare array and to a transform holding the same start values. Only the
// end is compared, bit for bit, so a difference in any step that carries through shows there.
TEST_F(TransformTest, ArrayFormsMatchTheTransformOperations) {
  float a[16] = {1, 2, 0, 1, 0, 1, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1};
  m3g_Transform t;
  t.set(a);
  m3g_Transform::postTranslateArray(a, 1, 2, 3);
  t.postTranslate(1, 2, 3);
  m3g_Transform::postScaleArray(a, 2, 2, 2);
  t.postScale(2, 2, 2);
  m3g_Transform::postRotateArray(a, 30, 1, 0, 0);
  t.postRotate(30, 1, 0, 0);
  // The quaternion (0, 0, 1, 1) has length sqrt(2), so both forms must normalise it alike.
  m3g_Transform::postRotateQuatArray(a, 0, 0, 1, 1);
  t.postRotateQuat(0, 0, 1, 1);
  // Squares the matrix with the same array as both arguments, so the product must not read
  // elements it has already overwritten. The transform does the same with a copy of itself.
  m3g_Transform::multiplyArray(a, a);
  t.postMultiply(m3g_Transform(t));
  ASSERT_TRUE(m3g_Transform::invertArray(a));
  ASSERT_TRUE(t.invert());
  EXPECT_EQ(std::memcmp(a, t.m, sizeof a), 0);
}

// Each vertex of three components becomes four floats, with w = 1 for points and w = 0 for
// directions. A translation of 10 along x takes (-4, 5, 6) to (6, 5, 6, 1) as a point and leaves
// it alone as a direction.
TEST_F(TransformTest, VerticesOfAnArrayAreTransformedAsPointsOrDirections) {
  com_Ref<m3g_VertexArray> vertices(new m3g_VertexArray(2, 3, 2));
  const int16_t values[6] = {1, 2, 3, -4, 5, 6};
  vertices->set(0, 2, values);
  m3g_Transform t;
  t.postTranslate(10, 0, 0);
  float out[8];
  t.transformVertices(vertices.get(), out, 8, true);
  EXPECT_EQ((std::vector<float>(out, out + 8)), (std::vector<float>{11, 2, 3, 1, 6, 5, 6, 1}));
  t.transformVertices(vertices.get(), out, 8, false);
  EXPECT_EQ((std::vector<float>(out, out + 8)), (std::vector<float>{1, 2, 3, 0, -4, 5, 6, 0}));
  m3g_Transform identity;
  // Vertices of two components are accepted too: the missing z is filled with 0, so the one vertex
  // at the origin gives 0, 0, 0, 1.
  com_Ref<m3g_VertexArray> flat(new m3g_VertexArray(1, 2, 1));
  identity.transformVertices(flat.get(), out, 4, true);
  EXPECT_EQ((std::vector<float>(out, out + 4)), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(pendingName(), "");
}

TEST_F(TransformTest, TransformVerticesChecksItsArguments) {
  com_Ref<m3g_VertexArray> vertices(new m3g_VertexArray(2, 3, 2));
  com_Ref<m3g_VertexArray> four(new m3g_VertexArray(2, 4, 2));
  m3g_Transform t;
  float out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  struct Case {
    const m3g_VertexArray* array;
    float* out;
    int32_t length;
    const char* exception;
  };
  // Two vertices need 8 floats, so a length of 7 is too short, and vertices of four components are
  // refused because w is supplied by the call.
  const Case cases[] = {{nullptr, out, 8, "java/lang/NullPointerException"},
                        {vertices.get(), nullptr, 8, "java/lang/NullPointerException"},
                        {vertices.get(), out, 7, "java/lang/IllegalArgumentException"},
                        {four.get(), out, 8, "java/lang/IllegalArgumentException"}};
  for (const Case& c : cases) {
    com_Exception::clear();
    t.transformVertices(c.array, c.out, c.length, true);
    EXPECT_EQ(pendingName(), c.exception) << c.length;
    // The 7 put there beforehand must survive, so the arguments have to be checked before anything
    // is written.
    EXPECT_EQ(out[0], 7.0f);
  }
}

}  // namespace
