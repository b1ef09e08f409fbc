#pragma once

#include <cstdint>

#include "ap_GameObjectsWalker.h"
#include "ap_GameParts.h"
#include "ap_MenuItems.h"
#include "m3g/m3g_Transform.h"

class ap_GameSession;
class ap_GameTutorial;
class com_RefArray;
class m3g_Background;
class m3g_CompositingMode;
class m3g_Graphics3D;
class m3g_Material;
class m3g_Mesh;
class m3g_Node;
class m3g_PolygonMode;
class m3g_Texture2D;
class m3g_World;
class mid_String;

// Looks for a live enemy off the view on one side of the player: an object
// whose type and placed record both ask for the off-screen indicator, on a
// route, in front of the player and further aside than the level camera
// sees. The HUD owns one and reuses it for every search.
class WalkEnemyArrowVisible : public mid_Object, public ap_GameObjectsWalker {
 public:
  enum : int32_t { Left = 2, Right = 3 };
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void begin() override { found = false; }
  int32_t visitNode(m3g_Node* /*node*/) override { return Stop; }
  int32_t visitObject(ap_GameObject* object) override;

  int32_t side = 0;
  bool found = false;
  float player[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The horizontal view extent |dx / dy| beyond which an object is off
  // the view; by default the one the level camera's fit stored.
  float viewExtent() const;
  float extentOverride = -1.0f;
};

// The mission's head-up display: a scene of its own ("/hud.m3g") drawn over
// the level, whose fifteen items are the menu and 3D buttons, the stereo
// depth slider, the bonus panel with its counter, five score digits and
// five countdown characters. Beside them it animates the hearts, the wave
// gauge, the four arrow indicators and the bonus icons, scrolls the player
// sideways when the pointer pushes against an edge, and keeps the stereo
// depth setting. Game thread only; the game holds the only counted
// reference and outlives it.
class ap_GameHUD : public ap_GameHUDPart, public ap_MenuItemListener {
 public:
  static constexpr int32_t ItemCount = 15;
  static constexpr int32_t HeartStep = 500;
  static constexpr int32_t GaugeMax = 10000;
  // Game states the HUD sets.
  enum : int32_t { StatePlaying = 0, StateMenu = 5, StateSlider = 6 };

  // An arrow indicator: its node, its own material, and the fade of its
  // alpha towards the target at `speed` units a millisecond.
  struct Indicator {
    m3g_Node* node = nullptr;
    m3g_Material* material = nullptr;
    int32_t alpha = 0;
    int32_t target = 0;
    float speed = 1.0f;
  };

  // The game is not counted; a null session is the running program's.
  explicit ap_GameHUD(ap_IGame* game, ap_GameSession* session = nullptr);
  ~ap_GameHUD() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // ap_GameHUDPart.
  void initAfterListener() override;
  void createTutorial() override;
  void update(int32_t dt) override;
  void render(m3g_Graphics3D* g3d) override;
  void release() override;
  void saveState(mid_DataOutputStream* out, bool running) override;
  void loadState(mid_DataInputStream* in) override;
  void setHearts(int32_t hearts) override;
  void showHearts(int32_t hearts) override;
  bool isHeartsAnimating() override { return m_heartsTime != m_heartsTarget; }
  void updateProgress() override;
  void showBonusKind(int32_t kind) override;
  bool isTutorialRunning() override;
  void finishTutorial() override;
  void pressMenuButton() override;
  bool pointerPressed(int32_t x, int32_t y) override;
  void pointerReleased(int32_t x, int32_t y) override;
  void pointerDragged(int32_t x, int32_t y) override;
  void pointerMoved(int32_t x, int32_t y) override;

  // ap_MenuItemListener.
  bool isItemEnabled(int32_t index) override;
  void onItemPressed(int32_t /*index*/) override {}
  void onItemClicked(int32_t index) override;
  bool itemQuery(int32_t /*index*/, m3g_Node* /*touchNode*/, m3g_Transform* /*a*/, m3g_Transform* /*b*/) override {
    return false;
  }

  // Moves the knob to the depth (clamped to 0..300); false when it is
  // already there.
  bool setDepth(int32_t depth);
  // Reads the slider and, when the depth changes, writes the setting.
  void applySlider();
  // Counted node of that name in the HUD scene, or null (logged).
  void findNode(m3g_Node** out, const mid_String* name);
  void findNode(m3g_Node** out, const char16_t* name);
  // Counted mesh of that name prepared to show the texture, or null.
  void createBonus(m3g_Mesh** out, const char16_t* name, m3g_Texture2D* texture);
  // The character index (0..9, 10 for ":") of digit k (0..9), -1 outside.
  int32_t getDigit(int32_t k);

  int32_t getHeartsTime() const { return m_heartsTime; }
  int32_t getHeartsTarget() const { return m_heartsTarget; }
  float getSidePosition() const { return m_sidePosition; }
  float getSideVelocity() const { return m_sideVelocity; }
  void setSideVelocity(float v) { m_sideVelocity = v; }
  const Indicator& getIndicator(int32_t i) const { return m_indicators[i]; }
  const ap_AnimInterval& getWave() const { return m_wave; }
  int32_t getShownDigit(int32_t item) const { return m_shownDigits[14 - item]; }
  int32_t getDigitVisibility() const { return m_digitVisibility; }
  bool isSliderOpen() const { return m_sliderOpen; }
  int32_t getDepth() const { return m_depth; }
  int32_t getBonusKind() const { return m_bonusKind; }
  int32_t getBonusCount() const { return m_bonusCount; }
  int32_t getShownBonusCount() const { return m_shownBonusCount; }
  bool hasBonus() const { return m_hasBonus; }
  bool getCounterFlag() const { return m_counterFlag; }
  // Not counted; null when the scene did not load.
  m3g_World* getWorld() const { return m_world; }
  ap_MenuItemContainer* getItems() const { return m_items; }
  m3g_Node* getKnob() const { return m_knob; }
  m3g_Mesh* getBonusIcon(int32_t i) const { return m_bonusIcons[i]; }
  WalkEnemyArrowVisible* getWalker() const { return m_walker; }
  // Not counted; null unless the game asked for one and no load dropped it.
  ap_GameTutorial* getTutorial() const { return m_tutorial; }

 private:
  void defineItem(int32_t index, const char16_t* touch, const char16_t* anim, int32_t type);
  void prepareMeshes(m3g_Node* node);
  void bindIndicator(int32_t i, const char16_t* name, int32_t scope);
  void fadeIndicator(int32_t i, int32_t dt);
  void applyIndicatorColour(int32_t i);
  void updateSideTargets();
  void updateEnemyIndicator(int32_t i);
  void refreshDigits();
  void refreshBonusCounter();
  void placeWave();
  void animateNode(m3g_Node* node, int32_t time);
  void closeSlider();
  void setScope(m3g_Node* node, int32_t scope);
  void setCameraScope(int32_t scope);
  void digitText(int32_t index, mid_String** out);
  bool isBonusLevel();

  // Not counted: the game owns the HUD.
  ap_IGame* m_game;
  ap_GameSession* m_session;
  // Counted fields, released by the destructor.
  m3g_Background* m_background = nullptr;
  int32_t m_heartsTime = 0;
  int32_t m_heartsTarget = 0;
  float m_sideMin = -1.0f;
  float m_sideMax = 1.0f;
  float m_sidePosition = 0.0f;
  float m_sideVelocity = 0.0f;
  Indicator m_indicators[4];
  WalkEnemyArrowVisible* m_walker = nullptr;
  m3g_World* m_world = nullptr;
  m3g_Node* m_hearts = nullptr;
  m3g_CompositingMode* m_compositing = nullptr;
  m3g_PolygonMode* m_polygon = nullptr;
  ap_MenuItemContainer* m_items = nullptr;
  com_RefArray* m_digitTexts = nullptr;
  // Index 14 - i holds item i's shown character.
  int32_t m_shownDigits[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int32_t m_digitVisibility = 1023;
  bool m_sliderOpen = false;
  m3g_Node* m_knob = nullptr;
  int32_t m_depth = 300;
  m3g_Transform m_knobBase;
  float m_knobTravel = 9.63f;
  float m_sliderOffset = 0.51f;
  float m_sliderGain = 2.1f;
  m3g_Node* m_waveNode = nullptr;
  ap_AnimInterval m_wave;
  m3g_Mesh* m_bonusIcons[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  bool m_hasBonus = false;
  int32_t m_bonusKind = 3;
  int32_t m_bonusCount = 0;
  int32_t m_shownBonusCount = 0;
  bool m_counterFlag = true;
  m3g_Node* m_button3D = nullptr;
  ap_GameTutorial* m_tutorial = nullptr;
};
