/*
 * Logs where an exception is raised and then pushes it to the runtime; logging has to come first,
 * because control does not return from the push.
 */
#include "qv_Throw.h"

#include "ozm_Log.h"

namespace qv {

void throwAt(kw_ozm_tagExceptionType type, const char* file, int line) {
  ozm_log_internal(0, "Exception thrown at file: %s, line: %d\n", file, line);
  ozm_PushExceptionInternal(type, 0);
}

void throwWithMessage(kw_ozm_tagExceptionType type, const char* file, int line, const char* message) {
  ozm_log_internal(0, "Exception thrown at file: %s, line: %d.", file, line);
  ozm_log_internal(0, "Message: %s\n", message);
  ozm_PushExceptionInternalEx(type, message);
}

}  // namespace qv
