// The game root's arrow operations: launching with the follow camera, the
// camera letting go of an arrow, and what a hit sets off (sounds, the hit
// effect, the camera's switch to the struck object and the scores).
#include "ap_ArrowShot.h"
#include "ap_Game.h"
#include "ap_GameArrows.h"
#include "ap_GameEffect.h"
#include "ap_GameObject.h"
#include "ap_GameParts.h"
#include "ap_GameScores.h"
#include "ap_GameSession.h"
#include "ap_Sounds.h"
#include "common/com_Ref.h"

namespace {

constexpr int32_t FreezingKind = 3;
constexpr int32_t ExplosiveKind = 4;
// Effects of a hit that ends its object (or freezes it) and of a blast.
constexpr int32_t FinalHitEffect = 7;
constexpr int32_t BlastEffect = 8;
constexpr int32_t BlastSounds[2] = {54, 56};

}  // namespace

void ap_Game::launchArrow(ap_GameArrow** out, const ap_ArrowShot* shot) {
  if (shot == nullptr) return;
  com_Ref<ap_GameArrow> arrow;
  m_arrows->launchArrow(arrow.slot(), *shot);
  // The camera rides along with a shot that will end its target.
  if (arrow && shot->wantsFollowCamera(m_session->getGameMode())) {
    resetBowAim();
    m_renderer->setFollowedArrow(arrow.get());
    m_player->updateCanAct();
  }
  if (out != nullptr) com_store(out, arrow.get());
}

void ap_Game::stopFollowingArrow(ap_GameArrow* arrow) {
  if (arrow != nullptr && m_renderer->getFollowedArrow() == arrow) m_renderer->setFollowedArrow(nullptr);
}

void ap_Game::getFollowedArrow(ap_GameArrow** out) { com_store(out, m_renderer->getFollowedArrow()); }

void ap_Game::processArrowHit(ap_GameArrow* arrow, const ap_ArrowShot* shot) {
  if (arrow == nullptr || shot == nullptr) return;
  const m3g_Transform& at = arrow->getTransform();
  const float position[3] = {*at.get(3), *at.get(7), *at.get(11)};
  // The first frame of a new game stays silent.
  ap_Sounds* sound = m_updateFlag ? nullptr : m_session->getSound();
  const bool valid = shot->hitTarget.isValid();
  bool final = false;
  ap_AimData record;
  if (valid) {
    com_Ref<ap_GameObject> object;
    shot->hitTarget.getObject(object.slot());
    ap_GameObjectAim* aim = shot->hitTarget.getAim();
    if (aim != nullptr) record = aim->getRecord();
    if (m_renderer->getFollowedArrow() == arrow) m_renderer->setFollowedObject(object.get());
    final = ap_ArrowShot::endsObject(object.get());
    // A blast has sounds of its own, and so has the end of an object
    // marked silent.
    const bool silenced = (final || shot->kind == FreezingKind) && object && object->isSilentOnFinalHit();
    if (sound != nullptr && shot->kind != ExplosiveKind && !silenced && record)
      sound->playAtPosition(record.getSoundFirst(), record.getSoundLast(), position);
  }
  int32_t effect = -1;
  if (shot->kind == ExplosiveKind) {
    effect = BlastEffect;
    if (sound != nullptr) sound->playAtPosition(BlastSounds[0], BlastSounds[1], position);
  } else if (final || shot->kind == FreezingKind) {
    effect = FinalHitEffect;
  } else if (valid && record) {
    effect = record.getHitEffect();
  }
  if (effect >= 0 && effect != ap_GameEffect::None) {
    com_Ref<mid_Object> made;
    m_effects->createEffectNear(made.slot(), effect, &at);
  }
  // The shot's registrations are what it struck; the scores count them.
  const int32_t count = shot->getExtraTargetCount();
  if (count == 0) return;
  auto* hits = new ap_ScoreHit[count];
  for (int32_t i = 0; i < count; ++i) {
    const ap_GameObjectAimRef& target = shot->getExtraTarget(i);
    ap_GameObjectAim* aim = target.getAim();
    hits[i].valid = aim != nullptr;
    if (aim != nullptr) hits[i].aim = aim->getRecord();
    hits[i].value = shot->getExtraValue(i);
    for (int32_t k = 0; k < 3; ++k) hits[i].position[k] = position[k];
  }
  processArrowHit(hits, count);
  delete[] hits;
}
