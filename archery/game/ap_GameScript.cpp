/*
 * Runs a level's script: groups that wait for other groups, then start a cinematic or create
 * objects and effects, and flags that flip once their groups have ended. Each update lets the
 * groups with no outstanding prerequisites count down delays and activate entities. A finite group
 * ends when its entities are activated, their objects are gone and its timer has run out; it
 * reports to the game, and ap_GameScript::onItemDone() clears the matching bits in groups and
 * flags. The win condition is tested against those flags. Loading takes two passes, loadState()
 * for the values and restorePointers() for the objects.
 */
#include "ap_GameScript.h"

#include <cmath>

#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_GameSession.h"
#include "ap_IGame.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "ap_Sounds.h"
#include "ap_Statistics.h"
#include "ap_Types.h"
#include "ap_UtilsAlg.h"
#include "common/ap_HashContainer.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

// Prerequisites and flag items are kept in 32-bit masks; the level check
// refuses more.
constexpr int32_t MaxMaskItems = 32;

// One bit for each of n items: 3 gives binary 111. The full 32 bits need their own branch because
// shifting a 32-bit value by 32 is undefined.
uint32_t fullMask(int32_t n) {
  if (n <= 0) return 0;
  if (n >= MaxMaskItems) return 0xFFFFFFFFu;
  return (1u << n) - 1u;
}

// The instance ids when no MIDlet counts them (tools and tests).
int32_t localIds = -1;

// The first local id is 0, which suits loadState(), where a group's id is read as a non-negative
// number.
int32_t nextId() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet != nullptr) return midlet->nextUniqueId();
  localIds = (localIds + 1) & 0x7FFFFFFF;
  return localIds;
}

ap_HashContainer* restoreTable() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getRestoreTable() : nullptr;
}

// The live object saved under id, or null (with a pending class-cast
// exception when the id names something else).
bool resolveObject(int32_t id, ap_GameObject** out) {
  // Without a MIDlet there is no table, so no saved object can be found and restorePointers()
  // fails for a group that had one.
  ap_HashContainer* table = restoreTable();
  if (table == nullptr) return false;
  com_Ref<mid_Object> found;
  table->get(id, found.slot());
  if (!found) return false;
  com_guardedCast(out, found.get());
  return *out != nullptr;
}

}  // namespace

// --- Groups -------------------------------------------------------------------

com_ClassInfo* ap_GameScriptGroup::getClassInfo() {
  return com_ClassInfo::define<ap_GameScriptGroup, mid_Object>("ap_GameScriptGroup");
}
com_ClassInfo* ap_GameScriptGroup::getClass() const { return getClassInfo(); }

ap_GameScriptGroup::ap_GameScriptGroup(const ap_ScriptGroupData& data, ap_IGame* game, ap_GameSession* session)
    : m_data(data), m_infinity(data.getInfinity()), m_id(nextId()), m_game(game), m_session(session) {
  m_nameHash = ap_UtilsAlg::hash(data.getName());
  const int32_t n = data.getNumEntities() > 0 ? data.getNumEntities() : 0;
  // Both arrays must have the same length, since the loops index one by the size of the other. If
  // either can't be had, the group goes on with no entities.
  if (!m_entities.resize(n) || !m_order.resize(n)) {
    m_entities.resize(0);
    m_order.resize(0);
  }
  for (int32_t i = 0; i < m_entities.size(); ++i) {
    m_entities[i] = ap_ScriptEntityState();
    m_order[i] = i;
  }
  if (m_infinity) m_maxActive = pickProgressValue(m_infinity.word(4), m_infinity.word(8), false);
  ap_Sounds* sound = m_session != nullptr ? m_session->getSound() : nullptr;
  for (int32_t i = 0; i < m_entities.size(); ++i) {
    ap_ScriptEntityState& state = m_entities[i];
    state.data = data.getEntity(i);
    // A type 1 entity plays an effect and a sound at a placeholder. Both are fetched now, so
    // activation finds them ready; the destructor unloads the same sound range.
    if (state.data.getType() == 1) {
      m_game->getPlaceholder(&state.placeholder, state.data.string(32));
      if (sound != nullptr) sound->loadRange(state.data.word(52), state.data.word(56));
    }
  }
  // Marks the prerequisites that name this very group. Such a group repeats itself, and arm()
  // treats these bits apart from the others.
  const int32_t prerequisites = data.getNumPrerequisites();
  for (int32_t i = 0; i < prerequisites && i < MaxMaskItems; ++i)
    if (data.getPrerequisite(i) == data) m_selfMask |= 1u << i;
  if (data.string(32) != nullptr) {
    com_Ref<ap_GamePlaceholder> camera;
    m_game->getPlaceholder(camera.slot(), data.string(32));
  }
  // Comes last, because arming reads the entities' data, the self mask and the infinity record set
  // up above.
  arm();
}

ap_GameScriptGroup::~ap_GameScriptGroup() {
  ap_Sounds* sound = m_session != nullptr ? m_session->getSound() : nullptr;
  for (int32_t i = 0; i < m_entities.size(); ++i) {
    ap_ScriptEntityState& state = m_entities[i];
    if (state.data.getType() == 1 && sound != nullptr) sound->unloadRange(state.data.word(52), state.data.word(56));
    com_clear(&state.placeholder);
    com_clear(&state.object);
  }
}

// Gives 0 to n - 1, and 0 when there is no generator or no choice.
int32_t ap_GameScriptGroup::randomBelow(int32_t n) const {
  mid_Random* random = m_session != nullptr ? m_session->getRandom() : nullptr;
  if (random == nullptr || n <= 1) return 0;
  return random->nextInt(n);
}

// Draws a value between min and max. A finite group draws from the plain range; an infinite one
// draws around a mean that moves from min to max as its progress grows, or from max to min when
// reversed.
int32_t ap_GameScriptGroup::pickProgressValue(int32_t min, int32_t max, bool reversed) const {
  if (!m_infinity) {
    // A range written upside down (or a single value) has only its lower
    // end: drawing over a negative span would fail the generator.
    if (max <= min) return min;
    mid_Random* random = m_session != nullptr ? m_session->getRandom() : nullptr;
    if (random == nullptr) return min;
    ap_IntRange range;
    range.min = min;
    range.max = max;
    return range.getRandom(random);
  }
  const int32_t reach = m_infinity.word(12);
  const float p = static_cast<float>(m_progress) / (reach < 1 ? 1.0f : static_cast<float>(reach));
  float a, b;
  // The weights are held off 0 and 1 at both ends, so some spread remains there. For 2 to 10 at
  // the start the mean is 2 * 0.95 + 10 * 0.05 = 2.4 and the spread 0.76; halfway they are 6 and
  // 4.
  if (p < 0.05f) {
    a = 0.95f;
    b = 0.05f;
  } else if (p > 0.9f) {
    a = 0.1f;
    b = 0.9f;
  } else {
    a = 1.0f - p;
    b = p;
  }
  const float mean = reversed ? max * a + min * b : min * a + max * b;
  const float spread = 2.0f * a * b * static_cast<float>(max - min);
  // The added half makes the truncating conversion below round positive values to the nearest
  // integer.
  const float drawn = ap_UtilsAlg::gaussRandom(mean, spread) + 0.5f;
  // Far-out draws are cut before the conversion, which would not hold them.
  int32_t value = drawn >= 2.0e9f ? 2000000000 : (drawn <= -2.0e9f ? -2000000000 : static_cast<int32_t>(drawn));
  // The lower limit is applied last, so min wins if the range is upside down.
  if (value > max) value = max;
  if (value < min) value = min;
  return value;
}

// Makes the entity ready to be activated again. The delay is drawn reversed, so in an infinite
// group the waits tend to shorten as progress grows.
void ap_GameScriptGroup::resetEntity(ap_ScriptEntityState& state) {
  com_clear(&state.object);
  state.savedId = -1;
  state.delay = pickProgressValue(state.data.word(8), state.data.word(12), true);
  state.activated = false;
}

void ap_GameScriptGroup::arm() {
  m_outstanding = fullMask(m_data.getNumPrerequisites());
  m_done = false;
  // On the first run the group's own bit is dropped, or it would wait for itself for good; on
  // later runs it is the only one waited for. With another group as item 0 and itself as item 1,
  // the mask is binary 01 at first and 10 afterwards.
  if (m_selfMask != 0) m_outstanding = m_firstRun ? (m_outstanding & ~m_selfMask) : m_selfMask;
  for (int32_t i = 0; i < m_entities.size(); ++i) resetEntity(m_entities[i]);
  m_firstRun = false;
  m_pendingActivation = true;
  // A nonzero word 12 activates the entities one after another in random order. The pick must
  // follow the resets above, because it looks at the activated marks.
  if (m_data.word(12) != 0) m_currentPick = pickUnusedEntity();
  m_timer = m_data.word(8);
}

// Draws k among the entities not yet activated and walks to the k-th of them. With entity 0 used
// and 1 and 2 free, k = 1 gives 2. Returns -1 when none is left.
int32_t ap_GameScriptGroup::pickUnusedEntity() {
  int32_t unused = 0;
  for (int32_t i = 0; i < m_entities.size(); ++i)
    if (!m_entities[i].activated) ++unused;
  if (unused == 0) return -1;
  int32_t k = randomBelow(unused);
  for (int32_t i = 0; i < m_entities.size(); ++i) {
    if (m_entities[i].activated) continue;
    if (k-- == 0) return i;
  }
  return -1;
}

// While a prerequisite is outstanding, neither delays nor the timer run. arm() does not clear
// m_cinematicStarted, so a repeating group starts its cinematic on the first run and not again.
void ap_GameScriptGroup::update(int32_t dt) {
  if (m_outstanding != 0) return;
  if (m_data.string(32) != nullptr && !m_cinematicStarted) {
    m_cinematicStarted = true;
    m_game->startCinematic(m_data);
  }
  if (m_infinity)
    updateInfinite(dt);
  else
    updateFinite(dt);
}

void ap_GameScriptGroup::updateFinite(int32_t dt) {
  if (m_pendingActivation) {
    // Here all entities count down side by side, so the loop must visit each one and can't stop at
    // the first that is still waiting.
    if (m_data.word(12) == 0) {
      bool all = true;
      for (int32_t i = 0; i < m_entities.size(); ++i)
        if (!activateEnt(i, dt)) all = false;
      if (all) m_pendingActivation = false;
    } else {
      // The next entity is picked once the current one is out, so the delays run one after the
      // other. A pick of -1 means that none is left.
      if (m_currentPick != -1 && activateEnt(m_currentPick, dt)) m_currentPick = pickUnusedEntity();
      if (m_currentPick == -1) m_pendingActivation = false;
    }
  }
  if (m_timer > 0) m_timer = m_timer > dt ? m_timer - dt : 0;
  checkDone();
}

// Returns whether the entity is activated, now or from before. The call that brings the delay to 0
// still returns false: with a delay of 100 and steps of 40 it goes to 60, 20 and 0, and the fourth
// call activates.
bool ap_GameScriptGroup::activateEnt(int32_t i, int32_t dt) {
  ap_ScriptEntityState& state = m_entities[i];
  if (state.activated) return true;
  if (state.delay > 0) {
    state.delay = state.delay > dt ? state.delay - dt : 0;
    return false;
  }
  switch (state.data.getType()) {
    case 0: m_game->createObject(&state.object, state.data.getLevelObject(), ap_ScriptEntityData()); break;
    case 1: {
      m3g_Transform where;
      // The offset is applied after the placeholder's transform, so it lies along the
      // placeholder's own axes. The group keeps no object for an effect, so it does not count as
      // live or hold up the group's end.
      m_game->getPlaceholderTransform(state.placeholder, 0, &where);
      where.postTranslate(state.data.real(36), state.data.real(40), state.data.real(44));
      com_Ref<mid_Object> effect;
      m_game->createEffect(effect.slot(), state.data.word(28), &where);
      ap_Sounds* sound = m_session != nullptr ? m_session->getSound() : nullptr;
      if (sound != nullptr) {
        // Transforming the origin gives the effect's place, where the sound is played.
        float at[4] = {0, 0, 0, 1};
        where.transform(at);
        sound->playAtPosition(state.data.word(52), state.data.word(56), at);
      }
      break;
    }
    case 2: {
      // In an infinite group the pick leans to the front of the list at first and to its back
      // later, so the order of the objects in the level data matters.
      const int32_t n = state.data.getNumObjects();
      const int32_t pick = n > 0 ? pickProgressValue(0, n - 1, false) : 0;
      m_game->createObject(&state.object, state.data.getObject(pick), state.data);
      break;
    }
    default:
      ap_gameInfo()
          .write("ap_GameScriptGroup::activateEnt(): ")
          .write("unknown type = ")
          .write(state.data.getType())
          .write("\n");
      break;
  }
  // Set for an unknown type as well; otherwise that entity would keep the group from ever ending.
  state.activated = true;
  return true;
}

int32_t ap_GameScriptGroup::countLive() const {
  int32_t live = 0;
  for (int32_t i = 0; i < m_entities.size(); ++i)
    if (m_entities[i].object != nullptr) ++live;
  return live;
}

void ap_GameScriptGroup::updateInfinite(int32_t dt) {
  const int32_t reach = m_infinity.word(12);
  // The sum is made in 64 bits and held at reach. Progress already beyond reach stays where it is
  // instead of falling back.
  const int64_t grown = static_cast<int64_t>(m_progress) + dt;
  m_progress = grown > reach ? (reach > m_progress ? reach : m_progress) : static_cast<int32_t>(grown);
  // The number of objects wanted is redrawn after progress has moved by more than a fiftieth of
  // reach, not at each step: with a reach of 100000, after more than 2000.
  if (m_progress > m_lastDraw + reach / 50) {
    m_lastDraw = m_progress;
    m_maxActive = pickProgressValue(m_infinity.word(4), m_infinity.word(8), false);
  }
  const int32_t n = m_entities.size();
  // The order is shuffled at each update, so low indices are not favoured when few places are
  // open.
  for (int32_t k = 0; k < n; ++k) m_order[k] = k;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t r = randomBelow(n);
    const int32_t t = m_order[k];
    m_order[k] = m_order[r];
    m_order[r] = t;
  }
  // A delay counts down just in the entities this loop reaches, so while no place is open the
  // delays stand still.
  int32_t needed = m_maxActive - countLive();
  for (int32_t k = 0; k < n && needed > 0; ++k)
    if (activateEnt(m_order[k], dt)) --needed;
}

// Goes on after a match, so a group listed twice has both its bits cleared.
void ap_GameScriptGroup::onItemDone(const ap_ScriptGroupData& done) {
  const int32_t n = m_data.getNumPrerequisites();
  for (int32_t i = 0; i < n && i < MaxMaskItems; ++i)
    if (m_data.getPrerequisite(i) == done) m_outstanding &= ~(1u << i);
}

void ap_GameScriptGroup::onObjectDestroyed(ap_GameObject* object) {
  for (int32_t i = 0; i < m_entities.size(); ++i) {
    ap_ScriptEntityState& state = m_entities[i];
    if (state.object == nullptr || state.object != object) continue;
    // A finite group keeps the activated mark, so the lost object counts towards its end. An
    // infinite one resets the entity for another turn, and the cleared mark makes checkDone()
    // below return early.
    if (!m_infinity) {
      com_clear(&state.object);
      state.savedId = -1;
    } else {
      m_maxActive = pickProgressValue(m_infinity.word(4), m_infinity.word(8), false);
      m_lastDraw = m_progress;
      resetEntity(state);
    }
  }
  checkDone();
}

void ap_GameScriptGroup::checkDone() {
  if (m_done || m_timer >= 1) return;
  for (int32_t i = 0; i < m_entities.size(); ++i)
    if (!m_entities[i].activated || m_entities[i].object != nullptr) return;
  m_done = true;
  // Arming must come before the report at the end: the report is what clears the group's own bit,
  // and arming afterwards would set it again and stop the repetition. A group without
  // prerequisites is not armed again and keeps m_done, so it reports once.
  if (m_data.getNumPrerequisites() > 0) arm();
  if (m_data.string(32) != nullptr) {
    // Records the name of a group with a cinematic, which wasSeen() later looks up to allow
    // skipping it.
    ap_Statistics* records = m_session != nullptr ? m_session->getStatistics() : nullptr;
    if (records != nullptr) {
      com_Ref<ap_HashSet> seen;
      records->getCompletedGroups(seen.slot());
      if (seen) seen->add(m_nameHash);
    }
  }
  m_game->onScriptItemDone(m_data);
}

// Objects still alive keep a group active even after arming has made it wait again.
// updateInfinite() leaves m_pendingActivation set, so an infinite group stays active once its
// prerequisites are met.
bool ap_GameScriptGroup::isActive() const {
  if (countLive() > 0) return true;
  if (m_outstanding != 0) return false;
  return m_pendingActivation || m_timer > 0;
}

bool ap_GameScriptGroup::wasSeen() const {
  if (m_data.string(32) == nullptr) return false;
  ap_Statistics* records = m_session != nullptr ? m_session->getStatistics() : nullptr;
  if (records == nullptr) return false;
  com_Ref<ap_HashSet> seen;
  records->getCompletedGroups(seen.slot());
  return seen && seen->contains(m_nameHash);
}

// Entities still waiting are marked without being created, so the rest of the scene does not
// appear. Objects of type 2 are left alone, and the group still waits for them and for its timer.
void ap_GameScriptGroup::markAllActivated() {
  for (int32_t i = 0; i < m_entities.size(); ++i) {
    ap_ScriptEntityState& state = m_entities[i];
    state.activated = true;
    // The skipped scene's own actors leave at their next update, through
    // their destroyer, so the game hears of each and the group can end.
    if (state.data.getType() == 0 && state.object != nullptr) state.object->requestDestroy();
  }
}

// The share of reach covered so far, from 0 to 1. A reach below 1 is taken as 1 to avoid dividing
// by zero.
float ap_GameScriptGroup::getInfiniteProgress() const {
  const int32_t reach = m_infinity.word(12);
  float p = static_cast<float>(m_progress) / (reach < 1 ? 1.0f : static_cast<float>(reach));
  return p < 0 ? 0 : (p > 1 ? 1 : p);
}

// The order and types must match loadState(). Objects are written as ids, with -1 for none; the
// self mask is not written, since the constructor derives it from the level data.
void ap_GameScriptGroup::saveState(mid_DataOutputStream* out) const {
  out->writeInt(m_id);
  out->writeInt(static_cast<int32_t>(m_outstanding));
  out->writeBoolean(m_pendingActivation);
  out->writeBoolean(m_firstRun);
  out->writeInt(m_currentPick);
  out->writeBoolean(m_done);
  out->writeBoolean(m_cinematicStarted);
  out->writeInt(m_maxActive);
  out->writeInt(m_progress);
  out->writeInt(m_timer);
  for (int32_t i = 0; i < m_entities.size(); ++i) {
    const ap_ScriptEntityState& state = m_entities[i];
    out->writeInt(state.object != nullptr ? state.object->getId() : -1);
    out->writeInt(state.delay);
    out->writeBoolean(state.activated);
  }
}

void ap_GameScriptGroup::loadState(mid_DataInputStream* in) {
  m_id = ap_UtilsRMS::readNonNegativeInt(in);
  // The group enters the table under its saved id, so that others can find it by that id; a failed
  // entry marks the stream as bad.
  ap_HashContainer* table = restoreTable();
  if (table != nullptr && !in->hasError() && !table->put(m_id, this)) in->setError();
  m_outstanding = static_cast<uint32_t>(in->readInt());
  m_pendingActivation = in->readBoolean();
  m_firstRun = in->readBoolean();
  m_currentPick = ap_UtilsRMS::readInt(in, -1, m_entities.size());
  m_done = in->readBoolean();
  m_cinematicStarted = in->readBoolean();
  if (m_infinity)
    m_maxActive = ap_UtilsRMS::readInt(in, m_infinity.word(4), m_infinity.word(8));
  else
    m_maxActive = ap_UtilsRMS::readInt(in, -1, -1);
  m_progress = in->readInt();
  m_timer = in->readInt();
  for (int32_t i = 0; i < m_entities.size(); ++i) {
    ap_ScriptEntityState& state = m_entities[i];
    // The object itself may not be loaded yet, so only its id is kept here and restorePointers()
    // looks it up later.
    com_clear(&state.object);
    state.savedId = ap_UtilsRMS::readInt(in, -1, 0x7FFFFFFF);
    // The upper limit is the largest delay resetEntity() can draw. For words 500 and 200 it is
    // 500, because an upside-down range yields its first value.
    const int32_t lo = state.data.word(8), hi = state.data.word(12);
    state.delay = ap_UtilsRMS::readInt(in, 0, hi > lo ? hi : (lo > 0 ? lo : 0));
    state.activated = in->readBoolean();
  }
}

// Must run after the saved objects have entered the restore table. The first id that can't be
// resolved makes the whole restore fail.
bool ap_GameScriptGroup::restorePointers() {
  for (int32_t i = 0; i < m_entities.size(); ++i) {
    ap_ScriptEntityState& state = m_entities[i];
    if (state.savedId == -1) {
      com_clear(&state.object);
      continue;
    }
    if (!resolveObject(state.savedId, &state.object)) return false;
  }
  return true;
}

// --- Flags --------------------------------------------------------------------

com_ClassInfo* ap_GameScriptFlag::getClassInfo() {
  return com_ClassInfo::define<ap_GameScriptFlag, mid_Object>("ap_GameScriptFlag");
}
com_ClassInfo* ap_GameScriptFlag::getClass() const { return getClassInfo(); }

ap_GameScriptFlag::ap_GameScriptFlag(const ap_ScriptFlagData& data)
    : m_data(data), m_outstanding(fullMask(data.getNumItems())) {}

// The value is the initial one until all items are done, then its opposite. With word 8 at 0 and
// two items, the flag turns true when the second group ends. A flag without items keeps its
// initial value.
bool ap_GameScriptFlag::getValue() const {
  const bool initial = m_data.word(8) != 0;
  if (m_data.getNumItems() > 0 && m_outstanding == 0) return !initial;
  return initial;
}

// Bits are cleared and not set again during play, so a flipped flag stays flipped even if its
// groups run again.
void ap_GameScriptFlag::onItemDone(const ap_ScriptGroupData& done) {
  const int32_t n = m_data.getNumItems();
  for (int32_t i = 0; i < n && i < MaxMaskItems; ++i) {
    if (m_data.getItem(i) == done) {
      m_outstanding &= ~(1u << i);
      return;
    }
  }
}

// --- The script ---------------------------------------------------------------

com_ClassInfo* ap_GameScript::getClassInfo() {
  return com_ClassInfo::define<ap_GameScript, mid_Object>("ap_GameScript");
}
com_ClassInfo* ap_GameScript::getClass() const { return getClassInfo(); }

ap_GameScript::ap_GameScript(ap_IGame* game, ap_GameSession* session) : m_game(game), m_session(session) {
  const ap_LevelData* level = game->getLevelData();
  if (level != nullptr) m_data = level->getScript();
  const int32_t groups = m_data.getNumGroups();
  for (int32_t i = 0; i < groups; ++i) {
    com_Ref<ap_GameScriptGroup> group(new ap_GameScriptGroup(m_data.getGroup(i), game, session));
    m_groups.append(group.get());
    // Word 20 is the group's share of the gauge's full length, while onItemDone() advances by 1
    // for each ending. A group with 3 there thus has to end three times to fill its share.
    m_progressMax += m_data.getGroup(i).word(20);
  }
  const int32_t flags = m_data.getNumFlags();
  for (int32_t i = 0; i < flags; ++i) {
    com_Ref<ap_GameScriptFlag> flag(new ap_GameScriptFlag(m_data.getFlag(i)));
    m_flags.append(flag.get());
  }
}

ap_GameScript::~ap_GameScript() {
  m_groups.clear();
  m_flags.clear();
}

void ap_GameScript::update(int32_t dt) {
  for (int32_t i = 0; i < m_groups.size(); ++i) m_groups[i]->update(dt);
  // Tested after the groups, so one that ends in this step can already count.
  if (m_game->checkFlagCondition(m_data.getWinCondition())) m_game->setGameState(1);
}

// The notice also goes to the group that ended, which is how a group that lists itself gets
// started again.
void ap_GameScript::onItemDone(const ap_ScriptGroupData& done) {
  for (int32_t i = 0; i < m_groups.size(); ++i) m_groups[i]->onItemDone(done);
  for (int32_t i = 0; i < m_flags.size(); ++i) m_flags[i]->onItemDone(done);
  if (done.word(20) != 0) m_game->advanceProgress(1);
}

void ap_GameScript::onObjectDestroyed(ap_GameObject* object) {
  for (int32_t i = 0; i < m_groups.size(); ++i) m_groups[i]->onObjectDestroyed(object);
}

void ap_GameScript::advanceProgress(int32_t amount) {
  if (amount <= 0) return;
  // Compares with what is left rather than adding first, so a large amount can't overflow: at 4 of
  // 5, an amount of 3 gives 5.
  m_progress = amount > m_progressMax - m_progress ? m_progressMax : m_progress + amount;
}

// No condition at all holds, but one that lists no flags does not. Otherwise every forbidden flag
// must be false and every required one true. An unknown flag reads as false, so it fails as
// required and passes as forbidden.
bool ap_GameScript::checkFlagCondition(const ap_FlagConditionData& condition) const {
  if (!condition) return true;
  const int32_t required = condition.getNumRequired();
  const int32_t forbidden = condition.getNumForbidden();
  if (required <= 0 && forbidden <= 0) return false;
  for (int32_t i = 0; i < forbidden; ++i)
    if (getFlagValue(condition.getForbidden(i))) return false;
  for (int32_t i = 0; i < required; ++i)
    if (!getFlagValue(condition.getRequired(i))) return false;
  return true;
}

// Returns the index for getFlagValue(), or -1 after logging the name. getFlagValue() answers false
// for -1, so callers can pass the result on unchecked.
int32_t ap_GameScript::findFlag(const mid_String* name) const {
  if (name != nullptr) {
    for (int32_t i = 0; i < m_flags.size(); ++i)
      if (ap_sameNameIgnoringCase(m_flags[i]->getData().getName(), name)) return i;
  }
  ap_gameInfo().write("ap_GameScript::findFlag(): Flag ");
  if (name != nullptr) ap_gameInfo().write(name->chars());
  ap_gameInfo().write(" is not found\n");
  return -1;
}

bool ap_GameScript::getFlagValue(int32_t flag) const {
  if (flag < 0 || flag >= m_flags.size()) return false;
  return m_flags[flag]->getValue();
}

bool ap_GameScript::getFlagValue(const ap_ScriptFlagData& flag) const {
  for (int32_t i = 0; i < m_flags.size(); ++i)
    if (m_flags[i]->getData() == flag) return m_flags[i]->getValue();
  ap_gameInfo().write("ap_GameScript::getFlagValue(").write(flag.getName()).write(")");
  ap_gameInfo().write(" ERROR: flag is not found\n");
  return false;
}

// Skips at most one cinematic: the first active one whose group has been completed before. One
// that is being watched for the first time plays on.
void ap_GameScript::skipCinematic() {
  for (int32_t i = 0; i < m_groups.size(); ++i) {
    ap_GameScriptGroup* group = m_groups[i];
    if (group->getData().string(32) != nullptr && group->isActive() && group->wasSeen()) {
      group->markAllActivated();
      return;
    }
  }
}

// No counts are written. Loading takes the numbers of groups and flags from the level's script, so
// the same level must be set up before the state is read.
void ap_GameScript::saveState(mid_DataOutputStream* out) const {
  for (int32_t i = 0; i < m_groups.size(); ++i) m_groups[i]->saveState(out);
  for (int32_t i = 0; i < m_flags.size(); ++i) out->writeInt(static_cast<int32_t>(m_flags[i]->getOutstanding()));
  out->writeInt(m_progress);
}

void ap_GameScript::loadState(mid_DataInputStream* in) {
  for (int32_t i = 0; i < m_groups.size() && !in->hasError(); ++i) m_groups[i]->loadState(in);
  for (int32_t i = 0; i < m_flags.size(); ++i) m_flags[i]->setOutstanding(static_cast<uint32_t>(in->readInt()));
  // The gauge never shows more waves than the level has.
  m_progress = ap_UtilsRMS::readInt(in, 0, m_progressMax);
}

bool ap_GameScript::restorePointers() {
  for (int32_t i = 0; i < m_groups.size(); ++i)
    if (!m_groups[i]->restorePointers()) return false;
  return true;
}
