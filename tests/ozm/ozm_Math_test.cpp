/*
 * Checks the rounding, sign and unit conversion helpers against tables of values, and the wrappers
 * of the usual math functions at points with known results.
 */
#include "ozm_Math.h"

#include <gtest/gtest.h>

namespace {

struct RoundCase {
  double value;
  int32_t expected;
};
class Round : public ::testing::TestWithParam<RoundCase> {};

// 2.5 gives 3 and -2.5 gives -3, where rounding halves up would give -2. A value above the range,
// such as 3e9, is held at the largest int32_t.
TEST_P(Round, HalvesGoAwayFromZero) { EXPECT_EQ(ozm_round(GetParam().value), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Table, Round,
                         ::testing::Values(RoundCase{0.5, 1}, RoundCase{-0.5, -1}, RoundCase{1.4, 1}, RoundCase{2.5, 3},
                                           RoundCase{-2.5, -3}, RoundCase{-1.4, -1}, RoundCase{3e9, 2147483647}));

TEST(Sign, ZeroCountsAsPositive) {
  EXPECT_EQ(ozm_sign(0.0f), 1.0f);
  // Negative zero counts as positive too, so a test of the sign bit alone would not do.
  EXPECT_EQ(ozm_sign(-0.0f), 1.0f);
  EXPECT_EQ(ozm_sign(-7.0f), -1.0f);
  EXPECT_EQ(ozm_sign(0.25f), 1.0f);
}

struct PixelCase {
  float value;
  float base;
  uint8_t unit;
  float resolution;
  uint32_t expected;
};
class PixelLength : public ::testing::TestWithParam<PixelCase> {};

// The base matters for unit 8: 50 of 640 gives 50 * 640 / 100 = 320. Unit 7 leaves the resolution
// out and drops the fraction, 12.7 to 12, and a negative length gives 0 rather than wrapping.
TEST_P(PixelLength, ConvertsByUnit) {
  const PixelCase& c = GetParam();
  EXPECT_EQ(ozm_Units::getPixelLength(c.value, c.base, c.unit, c.resolution), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PixelLength,
                         ::testing::Values(PixelCase{2.54f, 0.0f, 3, 100.0f, 100}, PixelCase{50, 640, 8, 1, 320},
                                           PixelCase{12.7f, 0, 7, 300, 12}, PixelCase{2, 0, 1, 96, 192},
                                           PixelCase{72, 0, 5, 96, 96}, PixelCase{-3, 0, 7, 1, 0}));

TEST(MathWrappers, ComputeTheUsualFunctions) {
  EXPECT_FLOAT_EQ(ozm_sqrt(16.0f), 4.0f);
  // A plain cast would give -1 for both; floor must go down to -2.
  EXPECT_FLOAT_EQ(ozm_floor(-1.5f), -2.0f);
  EXPECT_FLOAT_EQ(ozm_ceil(-1.5f), -1.0f);
  EXPECT_FLOAT_EQ(ozm_exp(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(ozm_atan2(1.0f, 1.0f), 0.78539816f);
  EXPECT_FLOAT_EQ(ozm_cos(0.0f), 1.0f);
}

}  // namespace
