/*
 * Keeps the runtime's clocks and a list of one-shot timers for each thread. Elapsed time is the
 * monotonic reading less a base taken at the first start, and due times are on that scale.
 * initTimers makes the thread-local key and the calling thread's list; another thread needs
 * createTimerList before it can set timers. setTimer inserts in due order, msUntilNextTimer tells
 * how long the thread may wait, and runDueTimers takes due entries off the front and calls them.
 * The lists need no lock because each thread reaches only its own.
 */
#include "runtime/kernel/timers.h"

#include <sys/time.h>

#include <cstring>
#include <ctime>

#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_primitives.h"

namespace k7r {

namespace {

struct TimerEntry {
  uint64_t due;  // elapsed ms
  void* callback;
  void* userData;
};

struct TimerList {
  TimerEntry entries[kMaxTimersPerThread];  // sorted by due time, earliest first
  uint8_t count;
};

struct TimerState {
  int64_t cachedUtcOffset;
  uint64_t cachedUtcOffsetAt;  // elapsed ms when computed, 0 = never
  uint32_t listKey;
};

TimerState timerState;

// Set the first time the timers start and never changed, so elapsed times
// keep counting across game images.
uint64_t timeBase = 0;

int32_t precisionProperty = 0;
// Goes false at the first failed reading and stays so, keeping later readings on one clock, until
// setMonotonicClockSource installs a source or, with null, goes back to the system clock.
bool monotonicUsable = true;
bool (*monotonicSource)(uint64_t* ms) = nullptr;

bool readSystemMonotonic(uint64_t* ms) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  *ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return true;
}

void recordTimerError(int32_t code) { setSubsystemError(kErrorIndexTimer, code, 1); }

TimerList* currentList() { return static_cast<TimerList*>(getThreadLocal(timerState.listKey)); }

bool timersRun() { return isSubsystemInitialised(kSubsystemTimer); }

// Needs index below count, or the unsigned size of the move would wrap. With 4 entries and index
// 1, the 4 - 1 - 1 = 2 entries behind it move down and slot 3 is cleared.
void removeAt(TimerList* list, uint32_t index) {
  std::memmove(&list->entries[index], &list->entries[index + 1], (list->count - index - 1) * sizeof(TimerEntry));
  --list->count;
  list->entries[list->count] = TimerEntry{};
}

}  // namespace

void setMonotonicClockSource(bool (*source)(uint64_t* ms)) {
  monotonicSource = source;
  monotonicUsable = true;
}

uint64_t readMonotonicMs() {
  if (monotonicUsable) {
    uint64_t ms = 0;
    bool ok = monotonicSource != nullptr ? monotonicSource(&ms) : readSystemMonotonic(&ms);
    if (ok) return ms;
    // Not reported: time goes on from the wall clock and may jump once.
    monotonicUsable = false;
  }
  return static_cast<uint64_t>(readWallClockMs());
}

int64_t readWallClockMs() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0) return -1;
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

int64_t getEpochTimeMs() { return readWallClockMs(); }

uint64_t getElapsedMs() { return readMonotonicMs() - timeBase; }
uint64_t getTimerMs() { return getElapsedMs(); }
uint64_t getUptimeMs() { return getElapsedMs(); }

// Null asks for the present moment. The offset is in milliseconds east of UTC with daylight saving
// included, so two hours ahead gives 7,200,000; a failed conversion gives 0.
int64_t utcOffsetAt(const int64_t* timeMs) {
  time_t seconds = timeMs != nullptr ? static_cast<time_t>(*timeMs / 1000) : time(nullptr);
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  return static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

// When the version check fails, a given time is ignored and the current offset is returned. That
// offset is reused for 1000 ms: one computed at 5000 still serves at 6000 and is computed anew at
// 6001.
int64_t getUtcOffsetMs(const int64_t* timeMs) {
  if (timeMs != nullptr && isImageVersionAtLeast(4, 33)) return utcOffsetAt(timeMs);
  uint64_t now = getElapsedMs();
  if (timerState.cachedUtcOffsetAt == 0 || now - timerState.cachedUtcOffsetAt > 1000) {
    timerState.cachedUtcOffset = utcOffsetAt(nullptr);
    // 0 means never computed; a computation at elapsed 0 counts as 1 ms.
    timerState.cachedUtcOffsetAt = now != 0 ? now : 1;
  }
  return timerState.cachedUtcOffset;
}

int32_t getTimerProperty(int32_t property) {
  if (property == 0) return precisionProperty;
  recordTimerError(1);
  return -1;
}

int initTimers() {
  claimStateBlock(kStateBlockTimers, &timerState, sizeof timerState);
  precisionProperty = 1;
  // localtime_r is not required to read the time zone settings itself, so they are loaded here
  // before any offset is asked for.
  tzset();
  uint64_t reading = readMonotonicMs();
  if (timeBase == 0) timeBase = reading;
  DeviceState* device = getDeviceState();
  device->lastShortYieldMs = reading - timeBase;
  device->lastYieldMs = reading - timeBase;
  timerState.listKey = createThreadLocalKey();
  createTimerList();
  return 0;
}

// The list goes before the key, since it is found through the key. Only the calling thread's list
// is freed here; other threads must have called destroyTimerList themselves.
void terminateTimers() {
  precisionProperty = 0;
  destroyTimerList();
  deleteThreadLocalKey(timerState.listKey);
  releaseStateBlock(kStateBlockTimers, &timerState, sizeof timerState);
}

// A repeated call keeps the thread's existing list and its timers.
void createTimerList() {
  if (timerState.listKey == 0 || currentList() != nullptr) return;
  void* memory = k7rMallocOS(sizeof(TimerList), true);
  if (memory == nullptr) return;  // the thread's timers fail with error 5 below
  std::memset(memory, 0, sizeof(TimerList));
  setThreadLocal(timerState.listKey, memory);
}

void destroyTimerList() {
  TimerList* list = currentList();
  if (list == nullptr) return;
  freeOSMemory(list);
  setThreadLocal(timerState.listKey, nullptr);
}

// A callback and userData pair is in the list at most once, so setting it again moves its due
// time. The old entry goes before the count is checked, which lets a full list still re-arm one of
// its own timers. Error recording is suspended meanwhile because finding nothing to cancel is
// normal here.
int setTimer(uint32_t delayMs, void* callback, void* userData) {
  TimerList* list = timersRun() ? currentList() : nullptr;
  if (list == nullptr) {
    recordTimerError(5);
    return 1;
  }
  suspendErrorRecording();
  cancelTimer(callback, userData);
  resumeErrorRecording();
  if (callback == nullptr) {
    recordTimerError(1);
    return 1;
  }
  if (list->count >= kMaxTimersPerThread) {
    recordTimerError(2);
    return 1;
  }
  uint64_t due = getElapsedMs() + delayMs;
  // Passing over equal due times keeps timers in the order they were set: a new 200 among 100,
  // 200, 300 goes to position 2, behind the older 200.
  uint32_t position = 0;
  while (position < list->count && list->entries[position].due <= due) ++position;
  std::memmove(&list->entries[position + 1], &list->entries[position], (list->count - position) * sizeof(TimerEntry));
  list->entries[position] = TimerEntry{due, callback, userData};
  ++list->count;
  return 0;
}

// Both callback and userData must match. Stopping at the first match is enough because setTimer
// keeps pairs unique.
int cancelTimer(void* callback, void* userData) {
  TimerList* list = timersRun() ? currentList() : nullptr;
  if (list == nullptr) {
    recordTimerError(5);
    return 1;
  }
  if (callback == nullptr) {
    recordTimerError(1);
    return 1;
  }
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->entries[i].callback == callback && list->entries[i].userData == userData) {
      removeAt(list, i);
      return 0;
    }
  }
  recordTimerError(4);
  return 1;
}

// Gives -1 without a list and 0 for an overdue timer: due 1500 gives 300 at 1200, and at 1600 the
// difference of -100 becomes 0.
int32_t msUntilNextTimer(uint64_t now) {
  TimerList* list = timersRun() ? currentList() : nullptr;
  if (list == nullptr) {
    recordTimerError(5);
    return -1;
  }
  if (list->count == 0) return kNoTimerPending;
  // On the low 32 bits, so the difference stays right across a wrap there.
  int32_t left = static_cast<int32_t>(static_cast<uint32_t>(list->entries[0].due) - static_cast<uint32_t>(now));
  return left > 0 ? left : 0;
}

// now stays fixed for the whole pass, so a timer set by a callback runs in this pass only if it is
// due no later than now; otherwise it waits for a later call.
void runDueTimers(uint64_t now) {
  if (!timersRun()) return;
  TimerList* list = currentList();
  if (list == nullptr) return;
  while (list->count > 0 && list->entries[0].due <= now) {
    // Off the list before the call, so the callback may set or cancel timers.
    TimerEntry due = list->entries[0];
    removeAt(list, 0);
    callGameFunction(reinterpret_cast<GameFunction>(due.callback), 0, reinterpret_cast<uintptr_t>(due.userData), 0, 0,
                     0);
    wakeFromCallback(currentGameThread());
  }
}

}  // namespace k7r
