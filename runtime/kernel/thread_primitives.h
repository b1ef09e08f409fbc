// Thread-core wrappers over the platform's mutexes, condition variables and
// thread-local keys, used by the whole runtime (the API lock, the thread
// states' wake events, the callback queues, the loader heap). Time-outs are
// in milliseconds: -1 waits for ever, 0 does not wait.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace k7r {

// Error codes recorded for the k7rThread extension by the waits.
enum ThreadCoreError : int32_t {
  kThreadErrorTimedOut = 1000,  // time-out or busy (severity 0)
  kThreadErrorWaitFailed = 9,   // any other wait failure (severity 1)
};

// Counting semaphore: count, its mutex and the condition its waiters sleep on.
struct CoreSemaphore {
  uint32_t count;
  pthread_mutex_t mutex;
  pthread_cond_t condition;
};

// Error-checking mutex: relocking by the owner or unlocking by another thread
// fails instead of blocking.
struct CoreMutex {
  pthread_mutex_t mutex;
};

CoreSemaphore* createCoreSemaphore(uint32_t count);
void postCoreSemaphore(CoreSemaphore* semaphore);
// 0 when a unit was taken, 1 on time-out or failure (error recorded).
int waitCoreSemaphore(CoreSemaphore* semaphore, int32_t timeoutMs);
uint32_t getCoreSemaphoreCount(CoreSemaphore* semaphore);
void destroyCoreSemaphore(CoreSemaphore* semaphore);

CoreMutex* createMutexObject();
// 0 when locked; 1 when busy or timed out (error 1000) or on another failure.
int lockMutexObject(CoreMutex* mutex, int32_t timeoutMs);
int unlockMutexObject(CoreMutex* mutex);
void destroyMutexObject(CoreMutex* mutex);

// Key numbers are the platform key + 1 so that 0 means no key; reading key 0
// yields null and writing it does nothing.
uint32_t createThreadLocalKey();
void deleteThreadLocalKey(uint32_t key);
void setThreadLocal(uint32_t key, void* value);
void* getThreadLocal(uint32_t key);

}  // namespace k7r
