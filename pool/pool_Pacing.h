// Frame pacing of the pool update: updates at least 20 ms apart, and the
// frame time (the simulated step of one update) at most 1 s, so a stalled
// update advances the game by one second only. The clock is injected so the
// pacing can be stepped by a test.
#pragma once

#include <cstdint>

namespace pool {

class PacingClock {
 public:
  virtual ~PacingClock() = default;
  // Monotonic microseconds.
  virtual uint64_t nowMicros() = 0;
  virtual void sleepMillis(uint32_t milliseconds) = 0;
};

// The monotonic clock of the runtime layer and nanosleep.
class SystemPacingClock : public PacingClock {
 public:
  uint64_t nowMicros() override;
  void sleepMillis(uint32_t milliseconds) override;
  static SystemPacingClock& instance();
};

class FramePacer {
 public:
  static constexpr uint32_t kMinFrameMillis = 20;
  static constexpr float kMaxFrameTime = 1.0f;

  explicit FramePacer(PacingClock& clock) : m_clock(&clock) {}

  // The clock is not owned and must outlive the pacer's use of it.
  void setClock(PacingClock& clock) { m_clock = &clock; }

  // Marks now as the start of the previous frame (the end of loading).
  void restart() { last_frame_start = m_clock->nowMicros(); }

  // Sleeps the whole milliseconds missing to 20 since the previous frame
  // start, then answers the frame time in seconds (at most 1.0) and makes
  // the last measurement the new frame start.
  float pace();

  // Monotonic microseconds at which the previous update began its work.
  uint64_t last_frame_start = 0;

 private:
  PacingClock* m_clock;
};

}  // namespace pool
