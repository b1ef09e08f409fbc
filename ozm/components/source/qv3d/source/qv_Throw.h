// The engine's two throw forms that log the place first (the third form,
// pushException with an assertion text, is the runtime layer's).
#pragma once

#include "ozm_Error.h"

namespace qv {

// Logs "Exception thrown at file: %s, line: %d\n" and throws the type
// without a message.
[[noreturn]] void throwAt(kw_ozm_tagExceptionType type, const char* file, int line);
// Logs "Exception thrown at file: %s, line: %d." and "Message: %s\n", then
// throws the type with the message.
[[noreturn]] void throwWithMessage(kw_ozm_tagExceptionType type, const char* file, int line, const char* message);

}  // namespace qv

#define QV_THROW_AT(type) ::qv::throwAt((type), __FILE__, __LINE__)
#define QV_THROW_MESSAGE(type, message) ::qv::throwWithMessage((type), __FILE__, __LINE__, (message))
