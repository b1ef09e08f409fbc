/*
 * Connects the HUD's popups to the game's playing or paused state and to each other. A popup is
 * first opened on the HUD, and then its presenter's show() applies the configuration, sets the
 * focus and binds the buttons. Button states flow into the presenters' pressed attributes, whose
 * callbacks lead back to IngameMenu to resume or change pages. onHUDLoaded makes the presenters;
 * until then the page methods open the popup without binding it.
 */
#include "menu_IngameMenu.h"

#include "L10n.h"

namespace menu {

namespace {

void applyConfigOf(Screen& screen, const char* path) { applyPresenterConfig(screen, ScreenConfig(path).menu); }

void follow(Screen& screen, PressedAdapterAttr& pressed, const char* id) {
  attr::connect(screen.getButtonState(id), static_cast<attr::Attr<controls::Button::State>&>(pressed));
}

// The presenter's attribute follows the button and runs `action` once per
// finished press.
void onPress(Screen& screen, PressedAdapterAttr& pressed, const char* id, std::function<void()> action) {
  follow(screen, pressed, id);
  pressed.onChange = std::move(action);
}

}  // namespace

// Only connects the buttons. The resume action is set in onHUDLoaded, and no action for restart or
// exit is set here.
void PauseMenuPopupPresenter::show() {
  applyConfigOf(screen, configPath);
  follow(screen, resumePressed, "resume");
  follow(screen, restartPressed, "restart");
  follow(screen, exitPressed, "exit_to_main");
  screen.focusOrFollowPointer("resume");
}

void EndgameMenuPresenter::show() {
  applyConfigOf(screen, configPath);
  if (TextField* field = screen.getTextField("endgame.text")) field->setLabelText(text);
  screen.focusOrFollowPointer("endgame.play_again");
  follow(screen, playAgainPressed, "endgame.play_again");
  follow(screen, exitPressed, "endgame.exit_to_main");
  attr::connect(_l10n("EndgameMenu.endgame_text"), text.format);
  // Seven inputs trigger a recompute. The format does not: calculateValue reads it when one of the
  // seven next changes. The callbacks hold this presenter's address.
  auto recompute = [this] { text.setValue(calculateValue()); };
  score.onChange = recompute;
  personalBest.onChange = recompute;
  isNewPersonalBest.onChange = recompute;
  todayBest.onChange = recompute;
  isNewTodayBest.onChange = recompute;
  allTimeBest.onChange = recompute;
  isNewAllTimeBest.onChange = recompute;
}

// Fills a new formatter on each call, so no argument is left over from an earlier result.
std::string EndgameMenuPresenter::calculateValue() {
  Format<UTF16Encoder> formatter;
  formatter.pattern = text.format.getValue();
  auto bind = [&formatter](const char* name, attr::Attr<std::string>& source) {
    attr::connect(source, formatter.args[encode_utf16(name)]);
  };
  bind("score", score.text);
  bind("score_best", personalBest.text);
  bind("score_today_best", todayBest.text);
  bind("score_alltime_best", allTimeBest.text);
  const char* message = nullptr;
  if (isNewAllTimeBest.getValue())
    message = "EndgameMenu.endgame_text.new_alltime_best";
  else if (isNewPersonalBest.getValue())
    message = "EndgameMenu.endgame_text.new_personal_best";
  else if (isNewTodayBest.getValue())
    message = "EndgameMenu.endgame_text.new_todays_best";
  // The placeholder always gets an argument: without a new best it is an empty text.
  if (message != nullptr)
    bind("new_best", _l10n(message));
  else
    formatter.args[encode_utf16("new_best")].value.clear();
  return formatter.format();
}

void HelpMenuPresenter::show() {
  applyConfigOf(screen, configPath);
  screen.focusOrFollowPointer("help_popup.buttons.help");
  onPress(screen, aboutPressed, "help_popup.buttons.about", [this] { owner.showAboutPage(); });
  // The button registered as "help" opens the rules page.
  onPress(screen, rulesPressed, "help_popup.buttons.help", [this] { owner.showRulesPage(); });
  onPress(screen, backPressed, "help_popup.buttons.back", [this] {
    // onBack is looked up at the press, so it may be set after show(); while it is empty the press
    // does nothing.
    if (onBack) onBack();
  });
}

void RulesMenuPresenter::show() {
  applyConfigOf(screen, configPath);
  screen.focusOrFollowPointer("rules.buttons.back");
  onPress(screen, backPressed, "rules.buttons.back", [this] { owner.showHelpPage(); });
}

void AboutMenuPresenter::show() {
  applyConfigOf(screen, configPath);
  screen.focusOrFollowPointer("about.buttons.back");
  onPress(screen, backPressed, "about.buttons.back", [this] { owner.showHelpPage(); });
}

// Calling this again replaces the presenters, along with their bindings and callbacks, so anything
// attached to the old ones must be attached anew.
void IngameMenu::onHUDLoaded() {
  hudPresenter = std::make_unique<HUDPresenter>(hud);
  pausePresenter = std::make_unique<PauseMenuPopupPresenter>(hud);
  endgamePresenter = std::make_unique<EndgameMenuPresenter>(hud);
  helpPresenter = std::make_unique<HelpMenuPresenter>(hud, *this);
  rulesPresenter = std::make_unique<RulesMenuPresenter>(hud, *this);
  aboutPresenter = std::make_unique<AboutMenuPresenter>(hud, *this);
  pausePresenter->resumePressed.onChange = [this] { resume(); };
}

void IngameMenu::show() {
  menu.show(hud);
  hud.setFixedTabOrder({});
  // The two popups are listed as shown to give them back the picking that an opened page took
  // away. The showPausePopup and showEndgamePopup calls below then stop their rendering only.
  hud.showParts(
      {"Dummy_pause", "Dummy_game_over", "Dummy_balls", "Dummy_score_digits", "Dummy_countdown", "Dummy_back_tip"},
      {"Dummy_rules", "Dummy_about", "Dummy_high_scores_table", "Dummy_help", "Dummy_back_button"});
  // Must follow showParts, which has just switched the ball row on whatever the mode.
  if (auto balls = hud.part("Dummy_balls")) balls->setRenderingEnable(hudPresenter && hudPresenter->ballsVisible);
  if (hud.context->isPointerActive()) hud.onPointerMove(hud.context->getPointerPosition());
  state.setValue(Playing);
  hud.showPausePopup(false);
  hud.showEndgamePopup(false);
  hudShown = true;
  active = true;
}

void IngameMenu::pause() {
  if (!active) return;
  state.setValue(Paused);
  // The popup opens before its presenter runs, because opening resets the buttons and sets a new
  // tab order, which would undo the presenter's focus.
  hud.showPausePopup(true);
  if (pausePresenter) pausePresenter->show();
}

void IngameMenu::resume() {
  state.setValue(Playing);
  hud.showPausePopup(false);
  hud.showEndgamePopup(false);
}

void IngameMenu::backWhilePaused() {
  if (active) resume();
}

void IngameMenu::showHelpPage() {
  menu.show(hud);
  hud.showHelpPopup(true);
  if (helpPresenter) helpPresenter->show();
}

void IngameMenu::showRulesPage() {
  menu.show(hud);
  // Takes help off the back key; its nodes are hidden by showRules, whose hide list names them.
  hud.showHelpPopup(false);
  hud.showRules(true);
  if (rulesPresenter) rulesPresenter->show();
}

void IngameMenu::showAboutPage() {
  menu.show(hud);
  hud.showHelpPopup(false);
  hud.showAbout(true);
  if (aboutPresenter) aboutPresenter->show();
}

}  // namespace menu
