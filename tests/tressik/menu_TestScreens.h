// What the menu tests share: the soccer data set's folder (the generated
// menu scenes and fonts, read with the program's relative paths), a clock
// the test steps, and a menu screen that loads one of the scenes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "menu_MenuScreen.h"
#include "menu_Screen.h"
#include "menu_TextDrawer.h"
#include "qv_Storage.h"

namespace menu_test {

// The paths the screens use are relative to the data set's folder.
inline void enterDataFolder() { std::filesystem::current_path(KOLVIRT_DATA_DIR); }

constexpr const char* kDefaultFont = "./data/fonts/rus_eng.rf2";
constexpr const char* kControlsScene = "./data/menu/controls_test.qv";
constexpr const char* kTextScene = "./data/menu/menu_test.qv";

// A menu clock that moves only when the test says.
struct SteppedClock {
  uint64_t nowMs = 10000;
  menu::TimeController controller{[this] { return nowMs; }};

  void step(uint64_t ms) {
    nowMs += ms;
    controller.tick();
  }
};

// A menu screen on one generated scene. A test may hold its load back until
// it releases `gate`.
class SceneScreen : public menu::MenuScreen {
 public:
  SceneScreen(menu::TimeController& clock, TextDrawer& drawer, std::string path)
      : MenuScreen(clock, drawer), m_path(std::move(path)) {}
  ~SceneScreen() override {
    gate = true;
    waitForLoad();
  }

  void load() override {
    while (!gate.load()) std::this_thread::yield();
    scene = qv::StorageImpl::instance()->getScene(m_path.c_str());
  }
  void onLoaded() override {
    MenuScreen::onLoaded();
    ++loadedCalls;
  }

  std::atomic<bool> gate{true};
  int loadedCalls = 0;

 private:
  std::string m_path;
};

// The fixture of the screen tests: data folder, clock, drawer, and a
// screen whose scene is loaded synchronously.
class ScreenTest : public testing::Test {
 protected:
  void SetUp() override { enterDataFolder(); }

  std::unique_ptr<SceneScreen> makeLoaded(const char* path) {
    auto screen = std::make_unique<SceneScreen>(clock.controller, drawer(), path);
    screen->load();
    screen->onLoaded();
    return screen;
  }
  TextDrawer& drawer() {
    if (!m_drawer) m_drawer = std::make_unique<TextDrawer>(kDefaultFont);
    return *m_drawer;
  }
  // One frame: the clock moves, the screen updates.
  void frame(menu::Screen& screen, uint64_t ms) {
    clock.step(ms);
    screen.update();
  }

  SteppedClock clock;

 private:
  std::unique_ptr<TextDrawer> m_drawer;
};

}  // namespace menu_test
