// Timer subsystem (bit 0x100, error index 14): the runtime's millisecond time
// base, wall-clock time, the UTC offset, and one-shot timers per thread.
//
// Timers belong to the thread that sets them and fire only from that
// thread's yield (runDueTimers); there is no timer thread and no signal.
#pragma once

#include <cstdint>

namespace k7r {

constexpr uint32_t kMaxTimersPerThread = 32;
constexpr int32_t kNoTimerPending = 0x7FFFFFFF;

int initTimers();
void terminateTimers();

// Thread start and end hooks of the thread core; end drops pending timers
// without calling them.
void createTimerList();
void destroyTimerList();

// Milliseconds since the time base (set once per process).
uint64_t getElapsedMs();
uint64_t getTimerMs();
uint64_t getUptimeMs();
// Milliseconds of the monotonic clock; after its first failure, of the wall
// clock for good.
uint64_t readMonotonicMs();
// Wall-clock ms since 1970, -1 (all bits) when it cannot be read.
int64_t readWallClockMs();
int64_t getEpochTimeMs();
// Offset of local time from UTC in ms at the given wall-clock time, or now.
int64_t utcOffsetAt(const int64_t* timeMs);
int64_t getUtcOffsetMs(const int64_t* timeMs);
int32_t getTimerProperty(int32_t property);

int setTimer(uint32_t delayMs, void* callback, void* userData);
int cancelTimer(void* callback, void* userData);
int32_t msUntilNextTimer(uint64_t now);
void runDueTimers(uint64_t now);

// Test seam: replaces the monotonic clock source (null: clock_gettime).
// Returns false from the source to simulate a failure of the clock.
void setMonotonicClockSource(bool (*source)(uint64_t* ms));

}  // namespace k7r
