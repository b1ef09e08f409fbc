// The HUD on its generated scene: the presenter's time, score and balls,
// the five popups (parts, tab orders, back bindings), the in-game menu's
// play and pause, the end-of-game text, the help pages, and the two small
// screens that load at once (end of game, controls test).
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "L10n.h"
#include "attr_Text.h"
#include "menu_EndgameMenuScreen.h"
#include "menu_HUDScreen.h"
#include "menu_IngameMenu.h"
#include "menu_Menu.h"
#include "menu_MenuControlsTest.h"
#include "menu_SceneNodes.h"
#include "menu_TestScreens.h"
#include "qv_Exterior.h"
#include "qv_Mesh.h"

namespace {

// Zeroes the event first, so handlers see only the key code and every other field reads as 0.
dk_KeyEvent key(int code) {
  dk_KeyEvent event{};
  event.keyCode = code;
  return event;
}

// Reads the text back from the label's raster characters, cutting each 16-bit unit to one char.
// That round trip holds only for single-byte text, so expected strings compared through it must
// stay plain ASCII.
std::string unitsText(const menu::Label& label) {
  std::string text;
  const auto& chars = label.rasterText->getChars();
  for (int32_t i = 0; i < chars.size(); ++i) text += char(uint16_t(chars[i].ch));
  return text;
}

// The high scores table must stay last: the popup test pops the last entry to get the ten parts it
// switches on, and passes the table separately as the one to switch off.
const std::vector<std::string> kParts = {
    "Dummy_countdown",        "Dummy_score_digits", "Dummy_balls", "Dummy_back_tip", "Dummy_pause",
    "Dummy_game_over",        "Dummy_help",         "Dummy_rules", "Dummy_about",    "Dummy_back_button",
    "Dummy_high_scores_table"};

// A menu root with the HUD registered and loaded, and a screen to go back
// to; the in-game menu over them.
class HUD : public testing::Test {
 protected:
  // The menu takes its time from nowMs, so animations advance only as far as a test moves that
  // number. The HUD loads on its own thread while frames keep running here, so nowMs has usually
  // moved past its initial value when a test body starts.
  void SetUp() override {
    menu_test::enterDataFolder();
    root = std::make_unique<menu::Menu>([this] { return nowMs; });
    _l10n.setEnglish();
    drawer = std::make_unique<TextDrawer>(menu_test::kDefaultFont);
    other = std::make_unique<menu_test::SceneScreen>(root->timeController, *drawer, menu_test::kTextScene);
    hud = std::make_unique<menu::HUDScreen>(root->timeController, *drawer);
    root->addScreen(other.get());
    root->addScreen(hud.get());
    hud->loadAsync();
    while (!hud->isLoaded()) frame(16);
    // Built last because it works on both the menu root and the loaded HUD. Its onHUDLoaded() is
    // left to each test that needs the presenters.
    ingame = std::make_unique<menu::IngameMenu>(*root, *hud);
  }
  // Takes things down in reverse order of use: the in-game menu refers to the HUD and the root,
  // and both screens were built on the root's time controller. The drawer goes later, with the
  // fixture, so it outlives the screens that were given it.
  void TearDown() override {
    ingame.reset();
    hud.reset();
    other.reset();
    root.reset();
  }
  // Moves the clock before the update, so the update already sees the new time.
  void frame(uint64_t ms) {
    nowMs += ms;
    root->update();
  }
  // Plays a press clip (334 ms) to its end.
  void pressFocused() {
    // Sends only the key down, with no release. The 30 frames of 16 ms make 480 ms, past the 334
    // ms of the clip, so callers can check the button's effect right after this returns.
    dk_KeyEvent ok = key(DK_KEY_OK);
    hud->onKeyDown(&ok);
    for (int i = 0; i < 30; ++i) frame(16);
  }
  // Back bindings answer to the release of the key, so no key down is needed here.
  void releaseBack() {
    dk_KeyEvent back = key(DK_KEY_BACK);
    hud->onKeyUp(&back);
  }
  // Reads the part's own switch, not whether the HUD is on screen: a part can be switched on while
  // the HUD is hidden. The part must exist, since part() gives null before the load is taken over.
  bool rendered(const char* part) { return hud->part(part)->isRenderingEnabled(); }
  bool picked(const char* part) { return hud->part(part)->isPickingEnabled(); }
  // Finds the name by comparing the focused pointer with each registered button. An empty string
  // means that nothing is focused, or that the focused button is not in the HUD's table.
  std::string focusedId() {
    controls::Button* focused = hud->tabOrder->getFocused();
    for (const auto& [id, button] : hud->buttons)
      if (button.get() == focused) return id;
    return "";
  }
  // The odd name returned for another kind of tab order makes a comparison fail visibly, where an
  // empty list could pass for a fixed order without entries.
  std::vector<std::string> tabNames() {
    auto* order = dynamic_cast<menu::MenuScreen::FixedTabOrder*>(hud->tabOrder.get());
    return order != nullptr ? order->names : std::vector<std::string>{"<not fixed>"};
  }
  // Follows the field and its label without a check, so the id must name a field of the loaded
  // scene.
  std::string fieldText(const char* id) { return unitsText(*hud->getTextField(id)->label); }

  // The clock handed to the root. Only frame() and the controls test's own loop move it.
  uint64_t nowMs = 50000;
  std::unique_ptr<menu::Menu> root;
  std::unique_ptr<TextDrawer> drawer;
  std::unique_ptr<menu_test::SceneScreen> other;
  std::unique_ptr<menu::HUDScreen> hud;
  std::unique_ptr<menu::IngameMenu> ingame;
};

TEST_F(HUD, LoadedSceneHasItsControlsLayersAndDrawsOverThePicture) {
  for (const char* id :
       {"restart", "exit_to_main", "resume", "endgame.exit_to_main", "endgame.play_again", "help_popup.buttons.help",
        "help_popup.buttons.about", "about.buttons.back", "rules.buttons.back", "help_popup.buttons.back"})
    EXPECT_NE(hud->getButton(id), nullptr) << id;
  for (const char* id : {"timer", "score", "hud.back_hint", "text_field", "help_popup.text", "endgame.text",
                         "rules.text", "rules.header", "about.header", "about.text0", "about.text1"}) {
    ASSERT_NE(hud->getTextField(id), nullptr) << id;
    EXPECT_TRUE(hud->getTextField(id)->group) << id;
  }
  // onHUDLoaded() has not run here, so these are the texts the fields hold straight after the
  // load; the back hint still shows its own key.
  EXPECT_EQ(fieldText("score"), "100500");
  EXPECT_EQ(fieldText("hud.back_hint"), "hud.back_hint");
  // The class check comes before the static_cast and is an ASSERT, so a node that is missing or of
  // another class ends the test instead of being cast.
  for (auto [name, layer] : {std::pair{"hud_ball_00", 1}, std::pair{"hud_ball_01", 2}}) {
    auto found = hud->getScene()->findByName(name);
    ASSERT_TRUE(menu::isOfClass(found.get(), qv::O3D_Exterior));
    EXPECT_EQ(static_cast<qv::ExteriorImpl*>(found.get())->getLayer(), layer);
  }
  // The plate must lie one layer below the button in front of it, -2 against -1.
  auto plate = boost::static_pointer_cast<qv::MeshImpl>(menu::findSceneNode(*hud->getScene(), "help_back"));
  EXPECT_EQ(plate->getSubmeshAppearance(0)->getLayer(), -2);
  auto button = boost::static_pointer_cast<qv::MeshImpl>(menu::findSceneNode(*hud->getScene(), "menu_button_back"));
  EXPECT_EQ(button->getSubmeshAppearance(0)->getLayer(), -1);
  // A clear mask of 0 clears no colour channel, which is what leaves the picture under the HUD in
  // place.
  EXPECT_EQ(hud->getScene()->getBackground()->getColorClearMask(), 0);
  // The resting test counts on this length: at 332 ms the HUD is still moving, at 333 ms it is at
  // rest.
  EXPECT_EQ(hud->showClip.length, 333);
}

TEST_F(HUD, PresenterWritesTimeScoreAndBalls) {
  menu::HUDPresenter presenter(*hud);
  // An ASSERT, because the loop at the end indexes balls 0 to 3 without a further check.
  ASSERT_EQ(presenter.balls.size(), 4u);
  // 125 seconds are 2 × 60 + 5, with both halves padded to two digits.
  presenter.showTime(125);
  EXPECT_EQ(fieldText("timer"), "02:05");
  presenter.showTime(0);
  EXPECT_EQ(fieldText("timer"), "00:00");

  // A first score of 0 replaces the scene's text but starts no pulse. Only a score that differs
  // from the last one shown does: 7 after 0 pulses, a second 7 does not, 8 does again.
  menu::TextField& score = *hud->getTextField("score");
  presenter.showScore(0);
  EXPECT_EQ(fieldText("score"), "0");
  EXPECT_FALSE(score.pulsing);
  presenter.showScore(7);
  EXPECT_EQ(fieldText("score"), "7");
  EXPECT_TRUE(score.pulsing);
  EXPECT_EQ(score.pulse.clip.length, 500);
  // 600 passes the pulse's length of 500, so this one update ends it. Without that, the repeated 7
  // below could not be told from the pulse still running.
  score.update(600);
  EXPECT_FALSE(score.pulsing);
  presenter.showScore(7);
  EXPECT_FALSE(score.pulsing) << "the same score pulses once";
  presenter.showScore(8);
  EXPECT_TRUE(score.pulsing);
  EXPECT_EQ(presenter.lastScore, 8);

  // The icons shown are the balls left minus one, held between 0 and 4: 4 gives 3, and 9 gives 8,
  // cut to 4. INT32_MIN is there because subtracting one before limiting the value would overflow.
  const std::pair<int, int> cases[] = {{1, 0}, {0, 0}, {4, 3}, {-5, 0}, {2, 1}, {9, 4}, {INT32_MIN, 0}, {INT32_MAX, 4}};
  for (auto [left, shown] : cases) {
    presenter.showBalls(left);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(presenter.balls[size_t(i)]->isRenderingEnabled(), i < shown) << left << " balls, icon " << i;
  }
}

// A HUD whose load thread, once it has read the scene, waits until the
// test lets it finish.
class GatedHUD : public menu::HUDScreen {
 public:
  using HUDScreen::HUDScreen;
  // The gate must open and the thread must finish while this class's members still exist, because
  // load() spins on them. Leaving the wait to the base destructor would come too late, and a
  // failed ASSERT before the gate opens would otherwise leave the thread spinning for good.
  ~GatedHUD() override {
    gate = true;
    waitForLoad();
  }
  // Runs on the load thread. The flag is raised only after the base has read the scene, so a test
  // that sees it knows the reading is done but the load has not yet ended.
  void load() override {
    HUDScreen::load();
    sceneRead = true;
    while (!gate.load()) std::this_thread::yield();
  }
  // Set by the test and read by the load thread; sceneRead goes the other way. Both are atomic
  // because the two threads share them without a lock.
  std::atomic<bool> gate{false};
  std::atomic<bool> sceneRead{false};
};

// Holds the HUD at the point where its scene has been read but not taken over, then makes the
// calls that would look up parts. They must do nothing, and must leave nothing behind for when the
// load ends.
TEST_F(HUD, PopupsOpenedWhileTheSceneLoadsTouchNoPartOfIt) {
  GatedHUD loading(root->timeController, *drawer);
  root->addScreen(&loading);
  loading.loadAsync();
  while (!loading.sceneRead.load()) std::this_thread::yield();
  // The help command before the load is taken over: the scene is still
  // the load thread's, no part is there yet.
  root->show(loading);
  // A null part is how the HUD says that the scene is not yet its own.
  EXPECT_FALSE(loading.part("Dummy_help"));
  loading.showHelpPopup(true);
  loading.showPausePopup(true);
  loading.showParts({"Dummy_help"}, {"Dummy_balls"});
  menu::HUDPresenter early(loading);
  EXPECT_TRUE(early.balls.empty());
  // From here the load can end, and the frames below let the HUD take it over.
  loading.gate = true;
  while (!loading.isLoaded()) frame(16);
  ASSERT_TRUE(loading.part("Dummy_help"));
  // The help popup asked for during the load is not made up for afterwards: its part exists now
  // but stays switched off.
  EXPECT_FALSE(loading.part("Dummy_help")->isRenderingEnabled());
  // Switches away from the gated HUD, a local that is destroyed at the end of this scope, before
  // the root is.
  root->show(*other);
}

TEST_F(HUD, WithoutTheFirstBallNoBallIsCollected) {
  auto first = menu::findSceneNode(*hud->getScene(), "ball_01");
  ASSERT_TRUE(first);
  // Only the first ball is taken out. The second is then checked to be still there, so the empty
  // list shows that collecting stops at the first missing ball and does not skip over it.
  menu::asGroup(first->getParent())->removeChild(first.get());
  ASSERT_TRUE(menu::findSceneNode(*hud->getScene(), "ball_02"));
  menu::HUDPresenter presenter(*hud);
  EXPECT_TRUE(presenter.balls.empty());
}

// One popup and what opening it must do. The list of shown parts is read only for popups with a
// back binding; the others leave the remaining parts as they were.
struct PopupCase {
  const char* name;
  void (menu::HUDScreen::*open)(bool);
  const char* placed;
  std::vector<std::string> order;
  std::vector<std::string> shown;
  // Back key binding: null for none.
  attr::BaseAttr menu::HUDScreen::*backSignal;
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const PopupCase& c, std::ostream* os) { *os << c.name; }

class Popups : public HUD, public testing::WithParamInterface<PopupCase> {};

// Runs each popup from the same start: all parts on except the high scores table. Parts that
// should go off are therefore on beforehand, and the table shows whether a popup switches on
// something it should not.
TEST_P(Popups, OpenPlacesSwitchesOrdersAndBindsThenCloseUndoes) {
  const PopupCase& c = GetParam();
  root->show(*hud);
  std::vector<std::string> all = kParts;
  all.pop_back();
  hud->showParts(all, {"Dummy_high_scores_table"});
  ASSERT_FALSE(rendered("Dummy_high_scores_table"));
  float location[3], placed[3];
  // The place is read before the popup opens, and the popup's part must then stand at exactly
  // these coordinates.
  hud->part(menu::HUDScreen::popupLocation)->getTranslation(&location[0], &location[1], &location[2]);
  (hud.get()->*c.open)(true);
  hud->part(c.placed)->getTranslation(&placed[0], &placed[1], &placed[2]);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(placed[i], location[i]);
  EXPECT_TRUE(rendered(c.placed));
  EXPECT_EQ(tabNames(), c.order);
  // Opening a popup on the HUD sets the tab order but no focus. The focus comes from the in-game
  // menu's presenters, as the pause test shows with its resume button.
  EXPECT_EQ(focusedId(), "");
  EXPECT_FALSE(rendered("Dummy_back_tip"));
  EXPECT_FALSE(picked("Dummy_back_tip"));
  EXPECT_FALSE(rendered("Dummy_high_scores_table"));
  // The null binding splits the table in two. Pause and Endgame lie over the playing HUD; Help,
  // Rules and About replace it, so for them every part is checked against the list, for drawing
  // and for picking.
  if (c.backSignal == nullptr) {
    // Pause and end of game change only their own part and the hint.
    for (const std::string& part : kParts) {
      if (part != "Dummy_back_tip" && part != "Dummy_high_scores_table") {
        EXPECT_TRUE(rendered(part.c_str())) << part;
      }
    }
    EXPECT_TRUE(hud->backKeySignal.dependants.empty());
  } else {
    for (const std::string& part : kParts) {
      const bool expected = std::find(c.shown.begin(), c.shown.end(), part) != c.shown.end();
      EXPECT_EQ(rendered(part.c_str()), expected) << part;
      EXPECT_EQ(picked(part.c_str()), expected) << part;
    }
    // The size is asserted first because the next line takes element 0. That line compares
    // addresses, so the binding must be this popup's own signal and not another page's.
    ASSERT_EQ(hud->backKeySignal.dependants.size(), 1u);
    EXPECT_EQ(hud->backKeySignal.dependants[0]->dependant, &(hud.get()->*c.backSignal));
  }
  (hud.get()->*c.open)(false);
  EXPECT_TRUE(hud->backKeySignal.dependants.empty());
  // Closing Pause or Endgame hides their part and brings the back hint back.
  if (c.backSignal == nullptr) {
    EXPECT_FALSE(rendered(c.placed));
    EXPECT_TRUE(rendered("Dummy_back_tip"));
  } else {
    // Its parts stay until the next switch of parts.
    EXPECT_TRUE(rendered(c.placed));
    EXPECT_FALSE((hud.get()->*c.backSignal).isConnected());
  }
}

// Each name becomes part of a test's name, so it must be unique and made of letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Table, Popups,
                         testing::Values(PopupCase{"Pause",
                                                   &menu::HUDScreen::showPausePopup,
                                                   "Dummy_pause",
                                                   {"exit_to_main", "restart", "resume"},
                                                   {},
                                                   nullptr},
                                         PopupCase{"Endgame",
                                                   &menu::HUDScreen::showEndgamePopup,
                                                   "Dummy_game_over",
                                                   {"endgame.play_again", "endgame.exit_to_main"},
                                                   {},
                                                   nullptr},
                                         PopupCase{"Help",
                                                   &menu::HUDScreen::showHelpPopup,
                                                   "Dummy_help",
                                                   {"help_popup.buttons.help", "help_popup.buttons.about",
                                                    "help_popup.buttons.back"},
                                                   {"Dummy_help", "Dummy_back_button"},
                                                   &menu::HUDScreen::helpBackSignal},
                                         PopupCase{"Rules",
                                                   &menu::HUDScreen::showRules,
                                                   "Dummy_rules",
                                                   {"rules.buttons.back"},
                                                   {"Dummy_rules", "Dummy_back_button"},
                                                   &menu::HUDScreen::rulesBackSignal},
                                         PopupCase{"About",
                                                   &menu::HUDScreen::showAbout,
                                                   "Dummy_about",
                                                   {"about.buttons.back"},
                                                   {"Dummy_about", "Dummy_back_button"},
                                                   &menu::HUDScreen::aboutBackSignal}),
                         [](const testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

// Opening a page adds its signal to the back key without dropping those already there, so one
// release runs several handlers, in the order the pages were opened.
TEST_F(HUD, BackKeyRunsTheOpenBindingsInOrderAndHidingRemovesThemAll) {
  std::vector<std::string> ran;
  hud->helpBackSignal.onChange = [&] { ran.push_back("help"); };
  hud->rulesBackSignal.onChange = [&] { ran.push_back("rules"); };
  hud->aboutBackSignal.onChange = [&] { ran.push_back("about"); };
  root->show(*hud);
  // Rules, then its back button opens help without closing rules.
  hud->showRules(true);
  hud->showHelpPopup(true);
  dk_KeyEvent ok = key(DK_KEY_OK);
  // Releasing OK must not set off the back bindings.
  hud->onKeyUp(&ok);
  EXPECT_TRUE(ran.empty());
  releaseBack();
  EXPECT_EQ(ran, (std::vector<std::string>{"rules", "help"}));
  // Rules and help are still bound, so About makes three. Showing another screen then has to
  // remove all of them, not just the latest.
  hud->showAbout(true);
  EXPECT_EQ(hud->backKeySignal.dependants.size(), 3u);
  root->show(*other);
  EXPECT_FALSE(hud->isShown());
  EXPECT_TRUE(hud->backKeySignal.dependants.empty());
  for (attr::BaseAttr* signal : {&hud->helpBackSignal, &hud->rulesBackSignal, &hud->aboutBackSignal})
    EXPECT_FALSE(signal->isConnected());
  ran.clear();
  releaseBack();
  EXPECT_TRUE(ran.empty());
}

// The HUD is loaded but show() has not been called, so pause() must leave the state at Playing,
// raise no change and open no popup. The same goes for the back call, which has no pause to end.
TEST_F(HUD, PauseBeforeTheGameIsReadyDoesNothing) {
  ingame->onHUDLoaded();
  std::vector<menu::IngameMenu::State> seen;
  ingame->state.onChange = [&] { seen.push_back(ingame->state.value); };
  ingame->pause();
  EXPECT_EQ(ingame->state.value, menu::IngameMenu::Playing);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(rendered("Dummy_pause"));
  ingame->backWhilePaused();
  EXPECT_TRUE(seen.empty());
}

TEST_F(HUD, ShowGivesThePlainHudAndBallsOnlyWhereTheModeShowsThem) {
  ingame->onHUDLoaded();
  for (bool withBalls : {false, true}) {
    // Set before show(), which switches the balls part accordingly. Running false first means that
    // the second pass proves the part is switched on again, not merely left on.
    ingame->hudPresenter->ballsVisible = withBalls;
    ingame->show();
    EXPECT_TRUE(hud->isShown());
    EXPECT_FALSE(other->isShown());
    EXPECT_EQ(rendered("Dummy_balls"), withBalls);
    for (const char* part : {"Dummy_score_digits", "Dummy_countdown", "Dummy_back_tip"}) EXPECT_TRUE(rendered(part));
    for (const char* part : {"Dummy_pause", "Dummy_game_over", "Dummy_help", "Dummy_rules", "Dummy_about",
                             "Dummy_back_button", "Dummy_high_scores_table"})
      EXPECT_FALSE(rendered(part)) << part;
    // The plain HUD has nothing to press, so both the focus and the tab order are empty.
    EXPECT_EQ(focusedId(), "");
    EXPECT_TRUE(tabNames().empty());
    EXPECT_TRUE(ingame->active);
    EXPECT_TRUE(ingame->hudShown);
    EXPECT_EQ(ingame->state.value, menu::IngameMenu::Playing);
  }
}

TEST_F(HUD, ResumeButtonAndBackWhilePausedBothEndPlayingWithBothPopupsClosed) {
  ingame->onHUDLoaded();
  ingame->show();
  int exits = 0;
  for (bool byButton : {true, false}) {
    // The end-of-game popup is opened under the pause on purpose: leaving the pause has to close
    // both, whichever way it is left.
    hud->showEndgamePopup(true);
    ingame->pause();
    ASSERT_EQ(ingame->state.value, menu::IngameMenu::Paused);
    EXPECT_TRUE(rendered("Dummy_pause"));
    EXPECT_FALSE(rendered("Dummy_back_tip"));
    EXPECT_EQ(focusedId(), "resume");
    EXPECT_EQ(fieldText("text_field"), "PAUSE");
    // Only the buttons of the presenter in charge count as shown. The end-of-game button stays
    // hidden although its popup is drawn.
    EXPECT_TRUE(hud->getButton("resume")->shown);
    EXPECT_FALSE(hud->getButton("endgame.play_again")->shown);
    ingame->pausePresenter->exitPressed.onChange = [&] { ++exits; };
    // The focus is on resume, as checked above, so pressing the focused button is the first way
    // out; the back call is the second.
    if (byButton) {
      pressFocused();
    } else {
      ingame->backWhilePaused();
    }
    EXPECT_EQ(ingame->state.value, menu::IngameMenu::Playing);
    EXPECT_FALSE(rendered("Dummy_pause"));
    EXPECT_FALSE(rendered("Dummy_game_over"));
    EXPECT_TRUE(rendered("Dummy_back_tip"));
  }
  // Neither way of resuming may raise the exit signal, over both passes.
  EXPECT_EQ(exits, 0);
}

TEST_F(HUD, TheHudIsAtRestOnceItsShowClipEndsAndEachShowStartsItAgain) {
  ingame->onHUDLoaded();
  EXPECT_FALSE(hud->isShownAtRest()) << "not shown";
  ingame->show();
  EXPECT_FALSE(hud->isShownAtRest());
  // 200 and 132 make 332 ms, one short of the clip's 333. The single millisecond that follows
  // reaches the end and brings the HUD to rest.
  frame(200);
  frame(132);
  EXPECT_EQ(hud->getWorldAnimationTime(), 332);
  EXPECT_FALSE(hud->isShownAtRest());
  frame(1);
  EXPECT_TRUE(hud->isShownAtRest());
  frame(100);
  EXPECT_TRUE(hud->isShownAtRest());
  // A popup opens without a clip: the HUD stays at rest.
  ingame->pause();
  EXPECT_TRUE(hud->isShownAtRest());
  ingame->backWhilePaused();
  // The end of a game shows the HUD again: the clip plays from its start,
  // and one stalled frame passes all of it.
  ingame->show();
  EXPECT_FALSE(hud->isShownAtRest());
  frame(5000);
  EXPECT_TRUE(hud->isShownAtRest());
  hud->hide();
  EXPECT_FALSE(hud->isShownAtRest()) << "hidden";
}

// A popup counts as open only when its part is switched on and the HUD itself is shown. The test
// breaks each half in turn.
TEST_F(HUD, APopupIsOpenWhileItsPartIsDrawnOnTheShownHud) {
  EXPECT_FALSE(hud->isPausePopupOpen()) << "not shown";
  ingame->onHUDLoaded();
  ingame->show();
  EXPECT_FALSE(hud->isPausePopupOpen());
  EXPECT_FALSE(hud->isEndgamePopupOpen());
  ingame->pause();
  EXPECT_TRUE(hud->isPausePopupOpen());
  EXPECT_FALSE(hud->isEndgamePopupOpen());
  ingame->backWhilePaused();
  EXPECT_FALSE(hud->isPausePopupOpen());
  ingame->pause();
  hud->hide();
  // Proves that the part is still switched on, so the next check fails the popup for the hidden
  // HUD alone.
  ASSERT_TRUE(rendered("Dummy_pause"));
  EXPECT_FALSE(hud->isPausePopupOpen()) << "hidden";
  // Showing the HUD again resets its parts, so the pause left open before hiding does not come
  // back.
  ingame->show();
  hud->showEndgamePopup(true);
  EXPECT_TRUE(hud->isEndgamePopupOpen());
  EXPECT_FALSE(hud->isPausePopupOpen());
  // Hiding the HUD leaves the popup's part switched on, but nothing draws it.
  hud->hide();
  ASSERT_TRUE(rendered("Dummy_game_over"));
  EXPECT_FALSE(hud->isEndgamePopupOpen());
  // The help page hides both popups' parts.
  ingame->show();
  hud->showEndgamePopup(true);
  ingame->showHelpPage();
  EXPECT_FALSE(hud->isEndgamePopupOpen());
  EXPECT_FALSE(hud->isPausePopupOpen());
}

// The three flags stand in order of rank: all-time outranks personal, and personal outranks today.
struct ResultCase {
  const char* name;
  bool allTime, personal, today;
  const char* message;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class EndgameText : public HUD, public testing::WithParamInterface<ResultCase> {};

// The flags alone pick the message. The score of 12 is below all three bests here, 30, 20 and 99,
// yet a raised flag still gives its text.
TEST_P(EndgameText, TheHighestNewBestGivesTheMessage) {
  const ResultCase& c = GetParam();
  ingame->onHUDLoaded();
  ingame->show();
  hud->showEndgamePopup(true);
  menu::EndgameMenuPresenter& presenter = *ingame->endgamePresenter;
  presenter.show();
  EXPECT_EQ(focusedId(), "endgame.play_again");
  // The end-of-game state's attributes, which the inputs follow.
  AttrToString<int> score, personal, today, allTime;
  attr::Attr<bool> newPersonal, newToday, newAllTime;
  // The connections are made before any value is set, so every setValue() below has to travel
  // through them to the presenter and rebuild its text.
  attr::connect<int>(score, presenter.score);
  attr::connect<int>(personal, presenter.personalBest);
  attr::connect<int>(today, presenter.todayBest);
  attr::connect<int>(allTime, presenter.allTimeBest);
  attr::connect<bool>(newPersonal, presenter.isNewPersonalBest);
  attr::connect<bool>(newToday, presenter.isNewTodayBest);
  attr::connect<bool>(newAllTime, presenter.isNewAllTimeBest);
  score.setValue(12);
  personal.setValue(30);
  today.setValue(20);
  allTime.setValue(99);
  newPersonal.setValue(c.personal);
  newToday.setValue(c.today);
  newAllTime.setValue(c.allTime);
  // With no new best the message is empty, so the expected text ends in the two spaces after
  // "Ever: 99".
  const std::string expected = std::string("Score: 12  Best: 30  Today: 20  Ever: 99  ") + c.message;
  EXPECT_EQ(presenter.text.value, encode_utf16(expected.c_str()));
  EXPECT_EQ(fieldText("endgame.text"), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, EndgameText,
                         testing::Values(ResultCase{"AllThree", true, true, true, "A new all-time best!"},
                                         ResultCase{"PersonalAndToday", false, true, true, "A new personal best!"},
                                         ResultCase{"TodayOnly", false, false, true, "Today's best!"},
                                         ResultCase{"None", false, false, false, ""}),
                         [](const testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(HUD, EndgameFormatWithoutTheScoreOmitsIt) {
  ingame->onHUDLoaded();
  menu::EndgameMenuPresenter& presenter = *ingame->endgamePresenter;
  presenter.show();
  // The format is replaced while the presenter is showing, and the text must follow. A placeholder
  // with a name the presenter does not know stays as written, and setting the score changes
  // nothing because the format has no place for it.
  _l10n("EndgameMenu.endgame_text").setValue(encode_utf16("Done %(unknown)s"));
  presenter.score.setValue(5);
  EXPECT_EQ(presenter.text.value, encode_utf16("Done %(unknown)s"));
}

// Walks the pages by pressing buttons only. Each page sets its own focus, which is why some
// presses need no setFocus() before them.
TEST_F(HUD, HelpPagesLeadToRulesAndAboutAndBack) {
  ingame->onHUDLoaded();
  ingame->showHelpPage();
  EXPECT_TRUE(hud->isShown());
  EXPECT_FALSE(other->isShown());
  EXPECT_EQ(focusedId(), "help_popup.buttons.help");
  EXPECT_EQ(fieldText("help_popup.text"), "Aim with the pointer, shoot with OK.");
  // Back before any onBack: nothing happens.
  hud->setFocus(hud->getButton("help_popup.buttons.back"));
  pressFocused();
  EXPECT_TRUE(hud->isShown());
  EXPECT_TRUE(rendered("Dummy_help"));
  // Help -> rules -> back: help again, focused on its rules button.
  hud->setFocus(hud->getButton("help_popup.buttons.help"));
  pressFocused();
  EXPECT_TRUE(rendered("Dummy_rules"));
  EXPECT_FALSE(rendered("Dummy_help"));
  EXPECT_EQ(focusedId(), "rules.buttons.back");
  EXPECT_EQ(fieldText("rules.header"), "RULES");
  // Moving to the rules hides the help page's buttons from the pointer, not just its part.
  EXPECT_FALSE(hud->getButton("help_popup.buttons.about")->shown);
  // The rules page has a single button and it holds the focus, so this press is the way back.
  pressFocused();
  EXPECT_TRUE(rendered("Dummy_help"));
  EXPECT_FALSE(rendered("Dummy_rules"));
  EXPECT_EQ(focusedId(), "help_popup.buttons.help");
  // About and back.
  hud->setFocus(hud->getButton("help_popup.buttons.about"));
  pressFocused();
  EXPECT_TRUE(rendered("Dummy_about"));
  EXPECT_EQ(focusedId(), "about.buttons.back");
  EXPECT_EQ(fieldText("about.text0"), "A soccer game for the TV.");
  pressFocused();
  EXPECT_TRUE(rendered("Dummy_help"));
  // Now with onBack.
  int backs = 0;
  // The same back button that did nothing at the start of the test now runs the callback, once for
  // one press.
  ingame->helpPresenter->onBack = [&] { ++backs; };
  hud->setFocus(hud->getButton("help_popup.buttons.back"));
  pressFocused();
  EXPECT_EQ(backs, 1);
}

TEST_F(HUD, AButtonTheConfigurationDoesNotNameIsHiddenFromThePointer) {
  ingame->onHUDLoaded();
  ingame->showHelpPage();
  EXPECT_TRUE(hud->getButton("help_popup.buttons.back")->shown);
  EXPECT_FALSE(hud->getButton("rules.buttons.back")->shown);
  // Help, rules and about share the part that carries the back button, so one plate stands for
  // several buttons. The shown flag decides which of them answers: help's does here, rules' does
  // not.
  auto node = menu::findSceneNode(*hud->getScene(), "back_button_back");
  EXPECT_TRUE(hud->getButton("help_popup.buttons.back")->checkIntersection(node));
  EXPECT_FALSE(hud->getButton("rules.buttons.back")->checkIntersection(node));
  EXPECT_FALSE(
      hud->getButton("resume")->checkIntersection(menu::findSceneNode(*hud->getScene(), "resume_button_back")));
}

TEST_F(HUD, EndgameScreenShowsTheFormatFollowedByTheScore) {
  // This screen is ready as soon as it is constructed, so no frames are run before the checks.
  menu::EndgameMenuScreen screen(root->timeController, *drawer);
  EXPECT_EQ(screen.showClip.start, 0);
  EXPECT_EQ(screen.showClip.length, 333);
  // An ASSERT, since the next line takes the third clip by index.
  ASSERT_EQ(screen.clipTake.names, (std::vector<std::string>{"open", "hover", "press"}));
  EXPECT_EQ(screen.clipTake.clips[2].length, -333);
  ASSERT_NE(screen.getButton("button"), nullptr);
  ASSERT_NE(screen.getButton("button003"), nullptr);
  EXPECT_TRUE(screen.getButton("button003")->label) << "each button has its own place called label";
  EXPECT_EQ(unitsText(*screen.getButton("button")->label), "PLAY AGAIN");
  EXPECT_EQ(unitsText(*screen.getButton("button003")->label), "MAIN MENU");
  // This screen appends the score to the format, so "Your score: " and 12 give "Your score: 12".
  // The in-game presenter uses the same key but fills in placeholders instead.
  _l10n("EndgameMenu.endgame_text").setValue(encode_utf16("Your score: "));
  screen.score.setValue(12);
  EXPECT_EQ(screen.text.value, encode_utf16("Your score: 12"));
  EXPECT_EQ(unitsText(*screen.getTextField("text_field")->label), "Your score: 12");
  EXPECT_EQ(screen.getScene()->getBackground()->getColorClearMask(), 0);
}

TEST_F(HUD, ControlsTestCopiesItsButtonTwelveUnitsUpAndFocusesTheCopy) {
  int presses = 0;
  // Declared after the counter that its callback refers to, so the screen is destroyed first.
  menu::MenuControlsTest screen(root->timeController, *drawer);
  screen.setButtonPressCallback([&] { ++presses; });
  auto original = menu::findSceneNode(*screen.getScene(), "button");
  auto copy = menu::findSceneNode(*screen.getScene(), "button2");
  ASSERT_TRUE(original && copy);
  // Two distinct nodes are needed: if both names led to the same one, the offset check would
  // compare a node with itself.
  ASSERT_NE(original, copy);
  float a[3], b[3];
  original->getTranslation(&a[0], &a[1], &a[2]);
  copy->getTranslation(&b[0], &b[1], &b[2]);
  EXPECT_FLOAT_EQ(b[0], a[0]);
  EXPECT_FLOAT_EQ(b[1], a[1] + 12.0f);
  EXPECT_FLOAT_EQ(b[2], a[2]);
  ASSERT_NE(screen.getButton("button2"), nullptr);
  // The copy comes first and the original is next in the tab order, so the press further down
  // lands on the copy.
  EXPECT_EQ(screen.tabOrder->getFocused(), screen.getButton("button2"));
  EXPECT_EQ(screen.tabOrder->next(), screen.getButton("button"));
  EXPECT_EQ(unitsText(*screen.getButton("button2")->label), "press me)");
  EXPECT_EQ(unitsText(*screen.getButton("button")->label), "me too!");
  EXPECT_FLOAT_EQ(screen.getButton("button")->label->textScale[0], 0.04f);
  EXPECT_EQ(screen.getScene()->getBackground()->getColorClearMask(), 0);
  // A press plays the press clip and the sound, nothing else.
  root->show(screen);
  dk_KeyEvent ok = key(DK_KEY_OK);
  screen.onKeyDown(&ok);
  // This screen was not handed to addScreen(), so the loop moves the clock, ticks the time
  // controller and updates the screen itself instead of calling frame(). As in pressFocused(), 480
  // ms outlast the press clip.
  for (int i = 0; i < 30; ++i) {
    nowMs += 16;
    root->timeController.tick();
    screen.update();
  }
  // One key down gives exactly one call, even though the loop runs on after the clip has ended,
  // and the focus stays where it was.
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(screen.tabOrder->getFocused(), screen.getButton("button2"));
}

}  // namespace
