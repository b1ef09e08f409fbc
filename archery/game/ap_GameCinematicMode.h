#pragma once

#include <cstdint>

#include "ap_GameParts.h"
#include "m3g/m3g_Transform.h"

class ap_GamePlaceholder;
class ap_GameScriptGroup;
class ap_IGame;

// The camera move of a wave: the camera glides from the player to a
// placeholder of the level (1400 ms, smoothstep), follows the
// placeholder's animation while the wave plays, and glides back once the
// wave is over and the level script's own condition does not hold. The
// camera keeps the player's orientation throughout; only its position
// moves. While it is active the player cannot act.
class ap_GameCinematicMode : public ap_GameCinematicPart {
 public:
  enum : int32_t { Inactive = 0, MovingIn = 1, Following = 2, MovingBack = 3 };
  static constexpr int32_t MoveTime = 1400;

  // The game is not counted: it owns the camera move.
  explicit ap_GameCinematicMode(ap_IGame* game);
  ~ap_GameCinematicMode() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Ignored while a move runs; the group is the script's, found through
  // the game.
  void start(const ap_ScriptGroupData& group) override;
  void start(ap_GameScriptGroup* group);
  void update(int32_t dt) override;
  const m3g_Transform* getCameraTransform() override;
  bool isActive() override { return m_state != Inactive; }
  bool isFollowing() override { return m_state == Following; }
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool restorePointers() override;

  int32_t getState() const { return m_state; }
  int32_t getMoveTime() const { return m_moveTime; }
  int32_t getFollowTime() const { return m_followTime; }
  int32_t getGroupId() const { return m_groupId; }
  // Not counted.
  ap_GameScriptGroup* getGroup() const { return m_group; }
  ap_GamePlaceholder* getPlaceholder() const { return m_placeholder; }

 private:
  void findPlaceholder();
  void followPose(const m3g_Transform& player, m3g_Transform* out);
  void blend(const m3g_Transform& from, const m3g_Transform& to, int32_t dt);

  int32_t m_state = Inactive;
  int32_t m_moveTime = 0;
  int32_t m_followTime = 0;
  ap_IGame* m_game;
  m3g_Transform m_camera;
  // Not counted: the level script owns its groups and outlives the move.
  ap_GameScriptGroup* m_group = nullptr;
  // Counted.
  ap_GamePlaceholder* m_placeholder = nullptr;
  int32_t m_groupId = -1;
};
