#pragma once

#include <cstdint>

#include "ap_SceneMenu.h"
#include "ap_TouchScroll.h"
#include "m3g/m3g_Transform.h"

class m3g_Mesh;
class m3g_Node;
class m3g_World;

// The level map (menu 3): a strip of the twelve missions with the secret
// level branching off level 7, moved by two touch scrollers (along the
// strip, and between level 7 and the secret branch) or by four arrows.
// Near levels show their names and best results; locked ones lie behind a
// curtain; the signs swing as the strip accelerates. OK starts an open
// level (its opening story first in the scenario), Back returns to the
// game-mode menu. The selection is the scroll position alone. Game thread
// only.
class ap_MenuLevel : public ap_SceneMenu, public ap_TouchScrollListener {
 public:
  static constexpr int32_t SceneResource = 67;
  static constexpr int32_t LevelCount = 13;
  static constexpr int32_t NodeCount = 14;
  static constexpr int32_t SecretLevel = 12;
  // The level the secret branch leaves from, and the one that opens it.
  static constexpr int32_t BranchLevel = 7;
  static constexpr int32_t SecretKeyLevel = 8;
  static constexpr int32_t AnimWrap = 20000;
  enum Item : int32_t { Ok = 0, Back = 1, Next = 2, Previous = 3, Up = 4, Down = 5, ItemCount = 6 };

  // What the story-screen menu is told when a level is chosen: the menu
  // shown (id 1) and the story kind (0, the opening story). By default its
  // setMode; tests install their own, null restores the default.
  using StoryOpener = void (*)(ap_MenuBase* story, int32_t kind);
  static void setStoryOpener(StoryOpener opener);

  struct LevelNode {
    int32_t nameKey = 0;
    // All counted.
    m3g_Node* node = nullptr;
    m3g_Node* shakeNode = nullptr;
    m3g_Transform baseTransform;
    m3g_Node* lockNode = nullptr;
  };

  explicit ap_MenuLevel(jgp_WindowBase* root);
  ~ap_MenuLevel() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  bool handleKey(int32_t key) override;
  void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) override;
  int32_t pointerPressed(int32_t x, int32_t y) override;
  int32_t pointerReleased(int32_t x, int32_t y) override;
  int32_t pointerDragged(int32_t x, int32_t y) override;
  void onPointerPressed(const float point[2]) override;
  int32_t getPanelTextureA() override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool isReady() override;
  // Also the strips stand on a level and the signs' swing has died down.
  bool isAtRest() const override;
  bool isItemEnabled(int32_t index) override;
  void onItemPressed(int32_t index) override;
  void onItemClicked(int32_t index) override;
  void paintExtra(m3g_Graphics3D* g3d) override;
  void goToTargetMenu() override;
  // ap_TouchScrollListener.
  void onScrollChanged() override;
  void onScrollStart() override;
  void onScrollEnd() override;

  // 0..11 the missions, 12 the secret level.
  int32_t getSelectedLevel() const;
  bool isLevelOpen(int32_t level) const;
  bool isSelectedLevelOpen() const;
  void selectLevel(int32_t level);
  static bool isNodeNear(int32_t selected, int32_t node);
  void loadScene() override;
  void releaseScene() override;
  void updateSwing(int32_t dt);
  static void makeTranslucent(m3g_Mesh* mesh);

  // Not counted.
  m3g_World* getScene() const { return m_scene; }
  ap_TouchScroll* getHScroll() const { return m_hScroll; }
  ap_TouchScroll* getVScroll() const { return m_vScroll; }
  ap_TextLabel* getNameLabel(int32_t level) const { return m_nameLabels[level]; }
  ap_TextLabel* getResultLabel(int32_t level) const { return m_resultLabels[level]; }
  m3g_Node* getCurtain() const { return m_curtain; }
  const LevelNode& getLevelNode(int32_t i) const { return m_nodes[i]; }
  int32_t getCurtainTime() const { return m_curtainTime; }
  int32_t getAnimClock() const { return m_animClock; }
  float getSwing() const { return m_swing; }
  float getSwingSpeed() const { return m_swingSpeed; }

 private:
  void createScrolls();
  void createItems();
  void initNodeNames();
  int32_t gameMode() const;
  // The result text of level i's record for the canvas's game mode.
  void resultText(mid_String** out, int32_t level) const;

  m3g_World* m_scene = nullptr;
  int32_t m_lockKey = 0;
  LevelNode m_nodes[NodeCount];
  ap_TouchScroll* m_hScroll = nullptr;
  ap_TouchScroll* m_vScroll = nullptr;
  ap_TextLabel* m_nameLabels[LevelCount] = {};
  ap_TextLabel* m_resultLabels[LevelCount] = {};
  m3g_Node* m_curtain = nullptr;
  m3g_Transform m_curtainBase;
  int32_t m_curtainTime = 0;
  float m_arrowSpeed = 2.5f;
  int32_t m_animClock = 0;
  float m_swing = 0.0f;
  float m_swingSpeed = 0.0f;
  int32_t m_pressX = 0;
  int32_t m_pressY = 0;
  bool m_hArmed = false;
  bool m_vArmed = false;
  // Whether the last press went to an item (set by onPointerPressed).
  bool m_pressTaken = false;
};
