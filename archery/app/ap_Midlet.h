#pragma once

#include <cstdint>

#include "midp/mid_MIDlet.h"

class ap_APGameCanvas;
class ap_HashContainer;
class ap_RMS;
class ap_Settings;
class ap_Sounds;
class ap_Statistics;
class ap_VibeTonzImpl;
class mid_Display;
class mid_Random;

// The game's MIDlet: owns the game-wide services, the display and the game
// canvas, and keeps the game between runs in save slot 3 (version 69).
class ap_Midlet : public mid_MIDlet {
 public:
  static constexpr int32_t StateVersion = 69;
  static constexpr int32_t RestoreCapacity = 1000;

  ap_Midlet();
  ~ap_Midlet() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The one MIDlet (not counted), or null.
  static ap_Midlet* getInstance();

  void startApp() override;
  void pauseApp() override;
  void destroyApp(bool unconditional) override;
  void saveState() override;
  // Ends the application; 0 drops the saved game, 1 keeps it.
  void exit(int32_t keepState);
  int32_t nextUniqueId();
  void restoreState();
  void resetGame();

  ap_APGameCanvas* getCanvas() const { return m_canvas; }
  ap_Settings* getSettings() const { return m_settings; }
  ap_Sounds* getSound() const { return m_sound; }
  ap_Statistics* getStatistics() const { return m_statistics; }
  ap_VibeTonzImpl* getVibration() const { return m_vibration; }
  // Replace the services the start made (both counted), so that a test can
  // hear what the game asks of them.
  void setSound(ap_Sounds* sound);
  void setVibration(ap_VibeTonzImpl* vibration);
  mid_Random* getRandom() const { return m_random; }
  ap_RMS* getSlots() const { return m_slots; }
  // The table saved objects resolve their references through, only while
  // a saved game is restored.
  ap_HashContainer* getRestoreTable() const { return m_restoreTable; }
  // A game loaded outside the MIDlet's start (the in-game menu's) makes the
  // table first when there is none, and drops it when its references are
  // resolved.
  void createRestoreTable();
  void releaseRestoreTable();
  bool isPaused() const { return m_paused != 0; }
  int32_t uniqueIdCounter() const { return m_uniqueId; }

 private:
  // All counted.
  ap_HashContainer* m_restoreTable = nullptr;
  ap_RMS* m_slots = nullptr;
  mid_Random* m_random = nullptr;
  ap_Statistics* m_statistics = nullptr;
  ap_Settings* m_settings = nullptr;
  ap_Sounds* m_sound = nullptr;
  ap_VibeTonzImpl* m_vibration = nullptr;
  ap_APGameCanvas* m_canvas = nullptr;
  mid_Display* m_display = nullptr;
  uint8_t m_paused = 0;
  int32_t m_uniqueId = -1;
  uint8_t m_keepState = 1;
};
