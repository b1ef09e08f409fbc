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

inline void storyMenuFactory(ap_MenuBase** out, int32_t id, jgp_RootWindow* root) {
  switch (id) {
    case 1: com_store(out, new ap_MenuBriefing(root)); return;
    case 2: com_store(out, new ap_MenuGame(root)); return;
    case 4: com_store(out, new ap_MenuQuestion(root)); return;
    case 5: com_store(out, new ap_MenuResult(root)); return;
    default: RecordingMenu::factory(out, id, root); return;
  }
}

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
    ap_Menu::setFactory(&storyMenuFactory);
    start();
  }
  void TearDown() override {
    MenuFixture::TearDown();
    ap_GameFactory::set(nullptr);
  }
  template <class Menu>
  Menu* menu(int32_t id) {
    com_Ref<ap_MenuBase> m;
    menus()->getMenu(m.slot(), id);
    return static_cast<Menu*>(m.get());
  }
  void show(int32_t id, int32_t entry = 2) {
    com_Ref<ap_MenuBase> shown;
    menus()->showMenu(shown.slot(), id, entry);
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
