// The overlay over the playing field: timer, score, ball icons and the
// back hint, and five popups (pause, end of game, help, rules, about) that
// are parts of the same scene. Opening a popup switches parts on and off,
// moves the popup to the common popup place and gives the keys the popup's
// buttons. The presenter writes the live values of a game. Main thread
// only (the scene itself loads on a thread of its own).
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "attr_Attr.h"
#include "menu_MenuScreen.h"
#include "qv_SceneNode.h"

namespace menu {

class HUDScreen : public MenuScreen {
 public:
  static constexpr const char* scenePath = "./data/menu/HUD.qv";
  static constexpr const char* configPath = "config/menu/hud";
  static constexpr const char* numbersFont = "data/fonts/numbers.rf2";
  // The name starts with a blank.
  static constexpr const char* popupLocation = " Dummy_popup_location";

  HUDScreen(TimeController& timeController, TextDrawer& textDrawer);
  ~HUDScreen() override;

  void load() override;
  void onLoaded() override;
  // Closes the help, about and rules popups, then hides the screen.
  void hide() override;
  // Back runs the callbacks of whatever follows the back key's signal.
  void onKeyUp(const dk_KeyEvent* event) override;

  // The hidden parts lose rendering and picking, then the shown ones gain
  // both (a part in both lists ends shown). Unknown names are skipped.
  void showParts(const std::vector<std::string>& show, const std::vector<std::string>& hide);
  // True: rendered, at the popup place; false: not rendered (picking and
  // place stay).
  void _showNodeInReferenceLocation(qv::SceneNodeImpl* node, bool show);
  // The keys walk exactly these buttons; nothing focused.
  void setTabOrderSimple(const std::vector<std::string>& ids);

  void showPausePopup(bool open);
  void showEndgamePopup(bool open);
  void showHelpPopup(bool open);
  void showRules(bool open);
  void showAbout(bool open);

  // The part of that name; null while the scene is still loading.
  boost::intrusive_ptr<qv::SceneNodeImpl> part(const char* name) const;

  // Shown with its show clip played out: the timer, the score and the balls
  // stand where they stay (the popups open at once, without a clip).
  bool isShownAtRest() const;
  // The popup's part is drawn on the shown HUD; false while the scene
  // loads.
  bool isPausePopupOpen() const;
  bool isEndgamePopupOpen() const;

  // Set by the menu controller: help goes back to the main menu, rules and
  // about to the help popup. Each follows backKeySignal while its popup is
  // open.
  attr::BaseAttr helpBackSignal;
  attr::BaseAttr rulesBackSignal;
  attr::BaseAttr aboutBackSignal;
  attr::BaseAttr backKeySignal;

 private:
  void placePopup(const char* name, bool open);
  void openPage(const std::vector<std::string>& order, const std::vector<std::string>& show,
                const std::vector<std::string>& hide, const char* placed, attr::BaseAttr& backSignal);
};

// Writes a game's time, score and balls left into the HUD.
class HUDPresenter {
 public:
  // Collects "ball_01", "ball_02", ... up to the first missing number and
  // dresses the HUD with its configuration.
  explicit HUDPresenter(HUDScreen& screen);

  // "mm:ss" in the timer.
  void showTime(int32_t seconds);
  // The digits; a new non-zero score swells them once.
  void showScore(int32_t score);
  // Shows one icon fewer than the balls left.
  void showBalls(int32_t ballsLeft);

  HUDScreen& screen;
  bool scoreShown = false;
  int32_t lastScore = 0;
  std::vector<boost::intrusive_ptr<qv::SceneNodeImpl>> balls;
  // Whether the current game mode shows the ball row.
  bool ballsVisible = false;
};

}  // namespace menu
