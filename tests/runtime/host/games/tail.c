/* A call in tail position: with sibling calls optimised, Thumb code jumps
 * to the runtime function with B.W, which cannot be imported. */
void writeDebugLine(const char* text);

__attribute__((noinline)) void say(const char* text) { writeDebugLine(text); }

int k7rGameEntry(int argument) {
  say("tail");
  return argument;
}
