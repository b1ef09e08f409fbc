/* A test game that calls names the runtime does not offer. */
#include "k7r_game.h"

void notARuntimeCall(void);
int alsoNotThere(int value);

int k7rGameEntry(int argument) {
  notARuntimeCall();
  notARuntimeCall();
  writeDebugLine("missing: not reached");
  return alsoNotThere(argument);
}
