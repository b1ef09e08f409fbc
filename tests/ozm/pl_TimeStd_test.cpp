/*
 * Checks the engine's clock, calendar and sleep functions by their results alone.
 */
#include "pl_TimeStd.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Clock, MonotonicClockNeverGoesBack) {
  uint64_t a = ozm_perf_now();
  uint64_t b = ozm_perf_now();
  EXPECT_GE(b, a);
  EXPECT_GT(ozm_pl_time(), int64_t(1500000000000));  // after 2017, in milliseconds
}

TEST(Calendar, LocaltimeAndMktimeRoundTrip) {
  int32_t t = 1000000000;
  ozm_pl_tm record{};
  EXPECT_EQ(ozm_pl_localtime(&record, &t), 0);
  EXPECT_EQ(ozm_pl_mktime(&record), 1000000000);
  char text[32];
  // Filled by hand, so the expected text does not hang on the machine's time zone. Years count
  // from 1900 and months from 0: 101 and 8 print as 2001-09.
  ozm_pl_tm fixed{};
  fixed.year = 101;
  fixed.mon = 8;
  fixed.mday = 9;
  ASSERT_GT(ozm_pl_strftime(text, sizeof(text), "%Y-%m-%d", &fixed), 0u);
  EXPECT_STREQ(text, "2001-09-09");
}

TEST(Sleep, ZeroOrNegativeSecondsReturnTheSleepResultAtOnce) {
  EXPECT_EQ(ozm_sleep(0.0f), 0);
  EXPECT_EQ(ozm_sleep(-5.0f), 0);
  EXPECT_EQ(ozm_sleep(0.0004f), 0);  // under a millisecond: no wait
}

}  // namespace
