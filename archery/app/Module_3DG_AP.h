#pragma once

#include "kwtvGameModule.h"

class mid_Platform;

// The game module: a singleton the shell asks for the game's MIDlet.
class Module_3DG_AP : public kwtvGameModule {
 public:
  static Module_3DG_AP& getInstance();
  ~Module_3DG_AP() override;
  Module_3DG_AP(const Module_3DG_AP&) = delete;
  Module_3DG_AP& operator=(const Module_3DG_AP&) = delete;

  void initModule() override {}
  void releaseModule() override {}
  void createMIDlet(mid_MIDlet** out) override;
  // Every tick from the second on paints.
  void onTicked() override;
  void setPlatform(mid_Platform* platform);

 private:
  Module_3DG_AP();
};
