/*
 * Steps a four-state camera move from frame to frame. The start methods record the group and its
 * placeholder; update first settles the state from the time counted so far, then computes
 * m_camera, which getCameraTransform hands out while a move runs. A saved game keeps the group's
 * id instead of its pointer, so restorePointers must follow loadState before the next update,
 * which would otherwise find no group and end the move.
 */
#include "ap_GameCinematicMode.h"

#include "ap_GameObject.h"
#include "ap_GameScript.h"
#include "ap_IGame.h"
#include "ap_RMS.h"
#include "ap_UtilsAlg.h"
#include "common/ap_HashContainer.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// The group record's field naming the placeholder the camera follows.
constexpr int32_t CinematicPlaceholderNameField = 32;

}  // namespace

com_ClassInfo* ap_GameCinematicMode::getClassInfo() {
  return com_ClassInfo::define<ap_GameCinematicMode, ap_GameCinematicPart>("ap_GameCinematicMode");
}
com_ClassInfo* ap_GameCinematicMode::getClass() const { return getClassInfo(); }

ap_GameCinematicMode::ap_GameCinematicMode(ap_IGame* game) : m_game(game) {}

ap_GameCinematicMode::~ap_GameCinematicMode() { com_clear(&m_placeholder); }

void ap_GameCinematicMode::start(const ap_ScriptGroupData& group) {
  if (m_state != Inactive || !group || m_game == nullptr) return;
  com_Ref<mid_Object> found;
  m_game->findScriptGroup(found.slot(), group);
  com_Ref<ap_GameScriptGroup> script;
  if (found) com_guardedCast(script.slot(), found.get());
  // A group that was not found arrives here as null and is ignored.
  start(script.get());
}

void ap_GameCinematicMode::start(ap_GameScriptGroup* group) {
  if (m_state != Inactive || group == nullptr) return;
  m_group = group;
  m_groupId = group->getId();
  findPlaceholder();
  m_state = MovingIn;
  m_moveTime = 0;
  // The animation waits at rangeMin during the glide in, so the glide aims at the pose where
  // following begins.
  m_followTime = m_placeholder != nullptr ? m_placeholder->rangeMin : 0;
  if (m_game != nullptr) {
    m_game->resetBowAim();
    m_game->updatePlayerCanAct();
  }
}

void ap_GameCinematicMode::findPlaceholder() {
  com_clear(&m_placeholder);
  if (m_group == nullptr || m_game == nullptr) return;
  const char16_t* name = m_group->getData().string(CinematicPlaceholderNameField);
  if (name == nullptr) return;
  m_game->findGroupPlaceholder(&m_placeholder, ap_UtilsAlg::hash(name), ap_ScriptEntityData());
}

// Puts the placeholder's position into elements 3, 7 and 11, the translation column of the
// row-major matrix. Without a placeholder the result is the player's own transform, so the camera
// stays with the player.
void ap_GameCinematicMode::followPose(const m3g_Transform& player, m3g_Transform* out) {
  *out = player;
  if (m_placeholder == nullptr || m_game == nullptr) return;
  m3g_Transform where;
  m_game->getPlaceholderTransform(m_placeholder, m_followTime, &where);
  float at[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  where.transform(at);
  *out->getForWrite(3) = at[0];
  *out->getForWrite(7) = at[1];
  *out->getForWrite(11) = at[2];
}

// Not clamped: the last frame of a move may overshoot by part of a frame,
// which the next state step ends.
void ap_GameCinematicMode::blend(const m3g_Transform& from, const m3g_Transform& to, int32_t dt) {
  m_moveTime += dt;
  const float h = static_cast<float>(m_moveTime) / MoveTime;
  // Smoothstep: 350 ms gives h = 0.25 and s = 0.1875 - 0.03125 = 0.15625, 700 ms gives s = 0.5.
  const float s = 3.0f * h * h - 2.0f * h * h * h;
  m_camera = to;
  for (int32_t row = 0; row < 3; ++row) {
    const int32_t i = row * 4 + 3;
    *m_camera.getForWrite(i) = from.m[i] + s * (to.m[i] - from.m[i]);
  }
}

void ap_GameCinematicMode::update(int32_t dt) {
  m3g_Transform player;
  if (m_game != nullptr) m_game->getPlayerWorldTransform(&player);
  if (m_group == nullptr) {
    m_state = Inactive;
  } else if (m_state == MovingIn) {
    // m_moveTime was last raised by the previous frame's blend. Frames of 500 ms bring it to 500,
    // 1000 and 1500, so the fourth update switches to Following.
    if (m_moveTime > MoveTime) m_state = Following;
  } else if (m_state == Following) {
    if (!m_group->isActive()) {
      const ap_LevelData* level = m_game != nullptr ? m_game->getLevelData() : nullptr;
      const ap_FlagConditionData condition =
          level != nullptr ? level->getScript().getWinCondition() : ap_FlagConditionData();
      // When the group has ended but the win condition holds, the camera stays at the placeholder.
      if (m_game == nullptr || !m_game->checkFlagCondition(condition)) {
        m_state = MovingBack;
        m_moveTime = 0;
      }
    }
  } else if (m_state == MovingBack) {
    if (m_moveTime >= MoveTime + 1) {
      m_state = Inactive;
      m_group = nullptr;
      m_groupId = -1;
      if (m_game != nullptr) m_game->updatePlayerCanAct();
    }
  }
  m3g_Transform pose;
  switch (m_state) {
    case MovingIn:
      followPose(player, &pose);
      blend(player, pose, dt);
      break;
    case Following:
      // Time runs until it first passes rangeMax, then stops: with rangeMax 1000, 990 plus a 33 ms
      // frame gives 1023 and stays there. The glide back keeps the last value.
      if (m_placeholder != nullptr && m_placeholder->rangeMax >= m_followTime) m_followTime += dt;
      followPose(player, &m_camera);
      break;
    case MovingBack:
      followPose(player, &pose);
      blend(pose, player, dt);
      break;
    default: break;
  }
}

const m3g_Transform* ap_GameCinematicMode::getCameraTransform() { return m_state != Inactive ? &m_camera : nullptr; }

void ap_GameCinematicMode::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_moveTime);
  out->writeInt(m_state);
  out->writeInt(m_followTime);
  out->writeInt(m_groupId);
}

void ap_GameCinematicMode::loadState(mid_DataInputStream* in) {
  // The fields must be read in the order saveState wrote them.
  m_moveTime = ap_UtilsRMS::readInt(in, 0, INT32_MAX);
  m_state = ap_UtilsRMS::readInt(in, Inactive, MovingBack);
  m_followTime = ap_UtilsRMS::readInt(in, 0, INT32_MAX);
  m_groupId = ap_UtilsRMS::readInt(in, -1, INT32_MAX);
  // The group comes back in restorePointers.
  m_group = nullptr;
  com_clear(&m_placeholder);
}

bool ap_GameCinematicMode::restorePointers() {
  // An id of -1 means no move was running, so everything returns to the idle state.
  if (m_groupId == -1) {
    m_group = nullptr;
    com_clear(&m_placeholder);
    m_state = Inactive;
    m_followTime = 0;
    m_moveTime = 0;
    return true;
  }
  ap_HashContainer* table = ap_GameObject::getRestoreTable();
  if (table == nullptr) return false;
  com_Ref<mid_Object> found;
  table->get(m_groupId, found.slot());
  if (!found || !com_isInstance<ap_GameScriptGroup>(found.get())) return false;
  com_Ref<ap_GameScriptGroup> group;
  com_guardedCast(group.slot(), found.get());
  m_group = group.get();
  // Needs m_group, whose record names the placeholder. If none is found, the restore fails.
  findPlaceholder();
  return m_placeholder != nullptr;
}
