/*
 * Copies text character by character into a buffer that a derived class supplies. Both write forms
 * and printf end in one loop, which calls flush after storing the flush character and overflow
 * when no room is left.
 */
#include "ozm_Output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

ozm_Output::~ozm_Output() = default;

void ozm_Output::writeChars(const char* text, size_t length, bool counted) {
  if (text == nullptr) return;
  size_t i = 0;
  for (;;) {
    while (m_current < m_bufferEnd) {
      if (counted ? i >= length : text[i] == '\0') return;
      char c = text[i++];
      *m_current++ = c;
      if (m_flushChar != '\0' && c == m_flushChar) {
        flush();
        break;
      }
    }
    // Reached after a flush as well as with a full buffer, so overflow has to cope with both.
    overflow();
    if (m_current >= m_bufferEnd) return;
  }
}

void ozm_Output::write(const char* text) { writeChars(text, 0, false); }

void ozm_Output::write(const char* text, int length) { writeChars(text, length > 0 ? size_t(length) : 0, true); }

int ozm_Output::printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, 510, format, args);
  va_end(args);
  (void)n;  // longer output is cut at 509 characters
  write(buffer);
  // Counts the formatted characters, including those dropped when overflow made no room.
  return int(std::strlen(buffer));
}

void ozm_Output::writeSeparator() { write("---------------------------------------------------------------\n"); }
