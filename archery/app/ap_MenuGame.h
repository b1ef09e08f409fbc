#pragma once

#include <cstdint>

#include "ap_MenuBase.h"
#include "m3g/m3g_Transform.h"

class ap_IGame;
class com_ByteArray;

// The screen a mission is played on (menu 2). It owns the running game,
// steps it from "TimeTick", hands it the pointer while playing and watches
// its state for the end of the mission. Pausing freezes the game into a
// byte snapshot and drops it; resuming builds a new game from the
// snapshot. A bonus stage interrupts a mission the same way and the
// mission resumes from its snapshot afterwards. Game thread only.
class ap_MenuGame : public ap_MenuBase {
 public:
  static constexpr int32_t PauseScene = 68;
  static constexpr int32_t MaxSnapshot = 100000;
  enum Item : int32_t { Resume = 0, Options = 1, MainMenu = 2, Restart = 3, Help = 4, Exit = 5 };

  explicit ap_MenuGame(jgp_WindowBase* root);
  ~ap_MenuGame() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void paintContent(mid_Graphics* graphics) override;
  bool handleKey(int32_t key) override;
  bool onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) override;
  void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) override;
  int32_t pointerPressed(int32_t x, int32_t y) override;
  int32_t pointerReleased(int32_t x, int32_t y) override;
  int32_t pointerDragged(int32_t x, int32_t y) override;
  int32_t pointerMoved(int32_t x, int32_t y) override;
  int32_t pointerPressedRaw(int32_t x, int32_t y, int32_t pointer) override;
  void pointerReleasedRaw(int32_t x, int32_t y, int32_t pointer) override;
  void pointerDraggedRaw(int32_t x, int32_t y, int32_t pointer) override;
  int32_t getPanelTextureA() override;
  int32_t getPanelTextureB() override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool isReady() override;
  void setEntryState(int32_t state) override;
  void onItemClicked(int32_t index) override;
  void paintExtra(m3g_Graphics3D* g3d) override;
  void onTransitionEnd() override;
  void goToTargetMenu() override;

  void startGame();
  // Counted into `out`: the game's saved bytes behind a "there is a game"
  // flag.
  void writeSnapshot(com_ByteArray** out);
  void releaseGame();
  void showPausePanel();
  void hidePausePanel();
  void computePauseTransform();

  // Not counted; null while paused.
  ap_IGame* getGame() const { return m_game; }
  com_ByteArray* getSnapshot() const { return m_snapshot; }
  com_ByteArray* getInterruptedSnapshot() const { return m_interruptedSnapshot; }
  bool isPaused() const { return m_paused; }
  int32_t getNextLevel() const { return m_nextLevel; }
  int32_t getReturnLevel() const { return m_returnLevel; }
  int32_t getSavedScore() const { return m_savedScore; }
  int32_t getSavedTime() const { return m_savedTime; }
  int32_t getViewBlend() const { return m_viewBlend; }
  // The confirmation the question menu is to ask when the menu leaves to
  // it: 0 main menu, 1 restart, 2 exit, with its text.
  int32_t getQuestionKind() const { return m_questionKind; }
  int32_t getQuestionText() const { return m_questionText; }
  m3g_World* getPauseScene() const { return m_pauseScene; }
  // The mission the menu left to the result menu with: won or not.
  bool leftWon() const { return m_leftWon; }

 private:
  void makeFreshGame();
  void playLevelMusic();
  void leave(int32_t state, int32_t targetMenu);

  ap_IGame* m_game = nullptr;
  com_ByteArray* m_snapshot = nullptr;
  int32_t m_savedScore = 0;
  int32_t m_savedTime = 0;
  int32_t m_returnLevel = 0;
  int32_t m_nextLevel = -1;
  com_ByteArray* m_interruptedSnapshot = nullptr;
  m3g_World* m_pauseScene = nullptr;
  int32_t m_questionKind = 0;
  int32_t m_questionText = -1;
  bool m_paused = false;
  m3g_Transform m_pauseTransform;
  int32_t m_viewBlend = 0;
  bool m_leftWon = false;
};
