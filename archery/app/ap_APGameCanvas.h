#pragma once

#include <cstdint>

#include "midp/mid_GameCanvas.h"
#include "midp/mid_Runnable.h"

class ap_DebugHooks;
class ap_Menu;
class jgp_EventDescriptor;
class jgp_EventHandler;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Graphics;
class mid_String;
class ap_LevelData;

// The small class the canvas keeps for the used screen size.
class ap_Resolution : public mid_Object {
 public:
  ap_Resolution(int32_t width, int32_t height) : width(width), height(height) {}
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  int32_t width;
  int32_t height;
};

// The game clock, module-wide: the tick moves it, the game reads it.
struct ap_GameClock {
  // Game-clock milliseconds at the last update.
  static int64_t lastTick;
  // Milliseconds of the last update, at most 100.
  static int32_t frameDelta;
  // The sum of the uncapped deltas.
  static int64_t gameTime;
  // Lets the first tick update even while the game is paused.
  static uint8_t force;
  static void reset();
};

// The game's one displayable. Its run is the frame: it processes the input
// stored since the last frame, moves the game clock (which stands still
// while the MIDlet is paused), fires "TimeTick" for the game and the menus,
// and paints once, or once per eye with stereo on. It also holds the
// current level with its level file, the game mode, the player name and
// four ints of the game's progress.
class ap_APGameCanvas : public mid_GameCanvas, public mid_Runnable {
 public:
  static constexpr int32_t MaxDelta = 100;
  static constexpr int32_t LevelCount = 16;
  static constexpr int32_t ModeCount = 4;

  ap_APGameCanvas();
  ~ap_APGameCanvas() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The canvas made last (not counted), or null.
  static ap_APGameCanvas* getInstance();
  // Wall-clock milliseconds; tests install their own clock.
  using Clock = int64_t (*)();
  static void setClock(Clock clock);
  static int64_t wallClock();
  // Whether the game is paused; the shell's pause flag unless a test
  // installs its own.
  using PauseFlag = bool (*)();
  static void setPauseFlag(PauseFlag flag);
  static bool isPaused();
  // The key and pointer events the shell has taken so far; the shell's
  // count unless a test installs its own.
  using InputCount = int32_t (*)();
  static void setInputCount(InputCount count);

  void run() override;
  void paint(mid_Graphics* graphics) override;
  void paintFrame(mid_Graphics* graphics);

  void setCurLevel(int32_t level);
  int32_t getCurLevel() const { return m_curLevel; }
  ap_LevelData* getLevel() const { return m_levelData; }
  void setGameMode(int32_t mode) { m_gameMode = mode; }
  int32_t getGameMode() const { return m_gameMode; }
  const mid_String* getPlayerName() const { return m_playerName; }
  void setPlayerName(const mid_String* name);
  int32_t getProgress(int32_t i) const { return m_progress[i & 3]; }
  void setProgress(int32_t i, int32_t value) { m_progress[i & 3] = value; }
  // The four progress ints by what they hold: the score of the mission,
  // the score waiting to be added to it (a bonus stage's), the mission's
  // milliseconds and the scenario score carried from earlier missions. The
  // menus show and record them after the game is gone.
  enum Progress { MissionScore = 0, PendingScore = 1, MissionTime = 2, CarriedScore = 3 };
  int32_t getMissionScore() const { return m_progress[MissionScore]; }
  void setMissionScore(int32_t value) { m_progress[MissionScore] = value; }
  int32_t getPendingScore() const { return m_progress[PendingScore]; }
  void setPendingScore(int32_t value) { m_progress[PendingScore] = value; }
  int32_t getMissionTime() const { return m_progress[MissionTime]; }
  void setMissionTime(int32_t value) { m_progress[MissionTime] = value; }
  int32_t getCarriedScore() const { return m_progress[CarriedScore]; }
  void setCarriedScore(int32_t value) { m_progress[CarriedScore] = value; }
  void requestRepaint() { m_repaint = 1; }
  bool repaintRequested() const { return m_repaint != 0; }
  // flag 1 adds the handler to "TimeTick" (and makes sure the event
  // processor exists), 0 removes it.
  void subscribeTimeTick(jgp_EventHandler* handler, int32_t flag);
  void saveState(mid_DataOutputStream* out);
  void restoreState(mid_DataInputStream* in);
  void resetGame();
  void pauseClock();
  void resumeClock();
  int64_t pausedTime() const { return m_pausedTime; }

  // Input is stored for the next tick.
  void keyPressed(int32_t keyCode) override;
  void keyReleased(int32_t keyCode) override;
  void pointerPressed(int32_t x, int32_t y, int32_t extra) override;
  void pointerReleased(int32_t x, int32_t y, int32_t extra) override;
  void pointerDragged(int32_t x, int32_t y, int32_t extra) override;
  void pointerMoved(int32_t x, int32_t y) override;

  // The platform's screen graphics (not counted), or null.
  mid_Graphics* getScreenGraphics() const { return m_graphics; }
  ap_Menu* getMenu() const { return m_menu; }
  // A pointer y on a letterboxed screen moved into the menus' used
  // height.
  int32_t letterboxY(int32_t y);

  // Counted; null unless a debug configuration made the tools.
  ap_DebugHooks* debugTools = nullptr;

 private:
  ap_Resolution* m_resolution = nullptr;
  // Not counted: the platform owns the screen graphics.
  mid_Graphics* m_graphics = nullptr;
  ap_Menu* m_menu = nullptr;
  mid_String* m_defaultName = nullptr;
  mid_String* m_playerName = nullptr;
  int32_t m_progress[4] = {0, 0, 0, 0};
  int32_t m_curLevel = 0;
  ap_LevelData* m_levelData = nullptr;
  int32_t m_gameMode = 0;
  uint8_t m_repaint = 0;
  int64_t m_pausedTime = 0;
  int64_t m_pauseStart = 0;
  // Counted.
  jgp_EventDescriptor* m_timeTick = nullptr;
};
