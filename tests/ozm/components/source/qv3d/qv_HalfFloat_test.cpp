/*
 * Checks the conversion between 32-bit floats and 16-bit halves in both directions. A table of
 * floats and expected patterns fixes how the encoder rounds at ties, at overflow and among the
 * subnormals. The decoder is checked on exact values, infinities and NaNs, and a sweep over the
 * finite patterns ties the two functions together.
 */
#include "qv_HalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using zunHalfFloat::float2half;
using zunHalfFloat::half2float;

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct Encoding {
  float value;
  uint16_t half;
};

class HalfEncoding : public testing::TestWithParam<Encoding> {};

TEST_P(HalfEncoding, EncodesToExpectedPattern) {
  EXPECT_EQ(float2half(GetParam().value), GetParam().half) << GetParam().value;
}

// As an example, -2.5 is -1.25 * 2^1: sign 0x8000, exponent 1 + 15 = 16 giving 0x4000, fraction
// 0.25 * 1024 = 0x100, together 0xC100. 1.00146484375 is 1 + 3 * 2^-11, a tie between 0x3C01 and
// 0x3C02, and goes to the even one.
INSTANTIATE_TEST_SUITE_P(KnownValues, HalfEncoding,
                         testing::Values(Encoding{1.0f, 0x3C00}, Encoding{-2.5f, 0xC100}, Encoding{0.0f, 0x0000},
                                         Encoding{-0.0f, 0x8000}, Encoding{65504.0f, 0x7BFF},
                                         // Halfway between 65504 and 65536 rounds up to infinity.
                                         Encoding{65520.0f, 0x7C00}, Encoding{1.0e6f, 0x7C00},
                                         Encoding{-1.0e6f, 0xFC00},
                                         Encoding{std::numeric_limits<float>::infinity(), 0x7C00},
                                         // Smallest subnormal, and the half of it that ties to zero (even).
                                         Encoding{5.9604645e-8f, 0x0001}, Encoding{2.9802322e-8f, 0x0000},
                                         Encoding{2.9802326e-8f, 0x0001}, Encoding{-1.0e-10f, 0x8000},
                                         // 1 + 2^-11 is a tie between 0x3C00 and 0x3C01: even wins.
                                         Encoding{1.00048828125f, 0x3C00}, Encoding{1.00146484375f, 0x3C02},
                                         // Largest subnormal rounding up into the smallest normal.
                                         Encoding{6.1032e-5f, 0x0400}, Encoding{6.097555e-5f, 0x03FF}));

TEST(HalfDecoding, EveryFinitePatternRoundTrips) {
  for (uint32_t pattern = 0; pattern < 65536; ++pattern) {
    // An exponent field of all ones marks infinities and NaNs, which are tested apart below.
    if ((pattern & 0x7C00u) == 0x7C00u) continue;
    ASSERT_EQ(float2half(half2float(uint16_t(pattern))), pattern) << pattern;
  }
}

TEST(HalfDecoding, DecodesExactValues) {
  EXPECT_EQ(half2float(0x3C00), 1.0f);
  EXPECT_EQ(half2float(0xC100), -2.5f);
  EXPECT_EQ(half2float(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(half2float(0x7BFF), 65504.0f);
  // Compared by bits, because -0.0f == 0.0f would hide a lost sign.
  EXPECT_EQ(bitsOf(half2float(0x8000)), 0x80000000u);
}

TEST(HalfDecoding, MapsInfinitiesAndNaNs) {
  EXPECT_EQ(half2float(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(half2float(0xFC00), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(half2float(0x7E00)));
  EXPECT_TRUE(std::isnan(half2float(0xFC01)));
}

TEST(HalfEncodingNaN, StaysNaNWithPayloadTopBits) {
  uint16_t half = float2half(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(half & 0x7C00, 0x7C00);
  // A zero fraction under this exponent would be an infinity.
  EXPECT_NE(half & 0x03FF, 0);
  float signalling;
  uint32_t bits = 0x7F800001u;  // payload only in the low bits
  std::memcpy(&signalling, &bits, sizeof bits);
  // A half keeps 10 of the 23 fraction bits, so plain truncation would drop this payload and turn
  // the NaN into an infinity.
  EXPECT_NE(float2half(signalling) & 0x03FF, 0);
}

}  // namespace
