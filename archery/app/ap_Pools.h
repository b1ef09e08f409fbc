#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class ap_HashContainer;
class jgp_Pool;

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
