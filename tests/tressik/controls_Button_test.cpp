// A menu button's press and hover machine: the state becomes 1 once per
// finished press clip, the hover clip runs forward on focus and backward
// from its end on losing it, and the clips' positions reach animate.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "controls_Button.h"

namespace {

using controls::Button;

// Records every position it is asked to show.
struct Recorder : controls::ButtonBase {
  // Keeps the whole history, so a test can tell that nothing was animated as well as what came
  // last.
  void animate(int position) override { positions.push_back(position); }
  std::vector<int> positions;
};

AnimationClipParams clip(int32_t start, int32_t length) {
  AnimationClipParams c;
  c.start = start;
  c.length = length;
  return c;
}

class ButtonMachine : public testing::Test {
 protected:
  void SetUp() override {
    // The press clip runs down from 666 to 333 and the hover clip up from 333 to 666. Update times
    // add to or take from these positions one for one.
    button.animations.add("press", clip(666, -333));
    button.animations.add("hover", clip(333, 333));
    follower.onChange = [this] { states.push_back(follower.value); };
    // Each value pushed from the state lands in states, so its size counts the reports and not
    // just the latest value.
    attr::connect(button.state, follower);
  }
  Recorder button;
  attr::Attr<Button::State> follower;
  std::vector<int> states;
};

TEST_F(ButtonMachine, FocusedPressGivesStateOnceAndRestartsTheHover) {
  // Focus starts the hover clip, so after 100 the position is 333 + 100 = 433. The press then
  // takes over from 666, and 200 later it stands at 466.
  button.focus(true);
  button.update(100);
  EXPECT_EQ(button.positions.back(), 433);
  button.press();
  button.update(200);
  EXPECT_TRUE(states.empty());
  EXPECT_EQ(button.positions.back(), 466);
  // The press time reaches 400, past the clip's 333. The position is held at the clip's end, the
  // state is reported, and as the button is still focused the hover starts again from time 0.
  button.update(200);
  EXPECT_EQ(states, std::vector<int>{Button::Pressed});
  EXPECT_FALSE(button.pressing);
  EXPECT_EQ(button.positions.back(), 333);  // the press clip's end
  ASSERT_TRUE(button.hoveringIn);
  EXPECT_EQ(button.hoverAnimation.time, 0);
  button.update(50);
  EXPECT_EQ(button.positions.back(), 383);  // the hover from its beginning
  button.update(1000);
  EXPECT_EQ(states.size(), 1u);
}

TEST_F(ButtonMachine, DoublePressRestartsTheClipAndGivesStateOnce) {
  button.press();
  button.update(200);
  // Sets the press clip back to its beginning. Without the restart the next update would reach 400
  // and report; instead it stands at 200, and the one after it finishes the clip.
  button.press();
  button.update(200);
  EXPECT_TRUE(states.empty());
  button.update(200);
  EXPECT_EQ(states, std::vector<int>{Button::Pressed});
  button.update(500);
  EXPECT_EQ(states.size(), 1u);
}

TEST_F(ButtonMachine, UnfocusedPressEndsIdle) {
  button.press();
  button.update(400);
  EXPECT_EQ(states.size(), 1u);
  EXPECT_FALSE(button.hoveringIn);
  // With no clip running, an update must not call animate at all, so the count of positions stays
  // the same.
  const size_t shown = button.positions.size();
  button.update(16);
  EXPECT_EQ(button.positions.size(), shown);
}

TEST_F(ButtonMachine, LosingFocusMidHoverPlaysTheWholeClipBackwardsFromItsEnd) {
  button.focus(true);
  button.update(100);
  // The way out does not start from the 433 reached so far but from the clip's far end: 666 at
  // once, 366 after 300, and then held at 333, where the clip is over.
  button.focus(false);
  EXPECT_FALSE(button.hoveringIn);
  EXPECT_TRUE(button.hoveringOut);
  button.update(0);
  EXPECT_EQ(button.positions.back(), 666);
  button.update(300);
  EXPECT_EQ(button.positions.back(), 366);
  EXPECT_TRUE(button.hoveringOut);
  button.update(100);
  EXPECT_EQ(button.positions.back(), 333);
  EXPECT_FALSE(button.hoveringOut);
}

TEST_F(ButtonMachine, HoverInHoldsItsLastPosition) {
  button.focus(true);
  button.update(500);
  button.update(500);
  EXPECT_EQ(button.positions.back(), 666);
  // The hover stays active at its end, unlike the press and the way out, which switch themselves
  // off.
  EXPECT_TRUE(button.hoveringIn);
}

TEST_F(ButtonMachine, ListenersHearOnlyChanges) {
  std::vector<bool> hovers, focuses;
  button.hoverListeners.push_back([&](bool h) { hovers.push_back(h); });
  button.focusListeners.push_back([&](bool f) { focuses.push_back(f); });
  button.hover(true);
  button.hover(true);
  button.hover(false);
  // The button starts unfocused, so this call changes nothing and is not reported.
  button.focus(false);
  button.focus(true);
  button.focus(true);
  EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
  EXPECT_EQ(focuses, (std::vector<bool>{true}));
}

TEST_F(ButtonMachine, EmptyListenerThrowsFromTheChange) {
  // Adds a std::function without a target. The button calls its listeners unchecked, so the
  // exception reaches the caller of hover.
  button.hoverListeners.emplace_back();
  EXPECT_THROW(button.hover(true), std::bad_function_call);
}

TEST_F(ButtonMachine, ResetReturnsToIdleAndTellsTheFollowers) {
  button.focus(true);
  button.press();
  button.update(400);
  // Clears the flags and sends NotPressed through the state, which is why the follower records a
  // second value.
  button.reset();
  EXPECT_EQ(states, (std::vector<int>{Button::Pressed, Button::NotPressed}));
  EXPECT_FALSE(button.pressing || button.hoveringIn || button.hoveringOut || button.hovered || button.focused);
}

TEST(ButtonWithoutClips, PressStillReportsAndNothingMoves) {
  Recorder button;
  button.press();
  // Without a press clip the press is over at the first update, and the state is still reported
  // although animate is never called.
  button.update(16);
  EXPECT_EQ(button.state.value, Button::Pressed);
  button.focus(true);
  button.update(16);
  button.focus(false);
  button.update(16);
  EXPECT_TRUE(button.positions.empty());
  EXPECT_FALSE(button.hoveringOut);
}

}  // namespace
