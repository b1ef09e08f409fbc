#include "runtime/kernel/api_lock.h"

#include "runtime/kernel/service_table.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_primitives.h"

namespace k7r {

extern "C" {
std::atomic<uint32_t> apiFastLockWord{0};
std::atomic<uintptr_t> apiFastLockHolder{0};
}

namespace {

struct ApiLockState {
  CoreMutex* mutex = nullptr;
  CoreSemaphore* waiters = nullptr;  // count starts at 0
  bool created = false;
  bool threadsDisabled = false;
  bool fastLockEnabled = true;
};

ApiLockState apiLock;

// Whether the calling thread holds the API mutex: a change of form moves the
// hold only for its holder.
__attribute__((tls_model("initial-exec"))) thread_local bool holdsApiMutex = false;

bool inDirectCallbackFrame() { return hostServices().isInDirectCallbackFrame(); }

uintptr_t thisThread() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

}  // namespace

int createApiLock() {
  apiLock.mutex = createMutexObject();
  apiLock.waiters = createCoreSemaphore(0);
  apiFastLockWord.store(0);
  apiFastLockHolder.store(0, std::memory_order_relaxed);
  holdsApiMutex = false;
  if (apiLock.mutex == nullptr || apiLock.waiters == nullptr) {
    destroyApiLock();
    return 1;
  }
  apiLock.created = true;
  return 0;
}

void destroyApiLock() {
  apiLock.created = false;
  destroyMutexObject(apiLock.mutex);
  destroyCoreSemaphore(apiLock.waiters);
  apiLock.mutex = nullptr;
  apiLock.waiters = nullptr;
}

void setApiLockMode(bool threadsDisabled, bool fastLockEnabled) {
  // The application thread configures the lock while it holds it (the
  // thread core took it at its start). A hold taken in one form and
  // released in the other would leave the word taken, or unlock a mutex
  // nobody holds, so the hold moves to the new form.
  if (apiLock.created && !apiLock.threadsDisabled && !threadsDisabled && apiLock.fastLockEnabled != fastLockEnabled) {
    if (fastLockEnabled) {
      if (holdsApiMutex) {
        holdsApiMutex = false;
        unlockMutexObject(apiLock.mutex);
        apiFastLockWord.store(1);
        apiFastLockHolder.store(thisThread(), std::memory_order_relaxed);
      }
    } else {
      apiFastLockHolder.store(0, std::memory_order_relaxed);
      if (apiFastLockWord.exchange(0) != 0 && lockMutexObject(apiLock.mutex, -1) == 0) holdsApiMutex = true;
    }
  }
  apiLock.threadsDisabled = threadsDisabled;
  apiLock.fastLockEnabled = fastLockEnabled;
}

bool isApiLockThreadsDisabled() { return apiLock.threadsDisabled; }

namespace {

void waitForFastLock() {
  // Marking 2 before sleeping makes the holder's release post the semaphore;
  // whoever takes the lock on this path leaves it marked 2, so every later
  // release wakes the next waiter.
  while (apiFastLockWord.exchange(2, std::memory_order_acquire) != 0) {
    waitCoreSemaphore(apiLock.waiters, -1);
  }
}

void wakeFastLockWaiter() { postCoreSemaphore(apiLock.waiters); }

}  // namespace

#if defined(__arm__)
// On ARM the slow halves are assembly (host_thunks_arm.S) that keeps r0..r3
// around these bodies: the spin-lock host-call thunks call them in the
// middle of a call whose arguments are still in those registers.
extern "C" void qvFastLockWaitBody() { waitForFastLock(); }
extern "C" void qvFastLockWakeBody() { wakeFastLockWaiter(); }
#else
extern "C" void qvFastLockWait() { waitForFastLock(); }
extern "C" void qvFastLockWake() { wakeFastLockWaiter(); }
#endif

void fastLock() {
  if (apiFastLockWord.exchange(1, std::memory_order_acquire) != 0) qvFastLockWait();
  apiFastLockHolder.store(thisThread(), std::memory_order_relaxed);
}

void fastUnlock() {
  apiFastLockHolder.store(0, std::memory_order_relaxed);
  if (apiFastLockWord.exchange(0, std::memory_order_release) == 2) qvFastLockWake();
}

void lockApi() {
  if (apiLock.threadsDisabled || !apiLock.created) return;
  if (apiLock.fastLockEnabled)
    fastLock();
  else if (lockMutexObject(apiLock.mutex, -1) == 0)  // a failure is ignored: the call goes on
    holdsApiMutex = true;
}

void unlockApi() {
  if (apiLock.threadsDisabled || !apiLock.created) return;
  if (apiLock.fastLockEnabled)
    fastUnlock();
  else if (holdsApiMutex) {
    holdsApiMutex = false;
    unlockMutexObject(apiLock.mutex);
  }
}

bool holdsApiLock() {
  if (apiLock.threadsDisabled || !apiLock.created) return false;
  if (!apiLock.fastLockEnabled) return holdsApiMutex;
  return apiFastLockWord.load(std::memory_order_relaxed) != 0 &&
         apiFastLockHolder.load(std::memory_order_relaxed) == thisThread();
}

void apiEnter(int lock, uint32_t function) {
  if (inDirectCallbackFrame()) return;
  apiEnterOutsideCallbackFrame(lock, function);
}

void apiLeave(int lock) {
  if (inDirectCallbackFrame()) return;
  apiLeaveOutsideCallbackFrame(lock);
}

void apiEnterOutsideCallbackFrame(int lock, uint32_t function) {
  if (lock == 1) {
    lockApi();
    hostServices().carryOutPendingStop();
  }
  if (ThreadState* state = getThreadState()) state->currentApiFunction = function;
}

void apiLeaveOutsideCallbackFrame(int lock) {
  if (lock == 1) unlockApi();
  if (ThreadState* state = getThreadState()) state->currentApiFunction = 0;
}

void callbackEnter() { unlockApi(); }

void callbackLeave() { lockApi(); }

}  // namespace k7r
