/*
 * Builds counting semaphores, error-checking mutexes and thread-local keys on pthreads. Each
 * semaphore or mutex lives in its own block from k7rMallocOS, so creation returns null when that
 * block cannot be had, and the matching destroy call ends the object and frees it. Waits turn a
 * relative time-out into a wall-clock deadline, return 0 or 1, and record a time-out as an error
 * for k7rThread. Destroying an object needs the caller to know that no thread still holds it or
 * waits on it.
 */
#include "runtime/kernel/thread_primitives.h"

#include <sched.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <new>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/string_helpers.h"

namespace k7r {

namespace {

// The waits record their errors for the k7rThread extension.
void recordThreadError(int32_t code, int32_t severity) {
  static const uint32_t threadExtensionHash = hashNameNoCase("k7rThread");
  setSubsystemError(threadExtensionHash, code, severity);
}

// Takes a time-out of 0 or more and carries at most one second. With 2500 ms at 700,000,000 ns,
// the sum is 2 s and 1,200,000,000 ns, which becomes 3 s and 200,000,000 ns; the pthread timed
// calls reject a nanosecond field of a full second or more. The clock is CLOCK_REALTIME because
// those calls measure against it by default.
timespec deadlineAfter(int32_t timeoutMs) {
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

}  // namespace

CoreSemaphore* createCoreSemaphore(uint32_t count) {
  void* memory = k7rMallocOS(sizeof(CoreSemaphore), true);
  if (memory == nullptr) return nullptr;
  CoreSemaphore* semaphore = new (memory) CoreSemaphore;
  semaphore->count = count;
  pthread_mutex_init(&semaphore->mutex, nullptr);
  pthread_cond_init(&semaphore->condition, nullptr);
  return semaphore;
}

// Only the post that lifts the count from 0 wakes sleepers, and it must wake all of them: a second
// post made before any sleeper has run finds the count at 1 and wakes nobody, so waking one thread
// would leave another asleep beside a free unit.
void postCoreSemaphore(CoreSemaphore* semaphore) {
  pthread_mutex_lock(&semaphore->mutex);
  // The count stops at its largest value rather than wrapping to 0: the
  // fast lock posts on every release its waiters marked, taken or not, so a
  // long contended run piles up units, and the post that wrapped would lose
  // them all and leave a waiter that slept for it asleep with the lock free.
  if (semaphore->count != std::numeric_limits<uint32_t>::max() && semaphore->count++ == 0)
    pthread_cond_broadcast(&semaphore->condition);
  pthread_mutex_unlock(&semaphore->mutex);
}

int waitCoreSemaphore(CoreSemaphore* semaphore, int32_t timeoutMs) {
  pthread_mutex_lock(&semaphore->mutex);
  int result = 0;
  if (semaphore->count == 0) {
    if (timeoutMs == 0) {
      pthread_mutex_unlock(&semaphore->mutex);
      sched_yield();
      recordThreadError(kThreadErrorTimedOut, 0);
      return 1;
    }
    // One deadline for the whole wait, so that wake-ups that find the count
    // taken by another waiter cannot stretch the time-out.
    const timespec deadline = deadlineAfter(timeoutMs > 0 ? timeoutMs : 0);
    while (semaphore->count == 0 && result == 0) {
      result = timeoutMs < 0 ? pthread_cond_wait(&semaphore->condition, &semaphore->mutex)
                             : pthread_cond_timedwait(&semaphore->condition, &semaphore->mutex, &deadline);
    }
    // The wait holds the mutex again when it returns, even on a time-out, so a unit posted just as
    // the deadline passed is still taken and counts as success.
    if (semaphore->count > 0) result = 0;
  }
  if (result == 0) --semaphore->count;
  pthread_mutex_unlock(&semaphore->mutex);
  if (result == ETIMEDOUT) {
    recordThreadError(kThreadErrorTimedOut, 0);
    return 1;
  }
  if (result != 0) {
    recordThreadError(kThreadErrorWaitFailed, 1);
    return 1;
  }
  return 0;
}

uint32_t getCoreSemaphoreCount(CoreSemaphore* semaphore) {
  pthread_mutex_lock(&semaphore->mutex);
  uint32_t count = semaphore->count;
  pthread_mutex_unlock(&semaphore->mutex);
  return count;
}

void destroyCoreSemaphore(CoreSemaphore* semaphore) {
  if (semaphore == nullptr) return;
  pthread_cond_destroy(&semaphore->condition);
  pthread_mutex_destroy(&semaphore->mutex);
  semaphore->~CoreSemaphore();
  freeOSMemory(semaphore);
}

CoreMutex* createMutexObject() {
  void* memory = k7rMallocOS(sizeof(CoreMutex), true);
  if (memory == nullptr) return nullptr;
  CoreMutex* mutex = new (memory) CoreMutex;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_init(&mutex->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return mutex;
}

// The owner relocking gets 1 at once. With a time-out of 0 that shows as busy and is recorded as a
// time-out; with other time-outs it is a deadlock error, which returns 1 with nothing recorded.
int lockMutexObject(CoreMutex* mutex, int32_t timeoutMs) {
  int result;
  if (timeoutMs < 0) {
    result = pthread_mutex_lock(&mutex->mutex);
  } else if (timeoutMs == 0) {
    result = pthread_mutex_trylock(&mutex->mutex);
    if (result == EBUSY) result = ETIMEDOUT;
  } else {
    const timespec deadline = deadlineAfter(timeoutMs);
    result = pthread_mutex_timedlock(&mutex->mutex, &deadline);
  }
  if (result == ETIMEDOUT) recordThreadError(kThreadErrorTimedOut, 0);
  return result == 0 ? 0 : 1;
}

int unlockMutexObject(CoreMutex* mutex) { return pthread_mutex_unlock(&mutex->mutex) == 0 ? 0 : 1; }

void destroyMutexObject(CoreMutex* mutex) {
  if (mutex == nullptr) return;
  pthread_mutex_destroy(&mutex->mutex);
  mutex->~CoreMutex();
  freeOSMemory(mutex);
}

// Platform key 0 is valid, so it is handed out as 1. No destructor is registered: a thread must
// free what it stored before it ends.
uint32_t createThreadLocalKey() {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return 0;
  return static_cast<uint32_t>(key) + 1;
}

void deleteThreadLocalKey(uint32_t key) {
  if (key != 0) pthread_key_delete(static_cast<pthread_key_t>(key - 1));
}

void setThreadLocal(uint32_t key, void* value) {
  if (key != 0) pthread_setspecific(static_cast<pthread_key_t>(key - 1), value);
}

void* getThreadLocal(uint32_t key) {
  return key != 0 ? pthread_getspecific(static_cast<pthread_key_t>(key - 1)) : nullptr;
}

}  // namespace k7r
