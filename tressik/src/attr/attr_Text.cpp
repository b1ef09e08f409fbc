/*
 * Numbers are printed as plain text first and then widened like any string: 42 becomes the four
 * bytes '4', 0, '2', 0.
 */
#include "attr_Text.h"

#include <cstdio>

std::string encode_utf16(char c) { return std::string{c, '\0'}; }

std::string encode_utf16(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    out.push_back(*p);
    out.push_back('\0');
  }
  return out;
}

std::string toString(int32_t value) {
  char digits[256];
  std::snprintf(digits, sizeof digits, "%d", int(value));
  return encode_utf16(digits);
}
