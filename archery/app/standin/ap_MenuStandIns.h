#pragma once

// A plain menu base (the shared scene with its panels, the title, the
// transitions) with the main menu's entry: on showing it starts its entry
// state, and as menu 0 it plays the intro logo first when it comes in with
// state 0. It has no items and no scene of its own; tests that need a menu
// without behaviour of its own use it.
#include <cstdint>

#include "ap_MenuBase.h"

class jgp_RootWindow;

class ap_MenuStandIn : public ap_MenuBase {
 public:
  ap_MenuStandIn(jgp_WindowBase* root, int32_t id);
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  bool onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) override;
  void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) override;
  int32_t getId() const { return m_id; }

 private:
  int32_t m_id;
};

// The menu manager's table: the eleven menus by their ids.
void ap_makeStandInMenu(ap_MenuBase** out, int32_t id, jgp_RootWindow* root);
