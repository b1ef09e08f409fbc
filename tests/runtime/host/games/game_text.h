/* Text building for the test games' log lines: they run without a C
 * library, so each appends into a buffer of its own. Both helpers write the
 * terminating zero and return where the next text goes. */
#ifndef GAME_TEXT_H
#define GAME_TEXT_H

#include <stdint.h>

static char* appendText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  *out = '\0';
  return out;
}

/* Decimal, with a minus sign; INT32_MIN too. */
static char* appendNumber(char* out, int32_t value) {
  char digits[12];
  int count = 0;
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  if (value < 0) *out++ = '-';
  do {
    digits[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
  return out;
}

#endif
