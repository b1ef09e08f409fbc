/*
 * Checks a 4x4 matrix by running its operations on small hand-made inputs and comparing the stored
 * elements. Elements lie row by row in 16.16 fixed point, so an affine matrix keeps its
 * translation in m[3], m[7] and m[11]. Halves, quarters and doubles are exact in that format and
 * are compared exactly; rotations and the general inverse get a tolerance in raw units. The
 * comparison helper looks at elements alone, so the identity flag has checks of its own.
 */
#include "math/Matrix4.h"

#include <gtest/gtest.h>

#include <cstring>

#include "math/fx_Math.h"

namespace {

constexpr int32_t One = 0x10000;

// The list must hold 16 values: v is not cleared first, so a shorter list would pass on unset
// numbers and a longer one would write past its end.
Matrix4 fromRows(std::initializer_list<int32_t> values) {
  Matrix4 m;
  int32_t v[16];
  int i = 0;
  for (int32_t x : values) v[i++] = x;
  m.set(v);
  return m;
}

Matrix4 sample() {
  return fromRows({2 * One, One / 2, 0, 3 * One, 0, One, One / 4, -One, One / 8, 0, 3 * One, 5 * One, 0, 0, 0, One});
}

bool sameElements(const Matrix4& a, const Matrix4& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

// The flag is a cached answer. A translation by zero clears it although no element changes;
// isIdentity then finds the elements unchanged and sets it again.
TEST(Matrix4Identity, SetIdentitySetsTheFlagAndChangesClearIt) {
  Matrix4 m;
  m.setIdentity();
  EXPECT_TRUE(m.identity);
  EXPECT_TRUE(m.isIdentity());
  m.postTranslate(0, 0, 0);
  EXPECT_FALSE(m.identity);
  EXPECT_TRUE(m.isIdentity());
  EXPECT_TRUE(m.identity);
}

// Element 9 lies in row 2 (indices 8 to 11) and element 3 in row 0, so only the second change may
// affect isIdentityExceptRow2.
TEST(Matrix4Identity, RowTwoIsNotExaminedByTheRowTwoTest) {
  Matrix4 m;
  m.setIdentity();
  m.setElement(9, 5 * One);
  EXPECT_TRUE(m.isIdentityExceptRow2());
  EXPECT_FALSE(m.isIdentity());
  m.setElement(3, One);
  EXPECT_FALSE(m.isIdentityExceptRow2());
}

TEST(Matrix4Product, IdentityPreMultipliedByAGivesAWithTheFlagClear) {
  Matrix4 m;
  m.setIdentity();
  const Matrix4 a = sample();
  m.preMultiply(a);
  EXPECT_TRUE(sameElements(m, a));
  EXPECT_FALSE(m.identity);
}

TEST(Matrix4Product, MultiplyingByTheIdentityChangesNothing) {
  Matrix4 m = sample();
  Matrix4 id;
  id.setIdentity();
  m.preMultiply(id);
  EXPECT_TRUE(sameElements(m, sample()));
  m.postMultiply(id);
  EXPECT_TRUE(sameElements(m, sample()));
}

// The right-hand factor acts first on a point. In s * a the translation 1 is scaled to 2; in a * s
// it is added after the scaling and stays 1.
TEST(Matrix4Product, PreAndPostMultiplyOrderTheFactors) {
  const Matrix4 a = fromRows({One, 0, 0, One, 0, One, 0, 0, 0, 0, One, 0, 0, 0, 0, One});            // move x by 1
  const Matrix4 s = fromRows({2 * One, 0, 0, 0, 0, 2 * One, 0, 0, 0, 0, 2 * One, 0, 0, 0, 0, One});  // scale 2
  Matrix4 post = s;
  post.postMultiply(a);  // s * a: translate then scale
  Matrix4 pre = s;
  pre.preMultiply(a);  // a * s: scale then translate
  EXPECT_EQ(post.m[3], 2 * One);
  EXPECT_EQ(pre.m[3], One);
  EXPECT_TRUE(post.isAffine());
}

// Row 3 of p is (0, 0, 1, 0), so m[15] becomes 1 * 2 + 0 * 1 = 2. A product that skipped row 3
// would leave 0 there.
TEST(Matrix4Product, NonAffineProductUsesRowThree) {
  Matrix4 p = fromRows({One, 0, 0, 0, 0, One, 0, 0, 0, 0, One, 0, 0, 0, One, 0});
  Matrix4 t = fromRows({One, 0, 0, 0, 0, One, 0, 0, 0, 0, One, 2 * One, 0, 0, 0, One});
  p.postMultiply(t);
  EXPECT_EQ(p.m[15], 2 * One);
  EXPECT_EQ(p.m[11], 2 * One);
}

// A scale s with translation t inverts to 1/s and -t/s: x gives 1/2 and -4/2 = -2, z gives 2 and
// -1/0.5 = -2.
TEST(Matrix4Invert, AffineInverseIsExactForScaleAndTranslation) {
  Matrix4 m = fromRows({2 * One, 0, 0, 4 * One, 0, 2 * One, 0, 0, 0, 0, One / 2, One, 0, 0, 0, One});
  ASSERT_EQ(m.invert(), 1);
  const Matrix4 expected = fromRows({One / 2, 0, 0, -2 * One, 0, One / 2, 0, 0, 0, 0, 2 * One, -2 * One, 0, 0, 0, One});
  EXPECT_TRUE(sameElements(m, expected));
}

// The 1/8 in row 3 makes this matrix non-affine. Rounding may leave an element up to 64 raw units,
// about 0.001, off; i % 5 == 0 picks the diagonal 0, 5, 10, 15.
TEST(Matrix4Invert, FullInverseTimesTheMatrixIsNearTheIdentity) {
  const Matrix4 original =
      fromRows({One, One / 2, 0, One, 0, 2 * One, One / 4, 0, One / 4, 0, One, 3 * One, One / 8, 0, 0, One});
  Matrix4 inverse = original;
  ASSERT_EQ(inverse.invert(), 1);
  Matrix4 product = original;
  product.postMultiply(inverse);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], (i % 5 == 0) ? One : 0, 64) << i;
}

struct SingularCase {
  const char* name;
  Matrix4 matrix;
};

class Matrix4Singular : public ::testing::TestWithParam<SingularCase> {};

TEST_P(Matrix4Singular, InvertReturnsZeroAndLeavesTheMatrix) {
  Matrix4 m = GetParam().matrix;
  EXPECT_EQ(m.invert(), 0) << GetParam().name;
  EXPECT_TRUE(sameElements(m, GetParam().matrix)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Matrix4Singular,
    ::testing::Values(SingularCase{"zero row 0", fromRows({0, 0, 0, 0, 0, One, 0, 0, 0, 0, One, 0, 0, 0, 0, One})},
                      SingularCase{"zero row 3", fromRows({One, 0, 0, 0, 0, One, 0, 0, 0, 0, One, 0, 0, 0, 0, 0})},
                      SingularCase{"equal rows", fromRows({One, 2, 3, 0, One, 2, 3, 0, 0, 0, One, 0, 0, 0, 0, One})},
                      // A determinant of 2/65536 has no 16.16 reciprocal.
                      SingularCase{"tiny determinant",
                                   fromRows({2, 0, 0, 0, 0, One, 0, 0, 0, 0, One, 0, 0, 0, 0, One})}));

TEST(Matrix4Transform, PostTranslateAddsRowTimesTranslation) {
  Matrix4 m = fromRows({2 * One, 0, 0, 0, 0, One, 0, 0, 0, 0, One, 0, 0, 0, 0, One});
  m.postTranslate(One, 0, 0);
  EXPECT_EQ(m.m[3], 2 * One);
  EXPECT_EQ(m.m[7], 0);
}

// Pre operations work on rows, post operations on columns. m[3] is 1 after the translation, 2
// after preScale, still 2 after postScale, which here changes column 0, and 3 at the end.
TEST(Matrix4Transform, ScalesAndTranslationsAppliedOnEachSide) {
  Matrix4 m;
  m.setIdentity();
  m.postTranslate(One, 2 * One, 3 * One);
  m.preScale(2 * One, One, One);
  EXPECT_EQ(m.m[0], 2 * One);
  EXPECT_EQ(m.m[3], 2 * One);
  m.postScale(One / 2, One, One);
  EXPECT_EQ(m.m[0], One);
  EXPECT_EQ(m.m[3], 2 * One);
  m.preTranslate(One, 0, 0);
  EXPECT_EQ(m.m[3], 3 * One);
}

// The x row gives 2 * 1 + 0.5 * 2 = 3, and the translation adds 3 more. The transforms write over
// their arguments, so the inputs are set again before each call.
TEST(Matrix4Transform, PointsTakeTheTranslationAndDirectionsDoNot) {
  const Matrix4 m = sample();
  int32_t x = One, y = 2 * One, z = 0;
  m.transformPoint(&x, &y, &z);
  EXPECT_EQ(x, 2 * One + One + 3 * One);
  EXPECT_EQ(y, 2 * One - One);
  EXPECT_EQ(z, One / 8 + 5 * One);
  x = One, y = 2 * One, z = 0;
  m.transformDirection(&x, &y, &z);
  EXPECT_EQ(x, 3 * One);
  int32_t w = One;
  x = One, y = 2 * One, z = 0;
  m.transform(&x, &y, &z, &w);
  EXPECT_EQ(x, 6 * One);
  EXPECT_EQ(w, One);
  float v[4] = {1.0f, 2.0f, 0.0f, 1.0f};
  m.transformVector4(v);
  EXPECT_FLOAT_EQ(v[0], 6.0f);
  float fx = 1.0f, fy = 2.0f, fz = 0.0f, fw = 1.0f;
  m.transform(&fx, &fy, &fz, &fw);
  EXPECT_FLOAT_EQ(fy, 1.0f);
}

TEST(Matrix4Rotation, QuarterTurnAboutZTakesXToY) {
  Matrix4 m;
  m.setIdentity();
  m.postRotate(90 * One, 0, 0, One);
  int32_t x = One, y = 0, z = 0;
  m.transformDirection(&x, &y, &z);
  EXPECT_NEAR(x, 0, 8);
  EXPECT_NEAR(y, One, 8);
  EXPECT_EQ(z, 0);
}

TEST(Matrix4Rotation, PreRotationActsAfterThePostRotation) {
  Matrix4 post = fromRows({One, 0, 0, 5 * One, 0, One, 0, 0, 0, 0, One, 0, 0, 0, 0, One});
  Matrix4 pre = post;
  post.postRotate(90 * One, 0, 0, One);
  pre.preRotate(90 * One, 0, 0, One);
  // M R keeps the translation; R M rotates it.
  EXPECT_EQ(post.m[3], 5 * One);
  // The allowance is the 8 raw units of a quarter turn on a unit vector, times the translation
  // length 5.
  EXPECT_NEAR(pre.m[7], 5 * One, 40);
  EXPECT_NEAR(pre.m[3], 0, 40);
}

// A zero quaternion or axis has no direction to turn about, so the matrix must stay as it is.
TEST(Matrix4Rotation, ZeroQuaternionOrAxisChangesNothing) {
  Matrix4 m = sample();
  m.postRotateQuaternion(0, 0, 0, 0);
  m.preRotate(45 * One, 0, 0, 0);
  EXPECT_TRUE(sameElements(m, sample()));
}

// m[0] is 0.5 * 2 + 0.5 * 1 = 1.5. Transposing moves the translation from m[3] to m[12], so the
// last row is no longer (0, 0, 0, 1).
TEST(Matrix4Transform, WeightedSumAndTranspose) {
  Matrix4 a = sample();
  Matrix4 b;
  b.setIdentity();
  Matrix4 sum;
  sum.setWeightedSum(One / 2, a, One / 2, b);
  EXPECT_EQ(sum.m[0], (2 * One + One) / 2);
  EXPECT_EQ(sum.m[3], 3 * One / 2);
  a.transpose();
  EXPECT_EQ(a.m[12], 3 * One);
  EXPECT_FALSE(a.isAffine());
}

// The inputs are exact in 16.16. Scaling on the right keeps the translation at 1.5, and the
// inverse then holds 1/2 and -1.5 / 2 = -0.75.
TEST(Matrix4Float, FloatOperationsGoThroughFixedPoint) {
  float m[16];
  Matrix4::floatIdentity(m);
  EXPECT_TRUE(Matrix4::isAffineFloat(m));
  Matrix4::postTranslateFloat(m, 1.5f, 0.0f, 0.0f);
  Matrix4::postScaleFloat(m, 2.0f, 2.0f, 2.0f);
  EXPECT_FLOAT_EQ(m[3], 1.5f);
  EXPECT_FLOAT_EQ(m[0], 2.0f);
  ASSERT_EQ(Matrix4::invertFloat(m), 1);
  EXPECT_FLOAT_EQ(m[0], 0.5f);
  EXPECT_FLOAT_EQ(m[3], -0.75f);
  float singular[16] = {};
  EXPECT_EQ(Matrix4::invertFloat(singular), 0);
}

}  // namespace
