/*
 * Checks that QV_REQUIRE evaluates its condition once and, on failure, throws an ozm::Exception
 * whose message and stderr log depend on the qv::Failure passed in. The failing cases share one
 * helper that captures both, and each test rebuilds the expected text from __FILE__ and the
 * reported line.
 */
#include "core/qv_Throw.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Thrown {
  int32_t type = 0;
  std::string message;  // "<null>" when the exception has none
  std::string log;
};

// Stores in *line the line number of the QV_REQUIRE below, which must therefore stay directly
// under that assignment.
Thrown requireFails(const qv::Failure& failure, int32_t* line) {
  Thrown result;
  ::testing::internal::CaptureStderr();
  try {
    *line = __LINE__ + 1;
    QV_REQUIRE(1 + 1 == 3, KW_OZM_EXCEPTION_ILLEGAL_STATE, failure);
    ADD_FAILURE() << "no exception";
  } catch (const ozm::Exception& e) {
    result.type = e.type();
    // Copied into a std::string because the exception is gone after the handler; constructing one
    // from a null pointer is undefined.
    result.message = e.message() != nullptr ? e.message() : "<null>";
  }
  result.log = ::testing::internal::GetCapturedStderr();
  return result;
}

TEST(Require, HoldingConditionIsEvaluatedOnceAndThrowsNothing) {
  int evaluations = 0;
  // A second evaluation would leave the counter at 2.
  QV_REQUIRE(++evaluations == 1, KW_OZM_EXCEPTION_ILLEGAL_STATE, qv::atPlace());
  EXPECT_EQ(evaluations, 1);
}

TEST(Require, FailedCheckThrowsTheAssertionTextOfTheNamedFailure) {
  int32_t line = 0;
  Thrown t = requireFails(qv::failedCheck("index < 0"), &line);
  std::string expected = std::string("index < 0' see: \n     ") + __FILE__ + "(" + std::to_string(line) + "): \n";
  EXPECT_EQ(t.type, KW_OZM_EXCEPTION_ILLEGAL_STATE);
  EXPECT_EQ(t.message, expected);
  // The message's own trailing newline also ends the log.
  EXPECT_EQ(t.log, "Throwing. QV operation failed due to: " + expected);
}

TEST(Require, AtPlaceLogsThePlaceAndThrowsWithoutMessage) {
  int32_t line = 0;
  Thrown t = requireFails(qv::atPlace(), &line);
  EXPECT_EQ(t.type, KW_OZM_EXCEPTION_ILLEGAL_STATE);
  EXPECT_EQ(t.message, "<null>");
  EXPECT_EQ(t.log, std::string("Exception thrown at file: ") + __FILE__ + ", line: " + std::to_string(line) + "\n");
}

TEST(Require, WithMessageLogsPlaceAndMessageAndThrowsTheMessage) {
  int32_t line = 0;
  Thrown t = requireFails(qv::withMessage("Bad buffer size"), &line);
  EXPECT_EQ(t.type, KW_OZM_EXCEPTION_ILLEGAL_STATE);
  EXPECT_EQ(t.message, "Bad buffer size");
  EXPECT_EQ(t.log, std::string("Exception thrown at file: ") + __FILE__ + ", line: " + std::to_string(line) +
                       ".Message: Bad buffer size\n");
}

}  // namespace
