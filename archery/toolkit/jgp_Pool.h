#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Object.h"

// An object that a pool makes once and recycles: taken (active) or free.
class jgp_PoolEntity : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Right after the object was taken.
  virtual void onTake() = 0;
  // At the start of every release.
  virtual void onRelease() = 0;
  bool isActive() const { return m_active != 0; }
  // The next newer active object, or null at the newest.
  void getNext(jgp_PoolEntity** out) const;

 private:
  friend class jgp_Pool;
  uint8_t m_active = 0;
  // Not counted. Active: older and newer neighbours; free: the object
  // taken after and before this one.
  jgp_PoolEntity* m_prev = nullptr;
  jgp_PoolEntity* m_next = nullptr;
};

// Owns its objects; taking and releasing move them between the active
// list (oldest first) and the free stack without allocating.
class jgp_Pool : public mid_Object {
 public:
  // When no free object is left, a take gives nothing (0) or recycles the
  // oldest active object (1); other values act as 0.
  enum : int32_t { NoneWhenEmpty = 0, RecycleOldest = 1 };

  // The capacity only reserves room.
  jgp_Pool(int32_t capacity, int32_t policy);
  ~jgp_Pool() override;

  // The object becomes free; no hook runs.
  void add(jgp_PoolEntity* entity);
  void take(jgp_PoolEntity** out);
  // The release hook runs on every call; an object that is not active
  // changes nothing else.
  void release(jgp_PoolEntity* entity);
  // The reference count's release, which the one above would hide.
  using com_Referenced::release;
  void releaseAll();
  void getFirstActive(jgp_PoolEntity** out) const;
  int32_t countActive() const;
  int32_t getSize() const { return m_objects.size(); }
  // The index is not checked (0 to size - 1).
  void getEntity(jgp_PoolEntity** out, int32_t index) const;
  int32_t getPolicy() const { return m_policy; }

 private:
  void pushFree(jgp_PoolEntity* entity);

  int32_t m_policy;
  com_Vector<jgp_PoolEntity*> m_objects;
  // Not counted.
  jgp_PoolEntity* m_tail = nullptr;
  jgp_PoolEntity* m_head = nullptr;
  jgp_PoolEntity* m_freeHead = nullptr;
};
