// The soccer game's main menu: three game-mode buttons, a language switch,
// help and back, and a table of the best results of the mode in focus. Its
// scene is animated per node by clip sets that data files give for the
// events "open" (the menu comes in) and "close" (it leaves over the game).
// The main-menu state of the frame listens to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AnimationTake.h"
#include "GameModes.h"
#include "attr_Text.h"
#include "menu_MenuScreen.h"
#include "menu_PressedAdapterAttr.h"
#include "menu_Table.h"

namespace menu {

class MainMenuEventListener {
 public:
  virtual ~MainMenuEventListener() = default;
  virtual void playArcade() = 0;
  virtual void playBestshot() = 0;
  virtual void playTimetrial() = 0;
};

class MainMenuScreen : public MenuScreen {
 public:
  using SimpleSignal = attr::Attr<bool>;

  struct GameModeScores {
    AttrToString<int> personalBest;
    AttrToString<int> todayBest;
    AttrToString<int> allTimeBest;
  };

  static constexpr const char* scenePath = "./data/menu/main.qv";
  static constexpr const char* objectNamesPath = "./data/menu/main.lst";
  static constexpr const char* clipsPath = "data/menu/main.animation_clips";
  static constexpr const char* eventMapPath = "data/menu/main.animation_event_map_formed";
  static constexpr const char* nodeNamesPath = "data/menu/main.animation_node_names";
  static constexpr const char* clipNodesPath = "data/menu/main.animation_clip_nodes";
  static constexpr const char* configPath = "config/menu/main";

  MainMenuScreen(TimeController& timeController, TextDrawer& textDrawer);
  ~MainMenuScreen() override;

  void load() override;
  void onLoaded() override;
  void show() override;
  void hide() override;
  int32_t getWorldAnimationTime() override { return worldAnimationTime; }
  void update() override;
  void onKeyDown(const dk_KeyEvent* event) override;
  void onKeyUp(const dk_KeyEvent* /*event*/) override {}

  // The data files, each read whole through the engine storage.
  static std::map<std::string, std::vector<int32_t>> loadEventMap(const char* path);
  static std::map<int32_t, std::string> readIndexToNameMap(const char* path);
  static std::vector<int32_t> readClipNodes(const char* path);
  // The queues of the event's clips by node, each started at its first
  // clip; std::out_of_range for an event the map lacks.
  std::map<int32_t, AnimationClipTimeQueue> loadAnimSet(const std::string& event);
  // A game starts: hiding plays the close set first.
  void playCloseAnimation();
  bool isClosing() const { return closing; }
  // Shown, not closing, and every queue of the open set has finished or
  // plays a clip that loops for ever: the buttons stand where they stay.
  bool isOpenAtRest() const;

  AnimationTake clipTake;
  std::map<std::string, std::vector<int32_t>> eventMap;
  std::map<int32_t, std::string> nodeNames;
  std::vector<int32_t> clipNodes;
  std::unique_ptr<Table> bestResultsTable;
  std::map<int32_t, GameModeScores> displayedScores;
  std::map<game::GameModes, attr::Attr<std::string>*> bestResultsTitles;
  attr::Attr<game::GameModes> selectedGameMode{game::Arcade};
  attr::Attr<controls::Button::State> languageButtonState;
  PressedAdapterAttr backButtonState;
  std::map<int32_t, AnimationClipTimeQueue> openSet;
  std::map<int32_t, AnimationClipTimeQueue> closeSet;
  bool closing = false;
  bool closeRequested = false;
  SimpleSignal quitSignal{false};
  MainMenuEventListener* listener = nullptr;
  bool englishSelected = true;
  attr::Attr<controls::Button::State> arcadeButtonState;
  attr::Attr<controls::Button::State> bestShotButtonState;
  attr::Attr<controls::Button::State> timeTrialButtonState;
  int32_t worldAnimationTime = 0;

 private:
  void switchLanguage();
  void focusFirstOrFollowThePointer();
  // Animates each named node of the set to its queue's position.
  void animateNodes(std::map<int32_t, AnimationClipTimeQueue>& set);
  void showTitle(game::GameModes mode);
};

// A quarter turn about X: the label orientation of the main menu and HUD.
qv::Quat4 quarterTurnAboutX();

}  // namespace menu
