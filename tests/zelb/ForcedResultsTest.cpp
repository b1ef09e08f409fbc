/*
 * Checks the table of forced call results. configure() reads entries of the form NAME=value, with
 * an optional *count, and take() hands out the value that applies to a call, or an empty result
 * that tests false. An entry without a count never runs out.
 */
#include "ForcedResults.h"

#include <gtest/gtest.h>

using zelb::ForcedResults;

namespace {

TEST(ForcedResultsTake, ForcesEveryCallWithoutCount) {
  ForcedResults forced;
  forced.configure("ZELB_SYSTEM_Initialize=7", nullptr);
  EXPECT_EQ(7, forced.take("ZELB_SYSTEM_Initialize"));
  EXPECT_EQ(7, forced.take("ZELB_SYSTEM_Initialize"));
  EXPECT_FALSE(forced.take("ZELB_SYSTEM_Finalize"));
}

TEST(ForcedResultsTake, CountedEntryRunsOutThenTheNextEntryApplies) {
  ForcedResults forced;
  // Gives -6 twice, then -3 once, then nothing. The space after the comma and the minus signs must
  // be accepted.
  forced.configure("ZELB_S3D_SetAllMode=-6*2, ZELB_S3D_SetAllMode=-3*1", nullptr);
  EXPECT_EQ(-6, forced.take("ZELB_S3D_SetAllMode"));
  EXPECT_EQ(-6, forced.take("ZELB_S3D_SetAllMode"));
  EXPECT_EQ(-3, forced.take("ZELB_S3D_SetAllMode"));
  EXPECT_FALSE(forced.take("ZELB_S3D_SetAllMode"));
}

TEST(ForcedResultsTake, AcceptsSemicolonsAndKeepsCallsApart) {
  ForcedResults forced;
  forced.configure("A=1;B=2*1", nullptr);
  EXPECT_EQ(2, forced.take("B"));
  EXPECT_EQ(1, forced.take("A"));
  EXPECT_FALSE(forced.take("B"));
}

TEST(ForcedResultsTake, ConfigureReplacesEarlierEntries) {
  ForcedResults forced;
  forced.configure("A=1", nullptr);
  forced.configure("B=2", nullptr);
  EXPECT_FALSE(forced.take("A"));
  forced.clear();
  EXPECT_FALSE(forced.take("B"));
}

class ForcedResultsRejects : public ::testing::TestWithParam<const char*> {};

// The good entry comes first, so one bad entry must add exactly one error and leave the rest in
// force.
TEST_P(ForcedResultsRejects, MalformedEntryAndKeepsTheGoodOne) {
  ForcedResults forced;
  std::vector<std::string> errors;
  forced.configure(std::string("GOOD=5,") + GetParam(), &errors);
  EXPECT_EQ(1u, errors.size()) << GetParam();
  EXPECT_EQ(5, forced.take("GOOD"));
}

// Covers a missing value or name, a value that is no number, and counts that are zero, negative or
// not numeric.
INSTANTIATE_TEST_SUITE_P(Entries, ForcedResultsRejects,
                         ::testing::Values("NOVALUE", "=3", "X=", "X=abc", "X=1*0", "X=1*-2", "X=1*z"));

}  // namespace
