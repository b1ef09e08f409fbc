// The pool program: its start-up options, then the TV frame loop driving
// the pool frame.
#include <cstdio>
#include <ctime>

#include "dk_Main.h"
#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Log.h"
#include "pool_MainFrame.h"
#include "pool_Options.h"

void dk_init(dk_InitData* p) {
  pool::parseStartOptions(p->argc, p->argv, &kw_hal_m3g_OpenGLES_setHint);
  if (durnsey_test_pause) {
    // Leaves the process waiting with no frame and no window, for a
    // debugger to attach; the log copy shows how far it came.
    ozm_log_setfile("ozm.log", 1);
    // Whoever ends the wait does so with a signal: what was logged must be
    // out by then.
    std::fflush(stdout);
    for (;;) {
      timespec step{0, 1000};
      nanosleep(&step, nullptr);
    }
  }
  dk_initFrame<pool::MainFrame>(p);
}

int main(int argc, char** argv) {
  int status = dk_main(argc, argv);
  return status != 0 ? status : durnsey_exit_status.load();
}
