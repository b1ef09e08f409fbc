/*
 * Checks the 4x4 matrix and the quaternion helper against plain reference code kept beside the
 * tests. Matrices are sixteen floats in column-major order, so row r of column c sits at c * 4 +
 * r. A matrix also carries an identity flag that overrules its stored elements; comparisons
 * therefore go through elementsOf, which honours the flag, unless the raw storage is the point.
 * The first tests accept a small tolerance, while the later ones draw random operands and demand
 * the exact bits of a scalar formula. Parameterized suites run one body over affine and projective
 * shapes.
 */
#include "qv_Matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "ozm_Log.h"
#include "ozm_Memory.h"
#include "qv_TestSupport.h"
#include "qv_VertexArray.h"

namespace {

using qv::MatrixBase;
using Elements = std::array<float, 16>;

// Reference product of two column-major matrices.
Elements product(const Elements& a, const Elements& b) {
  // Element (r, c) is row r of a dotted with column c of b. The sum starts at +0, which turns a
  // result of -0 into +0, so this reference suits comparisons by value; scalarProduct serves the
  // bitwise ones.
  Elements out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[size_t(k * 4 + r)] * b[size_t(c * 4 + k)];
      out[size_t(c * 4 + r)] = sum;
    }
  return out;
}

// A flagged matrix stands for the identity whatever it stores, so its elements must not be copied
// as they are: they may be left over from an earlier value.
Elements elementsOf(const MatrixBase& m) {
  Elements out;
  if (m.isIdentityFlag())
    MatrixBase::set_identity(out.data());
  else
    std::memcpy(out.data(), m.elements(), sizeof out);
  return out;
}

// A tolerance of 0 asks for equal values, not equal bits: +0 and -0 still match, and NaN matches
// nothing.
void expectNear(const Elements& actual, const Elements& expected, float tolerance = 1e-5f) {
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

Elements identityElements() {
  Elements e;
  MatrixBase::set_identity(e.data());
  return e;
}

// Column-major test matrices: an affine one (rotation, scale and
// translation) and a projective one (bottom row not 0, 0, 0, 1).
const Elements kAffine = {0.8f, 0.6f, 0.0f, 0.0f, -1.2f, 1.6f,  0.0f, 0.0f,
                          0.0f, 0.0f, 3.0f, 0.0f, 5.0f,  -2.0f, 7.0f, 1.0f};
// The bottom row is every fourth float from index 3: here 0.1, 0.3, -1 and 0.5, against 0, 0, 0, 1
// in the affine matrix.
const Elements kProjective = {1.5f, 0.0f, 0.2f,  0.1f,  0.0f, 2.0f, 0.0f,  0.3f,
                              0.5f, 0.0f, -1.0f, -1.0f, 1.0f, 2.0f, -0.2f, 0.5f};

// ---- identity flag ------------------------------------------------------------

TEST(IdentityFlag, NewMatrixIsFlaggedIdentity) {
  MatrixBase m;
  EXPECT_TRUE(m.isIdentityFlag());
  // A new matrix holds real identity elements besides the flag, unlike one flagged later by
  // setIdentity, which leaves the old elements in place.
  EXPECT_TRUE(MatrixBase::isIdentity(m.elements()));
}

TEST(IdentityFlag, FlaggedMatrixTransformsAVectorToItselfWhateverItsElements) {
  MatrixBase m(kProjective.data());
  // The projective elements stay in storage, so a transform that skipped the flag would return a
  // visibly different vector.
  m.setIdentity();
  qv::Vector4 v{1.0f, 2.0f, 3.0f, 4.0f};
  m.transform(v);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, 2.0f);
  EXPECT_EQ(v.z, 3.0f);
  EXPECT_EQ(v.w, 4.0f);
}

TEST(IdentityFlag, SetFromAFlaggedMatrixCopiesOnlyTheFlag) {
  MatrixBase source(kAffine.data());
  source.setIdentity();
  MatrixBase target(kProjective.data());
  // With the flag set, the sixteen floats mean nothing and are not copied; the target keeps its
  // own old ones. Code that reads elements() must look at the flag first.
  target.set(source);
  EXPECT_TRUE(target.isIdentityFlag());
  EXPECT_EQ(std::memcmp(target.elements(), kProjective.data(), sizeof kProjective), 0);
}

// A zero translation leaves the matrix alone, but scaling by 1 goes through the general path: the
// flag is cleared, and the elements must then be a valid identity by themselves.
TEST(IdentityFlag, ZeroTranslationKeepsTheFlagButUnitScaleClearsIt) {
  MatrixBase translated;
  translated.postTranslate(0, 0, 0);
  EXPECT_TRUE(translated.isIdentityFlag());
  MatrixBase scaled;
  scaled.postScale(1, 1, 1);
  EXPECT_FALSE(scaled.isIdentityFlag());
  expectNear(elementsOf(scaled), identityElements(), 0.0f);
}

TEST(IdentityFlag, ProductWithAFlaggedOperandChangesNothing) {
  MatrixBase m(kAffine.data());
  m.postMultiply(MatrixBase::ms_identity);
  m.preMultiply(MatrixBase::ms_identity);
  expectNear(elementsOf(m), kAffine, 0.0f);
}

TEST(IdentityFlag, IdentityTimesAMatrixBecomesItsCopy) {
  MatrixBase m;
  // Sixteen bare floats carry no flag, so the result is an ordinary matrix even though the left
  // side was flagged.
  m.postMultiply(kProjective.data());
  EXPECT_FALSE(m.isIdentityFlag());
  expectNear(elementsOf(m), kProjective, 0.0f);
}

// The limit applies to each element's distance from the identity and lies between the two values
// tried: 0.0001 passes, 0.0002 does not.
TEST(IdentityFlag, IsIdentityToleratesOneTenThousandth) {
  Elements e = identityElements();
  e[4] = 0.0001f;
  EXPECT_TRUE(MatrixBase::isIdentity(e.data()));
  e[4] = 0.0002f;
  EXPECT_FALSE(MatrixBase::isIdentity(e.data()));
}

// ---- sums and scalars -----------------------------------------------------------

TEST(Sums, IdentityPlusIdentityIsDiagonalTwo) {
  MatrixBase m;
  // The flagged operand has to count as ones on the diagonal, giving 1 + 1 = 2; leaving the flag
  // set would hide the sum.
  m.add(MatrixBase::ms_identity);
  EXPECT_FALSE(m.isIdentityFlag());
  Elements expected{};
  expected[0] = expected[5] = expected[10] = expected[15] = 2.0f;
  expectNear(elementsOf(m), expected, 0.0f);
}

TEST(Sums, WeightedSumOfIdentityAndMatrix) {
  MatrixBase m;
  MatrixBase other(kAffine.data());
  // The flagged operand takes part with weight 0.5 as a true identity: element 0 becomes 0.5 * 1 +
  // 0.5 * 0.8 = 0.9, and element 12 becomes 0.5 * 0 + 0.5 * 5 = 2.5.
  m.setSum(0.5f, MatrixBase::ms_identity, 0.5f, other);
  Elements expected;
  Elements identity = identityElements();
  for (size_t i = 0; i < 16; ++i) expected[i] = 0.5f * identity[i] + 0.5f * kAffine[i];
  expectNear(elementsOf(m), expected);
}

TEST(Sums, ScalarTimesIdentityIsDiagonal) {
  MatrixBase m;
  m.multiply(3.0f);
  Elements expected{};
  expected[0] = expected[5] = expected[10] = expected[15] = 3.0f;
  expectNear(elementsOf(m), expected, 0.0f);
}

// ---- products --------------------------------------------------------------------

struct ProductCase {
  const char* name;
  Elements a;
  Elements b;
};

// Matrix products do not commute, so the mixed affine and projective pairs reveal swapped
// operands, which a matrix times itself cannot.
class Products : public ::testing::TestWithParam<ProductCase> {};

TEST_P(Products, PostMultiplyIsThisTimesOperand) {
  MatrixBase m(GetParam().a.data());
  m.postMultiply(GetParam().b.data());
  expectNear(elementsOf(m), product(GetParam().a, GetParam().b));
}

TEST_P(Products, PreMultiplyIsOperandTimesThis) {
  MatrixBase m(GetParam().a.data());
  MatrixBase operand(GetParam().b.data());
  m.preMultiply(operand);
  expectNear(elementsOf(m), product(GetParam().b, GetParam().a));
}

TEST_P(Products, OperandMayBeTheMatrixItself) {
  MatrixBase m(GetParam().a.data());
  // The operand pointer leads into the matrix's own storage, so a product that overwrote elements
  // as it went would read some it had already replaced.
  m.postMultiply(m.elements());
  expectNear(elementsOf(m), product(GetParam().a, GetParam().a), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Products,
                         ::testing::Values(ProductCase{"AffineAffine", kAffine, kAffine},
                                           ProductCase{"AffineProjective", kAffine, kProjective},
                                           ProductCase{"ProjectiveAffine", kProjective, kAffine},
                                           ProductCase{"ProjectiveProjective", kProjective, kProjective}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScaleAndTranslate, PreTranslateOnProjectiveMatrixEqualsTheProductTM) {
  MatrixBase m(kProjective.data());
  m.preTranslate(1.0f, -2.0f, 3.0f);
  // Translating from the left adds multiples of the bottom row to the other rows, so every column
  // can change: element 0 becomes 1.5 + 1 * 0.1 = 1.6. Changing the last column alone is enough
  // for an affine matrix and would leave 1.5 here.
  Elements t = identityElements();
  t[12] = 1.0f;
  t[13] = -2.0f;
  t[14] = 3.0f;
  expectNear(elementsOf(m), product(t, kProjective));
}

struct ShapeCase {
  const char* name;
  Elements m;
};

class ScaleAndTranslateShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ScaleAndTranslateShapes, ShortcutsEqualTheFullProducts) {
  // The full matrices that the shortcuts stand for. From the right, a scale multiplies columns and
  // a translation changes the last column; from the left, a scale multiplies rows. For the affine
  // shape, postTranslate gives element 12 as 0.8 * 4 - 1.2 * 5 + 5 = 2.2.
  Elements s = identityElements();
  s[0] = 2.0f;
  s[5] = -3.0f;
  s[10] = 0.5f;
  Elements t = identityElements();
  t[12] = 4.0f;
  t[13] = 5.0f;
  t[14] = -6.0f;

  MatrixBase post(GetParam().m.data());
  post.postScale(2.0f, -3.0f, 0.5f);
  expectNear(elementsOf(post), product(GetParam().m, s));
  MatrixBase pre(GetParam().m.data());
  pre.preScale(2.0f, -3.0f, 0.5f);
  expectNear(elementsOf(pre), product(s, GetParam().m));
  MatrixBase postT(GetParam().m.data());
  postT.postTranslate(4.0f, 5.0f, -6.0f);
  expectNear(elementsOf(postT), product(GetParam().m, t), 1e-4f);
  MatrixBase preT(GetParam().m.data());
  preT.preTranslate(4.0f, 5.0f, -6.0f);
  expectNear(elementsOf(preT), product(t, GetParam().m), 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScaleAndTranslateShapes,
                         ::testing::Values(ShapeCase{"Affine", kAffine}, ShapeCase{"Projective", kProjective}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- inversion -------------------------------------------------------------------

TEST(Invert, DiagonalTwoBecomesDiagonalHalf) {
  Elements d{};
  d[0] = d[5] = d[10] = 2.0f;
  // A last element of 1 keeps the matrix affine, so the expected inverse has 1 there and 0.5 in
  // the other diagonal places.
  d[15] = 1.0f;
  MatrixBase m(d.data());
  ASSERT_TRUE(m.invert());
  Elements expected{};
  expected[0] = expected[5] = expected[10] = 0.5f;
  expected[15] = 1.0f;
  expectNear(elementsOf(m), expected, 0.0f);
}

TEST(Invert, IdentityStaysFlagged) {
  MatrixBase m;
  EXPECT_TRUE(m.invert());
  EXPECT_TRUE(m.isIdentityFlag());
}

class SingularMatrices : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SingularMatrices, AreReportedAndLeftUntouched) {
  MatrixBase m(GetParam().m.data());
  // The caller learns of a singular matrix from the return value and may go on using the matrix,
  // so nothing may be written before the determinant is known.
  EXPECT_FALSE(m.invert());
  expectNear(elementsOf(m), GetParam().m, 0.0f);
}

// The affine case has zeros in row 1 (indices 1, 5, 9, 13), the projective one in row 2 (indices
// 2, 6, 10, 14). The 0.5 at index 3 makes the second one projective, so both ways of inverting
// must notice a zero determinant.
INSTANTIATE_TEST_SUITE_P(ZeroRow, SingularMatrices,
                         ::testing::Values(ShapeCase{"Affine", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 2, 1}},
                                           ShapeCase{"Projective",
                                                     {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

class Inverses : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Inverses, TimesTheOriginalGiveTheIdentity) {
  MatrixBase m(GetParam().m.data());
  ASSERT_TRUE(m.invert());
  // Multiplying on both sides checks the inverse independently of how it was computed.
  expectNear(product(elementsOf(m), GetParam().m), identityElements(), 1e-5f);
  expectNear(product(GetParam().m, elementsOf(m)), identityElements(), 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Inverses,
                         ::testing::Values(ShapeCase{"Affine", kAffine}, ShapeCase{"Projective", kProjective}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Determinant, ReadsTheStoredElements) {
  MatrixBase m(kAffine.data());
  // The upper left 2x2 block gives 0.8 * 1.6 + 0.6 * 1.2 = 2, times 3 for z makes 6. With a bottom
  // row of 0, 0, 0, 1 the 3x3 determinant is the same number.
  EXPECT_NEAR(m.determinant(), 3.0f * (0.8f * 1.6f + 0.6f * 1.2f), 1e-5f);
  EXPECT_NEAR(m.determinant3x3(), m.determinant(), 1e-5f);
  // Exchanging two columns of the identity turns its determinant from 1 to -1, so a lost sign
  // would show.
  Elements swapped = identityElements();
  swapped[0] = 0.0f;
  swapped[1] = 1.0f;
  swapped[4] = 1.0f;
  swapped[5] = 0.0f;
  EXPECT_FLOAT_EQ(MatrixBase(swapped.data()).determinant(), -1.0f);
}

// ---- rotations -------------------------------------------------------------------

TEST(Rotate, PostRotateNinetyAboutZMapsXToY) {
  MatrixBase m;
  // Angles are in degrees and vectors are columns, so a positive turn about z carries +x onto +y.
  m.postRotate(90.0f, 0.0f, 0.0f, 1.0f);
  qv::Vector4 v{1.0f, 0.0f, 0.0f, 1.0f};
  m.transform(v);
  EXPECT_NEAR(v.x, 0.0f, 1e-6f);
  EXPECT_NEAR(v.y, 1.0f, 1e-6f);
  EXPECT_NEAR(v.z, 0.0f, 1e-6f);
  EXPECT_NEAR(v.w, 1.0f, 1e-6f);
}

TEST(Rotate, ZeroAngleAboutZeroAxisChangesNothing) {
  MatrixBase m;
  // With no angle there is nothing to turn, so the missing axis is accepted and not even the flag
  // changes.
  m.postRotate(0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(m.isIdentityFlag());
}

TEST(Rotate, OtherAngleAboutZeroAxisIsRefused) {
  MatrixBase m;
  EXPECT_QV_THROW(m.postRotate(30.0f, 0.0f, 0.0f, 0.0f), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "ax == 0 && ay == 0 && az == 0 && angle != 0");
  EXPECT_QV_THROW(m.postRotateQuat(0, 0, 0, 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "qx == 0 && qy == 0 && qz == 0 && qw == 0");
  // Neither refused call may have touched the matrix.
  EXPECT_TRUE(m.isIdentityFlag());
}

TEST(Rotate, PreAndPostRotateMultiplyOnTheirSide) {
  float r[16];
  float qx, qy, qz, qw;
  // The reference rotation comes from the class's own static helpers, so what this settles is the
  // side of the multiplication: the matrix times the rotation for post, the rotation times the
  // matrix for pre.
  MatrixBase::axisAngleToQuat(30.0f, 1.0f, 2.0f, 2.0f, qx, qy, qz, qw);
  MatrixBase::matRotateQuat(qx, qy, qz, qw, r);
  Elements rotation;
  std::memcpy(rotation.data(), r, sizeof r);

  MatrixBase post(kProjective.data());
  post.postRotate(30.0f, 1.0f, 2.0f, 2.0f);
  expectNear(elementsOf(post), product(kProjective, rotation));
  MatrixBase pre(kProjective.data());
  pre.preRotateQuat(qx, qy, qz, qw);
  expectNear(elementsOf(pre), product(rotation, kProjective));
}

TEST(Rotate, QuaternionIsNormalisedBeforeMakingTheMatrix) {
  float unit[16];
  float scaled[16];
  MatrixBase::matRotateQuat(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f), unit);
  // (0, 0, 3, 3) points the same way as the unit quaternion above but has a squared length of 18.
  // Without normalising, element 1, which is 2 * (x * y + z * w), would be 18 instead of 1.
  MatrixBase::matRotateQuat(0.0f, 0.0f, 3.0f, 3.0f, scaled);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(scaled[i], unit[i], 1e-6f) << i;
  EXPECT_NEAR(unit[1], 1.0f, 1e-6f);  // x axis turned onto y
}

// ---- vectors and layout ----------------------------------------------------------

TEST(Vectors, PointAndDirectionTransforms) {
  MatrixBase m(kAffine.data());
  float point[3] = {1.0f, 1.0f, 1.0f};
  // A point counts as having w = 1 and picks up the translation, so x is 0.8 - 1.2 + 5 = 4.6; a
  // direction counts as having w = 0 and leaves it out, giving -0.4.
  m.transform_W1(point);
  EXPECT_FLOAT_EQ(point[0], 0.8f - 1.2f + 5.0f);
  EXPECT_FLOAT_EQ(point[1], 0.6f + 1.6f - 2.0f);
  EXPECT_FLOAT_EQ(point[2], 3.0f + 7.0f);
  float direction[3] = {1.0f, 1.0f, 1.0f};
  m.transform_W0(direction);
  EXPECT_FLOAT_EQ(direction[0], 0.8f - 1.2f);
  EXPECT_FLOAT_EQ(direction[2], 3.0f);
}

TEST(Vectors, ArrayTransformTakesGroupsOfFour) {
  MatrixBase m(kProjective.data());
  float vectors[8] = {1, 0, 0, 0, 0, 0, 0, 1};
  // The length counts floats, not vectors: 8 means two vectors. The first picks out column 0 of
  // the matrix and the second column 3.
  m.transform(vectors, 8);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(vectors[i], kProjective[size_t(i)]);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(vectors[4 + i], kProjective[size_t(12 + i)]);
}

TEST(Layout, TransposeAndCopyTransposedSwapRowsAndColumns) {
  MatrixBase m(kProjective.data());
  m.transpose();
  float back[16];
  // Transposing twice restores the matrix; the last check, on a single element, shows that the
  // first transpose did something.
  MatrixBase::copyTransposed(back, m.elements());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], kProjective[size_t(i)]);
  EXPECT_EQ(m.elements()[1], kProjective[4]);
}

// ---- quaternion between directions ------------------------------------------------

void expectQuat(const qv::Quat4& q, float x, float y, float z, float w) {
  EXPECT_NEAR(q.x, x, 1e-6f);
  EXPECT_NEAR(q.y, y, 1e-6f);
  EXPECT_NEAR(q.z, z, 1e-6f);
  EXPECT_NEAR(q.w, w, 1e-6f);
}

TEST(SetRotation, QuarterTurnFromXToY) {
  qv::Quat4 q;
  qv::Vector4 from{1, 0, 0, 0}, to{0, 1, 0, 0};
  // A rotation quaternion holds the half angle: for 90 degrees, the sine and cosine of 45 degrees
  // are both the square root of 0.5, and z is the axis that turns x onto y.
  q.setRotation(&from, &to, nullptr);
  expectQuat(q, 0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
}

TEST(SetRotation, OppositeDirectionsTurnHalfAboutThePerpendicularAxis) {
  qv::Quat4 q;
  qv::Vector4 from{1, 0, 0, 0}, to{-1, 0, 0, 0};
  // Opposite directions have a zero cross product, which yields no axis, so a perpendicular one
  // must be chosen. For x it is y, and the half angle of 90 degrees leaves w = 0.
  q.setRotation(&from, &to, nullptr);
  expectQuat(q, 0.0f, 1.0f, 0.0f, 0.0f);
}

TEST(SetRotation, DirectionWithWLeavesTheQuaternion) {
  qv::Quat4 q;
  q.x = 0.5f;
  qv::Vector4 from{1, 0, 0, 1}, to{0, 1, 0, 0};
  // A w other than 0 means that from is not a direction. The call then changes nothing: x keeps
  // the 0.5 and w the 1 it was created with.
  q.setRotation(&from, &to, nullptr);
  EXPECT_EQ(q.x, 0.5f);
  EXPECT_EQ(q.w, 1.0f);
}

TEST(SetRotation, AxisProjectsTheDirectionsFirst) {
  qv::Quat4 q;
  // Dropping the part along z turns (1, 0, 5) into (1, 0, 0) and (0, 1, -3) into (0, 1, 0), which
  // is the quarter turn again. The axis has length 2, so the projection must allow for its length.
  qv::Vector4 from{1, 0, 5, 0}, to{0, 1, -3, 0}, axis{0, 0, 2, 0};
  q.setRotation(&from, &to, &axis);
  expectQuat(q, 0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
  qv::Vector4 along{0, 0, 1, 0};
  // Here the quaternion is reset to the identity rather than left alone: it still held the quarter
  // turn from the call before.
  q.setRotation(&along, &to, &axis);  // nothing left after projection
  expectQuat(q, 0.0f, 0.0f, 0.0f, 1.0f);
}

}  // namespace

namespace {

TEST(MatrixObject, CountedMatrixKeepsItsValueAndReturnsToTheHeap) {
  // Only the difference from this count matters, since other code may hold blocks of its own. The
  // inner scope releases the sole reference, and with it the one block the object took.
  int32_t before = ozm_memory_live_blocks();
  {
    qv::MatrixBase source(kAffine.data());
    boost::intrusive_ptr<qv::MatrixImpl> held = qv::makeObject<qv::MatrixImpl>(source);
    EXPECT_EQ(held->getRefCount(), 1);
    expectNear(elementsOf(*held), kAffine, 0.0f);
    EXPECT_EQ(ozm_memory_live_blocks(), before + 1);
  }
  EXPECT_EQ(ozm_memory_live_blocks(), before);
}

}  // namespace

namespace {

TEST_P(Products, SetProductIsTheFirstTimesTheSecond) {
  MatrixBase a(GetParam().a.data());
  MatrixBase b(GetParam().b.data());
  MatrixBase r;
  r.setProduct(a, b);
  expectNear(elementsOf(r), product(GetParam().a, GetParam().b));
  a.setProduct(a, a);  // operand is the result
  expectNear(elementsOf(a), product(GetParam().a, GetParam().a), 1e-4f);
}

TEST_P(Products, ProductConstructorIsTheFirstTimesTheSecond) {
  MatrixBase a(GetParam().a.data());
  MatrixBase b(GetParam().b.data());
  MatrixBase r(a, b);
  EXPECT_FALSE(r.isIdentityFlag());
  expectNear(elementsOf(r), product(GetParam().a, GetParam().b));
}

// A flagged operand makes the result a copy of the other one. With both flagged, the new matrix
// has no earlier elements to fall back on, so it must store a real identity as well as the flag.
TEST(IdentityFlag, ProductConstructorWithFlaggedOperandsCopiesTheOther) {
  MatrixBase a(kAffine.data());
  MatrixBase left(MatrixBase::ms_identity, a);
  expectNear(elementsOf(left), kAffine, 0.0f);
  MatrixBase right(a, MatrixBase::ms_identity);
  expectNear(elementsOf(right), kAffine, 0.0f);
  MatrixBase both(MatrixBase::ms_identity, MatrixBase::ms_identity);
  EXPECT_TRUE(both.isIdentityFlag());
  EXPECT_TRUE(MatrixBase::isIdentity(both.elements()));
}

// postMultiply by a matrix, for each pair of flags: the flagged side counts
// as the identity whatever its stale elements hold, and the product of two
// unflagged ones is the float operand's, bit for bit.
TEST(IdentityFlag, PostMultiplyByAMatrixForEveryPairOfFlags) {
  // A matrix flagged after holding other elements.
  auto flaggedOver = [](const Elements& stale) {
    MatrixBase m(stale.data());
    m.setIdentity();
    return m;
  };
  for (const bool thisFlagged : {false, true}) {
    for (const bool otherFlagged : {false, true}) {
      SCOPED_TRACE(std::string(thisFlagged ? "flagged" : "plain") + " times " + (otherFlagged ? "flagged" : "plain"));
      MatrixBase m = thisFlagged ? flaggedOver(kProjective) : MatrixBase(kAffine.data());
      const MatrixBase other = otherFlagged ? flaggedOver(kAffine) : MatrixBase(kProjective.data());
      m.postMultiply(other);
      EXPECT_EQ(m.isIdentityFlag(), thisFlagged && otherFlagged);
      // The expected value is built through the overload taking floats, starting from a fresh
      // identity when this side is flagged; a flagged right side means no multiplication at all.
      MatrixBase expected = thisFlagged ? MatrixBase() : MatrixBase(kAffine.data());
      if (!otherFlagged) expected.postMultiply(kProjective.data());
      expectNear(elementsOf(m), elementsOf(expected), 0.0f);
    }
  }
}

TEST(IdentityFlag, SetProductWithAFlaggedOperandCopiesTheOther) {
  MatrixBase a(kAffine.data());
  MatrixBase r;
  r.setProduct(MatrixBase::ms_identity, a);
  expectNear(elementsOf(r), kAffine, 0.0f);
  // The result still holds the affine elements of the product before, so only the flag can make it
  // the identity.
  r.setProduct(MatrixBase::ms_identity, MatrixBase::ms_identity);
  EXPECT_TRUE(r.isIdentityFlag());
}

}  // namespace

namespace {

TEST(Dump, LogsTheFlagAndTheStoredColumns) {
  const test_scratch::Folder folder("qv_matrix");
  std::string path = folder.file("dump.log");
  ozm_log_setfile(path.c_str(), 1);
  MatrixBase m(kAffine.data());
  // Flagging an affine matrix puts the flag and the storage at odds, so the log shows whether both
  // are reported: the title must say identity while the columns keep their old numbers.
  m.setIdentity();
  m.dump("node");
  ozm_log_setfile(nullptr, 0);
  FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) text += buffer;
  std::fclose(file);
  EXPECT_NE(text.find("=== Transform === node - identity\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\t5, -2, 7, 1\n"), std::string::npos) << text;  // the stored last column
}

}  // namespace

namespace {

// A signed-byte vertex array, as scene files store compact positions.
boost::intrusive_ptr<qv::VertexArrayImpl> byteArray(int32_t vertices, int32_t components, std::vector<int> values) {
  auto array = qv::makeObject<qv::VertexArrayImpl>(vertices, components, int32_t(qv::IVertexArray::BYTE));
  // The values are narrowed to signed bytes, so callers must stay within -128 to 127.
  std::vector<int8_t> bytes(values.begin(), values.end());
  array->set(0, vertices, m3g_MemBuffer<int8_t>(bytes.data(), int32_t(bytes.size()), false));
  return array;
}

TEST(MatrixOverVertexArray, PointsAndDirectionsAndChecks) {
  qv::MatrixBase m;
  m.postTranslate(1.0f, 2.0f, 3.0f);
  // Both calls multiply from the right, so a vertex is scaled first and then moved: (1, 0, 0)
  // becomes (2, 0, 0) and then (3, 2, 3), and (0, 0, 10) ends as (1, 2, 23). As directions they
  // are only scaled.
  m.postScale(2.0f, 2.0f, 2.0f);
  auto array = byteArray(2, 3, {1, 0, 0, 0, 0, 10});
  m3g_MemBuffer<float> out(8);
  m.transform(array.get(), out, true);
  const std::vector<float> points(out.data(), out.data() + 8);
  EXPECT_EQ(points, (std::vector<float>{3, 2, 3, 1, 1, 2, 23, 1}));
  m.transform(array.get(), out, false);
  const std::vector<float> directions(out.data(), out.data() + 8);
  EXPECT_EQ(directions, (std::vector<float>{2, 0, 0, 0, 0, 0, 20, 0}));
  // Each vertex yields four floats even though the array has three components, so two vertices
  // need 8, and 7 is one short.
  m3g_MemBuffer<float> shortOut(7);
  EXPECT_QV_THROW(m.transform(array.get(), shortOut, true), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                  "out.length() < numVertices * 4");
  EXPECT_QV_THROW(m.transform(nullptr, out, true), KW_OZM_EXCEPTION_NULL_POINTER, "0 == va");
}

}  // namespace

namespace {

// Every product takes the full 4x4 form; for affine operands it must still
// give a bottom row of exactly 0, 0, 0, 1, so that inverting or transforming
// the result keeps taking the affine shortcuts.
TEST(Products, AffineOperandsKeepAnExactAffineBottomRow) {
  // Its negative entries make bottom row terms such as 0 * -3 come out as -0; the comparisons
  // below are by value and accept a zero of either sign.
  const Elements negative = {-0.6f, 0.8f, 0.0f,  0.0f, -0.8f, -0.6f, 0.0f,  0.0f,
                             0.0f,  0.0f, -2.0f, 0.0f, -3.0f, 4.0f,  -5.0f, 1.0f};
  const Elements cases[][2] = {{kAffine, kAffine}, {kAffine, negative}, {negative, kAffine}, {negative, negative}};
  for (const auto& c : cases) {
    MatrixBase a(c[0].data());
    MatrixBase b(c[1].data());
    MatrixBase made(a, b);
    MatrixBase set;
    set.setProduct(a, b);
    MatrixBase post(a);
    post.postMultiply(b);
    MatrixBase pre(b);
    pre.preMultiply(a);
    for (const MatrixBase* r : {&made, &set, &post, &pre}) {
      EXPECT_TRUE(r->isWUnity());
      EXPECT_EQ(r->elements()[3], 0.0f);
      EXPECT_EQ(r->elements()[7], 0.0f);
      EXPECT_EQ(r->elements()[11], 0.0f);
      EXPECT_EQ(r->elements()[15], 1.0f);
      expectNear(elementsOf(*r), product(c[0], c[1]));
    }
  }
}

TEST(IdentityFlag, CopyOfAFlaggedMatrixIsFlaggedWhateverItsElements) {
  MatrixBase m(kProjective.data());
  m.setIdentity();  // the elements stay as they were
  MatrixBase copy(m);
  EXPECT_TRUE(copy.isIdentityFlag());
  // If the copy had lost the flag, its projective elements would enter this product and the result
  // would not be the plain affine matrix.
  MatrixBase r(copy, MatrixBase(kAffine.data()));
  expectNear(elementsOf(r), kAffine, 0.0f);
}

}  // namespace

namespace {

// ---- bit-exact results -------------------------------------------------------------
// The products and the affine inverse are vector code. Whatever form they
// take, every target must give what the scalar formulas below give, bit for
// bit (NaN only as NaN: the compiler may swap the operands of an addition,
// which picks another NaN payload). Operands are drawn with signed zeros,
// infinities, subnormals and magnitudes far apart, where a reordered sum or
// a dropped term shows.

uint32_t bitsOf(float f) {
  // Copying the bytes is the defined way to see a float's representation; comparing the floats
  // themselves would treat +0 and -0 as equal.
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

void expectSameBits(const float* actual, const Elements& expected, const std::string& what) {
  for (size_t i = 0; i < 16; ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << what << ", element " << i;
    } else {
      EXPECT_EQ(bitsOf(actual[i]), bitsOf(expected[i]))
          << what << ", element " << i << ": " << actual[i] << " instead of " << expected[i];
    }
  }
}

// Each element as a[r] b[c0] + a[4 + r] b[c1] + a[8 + r] b[c2] + a[12 + r]
// b[c3], added from the left.
Elements scalarProduct(const Elements& a, const Elements& b) {
  // There is no starting zero, so four terms of -0 add up to -0. Each multiplication is rounded
  // before its addition; fusing the two into one rounding could change the last bit.
  Elements out;
  for (size_t c = 0; c < 4; ++c)
    for (size_t r = 0; r < 4; ++r)
      out[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] + a[12 + r] * b[c * 4 + 3];
  return out;
}

// The rows of the inverse 3x3 are the cross products of columns 1 x 2, 2 x
// 0 and 0 x 1 over the determinant (column 0 dotted with the first, added
// from the left); the translation is minus the new 3x3 times the old one.
bool scalarAffineInverse(const Elements& m, Elements& out) {
  // Writes u x v into w, which must not overlap either input, because all three results read them.
  auto cross = [](const float* u, const float* v, float* w) {
    w[0] = u[1] * v[2] - u[2] * v[1];
    w[1] = u[2] * v[0] - u[0] * v[2];
    w[2] = u[0] * v[1] - u[1] * v[0];
  };
  float rows[3][3];
  cross(&m[4], &m[8], rows[0]);
  cross(&m[8], &m[0], rows[1]);
  cross(&m[0], &m[4], rows[2]);
  const float det = m[0] * rows[0][0] + m[1] * rows[0][1] + m[2] * rows[0][2];
  // Equality holds for -0 too, whereas a NaN determinant is not equal to zero and goes on to fill
  // the output with what follows from it. On false, out is left as it was.
  if (det == 0.0f) return false;
  // Multiplying by the reciprocal rounds twice and can differ in the last bit from dividing each
  // element, so the order of operations here is part of the expected result.
  const float invDet = 1.0f / det;
  for (size_t c = 0; c < 3; ++c) {
    for (size_t r = 0; r < 3; ++r) out[c * 4 + r] = rows[r][c] * invDet;
    out[c * 4 + 3] = 0.0f;
  }
  // This reads the inverse 3x3 from out, so it has to follow the loop above. The minus applies to
  // the finished sum, which also decides the sign of a zero.
  for (size_t r = 0; r < 3; ++r) out[12 + r] = -(out[r] * m[12] + out[4 + r] * m[13] + out[8 + r] * m[14]);
  out[15] = 1.0f;
  return true;
}

// One in eight elements a special value, the others of random sign and of a
// magnitude between 2^-24 and 2^24.
float randomElement(std::mt19937& random) {
  static const float kSpecial[] = {0.0f,     -0.0f,     1.0f,    -1.0f,     INFINITY, -INFINITY,
                                   1.0e-40f, -3.0e-39f, 3.0e38f, -1.0e-30f, 2.0e30f,  0.5f};
  std::uniform_int_distribution<int> pick(0, 7);
  if (pick(random) == 0) {
    std::uniform_int_distribution<size_t> special(0, std::size(kSpecial) - 1);
    return kSpecial[special(random)];
  }
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  std::uniform_int_distribution<int> exponent(-24, 24);
  // Scaling by a power of two leaves the random mantissa bits intact, so full-precision values
  // meet at very different magnitudes and the order of additions matters.
  const float value = std::ldexp(mantissa(random), exponent(random));
  return pick(random) < 4 ? value : -value;
}

Elements randomElements(std::mt19937& random) {
  Elements e;
  for (float& x : e) x = randomElement(random);
  return e;
}

// An affine matrix: random upper 3x4, bottom row 0, 0, 0, 1 with zeros of
// either sign. One in eight has a zero column (singular), one in eight
// column 2 a multiple of column 0 (singular or, after rounding, nearly so).
Elements randomAffine(std::mt19937& random) {
  Elements e = randomElements(random);
  std::uniform_int_distribution<int> pick(0, 7);
  // Indices 3, 7 and 11 are the bottom row's zeros. Either sign must still count as affine.
  for (size_t i : {3, 7, 11}) e[i] = pick(random) < 4 ? 0.0f : -0.0f;
  e[15] = 1.0f;
  switch (pick(random)) {
    case 0:
      for (size_t r = 0; r < 3; ++r) e[4 + r] = pick(random) < 4 ? 0.0f : -0.0f;
      break;
    case 1:
      for (size_t r = 0; r < 3; ++r) e[8 + r] = -2.0f * e[r];
      break;
    default: break;
  }
  return e;
}

constexpr int kRandomCases = 4000;

// One way of writing a product, as a plain function pointer, so the lambdas in the tables can
// capture nothing. Operands arrive as const references, so the in-place forms work on a copy,
// which takes the flag along.
struct ProductForm {
  const char* name;
  // The operation as a caller writes it; the expected result is a b.
  MatrixBase (*make)(const MatrixBase& a, const MatrixBase& b);
};

// GoogleTest finds this by argument lookup and prints the name of a failing form; without it, the
// parameter would appear as raw bytes.
void PrintTo(const ProductForm& form, std::ostream* out) { *out << form.name; }

// Operands given as matrices, whose flags count.
const ProductForm kMatrixOperandForms[] = {
    {"Constructor", [](const MatrixBase& a, const MatrixBase& b) { return MatrixBase(a, b); }},
    {"SetProduct",
     [](const MatrixBase& a, const MatrixBase& b) {
       MatrixBase r;
       r.setProduct(a, b);
       return r;
     }},
    {"SetProductIntoTheFirst",
     [](const MatrixBase& a, const MatrixBase& b) {
       MatrixBase r(a);
       r.setProduct(r, b);
       return r;
     }},
    {"SetProductIntoTheSecond",
     [](const MatrixBase& a, const MatrixBase& b) {
       MatrixBase r(b);
       r.setProduct(a, r);
       return r;
     }},
    {"PostMultiply",
     [](const MatrixBase& a, const MatrixBase& b) {
       MatrixBase r(a);
       r.postMultiply(b);
       return r;
     }},
    {"PreMultiply",
     [](const MatrixBase& a, const MatrixBase& b) {
       // The object starts as the right operand, since preMultiply puts its argument on the left.
       MatrixBase r(b);
       r.preMultiply(a);
       return r;
     }},
};

// An operand given as 16 floats, which carries no flag.
const ProductForm kElementOperandForms[] = {
    {"PostMultiplyByElements",
     [](const MatrixBase& a, const MatrixBase& b) {
       MatrixBase r(a);
       r.postMultiply(b.elements());
       return r;
     }},
    {"PreMultiplyByElements",
     [](const MatrixBase& a, const MatrixBase& b) {
       MatrixBase r(b);
       r.preMultiply(a.elements());
       return r;
     }},
};

class ProductForms : public ::testing::TestWithParam<ProductForm> {};

TEST_P(ProductForms, GiveTheScalarFormulaBitForBit) {
  // A fixed seed repeats the same draws from run to run with the same standard library, so the
  // case number in a message is enough to find a failure again.
  std::mt19937 random(20261212);
  for (int i = 0; i < kRandomCases; ++i) {
    const Elements a = randomElements(random);
    // Right operands alternate between arbitrary and affine matrices, so a special treatment of
    // affine operands would also have to give the same bits.
    const Elements b = i % 2 == 0 ? randomElements(random) : randomAffine(random);
    const MatrixBase r = GetParam().make(MatrixBase(a.data()), MatrixBase(b.data()));
    ASSERT_FALSE(r.isIdentityFlag());
    expectSameBits(r.elements(), scalarProduct(a, b), "case " + std::to_string(i));
    // The first bad case ends the test; going on could print sixteen messages for each of
    // thousands of cases.
    if (HasFailure()) return;
  }
}

// A flagged operand is the identity: its elements (here NaN) are not read,
// and the product is a copy of the other operand, or flagged itself.
class FlaggedOperands : public ::testing::TestWithParam<ProductForm> {};

TEST_P(FlaggedOperands, AreTheIdentityWhateverTheirElements) {
  Elements nan;
  // NaN spreads through any sum it enters, so even one stored element read by mistake would show
  // in the product.
  nan.fill(std::nanf(""));
  MatrixBase flagged(nan.data());
  flagged.setIdentity();
  const MatrixBase a(kProjective.data());
  const MatrixBase left = GetParam().make(flagged, a);
  EXPECT_FALSE(left.isIdentityFlag());
  expectSameBits(left.elements(), kProjective, "flagged left operand");
  const MatrixBase right = GetParam().make(a, flagged);
  EXPECT_FALSE(right.isIdentityFlag());
  expectSameBits(right.elements(), kProjective, "flagged right operand");
  EXPECT_TRUE(GetParam().make(flagged, flagged).isIdentityFlag());
}

auto formName = [](const auto& info) { return std::string(info.param.name); };
// Both tables run the scalar formula test, but the flagged operand test takes only the forms whose
// operands are matrices.
INSTANTIATE_TEST_SUITE_P(MatrixOperands, ProductForms, ::testing::ValuesIn(kMatrixOperandForms), formName);
INSTANTIATE_TEST_SUITE_P(ElementOperands, ProductForms, ::testing::ValuesIn(kElementOperandForms), formName);
INSTANTIATE_TEST_SUITE_P(MatrixOperands, FlaggedOperands, ::testing::ValuesIn(kMatrixOperandForms), formName);

// Every operand of a product may be the result: all are read before the
// first element is written.
TEST(Products, SquareOfAMatrixInPlaceGivesTheScalarFormulaBitForBit) {
  std::mt19937 random(7);
  for (int i = 0; i < kRandomCases / 4; ++i) {
    const Elements a = randomElements(random);
    const Elements expected = scalarProduct(a, a);
    MatrixBase set(a.data());
    set.setProduct(set, set);
    MatrixBase post(a.data());
    post.postMultiply(post);
    MatrixBase postElements(a.data());
    postElements.postMultiply(postElements.elements());
    MatrixBase pre(a.data());
    pre.preMultiply(pre);
    MatrixBase preElements(a.data());
    preElements.preMultiply(preElements.elements());
    // The constructor cannot write over its operands, so it serves beside the five in-place forms
    // as the case without overlap.
    const MatrixBase operand(a.data());
    MatrixBase made(operand, operand);
    const std::string what = "case " + std::to_string(i);
    for (const MatrixBase* r : {&set, &post, &postElements, &pre, &preElements, &made})
      expectSameBits(r->elements(), expected, what);
    if (HasFailure()) return;
  }
}

TEST(Invert, AffineMatrixGivesTheScalarFormulaBitForBit) {
  std::mt19937 random(42);
  int singular = 0;
  for (int i = 0; i < kRandomCases; ++i) {
    const Elements a = randomAffine(random);
    Elements expected;
    const bool invertible = scalarAffineInverse(a, expected);
    MatrixBase m(a.data());
    const std::string what = "case " + std::to_string(i);
    // Both sides must agree on which matrices are singular before elements are compared, because
    // expected is not filled in for a singular one.
    ASSERT_EQ(m.invert(), invertible) << what;
    EXPECT_FALSE(m.isIdentityFlag());
    if (invertible) {
      expectSameBits(m.elements(), expected, what);
    } else {
      ++singular;
      // Comparing bytes also notices a changed zero sign or NaN payload, which comparing values
      // would miss.
      EXPECT_EQ(std::memcmp(m.elements(), a.data(), sizeof a), 0) << what << ": a singular matrix was changed";
    }
    if (HasFailure()) return;
  }
  // About one draw in eight, some 500 of 4000, has a zero column. An infinity multiplied by such a
  // zero makes the determinant NaN, which does not count as singular, and the floor of 400 leaves
  // room for that.
  EXPECT_GT(singular, kRandomCases / 10);  // the singular shapes were drawn
}

// Unit quaternions (one in two divided by its length, so that some square
// to exactly 1 and others only nearly), arbitrary ones, and every choice of
// four from a few special components (signed zeros, axes, infinities, NaN,
// tiny and huge lengths). The bottom row is 0, 0, 0, 1 whatever the input.
TEST(Rotate, QuaternionMatrixGivesTheScalarFormulaBitForBit) {
  std::vector<std::array<float, 4>> quaternions;
  std::mt19937 random(1717);
  std::uniform_real_distribution<float> component(-1.0f, 1.0f);
  for (int i = 0; i < kRandomCases; ++i) {
    std::array<float, 4> q = {component(random), component(random), component(random), component(random)};
    if (i % 2 == 0) {
      const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
      for (float& c : q) c /= length;
    }
    quaternions.push_back(q);
  }
  for (int i = 0; i < kRandomCases; ++i)
    quaternions.push_back({randomElement(random), randomElement(random), randomElement(random), randomElement(random)});
  const float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.70710677f, 1.0e-30f, 3.0e30f, INFINITY, std::nanf("")};
  // Nine values in four places give 6561 combinations, among them the zero quaternion and lengths
  // whose squares overflow or vanish.
  for (float x : kSpecial)
    for (float y : kSpecial)
      for (float z : kSpecial)
        for (float w : kSpecial) quaternions.push_back({x, y, z, w});
  int exactlyUnit = 0;
  for (const auto& q : quaternions) {
    // The comparison is evaluated first, so this adds 1 when the squared length, summed from the
    // left, is exactly 1 and 0 otherwise.
    exactlyUnit += q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] == 1.0f;
    float r[16];
    MatrixBase::matRotateQuat(q[0], q[1], q[2], q[3], r);
    const std::string what = "quaternion " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " +
                             std::to_string(q[2]) + " " + std::to_string(q[3]);
    expectSameBits(r, qvtest::scalarRotation(q[0], q[1], q[2], q[3]), what);
    // All bits must be clear, so -0 is refused here; indices 12 to 14 are the translation, which a
    // rotation does not have.
    for (size_t i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(bitsOf(r[i]), 0u) << what << ", element " << i;
    if (HasFailure()) return;
  }
  EXPECT_GT(exactlyUnit, 100);  // both sides of the normalisation were taken
}

// A determinant of exactly -0 is zero as well: no inverse, nothing written.
TEST(Invert, NegativeZeroDeterminantIsSingular) {
  // Column 1 is zero, so its cross product with column 2 is (0, 0, 0). Dotted with column 0, that
  // gives -1 * 0 three times, and the sum of three -0 terms is -0. A check that looked for the
  // bits of +0 would miss it.
  const Elements m = {-1.0f, -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                      2.0f,  3.0f,  4.0f,  0.0f, 5.0f, 6.0f, 7.0f, 1.0f};
  Elements unused;
  ASSERT_FALSE(scalarAffineInverse(m, unused));
  MatrixBase matrix(m.data());
  EXPECT_FALSE(matrix.invert());
  EXPECT_EQ(std::memcmp(matrix.elements(), m.data(), sizeof m), 0);
}

// Only a bottom row of exactly 0, 0, 0, 1 (zeros of either sign) takes the
// affine formula, which writes 0, 0, 0, 1 back; anything else, even a
// subnormal or one unit in the last place off, takes the general 4x4
// formula, whose bottom row is computed.
TEST(Invert, OnlyAnExactlyAffineBottomRowTakesTheAffineFormula) {
  struct Case {
    const char* name;
    size_t index;
    float value;
    bool affine;
  };
  // The single changed element decides the path. 1.0e-45f rounds to the smallest subnormal, and
  // 1.0000001f is the next float above 1, so treating nearly affine as affine, or flushing
  // subnormals to zero, would take the wrong formula.
  const Case cases[] = {
      {"NegativeZeroAt3", 3, -0.0f, true},         {"NegativeZeroAt11", 11, -0.0f, true},
      {"SubnormalAt7", 7, 1.0e-45f, false},        {"NegativeSubnormalAt3", 3, -1.0e-45f, false},
      {"OneUlpAbove1At15", 15, 1.0000001f, false}, {"HalfAt15", 15, 0.5f, false},
      {"MinusOneAt15", 15, -1.0f, false},
  };
  for (const Case& c : cases) {
    Elements e = kAffine;
    e[c.index] = c.value;
    MatrixBase m(e.data());
    ASSERT_TRUE(m.invert()) << c.name;
    const float* inverse = m.elements();
    if (c.affine) {
      Elements expected;
      ASSERT_TRUE(scalarAffineInverse(e, expected));
      expectSameBits(inverse, expected, c.name);
    } else {
      // The affine formula writes +0, +0, +0, 1, so the bits tell the two paths apart: even a -0
      // in the bottom row shows that it was computed.
      const bool affineBottomRow =
          bitsOf(inverse[3]) == 0 && bitsOf(inverse[7]) == 0 && bitsOf(inverse[11]) == 0 && inverse[15] == 1.0f;
      EXPECT_FALSE(affineBottomRow) << c.name << ": inverted as if affine";
      expectNear(product(elementsOf(m), e), identityElements(), 1e-5f);
    }
  }
}

}  // namespace
