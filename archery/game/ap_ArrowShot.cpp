/*
 * Holds an arrow's launch values together with its predicted outcome and the list of hits
 * registered for it. The list lies in two parallel arrays that grow together, entry i of one
 * belonging to entry i of the other. A shot is started by initFromBow, filled with hits by
 * addExtraTarget and then questioned or copied. A saved shot comes back in two steps: loadState
 * reads the fields, and restorePointers then restores the target references.
 */
#include "ap_ArrowShot.h"

#include "ap_GameObject.h"
#include "ap_RMS.h"
#include "common/com_Ref.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

constexpr int32_t FirstExtraCapacity = 10;
constexpr int32_t MaxHitTime = 16000;

}  // namespace

ap_ArrowShot::ap_ArrowShot() = default;

// The member initializers have already given an empty list, which copyFrom relies on when it
// clears and reserves.
ap_ArrowShot::ap_ArrowShot(const ap_ArrowShot& other) { copyFrom(other); }

ap_ArrowShot& ap_ArrowShot::operator=(const ap_ArrowShot& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

ap_ArrowShot::~ap_ArrowShot() {
  delete[] m_extraTargets;
  delete[] m_extraValues;
}

// The arrays and their capacity stay, so a shot that is filled again can do without a new
// allocation.
void ap_ArrowShot::clearExtraTargets() {
  for (int32_t i = 0; i < m_extraCount; ++i) m_extraTargets[i].reset();
  m_extraCount = 0;
}

// Grows to one and a half times the needed length, as the saved game's
// other lists do, so a long registration run reallocates rarely.
void ap_ArrowShot::reserveExtraTargets(int32_t needed) {
  if (needed <= m_extraCapacity) return;
  // A first need of 1 gives 10 places; a later need of 11 gives 11 + 5 = 16. A first need of 12,
  // as in a copy, gives 18.
  const int32_t capacity =
      m_extraCapacity == 0 && needed <= FirstExtraCapacity ? FirstExtraCapacity : needed + needed / 2;
  auto* targets = new ap_GameObjectAimRef[capacity];
  auto* values = new int32_t[capacity]();
  // The used entries move over before the old arrays are deleted.
  for (int32_t i = 0; i < m_extraCount; ++i) {
    targets[i] = m_extraTargets[i];
    values[i] = m_extraValues[i];
  }
  delete[] m_extraTargets;
  delete[] m_extraValues;
  m_extraTargets = targets;
  m_extraValues = values;
  m_extraCapacity = capacity;
}

void ap_ArrowShot::reset() {
  hitsLevel = false;
  for (float& c : velocityCorrection) c = 0.0f;
  hitTarget.reset();
  homingTarget.reset();
  hitTime = 0;
  hitPoint[0] = hitPoint[1] = hitPoint[2] = 0.0f;
  // The fourth component 1 marks a position, so a transform's translation applies to it.
  hitPoint[3] = 1.0f;
  hitTransform.setIdentity();
  clearExtraTargets();
}

// Only kind and speed are taken from the aim; its target is not, and homingTarget is empty
// afterwards. A speed of 2.0 gives a launch speed of 11.
void ap_ArrowShot::initFromBow(const ap_BowAim& aim, const m3g_Transform& transform) {
  reset();
  kind = aim.kind;
  speed = aim.speed;
  launchSpeed = toLaunchSpeed(speed);
  startTransform = transform;
}

void ap_ArrowShot::copyFrom(const ap_ArrowShot& other) {
  // Without this test a shot copied onto itself would clear its own list before reading it.
  if (this == &other) return;
  hitsLevel = other.hitsLevel;
  hitTarget = other.hitTarget;
  homingTarget = other.homingTarget;
  startTransform = other.startTransform;
  hitTransform = other.hitTransform;
  speed = other.speed;
  launchSpeed = other.launchSpeed;
  for (int32_t i = 0; i < 4; ++i) {
    velocityCorrection[i] = other.velocityCorrection[i];
    hitPoint[i] = other.hitPoint[i];
  }
  hitTime = other.hitTime;
  kind = other.kind;
  // Cleared before reserving, so that growing does not carry over entries about to be replaced.
  clearExtraTargets();
  reserveExtraTargets(other.m_extraCount);
  for (int32_t i = 0; i < other.m_extraCount; ++i) {
    m_extraTargets[i] = other.m_extraTargets[i];
    m_extraValues[i] = other.m_extraValues[i];
  }
  m_extraCount = other.m_extraCount;
}

void ap_ArrowShot::addExtraTarget(ap_GameObject* object, ap_GameObjectAim* aim, int32_t value) {
  // May replace both arrays, so it has to come before they are indexed.
  reserveExtraTargets(m_extraCount + 1);
  m_extraTargets[m_extraCount].set(object, aim);
  m_extraValues[m_extraCount] = value;
  ++m_extraCount;
}

bool ap_ArrowShot::isTargetPartGone() const {
  if (!hitTarget.isValid()) return true;
  ap_GameObjectAim* aim = hitTarget.getAim();
  // A hit that cannot be tied to a part, for want of an aim, a record or a part index, counts as
  // not gone.
  if (aim == nullptr || !aim->getRecord()) return false;
  com_Ref<ap_GameObject> object;
  hitTarget.getObject(object.slot());
  const int32_t part = object->getPartIndex(aim->getRecord(), 0);
  if (part == -1) return false;
  return !object->isPartOn(part);
}

// The cheap tests come first, and validity is settled before the aim and its record are read. A
// second registered hit, even on the same object, rules the camera out.
bool ap_ArrowShot::wantsFollowCamera(int32_t gameMode) const {
  if (gameMode == 1 || gameMode == 3) return false;
  if (kind != 0 && kind != 1) return false;
  if (m_extraCount != 1 || !hitTarget.isValid()) return false;
  ap_GameObjectAim* aim = hitTarget.getAim();
  if (aim == nullptr || !aim->getRecord() || !aim->getRecord().isFatal()) return false;
  com_Ref<ap_GameObject> object;
  hitTarget.getObject(object.slot());
  return endsObject(object.get());
}

bool ap_ArrowShot::endsObject(ap_GameObject* object) {
  ap_GameObjectStates* states = object != nullptr ? object->getStates() : nullptr;
  if (states == nullptr || !states->hasCurrent()) return false;
  // Later entries copy the hit points of the one before: the last entry
  // holds what the registered hits leave.
  return states->getEntry(states->getCount() - 1).hitPoints_ <= 0;
}

// The order and types of the writes are the format: loadState reads the same sequence, so a new
// field must go into both at the same place.
void ap_ArrowShot::saveState(mid_DataOutputStream* out) const {
  out->writeFloat(speed);
  out->writeFloat(launchSpeed);
  ap_UtilsRMS::writeVector(out, velocityCorrection);
  // Copied because writeTransform is given a pointer to a non-const transform, which a const
  // method cannot take from its members.
  m3g_Transform start = startTransform;
  ap_UtilsRMS::writeTransform(out, &start);
  m3g_Transform hit = hitTransform;
  ap_UtilsRMS::writeTransform(out, &hit);
  out->writeBoolean(hitsLevel);
  hitTarget.saveState(out);
  homingTarget.saveState(out);
  ap_UtilsRMS::writeVector(out, hitPoint);
  out->writeInt(hitTime);
  out->writeInt(kind);
  out->writeInt(m_extraCount);
  for (int32_t i = 0; i < m_extraCount; ++i) {
    m_extraTargets[i].saveState(out);
    out->writeInt(m_extraValues[i]);
  }
}

void ap_ArrowShot::loadState(mid_DataInputStream* in) {
  // Empties the list, since the entries below are counted up from zero.
  reset();
  speed = ap_UtilsRMS::readFloat(in, 0.0f, 10000.0f);
  launchSpeed = ap_UtilsRMS::readFloat(in, 0.0f, 10000.0f);
  ap_UtilsRMS::readVector(in, velocityCorrection, 100.0f);
  // A correction is a direction, so its fourth component is 0, while the hit point further down
  // gets 1.
  velocityCorrection[3] = 0.0f;
  ap_UtilsRMS::readTransform(in, &startTransform, 10000.0f);
  ap_UtilsRMS::readTransform(in, &hitTransform, 10000.0f);
  hitsLevel = in->readBoolean();
  hitTarget.loadState(in);
  homingTarget.loadState(in);
  ap_UtilsRMS::readVector(in, hitPoint, 10000.0f);
  hitPoint[3] = 1.0f;
  // No flight is predicted beyond 8000 ms nor loads beyond 16000: a
  // later hit time would keep a damaged save's arrow flying for ever.
  hitTime = ap_UtilsRMS::readInt(in, 0, MaxHitTime);
  kind = ap_UtilsRMS::readInt(in, 0, 4);
  const int32_t n = ap_UtilsRMS::readInt(in, 0, 10000);
  // The error test ends the loop when the stream fails, whatever count was read. The count grows
  // with the entries, so m_extraCount matches what the list holds.
  for (int32_t i = 0; i < n && !in->hasError(); ++i) {
    reserveExtraTargets(m_extraCount + 1);
    m_extraTargets[m_extraCount].loadState(in);
    m_extraValues[m_extraCount] = ap_UtilsRMS::readInt(in, -100, 0);
    ++m_extraCount;
  }
}

bool ap_ArrowShot::restorePointers() {
  bool ok = hitTarget.restorePointers();
  // The call stands left of && so that it runs even after an earlier failure; the other way round,
  // the remaining references would be left unrestored.
  ok = homingTarget.restorePointers() && ok;
  for (int32_t i = 0; i < m_extraCount; ++i) ok = m_extraTargets[i].restorePointers() && ok;
  return ok;
}
