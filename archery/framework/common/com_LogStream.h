#pragma once

#include <cstdint>

// The framework's log stream: the one place framework code reports to. On
// the TV every writer discards its input.
class com_LogStream {
 public:
  enum Level : int32_t { Information = 0, Error = 1 };

  // The same stream for every level.
  static com_LogStream& get(int32_t level);

  void close();
  com_LogStream& write(const uint8_t* bytes, int32_t length);
  com_LogStream& write(char character);
  com_LogStream& write(const char* text);
  com_LogStream& write(const char16_t* text);
  // Numbers are written as their "%d" text.
  com_LogStream& write(int32_t value);
  bool hasErrors() const;

  // Formats into one bounded global buffer and writes it.
  static void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
