/* A test game that imports every named entry of the function table, as
 * pointers, so that one load shows that the table offers all of them. The
 * pointers are taken through the kit's typed declarations: the game is
 * built with warnings as errors, so a name the kit does not declare, or
 * declares without an argument list, stops the build. */
#include "k7r_game.h"

/* Every function type converts to void (*)(void) without a warning. */
#define K7R_NAME(name) (void (*)(void)) name,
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
  writeDebugLine(line);
  exitWithCode(0);
  return 0;
}
