#include "core/qv_Throw.h"

#include <cstdio>

#include "ozm_Log.h"

namespace qv {

void fail(kw_ozm_tagExceptionType type, const Failure& failure, const char* file, int32_t line) {
  switch (failure.report()) {
    case Failure::Report::kFailedCheck: {
      // Room for a long condition and an absolute source path; a longer
      // text is cut, never overrun.
      char text[1024];
      std::snprintf(text, sizeof(text), "%s' see: \n     %s(%d): \n", failure.text(), file, static_cast<int>(line));
      pushException(type, text);
    }
    case Failure::Report::kPlace:
      ozm_log_internal(0, "Exception thrown at file: %s, line: %d\n", file, static_cast<int>(line));
      ozm_PushExceptionInternal(type, 0);
    case Failure::Report::kMessage:
      ozm_log_internal(0, "Exception thrown at file: %s, line: %d.", file, static_cast<int>(line));
      ozm_log_internal(0, "Message: %s\n", failure.text());
      ozm_PushExceptionInternalEx(type, failure.text());
  }
  ozm_PushExceptionInternal(type, 0);
}

}  // namespace qv
