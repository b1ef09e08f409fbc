#pragma once

#include <cstdint>

#include "common/com_Ref.h"
#include "common/com_Vector.h"
#include "jgp_Pool.h"
#include "midp/mid_Object.h"

class ap_HashContainer;

// The registry of object pools by type key, on which the game objects,
// bullets and effects are recycled; at most a fixed number of pools.
class ap_Pools : public mid_Object {
 public:
  explicit ap_Pools(int32_t maximum);
  ~ap_Pools() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // A new pool under the key, or null (logged) when the registry is full,
  // and null when the key has a pool already. Not counted: the registry
  // holds it.
  jgp_Pool* add(int32_t key, int32_t capacity, int32_t policy);
  // Counted; null when the key has no pool.
  void findPool(jgp_Pool** out, int32_t key) const;
  int32_t getNumPools() const { return m_pools.size(); }
  // In the order of adding; an index outside raises
  // ArrayIndexOutOfBoundsException and gives null.
  void getPool(jgp_Pool** out, int32_t index) const;
  // Calls f(object, its pool) on each active object, pool by pool and in
  // each pool from its first active one, until f returns true; whether it
  // did. The next object is found before f runs, so f may give its object
  // back to the pool.
  template <class F>
  bool forEachActive(F f) const {
    for (int32_t p = 0; p < getNumPools(); ++p) {
      com_Ref<jgp_Pool> pool;
      getPool(pool.slot(), p);
      if (!pool) continue;
      com_Ref<jgp_PoolEntity> entity;
      pool->getFirstActive(entity.slot());
      while (entity) {
        com_Ref<jgp_PoolEntity> next;
        entity->getNext(next.slot());
        if (f(entity.get(), pool.get())) return true;
        entity = next;
      }
    }
    return false;
  }
  // Releases every active object of every pool, pool by pool.
  void freeAll();
  int32_t getNumActive() const;
  int32_t getMaximum() const { return m_maximum; }

 private:
  int32_t m_maximum;
  // Counted.
  ap_HashContainer* m_map = nullptr;
  com_Vector<jgp_Pool*> m_pools;
};
