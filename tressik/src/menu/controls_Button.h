// A menu button's behaviour, without the scene: it plays a "press" clip
// when pressed and reports the press through its state attribute once the
// clip has finished, and plays its "hover" clip forward when it gains the
// focus and backward when it loses it. What the clips move is left to a
// derived class (animate); the menu's scene buttons bind it to nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AnimationTake.h"
#include "attr_Attr.h"

namespace controls {

class Button {
 public:
  // 0 not pressed, 1 pressed (set when the press clip has finished).
  enum State : uint8_t { NotPressed = 0, Pressed = 1 };

  Button() = default;
  Button(const Button&) = delete;
  Button& operator=(const Button&) = delete;
  virtual ~Button() = default;

  virtual bool isShown() const = 0;
  virtual void press() = 0;
  virtual void hover(bool /*hovered*/) {}
  virtual void focus(bool /*focused*/) {}
  virtual void update(int dtMs) = 0;
  virtual void setLabelText(const char* /*text*/) {}
  virtual void setLabelText(attr::Attr<std::string>& /*text*/) {}

  // Screens and presenters make their own attributes follow it. Only the
  // button sets it to 1; screens set it back to 0 when they are shown.
  attr::Attr<State> state{NotPressed};
};

class ButtonBase : public Button {
 public:
  bool isShown() const override { return shown; }
  // Starts the press clip from its beginning (again, when it was playing);
  // the state changes when it ends.
  void press() override;
  // Tells the hover listeners of a change; no clip.
  void hover(bool h) override;
  // Tells the focus listeners of a change, then plays the hover clip
  // forward (gaining) or backward from its end (losing).
  void focus(bool f) override;
  // One step of the clip that runs: press before hover-in before hover-out.
  void update(int dtMs) override;
  // Shows the clip position on whatever the button moves.
  virtual void animate(int /*position*/) {}

  // Back to idle: state 0 (followers told), no clip, neither hovered nor
  // focused. Listeners are not called.
  void reset();

  bool hovered = false;
  bool focused = false;
  AnimationClipTime pressAnimation;
  AnimationClipTime hoverAnimation;
  bool pressing = false;
  bool hoveringIn = false;
  bool hoveringOut = false;
  bool shown = true;
  // Called with the new value on every change; an empty one makes the
  // change throw std::bad_function_call.
  std::vector<std::function<void(bool)>> hoverListeners;
  std::vector<std::function<void(bool)>> focusListeners;
  // The button's clips; it plays "press" and "hover". A clip the take lacks
  // is played as a clip of length 0 that moves nothing.
  AnimationTake animations;

 private:
  void startHoverIn();

  // Whether the running press or hover clip came from the take.
  bool m_pressClipFound = false;
  bool m_hoverClipFound = false;
};

}  // namespace controls
