/*
 * Runs the memory game's pairs and hands out bonuses. The constructor searches the level for
 * memory plates and, if there are some, loads the pictures and shuffles them. A plate gets its
 * picture index from nextBonusSlot(), and setBonusValue() takes that index back with the face now
 * up, compares the flags of the pairs and moves plates between states. Apart from that,
 * applyBonus() draws one of the bonuses an animation allows. After loadState(), restorePointers()
 * has to turn the saved ids back into plates.
 */
#include "ap_GameBonuses.h"

#include "ap_GameBehaviours.h"
#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameSession.h"
#include "ap_IGame.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "common/ap_HashContainer.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

namespace {

constexpr int32_t MemoryPlateBehaviour = 6;

bool isMemoryPlate(const ap_LevelObjectData& object) {
  const ap_LevelBehaviourData behaviour = object.getBehaviour();
  return behaviour && behaviour.getType() == MemoryPlateBehaviour;
}

}  // namespace

com_ClassInfo* ap_GameBonuses::getClassInfo() {
  return com_ClassInfo::define<ap_GameBonuses, mid_Object>("ap_GameBonuses");
}
com_ClassInfo* ap_GameBonuses::getClass() const { return getClassInfo(); }

ap_GameBonuses::ap_GameBonuses(ap_IGame* game, ap_GameSession* session) : m_game(game), m_session(session) {
  // Without memory plates these stay -1, which nextBonusSlot() hands out as no picture.
  for (int32_t& picture : m_order) picture = -1;
  detectMemoryLevel();
  // The shuffle draws from the session's generator at once; without one draw() returns 0 and the
  // deal is the same each time.
  if (m_memoryLevel) setupMemoryPlates();
}

ap_GameBonuses::~ap_GameBonuses() {
  for (Pair& pair : m_pairs) {
    com_clear(&pair.picture);
    com_clear(&pair.plateA);
    com_clear(&pair.plateB);
  }
}

int32_t ap_GameBonuses::draw(int32_t n) const {
  mid_Random* random = m_session != nullptr ? m_session->getRandom() : nullptr;
  if (random == nullptr || n <= 0) return 0;
  const int32_t r = random->nextInt();
  // Masking the sign bit keeps the index from going negative: r = -1 becomes 2147483647, the shift
  // makes it 2097151, and with n = 14 the result is 7.
  return ((r & 0x7FFFFFFF) >> 10) % n;
}

void ap_GameBonuses::detectMemoryLevel() {
  const ap_LevelData* level = m_game->getLevelData();
  if (level == nullptr) return;
  // One plate among the objects or the bullets is enough. The flag also decides whether a record
  // is written and read, so it has to come out the same for both.
  for (int32_t i = 0; i < level->getNumObjects(); ++i)
    if (isMemoryPlate(level->getObject(i))) m_memoryLevel = true;
  for (int32_t i = 0; i < level->getNumBullets(); ++i)
    if (isMemoryPlate(level->getBullet(i))) m_memoryLevel = true;
}

void ap_GameBonuses::setupMemoryPlates() {
  com_Ref<mid_String> scene;
  mid_String::create(scene.slot(), "/mpc.m3g");
  for (int32_t i = 0; i < Pictures; ++i) {
    char name[] = "/mp1.ctx";
    // Puts the digit in place: i = 4 gives /mp5.ctx. A single character allows nine pictures at
    // most.
    name[3] = static_cast<char>('1' + i);
    com_Ref<mid_String> texture;
    mid_String::create(texture.slot(), name);
    m_game->loadM3G(&m_pairs[i].picture, scene.get(), texture.get(), nullptr);
  }
  int32_t list[Pictures] = {0, 1, 2, 3, 4, 5, 6};
  for (int32_t i = 0; i < Pictures; ++i) {
    const int32_t r = draw(Pictures);
    const int32_t t = list[i];
    list[i] = list[r];
    list[r] = t;
  }
  // Places 0 and 1 get list[0], 2 and 3 get list[1], and so on. The swaps below only move entries,
  // so a picture keeps its two places.
  for (int32_t i = 0; i < Plates; ++i) m_order[i] = list[i / 2];
  for (int32_t i = 0; i < Plates; ++i) {
    const int32_t r = draw(Plates);
    const int32_t t = m_order[i];
    m_order[i] = m_order[r];
    m_order[r] = t;
  }
}

void ap_GameBonuses::applyBonusStage(int32_t stage) {
  // Stages count in mode 0 only. Stage 2 is a known one that changes nothing, so it is kept out of
  // the log.
  if (m_session->getGameMode() != 0) return;
  switch (stage) {
    case 1: m_game->setGameState(3); break;
    case 0: m_game->setGameState(4); break;
    case 2: break;
    default: ap_gameInfo().write("ap_GameBonuses::applyBonusStage(): unknown stage = ").write(stage).write("\n"); break;
  }
}

void ap_GameBonuses::applyBonus(const m3g_Transform& where, const ap_AnimData& anim) {
  // Eight places are just enough: one for score, one for hearts and six for kinds 2..7.
  int32_t candidates[8];
  int32_t n = 0;
  const int32_t mode = m_session->getGameMode();
  const bool hearts = anim.word(72) != 0;
  if (mode != 2 && anim.word(68) > 0) candidates[n++] = 1;
  if (hearts && m_game->canAddHearts()) candidates[n++] = 0;
  if (m_game->canShoot()) {
    for (int32_t kind = 2; kind <= 7; ++kind) {
      // The flags lie four apart from 76 to 96, so kind 5 reads 88. In mode 2 the hearts flag
      // allows all six kinds at once.
      const bool allowed = (mode == 2 && hearts) || anim.word(76 + 4 * (kind - 2)) != 0;
      if (allowed && n < 8) candidates[n++] = kind;
    }
  }
  if (n == 0) return;
  // The order of the candidates matters only without a generator, when draw() gives 0 and the
  // first one wins.
  const int32_t code = candidates[draw(n)];
  if (code == 1)
    m_game->addScore(&where, anim.word(68));
  else if (code == 0)
    m_game->addHearts(&where);
  else
    m_game->applyArrowBonus(&where, code);
}

int32_t ap_GameBonuses::nextBonusSlot(ap_GameObject* plate) {
  // Places are given out in the order of the calls, so a repeated call for one plate uses up
  // another place.
  const int32_t index = m_order[m_nextPlate];
  m_nextPlate = (m_nextPlate + 1) % Plates;
  if (index < 0 || index >= Pictures) return index;
  Pair& pair = m_pairs[index];
  // The first plate to draw a picture becomes side A and a later one side B; both are held by
  // count.
  if (pair.plateA == nullptr)
    com_store(&pair.plateA, plate);
  else
    com_store(&pair.plateB, plate);
  return index;
}

void ap_GameBonuses::plateOf(ap_GameObject* object, ap_GameBehaviourMemPlate** out) {
  // Callers test the result, as an object may be null or have another behaviour.
  com_guardedCast(out, object != nullptr ? object->getBehaviour() : nullptr);
}

void ap_GameBonuses::setBonusValue(ap_GameObject* plate, int32_t index, bool faceUp) {
  if (index < 0 || index >= Pictures) return;
  Pair& pair = m_pairs[index];
  if (plate != nullptr && plate == pair.plateA)
    pair.faceUpA = faceUp;
  else if (plate != nullptr && plate == pair.plateB)
    pair.faceUpB = faceUp;
  com_Ref<ap_GameBehaviourMemPlate> self;
  plateOf(plate, self.slot());
  // The flag is already lowered above, so only the state is left to set; 0 is Folded.
  if (!faceUp) {
    if (self) self->setState(0);
    return;
  }
  // One side was just raised, so equal flags mean both are up: a match. The loop skips the plate
  // itself and gives it and its partner state 2, UnfoldedPrize.
  if (pair.faceUpA == pair.faceUpB) {
    for (ap_GameObject* other : {pair.plateA, pair.plateB}) {
      com_Ref<ap_GameBehaviourMemPlate> behaviour;
      plateOf(other, behaviour.slot());
      if (self && behaviour && behaviour.get() != self.get()) self->setPlateState(behaviour.get(), 2);
    }
    return;
  }
  for (int32_t i = 0; i < Pictures; ++i) {
    Pair& open = m_pairs[i];
    // Unequal flags mark a picture with a single plate up. Matched pairs have both flags set and
    // are passed over.
    if (i == index || open.faceUpA == open.faceUpB) continue;
    com_Ref<ap_GameBehaviourMemPlate> other;
    plateOf(open.faceUpA ? open.plateA : open.plateB, other.slot());
    if (self && other) self->setPlateState(other.get(), 4);
    // All four flags drop at once, though the plates stay open until their plans end. If pictures
    // 2 and 5 did not match, the next plate turned up counts as a first one again.
    open.faceUpA = open.faceUpB = false;
    pair.faceUpA = pair.faceUpB = false;
    return;
  }
  // No other plate is open, so this one waits as Unfolded for its partner.
  if (self) self->setState(1);
}

void ap_GameBonuses::saveState(mid_DataOutputStream* out) const {
  if (!m_memoryLevel) return;
  for (int32_t picture : m_order) out->writeInt(picture);
  for (const Pair& pair : m_pairs) {
    // Ids stand in for the pointers, with -1 for a side no plate has taken.
    out->writeInt(pair.plateA != nullptr ? pair.plateA->getId() : -1);
    out->writeInt(pair.plateB != nullptr ? pair.plateB->getId() : -1);
    out->writeBoolean(pair.faceUpA);
    out->writeBoolean(pair.faceUpB);
  }
}

void ap_GameBonuses::loadState(mid_DataInputStream* in) {
  if (!m_memoryLevel) return;
  for (int32_t& picture : m_order) picture = ap_UtilsRMS::readInt(in, 0, Pictures - 1);
  for (Pair& pair : m_pairs) {
    // Only the ids are kept for now; restorePointers() looks the plates up.
    pair.savedA = in->readInt();
    pair.savedB = in->readInt();
    pair.faceUpA = in->readBoolean();
    pair.faceUpB = in->readBoolean();
  }
}

bool ap_GameBonuses::restorePointers() {
  if (!m_memoryLevel) return true;
  ap_Midlet* midlet = ap_Midlet::getInstance();
  ap_HashContainer* table = midlet != nullptr ? midlet->getRestoreTable() : nullptr;
  for (Pair& pair : m_pairs) {
    for (int side = 0; side < 2; ++side) {
      const int32_t id = side == 0 ? pair.savedA : pair.savedB;
      ap_GameObject** slot = side == 0 ? &pair.plateA : &pair.plateB;
      if (id == -1) {
        com_clear(slot);
        continue;
      }
      // Tested after the -1 case, so a record without plates loads even when there is no table.
      if (table == nullptr) return false;
      com_Ref<mid_Object> found;
      table->get(id, found.slot());
      if (!found) return false;
      com_guardedCast(slot, found.get());
      // An object of another class under the saved id fails the restore, just as an unknown id
      // does.
      if (*slot == nullptr) return false;
    }
  }
  return true;
}
