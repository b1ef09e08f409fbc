// Molvane: the archery program, running the game module.
#include "Module_3DG_AP.h"
#include "ap_Game.h"
#include "egl/kwtvEglBackend.h"
#include "kwtv/kwtvGL.h"
#include "kwtvMain.h"

int main(int argc, char** argv) {
  // The app's menus make a mission through the factory; the game root
  // lives above them, so the program hands it down before the module runs.
  ap_Game::installFactory();
  kwtvEglBackend display;
  kwtvGL::setBackend(&display);
  const int status = kwtv_main(argc, argv, Module_3DG_AP::getInstance());
  kwtvGL::setBackend(nullptr);
  return status;
}
