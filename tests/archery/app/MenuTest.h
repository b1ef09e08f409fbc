#pragma once

// Scenes for the menu framework's tests, written as m3gwriter text and
// loaded through the M3G loader, and a listener that records what items
// tell their menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTest.h"
#include "M3gText.h"
#include "M3gWriter.h"
#include "ap_MenuItems.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_World.h"

// The first root of an M3G file written from `text`, as a world.
inline com_Ref<m3g_World> loadWorld(const std::string& text) {
  std::string bytes;
  std::string error;
  EXPECT_TRUE(m3gw::fromText(text, &bytes, &error)) << error;
  com_Ref<com_ByteArray> array(
      com_ByteArray::create(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())));
  com_Ref<com_RefArray> roots;
  m3g_Loader::loadFromByteArray(array.get(), 0, roots.slot());
  com_Ref<m3g_World> world;
  if (roots && roots->length() > 0) com_guardedCast(world.slot(), roots->get(0));
  return world;
}

// A camera at z 10 looking down -z, the shared quad, a material and an
// animation whose node translation x is the scene time / 1000, so a test
// reads the time a node was animated to from its translation.
inline std::string sceneBasics() {
  return "vertexarray @quad size=2 components=3 values=-50,-50,0,50,-50,0,-50,50,0,50,50,0\n"
         "strips @ib encoding=0 first=0 lengths=4\n"
         "material @mat ambient=0x404040 diffuse=0xFF808080\n"
         "appearance @ap material=@mat\n"
         "keyframes @keys interpolation=176 encoding=0 components=3 duration=100000 valid=0,1 "
         "keys=0:0:0:0,100000:100:0:0\n"
         "controller @ctl speed=1 weight=1 active=0,0\n"
         "track @trk sequence=@keys controller=@ctl property=275\n"
         "camera @cam name=camera projection=50 frustum=60,1.6666666,0.1,100 translation=0,0,10\n";
}

// Items 0..count-1: a touch mesh "touch_i" at x = -3 + 1.5 i (one unit
// wide, overlapping its neighbour when `overlap`), and an animated group
// "anim_i" holding a "light" mesh (or "light01" and "light02") and a
// group "dis".
inline std::string itemScene(int32_t count, bool overlap = false) {
  std::string text = sceneBasics();
  std::string children = "@cam";
  for (int32_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const float x = -3.0f + (overlap ? 0.5f : 1.5f) * static_cast<float>(i);
    text += "vertexbuffer @vb" + n + " positions=@quad bias=" + std::to_string(x) + ",0,0 scale=0.01\n";
    text += "mesh @touch" + n + " name=touch_" + n + " buffer=@vb" + n + " submeshes=@ib:@ap\n";
    text += "mesh @light" + n + " name=light buffer=@vb" + n + " submeshes=@ib:@ap\n";
    text += "mesh @lightA" + n + " name=light01 buffer=@vb" + n + " submeshes=@ib:@ap\n";
    text += "mesh @lightB" + n + " name=light02 buffer=@vb" + n + " submeshes=@ib:@ap\n";
    text += "group @dis" + n + " name=dis\n";
    text += "group @anim" + n + " name=anim_" + n + " children=@light" + n + ",@lightA" + n + ",@lightB" + n + ",@dis" +
            n + " tracks=@trk\n";
    children += ",@touch" + n + ",@anim" + n;
  }
  text += "world @world children=" + children + " camera=@cam\n";
  return text;
}

// Records what the items tell their menu and answers whether an item is
// enabled from a table the test sets.
class RecordingItemListener : public mid_Object, public ap_MenuItemListener {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<RecordingItemListener, mid_Object, ap_MenuItemListener>("RecordingItemListener");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  bool isItemEnabled(int32_t index) override {
    return index < static_cast<int32_t>(enabled.size()) ? enabled[index] : true;
  }
  void onItemPressed(int32_t index) override { calls.push_back("pressed " + std::to_string(index)); }
  void onItemClicked(int32_t index) override { calls.push_back("clicked " + std::to_string(index)); }
  bool itemQuery(int32_t /*index*/, m3g_Node* /*node*/, m3g_Transform* /*a*/, m3g_Transform* /*b*/) override {
    return false;
  }
  std::vector<bool> enabled;
  std::vector<std::string> calls;
};

// The scene time a node of `itemScene` was last animated to.
inline int32_t animTimeOf(m3g_Node* node) {
  float t[3];
  node->getTranslation(t);
  return static_cast<int32_t>(t[0] * 1000.0f + (t[0] >= 0 ? 0.5f : -0.5f));
}
