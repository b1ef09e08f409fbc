/* A test game that asks the host's platform calls: the test extension's
 * direct-callback round trip from the game's main thread and from a game
 * thread of its own, the test extension's platform calls (waited for and
 * posted), and an error that the stereo extension records where the
 * platform runs it. Each step reports its result in the log. */
#include "game_text.h"
#include "k7r_game.h"

static void say(const char* what, int32_t value) {
  char line[200];
  char* end = appendText(line, "platform calls: ");
  end = appendText(end, what);
  end = appendText(end, " ");
  appendNumber(end, value);
  writeDebugLine(line);
}

typedef int32_t (*RoundTrip)(void);
typedef uint64_t (*PlatformCall)(void* function, int32_t flag, uintptr_t a, uintptr_t b);
typedef int32_t (*ErrorCode)(void);
typedef int32_t (*StereoCall)(int32_t word);
typedef int32_t (*CreateThread)(int (*function)(void*), void* argument, void* exitCallback, uint32_t stackSize,
                                void* stackMemory);
typedef int32_t (*JoinThread)(int32_t handle, int32_t* result);

static void* test[32];

static int roundTripOnAThreadOfItsOwn(void* argument) {
  (void)argument;
  return ((RoundTrip)test[21])();
}

/* Run by the platform, not by a game thread: it only notes the order. */
static volatile int32_t calls[2];
static volatile int32_t callCount;
static uint64_t noteCall(uintptr_t a, uintptr_t b) {
  if (callCount < 2) calls[callCount] = (int32_t)a;
  callCount = callCount + 1;
  return a + b;
}

int k7rGameEntry(int argument) {
  (void)argument;
  say("test extension", getExtension("k7rTest", test, sizeof test));
  say("round trip", ((RoundTrip)test[21])());
  say("round trip again", ((RoundTrip)test[21])());

  void* threads[19];
  say("thread extension", getExtension("k7rThread", threads, sizeof threads));
  const int32_t handle = ((CreateThread)threads[3])(roundTripOnAThreadOfItsOwn, 0, 0, 0, 0);
  say("thread started", handle != 0);
  int32_t fromThread = -1;
  say("thread joined", ((JoinThread)threads[7])(handle, &fromThread));
  say("round trip on a game thread", fromThread);

  PlatformCall platformCall = (PlatformCall)test[18];
  say("posted call", (int32_t)platformCall((void*)noteCall, 1, 7, 1));
  say("waited call", (int32_t)platformCall((void*)noteCall, 0, 9, 1));
  say("calls", callCount);
  say("first call", calls[0]);
  say("second call", calls[1]);

  void* stereo[9];
  say("stereo extension", getExtension("k7r3DDisplays", stereo, sizeof stereo));
  say("stereo slot 4", ((StereoCall)stereo[4])(0));
  say("stereo error", ((ErrorCode)stereo[1])());
  exitWithCode(7);
  return 0;
}
