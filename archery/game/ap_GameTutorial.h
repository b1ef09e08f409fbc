#pragma once

#include <cstdint>

#include "ap_MenuItems.h"
#include "midp/mid_Object.h"

class ap_GameSession;
class ap_IGame;
class ap_TextLabel;
class m3g_Camera;
class m3g_Graphics3D;
class m3g_Node;
class m3g_Object3D;
class m3g_Transform;
class m3g_World;

// The short demonstration laid over the first moments of a mission: an
// animated pointer ("/tut.m3g") moves over the screen and, at fixed moments
// of its clock, feeds the game real pointer events at the pointer's tip, so
// the bow is drawn, aimed and fired twice as a player would; then the play
// label shows and the mission starts (game state 0). The HUD owns it,
// steps and draws it, and may cut it short. It talks to the game only
// through ap_IGame and is never saved. Game thread only.
class ap_GameTutorial : public mid_Object {
 public:
  // Moments of the tutorial clock, in ms.
  static constexpr int32_t PressTime1 = 1500;
  static constexpr int32_t ReleaseTime1 = 5000;
  static constexpr int32_t PressTime2 = 7000;
  static constexpr int32_t ReleaseTime2 = 12000;
  static constexpr int32_t DemoEnd = 12500;
  static constexpr int32_t ClosingEnd = 15000;
  // The label starts leaving this long before the closing part ends.
  static constexpr int32_t LabelLeaveLead = 500;
  static constexpr int32_t BlinkPeriod = 200;
  static constexpr int32_t PlayText = 266;
  enum : int32_t { Press = 0, Release = 1, Drag = 2 };

  // The game is not counted (it owns the HUD that owns the tutorial); a
  // null session is the running program's. Puts the game into its
  // tutorial state.
  explicit ap_GameTutorial(ap_IGame* game, ap_GameSession* session = nullptr);
  ~ap_GameTutorial() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void update(int32_t dt);
  // Draws the pointer in the camera's scope 1 and the play label in its
  // scope 2, then gives the camera its scope back.
  void render(m3g_Graphics3D* g3d, const m3g_Transform* transform, m3g_Camera* camera);
  // False from the first finish on, while the closing part may still play.
  bool isRunning() const { return !m_ending; }
  void skip() { finish(); }
  // Freezes the pointer and plays the closing part; once only.
  void finish();
  // One pointer event of the type at the pointer's tip.
  void sendPointerMessage(int32_t type);
  // Where the pointer's tip is on the screen, in pixels of the used area;
  // false without the nodes or a camera.
  bool getTipPoint(int32_t* x, int32_t* y);

  bool isOver() const { return m_clock.finished && m_ending; }
  bool isPressing() const { return m_pressing; }
  bool isEnding() const { return m_ending; }
  bool isShowingHint() const { return m_showHint; }
  bool isHintVisible() const { return m_hintVisible; }
  const ap_AnimInterval& getClock() const { return m_clock; }
  const ap_AnimInterval& getHint() const { return m_hint; }
  int32_t getMoverHoldTime() const { return m_moverHoldTime; }
  // Not counted; null when the scene or the node is missing.
  m3g_World* getScene() const { return m_scene; }
  m3g_Node* getMover() const { return m_mover; }
  m3g_Node* getAim() const { return m_aim; }
  m3g_Node* getSkipNode() const { return m_skipNode; }
  ap_TextLabel* getPlayLabel() const { return m_playLabel; }

 private:
  void animate(int32_t dt);
  void simulateInput();
  bool crossed(int32_t time) const { return m_clock.previous < time && time <= m_clock.current; }
  void findNode(m3g_Node** out, m3g_Object3D* root, const char16_t* name);
  bool firstPlay() const;
  void clearFirstPlay();

  // Counted.
  m3g_World* m_scene = nullptr;
  m3g_Node* m_skipNode = nullptr;
  m3g_Node* m_mover = nullptr;
  m3g_Node* m_aim = nullptr;
  ap_AnimInterval m_clock;
  bool m_pressing = false;
  bool m_ending = false;
  int32_t m_moverHoldTime = 0;
  ap_TextLabel* m_playLabel = nullptr;
  ap_AnimInterval m_hint;
  bool m_showHint = false;
  bool m_hintVisible = true;
  int32_t m_blinkTime = 0;
  // Neither is counted.
  ap_IGame* m_game;
  ap_GameSession* m_session;
};
