// The program's strings are UTF-16; the names the shell's services answer to
// (content types, player and control names, sensor quantities) are ASCII.
#pragma once

#include <cstdint>
#include <cstring>

#include "midp/mid_String.h"

// Whether `text` holds exactly the characters of `expected`; a null string
// matches nothing.
inline bool kwtv_textIs(const mid_String* text, const char* expected) {
  if (text == nullptr) return false;
  const int32_t n = text->length();
  if (n != static_cast<int32_t>(std::strlen(expected))) return false;
  const char16_t* chars = text->chars();
  for (int32_t i = 0; i < n; ++i)
    if (chars[i] != static_cast<char16_t>(expected[i])) return false;
  return true;
}
