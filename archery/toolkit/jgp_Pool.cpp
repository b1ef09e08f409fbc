/*
 * Recycles objects without allocating while they are taken and released. The array holds the
 * references, while two chains of uncounted links run through the objects themselves: the active
 * list from oldest to newest, and the free stack with the object freed last on top. Both chains
 * use the same two link fields, so an object has to leave one before it joins the other.
 */
#include "jgp_Pool.h"

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"

com_ClassInfo* jgp_PoolEntity::getClassInfo() {
  return com_ClassInfo::define<jgp_PoolEntity, mid_Object>("jgp_PoolEntity");
}
com_ClassInfo* jgp_PoolEntity::getClass() const { return getClassInfo(); }

// The link of a free object belongs to the free stack, so it is not given out.
void jgp_PoolEntity::getNext(jgp_PoolEntity** out) const { com_store(out, m_active != 0 ? m_next : nullptr); }

jgp_Pool::jgp_Pool(int32_t capacity, int32_t policy) : m_policy(policy) {
  if (capacity > 0) m_objects.allocate(capacity);
}

// The array's references go; no hook runs and the lists are left as they
// are.
jgp_Pool::~jgp_Pool() = default;

void jgp_Pool::pushFree(jgp_PoolEntity* entity) {
  if (m_freeHead != nullptr) m_freeHead->m_next = entity;
  entity->m_prev = m_freeHead;
  entity->m_next = nullptr;
  m_freeHead = entity;
}

void jgp_Pool::add(jgp_PoolEntity* entity) {
  if (entity == nullptr) return;
  const int32_t at = m_objects.size();
  if (!m_objects.window(at, 0, 1)) return;
  com_store(&m_objects[at], entity);
  entity->m_active = 0;
  pushFree(entity);
}

void jgp_Pool::take(jgp_PoolEntity** out) {
  com_clear(out);
  if (m_freeHead == nullptr) {
    if (m_policy != RecycleOldest || m_head == nullptr) return;
    // Recycling runs the oldest object's release hook and puts it on the free stack, where the
    // lines below pick it up.
    release(m_head);
  }
  jgp_PoolEntity* entity = m_freeHead;
  m_freeHead = entity->m_prev;
  if (m_freeHead != nullptr) m_freeHead->m_next = nullptr;
  entity->m_prev = m_tail;
  entity->m_next = nullptr;
  if (m_tail != nullptr) m_tail->m_next = entity;
  entity->m_active = 1;
  m_tail = entity;
  if (m_head == nullptr) m_head = entity;
  entity->onTake();
  com_store(out, m_tail);
}

void jgp_Pool::release(jgp_PoolEntity* entity) {
  if (entity == nullptr) return;
  entity->onRelease();
  // The hook has run by now; stopping here keeps an object from entering the free stack twice.
  if (m_tail == nullptr || entity->m_active == 0) return;
  entity->m_active = 0;
  if (entity->m_prev != nullptr) entity->m_prev->m_next = entity->m_next;
  if (entity->m_next != nullptr) entity->m_next->m_prev = entity->m_prev;
  if (entity == m_tail) m_tail = entity->m_prev;
  if (entity == m_head) m_head = entity->m_next;
  pushFree(entity);
}

void jgp_Pool::releaseAll() {
  // Walks the array because release rewrites the links that a walk along the active list would
  // follow.
  for (int32_t i = 0; i < m_objects.size(); ++i)
    if (m_objects[i]->isActive()) release(m_objects[i]);
}

void jgp_Pool::getFirstActive(jgp_PoolEntity** out) const { com_store(out, m_head); }

int32_t jgp_Pool::countActive() const {
  int32_t n = 0;
  for (const jgp_PoolEntity* e = m_head; e != nullptr; e = e->m_next) ++n;
  return n;
}

void jgp_Pool::getEntity(jgp_PoolEntity** out, int32_t index) const { com_store(out, m_objects[index]); }
