#pragma once

#include "common/com_Interface.h"

// Something the main loop ticks once per step (the game canvas).
class mid_Runnable : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual void run() = 0;
};
