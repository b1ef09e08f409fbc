/*
 * Runs a button on flags and clip clocks: press and focus set the flags and restart a clock, while
 * update moves the clock on, hands its position to animate and sets the state once the press clip
 * ends. Both hover directions share one clock, so starting one replaces the other.
 */
#include "controls_Button.h"

namespace controls {

void ButtonBase::press() {
  pressing = true;
  const AnimationClipParams* clip = animations.findClip("press");
  m_pressClipFound = clip != nullptr;
  pressAnimation.restart(clip != nullptr ? *clip : AnimationClipParams());
  hoveringIn = false;
}

void ButtonBase::hover(bool h) {
  if (h == hovered) return;
  hovered = h;
  for (const std::function<void(bool)>& listener : hoverListeners) listener(h);
}

void ButtonBase::focus(bool f) {
  if (f == focused) return;
  // Stored before the listeners run, so a listener that calls focus with the same value returns at
  // once.
  focused = f;
  for (const std::function<void(bool)>& listener : focusListeners) listener(f);
  if (f) {
    startHoverIn();
    return;
  }
  hoveringOut = true;
  hoveringIn = false;
  const AnimationClipParams* clip = animations.findClip("hover");
  m_hoverClipFound = clip != nullptr;
  AnimationClipParams reversed = clip != nullptr ? *clip : AnimationClipParams();
  // The whole clip backwards from its end, wherever the forward play was.
  reversed.start += reversed.length;
  // Negated only after the start has moved: start 100 and length 50 give start 150 and length -50.
  reversed.length = -reversed.length;
  hoverAnimation.restart(reversed);
}

void ButtonBase::startHoverIn() {
  hoveringIn = true;
  const AnimationClipParams* clip = animations.findClip("hover");
  m_hoverClipFound = clip != nullptr;
  hoverAnimation.restart(clip != nullptr ? *clip : AnimationClipParams());
}

void ButtonBase::update(int dtMs) {
  if (pressing) {
    if (pressAnimation.advance(dtMs)) {
      state.setValue(Pressed);
      pressing = false;
      // press cleared hoveringIn, so a button still focused plays its hover clip again from the
      // start.
      if (focused) startHoverIn();
    }
    if (m_pressClipFound) animate(pressAnimation.position());
  } else if (hoveringIn) {
    // At its end the clip holds its last position.
    hoverAnimation.advance(dtMs);
    if (m_hoverClipFound) animate(hoverAnimation.position());
  } else if (hoveringOut) {
    if (hoverAnimation.advance(dtMs)) hoveringOut = false;
    if (m_hoverClipFound) animate(hoverAnimation.position());
  }
}

void ButtonBase::reset() {
  state.setValue(NotPressed);
  pressing = false;
  hoveringIn = false;
  hoveringOut = false;
  hovered = false;
  focused = false;
}

}  // namespace controls
