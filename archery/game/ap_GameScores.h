#pragma once

#include <cstdint>
#include <vector>

#include "ap_GameDebugText.h"
#include "ap_GameObjectsWalker.h"
#include "ap_LevelData.h"
#include "midp/mid_Object.h"

class ap_DebugTools;
class ap_GameSession;
class ap_GameTooltipsPart;
class ap_IGame;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Graphics;

// One aim point a shot struck: its record, the hit's value (0 a plain hit,
// -m a hit worth m times), whether the aim reference is still valid, and
// where the aim point is in the world.
struct ap_ScoreHit {
  ap_AimData aim;
  int32_t value = 0;
  bool valid = true;
  float position[3] = {0, 0, 0};
};

// Whether every memory plate of the level lies open in a matched pair.
class WalkCheckMemoryPairs : public mid_Object, public ap_GameObjectsWalker {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void begin() override { allMatched = true; }
  int32_t visitNode(m3g_Node* /*node*/) override { return Stop; }
  int32_t visitObject(ap_GameObject* object) override;
  bool allMatched = true;
};

// The score and clock rules of a mission: points for struck aim points with
// a multiplier for successive hits, the mission clock with its cap, the
// countdowns of time attack and of the bonus game, and the time bonus of
// the memory level. The score and the clock live in the session.
class ap_GameScores : public mid_Object {
 public:
  static constexpr int32_t MaxScore = 99999;
  static constexpr int32_t MaxTime = 3599000;
  static constexpr int32_t MaxSuccessiveHits = 4;

  // Neither is counted: the game owns them and the scores.
  ap_GameScores(ap_IGame* game, ap_GameSession* session, ap_GameTooltipsPart* tooltips);
  ~ap_GameScores() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void update(int32_t dt, bool updateFlag);
  void processHit(const ap_ScoreHit* hits, int32_t count);
  void addScore(int32_t points);
  void resetSuccessiveHits() { m_successiveHits = 0; }
  int32_t getTimeLeft() const;
  bool allPairsMatched();
  void saveState(mid_DataOutputStream* out) const;
  void loadState(mid_DataInputStream* in);
  // Debug configurations only: in the tools' display mode 7 the run of
  // successive hits; the lines drawn.
  std::vector<ap_DebugTextLine> drawDebug(ap_DebugTools* tools, mid_Graphics* graphics) const;

  int32_t getSuccessiveHits() const { return m_successiveHits; }
  int32_t getLastPoints() const { return m_lastPoints; }
  int32_t getLastMultiplier() const { return m_lastMultiplier; }

 private:
  void scoreHit(const ap_ScoreHit& hit);
  void capScore();

  int32_t m_lastMultiplier = 1;
  int32_t m_lastPoints = 0;
  int32_t m_maxScore = MaxScore;
  int32_t m_successiveHits = 0;
  ap_IGame* m_game;
  ap_GameSession* m_session;
  ap_GameTooltipsPart* m_tooltips;
  // Counted.
  WalkCheckMemoryPairs* m_pairsWalker = nullptr;
};
