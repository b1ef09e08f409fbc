// The random draws every particle value comes from: fixed answers for
// empty ranges and the bounds each draw must keep over many draws.
#include "ps_Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kDraws = 20000;

TEST(RandomDraws, EmptyRangesGiveTheirFirstBound) {
  std::srand(7);
  EXPECT_EQ(Random_Int(5, 5), 5);
  EXPECT_EQ(Random_Int(9, 2), 9);
  EXPECT_EQ(Random_Float(2.0f, 1.0f), 2.0f);
  EXPECT_EQ(Random_Float(3.5f, 3.5f), 3.5f);
  EXPECT_EQ(Random_Gaussian(4.0f, 4.0f, 1.0f), 4.0f);
  EXPECT_EQ(Random_Gaussian(4.0f, -1.0f, 1.0f), 4.0f);
}

struct FloatRange {
  float a;
  float b;
};

class RandomFloatRanges : public ::testing::TestWithParam<FloatRange> {};

// Half-open: the upper bound is never reached, also for ranges where
// a + (b - a) * u would round onto it.
TEST_P(RandomFloatRanges, StayInHalfOpenRange) {
  std::srand(11);
  FloatRange r = GetParam();
  float lowest = r.b;
  float highest = r.a;
  for (int i = 0; i < kDraws; ++i) {
    float v = Random_Float(r.a, r.b);
    ASSERT_GE(v, r.a);
    ASSERT_LT(v, r.b);
    lowest = std::fmin(lowest, v);
    highest = std::fmax(highest, v);
  }
  // The draws cover the range, not one corner of it (in narrow ranges of
  // a few floats, its first and last float below b).
  float span = r.b - r.a;
  EXPECT_LE(lowest, r.a + span * 0.01f);
  EXPECT_GE(highest, std::fmin(r.b - span * 0.01f, std::nextafter(r.b, r.a)));
}

INSTANTIATE_TEST_SUITE_P(Table, RandomFloatRanges,
                         ::testing::Values(FloatRange{0.0f, 1.0f}, FloatRange{-3.0f, 3.0f}, FloatRange{-6.0f, 6.0f},
                                           FloatRange{100.0f, 100.0001f}, FloatRange{1e6f, 1e6f + 1.0f},
                                           FloatRange{-1e-3f, 0.0f}));

TEST(RandomDraws, UnitDrawIsBelowOne) {
  std::srand(3);
  for (int i = 0; i < kDraws; ++i) {
    float u = Random_Float();
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
}

struct IntRange {
  int32_t a;
  int32_t b;
};

class RandomIntRanges : public ::testing::TestWithParam<IntRange> {};

TEST_P(RandomIntRanges, StayInHalfOpenRange) {
  std::srand(5);
  IntRange r = GetParam();
  bool sawLowest = false;
  for (int i = 0; i < kDraws; ++i) {
    int32_t v = Random_Int(r.a, r.b);
    ASSERT_GE(v, r.a);
    ASSERT_LT(v, r.b);
    sawLowest = sawLowest || v == r.a;
  }
  if (int64_t(r.b) - r.a <= 100) {
    EXPECT_TRUE(sawLowest);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RandomIntRanges,
                         ::testing::Values(IntRange{0, 1}, IntRange{0, 4}, IntRange{-3, 3}, IntRange{10, 11},
                                           IntRange{INT32_MIN, INT32_MAX}, IntRange{-2000000000, 2000000000}));

TEST(RandomDraws, GaussianApproximationNeverLeavesItsBounds) {
  std::srand(13);
  double sum = 0.0;
  for (int i = 0; i < kDraws; ++i) {
    float v = Random_GaussianApproximation(0.0f, 6.0f);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 6.0f);
    sum += v;
  }
  EXPECT_NEAR(sum / kDraws, 3.0, 0.05);
}

TEST(RandomDraws, GaussianKeepsItsBoundsAndCentre) {
  std::srand(17);
  double sum = 0.0;
  for (int i = 0; i < kDraws; ++i) {
    float v = Random_Gaussian(-1.0f, 3.0f, 2.0f);
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 3.0f);
    sum += v;
  }
  EXPECT_NEAR(sum / kDraws, 1.0, 0.05);
}

TEST(RandomDraws, GaussianMullerHasItsMeanAndSpread) {
  std::srand(19);
  double sum = 0.0;
  double squares = 0.0;
  for (int i = 0; i < kDraws; ++i) {
    double v = Random_GaussianMuller(10.0f, 2.0f);
    ASSERT_TRUE(std::isfinite(v));
    sum += v;
    squares += v * v;
  }
  double mean = sum / kDraws;
  double sigma = std::sqrt(squares / kDraws - mean * mean);
  EXPECT_NEAR(mean, 10.0, 0.1);
  EXPECT_NEAR(sigma, 2.0, 0.1);
}

}  // namespace
