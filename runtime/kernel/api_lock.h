// The API lock: one process-wide lock that serialises the runtime. The
// application thread holds it while host code runs and gives it up while
// game code runs; every locked call from game code into the runtime takes it
// and every call from the runtime into game code releases it for the
// duration. It is not recursive.
//
// Two forms: the API mutex, or the fast lock, a word changed only by atomic
// swap (0 free, 1 held, 2 held with possible waiters) with a counting
// semaphore for the waiters, so that a free lock costs two swaps.
#pragma once

#include <atomic>
#include <cstdint>

namespace k7r {

// The fast lock word. The host-call thunks swap it themselves and call
// qvFastLockWait / qvFastLockWake only for the slow halves. C linkage: the
// assembly thunks load it by name.
extern "C" std::atomic<uint32_t> apiFastLockWord;
// The thread pointer (the thread's TLS base, __builtin_thread_pointer) of
// the fast lock's holder, 0 while it is free: written by the holder right
// after it took the word and cleared right before it gives it back, by the
// thunks as well. A thread that crashed inside a host call learns from it
// whether the lock it must give back is its own; no thread ever reads it to
// decide anything else.
extern "C" std::atomic<uintptr_t> apiFastLockHolder;

// Made when the thread core starts and destroyed when it ends; creation
// clears the lock word. Before and after, lockApi and unlockApi do nothing.
// Returns 0, or 1 when the mutex or the semaphore cannot be made.
int createApiLock();
void destroyApiLock();

// Set by the stack-switch configuration: with threads disabled the lock does
// nothing; the fast lock is used unless SysFastLockDisable is set. Called by
// the thread that holds the lock, or with the lock free: a hold moves to the
// new form.
void setApiLockMode(bool threadsDisabled, bool fastLockEnabled);

// True when the lock is switched off (no game threads, no stack switch).
bool isApiLockThreadsDisabled();

void lockApi();
void unlockApi();
// True when the calling thread holds the API lock in its present form
// (false while the lock does nothing). What a thread leaving a host call
// abruptly (a crash) gives back.
bool holdsApiLock();

void fastLock();
void fastUnlock();
// Slow half of fastLock: marks the word 2 and sleeps until it can take it.
// Both slow halves keep the argument registers r0..r3 on ARM, for the
// assembly thunks that call them by name in the middle of a host call.
extern "C" void qvFastLockWait();
// Slow half of fastUnlock: wakes one waiter.
extern "C" void qvFastLockWake();

// Brackets of a host call: lock is 1 for a locked function-table entry and 0
// for a lock-free one; function is the entry's index, stored as the thread's
// current API function (crash logs name it).
void apiEnter(int lock, uint32_t function);
void apiLeave(int lock);
// The same for a caller that has found the thread outside a direct callback
// frame (the host-call path, which checks that first): one test less per
// call.
void apiEnterOutsideCallbackFrame(int lock, uint32_t function);
void apiLeaveOutsideCallbackFrame(int lock);

// Release the lock before game code runs from a callback, and take it back
// after. Callers save and restore the current API function around it.
void callbackEnter();
void callbackLeave();

}  // namespace k7r
