#include "runtime/platform/platform_calls.h"

#include <pthread.h>

#include "runtime/kernel/thread_core.h"

namespace k7r {

namespace {

// Plain POSIX objects with static initialisers: nothing of this is torn
// down at exit, when a report may end the process (std::exit) with the
// thread still waiting here.
struct PlatformCallThread {
  // Guards the flags below and the start and stop of the thread.
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
  pthread_t thread{};
  bool running = false;
  bool stopping = false;
  // A held call waits: set by the gate's hook, cleared by the thread
  // before it runs the call, so a call held after it looked is not missed.
  bool callHeld = false;
};

PlatformCallThread calls;

void* runHeldCalls(void*) {
  pthread_mutex_lock(&calls.mutex);
  for (;;) {
    while (!calls.callHeld && !calls.stopping) pthread_cond_wait(&calls.wake, &calls.mutex);
    const bool stopping = calls.stopping;
    calls.callHeld = false;
    pthread_mutex_unlock(&calls.mutex);
    // The gate holds one call at a time: a second is held only after the
    // first has run.
    runGatedPlatformCall();
    if (stopping) return nullptr;
    pthread_mutex_lock(&calls.mutex);
  }
}

}  // namespace

int startPlatformCallThread() {
  pthread_mutex_lock(&calls.mutex);
  int result = 0;
  if (!calls.running) {
    calls.stopping = false;
    calls.callHeld = false;
    result = pthread_create(&calls.thread, nullptr, runHeldCalls, nullptr) == 0 ? 0 : 1;
    calls.running = result == 0;
  }
  pthread_mutex_unlock(&calls.mutex);
  return result;
}

void stopPlatformCallThread() {
  pthread_mutex_lock(&calls.mutex);
  const bool wasRunning = calls.running;
  const pthread_t ending = calls.thread;
  if (wasRunning) {
    calls.stopping = true;
    calls.running = false;
    pthread_cond_signal(&calls.wake);
  }
  pthread_mutex_unlock(&calls.mutex);
  if (wasRunning) pthread_join(ending, nullptr);
}

bool isPlatformCallThreadRunning() {
  pthread_mutex_lock(&calls.mutex);
  const bool running = calls.running;
  pthread_mutex_unlock(&calls.mutex);
  return running;
}

int platformRunGatedCall() {
  pthread_mutex_lock(&calls.mutex);
  const bool handedOver = calls.running;
  if (handedOver) {
    calls.callHeld = true;
    pthread_cond_signal(&calls.wake);
  }
  pthread_mutex_unlock(&calls.mutex);
  if (!handedOver) runGatedPlatformCall();
  return 1;
}

}  // namespace k7r
