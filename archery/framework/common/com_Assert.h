#pragma once

#include <cstdint>

// Reports a failed assertion on the error log stream as
// "file(line): Assertion failed: expression : message" (the location only
// when a file and a positive line are given, the message only when there is
// one) and returns 0: the caller carries on.
int32_t com_assertFailed(const char* expression, const char* message, const char* file, int32_t line);

// Formats printf-style into one shared, bounded buffer and returns it; the
// text is valid until the next call. Main thread only.
const char* com_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The last report of com_assertFailed, as written to the log.
const char* com_lastAssertionReport();
