// The main menu on its generated scene, clip-set files and configuration,
// without a window: buttons, focus and the mode in focus, the best-results
// table, the language switch and what it stores, back and quit, and the
// open and close clip sets.
#include "menu_MainMenuScreen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TressikTestFiles.h"
#include "attr_Text.h"
#include "menu_Menu.h"
#include "menu_SceneNodes.h"
#include "menu_TestScreens.h"
#include "qv_CompositingMode.h"
#include "qv_Mesh.h"
#include "settings.pb.h"

namespace {

// The braces zero the whole event, so a test key press carries its code and nothing else.
dk_KeyEvent key(int code) {
  dk_KeyEvent event{};
  event.keyCode = code;
  return event;
}

// Journals the calls in order, so one vector comparison checks which modes were started, how often
// and in what order.
struct CountingListener : menu::MainMenuEventListener {
  void playArcade() override { played.push_back("arcade"); }
  void playBestshot() override { played.push_back("bestshot"); }
  void playTimetrial() override { played.push_back("timetrial"); }
  std::vector<std::string> played;
};

// "АРКАДА" as the Russian file stores it.
const std::string kArcadeRussian("\x10\x04\x20\x04\x1a\x04\x10\x04\x14\x04\x10\x04", 12);

class MainMenu : public testing::Test {
 protected:
  // The order matters: the save folder is named before the menu exists, the menu comes before the
  // screen because the screen is built on its time controller, and the language is set once the
  // menu has brought in the text tables.
  void SetUp() override {
    menu_test::enterDataFolder();
    setenv("KWTV_SAVE_DIR", save.path().c_str(), 1);
    // The clock reads the fixture's nowMs at each call, so menu time stands still until frame()
    // moves it.
    root = std::make_unique<menu::Menu>([this] { return nowMs; });
    // _l10n outlives a single test, and the language test switches it, so every test sets its
    // starting language itself.
    _l10n.setEnglish();
    drawer = std::make_unique<TextDrawer>(menu_test::kDefaultFont);
    screen = std::make_unique<menu::MainMenuScreen>(root->timeController, *drawer);
    root->addScreen(screen.get());
    screen->loadAsync();
    // The load thread finishes; the next update takes it over.
    while (!screen->isLoaded()) frame(16);
    screen->listener = &listener;
  }
  // The screen goes before the root, whose time controller it was built on. The drawer needs no
  // reset here: it lives until the fixture's members are destroyed.
  void TearDown() override {
    screen.reset();
    root.reset();
    unsetenv("KWTV_SAVE_DIR");
  }
  // The clock moves before the update, so the update sees ms as this frame's delta.
  void frame(uint64_t ms) {
    nowMs += ms;
    root->update();
  }
  void frames(int count, uint64_t ms) {
    for (int i = 0; i < count; ++i) frame(ms);
  }
  // Finds the focused button's id by comparing addresses with the screen's own map. The result is
  // empty when no button in the map has the focus, so a lost focus shows as a failed comparison.
  std::string focusedId() {
    controls::Button* focused = screen->tabOrder->getFocused();
    for (const auto& [id, button] : screen->buttons)
      if (button.get() == focused) return id;
    return "";
  }
  // Texts are held as UTF-16 bytes in a std::string, low byte first, so callers compare against
  // encode_utf16 and not against plain literals. The indices are not checked here: a test must
  // know that the row exists.
  std::string cellText(size_t row, size_t cell) {
    return screen->bestResultsTable->rows[row]->cells[cell]->field->label->text.value;
  }
  std::string titleText() { return screen->getTextField("best_results_title")->label->text.value; }
  // Parses the settings file afresh at each call, so it shows what is on disk and not what the
  // menu has in memory. EXPECT is used because a GoogleTest ASSERT cannot return from a function
  // with a result.
  std::string storedLanguage() {
    settings::Settings stored;
    EXPECT_TRUE(stored.ParseFromString(test_support::readFile(save.path() / "local_settings.binary")));
    return stored.language();
  }
  // Presses the focused button and plays its press clip to the end.
  void pressFocused() {
    dk_KeyEvent ok = key(DK_KEY_OK);
    screen->onKeyDown(&ok);
    // Thirty frames of 16 ms give the clip 480 ms, in small steps as in play.
    frames(30, 16);
  }

  tressik_test::TempFolder save;
  // Menu time in milliseconds. The start value has no meaning for the tests, which look at how far
  // it moves.
  uint64_t nowMs = 100000;
  std::unique_ptr<menu::Menu> root;
  std::unique_ptr<TextDrawer> drawer;
  std::unique_ptr<menu::MainMenuScreen> screen;
  CountingListener listener;
};

TEST_F(MainMenu, LoadedMenuShowsPlaceholderScoresTheArcadeTitleAndTheConfiguredButtons) {
  root->show(*screen);
  // This check and the next are ASSERTs because cellText dereferences the table and indexes its
  // rows.
  ASSERT_NE(screen->bestResultsTable, nullptr);
  ASSERT_EQ(screen->bestResultsTable->rows.size(), 3u);
  EXPECT_EQ(cellText(0, 0), encode_utf16("Personal best"));
  EXPECT_EQ(cellText(0, 1), encode_utf16("16384"));
  EXPECT_EQ(cellText(1, 1), encode_utf16("3142"));
  EXPECT_EQ(cellText(2, 0), encode_utf16("All-time best"));
  EXPECT_EQ(cellText(2, 1), encode_utf16("40000"));
  EXPECT_EQ(titleText(), encode_utf16("Arcade: best results"));
  EXPECT_EQ(focusedId(), "arcade");
  // The six ids listed below and high_scores, which exists as a button but stays hidden.
  EXPECT_EQ(screen->buttons.size(), 7u);
  for (const char* id : {"arcade", "time_trial", "best_shot", "language_button", "back_button", "help_button"})
    EXPECT_TRUE(screen->getButton(id)->isShown()) << id;
  // The configuration does not name it.
  EXPECT_FALSE(screen->getButton("high_scores")->isShown());
  EXPECT_EQ(screen->getButton("arcade")->label->text.value, encode_utf16("ARCADE"));
  // The menu is drawn over the game picture; the wire ball adds light.
  EXPECT_EQ(screen->getScene()->getBackground()->getColorClearMask(), 0u);
  auto ball = menu::findSceneNode(*screen->getScene(), "wire_ball_glow");
  // The cast is not checked at run time: the generated scene must have a mesh under this name. The
  // pointer is borrowed from ball.
  auto* mesh = static_cast<qv::MeshImpl*>(ball.get());
  auto additive = qv::makeObject<qv::CompositingModeImpl>();
  // The expected blend code comes from a reference object set to ALPHA_ADD, so the test does not
  // depend on the code's numeric value.
  additive->setBlending(qv::CompositingModeImpl::ALPHA_ADD);
  const auto& mode = mesh->getSubmeshAppearance(0)->getCompositingMode();
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->getBlendCode(), additive->getBlendCode());
  EXPECT_FALSE(mode->isDepthWriteEnabled());
  auto plate = menu::findSceneNode(*screen->getScene(), "arcade_back");
  EXPECT_EQ(static_cast<qv::MeshImpl*>(plate.get())->getSubmeshAppearance(0)->getLayer(), -1);
  // The touch area beside the button picks it.
  const auto& hits = screen->getButton("arcade")->hitNodes;
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], menu::findSceneNode(*screen->getScene(), "arcade_touch_area"));
  EXPECT_TRUE(screen->getButton("high_scores")->hitNodes.empty());
}

TEST_F(MainMenu, ArrowKeysWalkTheFixedOrderAndTheModeFollowsTheFocus) {
  root->show(*screen);
  std::vector<int> modes;
  attr::Attr<game::GameModes> follower;
  attr::connect(screen->selectedGameMode, follower);
  // Set after connect, so a value that connect itself might deliver stays out of the list, which
  // then starts with the first key press.
  follower.onChange = [&] { modes.push_back(int(follower.value)); };
  dk_KeyEvent right = key(DK_KEY_RIGHT), left = key(DK_KEY_LEFT);
  screen->onKeyDown(&right);
  EXPECT_EQ(focusedId(), "time_trial");
  EXPECT_EQ(titleText(), encode_utf16("Time trial: best results"));
  screen->onKeyDown(&right);
  EXPECT_EQ(focusedId(), "best_shot");
  EXPECT_EQ(titleText(), encode_utf16("Best shot: best results"));
  // Leaving for the help button changes neither mode nor title.
  screen->onKeyDown(&right);
  EXPECT_EQ(focusedId(), "help_button");
  EXPECT_EQ(titleText(), encode_utf16("Best shot: best results"));
  // The first press goes from help back to best shot, the second on to time trial.
  screen->onKeyDown(&left);
  screen->onKeyDown(&left);
  EXPECT_EQ(focusedId(), "time_trial");
  // Coming back to best shot is a new gain of focus.
  EXPECT_EQ(modes, (std::vector<int>{2, 1, 1, 2}));
  EXPECT_EQ(screen->selectedGameMode.value, game::Timetrial);
}

TEST_F(MainMenu, LanguageButtonTogglesTheLanguageAndStoresItEachPress) {
  root->show(*screen);
  screen->setFocus(screen->getButton("language_button"));
  pressFocused();
  EXPECT_FALSE(_l10n.isEnglish());
  EXPECT_EQ(storedLanguage(), "rus");
  // The labels change in place: the menu is neither shown again nor reloaded between the press and
  // this check.
  EXPECT_EQ(screen->getButton("arcade")->label->text.value, kArcadeRussian);
  // Byte 1 is the high byte of the first character: 4 for Cyrillic letters, 0 for English ones.
  EXPECT_EQ(cellText(0, 0)[1], '\x04');  // Cyrillic
  pressFocused();
  EXPECT_TRUE(_l10n.isEnglish());
  EXPECT_EQ(storedLanguage(), "eng");
  EXPECT_EQ(screen->getButton("arcade")->label->text.value, encode_utf16("ARCADE"));
}

TEST_F(MainMenu, ModeButtonsCallTheListenerOncePerFinishedPress) {
  root->show(*screen);
  // No setFocus is needed for the first press, because showing the menu puts the focus on arcade.
  pressFocused();
  screen->setFocus(screen->getButton("best_shot"));
  pressFocused();
  EXPECT_EQ(listener.played, (std::vector<std::string>{"arcade", "bestshot"}));
}

TEST_F(MainMenu, BackKeyAndBackButtonSetTheQuitSignalAtOnce) {
  root->show(*screen);
  int quits = 0;
  // Counts changes to true; a return of the signal to false adds nothing. The second quit below
  // therefore has to raise the signal anew.
  screen->quitSignal.onChange = [&] { quits += screen->quitSignal.value ? 1 : 0; };
  dk_KeyEvent back = key(DK_KEY_BACK);
  screen->onKeyDown(&back);
  // No frame has run since the key press, so the signal does not wait for an update or a clip.
  EXPECT_EQ(quits, 1);
  screen->setFocus(screen->getButton("back_button"));
  pressFocused();
  EXPECT_EQ(quits, 2);
}

TEST_F(MainMenu, OpenSetPassesTheEmptyClipAndAnimatesTheBallOnItsOwn) {
  frame(16);  // a delta of 16 for show's own update
  root->show(*screen);
  // Whole scene: the length-0 clip is passed over in the same step.
  ASSERT_EQ(screen->openSet.count(0), 1u);
  EXPECT_EQ(screen->openSet[0].clipIndex, 1);
  // Clip 1 starts at scene time 1000, and show's own update adds the 16 ms of the last frame.
  EXPECT_EQ(screen->getWorldAnimationTime(), 1016);
  frame(484);
  EXPECT_EQ(screen->getWorldAnimationTime(), 1500);
  // The ball's own looping clip is at 500 ms, not at the scene's 1500.
  EXPECT_EQ(screen->openSet[1].position(), 500);
  auto ball = menu::findSceneNode(*screen->getScene(), "wire_ball");
  m3g_MemBuffer<float> scale(3);
  ball->getScale(scale);
  // The ball's scale grows from 0.5 by 0.5 over 2000 ms: at 500 ms it is 0.5 + 0.125 = 0.625.
  // Scene time 1500 would give 0.875.
  EXPECT_NEAR(scale[0], 0.5f + 0.5f * 500.0f / 2000.0f, 1e-4f);
  // 1500 + 600 would be 2100, but the clip stops at its end, 2000.
  frame(600);
  EXPECT_TRUE(screen->openSet[0].finished);
  EXPECT_EQ(screen->getWorldAnimationTime(), 2000);
}

TEST_F(MainMenu, CloseAnimationPlaysOverTheNextScreenIgnoresKeysThenHides) {
  root->show(*screen);
  // Ten frames of 200 ms carry the open clip to its end at 2000, where the close clip takes over.
  frames(10, 200);
  menu_test::SceneScreen game(root->timeController, *drawer, menu_test::kControlsScene);
  root->addScreen(&game);
  // Must come before show(game): showing a screen hides the other registered ones, and the running
  // close animation is what keeps the menu visible over the game.
  screen->playCloseAnimation();
  root->show(game);
  EXPECT_TRUE(screen->isShown());
  EXPECT_TRUE(screen->isClosing());
  const std::string before = focusedId();
  dk_KeyEvent right = key(DK_KEY_RIGHT), back = key(DK_KEY_BACK);
  screen->onKeyDown(&right);
  screen->onKeyDown(&back);
  EXPECT_EQ(focusedId(), before);
  EXPECT_FALSE(screen->quitSignal.value);
  frame(250);
  EXPECT_EQ(screen->getWorldAnimationTime(), 2250);
  EXPECT_TRUE(screen->isShown());
  // This frame brings the close time to 500 ms and the clip to its end, which hides the menu.
  frame(250);
  EXPECT_FALSE(screen->isShown());
  EXPECT_FALSE(screen->isClosing());
  // Shown again: the open set starts from its beginning.
  root->show(*screen);
  EXPECT_FALSE(screen->isClosing());
  EXPECT_EQ(screen->openSet[0].clipIndex, 1);
}

TEST_F(MainMenu, TheOpenSetIsAtRestWhenTheSceneClipEndsThoughTheBallLoopsOn) {
  EXPECT_FALSE(screen->isOpenAtRest()) << "not shown";
  frame(16);
  root->show(*screen);
  // The scene's clip ends at 2000, 1000 ms of menu time after the show.
  frame(484);
  // From 1000 the scene has moved 16 + 484 + 499 = 999 ms, one millisecond short of rest.
  frame(499);
  EXPECT_EQ(screen->getWorldAnimationTime(), 1999);
  EXPECT_FALSE(screen->isOpenAtRest());
  frame(1);
  EXPECT_TRUE(screen->isOpenAtRest());
  // The ball's loop plays on and moves nothing else.
  frames(20, 100);
  EXPECT_TRUE(screen->isOpenAtRest());
  // A looping clip does not finish, so rest is judged by the scene's entry; waiting for the ball
  // would mean waiting forever.
  EXPECT_FALSE(screen->openSet[1].finished);
}

TEST_F(MainMenu, OneLongFrameBringsTheOpenSetToRestAndEachShowStartsItMovingAgain) {
  root->show(*screen);
  // A stalled frame passes the whole clip at once.
  frame(5000);
  EXPECT_TRUE(screen->isOpenAtRest());
  menu_test::SceneScreen game(root->timeController, *drawer, menu_test::kControlsScene);
  root->addScreen(&game);
  screen->playCloseAnimation();
  root->show(game);
  EXPECT_FALSE(screen->isOpenAtRest()) << "closing";
  // 1000 ms, more than the 500 ms that closing takes.
  frames(10, 100);
  ASSERT_FALSE(screen->isShown());
  EXPECT_FALSE(screen->isOpenAtRest()) << "hidden";
  root->show(*screen);
  // Show's own step of 100 ms and these 300 ms make 400 of the clip's 1000, so it is still moving.
  // The next ten frames pass the end.
  frames(3, 100);
  EXPECT_FALSE(screen->isOpenAtRest());
  frames(10, 100);
  EXPECT_TRUE(screen->isOpenAtRest());
}

// The three readers are static, so no menu, scene or fixture is needed, just files with the
// awkward cases written into them.
TEST(MainMenuFiles, EventMapReplacesRepeatedNamesAndNodeNamesCountEmptyLines) {
  tressik_test::TempFolder folder;
  const std::string events = folder.file("events"), names = folder.file("names"), nodes = folder.file("nodes");
  // Each line is a name, a count and that many indices. The second "open" replaces {0, 1} with {5}
  // instead of adding to it, and the blank last line makes no entry.
  tressik_test::writeBytes(events, "open 2 0 1\nclose 1 3\nopen 1 5\n\n");
  // An empty line still uses up an index, which keeps "ball" at 1 and "logo" at 3. The carriage
  // return is dropped, and the last line counts without a line end.
  tressik_test::writeBytes(names, "\r\nball\n\nlogo");
  // Text that is no number reads as 0 and keeps its place in the list; the final line end adds no
  // fourth entry.
  tressik_test::writeBytes(nodes, "0\n2\nx\n");
  const auto map = menu::MainMenuScreen::loadEventMap(events.c_str());
  EXPECT_EQ(map.at("open"), std::vector<int32_t>{5});
  EXPECT_EQ(map.at("close"), std::vector<int32_t>{3});
  EXPECT_EQ(map.size(), 2u);
  const auto nameMap = menu::MainMenuScreen::readIndexToNameMap(names.c_str());
  EXPECT_EQ(nameMap.at(0), "");
  EXPECT_EQ(nameMap.at(1), "ball");
  EXPECT_EQ(nameMap.at(2), "");
  EXPECT_EQ(nameMap.at(3), "logo");
  EXPECT_EQ(menu::MainMenuScreen::readClipNodes(nodes.c_str()), (std::vector<int32_t>{0, 2, 0}));
}

}  // namespace
