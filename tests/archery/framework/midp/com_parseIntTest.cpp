/*
 * Checks that integer parsing skips leading whitespace, takes one optional sign and reads digits
 * up to the first other character. Text without digits gives 0 and raises no exception.
 */
#include "midp/com_parseInt.h"

#include <gtest/gtest.h>

#include "FrameworkTest.h"

namespace {

struct ParseCase {
  const char16_t* text;
  int32_t value;
};

class ParseInt : public FrameworkTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseInt, ReadsLeadingDigitsAfterWhitespaceAndSign) {
  com_Ref<mid_String> s = makeString(GetParam().text);
  EXPECT_EQ(com_parseInt(s.get()), GetParam().value);
  EXPECT_EQ(com_Exception::getPending(), nullptr);
}

// The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int before
// the minus applies.
INSTANTIATE_TEST_SUITE_P(Table, ParseInt,
                         ::testing::Values(ParseCase{u"  -12ab", -12}, ParseCase{u"abc", 0}, ParseCase{u"+7", 7},
                                           ParseCase{u"\t\r\n 42", 42}, ParseCase{u"", 0}, ParseCase{u"-", 0},
                                           ParseCase{u"2147483647", 2147483647},
                                           ParseCase{u"-2147483648", -2147483647 - 1}, ParseCase{u"12 34", 12}));

// Null text gives 0 in both variants.
TEST(Atoi, ParsesEightBitTextTheSameWay) {
  EXPECT_EQ(com_atoi("  -12ab"), -12);
  EXPECT_EQ(com_atoi("+7"), 7);
  EXPECT_EQ(com_atoi(nullptr), 0);
  EXPECT_EQ(com_parseInt(nullptr), 0);
}

}  // namespace
