// The menu controller: which language it starts in (stored choice, the
// TV's language, what it writes back), the screens it registers, the press
// callback every screen gets, and its command queue.
#include "menu_TressikMenu.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ConfigFile.h"
#include "TressikTestFiles.h"
#include "menu_Splash.h"
#include "menu_TestScreens.h"
#include "settings.pb.h"

namespace {

struct Start {
  const char* name;
  bool firstRun;
  // Null: no settings file; "-": a file without a language.
  const char* stored;
  const char* tvLanguage;
  bool english;
  // The stored language afterwards; null: no file.
  const char* storedAfter;
};

void PrintTo(const Start& c, std::ostream* os) { *os << c.name; }

class StartLanguage : public testing::TestWithParam<Start> {
 protected:
  void SetUp() override {
    menu_test::enterDataFolder();
    setenv("KWTV_SAVE_DIR", save.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KWTV_SAVE_DIR");
    unsetenv("KWTV_LANGUAGE");
  }
  std::string settingsPath() { return (save.path() / "local_settings").string(); }

  tressik_test::TempFolder save;
};

TEST_P(StartLanguage, ComesFromTheStoredChoiceOrTheTv) {
  const Start& c = GetParam();
  if (c.stored != nullptr) {
    settings::Settings stored;
    stored.set_first_run(false);
    if (std::string(c.stored) != "-") stored.set_language(c.stored);
    ASSERT_TRUE(storeConfig(settingsPath().c_str(), stored));
  }
  setenv("KWTV_LANGUAGE", c.tvLanguage, 1);
  uint64_t nowMs = 1000;
  menu::Menu root([&] { return nowMs; });
  TextDrawer drawer(menu_test::kDefaultFont);
  menu::TressikMenu controller(
      root, drawer, [] {}, c.firstRun);
  EXPECT_EQ(_l10n.isEnglish(), c.english);
  const std::string file = settingsPath() + ".binary";
  if (c.storedAfter == nullptr) {
    EXPECT_FALSE(std::filesystem::exists(file));
  } else {
    settings::Settings after;
    ASSERT_TRUE(after.ParseFromString(test_support::readFile(file)));
    EXPECT_EQ(after.language(), c.storedAfter);
    EXPECT_FALSE(after.first_run());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartLanguage,
                         testing::Values(
                             // The TV says Russian each time: where English
                             // comes out, the TV was not asked.
                             Start{"StoredEngIsEnglish", false, "eng", "rus", true, "eng"},
                             Start{"StoredRusIsRussian", false, "rus", "eng", false, "rus"},
                             Start{"StoredUpperCaseEngIsEnglishAndRewrittenEmpty", false, "ENG", "rus", true, ""},
                             Start{"StoredEmptyIsEnglishAndRewrittenEmpty", false, "", "rus", true, ""},
                             Start{"FirstRunTakesTheTvsRussianWithoutStoringIt", true, nullptr, "rus", false, nullptr},
                             Start{"FirstRunIgnoresAStoredChoice", true, "eng", "rus", false, "eng"},
                             Start{"NoLanguageStoredAsksTheTv", false, "-", "rus", false, ""},
                             Start{"TvLanguageOtherThanRusIsEnglish", true, nullptr, "ger", true, nullptr}),
                         [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

// The frame's part: the root, the drawer and the splash registered first,
// then the controller, whose main menu the frame's updates finish loading.
class Controller : public StartLanguage {
 protected:
  void start(std::function<void()> pressCallback = [] {}) {
    // The font is read from the data folder SetUp entered.
    drawer = std::make_unique<TextDrawer>(menu_test::kDefaultFont);
    splash = std::make_unique<menu::Splash>(root.timeController, *drawer);
    root.addScreen(splash.get());
    controller = std::make_unique<menu::TressikMenu>(root, *drawer, std::move(pressCallback), true);
  }
  void finishLoading() {
    while (!controller->mainMenu.isLoaded() || !controller->hud.isLoaded()) frame();
    frame();
  }
  void frame() {
    nowMs += 16;
    root.update();
  }
  // The main menu shown, its help button's command carried out, then the
  // help page's rules button: the HUD shows the rules page.
  menu::HUDScreen& openRulesFromTheMainMenu() {
    start();
    finishLoading();
    controller->ingameMenu.onHUDLoaded();
    controller->showMain(nullptr);
    controller->postCommand(menu::TressikMenu::ShowHelp);
    controller->processCommands();
    controller->ingameMenu.showRulesPage();
    return controller->hud;
  }
  void TearDown() override {
    controller.reset();
    splash.reset();
    StartLanguage::TearDown();
  }

  uint64_t nowMs = 1000;
  menu::Menu root{[this] { return nowMs; }};
  std::unique_ptr<TextDrawer> drawer;
  std::unique_ptr<menu::Splash> splash;
  std::unique_ptr<menu::TressikMenu> controller;
};

TEST_F(Controller, RegistersAfterTheSplashAndGivesEveryScreenThePressCallback) {
  int presses = 0;
  start([&] { ++presses; });
  ASSERT_EQ(root.screens.size(), 5u);
  EXPECT_EQ(root.screens[0], splash.get());
  EXPECT_EQ(root.screens[1], &controller->controlsTest);
  EXPECT_EQ(root.screens[2], &controller->mainMenu);
  EXPECT_EQ(root.screens[3], &controller->endgameScreen);
  EXPECT_EQ(root.screens[4], &controller->hud);
  for (menu::Screen* screen : root.screens) {
    ASSERT_TRUE(screen->buttonPressCallback);
    screen->buttonPressCallback();
  }
  EXPECT_EQ(presses, 5);
  // The small screens loaded at once; the main menu's and the HUD's scenes
  // load on threads of their own and the updates take them over.
  EXPECT_NE(controller->controlsTest.getButton("button2"), nullptr);
  EXPECT_NE(controller->endgameScreen.getButton("button003"), nullptr);
  finishLoading();
  EXPECT_TRUE(controller->mainMenu.getScene());
  EXPECT_NE(controller->mainMenu.getButton("arcade"), nullptr);
  EXPECT_NE(controller->hud.getButton("help_popup.buttons.back"), nullptr);
  EXPECT_NE(controller->hud.getButton("resume")->label, nullptr);
}

TEST_F(Controller, RulesBackKeyShowsHelpInTheNextFrameAndHelpBackReturnsToTheMainMenu) {
  menu::HUDScreen& hud = openRulesFromTheMainMenu();
  ASSERT_TRUE(hud.isShown());
  EXPECT_FALSE(controller->mainMenu.isShown());
  ASSERT_TRUE(hud.part("Dummy_rules")->isRenderingEnabled());
  dk_KeyEvent back{};
  back.keyCode = DK_KEY_BACK;
  hud.onKeyUp(&back);
  // Only queued: the switch waits for the next frame's processCommands.
  EXPECT_TRUE(hud.part("Dummy_rules")->isRenderingEnabled());
  EXPECT_FALSE(hud.part("Dummy_help")->isRenderingEnabled());
  frame();
  EXPECT_TRUE(hud.part("Dummy_rules")->isRenderingEnabled());
  controller->processCommands();
  EXPECT_TRUE(hud.part("Dummy_help")->isRenderingEnabled());
  EXPECT_FALSE(hud.part("Dummy_rules")->isRenderingEnabled());
  EXPECT_EQ(hud.tabOrder->getFocused(), hud.getButton("help_popup.buttons.help"));
  // Back in help: the main menu, and the HUD keeps no back binding.
  hud.onKeyUp(&back);
  EXPECT_TRUE(hud.isShown());
  controller->processCommands();
  EXPECT_TRUE(controller->mainMenu.isShown());
  EXPECT_FALSE(hud.isShown());
  EXPECT_TRUE(hud.backKeySignal.dependants.empty());
}

TEST_F(Controller, RulesBackButtonThenBackKeyRunsBothBindingsAndEndsOnTheMainMenu) {
  menu::HUDScreen& hud = openRulesFromTheMainMenu();
  // The rules page's back button: help opens, the rules binding stays.
  hud.setFocus(hud.getButton("rules.buttons.back"));
  dk_KeyEvent ok{};
  ok.keyCode = DK_KEY_OK;
  hud.onKeyDown(&ok);
  for (int i = 0; i < 30; ++i) frame();
  ASSERT_TRUE(hud.part("Dummy_help")->isRenderingEnabled());
  EXPECT_EQ(hud.backKeySignal.dependants.size(), 2u);
  dk_KeyEvent back{};
  back.keyCode = DK_KEY_BACK;
  hud.onKeyUp(&back);
  // ShowHelp, then ShowMainMenu, in one pass.
  controller->processCommands();
  EXPECT_TRUE(controller->mainMenu.isShown());
  EXPECT_FALSE(hud.isShown());
  EXPECT_TRUE(hud.backKeySignal.dependants.empty());
  EXPECT_FALSE(hud.rulesBackSignal.isConnected());
  EXPECT_FALSE(hud.helpBackSignal.isConnected());
}

TEST_F(Controller, ShowMainGivesTheHelpPagesBackButtonTheWayToTheMainMenu) {
  start();
  finishLoading();
  controller->ingameMenu.onHUDLoaded();
  controller->postCommand(menu::TressikMenu::ShowHelp);
  controller->processCommands();
  // No showMain yet: the back button does nothing.
  EXPECT_FALSE(controller->ingameMenu.helpPresenter->onBack);
  controller->showMain(nullptr);
  ASSERT_TRUE(controller->ingameMenu.helpPresenter->onBack);
  controller->postCommand(menu::TressikMenu::ShowHelp);
  controller->processCommands();
  ASSERT_TRUE(controller->hud.isShown());
  controller->ingameMenu.helpPresenter->onBack();
  EXPECT_TRUE(controller->mainMenu.isShown());
}

TEST_F(Controller, PostedCommandsAllRunInOneProcessingAndNotBefore) {
  start();
  finishLoading();
  root.show(*splash);
  controller->postCommand(menu::TressikMenu::ShowMainMenu);
  controller->postCommand(menu::TressikMenu::ShowMainMenu);
  // Posting changes nothing until the frame carries the commands out.
  EXPECT_TRUE(splash->isShown());
  EXPECT_FALSE(controller->mainMenu.isShown());
  // The show is logged on standard output.
  testing::internal::CaptureStdout();
  controller->processCommands();
  const std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(splash->isShown());
  EXPECT_TRUE(controller->mainMenu.isShown());
  size_t shows = 0;
  for (size_t at = logged.find("[Menu][MainMenuScreen] show"); at != std::string::npos;
       at = logged.find("[Menu][MainMenuScreen] show", at + 1))
    ++shows;
  EXPECT_EQ(shows, 2u) << logged;
  testing::internal::CaptureStdout();
  controller->processCommands();
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("show"), std::string::npos);
}

TEST_F(Controller, ShowMainGivesTheMenuItsListener) {
  start();
  finishLoading();
  struct Listener : menu::MainMenuEventListener {
    void playArcade() override {}
    void playBestshot() override {}
    void playTimetrial() override {}
  } listener;
  controller->showMain(&listener);
  EXPECT_TRUE(controller->mainMenu.isShown());
  EXPECT_EQ(controller->mainMenu.listener, &listener);
  EXPECT_EQ(controller->mainMenu.context.get(), root.context.get());
}

}  // namespace
