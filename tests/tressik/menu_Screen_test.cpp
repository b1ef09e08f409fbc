// Screens on the generated menu scenes, without a window: buttons and text
// fields bound by node name, the press callback, presenter configurations,
// the asynchronous load, the clip queue of the world animation, and focus
// by keys and by the pointer's pick.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "attr_Text.h"
#include "menu_SceneNodes.h"
#include "menu_TestScreens.h"
#include "qv_Scene.h"

namespace {

using controls::Button;
using menu_test::kControlsScene;
using menu_test::kTextScene;
using menu_test::SceneScreen;

class Screen : public menu_test::ScreenTest {};

// Start and length are in milliseconds and their sum is the end, so clip(333, 333) runs from 333
// to 666. The length is signed: giveClips passes -333 for the press clip.
AnimationClipParams clip(int32_t start, int32_t length) {
  AnimationClipParams c;
  c.start = start;
  c.length = length;
  return c;
}

// The controls test's button clips.
void giveClips(Button* button) {
  // The static_cast is not checked at run time, so the pointer passed in must really point to a
  // ButtonBase.
  auto* base = static_cast<controls::ButtonBase*>(button);
  // Both clips last 333 ms. The frame steps in the tests are chosen against that length: one step
  // of 200 ms leaves a clip running, two steps (400 ms) carry it past its end.
  base->animations.add("press", clip(666, -333));
  base->animations.add("hover", clip(333, 333));
}

// The empty braces zero every field before the key code is set, so no handler reads an
// indeterminate value.
dk_KeyEvent key(int code) {
  dk_KeyEvent event{};
  event.keyCode = code;
  return event;
}

// getScale fills three floats, hence the buffer of three. Only x is returned, so a scale that
// differs in y or z goes unnoticed by the tests that use this helper.
float scaleOf(const qv::SceneNodeImpl& node) {
  m3g_MemBuffer<float> scale(3);
  node.getScale(scale);
  return scale[0];
}

TEST_F(Screen, ButtonBindsToItsGroupWithALabelAtThePlaceholder) {
  auto screen = makeLoaded(kControlsScene);
  menu::ButtonXXX2* button = screen->addButton("button");
  ASSERT_TRUE(button->node);
  // A node carries the number made from its name, not the name itself, so the comparison goes
  // through makeIdByString.
  EXPECT_EQ(button->node->getUserID(), qv::makeIdByString("button"));
  ASSERT_TRUE(button->label);
  // The marker mesh gave way to a group of its name inside the button.
  EXPECT_EQ(button->label->root->getParent(), button->node.get());
  EXPECT_EQ(button->label->root->getO3DType(), qv::O3D_Set);
  EXPECT_EQ(button->label->rasterText->getAlignment(), 36);
  // This test gives the screen no configuration of its own, so the size and the opaque white below
  // are what a label has before one applies. ConfigOfTheScreenGivesItsButtonsColourAndScale sees
  // both replaced.
  EXPECT_FLOAT_EQ(scaleOf(*button->label->rasterText), 0.04f);
  EXPECT_EQ(uint32_t(button->label->rasterText->getPreset(0).argb), 0xFFFFFFFFu);
}

TEST_F(Screen, DuplicateAddButtonIdReplacesTheButtonAndKeepsItsStateFollower) {
  auto screen = makeLoaded(kControlsScene);
  int presses = 0;
  screen->setButtonPressCallback([&] { ++presses; });
  menu::ButtonXXX2* first = screen->addButton("button");
  // The reference is taken before the button is replaced and read after it, so the state must live
  // outside the button object and keep its address.
  attr::Attr<Button::State>& followed = screen->getButtonState("button");
  std::string id = "button";  // equal text at another address
  menu::ButtonXXX2* second = screen->addButton(id.c_str());
  // The old pointer is only compared, not dereferenced: the button behind it may be gone once
  // another has taken its id.
  EXPECT_NE(first, second);
  EXPECT_EQ(screen->buttons.size(), 1u);
  EXPECT_EQ(screen->getButton("button"), second);
  // The list of interfaces must not grow with the second call. A leftover entry would still refer
  // to the first button.
  ASSERT_EQ(screen->buttonInterfaces.size(), 1u);
  EXPECT_EQ(screen->buttonInterfaces[0]->getButton(), second);
  EXPECT_EQ(&screen->getButtonState("button"), &followed);
  screen->show();
  // Neither button was given clips, so a single frame of 16 ms is enough to finish the press. The
  // callback was set before either button existed and still has to hear the second one.
  second->press();
  frame(*screen, 16);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(followed.value, Button::Pressed);
}

TEST_F(Screen, ButtonWithoutItsNodeHasNoLabelButKeysStillPressIt) {
  auto screen = makeLoaded(kControlsScene);
  int presses = 0;
  screen->setButtonPressCallback([&] { ++presses; });
  // The id and the node name are separate arguments. A name that the scene lacks does not make
  // addButton fail: the button is registered without node and label.
  menu::ButtonXXX2* ghost = screen->addButton("ghost", "no_such_node", nullptr, true);
  EXPECT_FALSE(ghost->node);
  EXPECT_FALSE(ghost->label);
  // Setting the text must be harmless when there is no label to receive it.
  ghost->setLabelText("ignored");
  screen->show();
  const dk_KeyEvent right = key(DK_KEY_RIGHT), ok = key(DK_KEY_OK);
  // OK acts on the focused button, and nothing has the focus yet. The right key comes first to
  // give it to the only button on the screen.
  screen->onKeyDown(&right);
  screen->onKeyDown(&ok);
  frame(*screen, 16);
  EXPECT_EQ(presses, 1);
}

TEST_F(Screen, PressCallbackFiresOncePerFinishedPress) {
  auto screen = makeLoaded(kControlsScene);
  int presses = 0;
  screen->setButtonPressCallback([&] { ++presses; });
  giveClips(screen->addButton("button"));
  screen->show();
  // This test presses with DK_KEY_POINTER_OK, the one above with DK_KEY_OK; both codes must press
  // the focused button.
  const dk_KeyEvent right = key(DK_KEY_RIGHT), ok = key(DK_KEY_POINTER_OK);
  screen->onKeyDown(&right);
  screen->onKeyDown(&ok);
  // After 200 of the clip's 333 ms the press is still running, so the callback must wait.
  frame(*screen, 200);
  EXPECT_EQ(presses, 0);
  // The total is now 400 ms, past the end of the clip, and the callback fires. The third frame
  // shows that a finished press is not reported again.
  frame(*screen, 200);
  EXPECT_EQ(presses, 1);
  frame(*screen, 200);
  EXPECT_EQ(presses, 1);
  // Showing the screen again resets the state: followers see the 0, the
  // callback does not fire.
  screen->show();
  EXPECT_EQ(screen->getButtonState("button").value, Button::NotPressed);
  EXPECT_EQ(presses, 1);
}

TEST_F(Screen, EmptyPresenterConfigHidesEveryButton) {
  auto screen = makeLoaded(kControlsScene);
  screen->addButton("button");
  screen->addButton("ghost", "nothing");
  // The lookup throws, so the test fails if an empty configuration asks for any text. Hiding must
  // also cope with "ghost", which has no node.
  menu::applyPresenterConfig(*screen, menu::config::Menu(),
                             [](const char*) -> attr::Attr<std::string>& { throw std::logic_error("no text asked"); });
  for (const auto& [id, button] : screen->buttons) EXPECT_FALSE(button->isShown()) << id;
}

// A configuration naming one button, one text field the screen has and one
// it lacks, and entries whose indexes leave their lists.
menu::config::Menu presenterConfig() {
  // Names resolve in two steps: a name holds an index into the control references, and a reference
  // holds a type and an index into the list of that type. Either index can be out of range, and a
  // reader has to check both.
  menu::config::Menu config;
  auto* button = config.add_button();
  button->mutable_label()->set_text("Controls.button");
  button->mutable_label()->mutable_text_size()->set_x(0.05f);
  button->mutable_label()->mutable_text_size()->set_y(0.06f);
  button->mutable_label()->mutable_text_size()->set_z(0.07f);
  button->mutable_label()->set_align(4);
  button->add_animated_node("plate");
  button->add_animated_node("no_such_node");
  auto* field = config.add_text_field();
  field->mutable_label()->set_text("Hud.score");
  field->mutable_label()->mutable_text_size()->set_x(0.1f);
  field->mutable_label()->set_align(36);
  auto reference = [&](menu::config::ControlType type, int id) {
    auto* r = config.add_control_reference();
    r->set_type(type);
    r->set_id(id);
  };
  // By position these are reference 0 (button 0), reference 1 (text field 0) and reference 2
  // (button 7, while the list holds one button).
  reference(menu::config::BUTTON, 0);
  reference(menu::config::TEXT_FIELD, 0);
  reference(menu::config::BUTTON, 7);
  auto name = [&](const char* n, int ref) {
    auto* pair = config.add_name2controlref();
    pair->set_name(n);
    pair->set_ref_id(ref);
  };
  // "button" leads through reference 0 to button 0; "score" and "timer" share text field 0.
  // "button2" fails both ways: reference 2 points at button 7, and reference 9 is past the three
  // that exist.
  name("button", 0);
  name("score", 1);
  name("timer", 1);
  name("button2", 2);
  name("button2", 9);
  return config;
}

TEST_F(Screen, PresenterConfigDressesWhatItNamesAndLogsAMissingTextField) {
  auto screen = makeLoaded(kTextScene);
  auto controls = makeLoaded(kControlsScene);
  // Both screens' controls on one: the text scene's field, the controls
  // scene's button (the configuration does not care where they came from).
  menu::TextField* score = screen->addTextField("score", "Dummy_score_digits", "score_digits", 36, "");
  menu::ButtonXXX2* button = controls->addButton("button");
  controls->addButton("button2", "nothing");
  attr::Attr<std::string> buttonText(encode_utf16("Go")), scoreText(encode_utf16("7"));
  std::vector<std::string> asked;
  // The lookup hands out references to the two attributes, so labels can follow later changes, and
  // it records each key to show which texts were asked for.
  const menu::TextLookup texts = [&](const char* key) -> attr::Attr<std::string>& {
    asked.push_back(key);
    return std::string(key) == "Controls.button" ? buttonText : scoreText;
  };

  testing::internal::CaptureStderr();
  // This screen has "score" but no "timer", which gives the logged line. It has no "button"
  // either, and the list checked at the end shows that no text was asked for on that account.
  menu::applyPresenterConfig(*screen, presenterConfig(), texts);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("[Menu] No textfield named 'timer'\n"), std::string::npos) << logged;
  EXPECT_EQ(score->label->rasterText->getChars().size(), 1);
  EXPECT_FLOAT_EQ(score->label->textScale[0], 0.1f);
  EXPECT_FLOAT_EQ(scaleOf(*score->label->rasterText), 0.1f);
  EXPECT_EQ(score->label->rasterText->getAlignment(), 36);

  menu::applyPresenterConfig(*controls, presenterConfig(), texts);
  EXPECT_TRUE(button->isShown());
  // Neither entry for "button2" resolves to a button description, so it is treated like a button
  // that the configuration does not name, and hidden.
  EXPECT_FALSE(controls->getButton("button2")->isShown());
  EXPECT_EQ(button->label->rasterText->getChars().size(), 2);
  EXPECT_FLOAT_EQ(button->label->textScale[1], 0.06f);
  EXPECT_EQ(button->label->rasterText->getAlignment(), 4);
  // The configuration lists two animated nodes. The one the scene lacks is skipped and leaves no
  // null entry in the list.
  ASSERT_EQ(button->animatedNodes.size(), 1u);
  EXPECT_EQ(button->animatedNodes[0]->getUserID(), qv::makeIdByString("plate"));
  EXPECT_EQ(asked, (std::vector<std::string>{"Hud.score", "Controls.button"}));
  // The configuration is not applied again: the label follows the attribute, so going from "Go" to
  // "Gone" takes it from 2 to 4 characters.
  buttonText.setValue(encode_utf16("Gone"));
  EXPECT_EQ(button->label->rasterText->getChars().size(), 4);
}

TEST_F(Screen, ConfigOfTheScreenGivesItsButtonsColourAndScale) {
  auto screen = makeLoaded(kControlsScene);
  menu::config::Menu config = presenterConfig();
  config.mutable_button(0)->mutable_label()->set_color(0xFF102030u);
  // The configuration has to be in place before addButton, which reads colour and scale from it.
  // No call to applyPresenterConfig follows.
  screen->config = std::make_unique<menu::ScreenConfig>("inline", config);
  menu::ButtonXXX2* button = screen->addButton("button");
  EXPECT_EQ(uint32_t(button->label->rasterText->getPreset(0).argb), 0xFF102030u);
  EXPECT_FLOAT_EQ(button->label->textScale[2], 0.07f);
  // The result points into the screen's own copy of the menu, so it is valid only as long as that
  // configuration lives.
  EXPECT_EQ(screen->config->getTextField("score"), &screen->config->menu.text_field(0));
  EXPECT_EQ(screen->config->getButton("button2"), nullptr);  // its id 7 is past the list
  EXPECT_EQ(screen->config->getButton("nobody"), nullptr);
}

TEST_F(Screen, MissingConfigurationFileLeavesAnEmptyDescription) {
  // A file that cannot be found must not make the constructor throw; lookups by name then return
  // null.
  menu::ScreenConfig config("config/menu/no_such_menu");
  EXPECT_EQ(config.menu.name2controlref_size(), 0);
  EXPECT_EQ(config.getButton("arcade"), nullptr);
}

TEST_F(Screen, HiddenScreenCompletesItsAsynchronousLoadButDoesNotAdvance) {
  SceneScreen screen(clock.controller, drawer(), kControlsScene);
  // The closed gate holds the load back, so the checks for "not loaded yet" do not depend on
  // thread timing.
  screen.gate = false;
  screen.loadAsync();
  EXPECT_FALSE(screen.isLoaded());
  frame(screen, 16);
  EXPECT_EQ(screen.loadedCalls, 0);
  screen.gate = true;
  // Each poll also runs a frame, so the hidden screen has the chance to take up the finished load.
  ASSERT_TRUE(test_support::waitUntil([&] {
    frame(screen, 16);
    return screen.isLoaded();
  }));
  EXPECT_EQ(screen.loadedCalls, 1);
  ASSERT_TRUE(screen.getScene());
  EXPECT_FALSE(screen.isShown());

  // Hidden: neither the scene's animation nor the buttons move.
  menu::ButtonXXX2* button = screen.addButton("button");
  giveClips(button);
  button->focus(true);
  // The hover clip lasts 333 ms, so on a shown screen 400 ms would have carried it to its end.
  // Here its time stays 0 and the node keeps its scale of 1.
  frame(screen, 400);
  EXPECT_EQ(button->hoverAnimation.time, 0);
  EXPECT_FLOAT_EQ(scaleOf(*button->node), 1.0f);
  frame(screen, 16);
  EXPECT_EQ(screen.loadedCalls, 1);
}

TEST_F(Screen, DestroyingAScreenWhoseLoadRunsWaitsForTheLoad) {
  auto screen = std::make_unique<SceneScreen>(clock.controller, drawer(), kControlsScene);
  screen->gate = false;
  screen->loadAsync();
  // The destructor opens the gate and joins before anything is released.
  screen.reset();
  // Getting here is the result. With the gate closed the load cannot end by itself, so a
  // destructor that only joined would hang.
  SUCCEED();
}

TEST_F(Screen, WorldAnimationPlaysTheShowClipFromTheClock) {
  auto screen = makeLoaded(kControlsScene);
  // The clip is set before show(), which starts it: the time reads 333 before any frame has run.
  screen->showClip = clip(333, 333);
  menu::ButtonXXX2* button = screen->addButton("button");
  screen->show();
  EXPECT_EQ(screen->getWorldAnimationTime(), 333);
  frame(*screen, 200);
  EXPECT_EQ(screen->getWorldAnimationTime(), 533);
  // 533 + 1000 would be 1533, so the time must be held at the clip's end, 333 + 333 = 666.
  frame(*screen, 1000);
  EXPECT_TRUE(screen->clipQueue.finished);
  EXPECT_EQ(screen->getWorldAnimationTime(), 666);
  frame(*screen, 16);
  // The scene's track grows the button to 1.2 at 666 ms.
  EXPECT_NEAR(scaleOf(*button->node), 1.2f, 1e-5f);
}

TEST_F(Screen, FocusedButtonsHoverClipMovesItsNode) {
  auto screen = makeLoaded(kControlsScene);
  menu::ButtonXXX2* button = screen->addButton("button");
  giveClips(button);
  screen->show();
  screen->setFocus(button);
  frame(*screen, 333);
  frame(*screen, 16);
  EXPECT_NEAR(scaleOf(*button->node), 1.2f, 1e-5f);
  // Losing the focus takes the node back to its first scale, and one frame as long as the clip is
  // enough for it.
  screen->setFocus(nullptr);
  frame(*screen, 333);
  EXPECT_NEAR(scaleOf(*button->node), 1.0f, 1e-5f);
}

// The pointer picks through the scene's camera: the button's plate lies
// around pixel (640, 516) of the 1280 x 720 target.
class Pointer : public Screen {
 protected:
  // Overriding SetUp replaces the base version, so it is called by hand, and first, because
  // makeLoaded belongs to the base fixture.
  void SetUp() override {
    Screen::SetUp();
    screen = makeLoaded(kControlsScene);
    screen->renderTarget.width = 1280;
    screen->renderTarget.height = 720;
    button = screen->addButton("button");
    // With no node, "a" cannot be hit by the pointer, yet it takes part in the tab order, where it
    // sorts before "button".
    other = screen->addButton("a", "no_such_node");
    screen->show();
    button->hoverListeners.push_back([this](bool h) { hovers.push_back(h); });
  }
  void move(int x, int y) {
    dk_PointerEvent event{};
    event.x = x;
    event.y = y;
    screen->onPointerMove(&event);
  }

  std::unique_ptr<SceneScreen> screen;
  // Both buttons belong to the screen; these pointers are valid only while it lives and the ids
  // are not added again.
  menu::ButtonXXX2* button = nullptr;
  menu::ButtonXXX2* other = nullptr;
  std::vector<bool> hovers;
};

TEST_F(Pointer, PointerOnTheButtonHoversAndFocusesIt) {
  move(640, 516);
  EXPECT_TRUE(button->hovered);
  EXPECT_TRUE(button->focused);
  EXPECT_EQ(screen->tabOrder->getFocused(), button);
  EXPECT_EQ(hovers, std::vector<bool>{true});
}

TEST_F(Pointer, LeavingForEmptySpaceUnfocusesAndComingBackFocusesAgain) {
  move(640, 516);
  move(100, 100);
  EXPECT_FALSE(button->focused);
  EXPECT_FALSE(screen->tabOrder->isFocused());
  // This is a different pixel from the first, still on the plate, so the hit does not hang on one
  // exact point.
  move(700, 530);
  EXPECT_TRUE(button->focused);
  EXPECT_TRUE(button->hovered);
}

TEST_F(Pointer, HiddenButtonIsNeverPickedButKeepsKeyboardFocus) {
  // Only "a" stays shown. The pixel that hits the button in the other tests must now find nothing.
  screen->showButtons({"a"});
  move(640, 516);
  EXPECT_FALSE(button->focused);
  const dk_KeyEvent left = key(DK_KEY_LEFT), right = key(DK_KEY_RIGHT);
  screen->onKeyDown(&right);  // "a" first
  // Hiding does not take a button out of the tab order: the second press of the right key goes
  // from "a" to the hidden button.
  screen->onKeyDown(&right);
  EXPECT_EQ(screen->tabOrder->getFocused(), button);
  EXPECT_TRUE(button->focused);
  screen->onKeyDown(&left);
  EXPECT_EQ(screen->tabOrder->getFocused(), other);
  EXPECT_FALSE(button->focused);
}

TEST_F(Pointer, PointerOverAKeyFocusedButtonMovesTheFocusToIt) {
  screen->setFocus(other);
  move(640, 516);
  EXPECT_FALSE(other->focused);
  EXPECT_TRUE(button->focused);
}

TEST_F(Pointer, ExtraHitNodeCountsAsTheButtonAndTheLastButtonHitKeepsTheFocus) {
  // "a" has no node of its own; the plate counts as it.
  other->hitNodes.push_back(menu::findSceneNode(*screen->getScene(), "plate"));
  move(640, 516);
  EXPECT_TRUE(button->hovered);
  EXPECT_TRUE(other->hovered);
  // Both buttons are hovered, but only one can have the focus. "a" was added after "button" and
  // wins, although its id sorts first.
  EXPECT_TRUE(other->focused);
  EXPECT_FALSE(button->focused);
  EXPECT_EQ(screen->tabOrder->getFocused(), other);
}

TEST_F(Pointer, NothingUnderThePointerBeforeTheFirstFrame) {
  // A target of width 0 has no pixels to pick through. The button gets the focus beforehand so
  // that the move has something to take away.
  screen->renderTarget.width = 0;
  screen->setFocus(button);
  move(640, 516);
  EXPECT_FALSE(button->focused);
}

TEST_F(Screen, FixedTabOrderReplacesTheDefault) {
  auto screen = makeLoaded(kControlsScene);
  for (const char* id : {"a", "b", "c"}) screen->addButton(id, "nothing");
  screen->setFixedTabOrder({"b", "a"});
  // Up acts as left and down as right, which is why the variables have those names. The key '5'
  // must leave the focus alone.
  const dk_KeyEvent left = key(DK_KEY_UP), right = key(DK_KEY_DOWN), other = key('5');
  screen->onKeyDown(&other);
  EXPECT_FALSE(screen->tabOrder->isFocused());
  // Going back with nothing focused starts at the end of the list {"b", "a"}, so "a" is first;
  // going forward from there wraps to "b".
  screen->onKeyDown(&left);
  EXPECT_EQ(screen->tabOrder->getFocused(), screen->getButton("a"));
  screen->onKeyDown(&right);
  EXPECT_EQ(screen->tabOrder->getFocused(), screen->getButton("b"));
}

TEST_F(Screen, ToggleShowsAndHides) {
  auto screen = makeLoaded(kControlsScene);
  screen->toggle();
  EXPECT_TRUE(screen->isShown());
  screen->toggle();
  EXPECT_FALSE(screen->isShown());
}

TEST(MenuScreenContext, PointerIsActiveForHalfASecondAfterAMove) {
  uint64_t now = 5000;
  menu::MenuScreenContextImpl context([&] { return now; });
  // The clock already reads 5000, but no move has come in, so a large time alone must not count as
  // recent activity.
  EXPECT_FALSE(context.isPointerActive());
  dk_PointerEvent event{};
  event.x = 12;
  event.y = 34;
  context.onPointerMove(&event);
  EXPECT_TRUE(context.isPointerActive());
  EXPECT_EQ(context.getPointerPosition(), glm::ivec2(12, 34));
  now += 499;
  EXPECT_TRUE(context.isPointerActive());
  // The limit is exclusive: 499 ms after the move the pointer is still active, at exactly 500 ms
  // it no longer is.
  now += 1;
  EXPECT_FALSE(context.isPointerActive());
  menu::MenuScreenContextSimpleImpl simple;
  EXPECT_FALSE(simple.isPointerActive());
  EXPECT_EQ(simple.getPointerPosition(), glm::ivec2(0, 0));
}

TEST(TimeController, DeltaIsTheTimeBetweenTheLastTwoFrames) {
  uint64_t now = 100;
  // The clock is read on construction too, so the first tick already has a delta: 116 - 100 = 16.
  menu::TimeController clock([&] { return now; });
  now = 116;
  clock.tick();
  EXPECT_EQ(clock.frameDeltaMs(), 16);
  // A long pause is passed on whole, 5116 - 116 = 5000, and not cut to a usual frame length.
  now = 5116;
  clock.tick();
  EXPECT_EQ(clock.frameDeltaMs(), 5000);
  EXPECT_EQ(clock.lastMs, 5116u);
}

}  // namespace
