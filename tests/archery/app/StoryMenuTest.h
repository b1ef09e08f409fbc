#pragma once

// What the story screen's tests share: the real story, in-game, question
// and result menus over the program's sample data (the menus' scenes, the
// stories' layout and actors, the sample levels and the English texts),
// and the ways to wait for a menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LangWriter.h"
#include "LevelWriter.h"
#include "MenuTest.h"
#include "ap_IGame.h"
#include "ap_MenuBriefing.h"
#include "ap_MenuGame.h"
#include "ap_MenuQuestion.h"
#include "ap_MenuResult.h"

class StoryMenuFixture : public MenuFixture {
 protected:
  // The game scenes besides the stories' own and the game the in-game
  // menu makes (null: the factory installed already); then the MIDlet
  // starts.
  void setUpStories(const std::vector<std::string>& gameScenes, ap_GameFactory::Maker game) {
    for (const char* scene : {"mbr", "mig", "mmc", "mq"})
      source->put(std::string("/data/") + scene + ".m3g", m3gBytes(dataText(std::string("menu/") + scene + ".txt")));
    std::vector<std::string> scenes = {"stl", "sth", "ste"};
    scenes.insert(scenes.end(), gameScenes.begin(), gameScenes.end());
    for (const std::string& scene : scenes)
      source->put("/data/" + scene + ".m3g", m3gBytes(dataText("game/" + scene + ".txt")));
    for (const char* texture : {"efab", "bt2", "bt3", "bt4", "bt5", "ppr", "top", "zan02"})
      source->put(std::string("/data/") + texture + ".ctx", smallTexture());
    for (const char* level : {"l0", "l1_0", "l1_1"}) {
      levelwriter::LevelImage image;
      std::string error;
      ASSERT_TRUE(levelwriter::writeLevel(dataText(std::string(level) + ".txt"), &image, &error)) << error;
      source->put(std::string("/data/") + level + ".bin", std::string(image.bytes.begin(), image.bytes.end()));
    }
    std::vector<uint8_t> table;
    std::string error;
    ASSERT_TRUE(langwriter::writeTexts(dataText("lang_en.txt"), &table, &error)) << error;
    source->put("/data/lang_en.res", std::string(table.begin(), table.end()));
    if (game != nullptr) ap_GameFactory::set(game);
    ap_Menu::setFactory(&realMenusFactory<RealMenu<1, ap_MenuBriefing>, RealMenu<2, ap_MenuGame>,
                                          RealMenu<4, ap_MenuQuestion>, RealMenu<5, ap_MenuResult>>);
    start();
  }
  void TearDown() override {
    MenuFixture::TearDown();
    ap_GameFactory::set(nullptr);
  }
  bool tickUntilMenu(int32_t id) {
    for (int i = 0; i < 400 && menus()->getCurrentId() != id; ++i) tick(50);
    return menus()->getCurrentId() == id;
  }
  // Idle: the items have taken the states the menu gives them.
  void settle(ap_MenuBase* m) {
    for (int i = 0; i < 200 && m->getTransition().state != 1; ++i) tick(50);
    ASSERT_EQ(m->getTransition().state, 1);
  }
};
