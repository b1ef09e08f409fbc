#pragma once

// Scenes for the menu framework's tests, written as m3gwriter text and
// loaded through the M3G loader, a listener that records what items tell
// their menu, the menu factory of a test that plays a few real menus, and
// a mission's game that only keeps its state.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AppTest.h"
#include "CtxWriter.h"
#include "M3gText.h"
#include "M3gTextScene.h"
#include "M3gWriter.h"
#include "ap_IGame.h"
#include "ap_Menu.h"
#include "ap_MenuBase.h"
#include "ap_MenuItems.h"
#include "ap_Sounds.h"
#include "ap_VibeTonz.h"
#include "common/com_RefArray.h"
#include "io/io_FileSystem.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_World.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "support/MemoryFiles.h"

// The first root of an M3G file written from `text`, as a world.
inline com_Ref<m3g_World> loadWorld(const std::string& text) { return loadTextScene<m3g_World>(text); }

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

// The sound and vibration services with what the game asked of them, in
// order; they do what the real ones do besides.
class RecordingSound : public ap_SoundImpl {
 public:
  using ap_SoundImpl::ap_SoundImpl;
  int32_t play(int32_t first, int32_t last) override {
    calls.push_back("play " + std::to_string(first) + " " + std::to_string(last));
    return ap_SoundImpl::play(first, last);
  }
  void playMusic(int32_t track) override {
    calls.push_back("music " + std::to_string(track));
    ap_SoundImpl::playMusic(track);
  }
  void stopMusic() override {
    calls.push_back("stop music");
    ap_SoundImpl::stopMusic();
  }
  std::vector<std::string> calls;
};

class RecordingVibration : public ap_VibeTonzImpl {
 public:
  using ap_VibeTonzImpl::ap_VibeTonzImpl;
  int32_t play(int32_t pattern) override {
    patterns.push_back(pattern);
    return ap_VibeTonzImpl::play(pattern);
  }
  std::vector<int32_t> patterns;
};

// The scene time a node of `itemScene` was last animated to.
inline int32_t animTimeOf(m3g_Node* node) {
  float t[3];
  node->getTranslation(t);
  return static_cast<int32_t>(t[0] * 1000.0f + (t[0] >= 0 ? 0.5f : -0.5f));
}

// The shared menu scene: a camera, the title node under its group, the
// panels "zan" and "znb" each under a group of its own, a group named
// "bt1" whose two meshes take that texture (one of them names "kls"), a
// mesh of "shd", and a node "timeline" whose translation x follows the
// scene time.
inline std::string menuSceneText() {
  return sceneBasics() +
         "mesh @title name=text_title buffer=@vbq submeshes=@ib:@ap\n"
         "group @titlegrp name=titlegrp children=@title tracks=@trk\n"
         "mesh @zan name=zan buffer=@vbq submeshes=@ib:@ap\n"
         "group @pa name=pa children=@zan\n"
         "mesh @znb name=znb buffer=@vbq submeshes=@ib:@ap\n"
         "group @pb name=pb children=@znb\n"
         "mesh @b1 buffer=@vbq submeshes=@ib:@ap\n"
         "mesh @b2 name=kls buffer=@vbq submeshes=@ib:@ap\n"
         "group @bt name=bt1 children=@b1,@b2\n"
         "mesh @shd name=shd buffer=@vbq submeshes=@ib:@ap\n"
         "group @timeline name=timeline tracks=@trk\n"
         "world @world children=@cam,@titlegrp,@pa,@pb,@bt,@shd,@timeline camera=@cam\n";
}

// The intro logo scene: "Dummy_down" and "Dummy_up" each with a logo "ml0"
// that follows the scene time like "timeline", the meshes "logo_00" and
// "kw1_0", a group "kw", and a group "nofog" with a mesh.
inline std::string introSceneText() {
  return sceneBasics() +
         "mesh @ml0a name=ml0 buffer=@vbq submeshes=@ib:@ap tracks=@trk\n"
         "group @down name=Dummy_down children=@ml0a\n"
         "mesh @ml0b name=ml0 buffer=@vbq submeshes=@ib:@ap tracks=@trk\n"
         "group @up name=Dummy_up children=@ml0b\n"
         "mesh @logo name=logo_00 buffer=@vbq submeshes=@ib:@ap\n"
         "mesh @kw1 name=kw1_0 buffer=@vbq submeshes=@ib:@ap\n"
         "group @kw name=kw\n"
         "mesh @clear buffer=@vbq submeshes=@ib:@ap\n"
         "group @nofog name=nofog children=@clear\n"
         "group @timeline name=timeline tracks=@trk\n"
         "world @world children=@cam,@down,@up,@logo,@kw1,@kw,@nofog,@timeline camera=@cam\n";
}

#ifdef MOLVANE_DATA_TEXT
// A text file of the program's sample data (archery/app/data).
inline std::string dataText(const std::string& name) {
  std::ifstream in(std::string(MOLVANE_DATA_TEXT) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
#endif

inline std::string m3gBytes(const std::string& text) {
  std::string bytes;
  std::string error;
  EXPECT_TRUE(m3gw::fromText(text, &bytes, &error)) << error;
  return bytes;
}

// A 4 x 4 texture container.
inline std::string smallTexture() {
  std::vector<uint8_t> rgba(4 * 4 * 4, 0xC0);
  const std::vector<uint8_t> bytes = ctx::encode(4, 4, rgba.data(), ctx::Format::Rgb565);
  return std::string(bytes.begin(), bytes.end());
}

// The memory source that counts the opens of every path.
class CountingSource : public archery_test::MemorySource {
 public:
  void open(io_FileStream** out, io_Path& path) override {
    ++opens[archery_test::narrowPath(path)];
    MemorySource::open(out, path);
  }
  std::map<std::string, int32_t> opens;
};

// The game shell with the menu scene, the intro scene and the textures
// zan, znb, bt1, kls and shd in its data folder.
class MenuFixture : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    io_FileSystem::create();
    io_Path base;
    base.append("/data");
    io_FileSystem::get()->setBaseDirectory(base);
    source.reset(new CountingSource());
    io_FileSystem::get()->mount(source.get());
    // The shared quad of the scenes, two units wide.
    const std::string quadBuffer = "vertexbuffer @vbq positions=@quad scale=0.02\n";
    source->put("/data/mbk.m3g", m3gBytes(insertAfterBasics(menuSceneText(), quadBuffer)));
    source->put("/data/splash.m3g", m3gBytes(insertAfterBasics(introSceneText(), quadBuffer)));
    for (const char* name : {"zan", "znb", "bt1", "kls", "shd", "zan01", "zan03"})
      source->put(std::string("/data/") + name + ".ctx", smallTexture());
  }
  void TearDown() override {
    AppTest::TearDown();
    source.reset();
    io_FileSystem::destroy();
  }
  static std::string insertAfterBasics(const std::string& scene, const std::string& line) {
    const std::string basics = sceneBasics();
    return basics + line + scene.substr(basics.size());
  }
  ap_Menu* menus() { return canvas()->getMenu(); }
  // One canvas frame `ms` after the last.
  void tick(int32_t ms) {
    now += ms;
    canvas()->run();
  }
  // The menu of `id`, made by the factory on first use.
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
  // Frames of 100 ms until menu `id` is current (at most 10 s).
  bool waitForMenu(int32_t id) {
    for (int i = 0; i < 100 && menus()->getCurrentId() != id; ++i) tick(100);
    return menus()->getCurrentId() == id;
  }
  com_Ref<CountingSource> source;
};

// One real menu of a test's menu factory: `Menu` at id `Id`.
template <int32_t Id, class Menu>
struct RealMenu {
  static bool make(ap_MenuBase** out, int32_t id, jgp_RootWindow* root) {
    if (id != Id) return false;
    com_store(out, new Menu(root));
    return true;
  }
};

// The menu factory of a test that plays the listed real menus
// (`RealMenu<id, class>`): a RecordingMenu at every other id.
template <class... Real>
void realMenusFactory(ap_MenuBase** out, int32_t id, jgp_RootWindow* root) {
  if (!(Real::make(out, id, root) || ...)) RecordingMenu::factory(out, id, root);
}

// A mission's game that keeps the state its menu sets and loads nothing,
// made through the game factory by `make<Game>`; tests derive what they
// watch.
class FakeMission : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<FakeMission, mid_Object, ap_IGame>("FakeMission");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  template <class Game = FakeMission>
  static void make(ap_IGame** out, const ap_LevelData* /*level*/, bool /*tutorial*/) {
    Game* game = new Game();
    last = game;
    ++made;
    com_store(out, static_cast<ap_IGame*>(game));
  }
  ~FakeMission() override {
    if (last == this) last = nullptr;
  }
  void loadM3G(m3g_Node** /*out*/, const mid_String* /*file*/, const mid_String* /*t1*/,
               const mid_String* /*t2*/) override {}
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return false; }
  void setGameState(int32_t s) override { state = s; }
  int32_t getGameState() override { return state; }

  int32_t state = 0;
  // Not counted: the menu owns the game; null once it is released.
  static inline FakeMission* last = nullptr;
  static inline int32_t made = 0;
};

// What a data output stream wrote, and readers over bytes.
struct Bytes {
  com_Ref<mid_ByteArrayOutputStream> bytes{new mid_ByteArrayOutputStream(64)};
  com_Ref<mid_DataOutputStream> out{new mid_DataOutputStream(bytes.get())};
  std::vector<uint8_t> data() {
    com_Ref<com_ByteArray> array;
    bytes->toByteArray(array.slot());
    return std::vector<uint8_t>(array->data(), array->data() + array->length());
  }
};
inline com_Ref<mid_DataInputStream> reader(const std::vector<uint8_t>& data) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data.data(), static_cast<int32_t>(data.size())));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  return com_Ref<mid_DataInputStream>(new mid_DataInputStream(source.get()));
}
inline void putInt(std::vector<uint8_t>* b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (24 - 8 * i));
}

// The manager's record saved, the manager reset to the main menu and that
// record loaded back (cleanly, or the test fails); the record's bytes.
inline std::vector<uint8_t> saveAndReload(ap_Menu* menus) {
  Bytes saved;
  menus->saveState(saved.out.get());
  const std::vector<uint8_t> bytes = saved.data();
  menus->resetToMainMenu();
  com_Ref<mid_DataInputStream> in = reader(bytes);
  menus->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  return bytes;
}
