#pragma once

#include <cstdint>
#include <vector>

#include "ap_GameDebugText.h"
#include "ap_LevelData.h"
#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class ap_DebugTools;
class ap_GameObject;
class ap_GamePlaceholder;
class ap_GameSession;
class ap_IGame;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Graphics;
class mid_String;

// One entity of a group at run time.
struct ap_ScriptEntityState {
  ap_ScriptEntityData data;
  // Counted: the placeholder of an effect entity.
  ap_GamePlaceholder* placeholder = nullptr;
  // Counted: the object brought into play, null when none or gone.
  ap_GameObject* object = nullptr;
  // Between a load and restorePointers: the object's id, -1 for none.
  int32_t savedId = -1;
  int32_t delay = 0;
  bool activated = false;
};

// A wave of the level script: its entities come into play when its
// prerequisites have completed and their delays have run out, and it
// completes when all of them are in play and gone again.
class ap_GameScriptGroup : public mid_Object {
 public:
  ap_GameScriptGroup(const ap_ScriptGroupData& data, ap_IGame* game, ap_GameSession* session);
  ~ap_GameScriptGroup() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void arm();
  void update(int32_t dt);
  void onItemDone(const ap_ScriptGroupData& done);
  void onObjectDestroyed(ap_GameObject* object);
  bool isActive() const;
  bool wasSeen() const;
  void markAllActivated();
  float getInfiniteProgress() const;
  void saveState(mid_DataOutputStream* out) const;
  void loadState(mid_DataInputStream* in);
  bool restorePointers();

  const ap_ScriptGroupData& getData() const { return m_data; }
  int32_t getId() const { return m_id; }
  uint32_t getOutstanding() const { return m_outstanding; }
  bool isDone() const { return m_done; }
  int32_t getMaxActive() const { return m_maxActive; }
  int32_t getEntityCount() const { return m_entities.size(); }
  const ap_ScriptEntityState& getEntity(int32_t i) const { return m_entities[i]; }
  // Entity states holding an object.
  int32_t countLive() const;

 private:
  void updateFinite(int32_t dt);
  void updateInfinite(int32_t dt);
  bool activateEnt(int32_t i, int32_t dt);
  void resetEntity(ap_ScriptEntityState& state);
  void checkDone();
  int32_t pickUnusedEntity();
  int32_t pickProgressValue(int32_t min, int32_t max, bool reversed) const;
  int32_t randomBelow(int32_t n) const;

  ap_ScriptGroupData m_data;
  ap_InfinityData m_infinity;
  int32_t m_id = 0;
  // Not counted: the game owns the script.
  ap_IGame* m_game;
  ap_GameSession* m_session;
  // Bit i: prerequisite i has not completed since the last arming.
  uint32_t m_outstanding = 0;
  // Bit i: prerequisite i is this group.
  uint32_t m_selfMask = 0;
  bool m_pendingActivation = true;
  bool m_firstRun = true;
  int32_t m_currentPick = -1;
  bool m_done = false;
  bool m_cinematicStarted = false;
  int32_t m_nameHash = 0;
  int32_t m_maxActive = -1;
  int32_t m_lastDraw = 0;
  int32_t m_progress = 0;
  int32_t m_timer = 0;
  com_Vector<ap_ScriptEntityState> m_entities;
  com_Vector<int32_t> m_order;
};

// A named flag: its value turns when every group it lists has completed.
class ap_GameScriptFlag : public mid_Object {
 public:
  explicit ap_GameScriptFlag(const ap_ScriptFlagData& data);
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  bool getValue() const;
  void onItemDone(const ap_ScriptGroupData& done);
  const ap_ScriptFlagData& getData() const { return m_data; }
  uint32_t getOutstanding() const { return m_outstanding; }
  void setOutstanding(uint32_t mask) { m_outstanding = mask; }

 private:
  ap_ScriptFlagData m_data;
  uint32_t m_outstanding = 0;
};

// The level script: its groups, its flags and the win condition over them.
class ap_GameScript : public mid_Object {
 public:
  ap_GameScript(ap_IGame* game, ap_GameSession* session);
  ~ap_GameScript() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void update(int32_t dt);
  void onItemDone(const ap_ScriptGroupData& done);
  void onObjectDestroyed(ap_GameObject* object);
  // Null conditions hold; empty ones never do.
  bool checkFlagCondition(const ap_FlagConditionData& condition) const;
  // The index of the flag of that name (ASCII case ignored), -1 (logged)
  // when there is none.
  int32_t findFlag(const mid_String* name) const;
  bool getFlagValue(int32_t flag) const;
  bool getFlagValue(const ap_ScriptFlagData& flag) const;
  void advanceProgress(int32_t amount);
  int32_t getProgress() const { return m_progress; }
  int32_t getProgressMax() const { return m_progressMax; }
  void skipCinematic();
  void saveState(mid_DataOutputStream* out) const;
  void loadState(mid_DataInputStream* in);
  bool restorePointers();
  // Debug configurations only: in the tools' display mode 2 the waves'
  // progress and the active groups, in mode 3 the flags; the lines drawn.
  std::vector<ap_DebugTextLine> drawDebug(ap_DebugTools* tools, mid_Graphics* graphics) const;

  int32_t getGroupCount() const { return m_groups.size(); }
  ap_GameScriptGroup* getGroup(int32_t i) const { return m_groups[i]; }
  int32_t getFlagCount() const { return m_flags.size(); }
  ap_GameScriptFlag* getFlag(int32_t i) const { return m_flags[i]; }

 private:
  ap_ScriptData m_data;
  // Not counted.
  ap_IGame* m_game;
  ap_GameSession* m_session;
  // Counted.
  com_Vector<ap_GameScriptGroup*> m_groups;
  com_Vector<ap_GameScriptFlag*> m_flags;
  int32_t m_progressMax = 0;
  int32_t m_progress = 0;
};
