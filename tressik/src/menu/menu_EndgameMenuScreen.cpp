/*
 * Builds a menu screen that is complete when its constructor returns. The loader reads the clips
 * and the scene and registers the controls, then the constructor binds labels, button states and
 * the result text. That text joins format and score, and a change of either rebuilds it.
 */
#include "menu_EndgameMenuScreen.h"

#include <fstream>

#include "L10n.h"
#include "attr_Text.h"
#include "qv_Storage.h"

namespace menu {

EndgameMenuScreen::EndgameTextComputer::EndgameTextComputer() {
  // The callbacks hold a pointer to this object, so it must stay at its address.
  auto recompute = [this] { setValue(calculateValue()); };
  format.onChange = recompute;
  score.onChange = recompute;
}

std::string EndgameMenuScreen::EndgameTextComputer::calculateValue() {
  return format.getValue() + toString(score.getValue());
}

EndgameMenuScreen::EndgameMenuScreen(TimeController& timeController, TextDrawer& textDrawer)
    : MenuScreen(timeController, textDrawer) {
  // Comes first: the lookups below need the controls that the loader registers.
  EndgameMenuPopupLoader::load(*this);
  getButton("button")->setLabelText(_l10n("EndgameMenu.buttons.play_again"));
  getButton("button003")->setLabelText(_l10n("EndgameMenu.buttons.exit_to_main"));
  focusOrFollowPointer("button");
  attr::connect(getButtonState("button"), static_cast<attr::Attr<controls::Button::State>&>(playAgainPressed));
  attr::connect(getButtonState("button003"), static_cast<attr::Attr<controls::Button::State>&>(exitPressed));
  attr::connect(_l10n("EndgameMenu.endgame_text"), text.format);
  attr::connect(score, text.score);
  getTextField("text_field")->setLabelText(text);
  text.setValue(text.calculateValue());
}

void EndgameMenuPopupLoader::load(EndgameMenuScreen& screen) {
  AnimationTake take;
  {
    std::ifstream file(EndgameMenuScreen::timetagsPath);
    loadAnimationTakeNamed(file, take);
  }
  screen.clipTake = take;
  screen.showClip = screen.clipTake.getClip("open");
  screen.scene = qv::StorageImpl::instance()->getScene(EndgameMenuScreen::scenePath);
  if (screen.scene->getBackground()) screen.scene->getBackground()->setColorClearMask(0);
  for (const char* id : {"button", "button003"}) {
    auto* base = static_cast<controls::ButtonBase*>(screen.addButton(id));
    // Names and clips pair up by index; surplus entries of the longer list are ignored.
    for (size_t i = 0; i < take.names.size() && i < take.clips.size(); ++i)
      base->animations.add(take.names[i], take.clips[i]);
  }
  screen.addTextField("text_field", "text_field", "label", 0, "");
}

}  // namespace menu
