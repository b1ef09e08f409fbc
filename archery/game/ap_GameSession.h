#pragma once

#include <cstdint>

class ap_HashContainer;
class ap_Settings;
class ap_Sounds;
class ap_Statistics;
class ap_VibeTonz;
class mid_Random;

// What a mission reads and writes outside itself: the canvas's game mode,
// level, mission score, pending score and mission time (the menus show and
// record them after the game is gone), and the application's records,
// random generator and sound service. The game and its rules reach them
// only here, so a tool or a test can run a mission without a canvas.
class ap_GameSession {
 public:
  virtual ~ap_GameSession() = default;
  virtual int32_t getGameMode() const = 0;
  virtual int32_t getCurLevel() const = 0;
  virtual int32_t getMissionScore() const = 0;
  virtual void setMissionScore(int32_t score) = 0;
  virtual int32_t getPendingScore() const = 0;
  virtual void setPendingScore(int32_t score) = 0;
  virtual int32_t getMissionTime() const = 0;
  virtual void setMissionTime(int32_t time) = 0;
  // Not counted; null without them.
  virtual ap_Statistics* getStatistics() const = 0;
  virtual mid_Random* getRandom() const = 0;
  virtual ap_Sounds* getSound() const = 0;
  virtual void requestRepaint() {}
  // The player's options and the vibration service (not counted; null
  // without them), and whether the screen shows stereo 3D now (the canvas
  // paints and its graphics have a stereo mode).
  virtual ap_Settings* getSettings() const { return nullptr; }
  virtual ap_VibeTonz* getVibration() const { return nullptr; }
  virtual bool isStereoOn() const { return false; }

  // The session of the running program: the canvas and the MIDlet (not
  // owned; null when the program has neither).
  static ap_GameSession* program();
};

// A session that holds its own values (tools and tests): no canvas, the
// records and generator it is given.
class ap_PlainSession : public ap_GameSession {
 public:
  int32_t getGameMode() const override { return gameMode; }
  int32_t getCurLevel() const override { return curLevel; }
  int32_t getMissionScore() const override { return missionScore; }
  void setMissionScore(int32_t score) override { missionScore = score; }
  int32_t getPendingScore() const override { return pendingScore; }
  void setPendingScore(int32_t score) override { pendingScore = score; }
  int32_t getMissionTime() const override { return missionTime; }
  void setMissionTime(int32_t time) override { missionTime = time; }
  ap_Statistics* getStatistics() const override { return statistics; }
  mid_Random* getRandom() const override { return random; }
  ap_Sounds* getSound() const override { return sound; }
  void requestRepaint() override { ++repaints; }
  ap_Settings* getSettings() const override { return settings; }
  ap_VibeTonz* getVibration() const override { return vibration; }
  bool isStereoOn() const override { return stereo; }

  int32_t gameMode = 0;
  int32_t curLevel = 0;
  int32_t missionScore = 0;
  int32_t pendingScore = 0;
  int32_t missionTime = 0;
  int32_t repaints = 0;
  // Not counted: they must outlive the session's games.
  ap_Statistics* statistics = nullptr;
  mid_Random* random = nullptr;
  ap_Sounds* sound = nullptr;
  ap_Settings* settings = nullptr;
  ap_VibeTonz* vibration = nullptr;
  bool stereo = false;
};
