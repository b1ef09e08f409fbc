/*
 * Checks conversions from floating point to integer that drop the fraction and clamp to the limits
 * of the target type, with NaN giving 0. A plain C++ cast is undefined for such out-of-range
 * values.
 */
#include "ozm_Cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct CastCase {
  double value;
  int32_t expected;
};
class SaturatingCast : public ::testing::TestWithParam<CastCase> {};

// The same answers on x86 and ARM, whatever the hardware conversion does.
TEST_P(SaturatingCast, TruncatesAndSaturates) {
  EXPECT_EQ(ozm_doubleToInt(GetParam().value), GetParam().expected);
  // The table values may lose precision as float, but none changes its expected integer.
  EXPECT_EQ(ozm_floatToInt(float(GetParam().value)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SaturatingCast,
                         ::testing::Values(CastCase{0.0, 0}, CastCase{1.9, 1}, CastCase{-1.9, -1},
                                           CastCase{2147483648.0, 2147483647}, CastCase{1e20, 2147483647},
                                           CastCase{-2147483648.0, -2147483647 - 1}, CastCase{-1e20, -2147483647 - 1},
                                           CastCase{std::numeric_limits<double>::infinity(), 2147483647},
                                           CastCase{-std::numeric_limits<double>::infinity(), -2147483647 - 1},
                                           CastCase{std::nan(""), 0}));

// Tested as double only: 2147483647 needs 31 bits, and a float would round it up to 2147483648.
TEST(SaturatingCast, LargestExactDoubleBelowTheLimitStaysExact) {
  EXPECT_EQ(ozm_doubleToInt(2147483647.0), 2147483647);
  EXPECT_EQ(ozm_doubleToInt(2147483647.9), 2147483647);
}

TEST(SaturatingCast, UnsignedTargetsClampNegativesToZero) {
  EXPECT_EQ(ozm_saturatingCast<uint32_t>(-5.0f), 0u);
  EXPECT_EQ(ozm_saturatingCast<uint32_t>(5e9), 4294967295u);
  // Above the signed limit yet kept, so the clamp follows the target type.
  EXPECT_EQ(ozm_saturatingCast<uint32_t>(3000000000.0), 3000000000u);
}

}  // namespace
