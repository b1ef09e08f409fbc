#pragma once

#include <cstdint>

#include "ap_GameObjectStates.h"
#include "midp/mid_Object.h"

class ap_GameObject;

// What a step does with time: the clip position, the mesh, the pose and
// scale, how long an entry lasts and which events it raises. The states
// hold no data; one container serves every object of a mission.
class ap_GOStateBase : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual void computeFrame(ap_GameObject* object, const ap_GOSEntry& entry, int32_t t, ap_GOSFrame* out) const;
  // Fixes the new entry's start frame, blend flag, clip offset and end;
  // the previous entry and its state may be null.
  virtual void enter(ap_GameObject* object, const ap_GOSEntry* previous, const ap_GOStateBase* previousState,
                     ap_GOSEntry* entry) const;
  virtual int32_t events(const ap_GOSEntry& entry, int32_t t) const;
  // Milliseconds on the object's keyframe track.
  virtual int32_t animTime(const ap_GOSEntry& entry, int32_t t) const;
  virtual bool isLooping(const ap_RouteStepData& step) const;

  // The rotation of `source`, blended as the entry asks, into `out`; the
  // translation of `out` is kept.
  static void blendRotation(const m3g_Transform& source, const ap_GOSEntry& entry, int32_t t, ap_GOSFrame* out);

 protected:
  // The canvas's frame time of the object's last update (at least 1).
  static int32_t frameTime(ap_GameObject* object);
};

class ap_GOStateMOVING : public ap_GOStateBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void computeFrame(ap_GameObject* object, const ap_GOSEntry& entry, int32_t t, ap_GOSFrame* out) const override;
  void enter(ap_GameObject* object, const ap_GOSEntry* previous, const ap_GOStateBase* previousState,
             ap_GOSEntry* entry) const override;
  bool isLooping(const ap_RouteStepData& /*step*/) const override { return true; }
};

class ap_GOStateSHOOTING : public ap_GOStateBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  int32_t events(const ap_GOSEntry& entry, int32_t t) const override;
};

class ap_GOStateATTACKING : public ap_GOStateBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void computeFrame(ap_GameObject* object, const ap_GOSEntry& entry, int32_t t, ap_GOSFrame* out) const override;
  void enter(ap_GameObject* object, const ap_GOSEntry* previous, const ap_GOStateBase* previousState,
             ap_GOSEntry* entry) const override;
  int32_t events(const ap_GOSEntry& entry, int32_t t) const override;
  int32_t animTime(const ap_GOSEntry& entry, int32_t t) const override;
  bool isLooping(const ap_RouteStepData& /*step*/) const override { return true; }
  // Where the flight has the object at t (four floats, w = 1).
  static void flightPosition(const ap_GOSEntry& entry, int32_t t, float out[4]);
};

class ap_GOStateTERMINAL : public ap_GOStateBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void enter(ap_GameObject* object, const ap_GOSEntry* previous, const ap_GOStateBase* previousState,
             ap_GOSEntry* entry) const override;
};

// One state object per step type, shared by every object.
class ap_GOSContainer : public mid_Object {
 public:
  ap_GOSContainer();
  ~ap_GOSContainer() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Counted; null outside 0..6.
  void getState(ap_GOStateBase** out, int32_t type) const;
  // Not counted; null outside 0..6.
  const ap_GOStateBase* state(int32_t type) const { return type >= 0 && type < 7 ? m_states[type] : nullptr; }

 private:
  ap_GOStateBase* m_states[7] = {};
};
