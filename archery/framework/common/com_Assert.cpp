/*
 * Builds assertion reports and formatted text in two static buffers. A report is put together
 * piece by piece, with a running length shared between the appends, then written to the error log.
 */
#include "common/com_Assert.h"

#include <cstdarg>
#include <cstdio>

#include "common/com_LogStream.h"

namespace {
// Separate buffers let a com_format result serve as the assertion message without being
// overwritten while the report is built.
char formatBuffer[1024];
char assertionReport[1024];

// Appends to assertionReport at *used; a report that is full stays as it
// is (the text is cut, never overrun).
__attribute__((format(printf, 2, 3))) void appendToReport(int* used, const char* format, ...) {
  if (*used < 0 || static_cast<std::size_t>(*used) >= sizeof assertionReport) return;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(assertionReport + *used, sizeof assertionReport - *used, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needed, not what fitted. A 1500-character piece
  // moves used to 1500, and the check above then skips later pieces, the newline included.
  if (n > 0) *used += n;
}
}  // namespace

int32_t com_assertFailed(const char* expression, const char* message, const char* file, int32_t line) {
  int used = 0;
  assertionReport[0] = '\0';
  if (file != nullptr && line > 0) appendToReport(&used, "%s(%d): ", file, static_cast<int>(line));
  appendToReport(&used, "Assertion failed: %s", expression != nullptr ? expression : "");
  if (message != nullptr) appendToReport(&used, " : %s", message);
  appendToReport(&used, "\n");
  com_LogStream::get(com_LogStream::Error).write(static_cast<const char*>(assertionReport));
  return 0;
}

const char* com_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut, and the result is still terminated.
  std::vsnprintf(formatBuffer, sizeof formatBuffer, format, args);
  va_end(args);
  return formatBuffer;
}

const char* com_lastAssertionReport() { return assertionReport; }
