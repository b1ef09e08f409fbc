/*
 * Holds the one game maker, null until the program installs it.
 */
#include "ap_IGame.h"

ap_GameFactory::Maker& ap_GameFactory::slot() {
  static Maker maker = nullptr;
  return maker;
}
