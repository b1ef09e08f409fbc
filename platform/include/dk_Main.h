// Program start-up on the TV: the platform callbacks, the frame loop and the
// shutdown order. A program's main calls dk_main; the program supplies
// dk_init, its frame factory.
#pragma once

#include "dk_Frame.h"

struct dk_InitData {
  int argc;
  char** argv;
  void* userData;  // the block that holds the frame, set by dk_init
  dk_FrameCallback callback;
};

// The program's frame factory: sets callback and userData of the record, or
// leaves them null when no frame could be made.
void dk_init(dk_InitData* p);

// Runs the program: 0 after a normal run or when dk_init made no frame, 1
// when the platform or the sensor callback could not be started.
int dk_main(int argc, char** argv);

// Copies the program's log lines to the platform's log, where the TV keeps
// them and a stand-in script can wait for one, and makes standard output
// line-buffered, also when it is a pipe or a file. A program's dk_init calls
// it first.
void dk_copyLogToPlatform();

// Routes the engine log stream to the platform's raw log, "[kw_qv]" before
// each piece of at most 2047 characters.
void qv_zelb_setupLogOutput();

// The memory user of the application context.
inline constexpr ozm_MemoryUser dk_ApplicationMemoryUser = static_cast<ozm_MemoryUser>(11);

// Steps of dk_init that every program shares: the application context (one
// per process, made on first use) and the frame block inside it.
template <class Frame>
void dk_initFrame(dk_InitData* p) {
  static ozm_Context context(dk_ApplicationMemoryUser, nullptr);
  void* block = dk_Framework<Frame>::create(&context);
  if (block != nullptr && kw_ozm_ContextIsOK(&context)) {
    p->userData = block;
    p->callback = &dk_Framework<Frame>::callback;
  }
}
