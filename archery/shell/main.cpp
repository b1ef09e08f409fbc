// Molvane: the archery program. Until the game module exists it runs the
// test module's MIDlet.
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
