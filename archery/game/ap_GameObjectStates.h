#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "common/com_Vector.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_GameObject;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_StringBuffer;

// Route, step and animation types as the level file numbers them.
enum ap_RouteType : int32_t { ap_RouteInitial = 0, ap_RouteNormal = 1, ap_RouteInjured = 2, ap_RouteDead = 3 };
enum ap_StepType : int32_t {
  ap_StepIdle = 0,
  ap_StepMoving = 1,
  ap_StepShooting = 2,
  ap_StepAttacking = 3,
  ap_StepInjured = 4,
  ap_StepDying = 5,
  ap_StepTerminal = 6
};

// The bits of a frame's schedule events.
enum ap_ScheduleEvent : int32_t {
  ap_EventFirstShot = 1,
  ap_EventSecondShot = 2,
  ap_EventAttackLanded = 4,
  ap_EventEntryBegan = 8,
  ap_EventTrigger = 16,
  ap_EventFrozenBegan = 32,
  ap_EventShatterBegan = 64
};

// An object's pose at one time of its schedule; a plain value.
struct ap_GOSFrame {
  int32_t animTime_ = 0;
  int32_t activeMesh_ = 0;
  bool frozenBrokenOver_ = false;
  m3g_Transform transform;
  int32_t phTime_ = 0;
  float velocity[3] = {0, 0, 0};
  float renderScale_ = 1.0f;
};

// One planned step of a schedule, kept by value in the schedule's list.
struct ap_GOSEntry {
  static constexpr int32_t NeverEnds = 0x7FFFFFFF;
  static constexpr int32_t PartCount = 10;

  ap_ObjectTypeData type;
  ap_LevelObjectData levelObject;
  ap_RouteData route;
  // Into the level object's placeholders; -1 before the first MOVING step.
  int32_t placeholder = -1;
  int32_t levStateIdx_ = 0;
  // Within the type's list for the step's type; -1 until chosen.
  int32_t levAnimIdx_ = -1;
  int32_t hitPoints_ = 0;
  int32_t partValues[PartCount] = {};
  // The entry's animation time at which each part value last changed.
  int32_t partTimes[PartCount] = {};
  int32_t timeBegin_ = 0;
  // Exclusive; NeverEnds for the last entry an object has.
  int32_t timeEnd_ = 0;
  // ATTACKING: durations from the entry's start.
  int32_t takeOff = 0, landing = 0, attackEnd = 0;
  bool attackLanded = false;
  float landingPoint[4] = {0, 0, 0, 1};
  float targetPoint[4] = {0, 0, 0, 1};
  float flightDistance = 1.0f;
  // Added to the clip position: a MOVING entry continues the clip before.
  int32_t animTmOff_ = 0;
  ap_GOSFrame start;
  // The rotation blends from the start frame's over the blend time.
  bool blend = false;
  bool frozen = false;
  // A frozen entry's fixed animation time, or what a resumed entry adds.
  int32_t frozenTime = 0;
  // Shows the shatter and ends the object.
  bool ending = false;
  bool placeholderFlag = true;

  ap_RouteStepData getStep() const { return route.getStep(levStateIdx_); }
  ap_AnimData getAnim() const;
  int32_t getAnimTime(int32_t t) const { return frozen ? frozenTime : t - timeBegin_ + frozenTime; }
  // The anim's mesh, else the mesh chosen by the entry's hit points.
  int32_t getActiveMesh() const;
  // Frames of the type to milliseconds.
  int32_t ms(int32_t frames) const;
};

// An object's schedule: the entries planned so far, the one that holds the
// current time, the frame computed for it and the events of the last frame.
// The current time is kept relative to the last rebase, which runs once a
// game frame, so int milliseconds never overflow however long a level runs.
class ap_GameObjectStates : public mid_Object {
 public:
  struct Event {
    int32_t bit;
    ap_AnimData anim;
    ap_RouteStepData step;
  };

  // The owner is not counted: it owns the states.
  explicit ap_GameObjectStates(ap_GameObject* owner);
  ~ap_GameObjectStates() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Makes t the current time, planning as far as needed.
  void setTime(int32_t t);
  // This frame's events, then the rebase to time 0.
  void processEvents();
  // The change of the current hit points (0 or negative).
  int32_t hit(const ap_AimData& aim, int32_t damage);
  void freeze();
  // Minus the hit points the object had.
  int32_t shatter();
  void appendStepUntil(const ap_RouteData& route, int32_t step, int32_t end);
  void reset();
  void saveState(mid_DataOutputStream* out) const;
  void loadState(mid_DataInputStream* in);
  ap_RouteData getRandomRoute(int32_t routeType);
  ap_RouteData getRandomInjRoute(const ap_AimData& aim);

  bool hasCurrent() const { return m_current >= 0; }
  // Valid while hasCurrent().
  const ap_GOSEntry& current() const { return m_entries[m_current]; }
  ap_AnimData getCurrentAnim() const;
  ap_RouteData getCurrentRoute() const;
  int32_t getHitPoints() const { return hasCurrent() ? current().hitPoints_ : 0; }
  bool isFrozen() const { return hasCurrent() && current().frozen; }
  bool getPlaceholderFlag() const { return hasCurrent() && current().placeholderFlag; }
  bool isKeep() const;
  bool isFirstMarkerOn() const;
  // The anim's marker and both of the step's, and not ending.
  bool isMarked() const;
  const ap_GOSFrame& getFrame() const { return m_frame; }
  // The last entry's end; 0 when nothing is planned.
  int32_t getScheduleEnd() const;
  bool isPartAlive(const ap_GOSEntry& entry, int32_t part) const;
  bool isPartShown(int32_t part) const;
  int32_t getTimeOffset() const { return m_timeOffset; }
  int32_t getCount() const { return m_entries.size(); }
  const ap_GOSEntry& getEntry(int32_t i) const { return m_entries[i]; }
  int32_t getCurrentIndex() const { return m_current; }
  int32_t getEventCount() const { return m_events.size(); }
  const Event& getEvent(int32_t i) const { return m_events[i]; }
  // "RT: ...; ST: ...; AN: ..." for the debug object list.
  void describe(mid_StringBuffer* text) const;
  ap_GameObject* getOwner() const { return m_owner; }

  // A schedule holds at most as many entries as a saved game can hold: a
  // plan that would grow past it (steps that last next to no time, or a
  // time far past the plan) stops there, and a saved game stays loadable.
  static constexpr int32_t MaxEntries = 1000;
  // Saved times lie within this many milliseconds of the rebase (27 hours):
  // the arithmetic on them then stays within int.
  static constexpr int32_t MaxSavedTime = 100000000;

 private:
  void activate(int32_t i);
  bool extend();
  bool appendStep(const ap_RouteData& route, int32_t step, bool notify);
  void appendRoute(const ap_RouteData& route, int32_t fromStep);
  void truncateAfter(int32_t i);
  bool appendCopy(const ap_GOSEntry& source, int32_t duration);
  int32_t applyDamage(const ap_AimData& aim, int32_t delta);
  void replan(const ap_RouteData& dead);
  void dumpErrorSchedule() const;
  ap_RouteData chooseRoute(int32_t routeType, const ap_AimData* aim);
  bool hasTerminalStep(const ap_RouteData& route) const;

  com_Vector<Event> m_events;
  ap_GameObject* m_owner;
  com_Vector<ap_GOSEntry> m_entries;
  ap_GOSFrame m_frame;
  int32_t m_current = -1;
  int32_t m_timeOffset = 0;
  com_Vector<ap_RouteData> m_candidates;
};

// The frame form of saved games.
void ap_writeFrame(mid_DataOutputStream* out, const ap_GOSFrame& frame);
void ap_readFrame(mid_DataInputStream* in, ap_GOSFrame* frame);
