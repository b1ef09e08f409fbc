/*
 * Checks the text that a failed assertion leaves behind and the formatter com_format.
 */
#include "common/com_Assert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AssertionReport, NamesLocationExpressionAndMessageAndReturnsZero) {
  EXPECT_EQ(com_assertFailed("n > 0", "bad count", "com_Vector.h", 42), 0);
  EXPECT_EQ(std::string(com_lastAssertionReport()), "com_Vector.h(42): Assertion failed: n > 0 : bad count\n");
}

// Either a null file or a line of 0 is enough to drop the whole location prefix.
TEST(AssertionReport, LeavesOutTheLocationWithoutAFileOrLineAndTheMissingMessage) {
  com_assertFailed("ok", nullptr, nullptr, 10);
  EXPECT_EQ(std::string(com_lastAssertionReport()), "Assertion failed: ok\n");
  com_assertFailed("ok", "m", "file.cpp", 0);
  EXPECT_EQ(std::string(com_lastAssertionReport()), "Assertion failed: ok : m\n");
}

TEST(Format, FormatsIntoTheSharedBuffer) {
  const char* first = com_format("%s=%d", "arrows", 12);
  EXPECT_EQ(std::string(first), "arrows=12");
  const char* second = com_format("%05d", 7);
  // Both calls return the same pointer, so a caller must copy the text before formatting again.
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::string(second), "00007");
}

}  // namespace
