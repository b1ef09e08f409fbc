// Platform mutex of the runtime layer.
#pragma once

#include <atomic>

// A plain, non-recursive mutex, unlocked at construction. Its constructor is
// constant, so a static ozm_mutex (the engine heap's) is usable by other
// static initialisers whatever their order.
//
// Every engine allocation takes the heap's ozm_mutex and it is almost never
// contended, so taking and releasing a free lock is one atomic instruction
// each, inline; only a thread that finds it held leaves the fast path
// (a short spin, then the kernel's futex wait on the state word).
class ozm_mutex {
 public:
  constexpr ozm_mutex() noexcept = default;
  ozm_mutex(const ozm_mutex&) = delete;
  ozm_mutex& operator=(const ozm_mutex&) = delete;

  void lock() {
    int expected = kUnlocked;
    if (m_state.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    lockContended();
  }

  bool try_lock() {
    int expected = kUnlocked;
    return m_state.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed);
  }

  void unlock() {
    if (m_state.exchange(kUnlocked, std::memory_order_release) == kLockedWithWaiters) wakeOne();
  }

 private:
  // kLockedWithWaiters means a thread may be asleep on the word, so the
  // unlock that sees it must wake one. A woken thread takes the lock as
  // kLockedWithWaiters again, since it cannot know whether others sleep:
  // at worst one unlock makes a needless wake call.
  static constexpr int kUnlocked = 0;
  static constexpr int kLocked = 1;
  static constexpr int kLockedWithWaiters = 2;

  void lockContended();
  void wakeOne();

  // The futex call takes the address of a plain int: the atomic must be one,
  // without a hidden lock (on 32-bit ARM that needs ARMv6 or later).
  static_assert(std::atomic<int>::is_always_lock_free, "the mutex's state must be a lock-free int");
  std::atomic<int> m_state{kUnlocked};
};
