// A screen for trying the menu buttons out: one button of its scene and a
// copy of it made at run time, above it. Registered with the menu root
// and updated every frame; nothing shows it.
#pragma once

#include "attr_Attr.h"
#include "controls_Button.h"
#include "menu_MenuScreen.h"

namespace menu {

class MenuControlsTest : public MenuScreen {
 public:
  static constexpr const char* scenePath = "./data/menu/controls_test.qv";

  // Loads the scene at once and builds both buttons.
  MenuControlsTest(TimeController& timeController, TextDrawer& textDrawer);

  // Follows both buttons; nothing happens on a change.
  attr::Attr<controls::Button::State> buttonState;
};

}  // namespace menu
