// The engine's one precondition check, QV_REQUIRE, and the three ways a
// failed check reports itself before it throws. Callers, log readers and
// tests match the report's log line and exception text, so each check names
// its report; the condition in the code is the one that must hold.
#pragma once

#include <cstdint>

#include "ozm_Error.h"

namespace qv {

class Failure {
 public:
  enum class Report : uint8_t {
    // Logs "Throwing. QV operation failed due to: <text>' see: \n     <file>(<line>): \n"
    // and throws with that assertion text (the runtime layer's form).
    kFailedCheck,
    // Logs "Exception thrown at file: <file>, line: <line>\n"; no message.
    kPlace,
    // Logs the place with a full stop, then "Message: <text>\n", and throws
    // with the text as the message.
    kMessage,
  };

  constexpr Failure(Report report, const char* text) : m_report(report), m_text(text) {}
  constexpr Report report() const { return m_report; }
  constexpr const char* text() const { return m_text; }

 private:
  Report m_report;
  // A static text owned by the caller (null for kPlace).
  const char* m_text;
};

// failedCheck names the check as callers know it: the condition that failed,
// e.g. "index < 0 || index > 65535" for QV_REQUIRE(index >= 0 && index <= 65535, ...).
constexpr Failure failedCheck(const char* failedCondition) {
  return Failure(Failure::Report::kFailedCheck, failedCondition);
}
constexpr Failure atPlace() { return Failure(Failure::Report::kPlace, nullptr); }
constexpr Failure withMessage(const char* message) { return Failure(Failure::Report::kMessage, message); }

// Reports the failure for the source place and throws the type. For the
// few places that throw without a condition of their own.
[[noreturn]] void fail(kw_ozm_tagExceptionType type, const Failure& failure, const char* file, int32_t line);

}  // namespace qv

// Throws `type` with the report `failure` unless `cond` holds.
#define QV_REQUIRE(cond, type, failure)                             \
  do {                                                              \
    if (!(cond)) ::qv::fail((type), (failure), __FILE__, __LINE__); \
  } while (0)
