// The menu and dialog state on its own. Keys reaching it through the match
// are in pool_MatchInput_test.cpp.
#include "pool_MenuState.h"

#include <gtest/gtest.h>

#include <string>

namespace pool {
namespace {

TEST(MenuState, TheOptionsScreenClosesAtAProgressOfOneAndTheOthersJustAfter) {
  // Half is exact in binary floating point, so two steps of 0.5 add up to exactly 1.0 with no
  // rounding. That makes the second step tell a limit that includes one from a limit that must be
  // passed.
  MenuState menus;
  menus.options_closing.start(true);
  EXPECT_FALSE(menus.options_closing.advance(0.5f));
  EXPECT_TRUE(menus.options_closing.advance(0.5f));
  EXPECT_FALSE(menus.options_closing.active);
  EXPECT_TRUE(menus.options_closing.startRequest);

  // Here 0.5 + 0.5 merely reaches the limit, and the further 0.01 passes it. The end is reported
  // by a single call: the later step of 5.0 returns false.
  menus.rules_closing.start();
  EXPECT_FALSE(menus.rules_closing.advance(0.5f));
  EXPECT_FALSE(menus.rules_closing.advance(0.5f));
  EXPECT_TRUE(menus.rules_closing.advance(0.01f));
  EXPECT_FALSE(menus.rules_closing.advance(5.0f)) << "ended once";
}

TEST(MenuState, TheHelpTransitionLeadsWhereItsButtonSays) {
  MenuState menus;
  // Indexed by the action number, so the order of the entries matters: 0 leads to the menu, 1 to
  // about, 2 to the rules.
  const GameState::Value targets[] = {GameState::MenuEnter, GameState::AboutEnter, GameState::RulesEnter};
  for (int32_t action = 0; action < 3; ++action) {
    // Nothing advances or ends the transition between rounds, so each start has to replace the
    // target of one that is still active.
    menus.startHelpTransition(action);
    EXPECT_TRUE(menus.help.active);
    EXPECT_EQ(menus.helpTarget(), targets[action]) << action;
  }
}

TEST(MenuState, MenuFocusWrapsAndNoFocusCountsAsTwoPlayers) {
  MenuState menus;
  menus.enterMainMenu();
  EXPECT_EQ(menus.focusedMainMenuId(), MenuState::AgainstTv);
  EXPECT_TRUE(menus.isAgainstTv());
  // A step back from the focus set on entering wraps round to the language entry.
  menus.moveMainMenuFocus(-1);
  EXPECT_EQ(menus.focusedMainMenuId(), MenuState::Language);
  EXPECT_FALSE(menus.isAgainstTv());
  // Written directly, because -1 stands for "nothing focused". The id is then -1 too, and a step
  // forward gives -1 + 1 = 0.
  menus.main_menu_focus = -1;
  EXPECT_EQ(menus.focusedMainMenuId(), -1);
  EXPECT_FALSE(menus.isAgainstTv());
  menus.moveMainMenuFocus(1);
  EXPECT_EQ(menus.main_menu_focus, 0) << "no focus becomes the first entry";

  menus.enterEndgame();
  EXPECT_EQ(menus.focusedEndgameId(), MenuState::PlayAgain);
  menus.moveEndgameFocus(-1);
  EXPECT_EQ(menus.focusedEndgameId(), MenuState::BackToMenu);
  menus.moveEndgameFocus(1);
  EXPECT_EQ(menus.focusedEndgameId(), MenuState::PlayAgain);
}

TEST(MenuState, TheLeaveQuestionClosesInAFifthOfASecond) {
  MenuState menus;
  menus.showLeaveDialog();
  // The highlight is 0 for none, 1 for highlighted and 2 for chosen. The question opens on "no",
  // so leaving takes a deliberate toggle first.
  EXPECT_EQ(menus.leave_no_button.highlight, 1);
  EXPECT_TRUE(menus.leaveDialogTakesKeys());
  EXPECT_FALSE(menus.advanceLeaveDialog(1.0f)) << "it waits while not closing";
  menus.leaveDialogToggle();
  EXPECT_EQ(menus.leave_yes_button.highlight, 1);
  EXPECT_TRUE(menus.leave_yes_button.focus);
  EXPECT_EQ(menus.leave_no_button.highlight, 0);
  // Accepting with "yes" highlighted confirms the leave and starts the closing, during which the
  // dialog is still shown but takes no keys. Steps of 0.1 and 0.11 make 0.21 seconds, just past
  // the fifth.
  menus.leaveDialogOk();
  EXPECT_TRUE(menus.leave_confirmed);
  EXPECT_EQ(menus.leave_yes_button.highlight, 2);
  EXPECT_FALSE(menus.leaveDialogTakesKeys());
  EXPECT_FALSE(menus.advanceLeaveDialog(0.1f));
  EXPECT_TRUE(menus.advanceLeaveDialog(0.11f));
  EXPECT_FALSE(menus.leave_dialog_shown);
}

// Building a std::string from a null pointer is undefined, so a null name becomes "(none)".
// Returning a string also makes EXPECT_EQ compare the text and not the pointers.
std::string keyScreen(const MenuState& menus, GameState::Value state) {
  const char* name = menus.keyScreenName(state);
  return name != nullptr ? name : "(none)";
}

TEST(MenuState, TheKeyScreenFollowsTheQuestionsHighlightAndTheMainMenuOnlyWithoutIt) {
  MenuState menus;
  EXPECT_EQ(keyScreen(menus, GameState::MainMenu), "main-menu");
  for (GameState::Value other : {GameState::Loading, GameState::MenuEnter, GameState::Help, GameState::Aiming})
    EXPECT_EQ(keyScreen(menus, other), "(none)") << other;
  menus.showLeaveDialog();
  EXPECT_EQ(keyScreen(menus, GameState::MainMenu), "leave-question-not");
  // The question takes the keys wherever it is asked.
  EXPECT_EQ(keyScreen(menus, GameState::Aiming), "leave-question-not");
  menus.leaveDialogToggle();
  EXPECT_EQ(keyScreen(menus, GameState::MainMenu), "leave-question-yes");
  // The pointer's hit test can leave neither answer highlighted.
  menus.leave_yes_button.highlight = 0;
  EXPECT_EQ(keyScreen(menus, GameState::MainMenu), "leave-question-none");
  menus.leave_yes_button.highlight = 1;
  // Closing, it takes no key, and the main menu is not back until it is
  // gone.
  menus.leaveDialogBack();
  EXPECT_EQ(keyScreen(menus, GameState::MainMenu), "(none)");
  // 0.19 seconds is short of the fifth, and 0.02 more makes 0.21. The main menu's name comes back
  // with the step that ends the closing, not before.
  EXPECT_FALSE(menus.advanceLeaveDialog(0.19f));
  EXPECT_EQ(keyScreen(menus, GameState::MainMenu), "(none)");
  EXPECT_TRUE(menus.advanceLeaveDialog(0.02f));
  EXPECT_EQ(keyScreen(menus, GameState::MainMenu), "main-menu");
  // Asked again, "not" is highlighted again.
  menus.showLeaveDialog();
  EXPECT_EQ(keyScreen(menus, GameState::MainMenu), "leave-question-not");
}

}  // namespace
}  // namespace pool
