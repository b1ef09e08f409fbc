/*
 * Keeps each pool in two places: a map that finds it by key, and a vector that keeps the order of
 * adding for index access, counting and releasing. add fills both, so a pool found by key is also
 * reached by freeAll and getNumActive. The limit given to the constructor is checked against the
 * vector's size.
 */
#include "ap_Pools.h"

#include "common/ap_HashContainer.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_Pool.h"

com_ClassInfo* ap_Pools::getClassInfo() { return com_ClassInfo::define<ap_Pools, mid_Object>("ap_Pools"); }
com_ClassInfo* ap_Pools::getClass() const { return getClassInfo(); }

// A negative maximum counts as 0, and then add refuses each request.
ap_Pools::ap_Pools(int32_t maximum) : m_maximum(maximum < 0 ? 0 : maximum) {
  // A third more room than there can be pools: a maximum of 30 gives 40.
  com_store(&m_map, new ap_HashContainer(m_maximum * 4 / 3));
  m_pools.allocate(m_maximum);
}

ap_Pools::~ap_Pools() { com_clear(&m_map); }

jgp_Pool* ap_Pools::add(int32_t key, int32_t capacity, int32_t policy) {
  if (m_pools.size() >= m_maximum) {
    com_LogStream::get(com_LogStream::Error)
        .write("ap_Pools::add(): number of types exceeds maximum = ")
        .write(m_maximum)
        .write("\n");
    return nullptr;
  }
  com_Ref<jgp_Pool> pool(new jgp_Pool(capacity, policy));
  // put refuses a key that is taken, and the new pool is then dropped with its reference.
  if (!pool || m_map == nullptr || !m_map->put(key, pool.get())) return nullptr;
  const int32_t at = m_pools.size();
  if (!m_pools.window(at, 0, 1)) return nullptr;
  com_store(&m_pools[at], pool.get());
  return pool.get();
}

void ap_Pools::findPool(jgp_Pool** out, int32_t key) const {
  com_clear(out);
  if (m_map == nullptr) return;
  com_Ref<mid_Object> found;
  m_map->get(key, found.slot());
  // The map holds nothing but the pools this registry made (a pool has no
  // class record of its own to check against).
  com_store(out, static_cast<jgp_Pool*>(found.get()));
}

void ap_Pools::getPool(jgp_Pool** out, int32_t index) const {
  if (index < 0 || index >= m_pools.size()) {
    com_Exception::raise(com_Exception::ArrayIndexOutOfBoundsException);
    com_clear(out);
    return;
  }
  com_store(out, m_pools[index]);
}

void ap_Pools::freeAll() {
  for (int32_t i = 0; i < m_pools.size(); ++i) m_pools[i]->releaseAll();
}

int32_t ap_Pools::getNumActive() const {
  int32_t n = 0;
  for (int32_t i = 0; i < m_pools.size(); ++i) n += m_pools[i]->countActive();
  return n;
}
