// The slow path of ozm_mutex: a thread that found the lock held. Waiting
// is the kernel's futex on the mutex's state word, so the lock needs no
// constructor beyond zeroing the word and no destructor at all.
#include "pl_Threads.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <type_traits>

static_assert(!std::is_copy_constructible_v<ozm_mutex>, "a mutex is not copyable");
static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word is the atomic's own int");
// Static ozm_mutexes are zero-initialised before any constructor runs.
static_assert(std::is_trivially_destructible_v<ozm_mutex>, "a static mutex must outlive every static user");

namespace {

// The heap's critical sections last well under a microsecond, so a waiter
// first spins that long: going to sleep and being woken costs several
// microseconds and two system calls. Bounded, because on a single core the
// holder cannot run while this thread spins.
constexpr int kSpins = 100;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || (defined(__arm__) && __ARM_ARCH >= 7)
  __asm__ __volatile__("yield");
#endif
}

int* futexWord(std::atomic<int>& state) { return reinterpret_cast<int*>(&state); }

void futexWait(std::atomic<int>& state, int expected) {
  // EAGAIN (the word changed before the call) and EINTR both send the caller
  // back to look at the word again, which is what it does on a wake.
  long rc = syscall(SYS_futex, futexWord(state), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
  if (rc != 0 && errno != EAGAIN && errno != EINTR) std::abort();
}

void futexWakeOne(std::atomic<int>& state) {
  if (syscall(SYS_futex, futexWord(state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0) < 0) std::abort();
}

}  // namespace

void ozm_mutex::lockContended() {
  for (int spin = 0; spin < kSpins; ++spin) {
    int seen = m_state.load(std::memory_order_relaxed);
    if (seen == kUnlocked &&
        m_state.compare_exchange_weak(seen, kLocked, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    // Someone already sleeps: spinning would only delay joining them.
    if (seen == kLockedWithWaiters) break;
    cpuRelax();
  }
  // From here the lock is only ever taken as kLockedWithWaiters, so an
  // unlock by whoever holds it now is sure to wake a sleeper.
  while (m_state.exchange(kLockedWithWaiters, std::memory_order_acquire) != kUnlocked)
    futexWait(m_state, kLockedWithWaiters);
}

void ozm_mutex::wakeOne() { futexWakeOne(m_state); }
