/*
 * Tests the running statistics record: its reset values and how signed amounts move the total,
 * extremes and peak.
 */
#include "common/com_HeapStats.h"

#include <gtest/gtest.h>

namespace {

TEST(HeapStats, ResetRecordHasSevenDigitMinimumAndMaximumMinusOne) {
  com_HeapStats stats;
  stats.add(5);
  stats.reset();
  EXPECT_EQ(stats.count, 0);
  EXPECT_EQ(stats.minimum, 0xFFFFFFF);
  EXPECT_EQ(stats.maximum, -1);
  EXPECT_EQ(stats.total, 0);
  EXPECT_EQ(stats.peak, 0);
}

// The total runs 10, 13, 5, 25, and the peak is its highest value, so the later -20 lowers only
// the total.
TEST(HeapStats, AddFollowsCountExtremesTotalAndPeak) {
  com_HeapStats stats;
  stats.add(10);
  stats.add(3);
  stats.add(-8);
  stats.add(20);
  EXPECT_EQ(stats.count, 4);
  EXPECT_EQ(stats.minimum, -8);
  EXPECT_EQ(stats.maximum, 20);
  EXPECT_EQ(stats.total, 25);
  EXPECT_EQ(stats.peak, 25);
  stats.add(-20);
  EXPECT_EQ(stats.total, 5);
  EXPECT_EQ(stats.peak, 25);
}

}  // namespace
