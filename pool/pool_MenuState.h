// The match's menu and dialog state: the main menu's and the end screen's
// entries, focus and pressed entry, the leave-game question with its two
// controls, and the timed transitions of the help, rules, about and options
// screens. The key handling and the chalk-board menus drive it (their
// pointer hit tests write the focus); the drawing layers read it.
//
// The members keep the names the drawing layers know them by.
#pragma once

#include <cstdint>

#include "pool_GameState.h"

namespace pool {

// One control of a dialog: highlight 0 normal, 1 highlighted, 2 pressed.
struct DialogControl {
  int32_t highlight = 0;
  float press_timer = 0.0f;
  bool focus = false;
};

// A screen's closing (or the help screen's transition): once started, the
// progress grows and the transition ends when it passes 1.
struct ScreenClosing {
  bool active = false;
  float progress = 0.0f;

  void start() {
    active = true;
    progress = 0.0f;
  }
  // Adds `amount` to the progress of an active closing; true when this
  // ends it.
  bool advance(float amount);
};

class MenuState {
 public:
  static constexpr int32_t kMainMenuEntries = 5;
  // Main menu ids.
  enum MainMenuId : int32_t { AgainstTv = 0, TwoPlayers = 1, Leave = 2, HelpScreen = 3, Language = 4 };
  // End screen ids.
  enum EndgameId : int32_t { PlayAgain = 0, BackToMenu = 1 };

  // The game type is the focused main-menu entry; no focus counts as two
  // players.
  bool isAgainstTv() const;

  // Entering the main menu or the end screen: the first id focused,
  // nothing pressed.
  void enterMainMenu();
  void enterEndgame();
  // The id of the focused entry, -1 when nothing is focused.
  int32_t focusedMainMenuId() const;
  int32_t focusedEndgameId() const;
  // Up and down in the main menu (no focus becomes the first entry), and
  // every direction in the end screen; both wrap.
  void moveMainMenuFocus(int32_t delta);
  void moveEndgameFocus(int32_t delta);

  // The leave-game question: shown with "not" highlighted.
  void showLeaveDialog();
  // While shown and not closing the question takes every key.
  bool leaveDialogTakesKeys() const { return leave_dialog_shown && !leave_dialog_closing; }
  // OK presses the highlighted answer and starts closing; "yes" also
  // confirms.
  void leaveDialogOk();
  // Back closes without confirming.
  void leaveDialogBack();
  // Any direction moves the highlight to the other answer.
  void leaveDialogToggle();
  // One update of a closing question (0.2 s); true when it has just
  // closed.
  bool advanceLeaveDialog(float frameTime);
  // What the keys act on in that state, named for the line the program
  // logs when a frame first shows it: "leave-question-yes", "-not" or
  // "-none" (the highlighted answer) while the question takes keys,
  // "main-menu" in the main menu without the question; null otherwise (a
  // closing question takes none).
  const char* keyScreenName(GameState::Value state) const;

  // The help screen's transition after a press of its button `action`;
  // the target is the state the transition leads to.
  void startHelpTransition(int32_t action);
  GameState::Value helpTarget() const;

  // Ids: 0 against the TV, 1 two players, 2 leave, 3 help, 4 language.
  int32_t main_menu_order[kMainMenuEntries]{AgainstTv, TwoPlayers, Leave, HelpScreen, Language};
  // An index into main_menu_order, -1 for none.
  int32_t main_menu_focus = 0;
  // An id, -1 for none.
  int32_t main_menu_pressed = -1;
  // Ids: 0 play again, 1 main menu.
  int32_t endgame_menu_order[2]{PlayAgain, BackToMenu};
  int32_t endgame_menu_focus = 0;
  int32_t endgame_menu_pressed = -1;

  bool leave_dialog_shown = false;
  bool leave_dialog_closing = false;
  float leave_dialog_progress = 0.0f;
  bool leave_confirmed = false;
  DialogControl leave_yes_button;
  DialogControl leave_no_button;

  // The help screen's transition: its action 0 goes back to the main menu,
  // 1 to the about screen, 2 to the rules screen.
  struct HelpTransition : ScreenClosing {
    int32_t action = 0;
  } help;
  // The rules and about screens close back to the help screen.
  ScreenClosing rules_closing, about_closing;
  // The options screen's closing (0.2 s); startRequest starts the match.
  struct OptionsClosing {
    bool active = false;
    float progress = 0.0f;
    bool startRequest = false;

    void start(bool requestStart) {
      active = true;
      progress = 0.0f;
      startRequest = requestStart;
    }
    // As ScreenClosing::advance, but a progress of exactly 1 ends it too.
    bool advance(float amount);
  } options_closing;
};

}  // namespace pool
