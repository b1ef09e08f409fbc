#pragma once

#include <cstdint>

#include "common/com_LogStream.h"

// Log lines that name level records: the log stream drops UTF-16 text, so
// a record's name is written as its UTF-8 bytes.
struct ap_LogName {
  const char16_t* text;
};

inline com_LogStream& operator<<(com_LogStream& log, ap_LogName name) {
  if (name.text == nullptr) return log;
  for (const char16_t* p = name.text; *p != 0; ++p) {
    const uint32_t c = *p;
    uint8_t bytes[3];
    int32_t n = 0;
    if (c < 0x80) {
      bytes[n++] = static_cast<uint8_t>(c);
    } else if (c < 0x800) {
      bytes[n++] = static_cast<uint8_t>(0xC0 | (c >> 6));
      bytes[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {
      bytes[n++] = static_cast<uint8_t>(0xE0 | (c >> 12));
      bytes[n++] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
    log.write(bytes, n);
  }
  return log;
}
inline com_LogStream& operator<<(com_LogStream& log, const char* text) { return log.write(text); }
inline com_LogStream& operator<<(com_LogStream& log, int32_t value) { return log.write(value); }
