#pragma once

// The in-game menu over the real game root, on the menu tests' fixture
// (the MIDlet and its canvas on the fake platform): the in-game menu's
// scene, the game scenes and levels a test names, written from their text
// in archery/app/data, and the game's own factory.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "LevelWriter.h"
#include "MenuTest.h"
#include "ap_Game.h"
#include "ap_IGame.h"
#include "ap_MenuGame.h"

class MissionMenuFixture : public MenuFixture {
 protected:
  // From SetUp, after MenuFixture::SetUp and before the MIDlet starts.
  void putMission(std::initializer_list<const char*> scenes, std::initializer_list<const char*> levels) {
    source->put("/data/mig.m3g", m3gBytes(dataText("menu/mig.txt")));
    for (const char* scene : scenes)
      source->put(std::string("/data/") + scene + ".m3g", m3gBytes(dataText(std::string("game/") + scene + ".txt")));
    for (const char* level : levels) {
      levelwriter::LevelImage image;
      std::string error;
      ASSERT_TRUE(levelwriter::writeLevel(dataText(std::string(level) + ".txt"), &image, &error)) << error;
      source->put(std::string("/data/") + level + ".bin", std::string(image.bytes.begin(), image.bytes.end()));
    }
    ap_Game::installFactory();
    ap_Menu::setFactory(&realMenusFactory<RealMenu<2, ap_MenuGame>>);
  }
  void TearDown() override {
    MenuFixture::TearDown();
    ap_GameFactory::set(nullptr);
  }
  ap_MenuGame* gameMenu() { return menu<ap_MenuGame>(2); }
};
