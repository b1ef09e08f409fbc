// Frame profiler with a fixed table of named points. Main thread only.
#pragma once

#include <cstdint>

#include "pl_TimeStd.h"

extern "C" {

// Index of the new point, or -1 when the table is full. name and group are
// the caller's texts and are not copied.
int32_t ozm_ProfilerCreatePoint(const char* name, const char* group, int32_t value);
// Indexes that no created point has are ignored.
void ozm_ProfilerEnterPoint(int32_t index);
void ozm_ProfilerLeavePoint(int32_t index, uint64_t elapsedMicroseconds);
void ozm_ProfilerBeginFrame();
void ozm_ProfilerReset();
// Logs the statistics at level 2.
void ozm_ProfilerDump();
// Draws the statistics through the debug text hook.
void ozm_ProfilerDrawStats(int x, int y);

}  // extern "C"

// Enters a point on construction and leaves it with the elapsed
// microseconds on destruction, on every exit path.
class ozm_ProfilePointScope {
 public:
  explicit ozm_ProfilePointScope(int32_t pointIndex) : m_pointIndex(pointIndex) {
    ozm_ProfilerEnterPoint(m_pointIndex);
    m_start = ozm_perf_now();
  }
  ~ozm_ProfilePointScope() { ozm_ProfilerLeavePoint(m_pointIndex, ozm_perf_now() - m_start); }
  ozm_ProfilePointScope(const ozm_ProfilePointScope&) = delete;
  ozm_ProfilePointScope& operator=(const ozm_ProfilePointScope&) = delete;

 private:
  int32_t m_pointIndex;
  uint64_t m_start = 0;
};

// Measures the rest of the enclosing scope under a point created on first use.
#define OZM_PROFILE_POINT(name)                                                      \
  static const int32_t ozmProfiler_PointID = ozm_ProfilerCreatePoint((name), "", 0); \
  ozm_ProfilePointScope ozmProfiler_Scope(ozmProfiler_PointID)
