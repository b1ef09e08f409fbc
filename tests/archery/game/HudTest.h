#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FrameworkTest.h"
#include "ap_APGameCanvas.h"
#include "ap_GameHUD.h"
#include "ap_GameSession.h"
#include "ap_IGame.h"
#include "ap_RES.h"
#include "ap_Settings.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/M3gTextScene.h"
#include "m3g/m3g_World.h"

// The HUD scene as the program's data folder gets it: m3gwriter's file
// from the description in the repository.
inline std::string hudSceneText() {
  std::ifstream in(AP_HUD_SCENE_TEXT);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A game as the HUD sees it: the HUD scene, a progress, a clock and a bow
// the test sets, and every state the HUD asks for written down.
class HudGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<HudGame, mid_Object, ap_IGame>("HudGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  ~HudGame() override { com_clear(&world); }

  void loadM3G(m3g_Node** out, const mid_String* /*file*/, const mid_String* /*texture1*/,
               const mid_String* /*texture2*/) override {
    ++loads;
    com_store(out, world);
  }
  void getAuxObject(jgp_RasterFont** out) override { *out = nullptr; }
  bool getCurLevel() override { return bonusLevel; }
  int32_t getBowState() override { return bow; }
  int32_t getProgress() override { return progress; }
  int32_t getProgressMax() override { return progressMax; }
  int32_t getShownTime() override { return time; }
  void setGameState(int32_t state) override { states.push_back(state); }
  void setPlayerOffset(float x) override { offset = x; }
  void getPlayerWorldTransform(m3g_Transform* out) override { *out = player; }
  void walkObjects(ap_GameObjectsWalker* walker) override {
    ++walks;
    if (walk) walk(walker);
  }
  bool getUpdateFlag() override { return updateFlag; }
  bool isCinematicActive() override { return cinematic; }
  bool isCameraFollowing() override { return following; }

  // Counted.
  m3g_World* world = nullptr;
  int32_t loads = 0;
  bool bonusLevel = false;
  int32_t bow = 0;
  int32_t progress = 0;
  int32_t progressMax = 0;
  int32_t time = 0;
  std::vector<int32_t> states;
  float offset = 0.0f;
  m3g_Transform player;
  int32_t walks = 0;
  std::function<void(ap_GameObjectsWalker*)> walk;
  bool updateFlag = false;
  bool cinematic = false;
  bool following = false;
};

// A HUD over the generated scene at 1280 x 720, a plain session and the
// test's game; frames of the items' animations step with the canvas's
// frame time.
class HudTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    ap_RES::init(1280, 720);
    com_Ref<m3g_World> world = loadTextScene<m3g_World>(hudSceneText());
    ASSERT_TRUE(world);
    game.reset(new HudGame());
    com_store(&game->world, world.get());
    session.settings = &settings;
    ap_GameClock::frameDelta = 0;
  }
  void TearDown() override {
    if (hud) hud->release();
    hud.reset();
    game.reset();
    ap_GameClock::frameDelta = 1;
    ap_RES::release();
    FrameworkTest::TearDown();
  }
  void makeHUD() {
    hud.reset(new ap_GameHUD(game.get(), &session));
    hud->initAfterListener();
  }
  // Frames of dt through the HUD, the items stepping with it.
  void frames(int32_t count, int32_t dt) {
    ap_GameClock::frameDelta = dt;
    for (int32_t i = 0; i < count; ++i) hud->update(dt);
  }
  // The texts the digit items 5..14 show.
  std::string shown() {
    std::string out;
    for (int32_t i = 5; i <= 14; ++i) {
      const int32_t d = hud->getShownDigit(i);
      out += d == 10 ? ':' : static_cast<char>('0' + d);
    }
    return out;
  }

  ap_PlainSession session;
  ap_Settings settings;
  com_Ref<HudGame> game;
  com_Ref<ap_GameHUD> hud;
};
