#pragma once

#include <cstdint>

#include "common/com_LogStream.h"
#include "midp/mid_String.h"

// The log streams the game objects write to, and the name comparison of
// their look-ups.
inline com_LogStream& ap_gameInfo() { return com_LogStream::get(com_LogStream::Information); }
inline com_LogStream& ap_gameError() { return com_LogStream::get(com_LogStream::Error); }

// Equal in length and in every character, ASCII letters compared without
// regard to case.
inline bool ap_sameNameIgnoringCase(const char16_t* a, const mid_String* b) {
  if (a == nullptr || b == nullptr) return false;
  const char16_t* c = b->chars();
  int32_t i = 0;
  for (; i < b->length(); ++i) {
    char16_t x = a[i], y = c[i];
    if (x == 0) return false;
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return a[i] == 0;
}
