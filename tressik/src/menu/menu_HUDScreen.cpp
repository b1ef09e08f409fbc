/*
 * Sets up the HUD scene's controls and switches its popups, which are nodes of that one scene.
 * Loading fetches just the scene; onLoaded then sets drawing layers and registers the text fields
 * and buttons. The pause and end-of-game popups go through placePopup, while help, rules and about
 * go through openPage, which also ties a page to the back key. Node access by name goes mostly
 * through part(), which yields null until loading is done, so earlier calls skip their nodes. The
 * presenter looks up its ball icons once and then writes time, score and balls into the scene.
 */
#include "menu_HUDScreen.h"

#include <cstdio>

#include "menu_MainMenuScreen.h"
#include "menu_SceneNodes.h"
#include "qv_CompositingMode.h"
#include "qv_Exterior.h"
#include "qv_Mesh.h"
#include "qv_Storage.h"

namespace menu {

namespace {

// Every part a popup may switch; the popups' own lists name them again.
const std::vector<std::string> kPausePopupOrder = {"exit_to_main", "restart", "resume"};
const std::vector<std::string> kEndgamePopupOrder = {"endgame.play_again", "endgame.exit_to_main"};

// Null when the name is missing, is no mesh or has no submesh. The result is a bare pointer
// without a reference of its own, so use it only while the scene keeps the mesh.
qv::ExteriorImpl* firstAppearanceOf(qv::SceneImpl& scene, const char* meshName) {
  boost::intrusive_ptr<qv::SceneNodeImpl> node = findSceneNode(scene, meshName);
  if (!node || !isOfClass(node.get(), qv::O3D_Mesh)) return nullptr;
  auto* mesh = static_cast<qv::MeshImpl*>(node.get());
  return mesh->getSubmeshCount() < 1 ? nullptr : mesh->getSubmeshAppearance(0);
}

void setLayerOfFirstAppearance(qv::SceneImpl& scene, const char* meshName, int layer) {
  if (qv::ExteriorImpl* appearance = firstAppearanceOf(scene, meshName)) appearance->setLayer(layer);
}

}  // namespace

HUDScreen::HUDScreen(TimeController& timeController, TextDrawer& textDrawer) : MenuScreen(timeController, textDrawer) {
  textOrientation = quarterTurnAboutX();
}

// The wait belongs here and not just in a base class: load() writes to this object from another
// thread, and this class's own members go as soon as this body ends.
HUDScreen::~HUDScreen() { waitForLoad(); }

void HUDScreen::load() { scene = qv::StorageImpl::instance()->getScene(scenePath); }

void HUDScreen::onLoaded() {
  MenuScreen::onLoaded();
  showClip = AnimationClipParams{0, 333, false};
  config = std::make_unique<ScreenConfig>(configPath);

  for (auto [name, layer] : {std::pair{"hud_ball_00", 1}, std::pair{"hud_ball_01", 2}}) {
    boost::intrusive_ptr<qv::QVBaseImpl> found = scene->findByName(name);
    if (isOfClass(found.get(), qv::O3D_Exterior)) static_cast<qv::ExteriorImpl*>(found.get())->setLayer(layer);
  }
  // An appearance that already has a compositing mode keeps it with its other settings, and only
  // the blending changes; a new mode is made just where there is none.
  if (qv::ExteriorImpl* appearance = firstAppearanceOf(*scene, "how_to_play")) {
    boost::intrusive_ptr<qv::CompositingModeImpl> mode = appearance->getCompositingMode();
    if (!mode) {
      mode = qv::makeObject<qv::CompositingModeImpl>();
      appearance->setCompositingMode(mode);
    }
    mode->setBlending(qv::CompositingModeImpl::ALPHA);
  }
  // Lower layers are drawn first. The page backs at -2 therefore come before the button backs at
  // -1, and both before whatever stays on the default layer 0.
  for (const char* name : {"about_button_back", "rules_button_back", "menu_button_back", "restart_button_back",
                           "restart_button001", "restart_button_back004", "restart_button_back003", "back_button_back"})
    setLayerOfFirstAppearance(*scene, name, -1);
  for (const char* name : {"help_back", "rules_back", "about_back", "best_results_back001", "best_results_back"})
    setLayerOfFirstAppearance(*scene, name, -2);

  addTextField("timer", "Dummy_countdown", "countdown", 36, numbersFont);
  addTextField("score", "Dummy_score_digits", "score_digits", 36, numbersFont)->label->setLabelText("100500");
  addTextField("hud.back_hint", "Dummy_back_tip", "back_tip_text", 0, "")->label->setLabelText("hud.back_hint");

  // The two clips cover the same stretch from opposite ends: hover starts at 666 and runs 334 up
  // to 1000, press starts at 1000 and runs 334 back to 666.
  const AnimationClipParams press{1000, -334, false};
  const AnimationClipParams hover{666, 334, false};
  auto button = [&](const char* id, const char* node, const char* label, bool withLabel) {
    auto* base = static_cast<controls::ButtonBase*>(addButton(id, node, label, withLabel));
    base->animations.add("press", press);
    base->animations.add("hover", hover);
  };
  button("restart", "Dummy_restart_button", "restart_button", true);
  button("exit_to_main", "Dummy_menu_button", "menu_button", true);
  button("resume", "Dummy_restart_button001", "restart_button001", true);
  addTextField("text_field", "Dummy_pause", "pause_text", 36, "");
  button("endgame.exit_to_main", "Dummy_restart_button003", "restart_button005", true);
  button("endgame.play_again", "Dummy_restart_button004", "restart_button004", true);
  button("help_popup.buttons.help", "Dummy_rules_button", "rules_button_text", true);
  button("help_popup.buttons.about", "Dummy_about_button", "about_button_text", true);
  addTextField("help_popup.text", "help_text", nullptr, 0, "");
  addTextField("endgame.text", "game_over_text", nullptr, 36, "");
  addTextField("rules.text", "rules_text", nullptr, 0, "");
  addTextField("rules.header", "rules_header", nullptr, 0, "");
  addTextField("about.header", "about_header", nullptr, 0, "");
  addTextField("about.text0", "about_text_01", nullptr, 0, "");
  addTextField("about.text1", "about_text_02", nullptr, 0, "");
  // One node, three buttons: the popup's configuration shows the one that
  // is meant.
  button("about.buttons.back", "Dummy_back_button", nullptr, false);
  button("rules.buttons.back", "Dummy_back_button", nullptr, false);
  button("help_popup.buttons.back", "Dummy_back_button", nullptr, false);

  // Drawn over the game picture.
  if (scene->getBackground()) scene->getBackground()->setColorClearMask(0);
}

boost::intrusive_ptr<qv::SceneNodeImpl> HUDScreen::part(const char* name) const {
  // While the scene loads it belongs to the load thread: no parts yet.
  return isLoaded() && scene ? findSceneNode(*scene, name) : nullptr;
}

bool HUDScreen::isShownAtRest() const {
  return isLoaded() && scene && shown && !(clipQueue.playing && !clipQueue.finished);
}

bool HUDScreen::isPausePopupOpen() const {
  const boost::intrusive_ptr<qv::SceneNodeImpl> popup = part("Dummy_pause");
  return shown && popup && popup->isRenderingEnabled();
}

bool HUDScreen::isEndgamePopupOpen() const {
  const boost::intrusive_ptr<qv::SceneNodeImpl> popup = part("Dummy_game_over");
  return shown && popup && popup->isRenderingEnabled();
}

// Rendering and picking are switched together here, unlike in _showNodeInReferenceLocation. A part
// hidden by this method needs this method again to become pickable.
void HUDScreen::showParts(const std::vector<std::string>& show, const std::vector<std::string>& hide) {
  for (const std::string& name : hide)
    if (auto node = part(name.c_str())) {
      node->setRenderingEnable(false);
      node->setPickingEnable(false);
    }
  for (const std::string& name : show)
    if (auto node = part(name.c_str())) {
      node->setRenderingEnable(true);
      node->setPickingEnable(true);
    }
}

void HUDScreen::_showNodeInReferenceLocation(qv::SceneNodeImpl* node, bool show) {
  if (node == nullptr) return;
  if (!show) {
    node->setRenderingEnable(false);
    return;
  }
  node->setRenderingEnable(true);
  // The translation is copied as it stands, relative to the parent, with no conversion between
  // groups. Without the location node the popup is still rendered, at the place it had.
  if (auto location = part(popupLocation)) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    location->getTranslation(&x, &y, &z);
    node->setTranslation(x, y, z);
  }
}

void HUDScreen::setTabOrderSimple(const std::vector<std::string>& ids) { setFixedTabOrder(ids); }

void HUDScreen::placePopup(const char* name, bool open) {
  if (open) {
    _showNodeInReferenceLocation(part(name).get(), true);
    resetButtons();
    // The comparison needs the std::string: two char pointers would be compared by address. Any
    // name other than "Dummy_pause" gets the end-of-game buttons.
    setTabOrderSimple(std::string(name) == "Dummy_pause" ? kPausePopupOrder : kEndgamePopupOrder);
    showParts({}, {"Dummy_back_tip"});
    return;
  }
  // Closing stops the rendering and brings the back hint back. Picking, the tab order and the
  // parts an opened page had hidden stay as they are.
  _showNodeInReferenceLocation(part(name).get(), false);
  showParts({"Dummy_back_tip"}, {});
}

void HUDScreen::showPausePopup(bool open) { placePopup("Dummy_pause", open); }

void HUDScreen::showEndgamePopup(bool open) { placePopup("Dummy_game_over", open); }

// Common path of the three pages. The buttons are reset before the new order is set, and the page
// node is rendered and moved after the lists are applied. From the last line on, the back key
// reaches this page's signal.
void HUDScreen::openPage(const std::vector<std::string>& order, const std::vector<std::string>& show,
                         const std::vector<std::string>& hide, const char* placed, attr::BaseAttr& backSignal) {
  resetButtons();
  setTabOrderSimple(order);
  showParts(show, hide);
  _showNodeInReferenceLocation(part(placed).get(), true);
  attr::connectSignal(backKeySignal, backSignal);
}

// Closing only takes the page off the back key; its nodes stay visible. They disappear when
// another page opens with them in its hide list, or when the plain HUD is shown again. showRules
// and showAbout work the same way.
void HUDScreen::showHelpPopup(bool open) {
  if (!open) {
    helpBackSignal.disconnect();
    return;
  }
  openPage({"help_popup.buttons.help", "help_popup.buttons.about", "help_popup.buttons.back"},
           {"Dummy_help", "Dummy_back_button"},
           {"Dummy_pause", "Dummy_balls", "Dummy_score_digits", "Dummy_countdown", "Dummy_rules", "Dummy_about",
            "Dummy_high_scores_table", "Dummy_game_over", "Dummy_back_tip"},
           "Dummy_help", helpBackSignal);
}

void HUDScreen::showRules(bool open) {
  if (!open) {
    rulesBackSignal.disconnect();
    return;
  }
  openPage({"rules.buttons.back"}, {"Dummy_rules", "Dummy_back_button"},
           {"Dummy_game_over", "Dummy_pause", "Dummy_balls", "Dummy_score_digits", "Dummy_countdown", "Dummy_about",
            "Dummy_high_scores_table", "Dummy_help", "Dummy_back_tip"},
           "Dummy_rules", rulesBackSignal);
}

void HUDScreen::showAbout(bool open) {
  if (!open) {
    aboutBackSignal.disconnect();
    return;
  }
  openPage({"about.buttons.back"}, {"Dummy_about", "Dummy_back_button"},
           {"Dummy_game_over", "Dummy_pause", "Dummy_balls", "Dummy_score_digits", "Dummy_countdown", "Dummy_rules",
            "Dummy_high_scores_table", "Dummy_help", "Dummy_back_tip"},
           "Dummy_about", aboutBackSignal);
}

// The three calls only cut the back-key connections, so a hidden HUD no longer passes the back key
// to a page.
void HUDScreen::hide() {
  showHelpPopup(false);
  showAbout(false);
  showRules(false);
  MenuScreen::hide();
}

void HUDScreen::onKeyUp(const dk_KeyEvent* event) {
  if (event->keyCode == DK_KEY_BACK) backKeySignal.signalDependants();
}

// Needs a loaded HUD: before that part() returns null for "ball_01" and the row stays empty for
// good. The search ends at the first gap, so with ball_01, ball_02 and ball_04 two icons are
// collected.
HUDPresenter::HUDPresenter(HUDScreen& hud) : screen(hud) {
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "ball_%02d", n);
    auto node = screen.part(name);
    if (!node) break;
    balls.push_back(node);
  }
  applyPresenterConfig(screen, ScreenConfig(HUDScreen::configPath).menu);
}

void HUDPresenter::showTime(int32_t seconds) {
  char text[32];
  // 125 seconds give "02:05". Minutes do not roll over into hours, so 3600 gives "60:00".
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  if (TextField* timer = screen.getTextField("timer")) timer->label->setLabelText(text);
}

void HUDPresenter::showScore(int32_t score) {
  TextField* digits = screen.getTextField("score");
  if (digits != nullptr) {
    digits->label->setLabelText(std::to_string(score).c_str());
    // For the scores 0, 50, 50, 0 only the first 50 starts the pulse: zero is never pulsed, nor is
    // a repeated value.
    if (score != 0 && (!scoreShown || score != lastScore)) digits->startPulse(AnimationClipParams{0, 500, false});
  }
  lastScore = score;
  scoreShown = true;
}

void HUDPresenter::showBalls(int32_t ballsLeft) {
  // With 3 balls left, icons 0 and 1 are drawn; with 1, 0 or a negative count none is. If there
  // are fewer icons than that, all of them are drawn.
  const int64_t shown = ballsLeft > 0 ? int64_t(ballsLeft) - 1 : 0;
  for (size_t i = 0; i < balls.size(); ++i) balls[i]->setRenderingEnable(int64_t(i) < shown);
}

}  // namespace menu
