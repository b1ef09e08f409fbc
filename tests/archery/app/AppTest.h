#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeMedia.h"
#include "FrameworkTest.h"
#include "M3gTest.h"
#include "RmsStore.h"
#include "ScratchFolder.h"
#include "ap_APGameCanvas.h"
#include "ap_DebugTools.h"
#include "ap_EventProcessor.h"
#include "ap_Menu.h"
#include "ap_MenuBase.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_Settings.h"
#include "ap_Sounds.h"
#include "ap_Types.h"
#include "ap_UtilsAlg.h"
#include "ap_VibeTonz.h"
#include "common/com_ByteArray.h"
#include "common/com_LogStream.h"
#include "jgp_EventDescriptor.h"
#include "jgp_FrameWindow.h"
#include "jgp_Window.h"
#include "kwtv/RecordingGL.h"
#include "kwtv/kwtvGL.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_ImageRenderer.h"
#include "m3g/mid_Graphics.h"
#include "midp/FakePlatform.h"
#include "midp/kwtv_RecordStoreFiles.h"
#include "midp/mid_Random.h"
#include "midp/mid_RecordStore.h"
#include "standin/ap_MenuStandIns.h"
#include "standin/ap_StandIns.h"

// Counts the windows it paints.
class CountingAppearance : public mid_Object, public jgp_WindowAppearance {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<CountingAppearance, mid_Object, jgp_WindowAppearance>("CountingAppearance");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void copyFrom(mid_Object* /*source*/) override {}
  void paint(jgp_WindowBase* /*window*/, mid_Graphics* /*graphics*/) override { ++paints; }
  int32_t paints = 0;
};

// Counts the keys it gets and answers whether it handled them.
class CountingKeyWindow : public jgp_WindowBase {
 public:
  bool handleKey(int32_t key) override {
    keys.push_back(key);
    return handles;
  }
  std::vector<int32_t> keys;
  bool handles = false;
};

// Counts the times "TimeTick" fires.
class CountingTickHandler : public mid_Object, public jgp_EventHandler {
 public:
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<CountingTickHandler, mid_Object, jgp_EventHandler>("CountingTickHandler");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void handleEvent(jgp_EventDescriptor* /*event*/, mid_Object* /*argument*/) override { ++ticks; }
  int32_t ticks = 0;
};

// A menu that records the pointer calls the canvas routes to it and
// answers whether it is ready as the test says; installed for every id by
// `RecordingMenu::factory`.
class RecordingMenu : public ap_MenuBase {
 public:
  RecordingMenu(jgp_WindowBase* root, int32_t id) : ap_MenuBase(root, -1), id(id) {}
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<RecordingMenu, ap_MenuBase>("RecordingMenu"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  static void factory(ap_MenuBase** out, int32_t id, jgp_RootWindow* root) {
    com_store(out, new RecordingMenu(root, id));
  }
  int32_t pointerPressed(int32_t x, int32_t y) override { return record("pressed", x, y); }
  int32_t pointerReleased(int32_t x, int32_t y) override { return record("released", x, y); }
  int32_t pointerDragged(int32_t x, int32_t y) override { return record("dragged", x, y); }
  int32_t pointerMoved(int32_t x, int32_t y) override { return record("moved", x, y); }
  int32_t pointerPressedRaw(int32_t x, int32_t y, int32_t extra) override {
    return record("pressed", x, y, std::to_string(extra));
  }
  void pointerReleasedRaw(int32_t x, int32_t y, int32_t extra) override {
    record("released", x, y, std::to_string(extra));
  }
  void pointerDraggedRaw(int32_t x, int32_t y, int32_t extra) override {
    record("dragged", x, y, std::to_string(extra));
  }
  bool isReady() override { return ready; }
  int32_t record(const char* what, int32_t x, int32_t y, const std::string& extra = "") {
    calls.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y) +
                    (extra.empty() ? "" : " " + extra));
    return 0;
  }
  int32_t id;
  // "pressed 10,0" and so on, in order.
  std::vector<std::string> calls;
  static inline bool ready = true;
};

// The game shell on the fake platform: record stores in a scratch folder,
// the screen graphics on a 1280 x 720 surface over the recording GL table,
// a clock the test steps and a pause flag it sets.
class AppPlatform : public FakePlatform {
 public:
  AppPlatform() : folder("app") {
    files.setSaveDirectory(folder.path().c_str());
    surface.width = 1280;
    surface.height = 720;
    surface.clipWidth = 1280;
    surface.clipHeight = 720;
    graphics = new mid_Graphics(&surface);
    graphics->addRef();
  }
  ~AppPlatform() override {
    graphics->release();
    mid_RecordStore::releaseOpenStores();
  }
  mid_RecordStoreFiles* getRecordStoreFiles() override { return &files; }
  mid_Graphics* getScreenGraphics() override { return graphics; }
  mid_MediaManager* getMediaManager() override { return &media; }
  mid_AmmsManager* getAmmsManager() override { return &amms; }

  // Writes the store "resources.Settings" from rmstool's text.
  void writeStore(const std::string& description) {
    rms::StoreImage image;
    std::string error;
    if (!rms::parseText(description, &image, &error)) ADD_FAILURE() << error;
    const std::vector<uint8_t> bytes = rms::encode(image);
    std::FILE* f = std::fopen(folder.file("resources.Settings").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // The store as rmstool reads it; false when there is no valid file.
  bool readStore(rms::StoreImage* image) {
    std::FILE* f = std::fopen(folder.file("resources.Settings").c_str(), "rb");
    if (f == nullptr) return false;
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    std::string error;
    return rms::decode(bytes, image, &error);
  }

  test_scratch::Folder folder;
  kwtv_RecordStoreFiles files;
  fake_media::Media media;
  fake_media::Amms amms;
  m3g_Surface surface;
  mid_Graphics* graphics;
};

class AppTest : public FrameworkTest {
 protected:
  static inline int64_t now = 1000000;
  static inline bool paused = false;
  static int64_t testClock() { return now; }
  static bool testPause() { return paused; }

  void SetUp() override {
    FrameworkTest::SetUp();
    now = 1000000;
    paused = false;
    // Texture names from 1 up, as GL hands them out.
    kwtvGL::installTable(m3g_test_gl::table());
    kwtvGL::setStereoOn(0);
    recording_gl::calls().clear();
    ap_APGameCanvas::setClock(&testClock);
    ap_APGameCanvas::setPauseFlag(&testPause);
    ap_GameClock::reset();
    platform = std::make_unique<AppPlatform>();
  }
  void TearDown() override {
    com_clear(&midlet);
    ap_Menu::setFactory(nullptr);
    RecordingMenu::ready = true;
    ap_EventProcessor::releaseInstance();
    // The MIDlet's start made it; its destroy, which these tests skip,
    // would release it.
    ap_UtilsAlg::releaseInstance();
    jgp_EventDescriptor::clearAll();
    jgp_EventDescriptor::destroyRegistry();
    jgp_EventDescriptor::releaseTimeTickEvent();
    jgp_RootWindow::setFocus(nullptr, false);
    jgp_RootWindow::destroy();
    jgp_FrameWindow::resetKeys();
    platform.reset();
    m3g_Graphics3D::shutdown();
    kwtvGL::setStereoOn(0);
    kwtvGL::uninstallTable();
    ap_APGameCanvas::setClock(nullptr);
    ap_APGameCanvas::setPauseFlag(nullptr);
    FrameworkTest::TearDown();
  }
  // A MIDlet started as the shell starts it.
  void start() {
    com_store(&midlet, new ap_Midlet());
    midlet->startApp();
  }
  ap_APGameCanvas* canvas() const { return midlet->getCanvas(); }
  static std::vector<std::string> viewports() {
    std::vector<std::string> out;
    for (const std::string& call : recording_gl::calls())
      if (call.rfind("glViewport", 0) == 0) out.push_back(call);
    return out;
  }

  std::unique_ptr<AppPlatform> platform;
  ap_Midlet* midlet = nullptr;
};
