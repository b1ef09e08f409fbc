/*
 * Checks the 16.16 fixed-point functions, where 65536 stands for 1.0 and angles are in radians. A
 * table covers functions of one argument with exact results; separate tests compare the rest with
 * floating-point references or with the integer steps written out. Several checks pin down edges:
 * rounding direction, saturation at 0x7FFFFFFF, and arguments outside the domain. The sine table
 * holds one entry per degree scaled by 1024, so sines read from it have limited accuracy.
 */
#include "math/fx_Math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/fx_SineTable.h"

namespace {

// Both constants are cut down, not rounded, so Pi is one more than twice HalfPi.
constexpr int32_t HalfPi = 102943;
constexpr int32_t Pi = 205887;

struct Case {
  int32_t (*function)(int32_t);
  const char* name;
  int32_t argument;
  int32_t expected;
};

class FixedPointValues : public ::testing::TestWithParam<Case> {};

TEST_P(FixedPointValues, GiveTheExactResult) {
  const Case c = GetParam();
  EXPECT_EQ(c.function(c.argument), c.expected) << c.name << "(" << c.argument << ")";
}

// 0x8000 is 0.5 radians or 28.6 degrees, so the entry for 28 degrees is used: 0.4695 * 1024 rounds
// to 481, and << 6 turns the scale of 1024 into 65536. A negative square root argument gives 0.
INSTANTIATE_TEST_SUITE_P(Table, FixedPointValues,
                         ::testing::Values(Case{fx_sin, "fx_sin", 0, 0}, Case{fx_sin, "fx_sin", HalfPi, 65536},
                                           Case{fx_cos, "fx_cos", 0, 65536}, Case{fx_sqrt, "fx_sqrt", 65536, 65536},
                                           Case{fx_sqrt, "fx_sqrt", 4 * 65536, 131072}, Case{fx_sqrt, "fx_sqrt", 0, 0},
                                           Case{fx_sqrt, "fx_sqrt", -65536, 0}, Case{fx_sqrtFast, "fx_sqrtFast", 0, 0},
                                           Case{fx_sqrtFast, "fx_sqrtFast", 65536, 65536},
                                           Case{fx_acos, "fx_acos", 65536, 0}, Case{fx_acos, "fx_acos", 0, 102943},
                                           Case{fx_asin, "fx_asin", 0, 0}, Case{fx_atan, "fx_atan", 65536, 51471},
                                           Case{fx_invSqrt, "fx_invSqrt", 4 * 65536, 32768},
                                           Case{fx_sinNearest, "fx_sinNearest", 0x8000, 481 << 6},
                                           Case{fx_cosNearest, "fx_cosNearest", 0, 1024 << 6}));

// The raw product is shifted right by 16: -1 >> 16 stays -1, while 1 >> 16 is 0.
TEST(FixedPoint, ProductShiftsTowardsMinusInfinity) {
  EXPECT_EQ(fx_mul(3 * 65536, 65536 / 2), 3 * 32768);
  EXPECT_EQ(fx_mul(-1, 1), -1);
  EXPECT_EQ(fx_mul(1, 1), 0);
  EXPECT_EQ(fx_reciprocal(2 * 65536), 32768);
}

// -0.00001 * 65536 is about -0.66, which becomes 0; rounding down would give -1.
TEST(FixedPoint, ConversionsTruncateTowardsZero) {
  EXPECT_EQ(fx_fromFloat(1.5f), 98304);
  EXPECT_EQ(fx_fromFloat(-0.00001f), 0);
  EXPECT_FLOAT_EQ(fx_toFloat(98304), 1.5f);
}

TEST(FixedPoint, SineTableHoldsRoundedDegrees) {
  EXPECT_EQ(fx_sineTable[1], 18);
  EXPECT_EQ(fx_sineTable[30], 512);
  EXPECT_EQ(fx_sineTable[fx_CosineTableStart + 30], 887);
  EXPECT_EQ(fx_sineTable[270], -1024);
  for (int i = 0; i < 360; ++i)
    EXPECT_EQ(fx_sineTable[i], static_cast<int32_t>(std::lround(std::sin(i * M_PI / 180.0) * 1024.0))) << i;
}

// A step of 997 is about 0.87 degrees, so most samples fall between table entries and exercise the
// interpolation.
TEST(FixedPoint, InterpolatedSineFollowsTheFloatSine) {
  for (int32_t angle = 0; angle < 2 * Pi; angle += 997) {
    const double expected = std::sin(angle / 65536.0);
    EXPECT_NEAR(fx_sin(angle) / 65536.0, expected, 0.002) << angle;
    EXPECT_NEAR(fx_cos(angle) / 65536.0, std::cos(angle / 65536.0), 0.002) << angle;
    int32_t s = 0;
    int32_t c = 0;
    fx_sincos(angle, &s, &c);
    EXPECT_EQ(s, fx_sin(angle));
    EXPECT_EQ(c, fx_cos(angle));
  }
}

// The true tangent at 89.5 degrees is only about 115, yet the result is already the largest value.
// The closing loop drops its results: it passes if no call divides by zero.
TEST(FixedPoint, TangentSaturatesAtEightyNineDegrees) {
  const int32_t degrees89 = static_cast<int32_t>(89.5 * M_PI / 180.0 * 65536.0);
  EXPECT_EQ(fx_tan(degrees89), 0x7FFFFFFF);
  EXPECT_NEAR(fx_tan(static_cast<int32_t>(0.5 * 65536)) / 65536.0, std::tan(0.5), 0.002);
  // Exactly 90 degrees: a cosine of 0 must not trap.
  for (int32_t angle = HalfPi; angle < HalfPi + 400; ++angle) (void)fx_tan(angle);
}

// The raw root is floor(sqrt(a * 65536)). For a = 7 that is sqrt(458752) = 677.3, so 677.
TEST(FixedPoint, SquareRootIsTheFloorOfTheExactRootOverTheWholeRange) {
  for (int32_t a : {1, 7, 100, 65536 / 4, 65536, 3 * 65536, 1000 * 65536, 20000 * 65536, 0x7FFFFFFF}) {
    const double exact = std::sqrt(static_cast<double>(a) * 65536.0);
    EXPECT_EQ(fx_sqrt(a), static_cast<int32_t>(std::floor(exact))) << a;
  }
}

// Starting from 3.0, the steps give (3 + 1) / 2 = 2 and (2 + 1.5) / 2 = 1.75. The true root is
// 1.732, hence the wide tolerance.
TEST(FixedPoint, FastSquareRootTakesTwoNewtonSteps) {
  const int64_t a = 3 * 65536;
  const int64_t r1 = (a + (a << 16) / a) >> 1;
  const int64_t r2 = (r1 + (a << 16) / r1) >> 1;
  EXPECT_EQ(fx_sqrtFast(3 * 65536), r2);
  EXPECT_NEAR(fx_sqrtFast(3 * 65536) / 65536.0, std::sqrt(3.0), 0.02);
}

TEST(FixedPoint, ReciprocalSquareRootOfTinyValuesDoesNotTrap) {
  EXPECT_EQ(fx_invSqrt(0), 0x7FFFFFFF);
  EXPECT_EQ(fx_invSqrtFast(-5), 0x7FFFFFFF);
  EXPECT_EQ(fx_reciprocal(3), 0x7FFFFFFF);
}

TEST(FixedPoint, InverseTrigonometryClampsOutOfRangeArguments) {
  EXPECT_EQ(fx_acos(2 * 65536), 0);
  EXPECT_EQ(fx_asin(-2 * 65536), -102943);
}

// In 32.32 the root of 4 inverts to 0.5, or 1 << 31. Zero gives 0 here, while fx_invSqrt gives the
// largest value.
TEST(FixedPoint, ExactReciprocalSquareRootIn32Point32) {
  const int64_t four = int64_t{4} << 32;
  EXPECT_EQ(fx64_invSqrtExact(four), int64_t{1} << 31);
  EXPECT_EQ(fx64_invSqrtExact(0), 0);
}

// The half degree is dropped, so 30.5 degrees reads the entries for 30.
TEST(FixedPoint, NearestSineUsesTheWholeDegrees) {
  const int32_t degrees30 = static_cast<int32_t>(30.5 * M_PI / 180.0 * 65536.0);
  EXPECT_EQ(fx_sinNearest(degrees30), 512 << 6);
  EXPECT_EQ(fx_cosNearest(degrees30), 887 << 6);
}

}  // namespace
