/* A test game, built under several names (GAME_NAME) and behaviours:
 * it reports what the previous image left (device properties 15 and 23),
 * checks its own relocations and bss, then queues images, calls GL entries,
 * crashes or exits as its macros say. */
#include "game_text.h"
#include "k7r_game.h"

#ifndef GAME_NAME
#define GAME_NAME "probe"
#endif
#ifndef EXIT_CODE
#define EXIT_CODE 7
#endif

/* The first object of the data: its address is the link base plus the
 * code size, the one word that moves with the data block. */
__attribute__((section(".data.first"))) int firstData = 1234;
int* const volatile firstDataAddress = &firstData;
static const char* const words[] = {"alpha", "beta", "gamma"};
static int zeros[256];
static void (*volatile pointerImport)(const char*) = writeDebugLine;

static void say(const char* what, int32_t value) {
  char line[128];
  char* end = appendText(line, GAME_NAME ": ");
  end = appendText(end, what);
  end = appendText(end, " ");
  appendNumber(end, value);
  writeDebugLine(line);
}

int k7rGameEntry(int argument) {
  say("previous exit", getDeviceProperty(15));
  say("previous crash", getDeviceProperty(23));
  int bad = argument != 0;
  for (int i = 0; i < 256; ++i) bad |= zeros[i] != 0;
  bad |= *firstDataAddress != 1234;
  bad |= words[1][0] != 'b' || words[2][4] != 'a';
  say("image checks", bad);
  pointerImport(GAME_NAME ": through a pointer import");
#ifdef QUEUE_THREE
  say("queue second", runImageNext("second", 0, 0));
  say("queue third", runImageNext("third", 0, 0));
  say("queue fourth", runImageNext("fourth", 0, 0));
  say("queue fifth", runImageNext("fifth", 0, 0));
  say("device error", takeDeviceError());
#endif
#ifdef QUEUE_NEXT
  say("queue next", runImageNext(QUEUE_NEXT, 0, 0));
#endif
#ifdef CALL_GL
  say("eglGetError", eglGetError());
  say("glGetError", (int32_t)glGetError());
  say("eglSwapBuffers", eglSwapBuffers(0, 0));
  say("runtime version", getDeviceProperty(9));
#endif
#ifdef CRASH
  writeDebugLine(GAME_NAME ": crashing");
  *(volatile int*)0 = 1;
#endif
#ifdef CRASH_IN_HOST_CALL
  /* The runtime reads the text inside the call, holding the API lock that
   * the call's thunk took. */
  writeDebugLine(GAME_NAME ": crashing in a host call");
  writeDebugLine((const char*)16);
#endif
  exitWithCode(EXIT_CODE);
  writeDebugLine(GAME_NAME ": not reached");
  return 0;
}
