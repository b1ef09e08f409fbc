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

// Attaches (non-zero) or detaches (0) the profiler. Until something that
// reads the statistics attaches it, measured scopes cost a flag test: the
// renderer has points around every batch, and two clock reads per point
// were most of its CPU time per frame. The entry points above keep working
// either way for callers that time a step themselves.
void ozm_ProfilerAttach(int32_t attached);
// Read inline by every scope; written only through ozm_ProfilerAttach.
// 0 while detached; while attached the largest int32_t, above every point
// index, so that a named point's scope passes by with one compare
// (index >= this) exactly while detached.
extern int32_t ozm_profilerAttached;

// The mark of a named point that was not reached yet (below every index and
// -1). Its variable is constant-initialised to it, so a scope needs no guard
// of a function-local static, and the point is made on the first pass as
// before.
#define OZM_PROFILE_POINT_UNMADE INT32_MIN
// Makes the point *point names when it is still unmade and returns its index
// (-1 when the table refused it).
int32_t ozm_ProfilerMakePoint(int32_t* point, const char* name);

}  // extern "C"

// Enters a point on construction and leaves it with the elapsed
// microseconds on destruction, on every exit path. While no profiler is
// attached it reads no clock and counts nothing; a scope entered while
// attached is left even when the profiler is detached inside it, so depths
// and nesting stay balanced.
class ozm_ProfilePointScope {
 public:
  explicit ozm_ProfilePointScope(int32_t pointIndex) : m_pointIndex(ozm_profilerAttached != 0 ? pointIndex : -1) {
    if (m_pointIndex < 0) return;
    ozm_ProfilerEnterPoint(m_pointIndex);
    m_start = ozm_perf_now();
  }
  // The scope of a named point whose index is kept in *point (unmade until
  // the first pass). The renderer passes seven of these in a frame's first
  // batch: while detached, a made point costs the one compare (a point the
  // full table refused takes the call and is ignored).
  ozm_ProfilePointScope(int32_t* point, const char* name) : m_pointIndex(-1) {
    if (*point >= ozm_profilerAttached) [[likely]]
      return;
    const int32_t index = ozm_ProfilerMakePoint(point, name);
    if (ozm_profilerAttached == 0 || index < 0) return;
    m_pointIndex = index;
    ozm_ProfilerEnterPoint(index);
    m_start = ozm_perf_now();
  }
  ~ozm_ProfilePointScope() {
    if (m_pointIndex >= 0) ozm_ProfilerLeavePoint(m_pointIndex, ozm_perf_now() - m_start);
  }
  ozm_ProfilePointScope(const ozm_ProfilePointScope&) = delete;
  ozm_ProfilePointScope& operator=(const ozm_ProfilePointScope&) = delete;

 private:
  // -1: nothing entered (detached, or a point the full table refused).
  int32_t m_pointIndex;
  uint64_t m_start = 0;
};

// Measures the rest of the enclosing scope under a point created on first use.
#define OZM_PROFILE_POINT(name)                                  \
  static int32_t ozmProfiler_PointID = OZM_PROFILE_POINT_UNMADE; \
  ozm_ProfilePointScope ozmProfiler_Scope(&ozmProfiler_PointID, (name))
