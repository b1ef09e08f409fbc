// The soccer program: the TV frame loop driving the soccer frame.
#include <google/protobuf/stubs/common.h>

#include "dk_Main.h"
#include "kolvirt_MainFrame.h"

void dk_init(dk_InitData* p) {
  dk_copyLogToPlatform();
  // Ends the program when the protobuf library is not the one it was
  // built against.
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  dk_initFrame<MainFrame>(p);
}

int main(int argc, char** argv) {
  int status = dk_main(argc, argv);
  return status != 0 ? status : MainFrame::exitStatus.load();
}
