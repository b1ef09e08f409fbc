/* A test game that imports every named entry of the function table, as
 * pointers, so that one load shows that the table offers all of them. */
#include <stdint.h>

int k7rGameEntry(int argument);

#define K7R_NAME(name) extern void name(void);
#include "k7r_names.h"
#undef K7R_NAME

#define K7R_NAME(name) name,
static void (*const volatile entries[])(void) = {
#include "k7r_names.h"
};
#undef K7R_NAME

int k7rGameEntry(int argument) {
  (void)argument;
  int32_t present = 0;
  for (unsigned i = 0; i < sizeof entries / sizeof entries[0]; ++i) present += entries[i] != 0;
  char line[] = "census: entries 000";
  line[16] = (char)('0' + present / 100);
  line[17] = (char)('0' + present / 10 % 10);
  line[18] = (char)('0' + present % 10);
  /* Called through pointers of their real types. */
  void (*const volatile writeLine)(const char*) = (void (*)(const char*))(uintptr_t)writeDebugLine;
  void (*const volatile exitGame)(int32_t) = (void (*)(int32_t))(uintptr_t)exitWithCode;
  writeLine(line);
  exitGame(0);
  return 0;
}
