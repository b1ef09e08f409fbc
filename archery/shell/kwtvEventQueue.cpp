/*
 * Passes events between threads through a mutex-guarded ring, with an atomic flag that spares an
 * idle reader the lock.
 */
#include "kwtvEventQueue.h"

void kwtvEventQueue::post(const kwtvEvent& event) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_count >= Capacity) return;
  m_entries[(m_head + m_count) % Capacity] = event;
  m_empty.store(false, std::memory_order_release);
  ++m_count;
}

bool kwtvEventQueue::take(kwtvEvent* event) {
  if (m_empty.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_count == 0) {
    // Set under the lock, so it cannot overwrite a concurrent post's false.
    m_empty.store(true, std::memory_order_release);
    return false;
  }
  *event = m_entries[m_head];
  m_head = (m_head + 1) % Capacity;
  --m_count;
  return true;
}
