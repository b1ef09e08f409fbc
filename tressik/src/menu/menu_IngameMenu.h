// The HUD during play and its popups: the in-game menu owns the presenters
// that dress the HUD's popups (pause, end of game, help, rules, about),
// shows the plain HUD when a game becomes ready and holds whether the game
// plays or is paused, which the frame's game state follows. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "attr_Text.h"
#include "menu_HUDScreen.h"
#include "menu_Menu.h"
#include "menu_PressedAdapterAttr.h"

namespace menu {

class IngameMenu;

class PauseMenuPopupPresenter {
 public:
  static constexpr const char* configPath = "config/menu/pause";

  explicit PauseMenuPopupPresenter(HUDScreen& screen) : screen(screen) {}
  // Dresses the open pause popup and binds its three buttons.
  void show();

  HUDScreen& screen;
  PressedAdapterAttr resumePressed;
  PressedAdapterAttr restartPressed;
  PressedAdapterAttr exitPressed;
};

// The result text of a game: a localised format with named placeholders
// filled with the score, the best results and a message on a new best.
class EndgameMenuPresenter {
 public:
  static constexpr const char* configPath = "config/menu/gameover";

  // Holds the computed text; `format` follows the localised format.
  struct EndgameTextComputer : attr::Attr<std::string> {
    attr::Attr<std::string> format;
  };

  explicit EndgameMenuPresenter(HUDScreen& screen) : screen(screen) {}
  // Dresses the open end-of-game popup; any input's change recomputes the
  // text from then on.
  void show();
  // The format filled in; the message is the highest new best: all-time,
  // then personal, then today's, else empty.
  std::string calculateValue();

  HUDScreen& screen;
  PressedAdapterAttr playAgainPressed;
  PressedAdapterAttr exitPressed;
  AttrToString<int> score;
  AttrToString<int> personalBest;
  AttrToString<bool> isNewPersonalBest;
  AttrToString<int> todayBest;
  AttrToString<bool> isNewTodayBest;
  AttrToString<int> allTimeBest;
  AttrToString<bool> isNewAllTimeBest;
  EndgameTextComputer text;
};

// Help leads to rules and about; their back buttons lead back to help, and
// help's back button to whatever `onBack` does (the main menu).
class HelpMenuPresenter {
 public:
  static constexpr const char* configPath = "config/menu/help";

  HelpMenuPresenter(HUDScreen& screen, IngameMenu& owner) : screen(screen), owner(owner) {}
  void show();

  HUDScreen& screen;
  IngameMenu& owner;
  PressedAdapterAttr aboutPressed;
  PressedAdapterAttr rulesPressed;
  PressedAdapterAttr backPressed;
  std::function<void()> onBack;
};

class RulesMenuPresenter {
 public:
  static constexpr const char* configPath = "config/menu/rules";

  RulesMenuPresenter(HUDScreen& screen, IngameMenu& owner) : screen(screen), owner(owner) {}
  void show();

  HUDScreen& screen;
  IngameMenu& owner;
  PressedAdapterAttr backPressed;
};

class AboutMenuPresenter {
 public:
  static constexpr const char* configPath = "config/menu/about";

  AboutMenuPresenter(HUDScreen& screen, IngameMenu& owner) : screen(screen), owner(owner) {}
  void show();

  HUDScreen& screen;
  IngameMenu& owner;
  PressedAdapterAttr backPressed;
};

class IngameMenu {
 public:
  enum State : int32_t { Playing = 0, Paused = 1 };

  IngameMenu(Menu& menu, HUDScreen& hud) : menu(menu), hud(hud) {}
  IngameMenu(const IngameMenu&) = delete;
  IngameMenu& operator=(const IngameMenu&) = delete;

  // Makes the presenters (again); the HUD must have loaded.
  void onHUDLoaded();
  // The plain HUD of a game that became ready.
  void show();
  // The game state's pause: only once the in-game menu is active.
  void pause();
  // The pause popup's resume: playing, both popups closed.
  void resume();
  // The game state's back while paused: a resume, once active.
  void backWhilePaused();

  // The page changes of the help presenters.
  void showHelpPage();
  void showRulesPage();
  void showAboutPage();

  Menu& menu;
  HUDScreen& hud;
  std::unique_ptr<HUDPresenter> hudPresenter;
  std::unique_ptr<EndgameMenuPresenter> endgamePresenter;
  std::unique_ptr<HelpMenuPresenter> helpPresenter;
  std::unique_ptr<RulesMenuPresenter> rulesPresenter;
  std::unique_ptr<AboutMenuPresenter> aboutPresenter;
  std::unique_ptr<PauseMenuPopupPresenter> pausePresenter;
  attr::Attr<State> state{Playing};
  bool hudShown = false;
  bool active = false;
};

}  // namespace menu
