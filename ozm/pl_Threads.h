// Platform mutex of the runtime layer.
#pragma once

#include <mutex>

// A plain, non-recursive mutex, unlocked at construction. Its constructor is
// constant, so a static ozm_mutex (the engine heap's) is usable by other
// static initialisers whatever their order.
class ozm_mutex {
 public:
  constexpr ozm_mutex() noexcept = default;
  ozm_mutex(const ozm_mutex&) = delete;
  ozm_mutex& operator=(const ozm_mutex&) = delete;

  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};
