/*
 * Changes the menu state on key presses and elapsed time, without drawing or switching the game
 * state itself. Focus is an index into an order array and becomes an entry id only when read. The
 * leave question and the screen closings run in two stages: one call starts them, then repeated
 * advance calls report true once, on the update that ends them.
 */
#include "pool_MenuState.h"

#include <algorithm>
#include <iterator>

namespace pool {

// Clearing active makes the true a one-time signal. A progress of exactly 1 keeps running: 0.5 +
// 0.5 does not end it, the next positive amount does.
bool ScreenClosing::advance(float amount) {
  if (!active) return false;
  progress += amount;
  if (progress > 1.0f) {
    active = false;
    return true;
  }
  return false;
}

// startRequest is left untouched, so the caller can still read it after the true.
bool MenuState::OptionsClosing::advance(float amount) {
  if (!active) return false;
  progress += amount;
  if (progress >= 1.0f) {
    active = false;
    return true;
  }
  return false;
}

bool MenuState::isAgainstTv() const {
  return main_menu_focus >= 0 && main_menu_focus < kMainMenuEntries && main_menu_order[main_menu_focus] == AgainstTv;
}

// Searches for the id so that the focus stays right if the order array changes. An absent id would
// give index 5, which the readers reject as out of range.
void MenuState::enterMainMenu() {
  main_menu_focus = static_cast<int32_t>(std::find(std::begin(main_menu_order), std::end(main_menu_order), AgainstTv) -
                                         std::begin(main_menu_order));
  main_menu_pressed = -1;
}

void MenuState::enterEndgame() {
  endgame_menu_focus =
      static_cast<int32_t>(std::find(std::begin(endgame_menu_order), std::end(endgame_menu_order), PlayAgain) -
                           std::begin(endgame_menu_order));
  endgame_menu_pressed = -1;
}

int32_t MenuState::focusedMainMenuId() const {
  if (main_menu_focus < 0 || main_menu_focus >= kMainMenuEntries) return -1;
  return main_menu_order[main_menu_focus];
}

int32_t MenuState::focusedEndgameId() const {
  if (endgame_menu_focus < 0 || endgame_menu_focus >= 2) return -1;
  return endgame_menu_order[endgame_menu_focus];
}

void MenuState::moveMainMenuFocus(int32_t delta) {
  if (main_menu_focus < 0) {
    main_menu_focus = 0;
  } else {
    // Adding the entry count keeps the remainder from going negative: from 0, a delta of -1 gives
    // (0 - 1 + 5) % 5 = 4.
    main_menu_focus = (main_menu_focus + delta + kMainMenuEntries) % kMainMenuEntries;
  }
}

void MenuState::moveEndgameFocus(int32_t delta) { endgame_menu_focus = (endgame_menu_focus + delta + 2) % 2; }

void MenuState::showLeaveDialog() {
  leave_dialog_shown = true;
  leave_dialog_closing = false;
  leave_dialog_progress = 0.0f;
  leave_confirmed = false;
  leave_yes_button = DialogControl{};
  leave_no_button = DialogControl{1, 0.0f, true};
}

// The answer is read before the highlight becomes 2. With neither answer highlighted, "no" is
// pressed, so leaving always needs an explicit "yes".
void MenuState::leaveDialogOk() {
  const bool yes = leave_yes_button.highlight == 1;
  DialogControl& pressed = yes ? leave_yes_button : leave_no_button;
  pressed.highlight = 2;
  pressed.press_timer = 0.0f;
  leave_dialog_progress = 0.0f;
  leave_dialog_closing = true;
  if (yes) leave_confirmed = true;
}

void MenuState::leaveDialogBack() {
  leave_dialog_progress = 0.0f;
  leave_dialog_closing = true;
}

// With neither answer highlighted, the highlight goes to "no".
void MenuState::leaveDialogToggle() {
  const bool yesNext = leave_no_button.highlight == 1;
  DialogControl& on = yesNext ? leave_yes_button : leave_no_button;
  DialogControl& off = yesNext ? leave_no_button : leave_yes_button;
  on.highlight = 1;
  on.focus = true;
  off.highlight = 0;
  off.focus = false;
}

// Needs more than 0.2 s in total: frames of 0.05 s add 0.25 each, so the fifth one closes it.
// leave_confirmed stays set for the caller to read.
bool MenuState::advanceLeaveDialog(float frameTime) {
  if (!leave_dialog_shown || !leave_dialog_closing) return false;
  leave_dialog_progress += frameTime / 0.2f;
  if (leave_dialog_progress > 1.0f) {
    leave_dialog_shown = false;
    return true;
  }
  return false;
}

const char* MenuState::keyScreenName(GameState::Value state) const {
  if (leaveDialogTakesKeys()) {
    if (leave_yes_button.highlight == 1) return "leave-question-yes";
    if (leave_no_button.highlight == 1) return "leave-question-not";
    return "leave-question-none";
  }
  if (state == GameState::MainMenu && !leave_dialog_shown) return "main-menu";
  return nullptr;
}

void MenuState::startHelpTransition(int32_t action) {
  help.action = action;
  help.start();
}

GameState::Value MenuState::helpTarget() const {
  if (help.action == 1) return GameState::AboutEnter;
  if (help.action == 2) return GameState::RulesEnter;
  return GameState::MenuEnter;
}

}  // namespace pool
