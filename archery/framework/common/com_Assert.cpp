#include "common/com_Assert.h"

#include <cstdarg>
#include <cstdio>

#include "common/com_LogStream.h"

namespace {
char formatBuffer[1024];
char assertionReport[1024];
} // namespace

int32_t com_assertFailed(const char* expression, const char* message, const char* file, int32_t line)
{
    int used = 0;
    auto append = [&used](const char* format, auto... args) {
        if (used < 0 || static_cast<std::size_t>(used) >= sizeof assertionReport)
            return;
        const int n = std::snprintf(assertionReport + used, sizeof assertionReport - used, format, args...);
        if (n > 0)
            used += n;
    };
    assertionReport[0] = '\0';
    if (file != nullptr && line > 0)
        append("%s(%d): ", file, static_cast<int>(line));
    append("Assertion failed: %s", expression != nullptr ? expression : "");
    if (message != nullptr)
        append(" : %s", message);
    append("\n");
    com_LogStream::get(com_LogStream::Error).write(static_cast<const char*>(assertionReport));
    return 0;
}

const char* com_format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(formatBuffer, sizeof formatBuffer, format, args);
    va_end(args);
    return formatBuffer;
}

const char* com_lastAssertionReport()
{
    return assertionReport;
}
