// The pool program: its start-up options, then the TV frame loop driving
// the pool frame.
#include <cstdio>
#include <ctime>

#include "dk_Main.h"
#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Log.h"
#include "pool_MainFrame.h"
#include "pool_Options.h"

#ifdef DURNSEY_WRONG_SELF_TEST_EXPECTATION
namespace {
// The test build's frame: the third opponent case expects a point five
// ball units away from the one the opponent chooses.
class WrongExpectationFrame : public pool::MainFrame {
 public:
  explicit WrongExpectationFrame(ozm_Context* context) : pool::MainFrame(context) {
    botTestCases.at(2).expected.x += 5.0f;
  }
};
}  // namespace
using DurnseyFrame = WrongExpectationFrame;
#else
using DurnseyFrame = pool::MainFrame;
#endif

void dk_init(dk_InitData* p) {
  dk_copyLogToPlatform();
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
  dk_initFrame<DurnseyFrame>(p);
}

int main(int argc, char** argv) {
  int status = dk_main(argc, argv);
  return status != 0 ? status : durnsey_exit_status.load();
}
