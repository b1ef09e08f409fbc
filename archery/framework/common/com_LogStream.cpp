#include "common/com_LogStream.h"

#include <cstdarg>
#include <cstdio>

namespace {
com_LogStream theStream;
char printfBuffer[1024];
}  // namespace

com_LogStream& com_LogStream::get(int32_t /*level*/) { return theStream; }

void com_LogStream::close() {}

com_LogStream& com_LogStream::write(const uint8_t* /*bytes*/, int32_t /*length*/) { return *this; }

com_LogStream& com_LogStream::write(char /*character*/) { return *this; }

com_LogStream& com_LogStream::write(const char* /*text*/) { return *this; }

com_LogStream& com_LogStream::write(const char16_t* /*text*/) { return *this; }

com_LogStream& com_LogStream::write(int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  return write(static_cast<const char*>(digits));
}

bool com_LogStream::hasErrors() const { return false; }

void com_LogStream::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(printfBuffer, sizeof printfBuffer, format, args);
  va_end(args);
  theStream.write(static_cast<const char*>(printfBuffer));
}
