// molvane_testmodule: the archery program's shell running the test module's
// MIDlet, for the shell's end-to-end tests.
#include "egl/kwtvEglBackend.h"
#include "kwtv/kwtvGL.h"
#include "kwtvMain.h"
#include "testmodule/kwtvTestModule.h"

int main(int argc, char** argv) {
  kwtvEglBackend display;
  kwtvGL::setBackend(&display);
  kwtvTestModule module;
  const int status = kwtv_main(argc, argv, module);
  kwtvGL::setBackend(nullptr);
  return status;
}
