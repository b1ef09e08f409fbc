// A stand-alone end-of-game screen with a scene and clip file of its own:
// play again, back to the main menu, and the localised result text
// followed by the score. The menu controller keeps it registered; it loads
// at once when made.
#pragma once

#include <string>

#include "AnimationTake.h"
#include "attr_Attr.h"
#include "menu_MenuScreen.h"
#include "menu_PressedAdapterAttr.h"

namespace menu {

class EndgameMenuScreen : public MenuScreen {
 public:
  static constexpr const char* scenePath = "./data/menu/endgame.qv";
  static constexpr const char* timetagsPath = "data/menu/endgame.timetags";

  // The format text followed by the decimal score, recomputed whenever
  // either changes.
  struct EndgameTextComputer : attr::Attr<std::string> {
    EndgameTextComputer();
    // The text from the current format and score.
    std::string calculateValue();

    attr::Attr<std::string> format;
    attr::Attr<int> score;
  };

  EndgameMenuScreen(TimeController& timeController, TextDrawer& textDrawer);

  AnimationTake clipTake;
  PressedAdapterAttr playAgainPressed;
  PressedAdapterAttr exitPressed;
  attr::Attr<int> score;
  EndgameTextComputer text;

 private:
  friend struct EndgameMenuPopupLoader;
};

// Reads the clip file and the scene and binds the screen's controls.
struct EndgameMenuPopupLoader {
  static void load(EndgameMenuScreen& screen);
};

}  // namespace menu
