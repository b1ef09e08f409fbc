// Molvane: the archery program, running the game module.
#include "Module_3DG_AP.h"
#include "egl/kwtvEglBackend.h"
#include "kwtv/kwtvGL.h"
#include "kwtvMain.h"

int main(int argc, char** argv) {
  kwtvEglBackend display;
  kwtvGL::setBackend(&display);
  const int status = kwtv_main(argc, argv, Module_3DG_AP::getInstance());
  kwtvGL::setBackend(nullptr);
  return status;
}
