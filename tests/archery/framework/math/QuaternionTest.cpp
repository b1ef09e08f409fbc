/*
 * Checks quaternion interpolation, products, logarithms and conversions against results worked out
 * by hand or rebuilt another way. Angles are in degrees, and plain vectors travel as quaternions
 * with w = 0. A quaternion and its negation are the same rotation but count as different here,
 * because the comparison goes component by component; a check that does not care about the sign
 * has to align it first. Two parameter tables drive the slerp endpoint and matrix conversion
 * checks.
 */
#include "math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float Tolerance = 1e-5f;

void expectNear(const Quaternion& actual, const Quaternion& expected, float tolerance = Tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
  EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// The input must not be tiny, since normalize turns such a quaternion into the identity.
Quaternion unit(float x, float y, float z, float w) {
  Quaternion q(x, y, z, w);
  q.normalize();
  return q;
}

Quaternion negated(Quaternion q) {
  q.scale(-1.0f);
  return q;
}

struct SlerpCase {
  const char* name;
  Quaternion q0;
  Quaternion q1;
};

class SlerpEndpoints : public ::testing::TestWithParam<SlerpCase> {};

// The sign must survive: for the opposite pairs, t = 1 has to give -q0 and not the equal rotation
// q0. That sets slerp apart from slerpShortest.
TEST_P(SlerpEndpoints, ZeroGivesTheFirstAndOneTheSecond) {
  const SlerpCase c = GetParam();
  Quaternion r;
  r.slerp(0.0f, c.q0, c.q1);
  expectNear(r, c.q0);
  r.slerp(1.0f, c.q0, c.q1);
  expectNear(r, c.q1);
}

// Normalizes to about (0.217, -0.434, 0.108, 0.868). No component is zero and no two are equal, so
// a dropped or swapped one shows up.
const Quaternion Tilted = unit(0.2f, -0.4f, 0.1f, 0.8f);

INSTANTIATE_TEST_SUITE_P(
    Table, SlerpEndpoints,
    ::testing::Values(SlerpCase{"equal", Tilted, Tilted}, SlerpCase{"general", Tilted, unit(-0.5f, 0.3f, 0.7f, 0.2f)},
                      SlerpCase{"orthogonal", Quaternion(0, 0, 0, 1), Quaternion(1, 0, 0, 0)},
                      SlerpCase{"opposite", Tilted, negated(Tilted)},
                      SlerpCase{"opposite identity", Quaternion(0, 0, 0, 1), Quaternion(0, 0, 0, -1)}));

// Opposite quaternions are half a turn apart on the sphere, where the sine that slerp normally
// divides by is zero. The path is then a free choice, but it must keep length 1 and be at right
// angles to both ends halfway.
TEST(Quaternion, SlerpBetweenOppositesStaysOnTheUnitSphere) {
  Quaternion r;
  for (float t : {0.25f, 0.5f, 0.75f}) {
    r.slerp(t, Tilted, negated(Tilted));
    EXPECT_NEAR(std::sqrt(r.dot(r)), 1.0f, Tolerance) << t;
  }
  r.slerp(0.5f, Tilted, negated(Tilted));
  EXPECT_NEAR(r.dot(Tilted), 0.0f, Tolerance);
}

TEST(Quaternion, SlerpMidpointOfAQuarterTurnIsTheEighthTurn) {
  Quaternion a;
  a.setIdentity();
  Quaternion b;
  b.setAngleAxis(90.0f, 0, 0, 1);
  Quaternion mid;
  mid.slerp(0.5f, a, b);
  Quaternion expected;
  expected.setAngleAxis(45.0f, 0, 0, 1);
  expectNear(mid, expected);
}

// The dot product of a and -b is -cos(10 degrees), which is negative, so the second input is
// flipped back to b. Halfway between 10 and 30 degrees is then 20.
TEST(Quaternion, SlerpShortestTakesTheNearSign) {
  Quaternion a;
  a.setAngleAxis(10.0f, 0, 1, 0);
  Quaternion b;
  b.setAngleAxis(30.0f, 0, 1, 0);
  Quaternion r;
  r.slerpShortest(1.0f, a, negated(b));
  expectNear(r, b);
  r.slerpShortest(0.5f, a, negated(b));
  Quaternion expected;
  expected.setAngleAxis(20.0f, 0, 1, 0);
  expectNear(r, expected);
}

TEST(Quaternion, SquadEndpointsAreTheKeys) {
  Quaternion q0;
  q0.setAngleAxis(10.0f, 1, 0, 0);
  Quaternion q1;
  q1.setAngleAxis(80.0f, 1, 0, 0);
  Quaternion s0 = q0;
  Quaternion s1 = q1;
  Quaternion r;
  r.squad(0.0f, q0, s0, s1, q1);
  expectNear(r, q0);
  r.squad(1.0f, q0, s0, s1, q1);
  expectNear(r, q1);
}

TEST(Quaternion, AngleAxisRoundTrip) {
  Quaternion q;
  q.setAngleAxis(60.0f, 0, 2, 0);
  float angle = 0, x = 0, y = 0, z = 0;
  q.getAngleAxis(&angle, &x, &y, &z);
  EXPECT_NEAR(angle, 60.0f, 1e-3f);
  EXPECT_NEAR(y, 1.0f, Tolerance);
}

// A default-constructed quaternion acts as the identity. The outputs start at -1 so that one left
// unwritten fails the check.
TEST(Quaternion, IdentityHasAngleZeroAboutZ) {
  Quaternion q;
  float angle = -1, x = -1, y = -1, z = -1;
  q.getAngleAxis(&angle, &x, &y, &z);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 1.0f);
}

TEST(Quaternion, ProductIsHamiltonsWithThisOnTheLeft) {
  Quaternion i(1, 0, 0, 0);
  i.mul(Quaternion(0, 1, 0, 0));
  expectNear(i, Quaternion(0, 0, 1, 0));
  Quaternion j(0, 1, 0, 0);
  j.mul(Quaternion(1, 0, 0, 0));
  expectNear(j, Quaternion(0, 0, -1, 0));
}

// The first length is about 0.0014; plain division would give (0.707, 0, 0, 0.707), but lengths
// this small fall back to the identity. The second is 5, giving 3/5 and 4/5.
TEST(Quaternion, NormalizeOfATinyQuaternionGivesTheIdentity) {
  Quaternion q(0.001f, 0.0f, 0.0f, 0.001f);
  q.normalize();
  expectNear(q, Quaternion(0, 0, 0, 1));
  Quaternion r(0, 3, 0, 4);
  r.normalize();
  expectNear(r, Quaternion(0, 0.6f, 0, 0.8f));
}

TEST(Quaternion, ConjugateFlipsTheVectorPart) {
  Quaternion q(1, -2, 3, 4);
  q.conjugate();
  expectNear(q, Quaternion(-1, 2, -3, 4));
}

// The identity has no axis, so its logarithm must come out as zero without a division by the zero
// vector length.
TEST(Quaternion, ExpUndoesLog) {
  Quaternion q;
  q.setAngleAxis(70.0f, 1, 1, 0);
  Quaternion l = q;
  l.log();
  EXPECT_EQ(l.w, 0.0f);
  Quaternion back;
  back.exp(l);
  expectNear(back, q);
  Quaternion identity;
  identity.log();
  expectNear(identity, Quaternion(0, 0, 0, 0));
}

TEST(Quaternion, LogRelativeOfEqualRotationsIsZero) {
  Quaternion q;
  q.setAngleAxis(40.0f, 0, 0, 1);
  Quaternion r;
  r.logRelative(q, q);
  expectNear(r, Quaternion(0, 0, 0, 0));
}

TEST(Quaternion, RotationBetweenXAndYIsAboutNinetyDegreesAboutZ) {
  Quaternion q;
  ASSERT_TRUE(q.setRotationBetween(Quaternion(1, 0, 0, 0), Quaternion(0, 1, 0, 0), nullptr));
  float angle = 0, x = 0, y = 0, z = 0;
  q.getAngleAxis(&angle, &x, &y, &z);
  EXPECT_NEAR(angle, 90.0f, 0.2f);
  EXPECT_NEAR(z, 1.0f, Tolerance);
}

// The cross product of opposite vectors is zero and names no axis, so one at right angles has to
// be picked; for x it is y.
TEST(Quaternion, RotationBetweenOppositesIsHalfATurnAboutY) {
  Quaternion q;
  ASSERT_TRUE(q.setRotationBetween(Quaternion(1, 0, 0, 0), Quaternion(-1, 0, 0, 0), nullptr));
  float angle = 0, x = 0, y = 0, z = 0;
  q.getAngleAxis(&angle, &x, &y, &z);
  EXPECT_NEAR(angle, 180.0f, 0.01f);
  EXPECT_NEAR(y, 1.0f, Tolerance);
}

// Lengths 2 and 1 in the same direction count as equal. A zero vector is accepted too, and q
// starts at (1, 2, 3, 4) to show that the identity is really written.
TEST(Quaternion, RotationBetweenEqualOrZeroVectorsIsTheIdentity) {
  Quaternion q(1, 2, 3, 4);
  ASSERT_TRUE(q.setRotationBetween(Quaternion(0, 2, 0, 0), Quaternion(0, 1, 0, 0), nullptr));
  expectNear(q, Quaternion(0, 0, 0, 1));
  ASSERT_TRUE(q.setRotationBetween(Quaternion(0, 0, 0, 0), Quaternion(0, 1, 0, 0), nullptr));
  expectNear(q, Quaternion(0, 0, 0, 1));
}

// Without their z parts, 5 and -3, the vectors are (1, 0) and (0, 1), a quarter turn apart.
TEST(Quaternion, RotationBetweenAboutAnAxisIgnoresTheAxisComponent) {
  Quaternion q;
  const Quaternion axis(0, 0, 1, 0);
  ASSERT_TRUE(q.setRotationBetween(Quaternion(1, 0, 5, 0), Quaternion(0, 1, -3, 0), &axis));
  float angle = 0, x = 0, y = 0, z = 0;
  q.getAngleAxis(&angle, &x, &y, &z);
  EXPECT_NEAR(angle, 90.0f, 0.2f);
  EXPECT_NEAR(z, 1.0f, Tolerance);
}

TEST(Quaternion, RotationBetweenRefusesNonZeroW) {
  Quaternion q;
  EXPECT_FALSE(q.setRotationBetween(Quaternion(1, 0, 0, 1), Quaternion(0, 1, 0, 0), nullptr));
}

// Rotation matrix of q with element (r, c) stored at p[4c + r]: the order
// setFromMatrix reads.
void columnMajorRotation(const Quaternion& q, float p[16]) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  // These formulas give a rotation only for a q of unit length.
  const float r[3][3] = {{1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * w, 2 * x * z + 2 * y * w},
                         {2 * x * y + 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * w},
                         {2 * x * z - 2 * y * w, 2 * y * z + 2 * x * w, 1 - 2 * x * x - 2 * y * y}};
  for (int i = 0; i < 16; ++i) p[i] = 0.0f;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) p[4 * col + row] = r[row][col];
  p[15] = 1.0f;
}

class FromMatrix : public ::testing::TestWithParam<Quaternion> {};

TEST_P(FromMatrix, RecoversTheRotation) {
  float p[16];
  columnMajorRotation(GetParam(), p);
  Quaternion q;
  q.setFromMatrix(p);
  // q and -q build the same matrix, so the sign cannot be recovered and is matched before
  // comparing.
  if (q.dot(GetParam()) < 0) q.scale(-1.0f);
  expectNear(q, GetParam(), 1e-4f);
}

// The matrix trace is 4 * w * w - 1: about 2 for Tilted, but negative for the others, whose w is
// zero or small. Those cannot be recovered by dividing by w, so x, y and z each get a case where
// they dominate, and the last has x and y tied.
INSTANTIATE_TEST_SUITE_P(Table, FromMatrix,
                         ::testing::Values(Tilted, unit(1, 0, 0, 0), unit(0, 1, 0, 0.01f), unit(0.1f, 0.2f, 1, 0.05f),
                                           unit(0.7f, 0.7f, 0, 0.1f)));

}  // namespace
