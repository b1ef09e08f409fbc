// The soccer program: the TV frame loop driving the soccer frame.
#include <google/protobuf/stubs/common.h>

#include <cstdio>

#include "dk_Main.h"
#include "kolvirt_MainFrame.h"
#include "ozm_Log.h"
#include "zelb.h"

namespace {

// The platform's log is shown on standard error, where errors (level 0)
// would print: those are shown once, through it.
int copyToPlatformLog(int level, const char* text) {
  ZELB_LOG_RAWPrint(text);
  return level == 0 ? 1 : 0;
}

}  // namespace

void dk_init(dk_InitData* p) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ozm_log_setcopy(&copyToPlatformLog);
  // Ends the program when the protobuf library is not the one it was
  // built against.
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  dk_initFrame<MainFrame>(p);
}

int main(int argc, char** argv) {
  int status = dk_main(argc, argv);
  return status != 0 ? status : MainFrame::exitStatus.load();
}
