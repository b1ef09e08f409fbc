/*
 * Plans what a game object does as a schedule of entries, each one step of a route with a begin
 * and an end time. setTime finds the entry that covers the given time, extends the schedule when
 * none does, and lets that entry's state object compute m_frame. processEvents then collects what
 * happened up to that time, drops the past entries and shifts the rest so that the present is 0
 * again. Hits, freezing and shattering normally end the current entry at the present time and plan
 * anew behind it. m_current indexes m_entries, so both must change together.
 */
#include "ap_GameObjectStates.h"

#include <climits>

#include "ap_GOStates.h"
#include "ap_GameLog.h"
#include "ap_GameObject.h"
#include "ap_RMS.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"
#include "midp/mid_StringBuffer.h"

namespace {

const char* const RouteNames[] = {"INITIAL", "NORMAL", "INJURED", "DEAD"};
const char* const AnimNames[] = {"IDLE", "MOVING", "SHOOTING", "ATTACKING", "INJURED", "DYING", "TERMINAL"};

const char* routeName(int32_t type) { return type >= 0 && type < 4 ? RouteNames[type] : "?"; }
const char* animName(int32_t type) { return type >= 0 && type < 7 ? AnimNames[type] : "?"; }

// Subtracts in 64 bits and clamps to half the 32-bit range. Half is enough room that the
// difference of two such results still fits: 1073741823 - (-1073741824) = 2147483647.
int32_t saturatedDifference(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return d < INT32_MIN / 2 ? INT32_MIN / 2 : d > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<int32_t>(d);
}

int32_t clampPercent(int64_t v) { return v < 0 ? 0 : v > 100 ? 100 : static_cast<int32_t>(v); }

// The state object of a step or animation type; null outside 0..6.
const ap_GOStateBase* stateFor(ap_GameObject* owner, int32_t type) {
  com_Ref<ap_GOSContainer> container;
  if (owner != nullptr) owner->getStateContainer(container.slot());
  // The container outlives this call: the population holds it.
  return container ? container->state(type) : nullptr;
}

}  // namespace

// The index counts only among the animations of the step's type, so it has no meaning without the
// step. The result can be empty; appendStep tests for that before it asks for the type.
ap_AnimData ap_GOSEntry::getAnim() const { return type.getAnim(getStep().getType(), levAnimIdx_); }

int32_t ap_GOSEntry::ms(int32_t frames) const {
  const int32_t rate = type.getFrameRate();
  if (rate == 0) return 0;
  // Multiplied in 64 bits before the division, so large frame counts do not overflow: 45 frames at
  // a rate of 30 give 45000 / 30 = 1500 ms.
  return static_cast<int32_t>(static_cast<int64_t>(frames) * 1000 / rate);
}

// A mesh named by the animation wins. Otherwise it is the mesh with the highest threshold the hit
// points still reach, the later one on a tie. With thresholds 70, 30 and -1, 50 hit points choose
// the second mesh and 20 choose the third. If none qualifies, mesh 0 is used.
int32_t ap_GOSEntry::getActiveMesh() const {
  const int32_t mesh = getAnim().getMeshIndex();
  if (mesh != -1) return mesh;
  int32_t best = 0, bestHp = INT32_MIN;
  bool any = false;
  for (int32_t i = 0; i < type.getNumMeshes(); ++i) {
    const int32_t minHp = type.getMesh(i).getMinHitPoints();
    if (minHp == -1) {
      // Always qualifies, with the least threshold.
      if (!any || bestHp <= -1) {
        best = i;
        bestHp = -1;
        any = true;
      }
      continue;
    }
    if (minHp <= hitPoints_ && (!any || minHp >= bestHp)) {
      best = i;
      bestHp = minHp;
      any = true;
    }
  }
  return any ? best : 0;
}

com_ClassInfo* ap_GameObjectStates::getClassInfo() {
  return com_ClassInfo::define<ap_GameObjectStates, mid_Object>("ap_GameObjectStates");
}
com_ClassInfo* ap_GameObjectStates::getClass() const { return getClassInfo(); }

ap_GameObjectStates::ap_GameObjectStates(ap_GameObject* owner) : m_owner(owner) {
  m_events.allocate(10);
  m_entries.allocate(20);
  m_candidates.allocate(100);
}

ap_GameObjectStates::~ap_GameObjectStates() = default;

void ap_GameObjectStates::reset() {
  // window(at, removed, inserted) replaces a stretch of the list; with nothing inserted it empties
  // it. The next setTime finds no entries and starts over with an initial route.
  m_entries.window(0, m_entries.size(), 0);
  m_events.window(0, m_events.size(), 0);
  m_frame = ap_GOSFrame();
  m_current = -1;
  m_timeOffset = 0;
}

// Searches what is already planned first, and extends and searches once more only if no entry
// covers t. If that fails too, the schedule is logged and no entry is current, so hit, freeze and
// shatter do nothing. m_timeOffset is set first because extend and activate both read it.
void ap_GameObjectStates::setTime(int32_t t) {
  m_timeOffset = t;
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < m_entries.size(); ++i) {
      const ap_GOSEntry& e = m_entries[i];
      // The end is exclusive: at t = 500 an entry that ends at 500 has already given way to the
      // one that begins there.
      if (e.timeBegin_ <= t && t < e.timeEnd_) {
        activate(i);
        return;
      }
    }
    if (pass == 0) extend();
  }
  dumpErrorSchedule();
  m_current = -1;
}

void ap_GameObjectStates::activate(int32_t i) {
  m_current = i;
  const ap_GOSEntry& e = m_entries[i];
  const ap_GOStateBase* state = stateFor(m_owner, e.getStep().getType());
  // Runs before the shatter branch, which replaces the mesh and the animation time computed here.
  if (state != nullptr) state->computeFrame(m_owner, e, m_timeOffset, &m_frame);
  m_frame.frozenBrokenOver_ = false;
  if (e.ending) {
    m_frame.activeMesh_ = e.type.getShatterMesh();
    // Time runs through the shatter part of the animation and then holds. With a = 1000 and b =
    // 2000 it goes from 1000 to 3000, and once more than 2000 ms have passed the flag is set,
    // which ap_GameObjectDestroyer::stateStep turns into the blink.
    const int32_t a = e.ms(e.type.getShatterStart());
    const int32_t b = e.ms(e.type.getShatterFrames());
    m_frame.animTime_ = (m_timeOffset - e.timeBegin_) + a;
    if (m_frame.animTime_ > a + b) {
      m_frame.animTime_ = a + b;
      m_frame.frozenBrokenOver_ = true;
    }
  }
}

// Appends one step per turn until the last entry ends after m_timeOffset. An empty schedule begins
// with an initial route. False means the time could not be reached: no route was found, the append
// failed, or the last entry never ends.
bool ap_GameObjectStates::extend() {
  if (m_entries.size() == 0) {
    const ap_RouteData route = getRandomRoute(ap_RouteInitial);
    if (!route || !appendStep(route, 0, true)) return false;
  }
  while (m_timeOffset >= m_entries[m_entries.size() - 1].timeEnd_) {
    const ap_GOSEntry& last = m_entries[m_entries.size() - 1];
    if (last.timeEnd_ == ap_GOSEntry::NeverEnds) return false;
    ap_RouteData route;
    int32_t step = 0;
    // A landed attack comes first and leads to a dead route. An entry already on a dead route is
    // excepted, or it would start a new one instead of going on to its own next step. A finished
    // route is followed by a random normal one.
    if (last.attackLanded && last.route.getType() != ap_RouteDead) {
      route = getRandomRoute(ap_RouteDead);
    } else if (last.levStateIdx_ + 1 < last.route.getNumSteps()) {
      route = last.route;
      step = last.levStateIdx_ + 1;
    } else {
      route = getRandomRoute(ap_RouteNormal);
    }
    if (!route || !appendStep(route, step, true)) return false;
  }
  return true;
}

// Adds step s of the route behind the last entry. The new entry begins where the previous one ends
// and inherits its hit points, part values and placeholder; then the owner and the state object
// get their turn to fill in the rest. When it returns false, no step was added to the plan.
bool ap_GameObjectStates::appendStep(const ap_RouteData& route, int32_t s, bool notify) {
  if (m_owner == nullptr || !route || s < 0 || s >= route.getNumSteps()) return false;
  if (m_entries.size() >= MaxEntries) {
    ap_gameError().write("ap_GameObjectStates::appendStep(): the schedule is full\n");
    return false;
  }
  const bool hasPrevious = m_entries.size() > 0;
  const int32_t at = m_entries.size();
  if (!m_entries.window(at, 0, 1)) return false;
  // The previous entry and the new one: the list does not move again
  // before the new entry is complete.
  ap_GOSEntry* p = hasPrevious ? &m_entries[at - 1] : nullptr;
  ap_GOSEntry e;
  e.type = m_owner->getTypeData();
  e.levelObject = m_owner->getLevelObject();
  e.route = route;
  e.levStateIdx_ = s;
  // These values hold only for the first entry of a schedule; any later one takes over those of
  // its predecessor, so damage carries from step to step.
  e.hitPoints_ = e.type.getHitPoints();
  for (int32_t& v : e.partValues) v = 1;
  if (p != nullptr) {
    e.timeBegin_ = p->timeEnd_;
    e.hitPoints_ = p->hitPoints_;
    e.placeholder = p->placeholder;
    for (int32_t i = 0; i < ap_GOSEntry::PartCount; ++i) e.partValues[i] = p->partValues[i];
    e.placeholderFlag = p->placeholderFlag;
  }
  e.levAnimIdx_ = m_owner->genAnimIdx(e);
  const ap_RouteStepData step = e.getStep();
  if (step.getType() == ap_StepMoving) {
    const int32_t n = step.getNumPlaceholders();
    if (n > 0) {
      mid_Random* random = m_owner->getRandom();
      int32_t k = random != nullptr ? random->nextInt(n) : 0;
      // With a choice, the object does not head for the same placeholder twice running: if k = 2
      // of three repeats the previous one, (2 + 1) % 3 = 0 is taken.
      if (n > 1 && p != nullptr && step.getPlaceholder(k) == p->placeholder) k = (k + 1) % n;
      e.placeholder = step.getPlaceholder(k);
    }
    e.placeholderFlag = step.getPlaceholderFlag();
  }
  m_owner->onEntryCreated(p, &e);
  const ap_GOStateBase* state = stateFor(m_owner, e.getAnim() ? e.getAnim().getType() : step.getType());
  const ap_GOStateBase* previousState = p != nullptr ? stateFor(m_owner, p->getAnim().getType()) : nullptr;
  if (state != nullptr) state->enter(m_owner, p, previousState, &e);
  // An entry must cover some time, or setTime could never land on it and extend would gain nothing
  // by adding it. If the end is not past the begin, it gets two frames: begin 400 and a frame time
  // of 40 give 480.
  if (e.timeEnd_ <= e.timeBegin_) e.timeEnd_ = e.timeBegin_ + 2 * m_owner->getFrameTime();
  m_entries[at] = e;
  // Called after the entry is stored, and only for the first step, so going on within a route does
  // not announce it again.
  if (notify && s == 0) m_owner->onRouteStarted(route);
  return true;
}

// Stops at the first step that cannot be appended; the steps before it stay in the schedule.
void ap_GameObjectStates::appendRoute(const ap_RouteData& route, int32_t fromStep) {
  if (!route) return;
  for (int32_t s = fromStep; s < route.getNumSteps(); ++s)
    if (!appendStep(route, s, true)) return;
}

void ap_GameObjectStates::truncateAfter(int32_t i) {
  if (i + 1 < m_entries.size()) m_entries.window(i + 1, m_entries.size() - i - 1, 0);
}

bool ap_GameObjectStates::appendCopy(const ap_GOSEntry& source, int32_t duration) {
  if (m_entries.size() >= MaxEntries) return false;
  ap_GOSEntry copy = source;
  // Joins the copy to the end of the schedule without a gap. The source's own begin counts only
  // when the list is empty.
  const int32_t begin = m_entries.size() > 0 ? m_entries[m_entries.size() - 1].timeEnd_ : source.timeBegin_;
  copy.timeBegin_ = begin;
  copy.timeEnd_ = begin + duration;
  return m_entries.append(copy);
}

// Collects the routes that fit and draws one of them. A route enters the list as many times as its
// probability says, so weights 3 and 1 make four candidates and the first route wins three draws
// in four. With no candidates the result is an empty route, which callers must test for.
ap_RouteData ap_GameObjectStates::chooseRoute(int32_t routeType, const ap_AimData* aim) {
  m_candidates.window(0, m_candidates.size(), 0);
  if (m_owner == nullptr) return ap_RouteData();
  const ap_LevelObjectData object = m_owner->getLevelObject();
  for (int32_t i = 0; i < object.getNumRoutes(routeType); ++i) {
    const ap_RouteData route = object.getRoute(routeType, i);
    if (!route) continue;
    // A route that lists no aims suits any aim; one that does must name the aim that was hit.
    if (aim != nullptr && route.getNumAims() > 0) {
      bool listed = false;
      for (int32_t k = 0; k < route.getNumAims() && !listed; ++k) listed = route.getAim(k) == *aim;
      if (!listed) continue;
    }
    const ap_FlagConditionData condition = route.getCondition();
    if (condition && !m_owner->checkFlagCondition(condition)) continue;
    if (!m_owner->acceptRoute(route)) continue;
    const int32_t coeff = route.getProbability();
    // Only logged, the route is not dropped: a value of 12 still adds twelve candidates, while 0
    // or less adds none.
    if (coeff < 1 || coeff > 10)
      ap_gameError()
          .write("Route probabilityCoeff is out of bounds; type = ")
          .write(routeType)
          .write("; object = ")
          .write(object.getName())
          .write("\n");
    for (int32_t k = 0; k < coeff; ++k) m_candidates.append(route);
  }
  if (m_candidates.size() == 0) {
    if (aim != nullptr)
      ap_gameError()
          .write("ap_GameObjectStates::getRandomInjRoute(): ")
          .write("injured route is not found for object ")
          .write(m_owner->getTypeData().getName())
          .write("\n");
    else
      ap_gameError()
          .write("ap_GameObjectStates::getRandomRoute(): ")
          .write("routeType = ")
          .write(routeType)
          .write(" is not found for object ")
          .write(m_owner->getTypeData().getName())
          .write("\n");
    return ap_RouteData();
  }
  mid_Random* random = m_owner->getRandom();
  const int32_t k = random != nullptr ? random->nextInt(m_candidates.size()) : 0;
  const ap_RouteData chosen = m_candidates[k];
  m_candidates.window(0, m_candidates.size(), 0);
  return chosen;
}

ap_RouteData ap_GameObjectStates::getRandomRoute(int32_t routeType) { return chooseRoute(routeType, nullptr); }

ap_RouteData ap_GameObjectStates::getRandomInjRoute(const ap_AimData& aim) {
  return chooseRoute(ap_RouteInjured, &aim);
}

bool ap_GameObjectStates::hasTerminalStep(const ap_RouteData& route) const {
  for (int32_t s = 0; s < route.getNumSteps(); ++s)
    if (route.getStep(s).getType() == ap_StepTerminal) return true;
  return false;
}

void ap_GameObjectStates::processEvents() {
  if (hasCurrent()) ap_gameInfo().write("timeOffset_ = ").write(m_timeOffset).write(" ms\n").write("Predicted:\n");
  m_events.window(0, m_events.size(), 0);
  if (hasCurrent()) {
    const int32_t c = m_current;
    // Collects the events that had already happened at time 0, the moment of the last rebase, so
    // they can be masked out and not reported twice. If the current entry is at index 0, it is
    // itself asked about time 0, hence at least one turn of the loop.
    int32_t previous = 0;
    const int32_t upTo = c > 1 ? c : 1;
    for (int32_t i = 0; i < upTo && i < m_entries.size(); ++i) {
      const ap_GOSEntry& e = m_entries[i];
      if (e.timeBegin_ < e.frozenTime) {
        const ap_GOStateBase* state = stateFor(m_owner, e.getStep().getType());
        if (state != nullptr) previous |= state->events(e, 0);
      }
    }
    const ap_GOSEntry& e = m_entries[c];
    const ap_GOStateBase* state = stateFor(m_owner, e.getStep().getType());
    int32_t bits = state != nullptr ? state->events(e, m_timeOffset) & ~previous : 0;
    // True only for an entry that began since the last rebase. One that begins exactly at
    // m_timeOffset is passed over now, becomes 0 in the rebase and counts at the next call. The
    // remainder of a thawed entry is not frozen but keeps its frozenTime, so unless that is 0 it
    // does not count as newly begun.
    if (0 <= e.timeBegin_ && e.timeBegin_ < m_timeOffset && m_timeOffset < e.timeEnd_) {
      if (!e.frozen && e.frozenTime == 0)
        bits |= ap_EventEntryBegan;
      else if (e.frozen)
        bits |= e.ending ? ap_EventShatterBegan : ap_EventFrozenBegan;
    }
    // One event for each set bit, lowest first: bits of 5 append events 1 and 4.
    for (int32_t bit = 1; bit != 0 && bit <= bits; bit <<= 1)
      if ((bits & bit) != 0) m_events.append(Event{bit, e.getAnim(), e.getStep()});
  }
  // The rebase.
  if (m_current > 0) m_entries.window(0, m_current, 0);
  {
    // Makes the present time 0: with an offset of 40, an entry from 20 to 100 becomes -20 to 60.
    // The entries before the current one are already gone, so the current one is now at index 0.
    for (int32_t i = 0; i < m_entries.size(); ++i) {
      ap_GOSEntry& e = m_entries[i];
      if (e.timeEnd_ != ap_GOSEntry::NeverEnds) {
        // Saturated: the times of a plan that no longer holds its time
        // (no current entry) fall by a frame time every frame.
        e.timeBegin_ = saturatedDifference(e.timeBegin_, m_timeOffset);
        e.timeEnd_ = saturatedDifference(e.timeEnd_, m_timeOffset);
      } else {
        // The NeverEnds mark must not be shifted, so only the begin moves, and no lower than
        // -1000000.
        const int64_t begin = static_cast<int64_t>(e.timeBegin_) - m_timeOffset;
        e.timeBegin_ = begin < -1000000 ? -1000000 : static_cast<int32_t>(begin);
      }
    }
    if (m_current > 0) m_current = 0;
  }
  m_timeOffset = 0;
}

// Changes either the hit points (part -1) or one part's value, and returns the change after
// clamping: 30 hit points and a delta of -50 leave 0 and return -30. Mode 2 always charges the hit
// points, while mode 1 ignores a hit that found no part.
int32_t ap_GameObjectStates::applyDamage(const ap_AimData& aim, int32_t delta) {
  int32_t part = m_owner->getPartIndex(aim, delta);
  const int32_t mode = m_owner->getPartMode(part);
  if (mode == 1 && part == -1) return 0;
  if (mode == 2) part = -1;
  if (part >= ap_GOSEntry::PartCount) return 0;
  ap_GOSEntry& c = m_entries[m_current];
  const int32_t before = part == -1 ? c.hitPoints_ : c.partValues[part];
  // Each planned entry carries its own copy of the values, so the later ones must change too, or
  // the damage would vanish with the next step.
  for (int32_t i = m_current; i < m_entries.size(); ++i) {
    ap_GOSEntry& e = m_entries[i];
    if (part == -1) {
      e.hitPoints_ = clampPercent(static_cast<int64_t>(e.hitPoints_) + delta);
    } else {
      const int32_t value = clampPercent(static_cast<int64_t>(e.partValues[part]) + delta);
      if (value != e.partValues[part]) {
        e.partValues[part] = value;
        // isPartShown compares with this time, so the part keeps being drawn for animation times
        // before the hit.
        e.partTimes[part] = e.getAnimTime(m_timeOffset);
      }
    }
  }
  const ap_GOSEntry& after = m_entries[m_current];
  return (part == -1 ? after.hitPoints_ : after.partValues[part]) - before;
}

// Replaces everything behind the current entry with route r and then, if r leaves the object in
// play, with the step it interrupted. The caller sets the current entry's end first, since the
// appended steps begin there. Without a route only the current entry remains and extend goes on
// from it.
void ap_GameObjectStates::replan(const ap_RouteData& r) {
  const int32_t k = m_current;
  // A copy: the appends below move the list.
  const ap_GOSEntry c = m_entries[k];
  if (!r) {
    truncateAfter(k);
    return;
  }
  // Nothing is planned behind a route that contains a terminal step.
  if (hasTerminalStep(r)) {
    truncateAfter(k);
    appendRoute(r, 0);
    return;
  }
  int32_t f = -1;
  for (int32_t i = k; i < m_entries.size() && f < 0; ++i) {
    const int32_t type = m_entries[i].route.getType();
    if (type == ap_RouteNormal || type == ap_RouteInitial) f = i;
  }
  if (f == k) {
    truncateAfter(k);
    appendRoute(r, 0);
    // The interrupted route goes on after r. A move, an attack, or a shot that is not the route's
    // first step is started again; other steps are passed over for the next one. For a shot or an
    // idle at step 0, or when no step is left, nothing is added and extend will choose the next
    // route.
    const int32_t t = c.getStep().getType();
    const int32_t s = c.levStateIdx_;
    if (t == ap_StepShooting) {
      if (s != 0) appendStep(c.route, s, true);
    } else if (t == ap_StepMoving || t == ap_StepAttacking) {
      appendStep(c.route, s, true);
    } else if (s + 1 < c.route.getNumSteps() && !(t == ap_StepIdle && s == 0)) {
      appendStep(c.route, s + 1, true);
    }
  } else if (f > k) {
    // Hit again during a reaction: the step that was waiting behind the old reaction now waits
    // behind the new one. Route and step are copied first, because truncating removes the entry
    // they come from.
    const ap_RouteData route = m_entries[f].route;
    const int32_t step = m_entries[f].levStateIdx_;
    truncateAfter(k);
    appendRoute(r, 0);
    appendStep(route, step, true);
  } else {
    truncateAfter(k);
    appendRoute(r, 0);
  }
}

// Returns the change in hit points or in the part's value, so damage is negative. A fatal aim
// takes all hit points; otherwise the chosen injured route decides whether the hit costs anything
// and how the object reacts.
int32_t ap_GameObjectStates::hit(const ap_AimData& aim, int32_t damage) {
  if (!hasCurrent() || m_owner == nullptr) return 0;
  {
    const ap_GOSEntry& c = m_entries[m_current];
    const int32_t type = c.route.getType();
    // An object whose dead or injured route ends in a terminal step is already on its way out, and
    // another hit must not replan it.
    if ((type == ap_RouteDead || type == ap_RouteInjured) && hasTerminalStep(c.route)) return 0;
  }
  int32_t result = 0;
  ap_RouteData r;
  bool killed = false;
  if (aim.isFatal()) {
    result = -m_entries[m_current].hitPoints_;
    for (int32_t i = m_current; i < m_entries.size(); ++i) m_entries[i].hitPoints_ = 0;
    killed = true;
  } else {
    r = getRandomInjRoute(aim);
    if (r && r.hasDamage()) {
      const int64_t delta = -static_cast<int64_t>(aim.getDamageFactor()) * damage;
      // A factor of 2 and damage of 15 give -30. The limit of 1000 lets the product fit 32 bits
      // and loses nothing, as applyDamage keeps the result within 0 to 100.
      result = applyDamage(aim, delta < -1000 ? -1000 : delta > 1000 ? 1000 : static_cast<int32_t>(delta));
      killed = m_entries[m_current].hitPoints_ <= 0;
    }
    if (!killed) {
      ap_GOSEntry& c = m_entries[m_current];
      const ap_RouteStepData step = c.getStep();
      // The damage stands even when the step may not be interrupted; only the reaction is left out
      // and the plan stays as it was.
      if (!step.isInjurable() || !r || r.getNumSteps() == 0 || step.isKeep()) return result;
      c.timeEnd_ = m_timeOffset;
      replan(r);
      return result;
    }
  }
  ap_GOSEntry& c = m_entries[m_current];
  // A keep step is played to its end before the death begins: one that runs to 900 and is hit at
  // 300 is followed by the dead route at 900, any other step at 300.
  if (!c.getStep().isKeep()) c.timeEnd_ = m_timeOffset;
  replan(getRandomRoute(ap_RouteDead));
  return result;
}

// Splits the current entry in three. One from 0 to 1200, frozen at 200, becomes 0 to 200, a frozen
// copy from 200 to 5200, and a thawed copy for the remaining 1000 ms from 5200 to 6200. Whatever
// was planned behind it is dropped, and extend plans again later.
void ap_GameObjectStates::freeze() {
  if (!hasCurrent()) return;
  ap_GOSEntry& c = m_entries[m_current];
  const int32_t type = c.route.getType();
  if ((type == ap_RouteDead || type == ap_RouteInjured) && hasTerminalStep(c.route)) return;
  // Read before the end is overwritten below. An entry without an end has no remainder to resume.
  const int32_t rest = c.timeEnd_ == ap_GOSEntry::NeverEnds ? 0 : c.timeEnd_ - m_timeOffset;
  const int32_t a = c.getAnimTime(m_timeOffset);
  c.timeEnd_ = m_timeOffset;
  truncateAfter(m_current);
  ap_GOSEntry copy = m_entries[m_current];
  copy.frozen = true;
  copy.frozenTime = a;
  appendCopy(copy, 5000);
  if (rest > 0) {
    copy.frozen = false;
    copy.frozenTime = a;
    appendCopy(copy, rest);
  }
}

// Ends the plan with a shattering entry that never ends; activate shows the shatter mesh for it.
// Returns the lost hit points as a negative number, as hit does.
int32_t ap_GameObjectStates::shatter() {
  if (!hasCurrent()) return 0;
  ap_GOSEntry& c = m_entries[m_current];
  const int32_t a = c.getAnimTime(m_timeOffset);
  c.timeEnd_ = m_timeOffset;
  truncateAfter(m_current);
  ap_GOSEntry copy = m_entries[m_current];
  const int32_t hitPoints = copy.hitPoints_;
  // An object that is already frozen keeps the animation time at which it froze.
  if (!copy.frozen) {
    copy.frozen = true;
    copy.frozenTime = a;
  }
  copy.ending = true;
  copy.hitPoints_ = 0;
  appendCopy(copy, 0);
  // Set afterwards, because appendCopy adds a duration to the begin and NeverEnds is a mark, not a
  // length.
  m_entries[m_entries.size() - 1].timeEnd_ = ap_GOSEntry::NeverEnds;
  return -hitPoints;
}

// Gives the step an end chosen by the caller in place of the computed one, and does not tell the
// owner that a route started.
void ap_GameObjectStates::appendStepUntil(const ap_RouteData& route, int32_t step, int32_t end) {
  if (appendStep(route, step, false)) m_entries[m_entries.size() - 1].timeEnd_ = end;
}

ap_AnimData ap_GameObjectStates::getCurrentAnim() const { return hasCurrent() ? current().getAnim() : ap_AnimData(); }
ap_RouteData ap_GameObjectStates::getCurrentRoute() const { return hasCurrent() ? current().route : ap_RouteData(); }
bool ap_GameObjectStates::isKeep() const { return hasCurrent() && current().getStep().isKeep(); }
bool ap_GameObjectStates::isFirstMarkerOn() const { return hasCurrent() && current().getStep().getMarker(0); }

bool ap_GameObjectStates::isMarked() const {
  if (!hasCurrent()) return false;
  const ap_GOSEntry& c = current();
  const ap_RouteStepData step = c.getStep();
  return c.getAnim().isMarked() && step.getMarker(0) && step.getMarker(1) && !c.ending;
}

int32_t ap_GameObjectStates::getScheduleEnd() const {
  return m_entries.size() > 0 ? m_entries[m_entries.size() - 1].timeEnd_ : 0;
}

bool ap_GameObjectStates::isPartAlive(const ap_GOSEntry& entry, int32_t part) const {
  return part >= 0 && part < ap_GOSEntry::PartCount && entry.partValues[part] > 0;
}

bool ap_GameObjectStates::isPartShown(int32_t part) const {
  if (!hasCurrent() || part < 0 || part >= ap_GOSEntry::PartCount) return false;
  const ap_GOSEntry& c = current();
  if (c.getAnimTime(m_timeOffset) < c.partTimes[part]) return true;
  return c.partValues[part] >= 1;
}

void ap_GameObjectStates::dumpErrorSchedule() const {
  com_LogStream& log = ap_gameError();
  log.write("ap_GameObjectStates::dumpErrorSchedule():\n");
  for (int32_t i = 0; i < m_entries.size(); ++i) {
    const ap_GOSEntry& e = m_entries[i];
    log.write("timeBegin_ = ").write(e.timeBegin_).write(" ms;\n");
    log.write("timeEnd_ = ").write(e.timeEnd_).write(" ms;\n");
    log.write("route.type = ").write(routeName(e.route.getType())).write(";\n");
    log.write("anim.type = ").write(animName(e.getAnim().getType())).write(";\n");
    log.write("hitPoints_ = ").write(e.hitPoints_).write(";\n");
    log.write("levStateIdx_ = ").write(e.levStateIdx_).write(";\n");
    log.write("levAnimIdx_ = ").write(e.levAnimIdx_).write(";\n");
  }
}

void ap_GameObjectStates::describe(mid_StringBuffer* text) const {
  if (!hasCurrent()) return;
  const ap_GOSEntry& c = current();
  const ap_AnimData anim = c.getAnim();
  text->append("RT: ");
  text->append(routeName(c.route.getType()));
  if (c.route.getName() != nullptr) {
    text->append(" ");
    text->append(c.route.getName());
  }
  text->append("; ST: ");
  if (anim.getType() == ap_StepMoving) {
    text->append("MOVING, ");
    const char16_t* name = c.levelObject.getPlaceholderName(c.placeholder);
    if (name != nullptr) text->append(name);
    text->append(c.getStep().getPlaceholderDir() != 0 ? " DIR: F, " : " DIR: B, ");
    text->append("SPEED: ");
    // Speed is printed with one decimal and no rounding: 2.57 becomes 25 tenths and reads 2.5. The
    // last digit drops its sign, so -2.5 does not show a second minus.
    const int32_t tenths = static_cast<int32_t>(anim.getPathSpeed() * 10.0f);
    text->append(tenths / 10);
    text->append(".");
    text->append(tenths % 10 < 0 ? -(tenths % 10) : tenths % 10);
  } else {
    text->append(animName(anim.getType()));
  }
  text->append("; AN: ");
  if (anim.getName() != nullptr) text->append(anim.getName());
}

void ap_writeFrame(mid_DataOutputStream* out, const ap_GOSFrame& frame) {
  out->writeInt(frame.animTime_);
  out->writeInt(frame.activeMesh_);
  out->writeBoolean(frame.frozenBrokenOver_);
  // A copy, because the frame is const and the writer takes a pointer to the transform. The order
  // of the fields must match ap_readFrame.
  m3g_Transform transform = frame.transform;
  ap_UtilsRMS::writeTransform(out, &transform);
  out->writeInt(frame.phTime_);
  ap_UtilsRMS::writeVector(out, frame.velocity);
  out->writeFloat(frame.renderScale_);
}

void ap_readFrame(mid_DataInputStream* in, ap_GOSFrame* frame) {
  frame->animTime_ = ap_UtilsRMS::readInt(in, 0, 1000000);
  frame->activeMesh_ = ap_UtilsRMS::readInt(in, 0, 1000000);
  frame->frozenBrokenOver_ = in->readBoolean();
  ap_UtilsRMS::readTransform(in, &frame->transform, 10000.0f);
  frame->phTime_ = ap_UtilsRMS::readInt(in, 0, 1000000);
  ap_UtilsRMS::readVector(in, frame->velocity, 10000.0f);
  frame->renderScale_ = ap_UtilsRMS::readFloat(in, 0.0f, 100.0f);
}

// Routes are written as type and index, and the object's type and level data not at all, since
// loadState takes both from the owner. loadState reads the fields in this same order, so a change
// here needs the same change there.
void ap_GameObjectStates::saveState(mid_DataOutputStream* out) const {
  out->writeInt(m_entries.size());
  for (int32_t i = 0; i < m_entries.size(); ++i) {
    const ap_GOSEntry& e = m_entries[i];
    out->writeInt(e.route.getType());
    out->writeInt(e.route.getIndex());
    out->writeInt(e.levStateIdx_);
    out->writeInt(e.placeholder);
    out->writeInt(e.levAnimIdx_);
    out->writeInt(e.hitPoints_);
    for (int32_t k = 0; k < ap_GOSEntry::PartCount; ++k) {
      out->writeInt(e.partValues[k]);
      out->writeInt(e.partTimes[k]);
    }
    out->writeInt(e.timeBegin_);
    out->writeInt(e.timeEnd_);
    out->writeBoolean(e.frozen);
    out->writeInt(e.frozenTime);
    out->writeBoolean(e.ending);
    out->writeInt(e.takeOff);
    out->writeInt(e.landing);
    out->writeInt(e.attackEnd);
    ap_UtilsRMS::writeVector(out, e.targetPoint);
    out->writeFloat(e.flightDistance);
    out->writeInt(e.animTmOff_);
    ap_writeFrame(out, e.start);
    out->writeBoolean(e.blend);
    out->writeBoolean(e.attackLanded);
    ap_UtilsRMS::writeVector(out, e.landingPoint);
    out->writeBoolean(e.placeholderFlag);
  }
  ap_writeFrame(out, m_frame);
  out->writeInt(m_current);
  out->writeInt(m_timeOffset);
}

// Reads each value within limits and stops at the first error. m_current is set only after all
// entries are in, so a failed load leaves no entry current.
void ap_GameObjectStates::loadState(mid_DataInputStream* in) {
  reset();
  if (m_owner == nullptr) return;
  const ap_ObjectTypeData type = m_owner->getTypeData();
  const ap_LevelObjectData object = m_owner->getLevelObject();
  const int32_t n = ap_UtilsRMS::readInt(in, 0, MaxEntries);
  if (in->hasError()) return;
  for (int32_t i = 0; i < n; ++i) {
    ap_GOSEntry e;
    e.type = type;
    e.levelObject = object;
    const int32_t routeType = ap_UtilsRMS::readInt(in, 0, 3);
    const int32_t count = object.getNumRoutes(routeType);
    const int32_t index = ap_UtilsRMS::readInt(in, 0, count > 0 ? count - 1 : 0);
    if (in->hasError()) return;
    e.route = object.getRoute(routeType, index);
    // Also catches a route type of which the object has no routes, where index 0 is all that can
    // be read.
    if (!e.route) {
      in->setError();
      return;
    }
    // The order matters: the route gives the number of steps, and the step gives the limits of the
    // placeholder and animation indices read next. Errors are checked before a value serves as an
    // index.
    e.levStateIdx_ = ap_UtilsRMS::readInt(in, 0, e.route.getNumSteps() - 1);
    if (in->hasError()) return;
    const int32_t placeholders = object.getNumPlaceholders();
    const bool moving = e.getStep().getType() == ap_StepMoving;
    // A moving step needs a real placeholder; other steps may have none, written as -1.
    e.placeholder = ap_UtilsRMS::readInt(in, moving ? 0 : -1, placeholders - 1);
    if (in->hasError()) return;
    const int32_t anims = type.getNumAnims(e.getStep().getType());
    e.levAnimIdx_ = ap_UtilsRMS::readInt(in, -1, anims - 1);
    e.hitPoints_ = ap_UtilsRMS::readInt(in, 0, 1000);
    for (int32_t k = 0; k < ap_GOSEntry::PartCount; ++k) {
      e.partValues[k] = ap_UtilsRMS::readInt(in, 0, 1000);
      e.partTimes[k] = ap_UtilsRMS::readInt(in, -MaxSavedTime, MaxSavedTime);
    }
    e.timeBegin_ = ap_UtilsRMS::readInt(in, -MaxSavedTime, MaxSavedTime);
    // The upper limit is NeverEnds itself, so an endless entry stays endless after loading.
    e.timeEnd_ = ap_UtilsRMS::readInt(in, -MaxSavedTime, ap_GOSEntry::NeverEnds);
    e.frozen = in->readBoolean();
    e.frozenTime = ap_UtilsRMS::readInt(in, -MaxSavedTime, MaxSavedTime);
    e.ending = in->readBoolean();
    e.takeOff = ap_UtilsRMS::readInt(in, -100000, 100000);
    e.landing = ap_UtilsRMS::readInt(in, -100000, 100000);
    e.attackEnd = ap_UtilsRMS::readInt(in, -100000, 100000);
    ap_UtilsRMS::readVector(in, e.targetPoint, 10000.0f);
    e.flightDistance = ap_UtilsRMS::readFloat(in, 0.0f, 10000.0f);
    e.animTmOff_ = ap_UtilsRMS::readInt(in, 0, 100000);
    ap_readFrame(in, &e.start);
    e.blend = in->readBoolean();
    e.attackLanded = in->readBoolean();
    ap_UtilsRMS::readVector(in, e.landingPoint, 100000.0f);
    e.placeholderFlag = in->readBoolean();
    // The fourth component of a point is set to 1 whatever was read, so that a transform's
    // translation applies to it.
    e.targetPoint[3] = 1.0f;
    e.landingPoint[3] = 1.0f;
    if (in->hasError()) return;
    if (!m_entries.append(e)) return;
  }
  ap_readFrame(in, &m_frame);
  m_current = ap_UtilsRMS::readInt(in, -1, n);
  m_timeOffset = ap_UtilsRMS::readInt(in, 0, 100000);
  // An index equal to the count names no entry: there is none current.
  if (m_current >= m_entries.size()) m_current = -1;
}
