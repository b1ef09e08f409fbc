#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class ap_HashSet;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_String;

// The player's records from one run of the program to the next (save slot
// 2): the five-row hall of fame of scenario totals, per level its lock, best
// score and best time with their holders and the one-time script groups
// already seen, and the two first-run flags. The MIDlet makes it at start
// and keeps it; the menus, the level script and the scores read it.
class ap_Statistics : public mid_Object {
 public:
  static constexpr int32_t Version = 53;
  static constexpr int32_t LevelCount = 16;
  static constexpr int32_t HallOfFameRows = 5;
  static constexpr int32_t SeenCapacity = 16;
  // 59:59, the mission clock's cap: no time recorded yet.
  static constexpr int32_t NoTime = 3599000;
  // A scenario mission's time is recorded with this much added.
  static constexpr int32_t ScenarioTimePenalty = 10000;
  static const char16_t* const HeroName;

  struct Row {
    // Counted.
    mid_String* holder = nullptr;
    int32_t score = 0;
  };
  struct Level {
    // 1: not yet playable.
    uint8_t locked = 1;
    // Counted, null when nobody holds the record.
    mid_String* scoreHolder = nullptr;
    int32_t bestScore = 0;
    mid_String* timeHolder = nullptr;
    int32_t bestTime = NoTime;
    // Counted; the name hashes of the one-time groups already seen.
    ap_HashSet* seen = nullptr;
  };

  ap_Statistics();
  ~ap_Statistics() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void reset();
  // A missing slot keeps what is there; a damaged one resets.
  void loadState();
  void saveState();
  // The slot's payload; the readers behind loadState (fuzzing and tests
  // feed them bytes directly). False when the record was damaged (the
  // records are then reset).
  bool readRecords(mid_DataInputStream* in);
  void writeRecords(mid_DataOutputStream* out) const;

  // The finished mission of the canvas's level, mode, player, score and
  // time; outcome 0 won, 1 lost (both enter the hall of fame), 2 a bonus
  // stage reached (its total is carried to the next mission).
  void addResult(int32_t outcome, bool timeCounts);
  bool isNewBestScore(int32_t score) const;
  bool isNewBestTime(int32_t time) const;
  bool qualifiesForHallOfFame(int32_t score) const;
  // Counted: the current level's seen groups.
  void getCompletedGroups(ap_HashSet** out) const;
  bool isShootingRangeUnlocked() const { return m_levels[7].locked == 0; }
  bool isTimeAttackUnlocked() const { return m_levels[12].locked == 0; }

  const Row& getRow(int32_t i) const { return m_rows[i]; }
  Level& getLevel(int32_t i) { return m_levels[i]; }
  const Level& getLevel(int32_t i) const { return m_levels[i]; }

  // The in-game tutorial is still to be shown.
  bool tutorialFlag = true;
  // The intro has not been seen (it cannot be skipped while set). The menus
  // clear it and save.
  bool firstRunMark = true;
  // How often the records were saved (the menus' tests watch it).
  int32_t saves = 0;

 private:
  // The canvas's current level, 0 without a canvas.
  static int32_t currentLevel();
  void clearTables();
  void logHallOfFame() const;
  void logLevels() const;
  bool readOldRecords(mid_DataInputStream* in);

  Row m_rows[HallOfFameRows];
  Level m_levels[LevelCount];
};
