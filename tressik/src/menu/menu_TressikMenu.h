// The soccer game's menu controller: it owns the game's menu screens,
// registers them with the menu root, starts the loads of the large scenes,
// picks the interface language at start and carries out the navigation
// commands that screens post, once per frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "menu_EndgameMenuScreen.h"
#include "menu_HUDScreen.h"
#include "menu_IngameMenu.h"
#include "menu_MainMenuScreen.h"
#include "menu_Menu.h"
#include "menu_MenuControlsTest.h"
#include "menu_TextDrawer.h"

namespace menu {

class TressikMenu {
 public:
  enum Command : int32_t { ShowHelp = 0, ShowMainMenu = 1 };

  // `firstRun`: the saved settings' first_run as read at start.
  TressikMenu(Menu& menu, TextDrawer& textDrawer, std::function<void()> buttonPressCallback, bool firstRun);
  TressikMenu(const TressikMenu&) = delete;
  TressikMenu& operator=(const TressikMenu&) = delete;

  // Called by the main-menu state when it is entered: shows the main menu
  // and makes the help page's back button return to it.
  void showMain(MainMenuEventListener* listener);
  void postCommand(Command command);
  // Once per frame, after the UI state's update and before the screens'
  // update. Commands posted meanwhile run in the same pass.
  void processCommands();

  Menu& menu;
  MenuControlsTest controlsTest;
  MainMenuScreen mainMenu;
  EndgameMenuScreen endgameScreen;
  HUDScreen hud;
  IngameMenu ingameMenu;

 private:
  void chooseLanguage(bool firstRun);
  void carryOut(Command command);

  std::mutex commandMutex;
  std::deque<Command> commands;
};

}  // namespace menu
