#include "pool_Pacing.h"

#include <cerrno>
#include <ctime>

#include "pl_TimeStd.h"

namespace pool {

uint64_t SystemPacingClock::nowMicros() { return ozm_perf_now(); }

void SystemPacingClock::sleepMillis(uint32_t milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

SystemPacingClock& SystemPacingClock::instance() {
  static SystemPacingClock clock;
  return clock;
}

float FramePacer::pace() {
  uint64_t now = m_clock->nowMicros();
  // A clock read before the stored start (never with a monotonic clock)
  // counts as no time passed rather than as a huge unsigned gap.
  uint64_t elapsedMicros = now > last_frame_start ? now - last_frame_start : 0;
  uint64_t elapsedMillis = elapsedMicros / 1000;
  if (elapsedMillis < kMinFrameMillis) {
    m_clock->sleepMillis(static_cast<uint32_t>(kMinFrameMillis - elapsedMillis));
    now = m_clock->nowMicros();
    elapsedMicros = now > last_frame_start ? now - last_frame_start : 0;
  }
  last_frame_start = now;
  float frameTime = static_cast<float>(static_cast<double>(elapsedMicros) / 1e6);
  return frameTime > kMaxFrameTime ? kMaxFrameTime : frameTime;
}

}  // namespace pool
