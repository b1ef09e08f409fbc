// An attribute that latches a button's presses: following a button's state
// it becomes 1 at the first non-zero state and stays 1 until it is set from
// elsewhere; the button's 0 (a screen resetting its buttons) is ignored.
// Its followers and onChange therefore run once per finished press.
#pragma once

#include "attr_Attr.h"
#include "controls_Button.h"

namespace menu {

class PressedAdapterAttr : public attr::Attr<controls::Button::State> {
 public:
  using State = controls::Button::State;

  void setValue(State s) override {
    if (s == controls::Button::NotPressed) return;
    value = controls::Button::Pressed;
    updateDependants();
    notifyChange();
  }

  // Reads the latch without pulling from the button: a pull would copy the
  // button's 0 after a reset and undo the latch.
  State getValue() override {
    if (onGet) onGet();
    return value;
  }
};

}  // namespace menu
