/*
 * Runs a table of numeric codes through the lookup that turns a context error code into text.
 */
#include "kw_ozm_error.h"

#include <gtest/gtest.h>

namespace {

struct CodeText {
  int32_t code;
  const char* text;
};
class ErrorCodeString : public ::testing::TestWithParam<CodeText> {};

TEST_P(ErrorCodeString, GivesTheTextOfTheCode) {
  EXPECT_STREQ(kw_ozm_GetErrorCodeString(GetParam().code), GetParam().text);
}

// The rows sit on the edges of the ranges: 50000 and above is custom while 49999 is unknown, 3013
// is known while 3014 is not, and -1 has a text of its own, unlike -2.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorCodeString,
    ::testing::Values(CodeText{0, "success"}, CodeText{1, "unknown error"}, CodeText{1000, "out of memory"},
                      CodeText{1002, "stack overflow"}, CodeText{2001, "IO error"}, CodeText{3013, "invalid character"},
                      CodeText{4000, "bad value"}, CodeText{6002, "shader exception"}, CodeText{15000, "test failed"},
                      CodeText{50000, "custom error code"}, CodeText{123456, "custom error code"},
                      CodeText{49999, "<unknown error code>"}, CodeText{-1, "bad error code"},
                      CodeText{-2, "<unknown error code>"}, CodeText{3014, "<unknown error code>"}));

}  // namespace
