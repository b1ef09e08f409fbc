#include "menu_TressikMenu.h"

#include <cstring>
#include <string>

#include "ConfigFile.h"
#include "L10n.h"
#include "SaveData.h"
#include "settings.pb.h"
#include "zelb.h"

namespace menu {

TressikMenu::TressikMenu(Menu& menu, TextDrawer& textDrawer, std::function<void()> buttonPressCallback, bool firstRun)
    : menu(menu),
      controlsTest(menu.timeController, textDrawer),
      mainMenu(menu.timeController, textDrawer),
      endgameScreen(menu.timeController, textDrawer),
      hud(menu.timeController, textDrawer),
      ingameMenu(menu, hud) {
  // The large scenes load while the splash runs.
  mainMenu.loadAsync();
  hud.loadAsync();
  for (Screen* screen : std::initializer_list<Screen*>{&controlsTest, &mainMenu, &endgameScreen, &hud})
    menu.addScreen(screen);
  // Back in the help page returns to the main menu, in rules and about to
  // the help page; the switch happens in the next processCommands.
  hud.helpBackSignal.onChange = [this] { postCommand(ShowMainMenu); };
  hud.rulesBackSignal.onChange = [this] { postCommand(ShowHelp); };
  hud.aboutBackSignal.onChange = [this] { postCommand(ShowHelp); };
  chooseLanguage(firstRun);
  for (Screen* screen : menu.screens) screen->setButtonPressCallback(buttonPressCallback);
}

void TressikMenu::chooseLanguage(bool firstRun) {
  SaveData save;
  const std::string path = save.files().getPath("local_settings");
  settings::Settings stored;
  save.loadConfig(path, stored);
  if (!firstRun && stored.has_language()) {
    if (stored.language() == "eng") {
      _l10n.setEnglish();
    } else if (stored.language() == "rus") {
      _l10n.setRussian();
    } else {
      // Not understood: English, and the choice is forgotten.
      _l10n.setEnglish();
      stored.set_language("");
      if (!path.empty()) storeConfig(path.c_str(), stored);
    }
    return;
  }
  // The TV's menu language is used but not stored.
  char language[8];
  std::memset(language, 0, sizeof language);
  ZELB_SYSTEM_GetLanguage(language);
  if (std::string(language, strnlen(language, sizeof language)) == "rus")
    _l10n.setRussian();
  else
    _l10n.setEnglish();
}

void TressikMenu::showMain(MainMenuEventListener* listener) {
  menu.show(mainMenu);
  mainMenu.listener = listener;
  if (ingameMenu.helpPresenter) ingameMenu.helpPresenter->onBack = [this] { menu.show(mainMenu); };
}

void TressikMenu::postCommand(Command command) {
  std::lock_guard<std::mutex> lock(commandMutex);
  commands.push_back(command);
}

void TressikMenu::processCommands() {
  for (;;) {
    Command command;
    {
      std::lock_guard<std::mutex> lock(commandMutex);
      if (commands.empty()) return;
      command = commands.front();
      commands.pop_front();
    }
    // Unlocked: a command may post further commands.
    carryOut(command);
  }
}

void TressikMenu::carryOut(Command command) {
  switch (command) {
    case ShowMainMenu: menu.show(mainMenu); break;
    case ShowHelp:
      menu.show(hud);
      hud.showHelpPopup(true);
      if (ingameMenu.helpPresenter) ingameMenu.helpPresenter->show();
      break;
  }
}

}  // namespace menu
