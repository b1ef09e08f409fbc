/*
 * Pins down the two 16.16 primitives at the points where they could go wrong: rounding, the ends
 * of the range, and NaN. The two behave differently, and the tables record it: conversion from
 * float truncates toward zero and saturates, while multiplication rounds down and wraps.
 * Conversion is also compared with a plainly written reference over dense sweeps and random bit
 * patterns, since a table alone cannot cover a combined range test.
 */
#include "m3g/m3g_Fixed.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

// The conversion with NaN and each end of the range tested on their own,
// before the plain conversion: the reference for the one-test form.
int32_t referenceToFixed(float value) {
  // Scaling by a power of two loses no bits. A value too large for a float becomes an infinity,
  // which the end tests below then saturate.
  const float scaled = value * 65536.0f;
  // NaN has to go first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(scaled)) return 0;
  // The literal has no exact float form and rounds to 2^31, so this catches exactly the floats too
  // large for the cast.
  if (scaled >= 2147483647.0f) return INT32_MAX;
  // -2^31 is exact as a float and is itself a valid result, so including it here changes nothing.
  if (scaled <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

struct Conversion {
  const char* name;
  float value;
  int32_t fixed;
};

class ToFixedSaturated : public ::testing::TestWithParam<Conversion> {};

// Truncation shows in the half steps: -0.5 of a step gives 0, where rounding down would give -1.
TEST_P(ToFixedSaturated, GivesTheTruncatedOrSaturatedValue) {
  EXPECT_EQ(m3g_toFixedSaturated(GetParam().value), GetParam().fixed);
}

// 32768 is 2^31 in 16.16; the largest float below it scales to 2^31 - 128.
const float belowTop = std::nextafter(32768.0f, 0.0f);

INSTANTIATE_TEST_SUITE_P(
    Table, ToFixedSaturated,
    ::testing::Values(
        Conversion{"Zero", 0.0f, 0}, Conversion{"NegativeZero", -0.0f, 0}, Conversion{"One", 1.0f, 0x10000},
        Conversion{"MinusOne", -1.0f, -0x10000}, Conversion{"OneStep", 1.0f / 65536.0f, 1},
        Conversion{"MinusOneStep", -1.0f / 65536.0f, -1}, Conversion{"HalfStepTruncatesToZero", 0.5f / 65536.0f, 0},
        Conversion{"MinusHalfStepTruncatesToZero", -0.5f / 65536.0f, 0},
        Conversion{"Denormal", std::numeric_limits<float>::denorm_min(), 0},
        Conversion{"LargestBelowTheTop", belowTop, 2147483520},
        Conversion{"LargestBelowTheBottom", -belowTop, -2147483520}, Conversion{"TopSaturates", 32768.0f, INT32_MAX},
        Conversion{"BottomIsExact", -32768.0f, INT32_MIN}, Conversion{"PastTheTopSaturates", 1e10f, INT32_MAX},
        Conversion{"PastTheBottomSaturates", -1e10f, INT32_MIN},
        Conversion{"InfinitySaturates", std::numeric_limits<float>::infinity(), INT32_MAX},
        Conversion{"MinusInfinitySaturates", -std::numeric_limits<float>::infinity(), INT32_MIN},
        Conversion{"NaNIsZero", std::numeric_limits<float>::quiet_NaN(), 0},
        Conversion{"NegativeNaNIsZero", -std::numeric_limits<float>::quiet_NaN(), 0},
        Conversion{"SignallingNaNIsZero", std::numeric_limits<float>::signaling_NaN(), 0}),
    [](const ::testing::TestParamInfo<Conversion>& info) { return std::string(info.param.name); });

TEST(ToFixedSaturatedAgainstReference, AgreesOnEveryFloatNearTheEndsAndOnRandomOnes) {
  // Every float within 4096 steps of each range end and of zero, both
  // signs, and a million random bit patterns (NaNs and infinities among
  // them).
  for (const float centre : {32768.0f, 0.0f}) {
    // Neighbouring bit patterns of one sign are neighbouring floats, so counting through the
    // integers visits every float in the interval without gaps.
    const uint32_t bits = std::bit_cast<uint32_t>(centre);
    // Around zero the subtraction would wrap the unsigned value, so the sweep starts at 0 there.
    // It then covers zero and the 4096 smallest denormals.
    for (uint32_t k = bits > 4096 ? bits - 4096 : 0; k <= bits + 4096; ++k) {
      // Setting the sign bit gives the mirrored value, which covers the bottom end of the range
      // and negative zero as well.
      for (const uint32_t sign : {0u, 0x80000000u}) {
        const float value = std::bit_cast<float>(k | sign);
        ASSERT_EQ(m3g_toFixedSaturated(value), referenceToFixed(value)) << value;
      }
    }
  }
  // The fixed seed repeats the same patterns in each run, so a failure can be reproduced.
  std::mt19937 random(20261214);
  for (int32_t n = 0; n < 1000000; ++n) {
    // One pattern in 256 has all exponent bits set, so roughly 3900 of the million are NaN or
    // infinite.
    const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
    ASSERT_EQ(m3g_toFixedSaturated(value), referenceToFixed(value)) << value;
  }
}

struct Product {
  const char* name;
  int32_t a, b;
  int32_t product;
};

class MulFixed : public ::testing::TestWithParam<Product> {};

// Both operand orders are checked, since the multiplication must not depend on which factor comes
// first.
TEST_P(MulFixed, GivesBits16To47OfTheExactProduct) {
  EXPECT_EQ(mulFixed(GetParam().a, GetParam().b), GetParam().product);
  EXPECT_EQ(mulFixed(GetParam().b, GetParam().a), GetParam().product);
}

// The exact 64-bit product is shifted down by 16 and cut to 32 bits. The shift rounds down: 0xFFFF
// * 1 gives 0, but -1 * 1 gives -1. The cut wraps: 0x7FFF0000 * 0x20000 is 32767 * 2 = 65534,
// whose pattern 0xFFFE0000 reads as -131072. Callers that need saturation cannot get it from this
// function.
INSTANTIATE_TEST_SUITE_P(Table, MulFixed,
                         ::testing::Values(Product{"OneByOne", 0x10000, 0x10000, 0x10000},
                                           Product{"HalfByHalf", 0x8000, 0x8000, 0x4000},
                                           Product{"MinusOneByOne", -0x10000, 0x10000, -0x10000},
                                           Product{"MinusOneByMinusTwo", -0x10000, -0x20000, 0x20000},
                                           Product{"ByZero", INT32_MIN, 0, 0}, Product{"SmallestStepsVanish", 1, 1, 0},
                                           Product{"JustUnderAStepVanishes", 0xFFFF, 1, 0},
                                           Product{"NegativeStepRoundsDown", -1, 1, -1},
                                           Product{"NegativeHalfStepRoundsDown", -0x8000, 1, -1},
                                           Product{"NegativeJustUnderAStepRoundsDown", -0xFFFF, 1, -1},
                                           Product{"NegativeWholeStepIsExact", -0x10000, 1, -1},
                                           Product{"NegativeJustOverAStepRoundsDown", -0x10001, 1, -2},
                                           Product{"LargestByOne", INT32_MAX, 0x10000, INT32_MAX},
                                           Product{"SmallestByOne", INT32_MIN, 0x10000, INT32_MIN},
                                           Product{"JustInsideTheTop", 0x40000000, 0x1FFFF, 2147467264},
                                           Product{"SmallestByMinusOneWraps", INT32_MIN, -0x10000, INT32_MIN},
                                           Product{"PastTheTopWraps", 0x7FFF0000, 0x20000, -131072},
                                           Product{"LargestSquaredWraps", INT32_MAX, INT32_MAX, -65536},
                                           Product{"SmallestSquaredWraps", INT32_MIN, INT32_MIN, 0},
                                           Product{"LargestBySmallestWraps", INT32_MAX, INT32_MIN, 32768}),
                         [](const ::testing::TestParamInfo<Product>& info) { return std::string(info.param.name); });

}  // namespace
