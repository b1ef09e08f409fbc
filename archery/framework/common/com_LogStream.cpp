/*
 * Turns written text into whole lines for the installed sink. Bytes, characters, C strings and
 * numbers all end in gather, which fills one shared line buffer under a mutex and calls the sink
 * at a newline or when the buffer is full. printf formats first and then takes the same path,
 * while char16_t text is dropped.
 */
#include "common/com_LogStream.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "common/com_LogSink.h"

namespace {
com_LogStream theStream;
char printfBuffer[1024];

std::atomic<com_LogLineSink> lineSink{nullptr};
std::mutex lineMutex;
char lineBuffer[512];
size_t lineLength = 0;

// Gathers text into lines for the sink; a line too long for the buffer is
// handed over in pieces.
void gather(const char* text, size_t length) {
  const com_LogLineSink sink = lineSink.load();
  if (sink == nullptr) return;
  std::lock_guard<std::mutex> lock(lineMutex);
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\0') lineBuffer[lineLength++] = c;
    // One byte stays free for the terminator: a line of 600 characters reaches the sink as 511 and
    // then 89.
    if (c == '\n' || lineLength == sizeof lineBuffer - 1) {
      lineBuffer[lineLength] = '\0';
      // The sink runs with lineMutex held, so it must not write to this log, and it must copy any
      // text it keeps.
      sink(lineBuffer);
      lineLength = 0;
    }
  }
}
}  // namespace

void com_setLogLineSink(com_LogLineSink sink) {
  std::lock_guard<std::mutex> lock(lineMutex);
  lineSink.store(sink);
  // Drops a half-gathered line, so a new sink starts with fresh text.
  lineLength = 0;
}

com_LogStream& com_LogStream::get(int32_t /*level*/) { return theStream; }

void com_LogStream::close() {}

com_LogStream& com_LogStream::write(const uint8_t* bytes, int32_t length) {
  if (bytes != nullptr && length > 0) gather(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  return *this;
}

com_LogStream& com_LogStream::write(char character) {
  gather(&character, 1);
  return *this;
}

com_LogStream& com_LogStream::write(const char* text) {
  if (text != nullptr) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    gather(text, length);
  }
  return *this;
}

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
