// A screen with a focused button: the remote's arrow keys move the focus
// along a tab order, OK presses the focused button, the pointer focuses the
// button under it and the wheel scrolls the scrollable text fields. Its
// scene plays a queue of clips (from `showClip` when shown) instead of the
// wall clock. Main thread only.
#pragma once

#include <glm/vec2.hpp>
#include <memory>
#include <string>
#include <vector>

#include "AnimationTake.h"
#include "menu_Screen.h"
#include "menu_TabOrder.h"

namespace menu {

class MenuScreen : public Screen {
 public:
  using TabOrder = menu::TabOrder;
  using DefaultTabOrder = DefaultTabOrderOver<ButtonXXX2>;
  using FixedTabOrder = FixedTabOrderOver<ButtonXXX2>;

  MenuScreen(TimeController& timeController, TextDrawer& textDrawer);

  // Starts `showClip` as the only clip of the queue, shows the screen and
  // resets every button.
  void show() override;
  // The position of the playing clip.
  int32_t getWorldAnimationTime() override;
  // Plays the clip queue on (once loaded), then the screen's update.
  void update() override;
  void onWheel(const dk_WheelEvent* event) override;
  // OK keys press the focused button; arrows move the focus.
  void onKeyDown(const dk_KeyEvent* event) override;
  void onPointerMove(const dk_PointerEvent* event) override;
  // Hovers and focuses the buttons under the pointer (render-target
  // pixels); leaving every button takes the focus away.
  virtual void onPointerMove(glm::ivec2 position);

  void setFocus(controls::Button* button);
  // Focuses the button of that id; while the pointer is active the
  // button under the pointer gets the focus instead.
  void focusOrFollowPointer(const char* id);
  // Every button back to idle with state 0 (its followers told).
  void resetButtons();
  // Replaces the tab order (the old one is destroyed).
  void setTabOrder(std::unique_ptr<TabOrder> order) { tabOrder = std::move(order); }
  void setFixedTabOrder(const std::vector<std::string>& ids) {
    setTabOrder(std::make_unique<FixedTabOrder>(buttons, ids));
  }

  // The queue of world-animation clips.
  AnimationClipTimeQueue clipQueue;
  // The clip show starts.
  AnimationClipParams showClip;
  std::unique_ptr<TabOrder> tabOrder;
};

}  // namespace menu
