#pragma once

// Scenes and a fixture for the tests of the options menu, the on-screen
// keyboard and the help screens: each menu's scene is written as m3gwriter
// text with the nodes its items and labels look for, put in the data
// folder, and the menu is shown through the real menu manager.
#include <array>
#include <string>
#include <vector>

#include "MenuTest.h"
#include "ap_RES.h"
#include "midp/mid_String.h"

// A named mesh of the shared quad (two units wide, scaled by `size`) at
// (x, y), and an animated group named `anim` holding its light meshes.
inline std::string touchAndAnim(const std::string& id, const std::string& touch, const std::string& anim, float x,
                                float y, bool animated = true) {
  const std::string pos = std::to_string(x) + "," + std::to_string(y) + ",0";
  std::string text = "vertexbuffer @vb" + id + " positions=@quad bias=" + pos + " scale=0.008\n";
  if (!touch.empty()) text += "mesh @t" + id + " name=" + touch + " buffer=@vb" + id + " submeshes=@ib:@ap\n";
  text += "mesh @l" + id + " name=light buffer=@vb" + id + " submeshes=@ib:@ap\n";
  text += "mesh @la" + id + " name=light01 buffer=@vb" + id + " submeshes=@ib:@ap\n";
  text += "mesh @lb" + id + " name=light02 buffer=@vb" + id + " submeshes=@ib:@ap\n";
  text += "group @a" + id + " name=" + anim + " children=@l" + id + ",@la" + id + ",@lb" + id +
          (animated ? " tracks=@trk" : "") + "\n";
  return text;
}

inline std::string childrenOf(const std::string& id, bool touch) {
  return (touch ? ",@t" + id : std::string()) + ",@a" + id;
}

inline std::u16string textOf(const mid_String* s) {
  return s == nullptr ? std::u16string() : std::u16string(s->chars(), static_cast<size_t>(s->length()));
}

class OwnMenuFixture : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    for (const char* name : {"ppr", "op", "op2", "hlp", "hl1", "hl2", "hlpNo3D"})
      source->put(std::string("/data/") + name + ".ctx", smallTexture());
  }
  void startWithRecorders() {
    start();
    sound.reset(new RecordingSound(midlet->getSettings(), midlet->getRandom()));
    vibration.reset(new RecordingVibration(midlet->getSettings()));
    midlet->setSound(sound.get());
    midlet->setVibration(vibration.get());
  }
  void TearDown() override {
    if (midlet != nullptr && midlet->getCanvas() != nullptr && menus() != nullptr) menus()->destroyAllMenus();
    sound.reset();
    vibration.reset();
    MenuFixture::TearDown();
  }
  template <class Menu>
  Menu* show(int32_t id, int32_t entry = 2) {
    com_Ref<ap_MenuBase> shown;
    menus()->showMenu(shown.slot(), id, entry);
    return static_cast<Menu*>(shown.get());
  }
  // Frames of 50 ms until the current menu is idle (state 1).
  void settle(ap_MenuBase* menu) {
    for (int i = 0; i < 200 && !(menu->getTransition().state == 1); ++i) tick(50);
  }
  // The pixel centre of item i's hit rectangle.
  static std::array<int32_t, 2> centre(ap_MenuBase* menu, int32_t i) {
    const float* r = menu->getItems()->getItem(i)->rect;
    const float cx = r[0] + r[2] / 2, cy = r[1] + r[3] / 2;
    return {static_cast<int32_t>((cx * 0.5f + 0.5f) * static_cast<float>(ap_RES::getUsedWidth())),
            static_cast<int32_t>((0.5f - cy * 0.5f) * static_cast<float>(ap_RES::getUsedHeight()))};
  }
  static void press(ap_MenuBase* menu, int32_t i) {
    const auto p = centre(menu, i);
    menu->pointerPressed(p[0], p[1]);
  }
  static void release(ap_MenuBase* menu, int32_t i) {
    const auto p = centre(menu, i);
    menu->pointerReleased(p[0], p[1]);
  }
  void click(ap_MenuBase* menu, int32_t i) {
    press(menu, i);
    tick(20);
    release(menu, i);
    tick(20);
  }
  std::vector<std::string> soundCalls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : sound->calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  com_Ref<RecordingSound> sound;
  com_Ref<RecordingVibration> vibration;
};
